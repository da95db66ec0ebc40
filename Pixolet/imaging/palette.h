// Palettes and the bit depths of the image formats. A palette entry is
// four bytes: blue, green, red, 0.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

inline constexpr int32_t kPaletteMaxEntries = 256;

// grey non-zero: count 2, 4, 16 or 256 entries of i x (255 / (count - 1));
// another count writes nothing and answers 2. grey 0: always 256 entries,
// a 6 x 6 x 6 colour cube (entry 36 r + 6 g + b has the levels 42 r, 42 g,
// 42 b) followed by 40 white entries. 2 for a NULL palette.
ResultCode Palette_Build(uint8_t* palette, int32_t count, int32_t grey);
// Bits per pixel of an image format: 8 for 20; 24 for 34-37; 16 for 38, 39
// and 4101; 0 for every other code.
int32_t Format_Bits(PixelFormat format);
// 24: 34 when alternate is non-zero, else 35; 16: 4101 when alternate is
// non-zero, else 38; 8: 20; anything else -1.
PixelFormat Format_FromBits(int32_t bits, int32_t alternate);
