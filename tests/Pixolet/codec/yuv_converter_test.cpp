/*
 * Checks the converter that scales, turns and colour-converts planar YCbCr pictures, and that also
 * takes 24-bit RGB to 16-bit. A test creates a converter for two whole pictures, then runs it on a
 * band, the part of the source held in memory, given in source picture coordinates. Planes holds
 * such a band without padding, and Packed holds an output prefilled with 0xEE so that untouched
 * bytes can be recognised. Many tests keep chroma at the neutral 128, where blue, green and red
 * all equal the luma, so expected pixels can be read as luma values.
 */
#include "Pixolet/codec/yuv_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Pixolet/codec/pixel_format.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Grid = std::vector<Bytes>;  // rows of samples

PixelFormatDesc Desc(PixelFormat code) {
  PixelFormatDesc desc;
  EXPECT_EQ(PixelFormat_Describe(code, &desc), 0);
  return desc;
}

struct ConverterDeleter {
  void operator()(YuvConverter* c) const { YuvConverter_Destroy(c); }
};
using ConverterPtr = std::unique_ptr<YuvConverter, ConverterDeleter>;

// The two pictures fix the scale at creation, while the band is chosen at each run. Sampling 0
// takes the nearest sample of a planar source. A refused pair or picture comes back as an empty
// pointer.
ConverterPtr Make(PixelFormat destination, Rect destinationRect, PixelFormat source, Rect sourceRect,
                  uint32_t sampling = 0, uint32_t orientation = 0) {
  ConverterOptions options{sampling, {0, 0}, orientation};
  PixelFormatDesc d = Desc(destination), s = Desc(source);
  return ConverterPtr(YuvConverter_Create(&options, &destinationRect, &d, &sourceRect, &s));
}

// Three planes of one byte a sample, each exactly as large as its samples
// (no padding), so that any read outside them is caught by the sanitizer.
struct Planes {
  Bytes plane[3];
  int32_t stride[3] = {0, 0, 0};

  Planes(const Grid& y, const Grid& cb, const Grid& cr) {
    const Grid* grids[3] = {&y, &cb, &cr};
    for (int i = 0; i < 3; ++i) {
      // The stride is the length of the first row, so all rows of a grid must be equally long. A
      // grid without rows gets stride 0.
      stride[i] = grids[i]->empty() ? 0 : static_cast<int32_t>((*grids[i])[0].size());
      for (const Bytes& row : *grids[i]) plane[i].insert(plane[i].end(), row.begin(), row.end());
    }
  }
  // The pointers are taken afresh at each call, so they follow the vectors even if these were
  // moved or resized since. The returned array lives in this object and must not outlive it.
  const uint8_t* const* Pointers() {
    for (int i = 0; i < 3; ++i) pointers_[i] = plane[i].data();
    return pointers_;
  }

 private:
  const uint8_t* pointers_[3];
};

// A packed destination of rows of `stride` bytes, filled with 0xEE.
struct Packed {
  Bytes bytes;
  int32_t stride[3];
  uint8_t* planes[3];
  Packed(int32_t rowBytes, int32_t rows) : bytes(static_cast<size_t>(rowBytes * rows), 0xEE) {
    stride[0] = rowBytes;
    stride[1] = stride[2] = 0;
    // This points into the object's own buffer and is set once. Resizing `bytes` or copying the
    // struct would leave it on the old storage, so RunAll takes the struct by reference.
    planes[0] = bytes.data();
    planes[1] = planes[2] = nullptr;
  }
  Bytes Row(int32_t r) const { return Bytes(bytes.begin() + r * stride[0], bytes.begin() + (r + 1) * stride[0]); }
};

Grid Filled(int32_t width, int32_t height, uint8_t value) { return Grid(height, Bytes(width, value)); }

// `destination` is the whole output picture even when `band` covers part of the source. The plane
// pointers start at the band's first sample, not at the picture's.
ResultCode RunAll(YuvConverter* c, Packed& out, Rect destination, Planes& in, Rect band) {
  return YuvConverter_Run(c, out.planes, &destination, out.stride, &band, in.Pointers(), in.stride);
}

