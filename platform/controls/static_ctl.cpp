// Static controls: a text (aligned by SS_LEFT, SS_CENTER, SS_RIGHT, word
// wrapped unless SS_LEFTNOWORDWRAP) or an icon (SS_ICON, STM_SETICON).
#include "platform/controls/control_base.h"
#include "platform/shell/shell_draw.h"

namespace pl {

namespace {

// Paints a text or an icon, chosen by the style bits under SS_TYPEMASK, and answers the messages
// that change or read them. Static_Proc lets Control_Common go first and then looks up the
// StaticState, which may be missing. The record holds only the icon; the text is fetched through
// Control_Text at each paint.
struct StaticState : ControlState {
  HICON icon = nullptr;  // the caller's; never destroyed here
};

ControlState* MakeStatic() { return new StaticState; }

void PaintStatic(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  auto* s = Control_Get<StaticState>(hwnd);
  if (hdc && s) {
    RECT r;
    GetClientRect(hwnd, &r);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON) {
      // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size.
      if (s->icon) DrawIconEx(hdc, 0, 0, s->icon, 0, 0, 0, nullptr, DI_NORMAL);
    } else {
      UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
      format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
      // DT_VCENTER works only together with DT_SINGLELINE, so word wrapping is dropped.
      if (style & SS_CENTERIMAGE) format = (format & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
      const bool enabled = IsWindowEnabled(hwnd);
      Draw_Text(hdc, Control_Text(hwnd), r, format, enabled ? kInkText : kGrayText, Control_Font(hwnd));
    }
  }
  EndPaint(hwnd, &ps);
}

// Answers the previous icon, so the caller can destroy it once it is no longer shown.
LRESULT SetIcon(HWND hwnd, HICON icon) {
  auto* s = Control_Get<StaticState>(hwnd);
  if (!s) return 0;
  HICON old = s->icon;
  s->icon = icon;
  InvalidateRect(hwnd, nullptr, TRUE);
  return reinterpret_cast<LRESULT>(old);
}

}  // namespace

LRESULT CALLBACK Static_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (Control_Common(hwnd, message, wParam, lParam, MakeStatic, &result)) return result;
  auto* s = Control_Get<StaticState>(hwnd);
  switch (message) {
    case WM_PAINT: PaintStatic(hwnd); return 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case STM_SETICON: return SetIcon(hwnd, reinterpret_cast<HICON>(wParam));
    case STM_GETICON: return s ? reinterpret_cast<LRESULT>(s->icon) : 0;
    // Other image types are refused with 0 and leave the icon alone.
    case STM_SETIMAGE: return wParam == IMAGE_ICON ? SetIcon(hwnd, reinterpret_cast<HICON>(lParam)) : 0;
    case STM_GETIMAGE: return wParam == IMAGE_ICON && s ? reinterpret_cast<LRESULT>(s->icon) : 0;
    case WM_SETTEXT: {
      // The default procedure stores the new text first; the repaint then picks it up.
      const LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
      InvalidateRect(hwnd, nullptr, TRUE);
      return r;
    }
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

}  // namespace pl
