// How a still frame of the connected type lies in a sample, and its copy
// into the program's frame buffer with the top row of the picture first.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

struct StillFrameLayout {
  size_t rowBytes;  // DIB row: ((16 x width + 31) / 32) x 4
  size_t rows;      // |biHeight|
  bool topDown;     // the sample holds the top row first
};

// The layout of a 16-bit frame; `yuv` frames are top-down whatever the
// sign of biHeight, RGB frames only with a negative one. FALSE for a
// negative width or a frame larger than kStillSinkMaxFrameBytes.
BOOL GetStillFrameLayout(const BITMAPINFOHEADER& header, bool yuv, StillFrameLayout* layout);

// Copies the whole rows that `sampleBytes` hold (at most layout.rows) from
// `sample` to `pixels`, so that `pixels` holds the top row first: a
// bottom-up sample's first row becomes the last row. Rows the sample does
// not hold stay as they were. Answers the rows copied.
size_t CopyStillFrame(const StillFrameLayout& layout, const BYTE* sample, size_t sampleBytes, BYTE* pixels);
