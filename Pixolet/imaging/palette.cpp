/*
 * Fills palettes, either a grey ramp or a colour cube, and translates between pixel formats and
 * bit depths.
 */
#include "Pixolet/imaging/palette.h"

namespace {

constexpr int32_t kCubeLevels = 6;
// Levels run from 0 to 5 x 42 = 210, so the cube itself has no full white; the filler entries
// supply it.
constexpr int32_t kCubeStep = 42;
constexpr int32_t kCubeEntries = kCubeLevels * kCubeLevels * kCubeLevels;

void SetEntry(uint8_t* palette, int32_t index, uint8_t blue, uint8_t green, uint8_t red) {
  uint8_t* e = palette + index * kPaletteEntryBytes;
  e[0] = blue;
  e[1] = green;
  e[2] = red;
  e[3] = 0;
}

}  // namespace

ResultCode Palette_Build(uint8_t* palette, int32_t count, int32_t grey) {
  if (!palette) return kResultBadArgument;
  if (grey) {
    if (count != 2 && count != 4 && count != 16 && count != 256) return kResultBadArgument;
    // For the four accepted counts the division is exact (255, 85, 17, 1), so the ramp ends at
    // 255.
    int32_t step = 255 / (count - 1);
    for (int32_t i = 0; i < count; ++i) {
      auto level = static_cast<uint8_t>(i * step);
      SetEntry(palette, i, level, level, level);
    }
    return kResultOk;
  }
  // `count` plays no part here: the buffer needs room for 1024 bytes. Red 1, green 2, blue 3 lands
  // in entry 51 as the bytes 126, 84, 42, 0.
  for (int32_t r = 0; r < kCubeLevels; ++r)
    for (int32_t g = 0; g < kCubeLevels; ++g)
      for (int32_t b = 0; b < kCubeLevels; ++b)
        SetEntry(palette, r * 36 + g * 6 + b, static_cast<uint8_t>(b * kCubeStep), static_cast<uint8_t>(g * kCubeStep),
                 static_cast<uint8_t>(r * kCubeStep));
  for (int32_t i = kCubeEntries; i < kPaletteMaxEntries; ++i) SetEntry(palette, i, 255, 255, 255);
  return kResultOk;
}

int32_t Format_Bits(PixelFormat format) {
  switch (format) {
    case kPixelFormatGrey8:
      return 8;
    case kPixelFormatRgb24:
    case kPixelFormatBgr24:
    case kPixelFormat666High:
    case kPixelFormat666Low:
      return 24;
    case kPixelFormatRgb565:
    case kPixelFormatBgr565:
    case kPixelFormatRgb565Swapped:
      return 16;
    default:
      return 0;
  }
}

// Not a full inverse of Format_Bits: several formats share a depth, and only two of each can come
// back.
PixelFormat Format_FromBits(int32_t bits, int32_t alternate) {
  switch (bits) {
    case 24:
      return alternate ? kPixelFormatRgb24 : kPixelFormatBgr24;
    case 16:
      return alternate ? kPixelFormatRgb565Swapped : kPixelFormatRgb565;
    case 8:
      return kPixelFormatGrey8;
    default:
      return static_cast<PixelFormat>(-1);
  }
}
