// The coding core of the own JPEG encoder, checked against libjpeg-turbo
// (jpeg_fixtures), a floating-point DCT and hand-computed scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_enc_handle.h"
#include "Pixolet/codec/jpeg_enc_state.h"
#include "own_jpeg_test_util.h"

namespace {

using ownjpeg::Bytes;
using ownjpeg::Parse;
using ownjpeg::Parsed;
using ownjpeg::Segment;

constexpr uint8_t kDqt = 0xDB, kDht = 0xC4, kSof0 = 0xC0, kSos = 0xDA, kApp0 = 0xE0;

// A layout without a case of its own falls back to grey.
jpegfix::Sampling FixtureSampling(int32_t layout) {
  switch (layout) {
    case kChroma420: return jpegfix::Sampling::k420;
    case kChroma422: return jpegfix::Sampling::k422;
    case kChroma440: return jpegfix::Sampling::k440;
    case kChroma444: return jpegfix::Sampling::k444;
    default: return jpegfix::Sampling::kGrey;
  }
}

// Compares whole table segments with libjpeg's, so the scaling, the zigzag order and the table
// number in the first byte all have to agree.
TEST(OwnJpegEncoder, QuantisationTablesScaleAsLibjpegDoes) {
  struct Case {
    int32_t quality, libjpegQuality;
  };
  // Qualities outside 1 to 100 are clamped, so 0 must match libjpeg's 1 and 101 its 100.
  const Case cases[] = {{50, 50}, {100, 100}, {1, 1}, {0, 1}, {101, 100}, {10, 10}, {75, 75}, {85, 85}, {99, 99}};
  const jpegfix::Image image = jpegfix::GradientImage(16, 16, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const Parsed ours = Parse(ownjpeg::EncodeImage(image, kChroma420, c.quality));
    jpegfix::EncodeOptions options;
    options.quality = c.libjpegQuality;
    const Parsed reference = Parse(jpegfix::Encode(image, options));
    ASSERT_TRUE(ours.ok);
    ASSERT_TRUE(reference.ok);
    ASSERT_EQ(ours.Count(kDqt), 2);
    for (int t = 0; t < 2; ++t) EXPECT_EQ(ours.Find(kDqt, t)->payload, reference.Find(kDqt, t)->payload);
  }
  // The ends of the scale, by hand: all ones at 100, all 255 at 1.
  const Parsed best = Parse(ownjpeg::EncodeImage(image, kChroma420, 100));
  const Parsed worst = Parse(ownjpeg::EncodeImage(image, kChroma420, 1));
  // A table segment is one byte for the table number and 64 entries. At quality 100 the scale is 0
  // percent and entries are raised to 1. At quality 1 it is 5000 percent, so even a 17 becomes 850
  // and is capped at 255.
  Bytes ones(65, 1), all255(65, 255);
  ones[0] = 0;
  all255[0] = 1;
  EXPECT_EQ(best.Find(kDqt)->payload, ones);
  EXPECT_EQ(worst.Find(kDqt, 1)->payload, all255);
}


// Checks the header byte by byte for each layout. The picture is 40 x 24 because unequal sides
// would reveal swapped width and height fields.
TEST(OwnJpegEncoder, MarkersAreBaselineJfifWithTheStandardTables) {
  struct Case {
    int32_t layout;
    int channels;
    // The frame header's sampling byte: horizontal factor in the high four bits, vertical in the
    // low four. 4:2:2 is therefore 0x21 and 4:4:0 is 0x12.
    uint8_t lumaSampling;
  };
  const Case cases[] = {{kChromaGrey, 1, 0x11}, {kChroma420, 3, 0x22}, {kChroma422, 3, 0x21}, {kChroma440, 3, 0x12},
                        {kChroma444, 3, 0x11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const jpegfix::Image image = jpegfix::GradientImage(40, 24, c.channels);
    const Bytes file = ownjpeg::EncodeImage(image, c.layout, 90);
    const Parsed ours = Parse(file);
    ASSERT_TRUE(ours.ok);
    EXPECT_TRUE(ours.endsWithEoi);
    const int components = c.channels == 1 ? 1 : 3;
    // The name with its zero, version 1.1, no density unit, a 1:1 pixel aspect and no thumbnail.
    const Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    ASSERT_EQ(ours.segments[0].marker, kApp0);
    EXPECT_EQ(ours.segments[0].payload, jfif);
    // Order: APP0, DQT..., SOF0, DHT..., SOS, each table once.
    const int tables = components == 1 ? 1 : 2;
    // Grey gives 1 + 1 + 1 + 2 + 1 = 6 segments and colour 1 + 2 + 1 + 4 + 1 = 9. An exact count
    // rules out repeated tables and extra segments.
    ASSERT_EQ(ours.segments.size(), static_cast<size_t>(1 + tables + 1 + 2 * tables + 1));
    for (int t = 0; t < tables; ++t) EXPECT_EQ(ours.segments[1 + t].marker, kDqt);
    const Segment& sof = ours.segments[1 + tables];
    ASSERT_EQ(sof.marker, kSof0);
    // Sample precision 8, then height 24 before width 40, each as two bytes with the high byte
    // first. Every component adds its number, sampling byte and quantisation table.
    Bytes expectSof = {8, 0, 24, 0, 40, static_cast<uint8_t>(components), 1, c.lumaSampling, 0};
    if (components == 3) expectSof.insert(expectSof.end(), {2, 0x11, 1, 3, 0x11, 1});
    EXPECT_EQ(sof.payload, expectSof);
    // Each component is followed by its DC and AC table numbers, 0 for luma and 1 for chroma. The
    // closing 0, 63, 0 are the fixed values of a baseline scan.
    Bytes expectSos = {static_cast<uint8_t>(components), 1, 0x00};
    if (components == 3) expectSos.insert(expectSos.end(), {2, 0x11, 3, 0x11});
    expectSos.insert(expectSos.end(), {0, 63, 0});
    EXPECT_EQ(ours.Find(kSos)->payload, expectSos);
    // libjpeg without optimised coding writes the Annex K tables.
    jpegfix::EncodeOptions options;
    options.sampling = FixtureSampling(c.layout);
    options.quality = 90;
    const Parsed reference = Parse(jpegfix::Encode(image, options));
    // The segments are compared index by index, so the order of the Huffman tables has to match as
    // well as their contents.
    ASSERT_EQ(reference.Count(kDht), 2 * tables);
    for (int t = 0; t < 2 * tables; ++t) EXPECT_EQ(ours.Find(kDht, t)->payload, reference.Find(kDht, t)->payload) << t;
    // Entropy-coded data: every 0xFF is stuffed.
    for (size_t i = 0; i < ours.scan.size(); ++i)
      if (ours.scan[i] == 0xFF) {
        // The bound is tested first, so a lone 0xFF at the end of the scan fails here and is not
        // read past.
        ASSERT_TRUE(i + 1 < ours.scan.size() && ours.scan[i + 1] == 0x00) << i;
      }
  }
}

// A round trip through libjpeg's decoder, including pictures of one pixel and sizes that end
// within an MCU, where the encoder has to fill up blocks.
TEST(OwnJpegEncoder, DecodesWithLibjpegInEveryLayout) {
  struct Case {
    int32_t layout;
    int width, height, quality;
    // Subsampled layouts need wider bounds even at quality 100, because averaging the chroma loses
    // detail before any quantisation.
    int maxError;  // against the input, per byte
  };
  const Case cases[] = {
      {kChromaGrey, 1, 1, 100, 1},   {kChromaGrey, 17, 9, 100, 1},  {kChromaGrey, 64, 40, 90, 6},
      {kChroma444, 1, 1, 100, 3},    {kChroma444, 17, 9, 100, 5},   {kChroma444, 64, 40, 90, 10},
      {kChroma420, 1, 1, 100, 3},    {kChroma420, 17, 9, 100, 12},  {kChroma420, 65, 33, 100, 12},
      {kChroma420, 64, 48, 75, 24},  {kChroma422, 17, 9, 100, 12},  {kChroma422, 33, 20, 90, 16},
      {kChroma440, 17, 9, 100, 12},  {kChroma440, 20, 33, 90, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "layout " << c.layout << " " << c.width << "x" << c.height << " q" << c.quality);
    const int channels = c.layout == kChromaGrey ? 1 : 3;
    const jpegfix::Image image = jpegfix::GradientImage(c.width, c.height, channels);
    // Both settings of the exact flag have to stay within the same bound.
    for (int32_t exact : {0, 1}) {
      const Bytes file = ownjpeg::EncodeImage(image, c.layout, c.quality, exact);
      ASSERT_FALSE(file.empty());
      jpegfix::Image decoded;
      ASSERT_TRUE(channels == 1 ? jpegfix::DecodeGrey(file, &decoded) : jpegfix::DecodeBgr(file, &decoded));
      EXPECT_LE(jpegfix::MaxDifference(decoded, image), c.maxError);
    }
  }
}

TEST(OwnJpegEncoder, GreyCoefficientsFollowTheReferenceDct) {
  // The coefficients libjpeg reads back, times their table entries, are
  // the DCT itself within half a step and the fast DCT's own error.
  const jpegfix::Image image = jpegfix::GradientImage(16, 16, 1);
  jpegfix::Image noisy = image;
  // A smooth gradient leaves the high frequencies near zero, so this second picture jumps from
  // pixel to pixel to fill all 64 coefficients.
  for (size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = static_cast<uint8_t>((i * 37 + i * i) & 0xFF);
  // The cast gives both list entries the same pointer type, without which the list's type could
  // not be deduced.
  for (const jpegfix::Image* picture : {&image, static_cast<const jpegfix::Image*>(&noisy)}) {
    jpegfix::Coefficients coefficients;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(ownjpeg::EncodeImage(*picture, kChromaGrey, 50), &coefficients));
    ASSERT_EQ(coefficients.components.size(), 1u);
    for (int by = 0; by < 2; ++by) {
      for (int bx = 0; bx < 2; ++bx) {
        uint8_t samples[64];
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x) samples[y * 8 + x] = picture->At(bx * 8 + x, by * 8 + y)[0];
        const std::vector<double> reference = ownjpeg::ReferenceDct(samples);
        const int16_t* block = coefficients.components[0].Block(bx, by);
        const uint16_t* quant = coefficients.components[0].quant;
        // Rounding to a multiple of the step costs up to half a step. The rest of the bound, a
        // tenth of a step and 2, is left to the transform: a step of 16 allows 9.6 + 2 = 11.6.
        for (int k = 0; k < 64; ++k)
          EXPECT_NEAR(block[k] * quant[k], reference[k], 0.6 * quant[k] + 2.0) << "block " << bx << "," << by << " k " << k;
      }
    }
  }
}

// Cb and Cr of averaged B,G,R, by the JFIF formulas.
double Cb(double r, double g, double b) { return -0.168736 * r - 0.331264 * g + 0.5 * b + 128; }
double Cr(double r, double g, double b) { return 0.5 * r - 0.418688 * g - 0.081312 * b + 128; }

// Rebuilds the expected chroma blocks from the averaging rule, transforms them with the reference
// DCT and compares the coefficients. The second MCU has one real column and the ninth picture row
// has no partner, so both kinds of odd edge occur.
TEST(OwnJpegEncoder, ChromaAveragingAtOddEdges) {
  // 17 x 9 in 4:2:0: 2 x 1 MCUs. Row 8 alternates blue and red, column 16
  // changes colour every row: a wrong grouping moves the chroma far.
  jpegfix::Image image(17, 9, 3);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 17; ++x) {
      uint8_t* p = image.At(x, y);
      // Rows 0 to 7 form a checkerboard of blue and red, so a wrongly paired pixel changes the
      // mean strongly. The shade varies with x and y to keep neighbouring groups apart.
      const bool blue = (y == 8 ? x : x + y) % 2 == 0;
      const uint8_t shade = static_cast<uint8_t>(40 + 11 * y + 3 * x);
      p[0] = blue ? 250 : shade;  // B
      p[1] = static_cast<uint8_t>(90 + 5 * y);
      p[2] = blue ? shade : 240;  // R
    }
  }
  jpegfix::Coefficients coefficients;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(ownjpeg::EncodeImage(image, kChroma420, 100), &coefficients));
  ASSERT_EQ(coefficients.components.size(), 3u);
  auto channel = [&](int x, int y, int c) { return static_cast<double>(image.At(x, y)[c]); };
  // Chroma sample (cx, cy) of MCU m: the rule of the averaging.
  auto sample = [&](int m, int cx, int cy, bool cr) {
    // MCU 0 has 16 real columns, which make 8 chroma columns. MCU 1 has only column 16, which
    // makes one. The 9 rows make 5 chroma rows in both.
    const int validW = m == 0 ? 16 : 1;
    const int columns = (validW + 1) / 2, rows = 5;
    // Positions past the last real chroma sample repeat that sample, which fills the rest of the 8
    // x 8 block.
    cx = std::min(cx, columns - 1);
    cy = std::min(cy, rows - 1);
    const int x0 = m * 16 + cx * 2, y0 = cy * 2;
    // A group is 2 x 2 pixels, cut to one column in MCU 1 and to one row at cy 4, where y0 is 8
    // and only one row is left.
    const int nx = std::min(2, validW - cx * 2), ny = std::min(2, 9 - y0);
    double r = 0, g = 0, b = 0;
    // In the unpaired last row the rule takes the left pixel of the group as it is, without
    // averaging it with its right neighbour.
    if (ny < 2) {
      r = channel(x0, y0, 2), g = channel(x0, y0, 1), b = channel(x0, y0, 0);
    } else {
      int sr = 0, sg = 0, sb = 0;
      for (int dy = 0; dy < ny; ++dy)
        for (int dx = 0; dx < nx; ++dx) {
          sr += image.At(x0 + dx, y0 + dy)[2];
          sg += image.At(x0 + dx, y0 + dy)[1];
          sb += image.At(x0 + dx, y0 + dy)[0];
        }
      // Means are cut, not rounded: four pixels are divided by 4 and the two pixels of the single
      // column by 2, so a sum of 7 over four pixels gives 1.
      const int shift = nx * ny == 4 ? 2 : 1;
      r = sr >> shift, g = sg >> shift, b = sb >> shift;
    }
    return cr ? Cr(r, g, b) : Cb(r, g, b);
  };
  for (int m = 0; m < 2; ++m) {
    for (int component = 1; component <= 2; ++component) {
      SCOPED_TRACE(::testing::Message() << "MCU " << m << " component " << component);
      uint8_t samples[64];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          samples[y * 8 + x] = static_cast<uint8_t>(std::lround(std::clamp(sample(m, x, y, component == 2), 0.0, 255.0)));
      const std::vector<double> reference = ownjpeg::ReferenceDct(samples);
      // In 4:2:0 each MCU has one block per chroma component, so block column m belongs to MCU m.
      // The picture is one MCU high, hence row 0.
      const int16_t* block = coefficients.components[component].Block(m, 0);
      // At quality 100 all table entries are 1, so the stored coefficients compare with the DCT
      // directly.
      for (int k = 0; k < 64; ++k) EXPECT_NEAR(block[k], reference[k], 4.0) << k;
    }
  }
}

