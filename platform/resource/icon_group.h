// Reading this device's icon resources (resource_format.h: a group of
// images of different sizes) and choosing the image for a wanted size.
//
// Internal to the platform library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/types.h"

namespace pl {

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> argb;  // 0xAARRGGBB, top row first
};

// The image whose larger side is closest to `side` (on a tie the larger
// image, which shrinks better than a small one grows), copied out of the
// group of `size` bytes; also its index in the group. False for a damaged
// group: a bad header, a side of 0 or over kMaxIconSide, pixels missing or
// bytes left over.
bool IconGroup_Pick(const BYTE* data, size_t size, int side, IconImage* out, int* index);

}  // namespace pl
