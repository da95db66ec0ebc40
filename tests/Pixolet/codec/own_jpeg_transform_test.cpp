// Lossless DCT-domain transforms: output sizes, the coefficients of every
// transform and crop against jpegtran's, round trips, sampling exchange,
// empty crops, progress stops and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Pixolet/codec/jpeg_transform.h"
#include "tests/Pixolet/codec/own_jpeg_dec_test_util.h"
#include "tests/Pixolet/codec/own_jpeg_test_util.h"
#include "tests/support/jpeg/jpegtran.h"

namespace {

using Bytes = std::vector<uint8_t>;
using jpegfix::Sampling;

// The source file comes from the jpegfix encoder and not from the own one, so a mistake shared by
// the own encoder and decoder cannot hide itself. Grey takes a one-channel picture, the other
// samplings three channels.
Bytes Fixture(int width, int height, Sampling sampling, int restartInterval = 0) {
  jpegfix::EncodeOptions options;
  options.sampling = sampling;
  options.restartInterval = restartInterval;
  options.quality = 75;  // coefficients of both signs at every frequency
  const int channels = sampling == Sampling::kGrey ? 1 : 3;
  return jpegfix::Encode(jpegfix::GradientImage(width, height, channels), options);
}

// What an operation on a started encoder wrote, and its result.
struct Output {
  // Starts at a value other than kJpegOk, so an operation that never ran does not look successful.
  int32_t result = -1;
  Bytes bytes;
};

// Opens the source with the own decoder, starts an encoder from that decoder so that both agree on
// the components and their sampling, and lets the operation move coefficients from one to the
// other. The stream belongs to this function; the caller gets a copy of its bytes.
template <typename Operation>
Output RunOnEncoder(const Bytes& source, Operation operation) {
  owndec::Decoder decoder(source);
  EXPECT_EQ(decoder.result(), kJpegOk);
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  JpegEncoder encoder = {};
  const JpegOutputOptions none = {};
  Output output;
  EXPECT_EQ(JpegEnc_StartFromDecoder(&encoder, decoder.handle(), stream, &none, 100), kJpegOk);
  output.result = operation(decoder.handle(), &encoder);
  // Must come before the contents are read, because finishing writes out what is still buffered
  // and adds the EOI. Its result is not looked at, since stopped and empty operations pass through
  // here too.
  JpegEnc_Finish(&encoder);
  output.bytes = ownjpeg::Contents(stream);
  Stream_Close(stream);
  return output;
}

// The code is an index into kJpegtranArguments, 0 being a plain copy.
Output Transform(const Bytes& source, uint32_t code) {
  return RunOnEncoder(source, [code](JpegDecoder* decoder, JpegEncoder* encoder) {
    return JpegDec_TransformToEncoder(decoder, encoder, code, nullptr, 0);
  });
}

using jpegfix::ExpectSameCoefficients;
using jpegfix::Jpegtran;

// Indexed by transform code. Codes 3, 5, 6 and 7 exchange width and height; the order must stay in
// step with the codes, since the tests pick the reference transform by this index.
const char* const kJpegtranArguments[8] = {
    "",          "-flip horizontal", "-flip vertical", "-rotate 90",
    "-rotate 180", "-rotate 270",    "-transpose",     "-transverse",
};

// A partial edge MCU can stay at the right or bottom but cannot move to the left or top, so a
// transform drops the edges it would move there.
TEST(OwnJpegTransform, TransformedSizes) {
  struct Case {
    int width, height;
    Sampling sampling;
    JpegSize sizes[8];
  };
  // In the first row code 1 brings the right edge to the left, so 100 becomes 6 * 16 = 96. Code 3
  // brings the bottom edge to the left: 60 becomes 48, then the sides are exchanged, giving 48 x
  // 100. Code 6 keeps both edges where they may be partial and trims nothing.
  const Case cases[] = {
      // 4:2:0, MCU 16 x 16: trimmed 96 x 48.
      {100, 60, Sampling::k420,
       {{100, 60}, {96, 60}, {100, 48}, {48, 100}, {96, 48}, {60, 96}, {60, 100}, {48, 96}}},
      // 4:2:2, MCU 16 x 8: trimmed 96 x 56.
      {100, 60, Sampling::k422,
       {{100, 60}, {96, 60}, {100, 56}, {56, 100}, {96, 56}, {60, 96}, {60, 100}, {56, 96}}},
      // Whole MCUs keep their size.
      {64, 32, Sampling::k420,
       {{64, 32}, {64, 32}, {64, 32}, {32, 64}, {64, 32}, {32, 64}, {32, 64}, {32, 64}}},
  };
  for (const Case& c : cases) {
    owndec::Decoder decoder(Fixture(c.width, c.height, c.sampling));
    ASSERT_EQ(decoder.result(), kJpegOk);
    for (uint32_t code = 0; code < 8; ++code) {
      JpegSize size = {};
      ASSERT_EQ(JpegDec_GetTransformedSize(decoder.handle(), &size, code), kJpegOk);
      EXPECT_EQ(size.width, c.sizes[code].width) << c.width << "x" << c.height << " code " << code;
      EXPECT_EQ(size.height, c.sizes[code].height) << c.width << "x" << c.height << " code " << code;
    }
    JpegSize size = {};
    // An unknown code and a missing result pointer fail with different values.
    EXPECT_EQ(JpegDec_GetTransformedSize(decoder.handle(), &size, 8), kJpegCodingFailed);
    EXPECT_EQ(JpegDec_GetTransformedSize(decoder.handle(), nullptr, 0), kJpegBadArgument);
  }
}

// Every code on every sampling, on whole-MCU pictures and on pictures with
// partial edge MCUs (jpegtran -trim drops the same edges).
TEST(OwnJpegTransform, CoefficientsMatchJpegtran) {
  struct Case {
    int width, height;
    Sampling sampling;
    int restartInterval;
  };
  // The last case is 5 MCUs wide with a restart interval of 2, so intervals run across the ends of
  // MCU rows and the decoder has to handle restarts in the middle of a row.
  const Case cases[] = {
      {48, 32, Sampling::k420, 0},  {48, 32, Sampling::k422, 0},   {48, 32, Sampling::k444, 0},
      {48, 32, Sampling::kGrey, 0}, {48, 32, Sampling::k440, 0},   {100, 60, Sampling::k420, 0},
      {45, 29, Sampling::k422, 0},  {21, 13, Sampling::kGrey, 0},  {80, 48, Sampling::k420, 2},
  };
  for (const Case& c : cases) {
    const Bytes source = Fixture(c.width, c.height, c.sampling, c.restartInterval);
    ASSERT_FALSE(source.empty());
    for (uint32_t code = 0; code < 8; ++code) {
      const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " sampling " +
                               std::to_string(static_cast<int>(c.sampling)) + " code " + std::to_string(code);
      const Output output = Transform(source, code);
      ASSERT_EQ(output.result, kJpegOk) << what;
      // Coefficients are compared, not file bytes, so the two files may differ in tables and
      // headers. On whole-MCU pictures -trim has nothing to drop.
      ExpectSameCoefficients(output.bytes, Jpegtran(source, std::string(kJpegtranArguments[code]) + " -trim"),
                             what);
    }
  }
}

TEST(OwnJpegTransform, InverseTransformsRestoreTheSource) {
  struct Case {
    uint32_t first, second;
  };
  // The two rotations, 3 and 5, undo each other; the other codes listed are their own inverse.
  const Case cases[] = {{1, 1}, {2, 2}, {3, 5}, {5, 3}, {4, 4}, {6, 6}, {7, 7}};
  // 64 x 48 is 4 x 6 whole MCUs of 16 x 8. A picture with partial MCUs would lose edges in the
  // first step and could not be restored by the second.
  const Bytes source = Fixture(64, 48, Sampling::k422);
  for (const Case& c : cases) {
    const Output once = Transform(source, c.first);
    ASSERT_EQ(once.result, kJpegOk);
    // The input here is the codec's own output, so this also checks that it can read back what it
    // wrote, including the exchanged sampling of a rotated 4:2:2 picture.
    const Output twice = Transform(once.bytes, c.second);
    ASSERT_EQ(twice.result, kJpegOk);
    ExpectSameCoefficients(twice.bytes, source, "codes " + std::to_string(c.first) + "," + std::to_string(c.second));
  }
}

// Turning the picture turns its MCU as well: 16 x 8 becomes 8 x 16, so luma goes from 2 x 1 to 1 x
// 2 blocks and the 3 x 4 MCUs become 4 x 3.
TEST(OwnJpegTransform, Rotating422ExchangesTheSamplingFactors) {
  const Output output = Transform(Fixture(48, 32, Sampling::k422), 3);
  ASSERT_EQ(output.result, kJpegOk);
  jpegfix::Coefficients coefficients;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(output.bytes, &coefficients));
  EXPECT_EQ(coefficients.width, 32);
  EXPECT_EQ(coefficients.height, 48);
  ASSERT_EQ(coefficients.components.size(), 3u);
  EXPECT_EQ(coefficients.components[0].hSampling, 1);
  EXPECT_EQ(coefficients.components[0].vSampling, 2);
}