// The first byte of every 3-byte pixel of a row (blue of format 35).
Bytes FirstBytes(const Bytes& row) {
  Bytes b;
  for (size_t i = 0; i + 2 < row.size(); i += 3) b.push_back(row[i]);
  return b;
}

// A step is source size over destination size, with 32768 standing for 1. Two samples spread over
// four give 16384, and three squeezed into two give 49152. When the picture is transposed the x
// step runs along the destination's height: in the fourth case 4 source columns meet 4 destination
// rows, giving 32768.
TEST(YuvConverterCreate, StepsComeFromThePictureSizes) {
  struct Case {
    Rect destination, source;
    uint32_t orientation;
    int32_t xStep, yStep;
  };
  const Case cases[] = {
      {{0, 0, 4, 2}, {0, 0, 4, 2}, 0, 32768, 32768},
      {{0, 0, 4, 4}, {0, 0, 2, 2}, 0, 16384, 16384},
      {{0, 0, 2, 2}, {0, 0, 3, 3}, 0, 49152, 49152},
      {{0, 0, 2, 4}, {0, 0, 4, 2}, 3, 32768, 32768},  // turned: the destination's height sets the x step
      {{0, 0, 1, 1}, {0, 0, 1, 1}, 0, 32768, 32768},
  };
  for (const Case& c : cases) {
    ConverterPtr conv = Make(35, c.destination, 86, c.source, 0, c.orientation);
    ASSERT_NE(conv, nullptr);
    EXPECT_EQ(conv->xStep, c.xStep);
    EXPECT_EQ(conv->yStep, c.yStep);
  }
}

TEST(YuvConverterCreate, RefusesEmptyPicturesAndUnsupportedPairs) {
  EXPECT_EQ(Make(35, {0, 0, 0, 2}, 86, {0, 0, 4, 2}), nullptr);
  EXPECT_EQ(Make(35, {0, 0, 4, 0}, 86, {0, 0, 4, 2}), nullptr);
  // The right edge lies left of the left edge, so the width is -1 and counts as empty.
  EXPECT_EQ(Make(35, {5, 0, 4, 2}, 86, {0, 0, 4, 2}), nullptr);
  EXPECT_EQ(Make(35, {0, 0, 4, 2}, 86, {0, 0, 0, 0}), nullptr);
  EXPECT_EQ(Make(85, {0, 0, 4, 2}, 86, {0, 0, 4, 2}), nullptr);  // planar kinds differ
  EXPECT_EQ(Make(35, {0, 0, 4, 2}, 34, {0, 0, 4, 2}), nullptr);  // 24 -> 24
  EXPECT_EQ(Make(35, {0, 0, 4, 2}, 38, {0, 0, 4, 2}), nullptr);  // 16 -> 24
  EXPECT_EQ(Make(86, {0, 0, 4, 2}, 35, {0, 0, 4, 2}), nullptr);
  EXPECT_EQ(Make(20, {0, 0, 4, 2}, 86, {0, 0, 4, 2}), nullptr);
  Rect r{0, 0, 1, 1};
  PixelFormatDesc d = Desc(35);
  EXPECT_EQ(YuvConverter_Create(nullptr, &r, &d, &r, nullptr), nullptr);
  // The null comes from the pair, not from the absent options: a supported pair is created without
  // options in the 32-bit test below.
  ConverterPtr withoutOptions(YuvConverter_Create(nullptr, &r, &d, &r, &d), ConverterDeleter{});
  EXPECT_EQ(withoutOptions, nullptr);  // 35 -> 35 is no pair of this converter
}

// A 4:2:0 picture of 4 x 2: chroma sample 0 serves columns 0-1, sample 1
// columns 2-3, for both rows. Cb 200 (72 above the centre) gives
// B = 128 + round(1.772 x 72) = 255 (clamped) and G = 128 - 0.34414 x 72 =
// 103.2 -> 103.
TEST(YuvConverterNearest, FourTwoZeroChromaServesTwoColumnsAndRows) {
  // Four luma columns and two rows share a chroma plane of 2 x 1. Cr stays neutral, so red remains
  // 128 everywhere.
  Planes in(Filled(4, 2, 128), {{128, 200}}, {{128, 128}});
  ConverterPtr c = Make(35, {0, 0, 4, 2}, 86, {0, 0, 4, 2});
  ASSERT_NE(c, nullptr);
  Packed out(12, 2);
  ASSERT_EQ(RunAll(c.get(), out, {0, 0, 4, 2}, in, {0, 0, 4, 2}), 0);
  Bytes expected = {128, 128, 128, 128, 128, 128, 255, 103, 128, 255, 103, 128};
  EXPECT_EQ(out.Row(0), expected);
  EXPECT_EQ(out.Row(1), expected);
}

