// YCbCr -> RGB of JFIF (ITU-R BT.601, full range) in table form:
// R = limit(Y + crToR[Cr]), G = limit(Y + ((cbToG[Cb] + crToG[Cr]) >> 16)),
// B = limit(Y + cbToB[Cb]).
#pragma once

#include <cstdint>

// The range-limit table: limit[x] (x from -256 to 1151, i.e. rangeLimit +
// kRangeLimitZero) is x clamped to 0 ... 255.
inline constexpr int32_t kRangeLimitBytes = 1408;
inline constexpr int32_t kRangeLimitZero = 256;

struct YuvColourTables {
  uint8_t rangeLimit[kRangeLimitBytes];
  int16_t crToR[256];  // round(1.40200 x (Cr - 128))
  int16_t cbToB[256];  // round(1.77200 x (Cb - 128))
  int32_t crToG[256];  // -0.71414 x (Cr - 128), 16 fraction bits
  int32_t cbToG[256];  // -0.34414 x (Cb - 128) + one half, 16 fraction bits
};

const YuvColourTables& YuvColour_Tables();