TEST(OwnJpegTransform, CropMatchesJpegtranAndAlignsTheRectangle) {
  struct Case {
    Sampling sampling;
    Rect rect;
    // What the call writes back into the rectangle it was given.
    Rect aligned;
    const char* jpegtran;  // "" when nothing is written
  };
  // For {20, 2, 99, 59} at 4:2:2, left goes from 20 to 32 and top from 2 to 8. Right 99 lies in
  // the partial MCU that starts at 96 and bottom 59 in the one that starts at 56, so they go out
  // to the picture's edges, 100 and 60. That leaves 68 x 52. In the last case right 30 would go
  // back to 16, before the new left edge 32, and is held at 32.
  const Case cases[] = {
      {Sampling::k420, {16, 16, 48, 48}, {16, 16, 48, 48}, "-crop 32x32+16+16"},
      // Left and top move inward to the next MCU edge, right and bottom
      // inward too except inside the last, partial MCU.
      {Sampling::k420, {20, 18, 70, 47}, {32, 32, 64, 32}, ""},
      {Sampling::k420, {20, 18, 70, 48}, {32, 32, 64, 48}, "-crop 32x16+32+32"},
      {Sampling::k422, {20, 2, 99, 59}, {32, 8, 100, 60}, "-crop 68x52+32+8"},
      {Sampling::k420, {32, 48, 100, 60}, {32, 48, 100, 60}, "-crop 68x12+32+48"},
      {Sampling::k422, {0, 0, 100, 60}, {0, 0, 100, 60}, "-crop 100x60+0+0"},
      // Inside one MCU, away from the right and bottom edges: empty.
      {Sampling::k420, {18, 18, 30, 30}, {32, 32, 32, 32}, ""},
  };
  for (const Case& c : cases) {
    const Bytes source = Fixture(100, 60, c.sampling);
    // A copy, because the crop replaces it with the aligned rectangle; the lambda captures it by
    // reference so that the change can be checked afterwards.
    Rect rect = c.rect;
    const Output output = RunOnEncoder(source, [&rect](JpegDecoder* decoder, JpegEncoder* encoder) {
      return JpegDec_CropToEncoder(decoder, encoder, &rect, nullptr, 0);
    });
    const std::string what = std::string("crop ") + c.jpegtran;
    // A crop that comes out empty also succeeds, so a caller has to look at the rectangle to tell
    // whether a picture was written.
    ASSERT_EQ(output.result, kJpegOk) << what;
    EXPECT_EQ(rect.left, c.aligned.left) << what;
    EXPECT_EQ(rect.top, c.aligned.top) << what;
    EXPECT_EQ(rect.right, c.aligned.right) << what;
    EXPECT_EQ(rect.bottom, c.aligned.bottom) << what;
    if (*c.jpegtran == '\0') {
      // Only the EOI that finishing an encoder always adds may follow.
      EXPECT_LE(output.bytes.size(), 2u) << what;
      continue;
    }
    ExpectSameCoefficients(output.bytes, Jpegtran(source, c.jpegtran), what);
  }
}

