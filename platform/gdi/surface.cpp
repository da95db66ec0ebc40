/*
 * Reads, writes, fills and blends pixels in four memory layouts, with a common Rgb word on the
 * caller's side. The row functions hold the switch over layouts, and single-pixel access and
 * blending go through them one pixel at a time. A fill converts only its first row and copies the
 * bytes of that row to the rest. No pixel function checks its coordinates against the surface, so
 * callers clip first, for which the rectangle helpers at the end serve.
 */
#include "platform/gdi/surface.h"

#include <algorithm>
#include <cstring>

namespace pl {

namespace {

// Twice this limit is 0x7FFFFFFE, which still fits in a LONG.
constexpr long long kCoordLimit = 0x3FFFFFFF;

// 5- and 6-bit channels widen by repeating their top bits (0x1F -> 0xFF);
// 8-bit channels narrow by dropping their low bits.
inline unsigned Widen5(unsigned v) { return (v << 3) | (v >> 2); }
// Repeating the top bits keeps both ends of the range exact: 0x3F becomes 0xFC | 0x03 = 0xFF, and
// 0 stays 0.
inline unsigned Widen6(unsigned v) { return (v << 2) | (v >> 4); }

inline Rgb Decode555(unsigned w) {
  return (Widen5((w >> 10) & 0x1F) << 16) | (Widen5((w >> 5) & 0x1F) << 8) | Widen5(w & 0x1F);
}
inline Rgb Decode565(unsigned w) {
  return (Widen5((w >> 11) & 0x1F) << 16) | (Widen6((w >> 5) & 0x3F) << 8) | Widen5(w & 0x1F);
}
// Each shift drops a channel's low three bits on the way down: red starts at bit 16, so 16 + 3 =
// 19. For example 0xFF8040 gives 0x1F, 0x10 and 0x08, packed as 0x7E08. Bit 15 stays clear.
inline uint16_t Encode555(Rgb c) {
  return static_cast<uint16_t>((((c >> 19) & 0x1F) << 10) | (((c >> 11) & 0x1F) << 5) | ((c >> 3) & 0x1F));
}
inline uint16_t Encode565(Rgb c) {
  return static_cast<uint16_t>((((c >> 19) & 0x1F) << 11) | (((c >> 10) & 0x3F) << 5) | ((c >> 3) & 0x1F));
}

// Going through memcpy avoids an aligned 16-bit access through a byte pointer, which the language
// does not promise to work.
inline uint16_t Load16(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, sizeof(w));
  return w;
}
inline void Store16(uint8_t* p, uint16_t w) { std::memcpy(p, &w, sizeof(w)); }

}  // namespace

int Layout_Bits(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::kRgb555:
    case PixelLayout::kRgb565:
      return 16;
    case PixelLayout::kBgr24:
      return 24;
    case PixelLayout::kBgrx32:
      return 32;
  }
  return 32;
}

// Rounds the bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
// words, 12 bytes.
size_t Layout_Stride(PixelLayout layout, LONG width) {
  return ((static_cast<size_t>(width) * static_cast<size_t>(Layout_Bits(layout)) + 31) / 32) * 4;
}

void Surface_ReadRow(const Surface& s, LONG y, LONG x, LONG count, Rgb* out) {
  const uint8_t* p = s.Row(y) + static_cast<size_t>(x) * Layout_Bytes(s.layout);
  switch (s.layout) {
    case PixelLayout::kRgb555:
      for (LONG i = 0; i < count; ++i, p += 2) out[i] = Decode555(Load16(p));
      break;
    case PixelLayout::kRgb565:
      for (LONG i = 0; i < count; ++i, p += 2) out[i] = Decode565(Load16(p));
      break;
    case PixelLayout::kBgr24:
      for (LONG i = 0; i < count; ++i, p += 3) out[i] = (Rgb{p[2]} << 16) | (Rgb{p[1]} << 8) | p[0];
      break;
    case PixelLayout::kBgrx32:
      for (LONG i = 0; i < count; ++i, p += 4) out[i] = (Rgb{p[2]} << 16) | (Rgb{p[1]} << 8) | p[0];
      break;
  }
}

