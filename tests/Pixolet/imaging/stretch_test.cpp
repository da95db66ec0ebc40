/*
 * Checks Stretch_Blit on small bitmaps whose results can be worked out by hand. The smooth mode
 * blends neighbours by position tables when it enlarges and averages boxes when it reduces by two
 * or more; mode 0 takes the nearest pixel. Pictures are written and read through Bitmap::At, which
 * hides the row order, so top-down and bottom-up bitmaps are compared in the same picture
 * coordinates.
 */
#include "Pixolet/imaging/stretch.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A bitmap that owns its bytes; rect defaults to the whole bitmap.
struct Bitmap {
  Bytes bytes;
  // Its pixel pointer leads into bytes. Moving a Bitmap keeps that buffer, but a copy would still
  // describe the buffer of the original.
  BitmapDesc desc;
  Bitmap(int32_t width, int32_t height, int32_t bits, int32_t topDown = 1, uint8_t fill = 0) {
    // Rows are padded to a multiple of 4 bytes: 7 pixels of 24 bits take 21 bytes and get a stride
    // of 24.
    const int32_t stride = (width * bits + 31) / 32 * 4;
    bytes.assign(static_cast<size_t>(stride) * height, fill);
    desc = BitmapDesc{topDown, bytes.data(), width, height, bits, stride, {0, 0, width, height}};
  }
  // Pixel byte k of picture pixel (x, y), through the row order.
  uint8_t& At(int32_t x, int32_t y, int32_t k = 0) {
    // In a bottom-up bitmap of height 6, picture row 0 is memory row 5.
    const int32_t row = desc.topDown == 1 ? y : desc.height - 1 - y;
    return bytes[static_cast<size_t>(row) * desc.stride + x * (desc.bitsPerPixel / 8) + k];
  }
};

// Random pixels; the row padding stays 0.
Bitmap Random(int32_t width, int32_t height, int32_t bits, unsigned seed, int32_t topDown = 1) {
  // With the padding at 0, a result can be compared with its source as whole byte vectors. Values
  // are drawn in picture order, so one seed gives the same picture in either row order.
  Bitmap b(width, height, bits, topDown);
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      for (int32_t k = 0; k < bits / 8; ++k) b.At(x, y, k) = static_cast<uint8_t>(rng());
  return b;
}

// Output pixel i lies at (i + 0.5) x step - 0.5 in the source, split into an index and a weight in
// 256ths. Positions below 0 become index 0 with weight 0. At the last source pixel the weight is
// kept, as in position 1.25 with index 1 and weight 64.
TEST(Stretch, PositionTablesMapPixelCentres) {
  struct Case {
    double step;
    int32_t n, sourceCount;
    std::vector<uint16_t> index, weight;
  };
  const Case cases[] = {
      // 2 -> 4: positions -0.25, 0.25, 0.75, 1.25
      {0.5, 4, 2, {0, 0, 0, 1}, {0, 64, 192, 64}},
      {1.0, 3, 3, {0, 1, 2}, {0, 0, 0}},
      // 4 -> 2: positions 0.5, 2.5
      {2.0, 2, 4, {0, 2}, {128, 128}},
      // 3 -> 2: 0.25, 1.75
      {1.5, 2, 3, {0, 1}, {64, 192}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> index(c.n), weight(c.n);
    Stretch_BuildPositions(c.step, c.n, c.sourceCount, index.data(), weight.data());
    EXPECT_EQ(index, c.index) << c.step;
    EXPECT_EQ(weight, c.weight) << c.step;
  }
}

TEST(Stretch, SmoothEnlargementOfTwoPixelsToFour) {
  for (int32_t bits : {8, 24, 32}) {
    const int32_t bytes = bits / 8;
    Bitmap src(2, 1, bits), dst(4, 1, bits);
    for (int32_t k = 0; k < bytes; ++k) src.At(1, 0, k) = 255;
    ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, kStretchSmooth), kResultOk);
    // 255 x 64 >> 8 = 63 and 255 x 192 >> 8 = 191. The outer pixels stay pure because there is
    // nothing beyond the edge to blend with, although the last one has weight 64 in the table.
    const uint8_t expected[] = {0, 63, 191, 255};
    for (int32_t x = 0; x < 4; ++x)
      for (int32_t k = 0; k < bytes; ++k) EXPECT_EQ(dst.At(x, 0, k), expected[x]) << bits << " bits, x " << x;
  }
  // The same vertically.
  Bitmap src(1, 2, 8), dst(1, 4, 8);
  src.At(0, 1) = 255;
  ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, kStretchSmooth), kResultOk);
  EXPECT_EQ((Bytes{dst.At(0, 0), dst.At(0, 1), dst.At(0, 2), dst.At(0, 3)}), (Bytes{0, 63, 191, 255}));
}

