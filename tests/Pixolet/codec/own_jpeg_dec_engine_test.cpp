// The decode engine of the own JPEG decoder: inverse transforms at every
// scale, colour conversion and the three region loops, against
// libjpeg-turbo's decodes and hand-computed samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/Pixolet/codec/own_jpeg_dec_test_util.h"

namespace {

using owndec::Bytes;
using owndec::Decoder;

// Luma of a B,G,R pixel: the YCbCr-to-RGB conversion undone, so that the
// chroma (which libjpeg-turbo interpolates and, at reduced scales, keeps at
// luma resolution, where this decoder replicates it) drops out.
double Luma(const uint8_t* bgr) { return 0.299 * bgr[2] + 0.587 * bgr[1] + 0.114 * bgr[0]; }

int WorstDifference(const jpegfix::Image& own, const jpegfix::Image& reference, bool lumaOnly) {
  int worst = 0;
  for (int y = 0; y < own.height; ++y) {
    for (int x = 0; x < own.width; ++x) {
      if (lumaOnly) {
        worst = std::max(worst, static_cast<int>(std::lround(std::fabs(Luma(own.At(x, y)) - Luma(reference.At(x, y))))));
        continue;
      }
      for (int c = 0; c < own.channels; ++c) worst = std::max(worst, std::abs(own.At(x, y)[c] - reference.At(x, y)[c]));
    }
  }
  return worst;
}

jpegfix::Image Reference(const Bytes& file, int32_t layout, int32_t scale) {
  jpegfix::Image reference;
  const bool ok = layout == kChromaGrey && scale == 1 ? jpegfix::DecodeGrey(file, &reference)
                                                      : jpegfix::DecodeBgr(file, &reference, scale);
  EXPECT_TRUE(ok);
  return reference;
}

// Tolerances against libjpeg-turbo (its jidctint / jidctred and colour
// tables): at scale 1 grey and 4:4:4 pictures come out identical, the luma
// of subsampled ones within 2 levels (colour rounding); reduced scales
// within 3 levels of luma, libjpeg rounding its reduced transforms where
// these truncate.
TEST(OwnJpegDecEngine, GradientPicturesMatchLibjpegAtEveryScale) {
  struct Size {
    int w, h;
  };
  const Size sizes[] = {{100, 100}, {37, 23}, {8, 8}, {1, 1}, {101, 17}};
  for (int32_t layout : {kChroma444, kChroma420, kChroma422, kChroma440}) {
    for (const Size& size : sizes) {
      const Bytes file = owndec::Fixture(size.w, size.h, layout, layout == kChroma422 ? 3 : 0);
      Decoder decoder(file);
      ASSERT_EQ(decoder.result(), kJpegOk);
      for (int32_t scale : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " layout " << layout << " scale " << scale);
        const jpegfix::Image own = decoder.Rows(scale);
        // The scaled size is rounded down here, up in libjpeg.
        ASSERT_EQ(own.width, size.w / scale);
        ASSERT_EQ(own.height, size.h / scale);
        const jpegfix::Image reference = Reference(file, layout, scale);
        if (scale == 1 && layout == kChroma444) {
          EXPECT_EQ(WorstDifference(own, reference, false), 0);
        }
        EXPECT_LE(WorstDifference(own, reference, true), scale == 1 ? 2 : 3);
      }
    }
  }
}

TEST(OwnJpegDecEngine, GreyPicturesMatchLibjpeg) {
  for (int w : {1, 9, 64, 77}) {
    const Bytes file = owndec::Fixture(w, 40, kChromaGrey, w == 64 ? 4 : 0);
    Decoder decoder(file);
    ASSERT_EQ(decoder.result(), kJpegOk);
    for (int32_t scale : {1, 2, 4, 8}) {
      SCOPED_TRACE(testing::Message() << "width " << w << " scale " << scale);
      const jpegfix::Image own = decoder.Rows(scale);
      ASSERT_EQ(own.width, w / scale);
      ASSERT_EQ(own.height, 40 / scale);
      ASSERT_EQ(own.channels, 1);
      jpegfix::Image reference = Reference(file, kChromaGrey, scale);
      if (scale != 1) {  // libjpeg gives B,G,R; all three are the grey value
        jpegfix::Image grey(reference.width, reference.height, 1);
        for (int i = 0; i < grey.width * grey.height; ++i) grey.pixels[i] = reference.pixels[3 * i];
        reference = grey;
      }
      EXPECT_LE(WorstDifference(own, reference, false), scale == 1 ? 0 : 3);
    }
  }
}

