/*
 * Checks the layer that chooses a row converter or a YUV converter from two format descriptors and
 * then passes runs and settings on to the chosen one. Make turns two format codes into descriptors
 * and creates the converter under test; RunRows feeds it padded 16-bit rows and returns the whole
 * output buffer. The result codes carry the meaning: 0 is success, 2 a null converter or a refused
 * run, and 3 a setting that the chosen converter cannot take.
 */
#include "Pixolet/codec/pixel_converter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Pixolet/codec/pixel_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets a smart pointer release converters through the library's own destroy function. unique_ptr
// skips its deleter when it holds null, so a refused creation does not reach it.
struct Deleter {
  void operator()(PixelConverter* c) const { PixelConverter_Destroy(c); }
};
using ConverterPtr = std::unique_ptr<PixelConverter, Deleter>;

// The destination comes first, as in the library calls. One 1 x 1 rectangle serves as both
// pictures, and the row tests pass their larger extent at run time. A refused pair comes back as
// an empty pointer, which callers test for.
ConverterPtr Make(PixelFormat destination, PixelFormat source, const ConverterOptions* options = nullptr) {
  PixelFormatDesc d, s;
  EXPECT_EQ(PixelFormat_Describe(destination, &d), 0);
  EXPECT_EQ(PixelFormat_Describe(source, &s), 0);
  Rect unit{0, 0, 1, 1};
  return ConverterPtr(PixelConverter_Create(options, &unit, &d, &unit, &s));
}

struct PairCase {
  PixelFormat destination, source;
  int32_t kind;   // -1: no converter
  // Source depth in the upper half and destination depth in the lower half, in bits, with the top
  // bit set for a grey source. Format 17 to 35 is one grey bit to 24, so 0x80000000 + 0x00010000 +
  // 0x18 gives 0x80010018. A grey destination leaves the top bit clear.
  uint32_t code;  // row converters
};

const PairCase kPairs[] = {
    {20, 35, kPixelConverterRow, 0x00180008},  // 24 -> 8
    {35, 20, kPixelConverterRow, 0x80080018},  // grey 8 -> 24
    {35, 38, kPixelConverterRow, 0x00100018},
    {38, 35, kPixelConverterRow, 0x00180010},
    {35, 1, kPixelConverterRow, 0x00010018},
    {35, 4, kPixelConverterRow, 0x00080018},
    {35, 17, kPixelConverterRow, 0x80010018},
    {35, 21, kPixelConverterRow, 0x80100018},
    {35, 33, kPixelConverterRow, 0x00200018},
    {35, 40, kPixelConverterRow, 0x000C0018},  // 4:4:4 words at the 12-bit depth
    {1, 35, kPixelConverterRow, 0x00180001},
    {35, 86, kPixelConverterYuv, 0},
    {38, 86, kPixelConverterYuv, 0},
    {35, 81, kPixelConverterYuv, 0},
    {35, 83, kPixelConverterYuv, 0},
    {35, 84, kPixelConverterYuv, 0},
    {86, 86, kPixelConverterYuv, 0},
    {85, 86, -1, 0},  // different planar kinds
    {86, 35, -1, 0},
    {20, 86, -1, 0},
};

TEST(PixelConverterCreate, PicksRowOrYuvConverterByKinds) {
  for (const PairCase& p : kPairs) {
    ConverterPtr c = Make(p.destination, p.source);
    if (p.kind < 0) {
      EXPECT_EQ(c, nullptr) << p.source << " -> " << p.destination;
      continue;
    }
    ASSERT_NE(c, nullptr) << p.source << " -> " << p.destination;
    EXPECT_EQ(c->kind, p.kind) << p.source << " -> " << p.destination;
    if (p.kind == kPixelConverterRow) {
      ASSERT_NE(c->row, nullptr);
      EXPECT_EQ(c->yuv, nullptr);
      EXPECT_EQ(c->row->code, p.code) << std::hex << p.source << " -> " << p.destination;
      EXPECT_EQ(c->row->adaptive, 0);
    } else {
      EXPECT_NE(c->yuv, nullptr);
      EXPECT_EQ(c->row, nullptr);
    }
  }
  Rect unit{0, 0, 1, 1};
  PixelFormatDesc d;
  PixelFormat_Describe(35, &d);
  // Without a source descriptor there is nothing to choose by, so creation yields null.
  EXPECT_EQ(PixelConverter_Create(nullptr, &unit, &d, &unit, nullptr), nullptr);
}

