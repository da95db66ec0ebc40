// Colour effects of the camera's effect mode, applied in place to 24-bit
// B, G, R rows of ((24 x width + 31) / 32) x 4 bytes: on every preview
// frame and on every row of a capture.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Effect types (the value given with ImxCameraModeSet in mode 3); any other
// value leaves the pixels unchanged.
enum : int32_t {
  kColorEffectGrey = 1,
  kColorEffectNegative = 2,
  kColorEffectSepia = 3,
};

// The sepia tone curves, indexed by the lightness
// L = (max(R, G, B) + min(R, G, B)) / 2.
struct SepiaTables {
  uint8_t red[256];
  uint8_t green[256];
  uint8_t blue[256];
};
const SepiaTables& ColorEffect_SepiaTables();

// The effect on `count` rows of `width` pixels in place. `spare` is the
// word the capture record passes through; it does not change the result.
// Always 0.
ResultCode ColorEffect_Apply(intptr_t spare, int32_t type, uint8_t* rows, int32_t width, int32_t count);
