// Packed YCbCr 4:2:2 camera rows (format 67: bytes U, Y0, V, Y1 for two
// pixels) to 24-bit B, G, R, through four tables of the JPEG colour terms.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/framework/mem_budget.h"

inline constexpr int32_t kYCbCrTableEntries = 256;
inline constexpr int32_t kYCbCrTableCount = 4;

// Four tables of 256 signed words in one block, indexed by the chroma byte:
// T0 V to red, T1 U to blue, T2 V to green, T3 U to green offsets.
struct YCbCrTables {
  int32_t vToRed[kYCbCrTableEntries];
  int32_t uToBlue[kYCbCrTableEntries];
  int32_t vToGreen[kYCbCrTableEntries];
  int32_t uToGreen[kYCbCrTableEntries];
};

// Allocates the tables from the budget and fills them with the 16-bit
// fixed-point terms, each shifted on its own: T0 = round(1.402 (i - 128)),
// T1 = round(1.772 (i - 128)), T2 = floor(-0.71414 (i - 128)),
// T3 = round(-0.34414 (i - 128)). 2 for NULL arguments, 4 without memory.
ResultCode Color_BuildYCbCrTables(MemBudget* budget, YCbCrTables** tables);
// Frees tables of Color_BuildYCbCrTables; NULL does nothing.
void Color_FreeYCbCrTables(MemBudget* budget, YCbCrTables* tables);

// Converts count rows of `width` pixels in format 67 (rows of
// ((16 x width + 31) / 32) x 4 bytes) into B, G, R rows of
// ((24 x width + 31) / 32) x 4 bytes: B = Y + T1[U], G = Y + T3[U] + T2[V],
// R = Y + T0[V], clamped to 0 ... 255. Of an odd width the last group's
// second pixel is dropped, so exactly width pixels are written. Any other
// format, or NULL arguments, does nothing.
void Color_YCbCr422ToRgb(uint8_t* out, const uint8_t* in, int32_t width, int32_t count, PixelFormat format,
                         const YCbCrTables* tables);