// Records the progress calls and decides whether the work goes on: an answer of 0 continues,
// another value stops it and becomes the result of the operation.
struct ProgressLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
  int32_t answer = 0;
};

// Gets its log through the user pointer given to JpegEnc_SetProgress.
int32_t LogProgress(int32_t done, int32_t total, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->calls.emplace_back(done, total);
  return log->answer;
}

// The callback runs before each MCU row with the number of rows done, then once more with 1 of 1
// at the end. The total counts rows of the output, not of the source.
TEST(OwnJpegTransform, ProgressReportsRowsAndStops) {
  struct Case {
    uint32_t code;
    int32_t answer;
    std::vector<std::pair<int32_t, int32_t>> calls;
  };
  // 48 x 32 at 4:2:0: 3 x 2 MCUs; transposed 2 x 3.
  const Case cases[] = {
      {0, 0, {{0, 2}, {1, 2}, {1, 1}}},
      {3, 0, {{0, 3}, {1, 3}, {2, 3}, {1, 1}}},
      {4, 77, {{0, 2}}},
  };
  const Bytes source = Fixture(48, 32, Sampling::k420);
  for (const Case& c : cases) {
    ProgressLog log;
    log.answer = c.answer;
    const Output output = RunOnEncoder(source, [&](JpegDecoder* decoder, JpegEncoder* encoder) {
      // Needs an encoder that has been started, which RunOnEncoder has done by now; an idle one
      // gives kJpegNotOpen.
      EXPECT_EQ(JpegEnc_SetProgress(decoder, encoder, LogProgress, &log), kJpegOk);
      return JpegDec_TransformToEncoder(decoder, encoder, c.code, nullptr, 0);
    });
    EXPECT_EQ(output.result, c.answer) << "code " << c.code;
    EXPECT_EQ(log.calls, c.calls) << "code " << c.code;
  }
}