// Rows of two 16-bit pixels with two bytes of padding, converted into rows
// of two B, G, R pixels with two bytes of padding; the padding stays.
Bytes RunRows(PixelConverter* c, const std::vector<uint16_t>& words) {
  Bytes in;
  // Words are taken in pairs, one pair a row, so the caller must pass an even count; an odd one
  // would index past the end of the vector.
  for (size_t i = 0; i < words.size(); i += 2) {
    for (size_t k = i; k < i + 2; ++k) {
      in.push_back(static_cast<uint8_t>(words[k]));
      in.push_back(static_cast<uint8_t>(words[k] >> 8));
    }
    in.push_back(0x11);
    in.push_back(0x11);
  }
  int32_t rows = static_cast<int32_t>(words.size() / 2);
  Bytes out(static_cast<size_t>(8 * rows), 0xEE);
  const uint8_t* source[3] = {in.data(), nullptr, nullptr};
  uint8_t* destination[3] = {out.data(), nullptr, nullptr};
  // A source row is 2 x 2 + 2 = 6 bytes and a destination row 2 x 3 + 2 = 8.
  int32_t sourceStrides[3] = {6, 0, 0};
  int32_t destinationStrides[3] = {8, 0, 0};
  Rect rect{0, 0, 2, rows};
  // An empty source rectangle still gives two pixels a row, because the row path takes its extent
  // from the destination rectangle.
  Rect ignored{0, 0, 0, 0};
  EXPECT_EQ(PixelConverter_Run(c, destination, &rect, destinationStrides, &ignored, source, sourceStrides), 0);
  return out;
}

TEST(PixelConverterRun, SixteenBitSourcesAreReadWithTheirOwnMasks) {
  ConverterPtr rgb565 = Make(35, 38);
  EXPECT_EQ(RunRows(rgb565.get(), {0xF800, 0x07E0, 0x001F, 0xFFFF}),
            (Bytes{0, 0, 0xF8, 0, 0xFC, 0, 0xEE, 0xEE, 0xF8, 0, 0, 0xF8, 0xFC, 0xF8, 0xEE, 0xEE}));
  // Format 39 has the kind and depth of 38 and differs in its masks, so 0xF800 now lands in blue.
  // A full 5-bit channel becomes 31 x 8 = 0xF8, its low bits left zero.
  ConverterPtr bgr565 = Make(35, 39);
  EXPECT_EQ(RunRows(bgr565.get(), {0xF800, 0x001F}), (Bytes{0xF8, 0, 0, 0, 0, 0xF8, 0xEE, 0xEE}));
}

TEST(PixelConverterRun, YuvConverterGetsAllArgumentsAndAnswers) {
  // Orientation 7 passes creation but is refused by a planar run, so the 2 expected below proves
  // that the options arrived and that the answer is handed back.
  ConverterOptions turned{0, {0, 0}, 7};
  ConverterPtr c = Make(86, 86, &turned);
  ASSERT_NE(c, nullptr);
  uint8_t y = 1, cb = 2, cr = 3, oy = 0xEE, ocb = 0xEE, ocr = 0xEE;
  const uint8_t* source[3] = {&y, &cb, &cr};
  uint8_t* destination[3] = {&oy, &ocb, &ocr};
  int32_t strides[3] = {1, 1, 1};
  Rect unit{0, 0, 1, 1};
  EXPECT_EQ(PixelConverter_Run(c.get(), destination, &unit, strides, &unit, source, strides), 2);
  ConverterPtr plain = Make(86, 86);
  EXPECT_EQ(PixelConverter_Run(plain.get(), destination, &unit, strides, &unit, source, strides), 0);
  EXPECT_EQ(oy, 1);
  EXPECT_EQ(ocb, 2);
  EXPECT_EQ(ocr, 3);
  EXPECT_EQ(PixelConverter_Run(nullptr, destination, &unit, strides, &unit, source, strides), 2);
}