// Multiplying by a reciprocal can go wrong by one close to a rounding boundary, so the fast and
// the exact quantiser are both held against plain integer division.
TEST(OwnJpegEncoder, FastQuantisationEqualsRoundedDivision) {
  // Every divisor up to 300 is tried, then every 37th up to 4000 to bound the running time.
  for (int32_t m = 1; m <= 4000; m += (m < 300 ? 1 : 37)) {
    std::vector<int32_t> values;
    for (int32_t x = -32767; x <= 32767; x += 97) values.push_back(x);
    // Adds the values around each point where the quotient changes. For m 10 and k 3 these are 24,
    // 25 and 26: 24 still rounds to 2, while 25 and 26 round to 3.
    for (int32_t k = 0; k * m <= 32767; ++k)
      for (int32_t d : {-1, 0, 1}) values.push_back(std::clamp(k * m + d - m / 2, -32767, 32767));
    int32_t divisors[64], reciprocals[64];
    std::fill(divisors, divisors + 64, m);
    std::fill(reciprocals, reciprocals + 64, static_cast<int32_t>(JpegEnc_Reciprocal(m)));
    for (size_t at = 0; at < values.size(); at += 64) {
      int32_t work[64];
      // The quantisers take 64 values at a time, so the last batch wraps round to the start of the
      // list. Negating the odd places mixes both signs within a block.
      for (int i = 0; i < 64; ++i) work[i] = values[(at + i) % values.size()] * (i % 2 ? -1 : 1);
      int16_t fast[64], exact[64];
      JpegEnc_QuantizeFast(work, divisors, reciprocals, fast);
      JpegEnc_QuantizeExact(work, divisors, exact);
      for (int i = 0; i < 64; ++i) {
        const int32_t x = work[i];
        // Halves round away from zero, the same on both sides: with m 10, 25 gives 3 and -25 gives
        // -3. Adding m / 2 to a negative value before dividing would not be symmetric.
        const int32_t expected = x >= 0 ? (x + m / 2) / m : -((m / 2 - x) / m);
        ASSERT_EQ(fast[i], expected) << "x " << x << " m " << m;
        ASSERT_EQ(exact[i], expected) << "x " << x << " m " << m;
      }
    }
  }
}