// libjpeg's coefficients of a whole-MCU picture as MCU rows of MCUs.
struct McuLayout {
  int blocks = 0;   // per MCU
  int columns = 0;  // MCUs in a row
  int width = 0;    // of an MCU, pixels
};
// Builds the coefficient buffer that the buffer form works on: for each MCU the blocks of the
// first component row by row, then those of the next, 64 values each. Rows lie strideMcus apart,
// and the spare MCUs after a row stay zero. At 4:2:0 an MCU has 4 + 1 + 1 = 6 blocks, or 384
// values.
std::vector<int16_t> McuBuffer(const jpegfix::Coefficients& coefficients, int strideMcus, McuLayout* layout) {
  int maxH = 1, maxV = 1, blocks = 0;
  for (const auto& k : coefficients.components) {
    maxH = std::max(maxH, k.hSampling);
    maxV = std::max(maxV, k.vSampling);
    blocks += k.hSampling * k.vSampling;
  }
  // These divisions drop a remainder, so a partial edge MCU would be left out; callers pass
  // whole-MCU pictures. 48 x 32 at 4:2:0 gives 3 columns and 2 rows.
  const int columns = coefficients.width / (8 * maxH), rows = coefficients.height / (8 * maxV);
  std::vector<int16_t> buffer(static_cast<size_t>(strideMcus) * rows * blocks * 64);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      // With a stride of 8 MCUs, row 1 and column 2 at 4:2:0 start at value (8 + 2) * 384 = 3840.
      // The block loops below advance the pointer through the MCU.
      int16_t* out = buffer.data() + (static_cast<size_t>(r) * strideMcus + c) * blocks * 64;
      for (const auto& k : coefficients.components)
        for (int y = 0; y < k.vSampling; ++y)
          for (int x = 0; x < k.hSampling; ++x, out += 64)
            std::copy_n(k.Block(c * k.hSampling + x, r * k.vSampling + y), 64, out);
    }
  *layout = {blocks, columns, 8 * maxH};
  return buffer;
}

