// The marker and entropy layer of the own JPEG decoder: which headers are
// accepted, random access to every MCU against libjpeg-turbo's
// coefficients, restarts, and corrupt or truncated input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/Pixolet/codec/own_jpeg_dec_test_util.h"

namespace {

using owndec::Bytes;
using owndec::Decoder;

// Every MCU of the picture, decoded in `order`, equals libjpeg's blocks.
void ExpectMcusMatchReference(const Bytes& file, int32_t budget, const std::vector<int>& order) {
  jpegfix::Coefficients ref;
  // A fatal failure here leaves only this helper, and the calling test carries on with its next
  // statement.
  ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &ref));
  // Each call makes a new decoder, so its index starts without the entries of earlier runs and
  // `order` alone decides how it fills.
  Decoder decoder(file, budget);
  ASSERT_EQ(decoder.result(), kJpegOk);
  JpegDecState* state = decoder.state();
  const int perRow = state->mcuIndex->mcusPerRow;
  std::vector<int16_t> blocks(state->blocksPerMcu * 64);
  for (int mcu : order) {
    // Clearing the buffer keeps coefficients of the previous MCU from passing for those of this
    // one.
    std::fill(blocks.begin(), blocks.end(), 0);
    // MCU numbers run row by row: with 3 per row, MCU 5 is column 2, row 1.
    ASSERT_EQ(JpegDec_DecodeMcuAt(state, blocks.data(), mcu % perRow, mcu / perRow), 1) << mcu;
    for (int b = 0; b < state->blocksPerMcu; ++b) {
      const int16_t* expected = owndec::ReferenceBlock(ref, state, mcu % perRow, mcu / perRow, b);
      // Where the reference has no block to offer, the decoded block is left uncompared.
      if (!expected) continue;
      for (int i = 0; i < 64; ++i) ASSERT_EQ(blocks[b * 64 + i], expected[i]) << "mcu " << mcu << " block " << b << " coef " << i;
    }
  }
}