// JpegEnc_ForwardDctQuantize does in one call what JpegEnc_ForwardDct and JpegEnc_QuantizeExact do
// in two. The results must be identical, not merely close, so callers can use either way.
TEST(OwnJpegEncoder, FoldedLevelShiftEqualsTheShiftedDct) {
  ownjpeg::Encoder encoder;
  // The encoder is started only for its divisor and reciprocal tables; nothing is written through
  // it.
  ASSERT_EQ(encoder.Start(8, 8, kJpegColorYcc, kChroma444, 37), kJpegOk);
  const int32_t* divisors = encoder.state()->divisors->tables[0];
  const int32_t* reciprocals = encoder.state()->reciprocals->tables[0];
  for (int seed = 0; seed < 50; ++seed) {
    uint8_t samples[64];
    for (int i = 0; i < 64; ++i) samples[i] = static_cast<uint8_t>((seed * 131 + i * (seed + 7) * 29) & 0xFF);
    // The first two seeds are replaced by all white and all black blocks, which give the largest
    // positive and negative DC values.
    if (seed == 0) std::fill(samples, samples + 64, 255);
    if (seed == 1) std::fill(samples, samples + 64, 0);
    int32_t work[64];
    int16_t folded[64], shifted[64];
    JpegEnc_ForwardDctQuantize(samples, work, divisors, reciprocals, folded);
    // Overwrites the work array of the combined call, whose result is already in folded.
    JpegEnc_ForwardDct(samples, work);
    JpegEnc_QuantizeExact(work, divisors, shifted);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(folded[i], shifted[i]) << seed << " " << i;
  }
}

