// Brushes, the system colours and FillRect.
#include "platform/gdi/brush.h"

#include <array>

#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace pl {

namespace {

// The device's system colours, COLOR_SCROLLBAR to COLOR_INFOBK (COLORREF).
constexpr std::array<COLORREF, COLOR_INFOBK + 1> kSysColors{{
    RGB(0xC0, 0xC0, 0xC0),  // scroll bar
    RGB(0x00, 0x80, 0x80),  // background
    RGB(0x00, 0x00, 0x80),  // active caption
    RGB(0x80, 0x80, 0x80),  // inactive caption
    RGB(0xFF, 0xFF, 0xFF),  // menu
    RGB(0xFF, 0xFF, 0xFF),  // window
    RGB(0x00, 0x00, 0x00),  // window frame
    RGB(0x00, 0x00, 0x00),  // menu text
    RGB(0x00, 0x00, 0x00),  // window text
    RGB(0xFF, 0xFF, 0xFF),  // caption text
    RGB(0xC0, 0xC0, 0xC0),  // active border
    RGB(0xC0, 0xC0, 0xC0),  // inactive border
    RGB(0x80, 0x80, 0x80),  // application workspace
    RGB(0x00, 0x00, 0x80),  // highlight
    RGB(0xFF, 0xFF, 0xFF),  // highlight text
    RGB(0xC0, 0xC0, 0xC0),  // button face
    RGB(0x80, 0x80, 0x80),  // button shadow
    RGB(0x80, 0x80, 0x80),  // grey text
    RGB(0x00, 0x00, 0x00),  // button text
    RGB(0xC0, 0xC0, 0xC0),  // inactive caption text
    RGB(0xFF, 0xFF, 0xFF),  // button highlight
    RGB(0x00, 0x00, 0x00),  // 3-D dark shadow
    RGB(0xE0, 0xE0, 0xE0),  // 3-D light
    RGB(0x00, 0x00, 0x00),  // tooltip text
    RGB(0xFF, 0xFF, 0xE1),  // tooltip background
}};

// A brush handle of (COLOR_x + 1): the index, or -1.
int SysColorIndex(HBRUSH brush) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(brush);
  return v >= 1 && v <= kSysColors.size() ? static_cast<int>(v - 1) : -1;
}

}  // namespace

std::shared_ptr<Brush> Brush_Make(UINT style, COLORREF color) {
  auto b = std::make_shared<Brush>();
  b->style = style;
  b->color = color & 0x00FFFFFF;
  return b;
}

bool Brush_ResolveLocked(HBRUSH brush, BrushFill* out) {
  if (const int index = SysColorIndex(brush); index >= 0) {
    *out = BrushFill{false, kSysColors[static_cast<size_t>(index)]};
    return true;
  }
  std::shared_ptr<Brush> b = Gdi_GetLocked<Brush>(brush);
  if (!b) return false;
  *out = BrushFill{b->style == BS_NULL, b->color};
  return true;
}

}  // namespace pl

using namespace pl;

HBRUSH CreateSolidBrush(COLORREF color) {
  GdiLock g(Gdi_Mutex());
  HGDIOBJ h = Gdi_InsertLocked(Brush_Make(BS_SOLID, color));
  return h ? static_cast<HBRUSH>(h) : Gdi_Fail(ERROR_NOT_ENOUGH_MEMORY, HBRUSH{nullptr});
}

DWORD GetSysColor(int index) {
  return index >= 0 && static_cast<size_t>(index) < kSysColors.size() ? kSysColors[static_cast<size_t>(index)] : 0;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return Gdi_Fail(ERROR_INVALID_PARAMETER, 0);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(hdc);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  BrushFill fill;
  if (!Brush_ResolveLocked(brush, &fill)) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  if (fill.hollow) return 1;
  DrawScope scope(*dc);
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  const Target& t = scope.Dest();
  const Rgb color = Rgb_FromColorRef(fill.color);
  for (const RECT& piece : t.Clipped(t.ToSurface(*rect))) Surface_Fill(t.surface, piece, color);
  scope.Changed();
  return 1;
}
