/*
 * Gives the control procedures their common behaviour. Control_Common sees a message before the
 * control's own handling: at WM_CREATE it stores a new record in the window's extra bytes, where
 * later calls find it by window handle, and at WM_NCDESTROY it frees it. A true answer ends the
 * message with the result it set; false lets the control go on. The notify helpers send to the
 * parent and return once it has handled the message.
 */
#include "platform/controls/control_base.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

constexpr int kFocusFrame = 2;
constexpr int kPlainFrame = 1;

}  // namespace

ControlState* Control_StateOf(HWND hwnd) { return reinterpret_cast<ControlState*>(GetWindowLongW(hwnd, 0)); }

bool Control_Common(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, ControlState* (*make)(),
                    LRESULT* result) {
  *result = 0;
  switch (message) {
    case WM_CREATE:
      SetWindowLongW(hwnd, 0, reinterpret_cast<LONG_PTR>(make()));
      return false;  // the control may do more
    case WM_NCDESTROY:
      delete Control_StateOf(hwnd);
      // Cleared so that a message arriving after the delete finds null, not a freed record.
      SetWindowLongW(hwnd, 0, 0);
      *result = DefWindowProcW(hwnd, message, wParam, lParam);
      return true;
    case WM_SETFONT:
      if (ControlState* s = Control_StateOf(hwnd)) s->font = reinterpret_cast<HFONT>(wParam);
      if (LOWORD(lParam)) InvalidateRect(hwnd, nullptr, TRUE);
      return true;
    case WM_GETFONT:
      // Null while the shell's font is in use: only a font set by WM_SETFONT is reported.
      if (ControlState* s = Control_StateOf(hwnd)) *result = reinterpret_cast<LRESULT>(s->font);
      return true;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      Draw_Fill(reinterpret_cast<HDC>(wParam), r, kPaperBack);
      *result = TRUE;
      return true;
    }
    case WM_KEYDOWN:
    case WM_KEYUP: {
      // The key goes to the routing of the root window first; when that returns true the control's
      // own key handling is skipped.
      const MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
      return Shell_RouteKey(Shell_Root(hwnd), msg);
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return false;
    default:
      return false;
  }
}

HFONT Control_Font(HWND hwnd) {
  ControlState* s = Control_StateOf(hwnd);
  return s && s->font ? s->font : Shell_TextFont();
}

void Control_Notify(HWND hwnd, WORD code) {
  HWND parent = GetParent(hwnd);
  if (!parent) return;
  const WORD id = static_cast<WORD>(GetWindowLongW(hwnd, GWL_ID));
  SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(hwnd));
}

LRESULT Control_NotifyHeader(HWND hwnd, UINT code, NMHDR* header) {
  HWND parent = GetParent(hwnd);
  if (!parent) return 0;
  header->hwndFrom = hwnd;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongW(hwnd, GWL_ID));
  header->code = code;
  return SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

bool Control_HasFocus(HWND hwnd) { return GetFocus() == hwnd; }

// Focus outranks WS_BORDER. A 100 by 20 client area gives (2, 2, 98, 18) with focus, (1, 1, 99,
// 19) with only the border, and the whole area with neither.
RECT Control_PaintBorder(HWND hwnd, HDC hdc) {
  RECT r;
  GetClientRect(hwnd, &r);
  int frame = 0;
  if (Control_HasFocus(hwnd)) {
    Draw_Frame(hdc, r, kFocusColor, kFocusFrame);
    frame = kFocusFrame;
  } else if (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_BORDER) {
    Draw_Frame(hdc, r, kFrameColor, kPlainFrame);
    frame = kPlainFrame;
  }
  return RECT{r.left + frame, r.top + frame, r.right - frame, r.bottom - frame};
}

std::u16string Control_Text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::u16string text(static_cast<size_t>(length) + 1, u'\0');
  // The size passed counts the terminator; the string is then cut to the characters really copied,
  // which leaves the terminator out.
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

}  // namespace pl
