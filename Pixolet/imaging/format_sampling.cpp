/*
 * Looks a pixel format up in a small table of chroma halvings and expands the hit into two
 * records; a format without an entry yields all zeros.
 */
#include "Pixolet/imaging/format_sampling.h"

namespace {

struct Halving {
  PixelFormat format;
  int32_t horizontal;
  int32_t vertical;
};

constexpr Halving kHalvings[] = {
    {kPixelFormatYCbCr440, 0, 1},
    {kPixelFormatYCbCr422, 1, 0},
    {kPixelFormatYCbCr444, 0, 0},
    {kPixelFormatYCbCr420, 1, 1},
};

void Fill(SamplingFactor* factor, int32_t halved) {
  // Both words carry the same flag; a NULL record is skipped.
  if (factor) *factor = {0, halved, halved};
}

}  // namespace

PixelFormat Format_SamplingFactors(PixelFormat pixelFormat, SamplingFactor* horizontal, SamplingFactor* vertical) {
  Halving found = {pixelFormat, 0, 0};
  for (const Halving& h : kHalvings) {
    if (h.format == pixelFormat) found = h;
  }
  Fill(horizontal, found.horizontal);
  Fill(vertical, found.vertical);
  return pixelFormat;
}
