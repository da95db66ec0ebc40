// Packed YCbCr 4:2:2 rows to B, G, R through the JPEG colour terms.
#include "Pixolet/imaging/color_ycbcr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class ColorYCbCrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 20, 0, &budget_), kResultOk);
    ASSERT_EQ(Color_BuildYCbCrTables(budget_, &tables_), kResultOk);
  }
  void TearDown() override {
    Color_FreeYCbCrTables(budget_, tables_);
    MemBudget_Destroy(budget_);
  }
  MemBudget* budget_ = nullptr;
  YCbCrTables* tables_ = nullptr;
};

TEST_F(ColorYCbCrTest, TablesAreTheJpegTermsInWholeNumbers) {
  // 16-bit fixed point: within a hair of the exact rounding or flooring.
  constexpr double kFixedSlack = 0.002;
  for (int i = 0; i < 256; ++i) {
    const double d = i - 128;
    EXPECT_NEAR(tables_->vToRed[i], 1.402 * d, 0.5 + kFixedSlack) << i;
    EXPECT_NEAR(tables_->uToBlue[i], 1.772 * d, 0.5 + kFixedSlack) << i;
    EXPECT_NEAR(tables_->uToGreen[i], -0.34414 * d, 0.5 + kFixedSlack) << i;
    const double green = -0.71414 * d;  // floored
    EXPECT_LE(tables_->vToGreen[i], green + kFixedSlack) << i;
    EXPECT_GT(tables_->vToGreen[i], green - 1) << i;
  }
  EXPECT_EQ(tables_->vToRed[128], 0);
  EXPECT_EQ(tables_->uToBlue[255], 225);
}

TEST_F(ColorYCbCrTest, ConvertsEachGroupIntoTwoPixelsAndClamps) {
  // U, Y0, V, Y1: neutral grey; saturated red (clamped); a blue cast.
  const uint8_t in[] = {128, 10, 128, 250, 90, 81, 240, 81, 240, 41, 110, 200};
  std::vector<uint8_t> out(3 * 6 + 2, 0xAB);  // stride of 6 pixels is 20 bytes
  Color_YCbCr422ToRgb(out.data(), in, 6, 1, kPixelFormatCbYCrY, tables_);
  const uint8_t want[] = {10, 10, 10, 250, 250, 250};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], want[i]);
  // Y 81, U 90, V 240: R = 81 + 157 = 238, G = 81 + 13 - 80 = 14, B = 81 - 67 = 14.
  EXPECT_EQ(out[6 + 0], 14);
  EXPECT_EQ(out[6 + 1], 14);
  EXPECT_EQ(out[6 + 2], 238);
  // Y 41, U 240, V 110: B = 41 + 198 = 239, G = 41 - 39 + 12 = 14, R = 41 - 25 = 16.
  EXPECT_EQ(out[12 + 0], 239);
  EXPECT_EQ(out[12 + 1], 14);
  EXPECT_EQ(out[12 + 2], 16);
  EXPECT_EQ(out[18], 0xAB);  // padding of the row untouched
}

TEST_F(ColorYCbCrTest, AnOddWidthWritesExactlyItsPixels) {
  const uint8_t in[] = {128, 100, 128, 200};
  uint8_t out[8];
  std::fill(std::begin(out), std::end(out), 0xCD);
  Color_YCbCr422ToRgb(out, in, 1, 1, kPixelFormatCbYCrY, tables_);
  EXPECT_EQ(out[0], 100);
  EXPECT_EQ(out[2], 100);
  EXPECT_EQ(out[3], 0xCD);  // the group's second pixel is not the picture's
}

TEST_F(ColorYCbCrTest, OtherFormatsAreLeftAlone) {
  const uint8_t in[] = {128, 100, 128, 200};
  uint8_t out[8] = {};
  Color_YCbCr422ToRgb(out, in, 2, 1, kPixelFormatBgr24, tables_);
  for (uint8_t b : out) EXPECT_EQ(b, 0);
}

}  // namespace
