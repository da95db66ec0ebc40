// The dialog window's procedure: the program's dialog procedure first,
// then the dialog's own handling (focus, the default ends, the title).
#include "platform/controls/control_base.h"
#include "platform/controls/dialog_internal.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

// Gives the program's dialog procedure the first say on a message and does the built-in work when
// it declines. Dialog_ClassProc offers keys to Shell_RouteKey, calls the procedure stored at
// DWLP_DLGPROC, and falls through to DefDlgProcW on a zero return. The shared DialogState carries
// focus across activations: savedFocus is written when the dialog goes inactive and read by
// RestoreFocus when it comes back. Dialog_HandleKey is a separate entry that turns arrows into
// focus moves and Enter into the IDOK command that DefDlgProcW ends the dialog on.
bool CanFocus(HWND hwnd) {
  const auto style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
  return IsWindow(hwnd) && (style & WS_TABSTOP) && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd);
}

HWND FirstFocusable(const DialogState& s) {
  for (HWND c : s.controls)
    if (CanFocus(c)) return c;
  return nullptr;
}

// Tries the saved control, then the first focusable one, then the dialog itself. Focus on the
// dialog window does not count as settled, because WM_SETFOCUS comes here to pass it on to a
// control.
void RestoreFocus(HWND dialog) {
  DialogState* s = Dialog_StateOf(dialog);
  HWND focus = GetFocus();
  if (focus != dialog && Shell_IsInside(dialog, focus)) return;  // the focus is in the dialog already
  HWND target = s && s->savedFocus && Shell_IsInside(dialog, s->savedFocus) ? s->savedFocus : nullptr;
  if (!target && s) target = FirstFocusable(*s);
  SetFocus(target ? target : dialog);
}

// Messages whose answer is the procedure's own return value rather than
// DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) { return message == WM_INITDIALOG || message == WM_CTLCOLORSTATIC; }

void MoveFocus(HWND dialog, HWND from, int step) {
  DialogState* s = Dialog_StateOf(dialog);
  if (!s || s->controls.empty()) return;
  const int count = static_cast<int>(s->controls.size());
  int at = -1;
  for (int i = 0; i < count; ++i)
    if (s->controls[static_cast<size_t>(i)] == from) at = i;
  for (int n = 1; n <= count; ++n) {
    // The double modulo keeps the index in range when stepping up, as % keeps the sign: with 4
    // controls, at 0 and step -1 give (-1 % 4 + 4) % 4 = 3. If the focus is on no listed control,
    // the walk starts at the first control going down and at the last going up.
    const int i = at < 0 ? (step > 0 ? n - 1 : count - n) : ((at + step * n) % count + count) % count;
    HWND c = s->controls[static_cast<size_t>(i)];
    if (CanFocus(c)) {
      SetFocus(c);
      return;
    }
  }
}

}  // namespace

DialogState* Dialog_StateOf(HWND dialog) {
  WCHAR cls[16] = {};
  // The class is checked before the extra bytes are read, since kDialogStateOffset means nothing
  // in a window of another class.
  if (!dialog || GetClassNameW(dialog, cls, 16) <= 0 || std::u16string_view(cls) != kDialogClass) return nullptr;
  return reinterpret_cast<DialogState*>(GetWindowLongW(dialog, kDialogStateOffset));
}

bool Dialog_HandleKey(HWND dialog, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const UINT vk = static_cast<UINT>(msg.wParam);
  if (vk != VK_UP && vk != VK_DOWN && vk != VK_RETURN) return false;
  HWND target = msg.hwnd;
  const auto code = static_cast<UINT>(
      target && target != dialog ? SendMessageW(target, WM_GETDLGCODE, msg.wParam, reinterpret_cast<LPARAM>(&msg)) : 0);
  if (code & DLGC_WANTALLKEYS) return false;
  if (vk == VK_RETURN) {
    if (code & DLGC_BUTTON) return false;  // the button clicks itself
    // Sent to the window rather than ended here, so the program's procedure sees IDOK first and
    // can keep the dialog open.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return true;
  }
  if (code & DLGC_WANTARROWS) return false;
  MoveFocus(dialog, target, vk == VK_DOWN ? 1 : -1);
  return true;
}

}  // namespace pl

using namespace pl;

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        if (DialogState* s = Dialog_StateOf(dialog); s && Shell_IsInside(dialog, GetFocus())) s->savedFocus = GetFocus();
      } else {
        RestoreFocus(dialog);
        Shell_RefreshBars();
      }
      return 0;
    case WM_SETFOCUS: RestoreFocus(dialog); return 0;
    case WM_COMMAND:
      if ((LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) && HIWORD(wParam) == BN_CLICKED)
        EndDialog(dialog, LOWORD(wParam));
      return 0;
    // Closing takes the same path as a cancel button, so the program's procedure handles both in
    // one place.
    case WM_CLOSE: SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(dialog, message, wParam, lParam);
      Shell_RefreshBars();
      return r;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(dialog, &r);
      Draw_Fill(reinterpret_cast<HDC>(wParam), r, kPaperBack);
      return TRUE;
    }
    case WM_INITDIALOG: return TRUE;
    case WM_GETDLGCODE: return 0;
    default: return DefWindowProcW(dialog, message, wParam, lParam);
  }
}

namespace pl {

LRESULT CALLBACK Dialog_ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) {
    const MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    if (Shell_RouteKey(hwnd, msg)) return 0;
  }
  const auto proc = reinterpret_cast<DLGPROC>(GetWindowLongW(hwnd, DWLP_DLGPROC));
  if (proc) {
    // Cleared before each call, so a procedure that returns nonzero without setting a result
    // answers 0 and not a value left by an earlier message.
    SetWindowLongW(hwnd, DWLP_MSGRESULT, 0);
    const INT_PTR handled = proc(hwnd, message, wParam, lParam);
    if (handled) {
      if (AnswersDirectly(message)) return handled;
      // The procedure may have destroyed the window, after which its extra bytes can't be read.
      return IsWindow(hwnd) ? GetWindowLongW(hwnd, DWLP_MSGRESULT) : 0;
    }
    if (!IsWindow(hwnd)) return 0;
  }
  return DefDlgProcW(hwnd, message, wParam, lParam);
}

}  // namespace pl