// The bytes are taken by value, so the source picture stays unchanged and patches can be nested.
Bytes Patched(Bytes bytes, size_t at, uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(OwnJpegDecCore, HeaderAcceptance) {
  const Bytes colour = owndec::Fixture(24, 24, kChroma420);
  const Bytes grey = owndec::Fixture(16, 16, kChromaGrey);
  const size_t sof = owndec::FindMarker(colour, 0xC0);
  const size_t greySof = owndec::FindMarker(grey, 0xC0);
  const size_t sos = owndec::FindMarker(colour, 0xDA);
  const size_t dht = owndec::FindMarker(colour, 0xC4);
  // Without this check a missing marker would go unnoticed: npos + 1 wraps to 0, and the patch
  // would land on the first byte of the file.
  ASSERT_NE(sof, std::string::npos);
  jpegfix::EncodeOptions progressive;
  progressive.progressive = true;
  owndec::Frame twoComponents;
  twoComponents.components = {{1, 1, 1, 0}, {2, 1, 1, 0}};
  owndec::Frame eoiFirst;
  eoiFirst.eoiAfterTables = true;
  owndec::Frame quantFour;
  quantFour.components = {{1, 1, 1, 3}};
  struct Case {
    const char* name;
    Bytes file;
    int32_t result;
  };
  // Offsets count from the marker's 0xFF. In the frame header +3 is the low length byte, +4 the
  // precision, +7 and +8 the width, and +11 and +14 the sampling of the first and second
  // component, horizontal factor in the high nibble. In the scan header +6 holds the first
  // component's table selectors, so 0x20 means DC table 2. In the Huffman segment +5 counts the
  // one-bit codes: 3 cannot fit, as one bit has two values.
  const Case cases[] = {
      {"baseline 4:2:0", colour, kJpegOk},
      {"grey 1x1", grey, kJpegOk},
      {"progressive SOF2", jpegfix::Encode(jpegfix::GradientImage(16, 16, 3), progressive), kJpegBadMarkers},
      {"arithmetic SOF9", Patched(colour, sof + 1, 0xC9), kJpegBadMarkers},
      {"extended SOF1", Patched(colour, sof + 1, 0xC1), kJpegBadMarkers},
      {"12-bit precision", Patched(colour, sof + 4, 12), kJpegBadMarkers},
      {"grey sampled 1x2", Patched(grey, greySof + 11, 0x12), kJpegCodingFailed},
      {"grey sampled 2x1", Patched(grey, greySof + 11, 0x21), kJpegCodingFailed},
      {"chroma sampled 2x1", Patched(colour, sof + 14, 0x21), kJpegCodingFailed},
      {"two components", owndec::Build(twoComponents, std::vector<int16_t>(128)), kJpegCodingFailed},
      {"EOI before any frame", owndec::Build(eoiFirst, {}), kJpegBadMarkers},
      {"quantisation selector 3", owndec::Build(quantFour, std::vector<int16_t>(64)), kJpegCodingFailed},
      {"no SOI", Patched(colour, 1, 0xD9), kJpegBadMarkers},
      {"SOS selects DC table 2", Patched(colour, sos + 6, 0x20), kJpegBadMarkers},
      {"zero-width frame", Patched(Patched(colour, sof + 7, 0), sof + 8, 0), kJpegBadMarkers},
      {"SOF length off by one", Patched(colour, sof + 3, colour[sof + 3] + 1), kJpegBadMarkers},
      {"DHT of more codes than fit", Patched(colour, dht + 5, 3), kJpegBadMarkers},
  };
  for (const Case& c : cases) {
    Decoder decoder(c.file);
    EXPECT_EQ(decoder.result(), c.result) << c.name;
    // The open flag has to follow the result, so a refused file must not leave the handle marked
    // open.
    EXPECT_EQ(decoder.handle()->open, c.result == kJpegOk ? 1 : 0) << c.name;
  }
}

TEST(OwnJpegDecCore, GreyPictureHasEightPixelMcus) {
  Decoder decoder(owndec::Fixture(20, 12, kChromaGrey));
  ASSERT_EQ(decoder.result(), kJpegOk);
  JpegSize mcu = {};
  EXPECT_EQ(JpegDec_GetMcuSize(decoder.handle(), &mcu), kJpegOk);
  EXPECT_EQ(mcu.width, 8);
  EXPECT_EQ(mcu.height, 8);
  // Partial MCUs count as whole ones: ceil(20 / 8) = 3 columns and ceil(12 / 8) = 2 rows.
  EXPECT_EQ(decoder.state()->mcuIndex->mcusPerRow, 3);
  EXPECT_EQ(decoder.state()->mcuIndex->mcuRows, 2);
}

TEST(OwnJpegDecCore, EveryMcuInAnyOrderMatchesLibjpeg) {
  struct Case {
    int w, h;
    int32_t layout;
    int restart;
    int32_t budget;  // 108 for one component gives t = 4 on 16 MCUs; 60 no entries at all
  };
  // Most sizes are not multiples of the MCU, so the last column and row are partial: 37 x 29 in
  // 4:2:0 gives 3 x 2 MCUs of 16 x 16. Small budgets force a sparse index, and the restart
  // intervals, counted in MCUs, add resets of the DC prediction between index entries.
  const Case cases[] = {
      {37, 29, kChroma420, 0, kJpegDecIndexBudget}, {37, 29, kChroma420, 0, 200}, {37, 29, kChroma420, 3, 200},
      {40, 24, kChroma422, 2, kJpegDecIndexBudget}, {23, 41, kChroma440, 0, 150}, {17, 9, kChroma444, 0, 60},
      {32, 32, kChromaGrey, 0, 108},                {32, 32, kChromaGrey, 1, 60},  {33, 17, kChromaGrey, 5, 100},
  };
  // The fixed seed repeats the same orders on every run, so a failure can be reproduced. The
  // generator is shared, so a case's order also depends on the cases before it.
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " layout " << c.layout << " restart " << c.restart
                                    << " budget " << c.budget);
    const Bytes file = owndec::Fixture(c.w, c.h, c.layout, c.restart);
    // This decoder only supplies the MCU count; the comparisons below open their own.
    Decoder probe(file, c.budget);
    ASSERT_EQ(probe.result(), kJpegOk);
    const int n = probe.state()->mcuIndex->mcusPerRow * probe.state()->mcuIndex->mcuRows;
    std::vector<int> order(n);
    for (int i = 0; i < n; ++i) order[i] = i;
    ExpectMcusMatchReference(file, c.budget, order);
    std::shuffle(order.begin(), order.end(), random);
    // Repeating the first MCU at the end makes the decoder return to one it has already decoded,
    // after its index has filled.
    order.push_back(order.front());
    ExpectMcusMatchReference(file, c.budget, order);
  }
}

