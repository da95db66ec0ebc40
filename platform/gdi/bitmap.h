// Bitmap objects: memory pixels of one layout, owned by the object.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/gdi/gdi_objects.h"
#include "platform/gdi/surface.h"

namespace pl {

struct Bitmap : GdiObject {
  static constexpr GdiKind kKind = GdiKind::kBitmap;
  Bitmap() : GdiObject(kKind) {}
  ~Bitmap() override;
  Surface surface;  // bits owned by the bitmap
  bool isDibSection = false;
  BITMAPINFOHEADER header{};  // DIB sections: the header they were made from
  DWORD masks[3] = {};        // DIB sections: red, green, blue masks of 16 and 32 bits
};

// What a BITMAPINFO describes.
struct DibFormat {
  PixelLayout layout = PixelLayout::kRgb565;
  LONG width = 0;
  LONG height = 0;  // always positive
  bool bottomUp = true;
  DWORD masks[3] = {};
};

// Reads the header (and the masks of BI_BITFIELDS, which follow a 40-byte
// header); false with the last error set for a format that is not one of
// CreateDIBSection's or a size past the limits.
bool Dib_Describe(const BITMAPINFO* info, DibFormat* out);
// The bytes of a picture of the format (rows padded to 4 bytes).
size_t Dib_ImageBytes(const DibFormat& f);
// A surface over pixels that the caller holds.
Surface Dib_Surface(const DibFormat& f, const void* bits);

// A zeroed bitmap; nullptr (last error set) when it is too large or memory
// runs out.
std::shared_ptr<Bitmap> Bitmap_Make(PixelLayout layout, LONG width, LONG height, bool bottomUp);

}  // namespace pl
