// Aspect fits of thumbnail sizes and letterboxes, the rectangle flip and
// the chroma sampling of planar formats.
#include "Pixolet/imaging/size_fit.h"

#include <gtest/gtest.h>

#include "Pixolet/imaging/format_sampling.h"

namespace {

struct FitCase {
  int32_t w, h, maxW, maxH, wantW, wantH;
};

// Sides are rounded to the nearest pixel: 240 x 180 / 181 = 238.67 becomes 239. The tighter side
// sets the scale, so 1280 x 1024 is bound by its height and gets the width 1280 x 180 / 1024 =
// 225.
TEST(SizeFitWithin, KeepsSmallSizesAndFitsLargeOnesKeepingTheAspect) {
  const FitCase cases[] = {
      {100, 50, 240, 180, 100, 50},    // fits already
      {1280, 1024, 240, 180, 225, 180},  // the camera's thumbnail
      {1024, 1280, 240, 180, 144, 180},
      {640, 480, 240, 180, 240, 180},
      {2000, 10, 240, 180, 240, 1},    // a side never becomes 0
      {240, 181, 240, 180, 239, 180},
  };
  for (const FitCase& c : cases) {
    int32_t w = -1, h = -1;
    ASSERT_EQ(Size_FitWithin(c.w, c.h, &w, &h, c.maxW, c.maxH), kResultOk);
    EXPECT_EQ(w, c.wantW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.wantH) << c.w << "x" << c.h;
  }
}

// The smaller of the two ratios wins, 240 / 100 = 2.4 against 180 / 50 = 3.6, which gives 240 x
// 120. Size_FitWithin would leave this size at 100 x 50.
TEST(SizeScaleToFit, ScalesUpToTheBoxToo) {
  int32_t w = 0, h = 0;
  ASSERT_EQ(Size_ScaleToFit(100, 50, &w, &h, 240, 180), kResultOk);
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 120);
}

TEST(SizeScaleToFit, RefusesEmptySizesWithoutDividingByThem) {
  // The 7s must survive all three calls, since a refused size leaves the outputs untouched.
  int32_t w = 7, h = 7;
  EXPECT_EQ(Size_ScaleToFit(0, 0, &w, &h, 240, 180), kResultBadArgument);
  EXPECT_EQ(Size_FitWithin(10, 0, &w, &h, 240, 180), kResultBadArgument);
  EXPECT_EQ(Size_FitWithin(10, 10, &w, &h, 0, 180), kResultBadArgument);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 7);
}

struct LetterboxCase {
  int32_t sw, sh, dw, dh;
  Rect want;
  Q15 scale;
  int32_t result;
};

// The scale is a fraction of 32768, so 65536 means twice the size. 100 x 50 doubles to 200 x 100,
// which leaves 50 rows above and below. In the last case 0.1 x 32768 = 3276.8 is cut to 3276.
TEST(RectLetterbox, CentresThePictureWithBarsOnTheShortSide) {
  const LetterboxCase cases[] = {
      {100, 50, 200, 200, {0, 50, 200, 150}, 65536, kLetterboxBarsAboveBelow},
      {50, 100, 200, 200, {50, 0, 150, 200}, 65536, kLetterboxBarsLeftRight},
      {100, 100, 50, 50, {0, 0, 50, 50}, 16384, kLetterboxExact},
      {1000, 1, 100, 100, {0, 50, 100, 51}, 3276, kLetterboxBarsAboveBelow},  // 0.1 rows widened to 1
  };
  for (const LetterboxCase& c : cases) {
    Rect r = {-1, -1, -1, -1};
    Q15 scale = 0;
    EXPECT_EQ(Rect_Letterbox(&r, &scale, c.sw, c.sh, c.dw, c.dh), c.result);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
    EXPECT_EQ(scale, c.scale);
  }
  Rect r;
  // An empty source gives no picture to place, which has its own result value instead of an error
  // code.
  EXPECT_EQ(Rect_Letterbox(&r, nullptr, 0, 10, 100, 100), kLetterboxNone);
}

TEST(RectFlipY, TurnsTopDownRowsIntoBottomUpRows) {
  const Rect source = {0, 10, 5, 20};
  Rect out;
  // The return value is the source pointer, not the output. Top and bottom swap roles, 100 - 20 =
  // 80 and 100 - 10 = 90, so top stays below bottom in value.
  EXPECT_EQ(Rect_FlipY(&source, &out, 100), &source);
  EXPECT_EQ(out.left, 0);
  EXPECT_EQ(out.top, 80);
  EXPECT_EQ(out.right, 5);
  EXPECT_EQ(out.bottom, 90);
}

TEST(FormatSamplingFactors, TellsWhichDirectionHalvesTheChroma) {
  const struct {
    PixelFormat format;
    int32_t horizontal, vertical;
  } cases[] = {{83, 0, 1}, {84, 1, 0}, {85, 0, 0}, {86, 1, 1}, {35, 0, 0}, {67, 0, 0}};
  for (const auto& c : cases) {
    // The 9s show that all six fields are written, zeros included, even for formats such as 35
    // that halve nothing.
    SamplingFactor h = {9, 9, 9}, v = {9, 9, 9};
    EXPECT_EQ(Format_SamplingFactors(c.format, &h, &v), c.format);
    EXPECT_EQ(h.reserved, 0);
    EXPECT_EQ(h.halvedA, c.horizontal);
    EXPECT_EQ(h.halvedB, c.horizontal);
    EXPECT_EQ(v.reserved, 0);
    EXPECT_EQ(v.halvedA, c.vertical);
    EXPECT_EQ(v.halvedB, c.vertical);
  }
}

}  // namespace