// Each output pixel is the mean of its box, cut to a whole number: (30 + 41) / 2 = 35.5 gives 35.
// The 254s come from 65536 / 3 being cut to 21845, so a box of pure white can end one step darker;
// boxes of two have an exact factor and lose nothing.
TEST(Stretch, SmoothReductionByTwoOrMoreAveragesBoxes) {
  struct Case {
    int32_t bits;
    Bytes source;  // one byte per pixel, repeated over the pixel's bytes
    Bytes expected;
  };
  const Case cases[] = {
      {8, {10, 20, 30, 41}, {15, 35}},  // 71 / 2
      {24, {10, 20, 30, 41}, {15, 35}},
      // Three 255s: 8-bit rows divide (255), wider ones multiply by
      // 65536 / 3 and shift (765 x 21845 >> 16 = 254).
      {8, {255, 255, 255, 0, 0, 0}, {255, 0}},
      {24, {255, 255, 255, 0, 0, 0}, {254, 0}},
      {32, {255, 255, 255, 0, 0, 0}, {254, 0}},
  };
  for (const Case& c : cases) {
    const int32_t bytes = c.bits / 8, n = static_cast<int32_t>(c.source.size());
    const int32_t m = static_cast<int32_t>(c.expected.size());
    Bitmap src(n, 1, c.bits), dst(m, 1, c.bits);
    for (int32_t x = 0; x < n; ++x)
      for (int32_t k = 0; k < bytes; ++k) src.At(x, 0, k) = c.source[x];
    ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, kStretchSmooth), kResultOk);
    for (int32_t x = 0; x < m; ++x)
      for (int32_t k = 0; k < bytes; ++k) EXPECT_EQ(dst.At(x, 0, k), c.expected[x]) << c.bits << " bits, x " << x;
  }
  // Vertical boxes always multiply and shift.
  Bitmap src(1, 6, 8), dst(1, 2, 8);
  // The upper box of three rows is white and the lower one black, the 8-bit row case turned on its
  // side. Here it gives 254 where the row gave 255.
  for (int32_t y = 0; y < 3; ++y) src.At(0, y) = 255;
  ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, kStretchSmooth), kResultOk);
  EXPECT_EQ(dst.At(0, 0), 254);
  EXPECT_EQ(dst.At(0, 1), 0);
}

// At step 1 the positions are whole numbers and the weights are 0, so smooth mode must copy
// exactly as well.
TEST(Stretch, EqualSizesReproduceTheSource) {
  for (int32_t bits : {8, 24, 32}) {
    for (int32_t mode : {0, kStretchSmooth}) {
      Bitmap src = Random(7, 5, bits, 3u + bits), dst(7, 5, bits);
      ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, mode), kResultOk);
      EXPECT_EQ(dst.bytes, src.bytes) << bits << " bits, mode " << mode;
    }
  }
}