// Solid colours: chroma is flat, so replication and interpolation agree
// and every channel must match at every scale and sampling.
TEST(OwnJpegDecEngine, SolidColoursMatchLibjpegInEveryChannel) {
  const uint8_t colours[][3] = {{30, 200, 90}, {250, 10, 128}, {0, 0, 255}};
  for (int32_t layout : {kChroma420, kChroma422, kChroma440, kChroma444}) {
    for (const uint8_t* colour : colours) {
      jpegfix::EncodeOptions options;
      options.sampling = owndec::SamplingOf(layout);
      const Bytes file = jpegfix::Encode(jpegfix::SolidImage(45, 35, 3, colour), options);
      Decoder decoder(file);
      ASSERT_EQ(decoder.result(), kJpegOk);
      for (int32_t scale : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << "layout " << layout << " scale " << scale);
        EXPECT_LE(WorstDifference(decoder.Rows(scale), Reference(file, layout, scale), false), 1);
      }
    }
  }
}

// A grey 8 x 8 picture of one block holding only the DC value d under
// quantiser q.
Bytes DcOnlyGrey(int16_t d, uint16_t q) {
  owndec::Frame frame;
  frame.quant = {std::vector<uint16_t>(64, q)};
  std::vector<int16_t> block(64);
  block[0] = d;
  return owndec::Build(frame, block);
}

TEST(OwnJpegDecEngine, DcOnlyBlockGivesFlatSamples) {
  struct Case {
    int16_t d;
    uint16_t q;
    int full;    // floor((d q + 4) / 8) + 128, clamped
    int eighth;  // floor(d q / 8) + 128, clamped
  };
  const Case cases[] = {
      {10, 3, 132, 131}, {-7, 5, 124, 123}, {0, 99, 128, 128}, {1, 4, 129, 128}, {200, 10, 255, 255}, {-200, 10, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "d " << c.d << " q " << c.q);
    Decoder decoder(DcOnlyGrey(c.d, c.q));
    ASSERT_EQ(decoder.result(), kJpegOk);
    const jpegfix::Image full = decoder.Rows(1);
    ASSERT_EQ(full.pixels.size(), 64u);
    for (uint8_t v : full.pixels) ASSERT_EQ(v, c.full);
    // One sample per block at scale 8: decode the single MCU as planes.
    JpegSize eight = {8, 8};
    ASSERT_EQ(JpegDec_SetScale(decoder.handle(), &eight), kJpegOk);
    uint8_t sample = 0x5A;
    uint8_t* planes[3] = {&sample, nullptr, nullptr};
    const int32_t strides[3] = {4, 0, 0};
    Rect all = {0, 0, 1, 1};
    ASSERT_EQ(JpegDec_DecodeYuv(decoder.handle(), &all, planes, 1, 1, strides), kJpegOk);
    EXPECT_EQ(sample, c.eighth);
  }
}

// A 16 x 16 4:2:0 picture of DC-only blocks: Y blocks y0..y3, Cb, Cr; all
// components select table 0, and the file defines tables 0 and 1.
Bytes DcOnly420(const int16_t dc[6], uint16_t q0, uint16_t q1) {
  owndec::Frame frame;
  frame.width = frame.height = 16;
  frame.components = {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}};
  frame.quant = {std::vector<uint16_t>(64, q0), std::vector<uint16_t>(64, q1)};
  std::vector<int16_t> blocks(6 * 64);
  for (int b = 0; b < 6; ++b) blocks[b * 64] = dc[b];
  return owndec::Build(frame, blocks);
}

