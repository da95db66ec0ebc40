// The stock objects: made on first use, never deleted.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/gdi/gdi_objects.h"

namespace pl {

struct Bitmap;
struct Brush;
struct Font;

// The stock object of a GetStockObject index; nullptr for an unknown one.
std::shared_ptr<GdiObject> Stock_GetLocked(int index);
// What a new device context starts with.
std::shared_ptr<Brush> Stock_DefaultBrushLocked();
std::shared_ptr<Font> Stock_DefaultFontLocked();
// The 1 x 1 bitmap of a new memory device context.
std::shared_ptr<Bitmap> Stock_DefaultBitmapLocked();

}  // namespace pl
