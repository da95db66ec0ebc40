// Message boxes: a window over the work area with the caption in the title
// bar, an icon, the text, and the buttons on the soft keys (a third button
// in the right soft key's menu). Enter answers the default button; the back
// key (on its release, so that no half of the key reaches the owner)
// answers Cancel, or OK in a box with only OK. A queued device-control
// answer closes the box at once.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls/control_base.h"
#include "platform/kernel/kernel.h"
#include "platform/resource/resource.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/shell_journal.h"

namespace pl {

// Runs a modal box: MessageBoxW keeps a BoxState on its own stack, hangs it on the window through
// GWL_USERDATA, and either takes a queued answer or pumps messages in RunBox until Answer sets
// ended. Keys come to Answer through Key, and menu commands through WM_COMMAND in MessageBox_Proc.
// The window only borrows the state, so the pointer is cleared before the window is destroyed. The
// owner is disabled while the box is up and enabled again before the box goes away.
extern const WCHAR kMessageBoxClass[] = u"MessageBox";

namespace {

constexpr int kMargin = 6;

// The order of answers is the button order: the default-button index counts into it and
// SoftKeyMenu lays the keys out by it. No row may be empty, since SoftKeyMenu reads answers[0] and
// MessageBoxW computes size() - 1.
struct ButtonSet {
  UINT type;
  std::vector<int> answers;
};

const std::vector<ButtonSet>& ButtonSets() {
  static const std::vector<ButtonSet> sets = {
      {MB_OK, {IDOK}},
      {MB_OKCANCEL, {IDOK, IDCANCEL}},
      {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}},
      {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}},
      {MB_YESNO, {IDYES, IDNO}},
      {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}},
  };
  return sets;
}

LPCWSTR Label(int answer) {
  switch (answer) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"Abort";
    case IDRETRY: return u"Retry";
    case IDIGNORE: return u"Ignore";
    case IDYES: return u"Yes";
    case IDNO: return u"No";
    default: return u"";
  }
}

struct IconLook {
  UINT flag;
  WCHAR glyph;
  COLORREF color;
};
constexpr IconLook kIcons[] = {
    {MB_ICONHAND, u'X', RGB(200, 24, 24)},
    {MB_ICONQUESTION, u'?', RGB(0, 96, 200)},
    {MB_ICONEXCLAMATION, u'!', RGB(232, 144, 0)},
    {MB_ICONASTERISK, u'i', RGB(0, 96, 200)},
};

struct BoxState {
  std::u16string text;
  UINT type = 0;
  std::vector<int> answers;
  int defaultAnswer = IDOK;
  // Stays 0 until Answer or the quit path of RunBox sets it; MessageBoxW reads 0 as no answer.
  int result = 0;
  bool ended = false;
};

// Null until CreateBox has stored the pointer and again once MessageBoxW clears it, so messages
// sent during creation and destruction must cope with a missing box.
BoxState* BoxOf(HWND hwnd) { return reinterpret_cast<BoxState*>(GetWindowLongW(hwnd, GWL_USERDATA)); }

void PaintBox(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  const BoxState* box = BoxOf(hwnd);
  if (hdc && box) {
    RECT client;
    GetClientRect(hwnd, &client);
    Draw_Fill(hdc, client, kPaperBack);
    const ShellLayout l = Shell_Layout();
    RECT text{client.left + kMargin, client.top + kMargin, client.right - kMargin, client.bottom - kMargin};
    for (const IconLook& icon : kIcons) {
      // The icon flags are values of a field, not single bits: MB_ICONEXCLAMATION (0x30) contains
      // the bits of MB_ICONHAND (0x10), so the masked field is compared whole.
      if ((box->type & MB_ICONMASK) != icon.flag) continue;
      const RECT square{text.left, text.top, text.left + l.rowHeight, text.top + l.rowHeight};
      Draw_Fill(hdc, square, icon.color);
      const WCHAR glyph[2] = {icon.glyph, 0};
      Draw_Text(hdc, glyph, square, DT_CENTER | DT_VCENTER | DT_SINGLELINE, kPaperBack, Shell_Font(l.textPixels, true));
      // The text gives way to the icon: with a client left of 0 and a rowHeight of 20, the square
      // spans 6 to 26 and the text starts at 32. Without an icon it starts at 6.
      text.left = square.right + kMargin;
    }
    Draw_Text(hdc, box->text, text, DT_LEFT | DT_WORDBREAK, kInkText, Shell_TextFont());
  }
  EndPaint(hwnd, &ps);
}

// The first valid answer wins; later ones, and ids that are not buttons of this box, are ignored.
// It only marks the state: RunBox notices ended at its next turn, and MessageBoxW destroys the
// window.
void Answer(HWND hwnd, int answer) {
  BoxState* box = BoxOf(hwnd);
  if (!box || box->ended) return;
  if (std::find(box->answers.begin(), box->answers.end(), answer) == box->answers.end()) return;
  box->result = answer;
  box->ended = true;
}

// The answer of the back key: Cancel when the box has it, OK in a box of
// OK alone, none otherwise.
int EscapeAnswer(const BoxState& box) {
  const auto has = [&](int a) { return std::find(box.answers.begin(), box.answers.end(), a) != box.answers.end(); };
  if (has(IDCANCEL)) return IDCANCEL;
  if (box.answers.size() == 1 && has(IDOK)) return IDOK;
  return 0;
}

