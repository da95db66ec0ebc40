// The front end of the own JPEG decoder: opening, queries, rectangle
// alignment, buffer layouts and the checks of the region decodes.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/Pixolet/codec/own_jpeg_dec_test_util.h"

namespace {

using owndec::Bytes;
using owndec::Decoder;

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The open takes streams of up to 0xFFFFFF bytes. Both large inputs are the same complete picture
// padded with zeros, so only the length can explain why 16777215 bytes open and 16777216 do not.
TEST(OwnJpegDecFront, StreamSizeLimits) {
  const Bytes jpeg = owndec::Fixture(16, 16, kChroma420);
  Bytes largest = jpeg, tooLarge = jpeg;
  largest.resize(16777215, 0);  // bytes after EOI are never read
  tooLarge.resize(16777216, 0);
  struct Case {
    const char* name;
    const Bytes* file;
    int32_t result;
  };
  // The cases hold pointers, so the empty file needs a named object that outlives the loop.
  // Pointers also spare a copy of each 16 MiB vector.
  const Bytes empty;
  const Case cases[] = {{"empty", &empty, kJpegCannotOpen},
                        {"16 MiB - 1", &largest, kJpegOk},
                        {"16 MiB", &tooLarge, kJpegCannotOpen}};
  for (const Case& c : cases) {
    Decoder decoder(*c.file);
    EXPECT_EQ(decoder.result(), c.result) << c.name;
  }
}

// JpegDec_OpenStream answers with ResultCode values instead of the kJpeg codes of JpegDec_Open. An
// empty stream, a progressive file and a two-component frame all end in the same
// kResultNotSupported.
TEST(OwnJpegDecFront, OpenStreamMapsResultsAndSelectsTheAccurateTransform) {
  owndec::Frame twoComponents;
  // The 128 coefficients passed to Build are one MCU of this frame: two components with one block
  // of 64 each.
  twoComponents.components = {{1, 1, 1, 0}, {2, 1, 1, 0}};
  jpegfix::EncodeOptions progressive;
  progressive.progressive = true;
  struct Case {
    const char* name;
    Bytes file;
    ResultCode result;
  };
  const Case cases[] = {
      {"4:2:2", owndec::Fixture(30, 20, kChroma422), kResultOk},
      {"two components", owndec::Build(twoComponents, std::vector<int16_t>(128)), kResultNotSupported},
      {"progressive", jpegfix::Encode(jpegfix::GradientImage(16, 16, 3), progressive), kResultNotSupported},
      {"empty", {}, kResultNotSupported},
  };
  for (const Case& c : cases) {
    Bytes bytes = c.file;
    Stream* stream = Stream_OpenMemory(bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
    // The out pointer starts as a non-null dummy, so finding null after a refused open shows that
    // the call itself cleared it.
    JpegDecoder* decoder = reinterpret_cast<JpegDecoder*>(&bytes);
    EXPECT_EQ(JpegDec_OpenStream(stream, &decoder), c.result) << c.name;
    EXPECT_EQ(decoder != nullptr, c.result == kResultOk) << c.name;
    if (decoder) {
      EXPECT_EQ(decoder->state->accurateIdct, 1);
      int32_t w = 0, h = 0, bits = 0;
      EXPECT_EQ(JpegDec_GetInfo(decoder, &w, &h, &bits), kResultOk);
      EXPECT_EQ(w, 30);
      EXPECT_EQ(h, 20);
      EXPECT_EQ(bits, 24);
      EXPECT_EQ(JpegDec_GetChromaLayout(decoder), kChroma422);
    }
    // In the refused cases decoder is null here, so JpegDec_Destroy has to accept null. The stream
    // is closed last because an open decoder reads from it.
    JpegDec_Destroy(decoder);
    Stream_Close(stream);
  }
  JpegDecoder* out = nullptr;
  EXPECT_EQ(JpegDec_OpenStream(nullptr, &out), kResultBadArgument);
  EXPECT_EQ(out, nullptr);
}

// A second open on an open handle answers kJpegOk but changes nothing. The second file differs in
// size and in colour type, 8 x 8 grey against 40 x 24 YCbCr, so either query would reveal a
// replaced picture.
TEST(OwnJpegDecFront, OpeningAnOpenHandleKeepsTheFirstPicture) {
  Decoder decoder(owndec::Fixture(40, 24, kChroma444));
  ASSERT_EQ(decoder.result(), kJpegOk);
  Bytes other = owndec::Fixture(8, 8, kChromaGrey);
  Stream* stream = Stream_OpenMemory(other.data(), static_cast<int32_t>(other.size()));
  const JpegInputOptions none = {};
  EXPECT_EQ(JpegDec_Open(decoder.handle(), stream, &none, kJpegDecIndexBudget), kJpegOk);
  JpegSize size = {};
  EXPECT_EQ(JpegDec_GetSize(decoder.handle(), &size), kJpegOk);
  EXPECT_EQ(size.width, 40);
  EXPECT_EQ(JpegDec_GetColorType(decoder.handle()), kJpegColorYcc);
  Stream_Close(stream);
}

// A zeroed JpegDecoder counts as closed. There is no common error value for the queries: those
// returning a number or a pointer each have their own default, which callers must know.
TEST(OwnJpegDecFront, ClosedHandleAnswersItsDefaults) {
  JpegDecoder closed = {};
  // The size starts non-zero so that the 0 below proves the failed query clears its output.
  JpegSize size = {5, 5};
  EXPECT_EQ(JpegDec_GetSize(&closed, &size), kJpegNotOpen);
  EXPECT_EQ(size.width, 0);
  // A null argument is reported before the closed state: the same handle gave kJpegNotOpen one
  // call earlier. The two DecodeRgb calls below show the same order.
  EXPECT_EQ(JpegDec_GetSize(&closed, nullptr), kJpegBadArgument);
  EXPECT_EQ(JpegDec_GetBitsPerPixel(&closed), -1);
  EXPECT_EQ(JpegDec_GetColorType(&closed), 255);
  EXPECT_EQ(JpegDec_GetChromaLayout(&closed), 0);
  EXPECT_EQ(JpegDec_GetTables(&closed), nullptr);
  EXPECT_EQ(JpegDec_SetProgress(nullptr, nullptr, nullptr), kJpegCodingFailed);
  EXPECT_EQ(JpegDec_SetProgress(&closed, nullptr, nullptr), kJpegNotOpen);
  EXPECT_EQ(JpegDec_SetIdctMode(&closed, 1), kJpegBadArgument);
  Rect r = {0, 0, 8, 8};
  uint8_t pixel = 0;
  EXPECT_EQ(JpegDec_DecodeRgb(&closed, &r, &pixel, 1, 1, 4), kJpegNotOpen);
  EXPECT_EQ(JpegDec_DecodeRgb(&closed, nullptr, &pixel, 1, 1, 4), kJpegBadArgument);
  EXPECT_EQ(JpegDec_Close(&closed), kJpegOk);
  // Starts non-null for the same reason as the size above: the null afterwards must come from the
  // call.
  JpegDecoder* handle = &closed;
  EXPECT_EQ(JpegDec_GetHandle(&closed, &handle), kResultBadArgument);
  EXPECT_EQ(handle, nullptr);
}

TEST(OwnJpegDecFront, SetScaleAcceptsOnlyEqualPowersOfTwoUpToEight) {
  Decoder decoder(owndec::Fixture(100, 60, kChroma420));
  ASSERT_EQ(decoder.result(), kJpegOk);
  struct Case {
    int32_t sx, sy, result;
  };
  const Case cases[] = {{2, 4, kJpegBadArgument}, {3, 3, kJpegBadArgument},  {0, 0, kJpegBadArgument},
                        {16, 16, kJpegBadArgument}, {-1, -1, kJpegBadArgument}, {8, 8, kJpegOk},
                        {2, 2, kJpegOk}};
  // Holds the scale that should be in force: 1 after opening, then the last accepted one. Reading
  // the scale back after each case shows that a refused value leaves the earlier one in place.
  JpegSize current = {1, 1};
  for (const Case& c : cases) {
    JpegSize scale = {c.sx, c.sy};
    EXPECT_EQ(JpegDec_SetScale(decoder.handle(), &scale), c.result) << c.sx << "," << c.sy;
    if (c.result == kJpegOk) current = scale;
    JpegSize now = {};
    EXPECT_EQ(JpegDec_GetScale(decoder.handle(), &now), kJpegOk);
    EXPECT_EQ(now.width, current.width);
    EXPECT_EQ(now.height, current.height);
  }
  // The last accepted scale is 2, set after 8, so a scale can also be lowered again: 100 / 2 = 50
  // and 60 / 2 = 30.
  JpegSize scaled = {};
  EXPECT_EQ(JpegDec_GetScaledSize(decoder.handle(), &scaled), kJpegOk);
  EXPECT_EQ(scaled.width, 50);
  EXPECT_EQ(scaled.height, 30);
}

TEST(OwnJpegDecFront, RectanglesAlignToTheMcuGrid) {
  Decoder decoder(owndec::Fixture(100, 100, kChroma420));
  ASSERT_EQ(decoder.result(), kJpegOk);
  struct Case {
    Rect in, out;
  };
  // Outward alignment clips to the picture and widens to whole 16 x 16 MCUs. Right edge 17 grows
  // to 32, left edge 90 drops to 80, and the far edge stops at the picture's 100 instead of the
  // grid's 112.
  const Case outward[] = {{{-5, -5, 17, 9}, {0, 0, 32, 16}},
                          {{90, 90, 120, 120}, {80, 80, 100, 100}},
                          {{16, 16, 32, 32}, {16, 16, 32, 32}}};
  for (const Case& c : outward) {
    Rect out = {};
    EXPECT_EQ(JpegDec_AlignRect(decoder.handle(), &c.in, &out), kResultOk);
    EXPECT_TRUE(SameRect(out, c.out)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;
  }
  struct ScaledCase {
    int32_t scale;
    Rect in, out;
  };
  // Inward alignment keeps whole MCUs only, on a grid of 16 / scale pixels: left 1 rises to 16 and
  // right 40 drops to 32. An edge inside the last, partial MCU counts as the picture's end, so 97
  // becomes 100 at scale 1 and 49 becomes 50 at scale 2. A rectangle without a whole MCU comes
  // back empty.
  const ScaledCase inward[] = {
      {1, {0, 0, 1, 1}, {0, 0, 0, 0}},          {1, {80, 80, 100, 100}, {80, 80, 100, 100}},
      {1, {1, 1, 40, 40}, {16, 16, 32, 32}},    {1, {0, 0, 97, 99}, {0, 0, 100, 100}},
      {2, {0, 0, 50, 50}, {0, 0, 50, 50}},      {2, {8, 8, 41, 45}, {8, 8, 40, 40}},      {2, {0, 0, 10, 49}, {0, 0, 8, 50}},
      {8, {0, 0, 13, 13}, {0, 0, 12, 12}},      {4, {-3, -3, 1000, 1000}, {0, 0, 25, 25}},
  };
  for (const ScaledCase& c : inward) {
    JpegSize scale = {c.scale, c.scale};
    ASSERT_EQ(JpegDec_SetScale(decoder.handle(), &scale), kJpegOk);
    Rect r = c.in;
    EXPECT_EQ(JpegDec_AlignRectToMcu(decoder.handle(), &r), kJpegOk);
    EXPECT_TRUE(SameRect(r, c.out)) << "scale " << c.scale << ": " << r.left << "," << r.top << "," << r.right << ","
                                    << r.bottom;
  }
}

TEST(OwnJpegDecFront, BufferLayoutsFollowTheSampling) {
  struct Case {
    int32_t layout;
    int32_t kind, planar;
    // Width1 and height1 belong to plane 1 and stay 0 where the layout has a single plane. Stride0
    // and size0 are bytes of plane 0. Strides are padded: 37 x 3 = 111 bytes become 112, and 37
    // become 40. Halved chroma sides round up, 37 to 19 and 23 to 12.
    int planes, width1, height1, stride0, size0;
  };
  // 37 x 23 picture, whole region.
  const Case cases[] = {
      {kChroma420, kJpegDecodeRows, 0, 1, 0, 0, 112, 112 * 23},
      {kChromaGrey, kJpegDecodeRows, 0, 1, 0, 0, 40, 40 * 23},
      {kChroma420, kJpegDecodePlanes, 1, 3, 19, 12, 40, 40 * 23},
      {kChroma422, kJpegDecodePlanes, 1, 3, 19, 23, 40, 40 * 23},
      {kChroma440, kJpegDecodePlanes, 1, 3, 37, 12, 40, 40 * 23},
      {kChroma444, kJpegDecodePlanes, 1, 3, 37, 23, 40, 40 * 23},
      {kChromaGrey, kJpegDecodePlanes, 1, 1, 0, 0, 40, 40 * 23},
      // 3 x 2 MCUs of 6 blocks of 128 bytes
      {kChroma420, kJpegDecodeCoefficients, 1, 1, 0, 0, 3 * 6 * 128, 2 * 3 * 6 * 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " kind " << c.kind);
    Decoder decoder(owndec::Fixture(37, 23, c.layout));
    ASSERT_EQ(decoder.result(), kJpegOk);
    Rect all = {0, 0, 37, 23};
    DecodeLayout layout = {};
    ASSERT_EQ(JpegDec_GetBufferLayout(decoder.handle(), &all, c.kind, c.planar, &layout), kJpegOk);
    EXPECT_EQ(layout.planeCount, c.planes);
    EXPECT_EQ(layout.width, 37);
    EXPECT_EQ(layout.height, 23);
    EXPECT_EQ(layout.planeWidth[1], c.width1);
    EXPECT_EQ(layout.planeHeight[1], c.height1);
    EXPECT_EQ(layout.planeStride[0], c.stride0);
    EXPECT_EQ(layout.planeSize[0], c.size0);
    EXPECT_EQ(layout.blocksPerMcu, decoder.state()->blocksPerMcu);
    // The decoder and rectangle are the ones just accepted, so kind 7 alone causes the refusal.
    EXPECT_EQ(JpegDec_GetBufferLayout(decoder.handle(), &all, 7, 0, &layout), kJpegBadArgument);
  }
}

TEST(OwnJpegDecFront, TooSmallBuffersAreRefusedBeforeAnythingIsWritten) {
  Decoder decoder(owndec::Fixture(32, 32, kChroma420));
  ASSERT_EQ(decoder.result(), kJpegOk);
  Rect all = {0, 0, 32, 32};
  // Exactly the 32 rows of 32 x 3 = 96 bytes the decode needs. The 0xAA filling shows up any byte
  // written before a refusal.
  std::vector<uint8_t> rows(96 * 32, 0xAA);
  struct Case {
    const char* name;
    int32_t width, height, stride;
  };
  // Each case is short by one in a single value, so every check has to catch it alone.
  const Case cases[] = {{"one column short", 31, 32, 96}, {"one row short", 32, 31, 96}, {"stride short", 32, 32, 95}};
  for (const Case& c : cases) {
    EXPECT_EQ(JpegDec_DecodeRgb(decoder.handle(), &all, rows.data(), c.width, c.height, c.stride), kJpegCodingFailed)
        << c.name;
    EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](uint8_t v) { return v == 0xAA; })) << c.name;
  }
  // The picture is 2 x 2 MCUs of six blocks of 64 coefficients. Size and stride fit, and only the
  // last argument, 4 blocks per MCU instead of 6, is wrong.
  std::vector<int16_t> coefficients(4 * 6 * 64);
  EXPECT_EQ(JpegDec_DecodeCoefficients(decoder.handle(), &all, coefficients.data(), 32, 32, 2 * 6 * 128, 4),
            kJpegCodingFailed)
      << "block count differs";
  // All three planes may share one buffer because the call is refused: the first stride is 31 for
  // a plane 32 wide.
  uint8_t* planes[3] = {rows.data(), rows.data(), rows.data()};
  const int32_t narrow[3] = {31, 16, 16};
  EXPECT_EQ(JpegDec_DecodeYuv(decoder.handle(), &all, planes, 32, 32, narrow), kJpegCodingFailed);
  // The decoder stays open and decodes after the refusals.
  EXPECT_EQ(JpegDec_DecodeRgb(decoder.handle(), &all, rows.data(), 32, 32, 96), kJpegOk);
}

}  // namespace