// Here the coefficients come from and go to plain memory instead of an encoder's stream, so their
// placement and the gaps between rows are checked as well as their values.
TEST(OwnJpegTransform, BufferFormMatchesJpegtran) {
  struct Case {
    Sampling sampling;
    int32_t layout;            // ChromaLayout of the source
    int32_t transposedLayout;  // and of a transposed output
  };
  const Case cases[] = {
      {Sampling::k420, kChroma420, kChroma420},
      {Sampling::k422, kChroma422, kChroma440},
      {Sampling::kGrey, kChromaGrey, kChromaGrey},
  };
  // The stride (pixels) leaves spare MCUs after the rows of both pictures.
  const int32_t width = 48, height = 32, stride = 128;
  for (const Case& c : cases) {
    const Bytes file = Fixture(width, height, c.sampling);
    jpegfix::Coefficients original;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(file, &original));
    McuLayout layout;
    // The stride must be given in MCUs, but the MCU width is not known until the layout has been
    // worked out. This first buffer is dropped.
    McuBuffer(original, 64, &layout);  // only for the layout
    const int strideMcus = stride / layout.width;
    const std::vector<int16_t> source = McuBuffer(original, strideMcus, &layout);
    owndec::Decoder decoder(file);
    ASSERT_EQ(decoder.result(), kJpegOk);
    for (uint32_t code = 0; code < 8; ++code) {
      const std::string what = "sampling " + std::to_string(static_cast<int>(c.sampling)) + " code " +
                               std::to_string(code);
      // Rotations by 90 and 270 degrees, transpose and transverse.
      const bool transposes = code == 3 || code == 5 || code == 6 || code == 7;
      ownjpeg::Encoder encoder;
      const int32_t colorType = c.sampling == Sampling::kGrey ? kJpegColorGrey : kJpegColorYcc;
      // The encoder has to be started with the size and sampling of the output. A 4:2:2 source
      // turned on its side therefore needs a 4:4:0 encoder.
      ASSERT_EQ(encoder.Start(transposes ? height : width, transposes ? width : height, colorType,
                              transposes ? c.transposedLayout : c.layout, 100, 0),
                kJpegOk);
      // The filler value makes untouched places visible. At 4:2:0 the source has 2 MCU rows and a
      // transposed output 3, so twice the source size is enough.
      std::vector<int16_t> destination(source.size() * 2, 0x5555);  // room for either MCU row count
      int32_t outWidth = 0, outHeight = 0, outStride = 0;
      ASSERT_EQ(JpegDec_TransformCoefficients(decoder.handle(), encoder.handle(), source.data(), destination.data(),
                                              width, height, stride, &outWidth, &outHeight, &outStride, code),
                kJpegOk)
          << what;
      EXPECT_EQ(outWidth, transposes ? height : width) << what;
      EXPECT_EQ(outHeight, transposes ? width : height) << what;
      EXPECT_EQ(outStride, stride) << what;
      jpegfix::Coefficients expected;
      ASSERT_TRUE(jpegfix::DecodeCoefficients(Jpegtran(file, kJpegtranArguments[code]), &expected)) << what;
      McuLayout out;
      // Laid out with the source's number of MCUs per row, also when the transposed MCUs have
      // another width.
      std::vector<int16_t> wanted = McuBuffer(expected, strideMcus, &out);
      ASSERT_EQ(out.blocks, layout.blocks) << what;
      // MCUs past the end of each destination row are left alone.
      const size_t mcuValues = static_cast<size_t>(out.blocks) * 64;
      // i / mcuValues is the number of the MCU, and its remainder by the stride is the column.
      // Columns past the picture must still hold the filler.
      for (size_t i = 0; i < wanted.size(); ++i)
        if (static_cast<int>((i / mcuValues) % strideMcus) >= out.columns) wanted[i] = 0x5555;
      // Drops the unused room, so that both buffers have the same length.
      destination.resize(wanted.size());
      size_t first = 0;
      while (first < wanted.size() && destination[first] == wanted[first]) ++first;
      EXPECT_EQ(first, wanted.size()) << what << " first difference at MCU " << first / mcuValues << " value "
                                      << first % mcuValues;
    }
  }
}