TEST(OwnJpegDecCore, SparseIndexRecordsEntriesOnTheWay) {
  // 32 x 32 grey: 16 MCUs; a 108-byte budget allows 5 entries, so t = 4.
  const Bytes file = owndec::Fixture(32, 32, kChromaGrey);
  Decoder decoder(file, 108);
  ASSERT_EQ(decoder.result(), kJpegOk);
  McuIndex* index = decoder.state()->mcuIndex;
  ASSERT_EQ(index->interval, 4);
  ASSERT_EQ(index->entryCount, 5);
  std::vector<int16_t> block(64);
  // Column 1 of row 1 is 1 * 4 + 1 = 5. On the way there the decoder passes MCU 4 and records its
  // bit position as entry 1, and it stops with MCU 6 as the next to read.
  ASSERT_EQ(JpegDec_DecodeMcuAt(decoder.state(), block.data(), 1, 1), 1);  // MCU 5
  EXPECT_EQ(index->lastEntry, 1);
  EXPECT_EQ(index->currentMcu, 6);
  EXPECT_GT(index->bitPositions[1], index->bitPositions[0]);
  const std::vector<int16_t> first = block;
  ASSERT_EQ(JpegDec_DecodeMcuAt(decoder.state(), block.data(), 3, 0), 1);  // MCU 3, from entry 0
  EXPECT_EQ(index->currentMcu, 4);
  // Going back moves the read position but keeps the entries already recorded, so entry 1 is still
  // there for the next jump.
  EXPECT_EQ(index->lastEntry, 1);
  ASSERT_EQ(JpegDec_DecodeMcuAt(decoder.state(), block.data(), 1, 1), 1);  // MCU 5 again, from entry 1
  EXPECT_EQ(block, first);
  // Column 4 of row 0 would be MCU number 4, which exists, so the column has to be checked by
  // itself and not just the combined number.
  EXPECT_EQ(JpegDec_DecodeMcuAt(decoder.state(), block.data(), 4, 0), 0) << "column beyond the picture";
  EXPECT_EQ(JpegDec_DecodeMcuAt(decoder.state(), block.data(), 0, 4), 0) << "row beyond the picture";
}

TEST(OwnJpegDecCore, RestartMarkersWithUnexpectedNumbersAreAccepted) {
  const Bytes file = owndec::Fixture(48, 32, kChroma420, 2);  // 3 x 2 MCUs
  int markers = 0;
  Bytes renumbered = file;
  // The search starts at the scan header. In entropy-coded data a 0xFF data byte is followed by a
  // stuffed zero, so 0xFF with D0 to D7 there is a real restart marker.
  for (size_t i = owndec::FindMarker(file, 0xDA); i + 1 < renumbered.size(); ++i) {
    if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7) {
      // Both markers get number 5, where the sequence would be 0 and then 1.
      renumbered[i + 1] = 0xD5;
      ++markers;
    }
  }
  EXPECT_EQ(markers, 2) << "before MCUs 2 and 4";
  jpegfix::Coefficients ref;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &ref));
  ExpectMcusMatchReference(renumbered, kJpegDecIndexBudget, {0, 1, 2, 3, 4, 5});
  // The second order crosses the restart intervals forwards and backwards, so markers are also met
  // when the decoder jumps.
  ExpectMcusMatchReference(renumbered, kJpegDecIndexBudget, {5, 2, 4, 0});
}