TEST(YuvConverterNearest, ColourConversionAndClamping) {
  struct Case {
    uint8_t y, cb, cr;
    Bytes bgr;
  };
  // Format 85 has one chroma sample for each luma sample, so single-sample planes suffice. In the
  // last case blue is 1.772 x 127 = 225.04, giving 225, and green is -0.34414 x 127 = -43.7, which
  // clamps to 0.
  const Case cases[] = {
      {128, 128, 128, {128, 128, 128}},
      {255, 128, 255, {255, 164, 255}},  // R 255 + 178 clamps; G 255 - 0.71414 x 127 = 164.3
      {0, 128, 0, {0, 91, 0}},           // R 0 - 179 clamps at 0; G 0 + 0.71414 x 128 = 91.4
      {76, 85, 255, {0, 0, 254}},        // pure red of JFIF: R 76 + 178, G 76 - 0.34414 x -43 - 0.71414 x 127
      {0, 255, 128, {225, 0, 0}},
  };
  for (const Case& k : cases) {
    Planes in({{k.y}}, {{k.cb}}, {{k.cr}});
    ConverterPtr c = Make(35, {0, 0, 1, 1}, 85, {0, 0, 1, 1});
    Packed out(3, 1);
    ASSERT_EQ(RunAll(c.get(), out, {0, 0, 1, 1}, in, {0, 0, 1, 1}), 0);
    EXPECT_EQ(out.Row(0), k.bgr) << int(k.y) << " " << int(k.cb) << " " << int(k.cr);
  }
}