TEST(PixelConverterSetters, ForwardToTheRowConverterOnly) {
  ConverterPtr yuv = Make(35, 86);
  const uint8_t palette[4] = {1, 2, 3, 0};
  const uint32_t masks[3] = {0xF800, 0x7E0, 0x1F};
  EXPECT_EQ(PixelConverter_SetPalettes(yuv.get(), palette, 1, nullptr, 0), 3);
  EXPECT_EQ(PixelConverter_SetOverlay(yuv.get(), 1), 3);
  EXPECT_EQ(PixelConverter_SetMode(yuv.get(), 255), 3);
  EXPECT_EQ(PixelConverter_SetMasks(yuv.get(), masks), 3);
  EXPECT_EQ(PixelConverter_SetPalettes(nullptr, palette, 1, nullptr, 0), 2);
  EXPECT_EQ(PixelConverter_SetOverlay(nullptr, 1), 2);
  EXPECT_EQ(PixelConverter_SetMode(nullptr, 1), 2);
  EXPECT_EQ(PixelConverter_SetMasks(nullptr, masks), 2);

  ConverterPtr indexed = Make(35, 4);
  const uint8_t twoEntries[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  ASSERT_EQ(PixelConverter_SetPalettes(indexed.get(), twoEntries, 2, nullptr, 0), 0);
  ASSERT_EQ(PixelConverter_SetOverlay(indexed.get(), 1), 0);
  uint8_t in[2] = {0, 1};
  uint8_t out[6] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  const uint8_t* source[3] = {in, nullptr, nullptr};
  uint8_t* destination[3] = {out, nullptr, nullptr};
  int32_t strides[3] = {2, 0, 0};
  int32_t outStrides[3] = {6, 0, 0};
  Rect row{0, 0, 2, 1};
  ASSERT_EQ(PixelConverter_Run(indexed.get(), destination, &row, outStrides, &row, source, strides), 0);
  // Overlay drawing leaves index 0 and draws index 1 in its palette colour.
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{0xEE, 0xEE, 0xEE, 4, 5, 6}));

  // This is a row converter, yet 24 to 16 bits has no overlay drawing, so the answer is again 3.
  ConverterPtr toSixteen = Make(38, 35);
  EXPECT_EQ(PixelConverter_SetOverlay(toSixteen.get(), 1), 3);

  ConverterPtr alpha = Make(35, 33);
  // Mode 255 reads the fourth byte as opacity, so 0 gives white. In mode 0 the same byte would
  // mean no transparency and the pixel would be copied as 10, 20, 30.
  ASSERT_EQ(PixelConverter_SetMode(alpha.get(), 255), 0);
  uint8_t pixel[4] = {10, 20, 30, 0};
  uint8_t bgr[3] = {0, 0, 0};
  const uint8_t* pixelPlanes[3] = {pixel, nullptr, nullptr};
  uint8_t* bgrPlanes[3] = {bgr, nullptr, nullptr};
  Rect one{0, 0, 1, 1};
  ASSERT_EQ(PixelConverter_Run(alpha.get(), bgrPlanes, &one, outStrides, &one, pixelPlanes, strides), 0);
  EXPECT_EQ(Bytes(bgr, bgr + 3), (Bytes{255, 255, 255}));
  // Called directly because the smart pointers above would not pass null on.
  PixelConverter_Destroy(nullptr);
}

}  // namespace
