// Geometry, fixed point, progress, palettes and format depths.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/geometry.h"
#include "Pixolet/imaging/palette.h"
#include "Pixolet/imaging/progress.h"

namespace {

// Right and bottom are exclusive: 0,0,40,30 covers a 40 x 30 picture exactly, and 41 is one too
// far. Equal or swapped edges make the rectangle empty, and a picture without width holds no
// rectangle at all.
TEST(Rect, IsValidInNeedsANonEmptyRectInsideThePicture) {
  struct Case {
    Rect rect;
    int32_t width, height, valid;
  };
  const Case cases[] = {
      {{0, 0, 40, 30}, 40, 30, 1},  {{5, 5, 6, 6}, 40, 30, 1},   {{5, 5, 5, 10}, 40, 30, 0},
      {{5, 5, 10, 5}, 40, 30, 0},   {{0, 0, 41, 30}, 40, 30, 0}, {{0, 0, 40, 31}, 40, 30, 0},
      {{-1, 0, 10, 10}, 40, 30, 0}, {{0, -1, 10, 10}, 40, 30, 0}, {{0, 0, 1, 1}, 0, 30, 0},
      {{8, 0, 4, 10}, 40, 30, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Rect_IsValidIn(&c.rect, c.width, c.height), c.valid)
        << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom;
  EXPECT_EQ(Rect_IsValidIn(nullptr, 40, 30), 0);
}

// The tighter of the two limits sets the scale, so 200 x 200 into 100 x 50 gives 50 x 50. A size
// that already fits is not enlarged.
TEST(Size, ShrinkToFitKeepsTheAspectRatio) {
  struct Case {
    int32_t width, height, maxWidth, maxHeight, outWidth, outHeight;
  };
  // The scaled side never drops to 0: 1000 x 1 into 10 x 10 would give a height of 0.01, which is
  // raised to 1.
  const Case cases[] = {
      {640, 480, 160, 160, 160, 120}, {480, 640, 160, 160, 120, 160}, {100, 100, 160, 160, 100, 100},
      {160, 160, 160, 160, 160, 160}, {200, 200, 100, 50, 50, 50},    {1000, 1, 10, 10, 10, 1},
      {1, 1000, 10, 10, 1, 10},       {333, 200, 100, 100, 100, 60},  // (200 x 100 + 166) / 333 = 60
      {65535, 65535, 100, 200, 100, 100},
  };
  for (const Case& c : cases) {
    int32_t w = c.width, h = c.height;
    ASSERT_EQ(Size_ShrinkToFit(&w, &h, c.maxWidth, c.maxHeight), kResultOk);
    EXPECT_EQ(w, c.outWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.outHeight) << c.width << "x" << c.height;
  }
  // A zero size or a zero limit is refused, and the width passed in keeps its value.
  int32_t w = 0, h = 10;
  EXPECT_EQ(Size_ShrinkToFit(&w, &h, 5, 5), kResultBadArgument);
  w = 10;
  EXPECT_EQ(Size_ShrinkToFit(&w, &h, 0, 5), kResultBadArgument);
  EXPECT_EQ(w, 10);
}

// In Q15, 0x8000 stands for 1.0, so 0x10000 x 0x18000 is 2 x 3 and gives 0x30000, or 6.0.
TEST(Fixed, MulFloorsTheQ15Product) {
  struct Case {
    Q15 a, b, product;
  };
  // The cases with 0x7FFF0000 have a raw product far beyond 32 bits, so they fail if the
  // multiplication is done in 32 bits before the shift.
  const Case cases[] = {
      {0x8000, 12345, 12345},       {0x8000, -12345, -12345},   {-1, 1, -1},  // floor(-1 / 32768)
      {1, 1, 0},                    {0x10000, 0x18000, 0x30000}, {-0x8000, 0x8000, -0x8000},
      {0x7FFF0000, 0x4000, 0x3FFF8000}, {-0x7FFF0000, 0x4000, -0x3FFF8000}, {0x4000, 0x4000, 0x2000},
      {-3, 0x4000, -2},  // -1.5 floors to -2
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed_Mul(c.a, c.b), c.product) << c.a << " * " << c.b;
}

// Both operands share one scale, which cancels out: 1 / 2 gives 0x4000, or 0.5, for plain integers
// as well as for Q15 values. Unlike the product, a negative quotient is not floored: -1 / 3 gives
// -0x2AAA, where a floor would give -0x2AAB.
TEST(Fixed, DivTruncatesTowardZeroAndSaturatesOnZero) {
  struct Case {
    Q15 a, b, quotient;
  };
  // A zero divisor gives the largest value whatever the sign of the dividend, so -3 / 0 is
  // positive too.
  const Case cases[] = {
      {1, 2, 0x4000},          {-1, 2, -0x4000},         {1, -2, -0x4000},        {-1, -2, 0x4000},
      {3, 0, 0x7FFFFFFF},      {-3, 0, 0x7FFFFFFF},      {0, -5, 0},              {1, 3, 0x2AAA},
      {-1, 3, -0x2AAA},        {0x38000, 0x10000, 0x1C000}, {0x8000, 0x8000, 0x8000}, {100, 1, 100 << 15},
      {-0x10000, 0x18000, -0x5555},  // -2/3: 21845.3 truncated
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed_Div(c.a, c.b), c.quotient) << c.a << " / " << c.b;
}

TEST(Fixed, RoundGoesHalvesAwayFromZero) {
  struct Case {
    Q15 x;
    int32_t rounded;
  };
  // 0x4000 is exactly one half and goes to 1, while 0x3FFF stays at 0. The two extremes guard
  // against overflow: adding a half to 0x7FFFFFFF, or negating INT_MIN, does not fit 32 bits.
  const Case cases[] = {
      {0x4000, 1},      {-0x4000, -1},   {0x3FFF, 0},   {-0x3FFF, 0},         {0, 0},
      {0xC000, 2},      {-0xC000, -2},   {0x8000, 1},   {0x7FFFFFFF, 65536},  {INT_MIN, -65536},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed_Round(c.x), c.rounded) << c.x;
}

// Keeps the percentages that reach the callback and holds the answer it gives back, so a test can
// check both directions of a progress call.
struct ProgressLog {
  std::vector<int32_t> percents;
  int32_t answer = 1;
};

// The user pointer must be a ProgressLog, as the cast is unchecked.
int32_t Record(int32_t percent, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->percents.push_back(percent);
  return log->answer;
}

TEST(Progress, SubRangeMapsOntoLoToHi) {
  ProgressLog log;
  log.answer = 17;
  ProgressRange range{Record, &log, 20, 60};
  // The answer 17 has to come back unchanged, which shows that the caller's reply is passed
  // through and not reduced to 0 or 1.
  for (int32_t percent : {0, 50, 100, 33}) EXPECT_EQ(Progress_SubRange(percent, &range), 17);
  EXPECT_EQ(log.percents, (std::vector<int32_t>{20, 40, 60, 33}));  // 20 + 33 x 40 / 100 = 33.2
  // Without a function or without a range the answer is 1, which means go on; the log still holds
  // the four earlier calls.
  ProgressRange empty{nullptr, &log, 0, 100};
  EXPECT_EQ(Progress_SubRange(10, &empty), 1);
  EXPECT_EQ(Progress_SubRange(10, nullptr), 1);
  EXPECT_EQ(log.percents.size(), 4u);
}

// The two sides count in opposite ways: a progress function answers 0 to stop and anything else to
// go on, while the relay returns a result code. With no function there is nobody to stop the work,
// so it goes on.
TEST(Progress, RelayTurnsAStopIntoSix) {
  ProgressLog log;
  ProgressRelay relay{Record, &log};
  log.answer = 0;
  EXPECT_EQ(Progress_Relay(40, &relay), kResultCancelled);
  log.answer = 5;
  EXPECT_EQ(Progress_Relay(41, &relay), kResultOk);
  EXPECT_EQ(log.percents, (std::vector<int32_t>{40, 41}));
  ProgressRelay none{nullptr, nullptr};
  EXPECT_EQ(Progress_Relay(1, &none), kResultOk);
  EXPECT_EQ(Progress_Relay(1, nullptr), kResultOk);
}

// Chains both adapters: the relay calls the sub-range, which maps 60 to 0 + 60 x 50 / 100 = 30 and
// calls Record. The 0 travels back through both and comes out as a cancel.
TEST(Progress, RelayOverSubRangeStopsOnTheOuterZero) {
  ProgressLog log;
  log.answer = 0;
  ProgressRange range{Record, &log, 0, 50};
  ProgressRelay relay{Progress_SubRange, &range};
  EXPECT_EQ(Progress_Relay(60, &relay), kResultCancelled);
  EXPECT_EQ(log.percents, (std::vector<int32_t>{30}));
}

// Copies the four bytes of entry i, in the order blue, green, red, 0.
std::vector<uint8_t> Entry(const std::vector<uint8_t>& palette, int i) {
  return {palette.begin() + 4 * i, palette.begin() + 4 * i + 4};
}

TEST(Palette, GreyRampsOfTwoFourSixteenAndTwoHundredFiftySix) {
  struct Case {
    int32_t count, index;
    uint8_t level;
  };
  // The level is index x 255 / (count - 1): entry 1 of 4 gives 255 / 3 = 85, and entry 3 of 16
  // gives 3 x 255 / 15 = 51.
  const Case cases[] = {{2, 1, 255}, {4, 1, 85}, {4, 2, 170}, {4, 3, 255}, {16, 15, 255}, {16, 3, 51}, {256, 200, 200}};
  for (const Case& c : cases) {
    std::vector<uint8_t> palette(1024, 0xCC);
    ASSERT_EQ(Palette_Build(palette.data(), c.count, 1), kResultOk);
    EXPECT_EQ(Entry(palette, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Entry(palette, c.index), (std::vector<uint8_t>{c.level, c.level, c.level, 0})) << c.count;
    // The entry after the last one must still hold the 0xCC filling, so a short ramp writes no
    // further than its count. With 256 entries the buffer is full and there is no such entry.
    if (c.count < 256) {
      EXPECT_EQ(Entry(palette, c.count), (std::vector<uint8_t>{0xCC, 0xCC, 0xCC, 0xCC}));
    }
  }
  std::vector<uint8_t> palette(1024, 0xCC);
  // A count with no ramp is refused before the first byte is written.
  EXPECT_EQ(Palette_Build(palette.data(), 3, 1), kResultBadArgument);
  EXPECT_EQ(palette, std::vector<uint8_t>(1024, 0xCC));
}

TEST(Palette, ColourCubeThenWhite) {
  std::vector<uint8_t> palette(1024, 0xCC);
  ASSERT_EQ(Palette_Build(palette.data(), 7, 0), kResultOk);  // the count does not matter
  // Entry 36 r + 6 g + b: blue, green, red, 0.
  EXPECT_EQ(Entry(palette, 0), (std::vector<uint8_t>{0, 0, 0, 0}));
  // Entry 193. Each channel is its level x 42: blue 1 gives 42, green 2 gives 84 and red 5 gives
  // 210.
  EXPECT_EQ(Entry(palette, 36 * 5 + 6 * 2 + 1), (std::vector<uint8_t>{42, 84, 210, 0}));
  EXPECT_EQ(Entry(palette, 6 * 4), (std::vector<uint8_t>{0, 168, 0, 0}));
  EXPECT_EQ(Entry(palette, 215), (std::vector<uint8_t>{210, 210, 210, 0}));
  // The cube takes 6 x 6 x 6 = 216 entries; the 40 left over are white.
  for (int i = 216; i < 256; ++i) ASSERT_EQ(Entry(palette, i), (std::vector<uint8_t>{255, 255, 255, 0})) << i;
}

TEST(Format, BitsAndBack) {
  struct BitsCase {
    PixelFormat format;
    int32_t bits;
  };
  // A format for which no depth is known answers 0.
  const BitsCase bits[] = {{20, 8},  {34, 24}, {35, 24}, {36, 24}, {37, 24}, {38, 16}, {39, 16},
                           {4101, 16}, {33, 0}, {4, 0},   {1, 0},   {67, 0},  {86, 0}};
  for (const BitsCase& c : bits) EXPECT_EQ(Format_Bits(c.format), c.bits) << c.format;
  struct FromCase {
    int32_t bits, alternate;
    PixelFormat format;
  };
  // Several formats share a depth, so the way back needs the alternate flag: 24 bits gives 35 or
  // 34. For 8 bits the flag changes nothing, and a depth with no format, such as 32, gives -1.
  const FromCase from[] = {{24, 0, 35}, {24, 1, 34}, {16, 0, 38}, {16, 1, 4101},
                           {8, 0, 20},  {8, 1, 20},  {32, 0, static_cast<PixelFormat>(-1)}};
  for (const FromCase& c : from) EXPECT_EQ(Format_FromBits(c.bits, c.alternate), c.format) << c.bits;
}

}  // namespace
