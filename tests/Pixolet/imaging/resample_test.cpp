/*
 * Checks row resampling from the position table to the stored pixels, comparing exact bytes. A
 * table entry holds a source index above its low 8 bits and a fraction in 256ths within them, and
 * a parallel array holds the byte offset of that source pixel. The bilinear rows take both arrays
 * through a ResampleRowContext, while the picking rows need the offsets alone. Blending mixes two
 * rows with a weight from 0 to 256, and both blending and picking convert to a numbered pixel
 * format on the way out.
 */
#include "Pixolet/imaging/resample.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Positions are cut, not rounded, to 1/256: 1.999 x 256 = 511.7 gives 0x1FF, index 1 with fraction
// 255. Rounding up would give 0x200, an index outside a source of 2 pixels.
TEST(Resample, TableMapsPositionsToIndexAndFraction) {
  struct Case {
    double position, step;
    int32_t limit;
    std::vector<ResampleEntry> entries;
  };
  const Case cases[] = {
      // Until the source limit, then the last source pixel with fraction 0.
      {0.5, 1.0, 3, {0x80, 0x180, 0x280, 0x200, 0x200}},
      // Not above 0 gives entry 0.
      {-1.5, 0.75, 4, {0, 0, 0, 0xC0, 0x180}},
      {0.0, 0.25, 2, {0, 0x40, 0x80, 0xC0, 0x100}},
      {1.999, 1.0, 2, {0x1FF, 0x100, 0x100}},
  };
  for (const Case& c : cases) {
    // The fill values 0xDEAD and -7 match no expected result, so an entry that the table builder
    // skipped would show.
    std::vector<ResampleEntry> entries(c.entries.size(), 0xDEAD);
    std::vector<int32_t> offsets(c.entries.size(), -7);
    ASSERT_EQ(Resample_BuildTable(c.position, c.step, static_cast<int32_t>(entries.size()), c.limit, 3,
                                  entries.data(), offsets.data()),
              kResultOk);
    EXPECT_EQ(entries, c.entries) << "start " << c.position;
    // Offsets come from the index alone, times the 3 bytes of a pixel: entry 0x180 has index 1 and
    // gives offset 3, whatever its fraction.
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(offsets[i], static_cast<int32_t>(c.entries[i] >> 8) * 3);
  }
  ResampleEntry e;
  EXPECT_EQ(Resample_BuildTable(0, 1, 1, 0, 1, &e, nullptr), kResultBadArgument);
  EXPECT_EQ(Resample_BuildTable(0, 1, 1, 1, 1, nullptr, nullptr), kResultBadArgument);
}

TEST(Resample, BilinearRowBlendsWithTheRightNeighbourButNotPastTheRow) {
  // Pixels (10, 20, 30), (110, 120, 130), (200, 0, 255) of a 3-pixel row.
  const Bytes source = {10, 20, 30, 110, 120, 130, 200, 0, 255};
  // Entry 0x141 is index 1 with fraction 0x41 = 65. Entry 0x2C0 has fraction 192 but sits on the
  // last pixel, so the fraction must be ignored instead of reading beyond the row.
  const std::vector<ResampleEntry> entries = {0x000, 0x080, 0x141, 0x200, 0x2C0};
  std::vector<int32_t> offsets;
  for (ResampleEntry e : entries) offsets.push_back(static_cast<int32_t>(e >> 8) * 3);
  // Five output pixels come from three source pixels, and the right neighbour lies 3 bytes further
  // on.
  const ResampleRowContext context{5, 3, 3, entries.data(), offsets.data()};
  Bytes out(15, 0xEE);
  ASSERT_EQ(Resample_RowBilinear24(out.data(), source.data(), &context), kResultOk);
  const Bytes expected = {
      10,  20, 30,   // fraction 0
      60,  70, 80,   // halfway: a + (((b - a) x 128) >> 8)
      132, 89, 161,  // fraction 65: 120 + ((-120 x 65) >> 8) = 120 - 31, the shift floors
      200, 0,  255,  // the last pixel has no neighbour
      200, 0,  255,
  };
  EXPECT_EQ(out, expected);
}