// Missing handles give kJpegBadArgument and handles that were never opened or started give
// kJpegNotOpen. Most other unusable arguments give kJpegCodingFailed.
TEST(OwnJpegTransform, ArgumentChecks) {
  const Bytes source = Fixture(32, 32, Sampling::k420);
  owndec::Decoder decoder(source);
  ASSERT_EQ(decoder.result(), kJpegOk);
  JpegEncoder idle = {};
  JpegDecoder closed = {};
  Rect rect = {0, 0, 16, 16};
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  const JpegOutputOptions none = {};
  EXPECT_EQ(JpegEnc_StartFromDecoder(nullptr, decoder.handle(), stream, &none, 0), kJpegBadArgument);
  EXPECT_EQ(JpegEnc_StartFromDecoder(&idle, nullptr, stream, &none, 0), kJpegBadArgument);
  EXPECT_EQ(JpegEnc_StartFromDecoder(&idle, &closed, stream, &none, 0), kJpegNotOpen);
  // The encoder is idle in both calls, yet the results differ: a missing callback is reported
  // ahead of an encoder that was not started.
  EXPECT_EQ(JpegEnc_SetProgress(decoder.handle(), &idle, nullptr, nullptr), kJpegCodingFailed);
  EXPECT_EQ(JpegEnc_SetProgress(decoder.handle(), &idle, LogProgress, nullptr), kJpegNotOpen);
  EXPECT_EQ(JpegDec_TransformToEncoder(nullptr, &idle, 0, nullptr, 0), kJpegBadArgument);
  EXPECT_EQ(JpegDec_TransformToEncoder(decoder.handle(), &idle, 0, nullptr, 0), kJpegNotOpen);
  EXPECT_EQ(JpegDec_CropToEncoder(decoder.handle(), &idle, &rect, nullptr, 0), kJpegNotOpen);
  Stream_Close(stream);
  {
    // An encoder of another sampling would get blocks of the wrong components.
    ownjpeg::Encoder grey;
    // The decoder's MCU has 6 blocks from three components, this encoder's has one.
    ASSERT_EQ(grey.Start(32, 32, kJpegColorGrey, kChromaGrey, 100, 0), kJpegOk);
    EXPECT_EQ(JpegDec_TransformToEncoder(decoder.handle(), grey.handle(), 1, nullptr, 0), kJpegCodingFailed);
    EXPECT_EQ(JpegDec_CropToEncoder(decoder.handle(), grey.handle(), &rect, nullptr, 0), kJpegCodingFailed);
  }

  // The buffer form: 32 x 32 at 4:2:0 is 2 x 2 MCUs of 6 blocks.
  ownjpeg::Encoder encoder;
  ASSERT_EQ(encoder.Start(32, 32, kJpegColorYcc, kChroma420, 100, 0), kJpegOk);
  // The source is all ones and the destination all zeros, so a single coefficient copied by a
  // refused call would show.
  std::vector<int16_t> from(4 * 6 * 64, 1), to(4 * 6 * 64, 0);
  struct BufferCase {
    const char* name;
    JpegDecoder* decoder;
    JpegEncoder* encoder;
    const int16_t* source;
    int16_t* destination;
    int32_t stride;
    uint32_t code;
    int32_t result;
  };
  // Each row spoils one argument of an otherwise valid call. In the last one, 16 pixels hold one
  // MCU, but a row of the 32-pixel picture needs two.
  const BufferCase cases[] = {
      {"no encoder", decoder.handle(), nullptr, from.data(), to.data(), 32, 0, kJpegBadArgument},
      {"encoder not started", decoder.handle(), &idle, from.data(), to.data(), 32, 0, kJpegNotOpen},
      {"closed decoder", &closed, encoder.handle(), from.data(), to.data(), 32, 0, kJpegNotOpen},
      {"no source", decoder.handle(), encoder.handle(), nullptr, to.data(), 32, 0, kJpegCodingFailed},
      {"no destination", decoder.handle(), encoder.handle(), from.data(), nullptr, 32, 0, kJpegCodingFailed},
      {"code 8", decoder.handle(), encoder.handle(), from.data(), to.data(), 32, 8, kJpegCodingFailed},
      {"stride narrower than a row", decoder.handle(), encoder.handle(), from.data(), to.data(), 16, 1,
       kJpegCodingFailed},
  };
  for (const BufferCase& c : cases) {
    int32_t w = 0, h = 0, s = 0;
    EXPECT_EQ(JpegDec_TransformCoefficients(c.decoder, c.encoder, c.source, c.destination, 32, 32, c.stride, &w, &h,
                                            &s, c.code),
              c.result)
        << c.name;
  }
  // Checked once after the whole table: none of the refused calls may have written to the shared
  // destination.
  EXPECT_TRUE(std::all_of(to.begin(), to.end(), [](int16_t v) { return v == 0; }));

  // A stop at the first MCU leaves the destination untouched.
  ProgressLog log;
  log.answer = 9;
  // The earlier calls on this encoder were refused before doing any work, so it can still be used
  // for a valid one.
  ASSERT_EQ(JpegEnc_SetProgress(decoder.handle(), encoder.handle(), LogProgress, &log), kJpegOk);
  int32_t w = 0, h = 0, s = 0;
  EXPECT_EQ(JpegDec_TransformCoefficients(decoder.handle(), encoder.handle(), from.data(), to.data(), 32, 32, 32, &w,
                                          &h, &s, 4),
            9);
  EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}}));
  EXPECT_TRUE(std::all_of(to.begin(), to.end(), [](int16_t v) { return v == 0; }));

  // A code outside 0..7 writes nothing and answers 0.
  const Output output = Transform(source, 8);
  EXPECT_EQ(output.result, kJpegOk);
  // At most the two bytes of the EOI that finishing adds.
  EXPECT_LE(output.bytes.size(), 2u);
}

}  // namespace