// A grey 8 x 8 encoder taking coefficient blocks.
struct BlockCase {
  const char* name;
  std::vector<std::vector<int16_t>> dcs;  // one MCU row of blocks: their DC values (AC zero)
  int32_t result;
  Bytes scan;  // expected entropy-coded bytes, when the result is 0
};

TEST(OwnJpegEncoder, HandComputedScans) {
  // Luminance DC codes: category 0 "00", 10 "11111110"; AC EOB "1010".
  const BlockCase cases[] = {
      // "00" + "1010" + pad "11".
      {"all zero", {{0}}, kJpegOk, {0x2B}},
      // "11111110" + "1111111111" + "1010" + pad: FE FF(00) EB.
      {"a stuffed 0xFF", {{1023}}, kJpegOk, {0xFE, 0xFF, 0x00, 0xEB}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    ownjpeg::Encoder encoder;
    ASSERT_EQ(encoder.Start(8, 8, kJpegColorGrey, kChromaGrey), kJpegOk);
    // Parse needs a complete file, so the header is written although only the scan is compared.
    ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
    std::vector<int16_t> block(64, 0);
    block[0] = c.dcs[0][0];
    // The stride is the bytes of one MCU row: a single block of 64 coefficients of two bytes, 128.
    EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), block.data(), 8, 8, 128, 1), c.result);
    // The expected bytes include the padding bits of the last byte, so the scan is read only after
    // Finish.
    const Parsed parsed = Parse(encoder.Finish());
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.scan, c.scan);
  }
}