TEST(OwnJpegDecEngine, TwoTableColourPictureTakesTableOneForChromaAtFullScaleOnly) {
  const int16_t dc[6] = {8, 16, 24, 32, 40, -40};
  Decoder decoder(DcOnly420(dc, 2, 3));
  ASSERT_EQ(decoder.result(), kJpegOk);
  struct Case {
    int32_t scale;
    int cb, cr;  // expected chroma samples
  };
  // Scale 1: table 1 (q = 3): floor((d q + 4) / 8) + 128. Scale 2: the
  // selected table 0 (q = 2): the 4 x 4 transform gives floor(d q / 8) + 128.
  const Case cases[] = {{1, 128 + 124 / 8, 128 + (-116 >> 3)}, {2, 128 + 80 / 8, 128 + (-80 >> 3)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale);
    JpegSize scale = {c.scale, c.scale};
    ASSERT_EQ(JpegDec_SetScale(decoder.handle(), &scale), kJpegOk);
    const int side = 8 / c.scale;
    std::vector<uint8_t> y(64 * 4), cb(64), cr(64);
    uint8_t* planes[3] = {y.data(), cb.data(), cr.data()};
    const int32_t strides[3] = {2 * side, side, side};
    Rect all = {0, 0, 16, 16};
    ASSERT_EQ(JpegDec_DecodeYuv(decoder.handle(), &all, planes, 2 * side, 2 * side, strides), kJpegOk);
    EXPECT_EQ(cb[0], c.cb);
    EXPECT_EQ(cr[side * side - 1], c.cr);
    // Luma always takes table 0.
    EXPECT_EQ(y[0], c.scale == 1 ? 128 + 20 / 8 : 128 + 16 / 8);
  }
}

TEST(OwnJpegDecEngine, EighthScale420McuIsTwoByTwoPixelsSharingOneChroma) {
  const int16_t dc[6] = {-40, 0, 40, 80, 30, -20};
  Decoder decoder(DcOnly420(dc, 8, 8));
  ASSERT_EQ(decoder.result(), kJpegOk);
  const jpegfix::Image pixels = decoder.Rows(8);
  ASSERT_EQ(pixels.width, 2);
  ASSERT_EQ(pixels.height, 2);
  // Samples d q / 8 + 128 = d + 128; then the JFIF conversion.
  const double cb = 30, cr = -20;
  for (int i = 0; i < 4; ++i) {
    const double y = dc[i] + 128;
    const uint8_t* p = pixels.At(i % 2, i / 2);
    EXPECT_NEAR(p[2], std::clamp(y + 1.402 * cr, 0.0, 255.0), 1.0) << i;
    EXPECT_NEAR(p[1], std::clamp(y - 0.344136 * cb - 0.714136 * cr, 0.0, 255.0), 1.0) << i;
    EXPECT_NEAR(p[0], std::clamp(y + 1.772 * cb, 0.0, 255.0), 1.0) << i;
  }
}

TEST(OwnJpegDecEngine, RegionDecodesEqualTheirPartOfTheWholePicture) {
  const Bytes file = owndec::Fixture(100, 100, kChroma420, 5);
  Decoder decoder(file);
  ASSERT_EQ(decoder.result(), kJpegOk);
  const jpegfix::Image whole = decoder.Rows(1);
  ASSERT_EQ(whole.width, 100);
  struct Case {
    Rect rect;  // already on the MCU grid
  };
  const Case cases[] = {{{16, 32, 48, 64}}, {{80, 80, 100, 100}}, {{0, 96, 100, 100}}, {{48, 0, 64, 16}}};
  for (const Case& c : cases) {
    Rect rect = c.rect;
    const int w = rect.right - rect.left, h = rect.bottom - rect.top, stride = (3 * w + 3) & ~3;
    std::vector<uint8_t> rows(static_cast<size_t>(stride) * h);
    ASSERT_EQ(JpegDec_DecodeRgb(decoder.handle(), &rect, rows.data(), w, h, stride), kJpegOk);
    for (int y = 0; y < h; ++y)
      ASSERT_TRUE(std::equal(rows.begin() + y * stride, rows.begin() + y * stride + 3 * w,
                             whole.At(c.rect.left, c.rect.top + y)))
          << c.rect.left << "," << c.rect.top << " row " << y;
  }
}