// At entry 0x080 the walk starts on 200 and its neighbour, one byte back, is 100: 200 + ((-100 x
// 128) >> 8) = 150. Entry 0x280 reaches the last pixel of the walk, byte 0 of the row, and must
// not read the byte before it.
TEST(Resample, BilinearRowWalksBackwardsWithANegativeStep) {
  // A mirrored walk: the row pointer at the last pixel, offsets and the
  // neighbour step negative.
  const Bytes row = {0, 100, 200};
  const std::vector<ResampleEntry> entries = {0x080, 0x180, 0x280};
  const std::vector<int32_t> offsets = {0, -1, -2};
  const ResampleRowContext context{3, 3, -1, entries.data(), offsets.data()};
  Bytes out(3);
  ASSERT_EQ(Resample_RowBilinear8(out.data(), row.data() + 2, &context), kResultOk);
  EXPECT_EQ(out, (Bytes{150, 50, 0}));
}

TEST(Resample, PureRedInEveryFormat) {
  struct Case {
    PixelFormat format;
    Bytes bytes;
  };
  // Red alone shows where each format keeps its channels. 38 gives the word 0xF800 with the low
  // byte first, 4101 the same word with the high byte first, and 39 has red in the low five bits.
  // 20 is a single grey byte.
  const Case cases[] = {
      {38, {0x00, 0xF8}}, {39, {0x1F, 0x00}}, {4101, {0xF8, 0x00}}, {20, {76}},
      {34, {255, 0, 0}},  {35, {0, 0, 255}},  {36, {0x00, 0xF0, 0x03}}, {37, {0x3F, 0x00, 0x00}},
  };
  const Bytes red = {0, 0, 255};
  for (const Case& c : cases) {
    EXPECT_EQ(Resample_FormatBytes(c.format), static_cast<int32_t>(c.bytes.size()));
    // One spare byte at the end catches a store wider than the format, such as writing a 3-byte
    // pixel as four bytes.
    Bytes out(c.bytes.size() + 1, 0xEE);
    // Both rows are the same, so the weight of 100 has nothing to mix and only the conversion is
    // tested.
    ASSERT_EQ(Resample_BlendRows24(out.data(), red.data(), red.data(), 1, 100, c.format), kResultOk);
    EXPECT_EQ(Bytes(out.begin(), out.end() - 1), c.bytes) << c.format;
    EXPECT_EQ(out.back(), 0xEE);
  }
}

// Each channel keeps its top six bits, so 0x10, 0x20 and 0xFC become 4, 8 and 63. White cannot
// tell the two channel orders apart; the uneven colour does.
TEST(Resample, SixSixSixLayouts) {
  struct Case {
    Bytes bgr;
    PixelFormat format;
    Bytes bytes;
  };
  const Case cases[] = {
      {{255, 255, 255}, 36, {0xFF, 0xFF, 0x03}},
      {{255, 255, 255}, 37, {0xFF, 0xFF, 0x03}},
      // (63 << 12 | 8 << 6 | 4) = 0x3F204 and (4 << 12 | 8 << 6 | 63) = 0x423F
      {{0x10, 0x20, 0xFC}, 36, {0x04, 0xF2, 0x03}},
      {{0x10, 0x20, 0xFC}, 37, {0x3F, 0x42, 0x00}},
  };
  for (const Case& c : cases) {
    const int32_t offset = 0;
    Bytes out(3);
    ASSERT_EQ(Resample_PickRow24(out.data(), c.bgr.data(), 1, &offset, c.format), kResultOk);
    EXPECT_EQ(out, c.bytes) << c.format;
  }
}