// An MCU that cannot be coded fails the call but must not disturb the DC prediction left by the
// MCU before it.
TEST(OwnJpegEncoder, AFailedMcuKeepsTheCodingState) {
  struct Case {
    const char* name;
    // Baseline codes reach category 11 for DC differences and 10 for AC values. The first block's
    // DC is 5, so 2053 gives a difference of 2048, which takes 12 bits. In the other case the
    // difference is 0 and the AC value 1024 takes 11 bits.
    int16_t dc1, ac1;  // second MCU's DC and its coefficient 1
  };
  const Case cases[] = {
      {"DC difference of category 12", 5 + 2048, 0},
      {"AC value of category 11", 5, 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ownjpeg::Encoder encoder;
    ASSERT_EQ(encoder.Start(16, 8, kJpegColorGrey, kChromaGrey), kJpegOk);
    ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
    std::vector<int16_t> blocks(128, 0);
    blocks[0] = 5;
    blocks[64] = c.dc1;
    blocks[65] = c.ac1;
    // The stride of 256 bytes is two grey blocks of 128 bytes.
    EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), blocks.data(), 16, 8, 256, 1), kJpegCodingFailed);
    EXPECT_EQ(encoder.state()->huff->lastDc[0], 5);  // the first MCU was coded, the second not
    EXPECT_EQ(encoder.state()->coef, nullptr);        // the failed write let its buffers go
  }
}