TEST(OwnJpegDecCore, TruncatedScanReadsZeroBitsAndDoesNotFail) {
  const Bytes file = owndec::Fixture(64, 64, kChroma420);
  // A scan header for three components takes 14 bytes: 2 for the marker and 12 for the segment,
  // which is 2 of length, 1 count, 3 x 2 selectors and 3 closing bytes. Entropy-coded data begins
  // after it.
  const size_t scan = owndec::FindMarker(file, 0xDA) + 14;
  const Bytes cut(file.begin(), file.begin() + static_cast<long>(scan + (file.size() - scan) / 2));
  Decoder whole(file), half(cut);
  // The headers are complete in the cut file, so opening succeeds; the data runs out only while
  // MCUs are decoded.
  ASSERT_EQ(half.result(), kJpegOk);
  int32_t result = -1;
  const jpegfix::Image a = whole.Rows(1), b = half.Rows(1, &result);
  ASSERT_EQ(result, kJpegOk);
  ASSERT_EQ(b.pixels.size(), a.pixels.size());
  // The top rows, decoded before the data ends, are the same.
  EXPECT_TRUE(std::equal(a.pixels.begin(), a.pixels.begin() + 16 * 64 * 3, b.pixels.begin()));
  // Decoding again, in another order, gives the same picture: the MCUs
  // beyond the end decode from zero bits every time.
  Rect bottom = {0, 48, 64, 64};
  std::vector<uint8_t> rows(64 * 3 * 16);
  ASSERT_EQ(JpegDec_DecodeRgb(half.handle(), &bottom, rows.data(), 64, 16, 64 * 3), kJpegOk);
  EXPECT_TRUE(std::equal(rows.begin(), rows.end(), b.pixels.begin() + 48 * 64 * 3));
}

// Every prefix and many bit flips of a small file end cleanly: either the
// open fails or every decode answers without reading outside its buffers.
TEST(OwnJpegDecCore, CorruptAndTruncatedInputEndsCleanly) {
  // The picture is 2 x 2 MCUs with partial ones at the right and bottom, and the interval of 2
  // puts one restart marker between the two MCU rows.
  const Bytes file = owndec::Fixture(24, 17, kChroma420, 2, 75);
  // The range includes both ends: the empty file and the complete one.
  for (size_t n = 0; n <= file.size(); ++n) {
    Decoder decoder(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    if (decoder.result() != kJpegOk) continue;
    for (int32_t scale : {1, 8}) {
      int32_t result = -1;
      decoder.Rows(scale, &result);
      // Once a prefix has opened, missing scan data is no error, so the decode must report success
      // at both scales.
      EXPECT_EQ(result, kJpegOk) << "prefix " << n;
    }
  }
  std::mt19937 random(11);
  for (int trial = 0; trial < 1500; ++trial) {
    Bytes bad = file;
    const size_t at = random() % bad.size();
    bad[at] ^= static_cast<uint8_t>(1u << (random() % 8));
    // Every third trial also plants a 0xFF, which can turn the byte after it into a marker code or
    // break the stuffing.
    if (trial % 3 == 0) bad[random() % bad.size()] = 0xFF;
    Decoder decoder(bad);
    if (decoder.result() != kJpegOk) continue;
    // The results are not compared, because a damaged file may decode to anything or be refused.
    decoder.Rows(1);
    decoder.Rows(4);
    // The rectangle is larger than the 24 x 17 picture, and a flipped bit may have changed the
    // frame size too, so the layout call decides whether there is anything to decode.
    Rect all = {0, 0, 64, 64};
    DecodeLayout layout = {};
    if (JpegDec_GetBufferLayout(decoder.handle(), &all, kJpegDecodeCoefficients, 1, &layout) == kJpegOk) {
      // The plane size is in bytes and a coefficient takes two, hence the division. The extra
      // element keeps the vector from being empty when the size is 0.
      std::vector<int16_t> coefficients(static_cast<size_t>(layout.planeSize[0]) / 2 + 1);
      JpegDec_DecodeCoefficients(decoder.handle(), &all, coefficients.data(), 64, 64, layout.planeStride[0],
                                 layout.blocksPerMcu);
    }
  }
}

}  // namespace