void Surface_WriteRow(const Surface& s, LONG y, LONG x, LONG count, const Rgb* in) {
  uint8_t* p = s.Row(y) + static_cast<size_t>(x) * Layout_Bytes(s.layout);
  switch (s.layout) {
    case PixelLayout::kRgb555:
      for (LONG i = 0; i < count; ++i, p += 2) Store16(p, Encode555(in[i]));
      break;
    case PixelLayout::kRgb565:
      for (LONG i = 0; i < count; ++i, p += 2) Store16(p, Encode565(in[i]));
      break;
    case PixelLayout::kBgr24:
      for (LONG i = 0; i < count; ++i, p += 3) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    case PixelLayout::kBgrx32:
      for (LONG i = 0; i < count; ++i, p += 4) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
        p[3] = 0;
      }
      break;
  }
}

Rgb Surface_Get(const Surface& s, LONG x, LONG y) {
  Rgb c;
  Surface_ReadRow(s, y, x, 1, &c);
  return c;
}

void Surface_Put(const Surface& s, LONG x, LONG y, Rgb color) { Surface_WriteRow(s, y, x, 1, &color); }

void Surface_Fill(const Surface& s, const RECT& rect, Rgb color) {
  // Must come before the width is used: a negative width would turn into a huge size_t.
  if (Rect_Empty(rect)) return;
  const LONG width = rect.right - rect.left;
  const size_t bytes = static_cast<size_t>(width) * Layout_Bytes(s.layout);
  // The first row is made pixel by pixel, the others copied from it.
  std::vector<Rgb> line(static_cast<size_t>(width), color);
  Surface_WriteRow(s, rect.top, rect.left, width, line.data());
  // Row() takes care of bottom-up memory, so the copy runs down the picture whichever way the rows
  // are stored. Only the rectangle's own bytes are copied; pixels beside it and row padding stay
  // as they are.
  const uint8_t* first = s.Row(rect.top) + static_cast<size_t>(rect.left) * Layout_Bytes(s.layout);
  for (LONG y = rect.top + 1; y < rect.bottom; ++y)
    std::memcpy(s.Row(y) + static_cast<size_t>(rect.left) * Layout_Bytes(s.layout), first, bytes);
}

void Surface_Blend(const Surface& s, LONG x, LONG y, Rgb color, unsigned coverage) {
  if (coverage == 0) return;
  if (coverage >= 255) {
    Surface_Put(s, x, y, color);
    return;
  }
  const Rgb under = Surface_Get(s, x, y);
  Rgb mixed = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned a = (color >> shift) & 0xFF;
    const unsigned b = (under >> shift) & 0xFF;
    // Adding 127 rounds to the nearest value: 10 over 0 at coverage 250 is 2500, and 2627 / 255
    // gives 10 where plain division gives 9. The weights add up to 255, so a channel never exceeds
    // 0xFF and cannot spill into the next.
    mixed |= ((a * coverage + b * (255 - coverage) + 127) / 255) << shift;
  }
  Surface_Put(s, x, y, mixed);
}

bool Rect_Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Rect_And(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Rectangles that do not meet all give the same zero rectangle, so a loop over its edges runs no
  // times.
  if (Rect_Empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

RECT Rect_Make(long long left, long long top, long long right, long long bottom) {
  // The clamp happens in 64 bits, before narrowing. A rectangle wholly beyond the limit collapses
  // to an empty one, as both edges land on the same value.
  auto clamp = [](long long v) { return static_cast<LONG>(std::clamp(v, -kCoordLimit, kCoordLimit)); };
  return RECT{clamp(left), clamp(top), clamp(right), clamp(bottom)};
}

RECT Rect_Offset(const RECT& r, long long dx, long long dy) {
  return Rect_Make(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

}  // namespace pl
