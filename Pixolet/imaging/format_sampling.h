// The chroma subsampling of the planar YCbCr formats, as two records: one
// for the horizontal and one for the vertical direction.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// One direction: `reserved` is always 0; both halving words are 1 when the
// format halves the chroma in this direction, else 0.
struct SamplingFactor {
  int32_t reserved;
  int32_t halvedA;
  int32_t halvedB;
};

// Fills `horizontal` and `vertical` (each optional) for pixelFormat: 83
// halves vertically, 84 horizontally, 86 both, 85 and every other format
// neither. Answers pixelFormat.
PixelFormat Format_SamplingFactors(PixelFormat pixelFormat, SamplingFactor* horizontal, SamplingFactor* vertical);