TEST(Stretch, NearestAlignsAtTheTopLeftCorner) {
  // The width halves while the height doubles, so both directions are checked in one call.
  Bitmap src(4, 2, 8), dst(2, 4, 8);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) src.At(x, y) = static_cast<uint8_t>(10 * y + x);
  ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, 0), kResultOk);
  // Columns 0 and 2 (i x 4 / 2); rows 0, 0, 1, 1 (j x 2 / 4).
  const uint8_t expected[4][2] = {{0, 2}, {0, 2}, {10, 12}, {10, 12}};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(dst.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(Stretch, RowOrdersMixAndOnlyTheRectangleIsWritten) {
  // A top-down source into the middle of a bottom-up destination.
  Bitmap src = Random(3, 3, 24, 5);
  Bitmap dst(7, 6, 24, 0, 0xEE);
  // The rectangle is in picture coordinates, counted from the top even though memory starts with
  // the bottom row. It is 3 x 3 like the source, so both modes must copy unchanged.
  dst.desc.rect = Rect{2, 1, 5, 4};
  for (int32_t mode : {0, kStretchSmooth}) {
    ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, mode), kResultOk);
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 7; ++x) {
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 4;
        for (int32_t k = 0; k < 3; ++k)
          ASSERT_EQ(dst.At(x, y, k), inside ? src.At(x - 2, y - 1, k) : 0xEE) << x << "," << y << " mode " << mode;
      }
    }
  }
  // Row 0 of a bottom-up bitmap is its last row in memory.
  EXPECT_EQ(dst.bytes[static_cast<size_t>(4) * dst.desc.stride + 6], src.At(0, 0));
}

TEST(Stretch, SourceRectangleSelectsThePart) {
  Bitmap src = Random(10, 8, 8, 9, 0);
  // The part is as large as the destination, so smooth mode copies it and pixel (0, 0) must be
  // source pixel (3, 2), counted from the top of a bottom-up bitmap.
  src.desc.rect = Rect{3, 2, 7, 6};
  Bitmap dst(4, 4, 8);
  ASSERT_EQ(Stretch_Blit(&dst.desc, &src.desc, kStretchSmooth), kResultOk);
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, y), src.At(x + 3, y + 2));
}

TEST(Stretch, RefusesBadDescriptors) {
  Bitmap a(4, 4, 8), b(4, 4, 24), c(4, 4, 16), d(4, 4, 8);
  // The blit does not convert between depths: 8 and 24 bits are each supported but not together.
  // 16 bits is refused even when both sides agree.
  EXPECT_EQ(Stretch_Blit(&a.desc, &b.desc, 1), kResultNotSupported);
  EXPECT_EQ(Stretch_Blit(&c.desc, &c.desc, 1), kResultNotSupported);
  EXPECT_EQ(Stretch_Blit(nullptr, &a.desc, 1), kResultBadArgument);
  struct Case {
    Rect dstRect;
    Rect srcRect;
  };
  const Case cases[] = {
      {{1, 1, 1, 3}, {0, 0, 4, 4}},   // empty destination
      {{0, 0, 4, 4}, {2, 0, 2, 4}},   // empty source
      {{0, 0, 5, 4}, {0, 0, 4, 4}},   // past the destination's right edge
      {{0, 0, 4, 4}, {0, -1, 4, 4}},  // above the source
      {{0, 0, 4, 4}, {0, 0, 4, 5}},   // below the source
  };
  for (const Case& cs : cases) {
    // Both bitmaps have 8 bits and valid memory, so only the rectangle can cause the refusal. Both
    // modes must make the check before touching pixels.
    a.desc.rect = cs.dstRect;
    d.desc.rect = cs.srcRect;
    EXPECT_EQ(Stretch_Blit(&a.desc, &d.desc, 1), kResultBadArgument);
    EXPECT_EQ(Stretch_Blit(&a.desc, &d.desc, 0), kResultBadArgument);
  }
  // Whole rectangles are put back first, so that the short stride is the only thing wrong. The
  // stride is likewise restored before the pixel pointer is cleared.
  a.desc.rect = Rect{0, 0, 4, 4};
  d.desc.rect = Rect{0, 0, 4, 4};
  d.desc.stride = 3;  // shorter than a row of 4 pixels
  EXPECT_EQ(Stretch_Blit(&a.desc, &d.desc, 1), kResultBadArgument);
  d.desc.stride = 4;
  d.desc.pixels = nullptr;
  EXPECT_EQ(Stretch_Blit(&a.desc, &d.desc, 1), kResultBadArgument);
}

}  // namespace