// The picture is a single 4:2:0 MCU, six blocks or 768 bytes. Each refused call gets one argument
// wrong, and the correct call afterwards shows that refusals leave the encoder usable.
TEST(OwnJpegEncoder, BlockWritesCheckTheirGeometry) {
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(16, 16, kJpegColorYcc, kChroma420), kJpegOk);
  std::vector<int16_t> blocks(6 * 64, 0);
  EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), blocks.data(), 16, 16, 768, 4), kJpegCodingFailed);
  EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), blocks.data(), 17, 16, 768, 6), kJpegCodingFailed);
  EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), blocks.data(), 16, 17, 768, 6), kJpegCodingFailed);
  EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), nullptr, 16, 16, 768, 6), kJpegBadArgument);
  EXPECT_EQ(JpegEnc_WriteBlocks(encoder.handle(), blocks.data(), 16, 16, 768, 6), kJpegOk);
  // One kind of input per picture.
  const uint8_t row[48] = {};
  // The width and the stride suit the picture, but blocks have already been written, and rows may
  // not follow them.
  EXPECT_EQ(JpegEnc_WriteRows(encoder.handle(), row, 16, 1, 48), kJpegCodingFailed);
  JpegEncoder idle = {};
  EXPECT_EQ(JpegEnc_WriteBlocks(&idle, blocks.data(), 16, 16, 768, 6), kJpegNotOpen);
}

// Appends each call to the vector behind user. The totals in the test below are 1 and 2, so the
// answer stays 0 and coding goes on.
int32_t RecordProgress(int32_t done, int32_t total, void* user) {
  auto* calls = static_cast<std::vector<std::pair<int32_t, int32_t>>*>(user);
  calls->push_back({done, total});
  return calls->size() == 3 && total == 99 ? 7 : 0;
}

TEST(OwnJpegEncoder, ProgressBeforeEachMcuRowAndAtTheEnd) {
  const jpegfix::Image image = jpegfix::GradientImage(32, 40, 3);
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(32, 40, kJpegColorYcc, kChroma420), kJpegOk);
  ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
  std::vector<std::pair<int32_t, int32_t>> calls;
  // The callback is set after the header is written, so the list can only hold calls made from
  // WriteRows on.
  encoder.state()->progress = RecordProgress;
  encoder.state()->progressUser = &calls;
  // Two calls: 32 rows (2 MCU rows), then the last 8.
  ASSERT_EQ(JpegEnc_WriteRows(encoder.handle(), image.pixels.data(), 32, 32, 96), kJpegOk);
  // Eight rows are only half an MCU row, which is accepted because the picture ends with them.
  ASSERT_EQ(JpegEnc_WriteRows(encoder.handle(), image.pixels.data() + 32 * 96, 32, 8, 96), kJpegOk);
  // The total counts the MCU rows of the current call, not of the picture: 32 rows give 0 and 1 of
  // 2, the last 8 rows give 0 of 1. Each call then closes with 1 of 1, whatever its own total was.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 2}, {1, 2}, {1, 1}, {0, 1}, {1, 1}};
  EXPECT_EQ(calls, expected);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(encoder.Finish(), &decoded));
  EXPECT_LE(jpegfix::MaxDifference(decoded, image), 12);
}