// The command ids are the answers themselves, so WM_COMMAND can hand its id straight to Answer.
// MB_YESNOCANCEL gives Yes on the bar and a popup with No and Cancel; MB_OKCANCEL puts both on the
// bar.
HMENU SoftKeyMenu(const std::vector<int>& answers) {
  HMENU bar = CreateMenu();
  if (!bar) return nullptr;
  AppendMenuW(bar, MF_STRING, static_cast<UINT_PTR>(answers[0]), Label(answers[0]));
  if (answers.size() == 2) AppendMenuW(bar, MF_STRING, static_cast<UINT_PTR>(answers[1]), Label(answers[1]));
  if (answers.size() > 2) {
    HMENU more = CreatePopupMenu();
    for (size_t i = 1; i < answers.size(); ++i)
      AppendMenuW(more, MF_STRING, static_cast<UINT_PTR>(answers[i]), Label(answers[i]));
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(more), u"Menu");
  }
  return bar;
}

void Key(HWND hwnd, BoxState& box, const MSG& msg) {
  const UINT vk = static_cast<UINT>(msg.wParam);
  if (vk == VK_RETURN && msg.message == WM_KEYDOWN) Answer(hwnd, box.defaultAnswer);
  // In a Yes/No or Abort/Retry/Ignore box EscapeAnswer is 0, and the back key does nothing.
  if (vk == VK_TBACK && msg.message == WM_KEYUP)
    if (const int a = EscapeAnswer(box)) Answer(hwnd, a);
  if (vk == VK_TSOFT1 || vk == VK_TSOFT2) Shell_RouteKey(hwnd, msg);
}

void RunBox(HWND hwnd, BoxState& box) {
  // A handler may destroy the window while messages are dispatched; the loop then ends without an
  // answer and MessageBoxW falls back to the default one.
  while (IsWindow(hwnd) && !box.ended) {
    MSG msg;
    if (!GetMessageW(&msg, nullptr, 0, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      // Quitting counts as backing out, or as the default answer where there is no escape answer,
      // as with Yes/No. ended stays false; MessageBoxW uses result because it is not 0.
      box.result = EscapeAnswer(box) ? EscapeAnswer(box) : box.defaultAnswer;
      return;
    }
    // The test ignores msg.hwnd, so keys meant for other windows of this thread also come here and
    // are not dispatched.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
      Key(hwnd, box, msg);  // every key is the box's
      continue;
    }
    DispatchMessageW(&msg);
  }
}

HWND CreateBox(HWND owner, LPCWSTR caption, BoxState* box) {
  const ShellLayout l = Shell_Layout();
  const RECT& r = l.work;
  // Created without WS_VISIBLE, so the state and the soft keys are in place before MessageBoxW
  // shows the window.
  HWND hwnd = CreateWindowExW(0, kMessageBoxClass, caption, WS_POPUP, r.left, r.top, r.right - r.left,
                              r.bottom - r.top, owner, nullptr, nullptr, nullptr);
  if (!hwnd) return nullptr;
  SetWindowLongW(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(box));
  MenuBar_CreateFromMenu(hwnd, SoftKeyMenu(box->answers));
  return hwnd;
}

}  // namespace

LRESULT CALLBACK MessageBox_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintBox(hwnd); return 0;
    // Reports the background as erased, because PaintBox fills the whole client area itself.
    case WM_ERASEBKGND: return TRUE;
    case WM_COMMAND: Answer(hwnd, LOWORD(wParam)); return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) Shell_RefreshBars();
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace pl

using namespace pl;

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  const auto& sets = ButtonSets();
  const auto set = std::find_if(sets.begin(), sets.end(), [&](const ButtonSet& b) { return b.type == (type & MB_TYPEMASK); });
  // A null owner is allowed, a stale handle is not. Type bits without a row in ButtonSets fail
  // here too.
  if (set == sets.end() || (owner && !IsWindow(owner)) || !Controls_Register()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  owner = Shell_Root(owner);
  BoxState box;
  box.text = text ? text : u"";
  box.type = type;
  box.answers = set->answers;
  // MB_DEFBUTTON2 is 0x100, which shifts to index 1. An index past the last button is cut to it:
  // MB_DEFBUTTON3 in an OK/Cancel box gives min(2, 1) = 1, Cancel.
  const size_t defaultIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, box.answers.size() - 1);
  box.defaultAnswer = box.answers[defaultIndex];
  const std::u16string title = caption ? caption : u"Error";
  HWND hwnd = CreateBox(owner, title.c_str(), &box);
  if (!hwnd) return 0;
  // Comes after the creation check, so a failed box leaves the owner enabled.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  int queued = 0;
  if (Answers_Take(&queued)) {
    Answer(hwnd, queued);
    if (!box.ended) Answer(hwnd, box.defaultAnswer);  // not one of this box's buttons
  } else {
    RunBox(hwnd, box);
  }
  const int result = box.ended ? box.result : (box.result ? box.result : box.defaultAnswer);
  // The owner must be enabled before the box is destroyed, since a disabled window cannot take the
  // activation back.
  if (owner) EnableWindow(owner, TRUE);
  SetWindowLongW(hwnd, GWL_USERDATA, 0);
  DestroyWindow(hwnd);
  // The owner may have been destroyed while the box pumped messages, so its handle is checked
  // again.
  if (owner && IsWindow(owner)) {
    if (!GetForegroundWindow()) SetForegroundWindow(owner);
    Shell_InvalidateTree(owner, nullptr);
    Shell_RefreshBars();
  }
  Journal_Add(DEVCTL_SHELL_MESSAGE_BOX, type, static_cast<DWORD>(result), 0, title, box.text);
  return result;
}