// Luma 255 packs to 0xFFFF and luma 0 to 0x0000, two bytes a pixel.
TEST(YuvConverterNearest, SixteenBitDestinationIsPackedByItsMasks) {
  Planes in({{255, 0}}, {{128, 128}}, {{128, 128}});
  ConverterPtr c = Make(38, {0, 0, 2, 1}, 85, {0, 0, 2, 1});
  Packed out(4, 1);
  ASSERT_EQ(RunAll(c.get(), out, {0, 0, 2, 1}, in, {0, 0, 2, 1}), 0);
  EXPECT_EQ(out.Row(0), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
}

TEST(YuvConverterNearest, ThirtyTwoBitDestinationWritesNothing) {
  Planes in({{200}}, {{128}}, {{128}});
  Rect r{0, 0, 1, 1};
  // The descriptor is filled in by hand to reach a 32-bit RGB destination. Creation accepts it and
  // the run answers 0, yet no byte is written, so the result code alone does not tell a caller
  // that pixels were produced.
  PixelFormatDesc d{kDescKindRgb, 32, 0xFF0000, 0xFF00, 0xFF, {0, 0}};
  PixelFormatDesc s = Desc(85);
  ConverterPtr c(YuvConverter_Create(nullptr, &r, &d, &r, &s));
  ASSERT_NE(c, nullptr);
  Packed out(4, 1);
  EXPECT_EQ(RunAll(c.get(), out, r, in, r), 0);
  EXPECT_EQ(out.Row(0), Bytes(4, 0xEE));
}

struct OrientationCase {
  // Bit 1 transposes, bit 2 mirrors the columns and bit 4 flips the rows, with the mirrors applied
  // to the already transposed picture. For 3, the transposed first row 10 40 is mirrored to 40 10.
  uint32_t orientation;
  Grid expected;  // luma of the destination, rows
};

// The source, 3 x 2: 10 20 30 / 40 50 60.
const OrientationCase kOrientations[] = {
    {0, {{10, 20, 30}, {40, 50, 60}}},
    {1, {{10, 40}, {20, 50}, {30, 60}}},  // transpose
    {2, {{30, 20, 10}, {60, 50, 40}}},    // mirror: each row starts with the source's last column
    {3, {{40, 10}, {50, 20}, {60, 30}}},  // quarter turn clockwise
    {4, {{40, 50, 60}, {10, 20, 30}}},    // flip
    {5, {{30, 60}, {20, 50}, {10, 40}}},  // quarter turn counter-clockwise
    {6, {{60, 50, 40}, {30, 20, 10}}},    // half turn
    {7, {{60, 30}, {50, 20}, {40, 10}}},  // transpose with both mirrors
};

const Grid kSource = {{10, 20, 30}, {40, 50, 60}};

// A transposed 3 x 2 source needs a 2 x 3 destination; mirrors alone keep the size.
Rect TurnedSize(uint32_t orientation) {
  return (orientation & kYuvTranspose) ? Rect{0, 0, 2, 3} : Rect{0, 0, 3, 2};
}

TEST(YuvConverterOrientation, ToRgbTurnsTheDestination) {
  // Both samplings must agree here: at equal sizes each destination centre falls exactly on a
  // source sample, so there is nothing to blend.
  for (uint32_t sampling : {0u, kYuvSamplingSmooth}) {
    for (const OrientationCase& k : kOrientations) {
      Rect picture = TurnedSize(k.orientation);
      ConverterPtr c = Make(35, picture, 85, {0, 0, 3, 2}, sampling, k.orientation);
      ASSERT_NE(c, nullptr);
      Planes in(kSource, Filled(3, 2, 128), Filled(3, 2, 128));
      Packed out(picture.right * 3, picture.bottom);
      ASSERT_EQ(RunAll(c.get(), out, picture, in, {0, 0, 3, 2}), 0);
      for (int32_t r = 0; r < picture.bottom; ++r) {
        EXPECT_EQ(FirstBytes(out.Row(r)), k.expected[r]) << "orientation " << k.orientation << " sampling "
                                                          << sampling << " row " << r;
      }
    }
  }
}

TEST(YuvConverterOrientation, PlanarCopyTurnsLumaAndChromaAlike) {
  // Each chroma sample is the luma at the same place plus 1 or 2, so one expected grid checks all
  // three planes and a plane turned differently would stand out.
  Grid cb = {{11, 21, 31}, {41, 51, 61}};
  Grid cr = {{12, 22, 32}, {42, 52, 62}};
  for (const OrientationCase& k : kOrientations) {
    Rect picture = TurnedSize(k.orientation);
    ConverterPtr c = Make(85, picture, 85, {0, 0, 3, 2}, 0, k.orientation);
    ASSERT_NE(c, nullptr);
    Planes in(kSource, cb, cr);
    Planes out(Filled(picture.right, picture.bottom, 0xEE), Filled(picture.right, picture.bottom, 0xEE),
               Filled(picture.right, picture.bottom, 0xEE));
    uint8_t* planes[3] = {out.plane[0].data(), out.plane[1].data(), out.plane[2].data()};
    Rect band{0, 0, 3, 2};
    ResultCode result = YuvConverter_Run(c.get(), planes, &picture, out.stride, &band, in.Pointers(), in.stride);
    // Creation succeeds for orientation 7 and the planar run refuses it, leaving the output as it
    // was. Conversion to RGB supports the same orientation.
    if (k.orientation == 7) {
      EXPECT_EQ(result, 2);
      EXPECT_EQ(out.plane[0], Bytes(6, 0xEE));
      continue;
    }
    ASSERT_EQ(result, 0);
    for (int32_t i = 0; i < 6; ++i) {
      // The index is split into row and column by the turned width. For orientation 1 the width is
      // 2, so i = 3 is row 1, column 1: luma 50, Cb 51 and Cr 52.
      uint8_t y = k.expected[i / picture.right][i % picture.right];
      EXPECT_EQ(out.plane[0][i], y) << "orientation " << k.orientation;
      EXPECT_EQ(out.plane[1][i], y + 1) << "orientation " << k.orientation;
      EXPECT_EQ(out.plane[2][i], y + 2) << "orientation " << k.orientation;
    }
  }
}

TEST(YuvConverterPlanar, HalfTurnOfFourTwoZeroSwapsTheChromaSamples) {
  Planes in({{1, 2, 3, 4}, {5, 6, 7, 8}}, {{10, 20}}, {{30, 40}});
  // Orientation 6 joins both mirrors. Chroma must be mirrored within its own 2 x 1 size, not the
  // luma's 4 x 2, or the two samples would not simply trade places.
  ConverterPtr c = Make(86, {0, 0, 4, 2}, 86, {0, 0, 4, 2}, 0, 6);
  Planes out(Filled(4, 2, 0), Filled(2, 1, 0), Filled(2, 1, 0));
  uint8_t* planes[3] = {out.plane[0].data(), out.plane[1].data(), out.plane[2].data()};
  Rect rect{0, 0, 4, 2};
  ASSERT_EQ(YuvConverter_Run(c.get(), planes, &rect, out.stride, &rect, in.Pointers(), in.stride), 0);
  EXPECT_EQ(out.plane[0], (Bytes{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(out.plane[1], (Bytes{20, 10}));
  EXPECT_EQ(out.plane[2], (Bytes{40, 30}));
}

// Two source rows (0 and 200) enlarged to four: centre positions -0.25,
// 0.25, 0.75 and 1.25 source rows give 0, 50, 150 and, on or after the
// band's last row, that row unchanged.
TEST(YuvConverterSmooth, EnlargingTwoRowsInterpolatesAndHoldsTheLastRow) {
  // A centre position is (row + 0.5) x 2 / 4 - 0.5. At 0.25 the blend is 0.25 x 200 = 50 and at
  // 0.75 it is 150; a position above the first row takes that row unchanged.
  Planes in({{0}, {200}}, {{128}, {128}}, {{128}, {128}});
  ConverterPtr c = Make(35, {0, 0, 1, 4}, 85, {0, 0, 1, 2}, kYuvSamplingSmooth);
  Packed out(3, 4);
  ASSERT_EQ(RunAll(c.get(), out, {0, 0, 1, 4}, in, {0, 0, 1, 2}), 0);
  EXPECT_EQ(out.bytes, (Bytes{0, 0, 0, 50, 50, 50, 150, 150, 150, 200, 200, 200}));
}

TEST(YuvConverterBands, EachBandFillsOnlyItsOwnRows) {
  Grid all = {{11, 12}, {21, 22}, {31, 32}, {41, 42}};
  // One converter serves both bands, and each run gets the full destination rectangle; the band
  // alone decides which rows are filled.
  ConverterPtr c = Make(35, {0, 0, 2, 4}, 85, {0, 0, 2, 4});
  Packed out(6, 4);
  Planes top({all[0], all[1]}, Filled(2, 2, 128), Filled(2, 2, 128));
  ASSERT_EQ(RunAll(c.get(), out, {0, 0, 2, 4}, top, {0, 0, 2, 2}), 0);
  EXPECT_EQ(FirstBytes(out.Row(1)), (Bytes{21, 22}));
  EXPECT_EQ(out.Row(2), Bytes(6, 0xEE));  // the run ends at the band's bottom
  // The second band holds rows 2-3 only: rows above it are not read.
  Planes bottom({all[2], all[3]}, Filled(2, 2, 128), Filled(2, 2, 128));
  ASSERT_EQ(RunAll(c.get(), out, {0, 0, 2, 4}, bottom, {0, 2, 2, 4}), 0);
  // Rows 0 and 1 are checked again to show that the second run left the first band's output alone.
  for (int32_t r = 0; r < 4; ++r) EXPECT_EQ(FirstBytes(out.Row(r)), all[r]) << r;
}

// The planes end exactly at the band's edge, so fetching a neighbour column, even for smooth
// sampling, would leave the buffer. The right band starts at picture column 2, while its data
// starts at the plane's first byte.
TEST(YuvConverterBands, NarrowBandsAreReadOnlyInsideTheirColumns) {
  for (uint32_t sampling : {0u, kYuvSamplingSmooth}) {
    ConverterPtr c = Make(35, {0, 0, 4, 1}, 85, {0, 0, 4, 1}, sampling);
    Packed left(12, 1);
    Planes leftBand({{7, 8}}, {{128, 128}}, {{128, 128}});
    ASSERT_EQ(RunAll(c.get(), left, {0, 0, 4, 1}, leftBand, {0, 0, 2, 1}), 0);
    EXPECT_EQ(left.Row(0), (Bytes{7, 7, 7, 8, 8, 8, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})) << sampling;
    Packed right(12, 1);
    Planes rightBand({{5, 6}}, {{128, 128}}, {{128, 128}});
    ASSERT_EQ(RunAll(c.get(), right, {0, 0, 4, 1}, rightBand, {2, 0, 4, 1}), 0);
    EXPECT_EQ(right.Row(0), (Bytes{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 5, 5, 5, 6, 6, 6})) << sampling;
  }
}

TEST(YuvConverterRgb, TwentyFourTo16InterpolatesAllChannels) {
  struct Case {
    PixelFormat source;
    Bytes row;
    Rect sourcePicture, destinationPicture;
    Bytes expected;
  };
  // In the halved case the centre lies at 0.5, so white's green and blue count half: 127. Packed,
  // red 31, green 127 / 4 = 31 and blue 127 / 8 = 15 give 0xF800 + 0x03E0 + 0x0F = 0xFBEF, stored
  // low byte first. This blending happens although the sampling option is 0.
  const Case cases[] = {
      // B, G, R: red, white -> 0xF800, 0xFFFF.
      {35, {0, 0, 255, 255, 255, 255}, {0, 0, 2, 1}, {0, 0, 2, 1}, {0x00, 0xF8, 0xFF, 0xFF}},
      // Halved: the centre lies between the two pixels: R 255, G and B 127.
      {35, {0, 0, 255, 255, 255, 255}, {0, 0, 2, 1}, {0, 0, 1, 1}, {0xEF, 0xFB}},
      // 6:6:6 with red in bits 12-17, then green in bits 6-11.
      {36, {0x00, 0xF0, 0x03, 0xC0, 0x0F, 0x00}, {0, 0, 2, 1}, {0, 0, 2, 1}, {0x00, 0xF8, 0xE0, 0x07}},
  };
  for (const Case& k : cases) {
    ConverterPtr c = Make(38, k.destinationPicture, k.source, k.sourcePicture);
    ASSERT_NE(c, nullptr);
    Bytes in = k.row;
    const uint8_t* source[3] = {in.data(), nullptr, nullptr};
    int32_t sourceStride[3] = {static_cast<int32_t>(in.size()), 0, 0};
    Packed out(static_cast<int32_t>(k.expected.size()), 1);
    ASSERT_EQ(YuvConverter_Run(c.get(), out.planes, &k.destinationPicture, out.stride, &k.sourcePicture, source,
                               sourceStride),
              0);
    EXPECT_EQ(out.Row(0), k.expected) << k.source;
  }
}

// As with planar copies, the orientation is accepted at creation and refused by the run, which
// leaves the output unwritten.
TEST(YuvConverterRgb, OrientationSevenIsRefused) {
  ConverterPtr c = Make(38, {0, 0, 1, 1}, 35, {0, 0, 1, 1}, 0, 7);
  ASSERT_NE(c, nullptr);
  Bytes in = {1, 2, 3};
  const uint8_t* source[3] = {in.data(), nullptr, nullptr};
  int32_t sourceStride[3] = {3, 0, 0};
  Packed out(2, 1);
  Rect r{0, 0, 1, 1};
  EXPECT_EQ(YuvConverter_Run(c.get(), out.planes, &r, out.stride, &r, source, sourceStride), 2);
  EXPECT_EQ(out.Row(0), Bytes(2, 0xEE));
  // A null destination array and a null converter give the same result 2 as the refused
  // orientation, so the code does not tell these causes apart.
  EXPECT_EQ(YuvConverter_Run(c.get(), nullptr, &r, out.stride, &r, source, sourceStride), 2);
  EXPECT_EQ(YuvConverter_Run(nullptr, out.planes, &r, out.stride, &r, source, sourceStride), 2);
}

}  // namespace