// Answers non-zero once one MCU row is done. A grey MCU row is 8 pixels high, so the 32-row
// picture has four and the stop falls before the second.
int32_t StopAtSecondRow(int32_t done, int32_t, void*) { return done == 1 ? 0x7001 : 0; }

TEST(OwnJpegEncoder, ProgressStopsTheCallWithItsAnswer) {
  const jpegfix::Image image = jpegfix::GradientImage(16, 32, 1);
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(16, 32, kJpegColorGrey, kChromaGrey), kJpegOk);
  ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
  encoder.state()->progress = StopAtSecondRow;
  // The callback's answer is returned unchanged, not turned into one of the kJpeg codes.
  EXPECT_EQ(JpegEnc_WriteRows(encoder.handle(), image.pixels.data(), 16, 32, 16), 0x7001);
}

// An MCU row is 16 pixels high here. Ten rows are refused because they neither fill one nor reach
// the end of the picture, while 16 rows are enough for a call.
TEST(OwnJpegEncoder, RowGeometryIsChecked) {
  const jpegfix::Image image = jpegfix::GradientImage(32, 32, 3);
  struct Case {
    const char* name;
    int32_t width, rows;
    int32_t result;
  };
  const Case cases[] = {
      {"narrower than the picture", 31, 16, kJpegCodingFailed},
      {"part of an MCU row before the end", 32, 10, kJpegCodingFailed},
      {"whole MCU rows", 32, 16, kJpegOk},
      {"wider rows are clipped", 32, 32, kJpegOk},
  };
  // A new encoder for every case, since accepted rows move the position in the picture and would
  // change what the next call may pass.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ownjpeg::Encoder encoder;
    ASSERT_EQ(encoder.Start(32, 32, kJpegColorYcc, kChroma420), kJpegOk);
    ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
    EXPECT_EQ(JpegEnc_WriteRows(encoder.handle(), image.pixels.data(), c.width, c.rows, 96), c.result);
  }
}

// The stream has room for 100 bytes, less than the headers need, yet writing them succeeds because
// they wait in the encoder's buffer. The failure appears only when that buffer has to be emptied.
TEST(OwnJpegEncoder, AFailedOutputStopsTheEncoder) {
  uint8_t room[100];
  Stream* stream = Stream_OpenMemory(room, sizeof room);
  ownjpeg::Encoder encoder(stream);
  ASSERT_EQ(encoder.Start(64, 64, kJpegColorYcc, kChroma420), kJpegOk);
  // The headers fit the buffer; the whole image needs more than a buffer.
  const jpegfix::Image image = jpegfix::GradientImage(64, 64, 3);
  jpegfix::Image noisy = image;
  // Noise compresses badly, which makes the scan large enough to overflow the encoder's buffer
  // within one call.
  for (size_t i = 0; i < noisy.pixels.size(); ++i) noisy.pixels[i] = static_cast<uint8_t>(i * 7919 >> 3);
  ASSERT_EQ(JpegEnc_WriteHeader(encoder.handle(), nullptr, 0), kJpegOk);
  EXPECT_EQ(JpegEnc_WriteRows(encoder.handle(), noisy.pixels.data(), 64, 64, 192), kJpegCodingFailed);
  // The failure lasts: a later write of a valid 16-row strip is refused as well.
  EXPECT_EQ(JpegEnc_WriteRows(encoder.handle(), noisy.pixels.data(), 64, 16, 192), kJpegCodingFailed);
  // Finish reports the failure but still ends the encoding, so the handle is no longer marked as
  // started.
  EXPECT_EQ(JpegEnc_Finish(encoder.handle()), kJpegCodingFailed);
  EXPECT_EQ(encoder.handle()->started, 0);
}

