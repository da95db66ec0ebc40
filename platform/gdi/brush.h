// Brushes: solid colours, the hollow brush, and the system colours that a
// brush handle of (COLOR_x + 1) stands for.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/gdi/gdi_objects.h"

namespace pl {

struct Brush : GdiObject {
  static constexpr GdiKind kKind = GdiKind::kBrush;
  Brush() : GdiObject(kKind) {}
  UINT style = 0;  // BS_SOLID or BS_NULL
  COLORREF color = 0;
};

std::shared_ptr<Brush> Brush_Make(UINT style, COLORREF color);

struct BrushFill {
  bool hollow = false;  // paints nothing
  COLORREF color = 0;
};
// What a brush handle paints; false for a handle that is no brush.
bool Brush_ResolveLocked(HBRUSH brush, BrushFill* out);

}  // namespace pl
