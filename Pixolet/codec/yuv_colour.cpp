/*
 * Builds the colour tables at compile time, so the accessor returns one constant object that needs
 * no set-up call and lives as long as the program.
 */
#include "Pixolet/codec/yuv_colour.h"

namespace {

// The factors in 16 fraction bits (x 65536, rounded).
constexpr int32_t kFixCrToR = 91881;   // 1.40200
constexpr int32_t kFixCbToB = 116130;  // 1.77200
constexpr int32_t kFixCrToG = 46802;   // 0.71414
constexpr int32_t kFixCbToG = 22554;   // 0.34414
constexpr int32_t kOneHalf = 1 << 15;

constexpr YuvColourTables MakeTables() {
  YuvColourTables t{};
  for (int32_t i = 0; i < kRangeLimitBytes; ++i) {
    int32_t x = i - kRangeLimitZero;
    t.rangeLimit[i] = static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x));
  }
  for (int32_t i = 0; i < 256; ++i) {
    int32_t x = i - 128;
    // (f x + one half) >> 16 is f x rounded to the nearest integer.
    t.crToR[i] = static_cast<int16_t>((kFixCrToR * x + kOneHalf) >> 16);
    t.cbToB[i] = static_cast<int16_t>((kFixCbToB * x + kOneHalf) >> 16);
    t.crToG[i] = -kFixCrToG * x;
    // Only this table carries the half: the two green terms are added before a single shift, so
    // the sum must be rounded once.
    t.cbToG[i] = -kFixCbToG * x + kOneHalf;
  }
  return t;
}

constexpr YuvColourTables kTables = MakeTables();

// The shift rounds down for negatives too: for Cr = 0, (91881 x -128 + 32768) / 65536 is -178.95,
// which gives -179.
static_assert(kTables.crToR[255] == 178 && kTables.crToR[0] == -179);
// -227 is the lowest offset of the three colours, so even Y = 0 stays within the 256 entries below
// the limit table's zero.
static_assert(kTables.cbToB[255] == 225 && kTables.cbToB[0] == -227);

}  // namespace

const YuvColourTables& YuvColour_Tables() { return kTables; }