// Full weight is 256, not 255: a + (((b - a) x 256) >> 8) is exactly b, so the lower row comes
// through without loss.
TEST(Resample, BlendWeightsZeroAndFullPickTheRows) {
  const Bytes upper = {10, 20, 30, 40, 50, 60}, lower = {200, 100, 0, 41, 49, 255};
  struct Case {
    int32_t weight;
    Bytes expected;
  };
  const Case cases[] = {
      {0, upper},
      {256, lower},
      {128, {105, 60, 15, 40, 49, 157}},  // 40 + (1 x 128 >> 8) = 40; 50 + (-1 x 128 >> 8) = 49
  };
  for (const Case& c : cases) {
    Bytes out(6);
    ASSERT_EQ(Resample_BlendRows24(out.data(), upper.data(), lower.data(), 2, c.weight, 35), kResultOk);
    EXPECT_EQ(out, c.expected) << c.weight;
  }
  // Grey rows blend the same way; format 20 stores the byte itself.
  Bytes grey(6);
  // The same six bytes count here as six grey pixels instead of two colour pixels, hence the count
  // of 6 and the same expected values.
  ASSERT_EQ(Resample_BlendRows8(grey.data(), upper.data(), lower.data(), 6, 128, 20), kResultOk);
  EXPECT_EQ(grey, (Bytes{105, 60, 15, 40, 49, 157}));
}

TEST(Resample, PickingThroughOffsets) {
  // Seven pixels so that both the four-pixel steps and the rest run.
  const Bytes grey = {0, 10, 20, 30, 40, 50, 60, 70};
  // The offsets jump back and repeat, so the picker cannot rely on them rising.
  const std::vector<int32_t> offsets = {7, 0, 3, 3, 1, 6, 2};
  Bytes out(7 * 3);
  // Format 35 has three bytes per pixel, and a grey source byte is repeated in all three.
  ASSERT_EQ(Resample_PickRow8(out.data(), grey.data(), 7, offsets.data(), 35), kResultOk);
  for (int i = 0; i < 7; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(out[3 * i + k], grey[offsets[i]]);
  Bytes words(14);
  const Bytes bgr = {0xFF, 0x00, 0x80, 8, 4, 16};  // (B 255, G 0, R 128), (B 8, G 4, R 16)
  // These are byte offsets, not pixel numbers: 3 selects the second pixel of bgr.
  const std::vector<int32_t> pick = {0, 3, 0, 3, 3, 0, 0};
  ASSERT_EQ(Resample_PickRow24(words.data(), bgr.data(), 7, pick.data(), 39), kResultOk);
  // 39: (B >> 3) << 11 | (G >> 2) << 5 | R >> 3.
  EXPECT_EQ(words[0] | words[1] << 8, 0xF810);
  EXPECT_EQ(words[2] | words[3] << 8, 1 << 11 | 1 << 5 | 2);
}

// An unknown format must be refused before the first store. The size function reports 0 for it, so
// a caller can test the format before reserving a row.
TEST(Resample, UnknownFormatsWriteNothing) {
  const Bytes row = {1, 2, 3};
  const int32_t offset = 0;
  for (PixelFormat f : {33u, 40u, 67u, 0u}) {
    Bytes out(4, 0xEE);
    EXPECT_EQ(Resample_BlendRows24(out.data(), row.data(), row.data(), 1, 0, f), kResultNotSupported);
    EXPECT_EQ(Resample_BlendRows8(out.data(), row.data(), row.data(), 1, 0, f), kResultNotSupported);
    EXPECT_EQ(Resample_PickRow24(out.data(), row.data(), 1, &offset, f), kResultNotSupported);
    EXPECT_EQ(Resample_PickRow8(out.data(), row.data(), 1, &offset, f), kResultNotSupported);
    EXPECT_EQ(out, Bytes(4, 0xEE));
    EXPECT_EQ(Resample_FormatBytes(f), 0);
  }
}

}  // namespace
