// Pixels that GDI draws on: a bitmap's or the screen's rows, one of four
// layouts. Colours inside GDI are 0x00RRGGBB words ("Rgb"); COLORREF is
// 0x00BBGGRR.
//
// Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace pl {

enum class PixelLayout : uint8_t {
  kRgb555,  // 16-bit word, red in bits 10-14
  kRgb565,  // 16-bit word, red in bits 11-15
  kBgr24,   // bytes B, G, R
  kBgrx32,  // bytes B, G, R, unused
};

int Layout_Bits(PixelLayout layout);
inline int Layout_Bytes(PixelLayout layout) { return Layout_Bits(layout) / 8; }
// Bytes per row of `width` pixels, padded to 4 bytes as DIB rows are.
size_t Layout_Stride(PixelLayout layout, LONG width);

using Rgb = uint32_t;
inline Rgb Rgb_FromColorRef(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF Rgb_ToColorRef(Rgb c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

struct Surface {
  uint8_t* bits = nullptr;
  LONG width = 0;
  LONG height = 0;
  size_t stride = 0;
  bool bottomUp = false;  // memory holds the bottom row first
  PixelLayout layout = PixelLayout::kRgb565;

  // Row `y` of the picture, y = 0 at the top.
  uint8_t* Row(LONG y) const {
    const size_t memoryRow = static_cast<size_t>(bottomUp ? height - 1 - y : y);
    return bits + memoryRow * stride;
  }
  RECT Bounds() const { return RECT{0, 0, width, height}; }
};

// Reads `count` pixels of `row` from column `x` as Rgb.
void Surface_ReadRow(const Surface& s, LONG y, LONG x, LONG count, Rgb* out);
// Writes `count` Rgb pixels into row `y` from column `x`.
void Surface_WriteRow(const Surface& s, LONG y, LONG x, LONG count, const Rgb* in);
Rgb Surface_Get(const Surface& s, LONG x, LONG y);
void Surface_Put(const Surface& s, LONG x, LONG y, Rgb color);
// Fills `rect` (inside the surface) with one colour.
void Surface_Fill(const Surface& s, const RECT& rect, Rgb color);
// Mixes `color` over the pixel by `coverage` (0 keeps the pixel, 255
// replaces it).
void Surface_Blend(const Surface& s, LONG x, LONG y, Rgb color, unsigned coverage);

// Rectangle helpers (half-open rectangles).
bool Rect_Empty(const RECT& r);
RECT Rect_And(const RECT& a, const RECT& b);
// A rectangle with every edge kept within +-0x3FFFFFFF, so that sums and
// differences of edges never overflow a LONG.
RECT Rect_Make(long long left, long long top, long long right, long long bottom);
RECT Rect_Offset(const RECT& r, long long dx, long long dy);

}  // namespace pl