TEST(OwnJpegDecEngine, CoefficientRegionsMatchLibjpeg) {
  for (int32_t layout : {kChromaGrey, kChroma420, kChroma422, kChroma444}) {
    const Bytes file = owndec::Fixture(70, 50, layout, 2);
    jpegfix::Coefficients ref;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &ref));
    Decoder decoder(file);
    ASSERT_EQ(decoder.result(), kJpegOk);
    JpegDecState* state = decoder.state();
    const int mw = 8 * state->maxH, mh = 8 * state->maxV;
    Rect rect = {mw + 3, mh, 70, 50};  // aligned inward to the next MCU column
    DecodeLayout layout = {};
    ASSERT_EQ(JpegDec_GetBufferLayout(decoder.handle(), &rect, kJpegDecodeCoefficients, 1, &layout), kJpegOk);
    std::vector<int16_t> out(static_cast<size_t>(layout.planeSize[0]) / 2);
    ASSERT_EQ(JpegDec_DecodeCoefficients(decoder.handle(), &rect, out.data(), layout.width, layout.height,
                                         layout.planeStride[0], layout.blocksPerMcu),
              kJpegOk);
    const int firstColumn = 2, firstRow = 1;
    for (int my = 0; my < layout.planeHeight[0]; ++my) {
      for (int mx = 0; mx < layout.planeWidth[0]; ++mx) {
        const int16_t* mcu = out.data() + my * layout.planeStride[0] / 2 + mx * state->blocksPerMcu * 64;
        for (int b = 0; b < state->blocksPerMcu; ++b) {
          const int16_t* expected = owndec::ReferenceBlock(ref, state, firstColumn + mx, firstRow + my, b);
          if (!expected) continue;
          ASSERT_TRUE(std::equal(expected, expected + 64, mcu + b * 64)) << "mcu " << mx << "," << my;
        }
      }
    }
  }
}

struct ProgressLog {
  int calls = 0;
  int stopAt = 0;  // the call (1-based) that answers `answer`
  int32_t answer = 0;
};
int32_t Progress(int32_t, int32_t, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  return ++log->calls == log->stopAt ? log->answer : 0;
}

TEST(OwnJpegDecEngine, ProgressStopsBeforeTheNextMcuRow) {
  const Bytes file = owndec::Fixture(32, 48, kChroma420);  // 3 MCU rows of 16
  struct Case {
    int stopAt;
    int32_t answer;
    int rowsWritten;
  };
  const Case cases[] = {{1, 7, 0}, {2, 9, 16}, {3, -5, 32}, {4, 21, 48}, {0, 0, 48}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stop at call " << c.stopAt);
    Decoder decoder(file);
    ProgressLog log;
    log.stopAt = c.stopAt;
    log.answer = c.answer;
    ASSERT_EQ(JpegDec_SetProgress(decoder.handle(), Progress, &log), kJpegOk);
    std::vector<uint8_t> rows(96 * 48, 0xAA);
    Rect all = {0, 0, 32, 48};
    EXPECT_EQ(JpegDec_DecodeRgb(decoder.handle(), &all, rows.data(), 32, 48, 96), c.answer);
    for (int y = 0; y < 48; ++y) {
      const bool untouched = std::all_of(rows.begin() + y * 96, rows.begin() + (y + 1) * 96, [](uint8_t v) { return v == 0xAA; });
      EXPECT_EQ(untouched, y >= c.rowsWritten) << "row " << y;
    }
    EXPECT_EQ(log.calls, c.stopAt ? c.stopAt : 4);
  }
  EXPECT_EQ(JpegCodec_MapResult(7), kResultNotSupported);
}

TEST(OwnJpegDecEngine, FastTransformStaysCloseToTheAccurateOne) {
  const Bytes file = owndec::Fixture(64, 48, kChroma444, 0, 95);
  Decoder decoder(file);
  ASSERT_EQ(decoder.result(), kJpegOk);
  const jpegfix::Image accurate = decoder.Rows(1);
  ASSERT_EQ(JpegDec_SetIdctMode(decoder.handle(), 0), kJpegOk);
  const jpegfix::Image fast = decoder.Rows(1);
  ASSERT_EQ(fast.pixels.size(), accurate.pixels.size());
  EXPECT_LE(WorstDifference(fast, accurate, false), 4);
  EXPECT_NE(fast.pixels, accurate.pixels) << "the fast transform is a different one";
}

}  // namespace
