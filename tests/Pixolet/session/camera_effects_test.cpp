// The colour effects of the camera's mode 3 on 24-bit rows.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Pixolet/session/imx_camera_effects.h"

namespace {

using Bgr = std::array<uint8_t, 3>;

// Runs one effect on a 1 x 1 image. The 3 pixel bytes are filled up to a 4-byte row, so the fourth
// byte can hold a marker that shows a write past the pixel. The checks are non-fatal, so the bytes
// come back to be compared even when the call fails.
Bgr ApplyToPixel(int32_t type, Bgr p) {
  uint8_t row[4] = {p[0], p[1], p[2], 0x5A};
  EXPECT_EQ(ColorEffect_Apply(0, type, row, 1, 1), kResultOk);
  EXPECT_EQ(row[3], 0x5A) << "the row padding is not touched";
  return {row[0], row[1], row[2]};
}

// Pixels are B, G, R. As grey, {10, 20, 30} sums 20 x 150 + 30 x 76 + 10 x 29 = 5570; 5570 / 255
// is 21.8 and 21 is expected, so the quotient is cut, not rounded. Types 0 and 4 must succeed and
// change nothing.
TEST(ColorEffectTest, OnePixelOfEachEffect) {
  const struct {
    int32_t type;
    Bgr in, out;
  } cases[] = {
      // Grey = (G x 150 + R x 76 + B x 29) / 255 in every byte.
      {kColorEffectGrey, {0, 0, 255}, {76, 76, 76}},
      {kColorEffectGrey, {255, 0, 0}, {29, 29, 29}},
      {kColorEffectGrey, {0, 255, 0}, {150, 150, 150}},
      {kColorEffectGrey, {10, 20, 30}, {21, 21, 21}},  // 5570 / 255
      {kColorEffectGrey, {255, 255, 255}, {255, 255, 255}},
      {kColorEffectNegative, {0, 128, 255}, {255, 127, 0}},
      // Sepia by lightness (max + min) / 2 through the tone curves.
      {kColorEffectSepia, {128, 128, 128}, {88, 117, 137}},
      {kColorEffectSepia, {0, 0, 0}, {0, 23, 29}},
      {kColorEffectSepia, {255, 255, 255}, {193, 214, 224}},
      {kColorEffectSepia, {0, 0, 32}, {0, 41, 53}},       // L 16
      {kColorEffectSepia, {1, 255, 1}, {88, 117, 137}},  // L = (255 + 1) / 2 = 128, not the mean 85
      {0, {1, 2, 3}, {1, 2, 3}},
      {4, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyToPixel(c.type, c.in), c.out) << "type " << c.type << " in " << int(c.in[0]) << ","
                                                 << int(c.in[1]) << "," << int(c.in[2]);
  }
}

TEST(ColorEffectTest, NegativeTwiceGivesThePixelsBackOnEveryRowButNotThePadding) {
  // 3 pixels: 9 bytes of pixels and 3 of padding a row.
  std::vector<uint8_t> rows(24);
  // 255 - v differs from v for every byte value, so a padding byte that was inverted too would
  // show.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 37 + 5);
  const std::vector<uint8_t> original = rows;
  ASSERT_EQ(ColorEffect_Apply(0, kColorEffectNegative, rows.data(), 3, 2), kResultOk);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Rows are 12 bytes apart, which makes bytes 9 to 11 and 21 to 23 of the buffer padding.
    const bool padding = i % 12 >= 9;
    EXPECT_EQ(rows[i], padding ? original[i] : 255 - original[i]) << i;
  }
  ASSERT_EQ(ColorEffect_Apply(0, kColorEffectNegative, rows.data(), 3, 2), kResultOk);
  EXPECT_EQ(rows, original);
}

TEST(ColorEffectTest, SepiaCurvesPassTheirRowsAndNeverFall) {
  const SepiaTables& t = ColorEffect_SepiaTables();
  const struct {
    // Lightness first, then red, green, blue: the reverse of the pixel order. Row 16 is what turns
    // {0, 0, 32} into {0, 41, 53} in the pixel test.
    int l, r, g, b;
  } rows[] = {{0, 29, 23, 0},      {16, 53, 41, 0},     {32, 66, 52, 13},    {64, 88, 71, 39},
              {96, 112, 93, 63},   {128, 137, 117, 88}, {160, 159, 140, 114}, {192, 182, 164, 139},
              {224, 204, 190, 167}, {255, 224, 214, 193}};
  for (const auto& row : rows) {
    EXPECT_EQ(t.red[row.l], row.r) << row.l;
    EXPECT_EQ(t.green[row.l], row.g) << row.l;
    EXPECT_EQ(t.blue[row.l], row.b) << row.l;
  }
  for (int l = 0; l <= 20; ++l) EXPECT_EQ(t.blue[l], 0) << l;
  // The rows above sample ten points; comparing neighbours covers the values between them. Equal
  // neighbours pass, as in blue's run of zeros.
  for (int l = 1; l < 256; ++l) {
    EXPECT_GE(t.red[l], t.red[l - 1]) << l;
    EXPECT_GE(t.green[l], t.green[l - 1]) << l;
    EXPECT_GE(t.blue[l], t.blue[l - 1]) << l;
  }
}

}  // namespace
