// Buttons and check boxes. Enter or Space clicks: an automatic check box
// or radio button changes its mark, then the parent gets BN_CLICKED.
#include <algorithm>

#include "platform/controls/control_base.h"
#include "platform/shell/shell_draw.h"

namespace pl {

namespace {

constexpr int kTextMargin = 3;

struct ButtonState : ControlState {
  UINT check = BST_UNCHECKED;
};

ControlState* MakeButton() { return new ButtonState; }

DWORD TypeOf(HWND hwnd) { return static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & BS_TYPEMASK; }

bool IsPush(DWORD type) { return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON; }

// The mark changes before the parent is told, so BM_GETCHECK in its BN_CLICKED handler returns the
// new value. BS_CHECKBOX and BS_RADIOBUTTON keep their mark here; it changes only through
// BM_SETCHECK.
void Click(HWND hwnd, ButtonState& s) {
  const DWORD type = TypeOf(hwnd);
  if (type == BS_AUTOCHECKBOX) s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
  if (type == BS_AUTORADIOBUTTON) s.check = BST_CHECKED;
  InvalidateRect(hwnd, nullptr, TRUE);
  // Stays last: the parent handles this before the call returns and may destroy the button, which
  // frees `s`.
  Control_Notify(hwnd, BN_CLICKED);
}

// EndPaint runs even when there is no record to draw from, since it must match BeginPaint.
void PaintButton(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  auto* s = Control_Get<ButtonState>(hwnd);
  if (hdc && s) {
    RECT r;
    GetClientRect(hwnd, &r);
    const DWORD type = TypeOf(hwnd);
    const bool focus = Control_HasFocus(hwnd);
    // Disabled wins over focus. The highlight ink is for push buttons alone, as only they get the
    // highlight fill behind their text.
    const COLORREF ink = !IsWindowEnabled(hwnd) ? kGrayText : (focus && IsPush(type)) ? kHighlightText : kInkText;
    if (IsPush(type)) {
      if (focus) Draw_Fill(hdc, r, kHighlightBack);
      Draw_Frame(hdc, r, kFrameColor, type == BS_DEFPUSHBUTTON ? 2 : 1);
      Draw_Text(hdc, Control_Text(hwnd), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, ink, Control_Font(hwnd));
    } else {
      // In a client area 100 wide and 20 high the side is 20 - 6 = 14, the box runs from (3, 3) to
      // (17, 17), the mark fills (6, 6) to (14, 14) and the text starts at x = 20.
      const int side = std::min<int>(r.bottom - r.top, r.right - r.left) - 2 * kTextMargin;
      const RECT box{r.left + kTextMargin, (r.top + r.bottom - side) / 2, r.left + kTextMargin + side,
                     (r.top + r.bottom - side) / 2 + side};
      Draw_Frame(hdc, box, focus ? kFocusColor : kFrameColor, focus ? 2 : 1);
      if (s->check == BST_CHECKED) Draw_Fill(hdc, RECT{box.left + 3, box.top + 3, box.right - 3, box.bottom - 3}, ink);
      const RECT text{box.right + kTextMargin, r.top, r.right, r.bottom};
      Draw_Text(hdc, Control_Text(hwnd), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, ink, Control_Font(hwnd));
    }
  }
  EndPaint(hwnd, &ps);
}

}  // namespace

LRESULT CALLBACK Button_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Control_Common(hwnd, message, wParam, lParam, MakeButton, &result)) return result;
  auto* s = Control_Get<ButtonState>(hwnd);
  // There is no record before WM_CREATE or after WM_NCDESTROY has freed it, so such messages get
  // the default handling.
  if (!s) return DefWindowProcW(hwnd, message, wParam, lParam);
  switch (message) {
    case WM_PAINT: PaintButton(hwnd); return 0;
    case WM_GETDLGCODE: {
      const DWORD type = TypeOf(hwnd);
      return DLGC_BUTTON | (type == BS_DEFPUSHBUTTON   ? DLGC_DEFPUSHBUTTON
                            : type == BS_PUSHBUTTON    ? DLGC_UNDEFPUSHBUTTON
                            : type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ? DLGC_RADIOBUTTON
                                                                                 : 0);
    }
    // Control_Common has already offered the key to the shell; only keys it did not take come
    // here.
    case WM_KEYDOWN:
      if ((wParam == VK_RETURN || wParam == VK_SPACE) && IsWindowEnabled(hwnd)) Click(hwnd, *s);
      return 0;
    case BM_CLICK:
      if (IsWindowEnabled(hwnd)) Click(hwnd, *s);
      return 0;
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK:
      // Every value but BST_CHECKED, BST_INDETERMINATE included, clears the mark. The parent is
      // not notified.
      s->check = wParam == BST_CHECKED ? BST_CHECKED : BST_UNCHECKED;
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case BM_GETSTATE: return s->check | (Control_HasFocus(hwnd) ? BST_FOCUS : 0);
    case WM_SETTEXT: {
      // The default procedure stores the text first, so the repaint reads the new one.
      const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace pl
