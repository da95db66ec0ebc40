/*
 * Converts packed camera rows by table lookup, so that each pixel costs only additions and
 * clamping. The tables are built once from a memory budget, passed to every conversion, and must
 * be freed through the same budget. Rows are addressed by padded strides, and each four-byte group
 * yields two pixels sharing one pair of chroma values.
 */
#include "Pixolet/imaging/color_ycbcr.h"

#include <algorithm>

#include "Pixolet/imaging/imaging.h"

namespace {

// The products scaled by 65536, offset by 128 x the factor (and by one half
// where the term is rounded).
constexpr int32_t kVToRedFactor = 91881, kVToRedBase = 11728000;
// The base is 128 x 116130 - 32768 = 14831872; subtracting it centres the term on 128 and adds the
// half that makes the shift round to nearest.
constexpr int32_t kUToBlueFactor = 116130, kUToBlueBase = 14831872;
// This base is exactly 128 x 46802, without a half, so the term is rounded down: i = 127 gives 0
// and i = 129 gives -1.
constexpr int32_t kVToGreenFactor = 46802, kVToGreenBase = 5990656;
constexpr int32_t kUToGreenFactor = 22554, kUToGreenBase = 2919680;

uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

void PutPixel(uint8_t* bgr, int32_t y, int32_t blue, int32_t green, int32_t red) {
  bgr[0] = Clamp(y + blue);
  bgr[1] = Clamp(y + green);
  bgr[2] = Clamp(y + red);
}

void ConvertRow(uint8_t* out, const uint8_t* in, int32_t width, const YCbCrTables& t) {
  // Of an odd width the last group's V lies beyond the pixels' own bytes: with width 3 it is byte
  // 6, inside the stride of 8. Input rows must therefore carry their padding.
  for (int32_t x = 0; x < width; x += 2, in += 4) {
    const uint8_t u = in[0], v = in[2];
    const int32_t blue = t.uToBlue[u], green = t.uToGreen[u] + t.vToGreen[v], red = t.vToRed[v];
    PutPixel(out, in[1], blue, green, red);
    out += 3;
    if (x + 1 < width) {
      PutPixel(out, in[3], blue, green, red);
      out += 3;
    }
  }
}

}  // namespace

ResultCode Color_BuildYCbCrTables(MemBudget* budget, YCbCrTables** tables) {
  if (!budget || !tables) return kResultBadArgument;
  auto* t = static_cast<YCbCrTables*>(MemBudget_Alloc(budget, sizeof(YCbCrTables), 0));
  if (!t) return kResultNoMemory;
  for (int32_t i = 0; i < kYCbCrTableEntries; ++i) {
    // Arithmetic shifts: negative terms round toward minus infinity.
    t->vToRed[i] = (kVToRedFactor * i - kVToRedBase) >> 16;
    t->uToBlue[i] = (kUToBlueFactor * i - kUToBlueBase) >> 16;
    t->vToGreen[i] = (kVToGreenBase - kVToGreenFactor * i) >> 16;
    t->uToGreen[i] = (kUToGreenBase - kUToGreenFactor * i) >> 16;
  }
  *tables = t;
  return kResultOk;
}

void Color_FreeYCbCrTables(MemBudget* budget, YCbCrTables* tables) { MemBudget_Free(budget, tables); }

void Color_YCbCr422ToRgb(uint8_t* out, const uint8_t* in, int32_t width, int32_t count, PixelFormat format,
                         const YCbCrTables* tables) {
  if (format != kPixelFormatCbYCrY || !out || !in || !tables || width < 1) return;
  // The 64-bit strides also make the row offsets 64-bit, so tall pictures do not overflow the
  // multiplication.
  const int64_t inStride = Image_RowStride(width, 16), outStride = Image_RowStride(width, 24);
  for (int32_t row = 0; row < count; ++row) ConvertRow(out + row * outStride, in + row * inStride, width, *tables);
}
