// Edit boxes of one line. The text is the window's text; the record holds
// the caret (an index into the text, 0..length) and the limit.
#include <algorithm>

#include "platform/base/wstr.h"
#include "platform/controls/control_base.h"
#include "platform/shell/shell_draw.h"

namespace pl {

namespace {

// Keeps a single line of text in the window itself and edits it by reading the whole string,
// changing it and storing it back. Edit_Proc sends characters to Type and keys to KeyDown; their
// changes meet in UserChanged, which stores the text, moves the caret and then notifies. The caret
// is clamped to the current length before it is used for an edit, a move or painting. There is no
// selected range: the selection messages only set or report the caret.
constexpr int kTextMargin = 3;
constexpr WCHAR kFirstPrintable = 0x20;
constexpr WCHAR kDeleteChar = 0x7F;
constexpr WCHAR kBackspaceChar = 0x08;
constexpr WCHAR kPasswordChar = u'*';

struct EditState : ControlState {
  size_t caret = 0;
  size_t limit = EDIT_DEFAULT_LIMIT;
};

ControlState* MakeEdit() { return new EditState; }

DWORD StyleOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)); }

// Calls DefWindowProcW directly, because a WM_SETTEXT sent to the window would reach Edit_Proc and
// throw the caret to the end of the text.
void Store(HWND hwnd, const std::u16string& text) {
  DefWindowProcW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Text and caret are both in place before the notifications go out, so a handler that reads the
// box sees the finished edit. Text set by the program through WM_SETTEXT doesn't come this way and
// sends neither notification.
void UserChanged(HWND hwnd, EditState& s, const std::u16string& text, size_t caret) {
  Store(hwnd, text);
  s.caret = caret;
  Control_Notify(hwnd, EN_UPDATE);
  Control_Notify(hwnd, EN_CHANGE);
}

// ES_UPPERCASE wins if both case styles are set.
WCHAR Fold(DWORD style, WCHAR c) {
  if (style & ES_UPPERCASE) return towupper(c);
  if (style & ES_LOWERCASE) return towlower(c);
  return c;
}

void DeleteBefore(HWND hwnd, EditState& s) {
  std::u16string text = Control_Text(hwnd);
  s.caret = std::min(s.caret, text.size());
  if (s.caret == 0 || (StyleOf(hwnd) & ES_READONLY)) return;
  text.erase(s.caret - 1, 1);
  UserChanged(hwnd, s, text, s.caret - 1);
}

void Type(HWND hwnd, EditState& s, WCHAR c) {
  const DWORD style = StyleOf(hwnd);
  if (c == kBackspaceChar) return DeleteBefore(hwnd, s);
  if (c < kFirstPrintable || c == kDeleteChar || (style & ES_READONLY)) return;
  if ((style & ES_NUMBER) && !iswdigit(c)) return;
  std::u16string text = Control_Text(hwnd);
  // The limit holds back typing only. WM_SETTEXT may store a longer text, and then each further
  // character is refused with EN_MAXTEXT until enough has been deleted.
  if (text.size() >= s.limit) {
    Control_Notify(hwnd, EN_MAXTEXT);
    return;
  }
  s.caret = std::min(s.caret, text.size());
  // With "ab" and the caret at 1, typing x gives "axb" and the caret moves to 2.
  text.insert(s.caret, 1, Fold(style, c));
  UserChanged(hwnd, s, text, s.caret + 1);
}

void KeyDown(HWND hwnd, EditState& s, UINT vk) {
  const size_t length = static_cast<size_t>(GetWindowTextLengthW(hwnd));
  s.caret = std::min(s.caret, length);
  switch (vk) {
    case VK_LEFT: s.caret = s.caret > 0 ? s.caret - 1 : 0; break;
    case VK_RIGHT: s.caret = std::min(s.caret + 1, length); break;
    case VK_HOME: s.caret = 0; break;
    case VK_END: s.caret = length; break;
    case VK_TBACK: DeleteBefore(hwnd, s); return;
    case VK_DELETE:
      if (s.caret < length && !(StyleOf(hwnd) & ES_READONLY)) {
        std::u16string text = Control_Text(hwnd);
        text.erase(s.caret, 1);
        UserChanged(hwnd, s, text, s.caret);
      }
      // UserChanged has repainted already if something was deleted; only the caret moves go on to
      // the InvalidateRect below.
      return;
    default: return;
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

int TextWidth(HDC hdc, std::u16string_view text) {
  SIZE size{0, 0};
  if (!text.empty()) GetTextExtentPoint32W(hdc, text.data(), static_cast<int>(text.size()), &size);
  return size.cx;
}

void PaintEdit(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  auto* s = Control_Get<EditState>(hwnd);
  if (hdc && s) {
    const RECT inner = Control_PaintBorder(hwnd, hdc);
    std::u16string text = Control_Text(hwnd);
    // Masked before measuring, so the caret position is worked out from the stars that are drawn
    // and not from the hidden characters.
    if (StyleOf(hwnd) & ES_PASSWORD) text.assign(text.size(), kPasswordChar);
    // The font has to be selected for TextWidth, which measures with whatever the DC holds; a
    // different font would put the caret off the glyphs.
    HGDIOBJ old = SelectObject(hdc, Control_Font(hwnd));
    const size_t caret = std::min(s->caret, text.size());
    const int caretX = TextWidth(hdc, std::u16string_view(text).substr(0, caret));
    const int room = inner.right - inner.left - 2 * kTextMargin;
    // The text slides left so that the caret stays inside the box.
    const int shift = std::max(0, caretX - room);
    // With room 100 and caretX 130 the shift is 30, so the text starts 30 pixels further left and
    // the caret lands at the right end of the room. While caretX fits, the shift is 0.
    RECT r{inner.left + kTextMargin - shift, inner.top, inner.right - kTextMargin, inner.bottom};
    if (old) SelectObject(hdc, old);
    Draw_Text(hdc, text, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE, IsWindowEnabled(hwnd) ? kInkText : kGrayText,
              Control_Font(hwnd));
    if (Control_HasFocus(hwnd)) {
      const int x = inner.left + kTextMargin + caretX - shift;
      Draw_Fill(hdc, RECT{x, inner.top + 2, x + 1, inner.bottom - 2}, kInkText);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT Selection(EditState& s, WPARAM wParam, LPARAM lParam) {
  // Either pointer may be null. Start and end are the same because the selection is always empty;
  // the packed return value holds just the low 16 bits of each, while the pointers receive a full
  // DWORD.
  if (auto* start = reinterpret_cast<DWORD*>(wParam)) *start = static_cast<DWORD>(s.caret);
  if (auto* end = reinterpret_cast<DWORD*>(lParam)) *end = static_cast<DWORD>(s.caret);
  return MAKELRESULT(s.caret, s.caret);
}

}  // namespace

LRESULT CALLBACK Edit_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Control_Common(hwnd, message, wParam, lParam, MakeEdit, &result)) return result;
  auto* s = Control_Get<EditState>(hwnd);
  if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_CREATE: s->caret = static_cast<size_t>(GetWindowTextLengthW(hwnd)); return 0;
    case WM_PAINT: PaintEdit(hwnd); return 0;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL;
    case WM_CHAR: Type(hwnd, *s, static_cast<WCHAR>(wParam)); return 0;
    case WM_KEYDOWN: KeyDown(hwnd, *s, static_cast<UINT>(wParam)); return 0;
    case WM_SETTEXT: {
      const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      s->caret = static_cast<size_t>(GetWindowTextLengthW(hwnd));
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    // Zero restores the default limit instead of blocking all typing. Text already in the box is
    // not cut.
    case EM_LIMITTEXT: s->limit = wParam == 0 ? EDIT_DEFAULT_LIMIT : wParam; return 0;
    case EM_GETLIMITTEXT: return static_cast<LRESULT>(s->limit);
    case EM_SETSEL: {
      const size_t length = static_cast<size_t>(GetWindowTextLengthW(hwnd));
      // Only the end of the requested range matters, as the caret goes there. A negative end means
      // the end of the text, and one past the text is clamped to its length.
      s->caret = lParam < 0 ? length : std::min(static_cast<size_t>(lParam), length);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case EM_GETSEL: return Selection(*s, wParam, lParam);
    case EM_SETREADONLY: {
      const DWORD style = StyleOf(hwnd);
      SetWindowLongW(hwnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
      return TRUE;
    }
    case WM_SETFOCUS: Control_Notify(hwnd, EN_SETFOCUS); return 0;
    case WM_KILLFOCUS: Control_Notify(hwnd, EN_KILLFOCUS); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace pl