TEST(OwnJpegEncoder, StartRefusesWhatItCannotCode) {
  struct Case {
    const char* name;
    int32_t width, height, colorType, layout;
    int32_t result;
  };
  const Case cases[] = {
      {"width above 65535", 65536, 8, kJpegColorYcc, kChroma420, kJpegBadArgument},
      {"height above 65535", 8, 65536, kJpegColorYcc, kChroma420, kJpegBadArgument},
      {"colour type 3", 8, 8, 3, kChroma420, kJpegCodingFailed},
      {"YCbCr without sampling", 8, 8, kJpegColorYcc, kChromaGrey, kJpegCodingFailed},
      {"YCbCr with layout 5", 8, 8, kJpegColorYcc, 5, kJpegCodingFailed},
      {"grey with any layout", 8, 8, kJpegColorGrey, kChroma422, kJpegOk},
      {"largest size", 65535, 65535, kJpegColorGrey, kChromaGrey, kJpegOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ownjpeg::Encoder encoder;
    EXPECT_EQ(encoder.Start(c.width, c.height, c.colorType, c.layout), c.result);
    // A refused start must leave neither the started mark nor a state behind, so both are checked
    // together.
    EXPECT_EQ(encoder.handle()->started, c.result == kJpegOk ? 1 : 0);
    EXPECT_EQ(encoder.handle()->state != nullptr, c.result == kJpegOk);
  }
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(8, 8, kJpegColorGrey, 0), kJpegOk);
  JpegEncState* state = encoder.state();
  EXPECT_EQ(encoder.Start(16, 16, kJpegColorYcc, kChroma420), kJpegOk);  // already started: unchanged
  EXPECT_EQ(encoder.state(), state);
  EXPECT_EQ(state->width, 8);
  const JpegOutputOptions none = {};
  // The handle is already started, and the start before this one answered kJpegOk for that reason.
  // The null argument is still refused, so arguments are checked first.
  EXPECT_EQ(JpegEnc_Start(encoder.handle(), nullptr, &none, 100, 8, 8, 1, 0, 90, 0), kJpegBadArgument);
}

TEST(OwnJpegEncoder, HuffmanCodesFollowAnnexC) {
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(8, 8, kJpegColorYcc, kChroma444), kJpegOk);
  const HuffCodeTable* dc = encoder.state()->huff->dc[0];
  // Luminance DC, T.81 Table K.3.
  const struct {
    int category;
    uint32_t code;
    int length;
  } expected[] = {{0, 0b00, 2},    {1, 0b010, 3},     {2, 0b011, 3},       {3, 0b100, 3},
                  {4, 0b101, 3},   {5, 0b110, 3},     {6, 0b1110, 4},      {7, 0b11110, 5},
                  {8, 0b111110, 6}, {9, 0b1111110, 7}, {10, 0b11111110, 8}, {11, 0b111111110, 9}};
  for (const auto& e : expected) {
    EXPECT_EQ(dc->code[e.category], e.code) << e.category;
    EXPECT_EQ(dc->length[e.category], e.length) << e.category;
  }
  // A table with a code that cannot fit, a DC symbol above 15, a symbol twice.
  HuffCodeTable codes;
  // Entry n is the number of codes of n bits, entry 0 being unused. Three codes of one bit cannot
  // exist, as there are only 0 and 1, and the build answers 0.
  const uint8_t overfull[17] = {0, 3};
  const uint8_t values[3] = {0, 1, 2};
  JpegEnc_AddHuffTable(encoder.state(), 1, 1, overfull, values);
  EXPECT_EQ(JpegEnc_BuildHuffCodes(encoder.state(), 1, 1, &codes), 0);
  const uint8_t two[17] = {0, 2};
  // DC symbols are bit counts, which end at 15, so 16 makes the table invalid for DC although its
  // two one-bit codes do fit.
  const uint8_t big[2] = {0, 16};
  JpegEnc_AddHuffTable(encoder.state(), 1, 1, two, big);
  EXPECT_EQ(JpegEnc_BuildHuffCodes(encoder.state(), 1, 1, &codes), 0);
  EXPECT_EQ(JpegEnc_BuildHuffCodes(encoder.state(), 0, 1, &codes), 1);  // as an AC table 16 is fine
  // Codes are looked up by symbol, so a symbol listed twice would have two codes for one entry.
  const uint8_t twice[2] = {3, 3};
  JpegEnc_AddHuffTable(encoder.state(), 0, 1, two, twice);
  EXPECT_EQ(JpegEnc_BuildHuffCodes(encoder.state(), 0, 1, &codes), 0);
  // No table is added under index 2 in this test, and the build answers 0 for it too.
  EXPECT_EQ(JpegEnc_BuildHuffCodes(encoder.state(), 0, 2, &codes), 0);
}

}  // namespace
