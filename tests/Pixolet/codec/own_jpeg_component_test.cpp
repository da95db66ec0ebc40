// The own JPEG decoder and encoder components through the ComponentManager
// and a CodecSession; libjpeg-turbo (jpeg_fixtures) makes the sources and
// checks the files written.
#include <gtest/gtest.h>

#include <vector>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/jpeg_component.h"
#include "ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using ijgtest::Bytes;
using ijgtest::MemStream;
using jpegfix::Sampling;

// Encoded JPEG bytes go into a memory stream, a component made by id is opened over it and then
// driven through its slot table, and result codes, properties and pixels are compared with
// expected values. In the decoder tests the stream is declared before the object and outlives it,
// and the object is released by hand. The encoder is tested before it is opened, and again behind
// a codec session that writes a whole file. That file is read back only after the session has been
// destroyed. The manager is the one piece of shared state, and the test framework builds a new one
// for each test.
class OwnJpegComponent : public ::testing::Test {
 protected:
  OwnJpegComponent() {
    manager_.Register(kComponentJpegDecoder, kMainTypeDecoder, JpegDecoderComp_Create);
    manager_.Register(kComponentJpegEncoder, kMainTypeEncoder, JpegEncoderComp_Create);
  }
  // An opened own decoder over `jpeg`; the caller releases it.
  ComponentObject* OpenDecoder(MemStream& stream) {
    // The check of Open is not fatal, because a function that returns a value cannot use the
    // ASSERT macros. A failed open is therefore recorded and the object is still handed back.
    ComponentObject* object = manager_.Create(kComponentJpegDecoder);
    EXPECT_EQ(ijgtest::Slots(object)->component.Open(object, stream.get()), kResultOk);
    return object;
  }
  ijgtest::Manager manager_;
};

Bytes Fixture(int width, int height, Sampling sampling) {
  jpegfix::EncodeOptions options;
  options.sampling = sampling;
  // The channel count has to agree with the sampling: one channel for grey, three for the colour
  // layouts.
  return jpegfix::Encode(jpegfix::GradientImage(width, height, sampling == Sampling::kGrey ? 1 : 3), options);
}

int32_t GetWord(ComponentObject* object, uint32_t id) {
  // The start value -1 is none of the expected values, so a read that leaves the word alone also
  // fails the caller's comparison.
  int32_t value = -1;
  EXPECT_EQ(ijgtest::Slots(object)->GetProperty(object, id, &value, 4), kResultOk);
  return value;
}

TEST_F(OwnJpegComponent, OutputFormatFollowsSampling) {
  struct Case {
    Sampling sampling;
    int32_t format, bits;
  };
  // Each sampling has its own planar format number, and the colour layouts report 24 bits per
  // pixel whatever their subsampling; only grey reports 8.
  const Case cases[] = {{Sampling::kGrey, 20, 8},  {Sampling::k420, 86, 24}, {Sampling::k422, 84, 24},
                        {Sampling::k440, 83, 24}, {Sampling::k444, 85, 24}};
  for (const Case& c : cases) {
    // The stream lives to the end of the loop body, which is after the Release that ends the
    // object's use of it.
    MemStream stream(Fixture(40, 24, c.sampling));
    ComponentObject* object = OpenDecoder(stream);
    EXPECT_EQ(GetWord(object, kCodecPropOutputFormat), c.format);
    EXPECT_EQ(GetWord(object, kCodecPropBitsPerPixel), c.bits);
    EXPECT_EQ(GetWord(object, kCodecPropRowMode), 4);
    uint32_t id = 0;
    EXPECT_EQ(ijgtest::Slots(object)->component.GetComponentId(object, &id), kResultOk);
    EXPECT_EQ(id, kComponentJpegDecoder);
    ijgtest::Slots(object)->component.Release(object);
  }
}

// 100 x 75: scale d gives {ceil(100 / d), ceil(75 / d)}; anything else 3
// with the scale back at 1.
TEST_F(OwnJpegComponent, OutputSizeChoosesExactScale) {
  struct Case {
    int32_t wanted[2];
    ResultCode result;
    int32_t got[2];
  };
  // With d = 2 the height is ceil(37.5) = 38, so {50, 38} is taken and {50, 37} refused. With d =
  // 8 the size is ceil(12.5) by ceil(9.375), that is {13, 10}. Both dimensions must fit the same
  // d.
  const Case cases[] = {{{50, 38}, kResultOk, {50, 38}},   {{25, 19}, kResultOk, {25, 19}},
                        {{13, 10}, kResultOk, {13, 10}},   {{100, 75}, kResultOk, {100, 75}},
                        {{30, 30}, kResultNotSupported, {100, 75}}, {{50, 37}, kResultNotSupported, {100, 75}}};
  MemStream stream(Fixture(100, 75, Sampling::k420));
  ComponentObject* object = OpenDecoder(stream);
  const CodecInterface* slots = ijgtest::Slots(object);
  for (const Case& c : cases) {
    // The cases are const, so the call gets a writable copy; a property call may write to the
    // caller's memory, as the encoder does with its input format.
    int32_t wanted[2] = {c.wanted[0], c.wanted[1]};
    EXPECT_EQ(slots->SetProperty(object, kCodecPropOutputSize, wanted, 8), c.result) << c.wanted[0];
    int32_t size[2] = {};
    EXPECT_EQ(slots->GetProperty(object, kCodecPropOutputSize, size, 8), kResultOk);
    EXPECT_EQ(size[0], c.got[0]);
    EXPECT_EQ(size[1], c.got[1]);
  }
  slots->component.Release(object);
}

TEST_F(OwnJpegComponent, PropertyErrors) {
  MemStream stream(Fixture(32, 16, Sampling::k420));
  ComponentObject* unopened = manager_.Create(kComponentJpegDecoder);
  Rect rect{0, 0, 16, 16};
  // A setter called before Open answers kResultDuplicate, even with a well-formed rectangle of the
  // right size.
  EXPECT_EQ(ijgtest::Slots(unopened)->SetProperty(unopened, kCodecPropSourceRect, &rect, 16), kResultDuplicate);
  ijgtest::Slots(unopened)->component.Release(unopened);

  ComponentObject* object = OpenDecoder(stream);
  const CodecInterface* slots = ijgtest::Slots(object);
  // A rectangle takes 16 bytes. The two wrong sizes give different codes: 12 bytes fail with
  // kResultFailed, 3 bytes with kResultBadArgument.
  EXPECT_EQ(slots->SetProperty(object, kCodecPropSourceRect, &rect, 12), kResultFailed);
  EXPECT_EQ(slots->SetProperty(object, kCodecPropSourceRect, &rect, 3), kResultBadArgument);
  // A property that exists but cannot be set gives kResultNotSupported, while an id the decoder
  // does not know gives kResultBadArgument.
  EXPECT_EQ(slots->SetProperty(object, kCodecPropBitsPerPixel, &rect, 4), kResultNotSupported);
  EXPECT_EQ(slots->SetProperty(object, 0x7777, &rect, 4), kResultBadArgument);
  int32_t size[2];
  EXPECT_EQ(slots->GetProperty(object, kCodecPropImageSize, size, 4), kResultBadArgument);
  EXPECT_EQ(slots->GetProperty(object, kCodecPropPalette, size, 8), kResultBadArgument);
  EXPECT_EQ(slots->GetProperty(object, kCodecPropUnused1501, size, 8), kResultNotSupported);
  slots->component.Release(object);
}

// A grey region decoded in one call, whatever count is asked, matches
// libjpeg's decode of the same rows.
TEST_F(OwnJpegComponent, ReadRowsDeliversWholeRegionAtOnce) {
  const Bytes jpeg = Fixture(64, 48, Sampling::kGrey);
  jpegfix::Image reference;
  ASSERT_TRUE(jpegfix::DecodeGrey(jpeg, &reference));
  MemStream stream(jpeg);
  ComponentObject* object = OpenDecoder(stream);
  const CodecInterface* slots = ijgtest::Slots(object);
  Rect rect{10, 17, 30, 33};  // aligns outward to {8, 16, 32, 40}
  ASSERT_EQ(slots->SetProperty(object, kCodecPropSourceRect, &rect, 16), kResultOk);
  Rect out{};
  ASSERT_EQ(slots->GetProperty(object, kCodecPropSourceRect, &out, 16), kResultOk);
  EXPECT_EQ(out.left, 8);
  EXPECT_EQ(out.top, 16);
  EXPECT_EQ(out.right, 32);
  EXPECT_EQ(out.bottom, 40);
  // The aligned region is 32 - 8 = 24 columns by 40 - 16 = 24 rows, one byte per grey sample, so a
  // stride of 24 leaves no padding.
  std::vector<uint8_t> plane(24 * 24, 0);
  uint8_t* planes[3] = {plane.data(), nullptr, nullptr};
  const int32_t strides[3] = {24, 0, 0};
  // Both words are outputs as well: one row is asked for and 24 are reported. The first row comes
  // back as the requested top, 17, although the samples start at the aligned row 16, which is why
  // the comparison below adds 16 to y.
  int32_t first = -1, count = 1;
  ASSERT_EQ(slots->ReadRows(object, planes, strides, &first, &count), kResultOk);
  EXPECT_EQ(first, 17);
  EXPECT_EQ(count, 24);
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) worst = std::max(worst, std::abs(plane[y * 24 + x] - *reference.At(8 + x, 16 + y)));
  EXPECT_LE(worst, 2);
  slots->component.Release(object);
}

// The input format is corrected in the caller's word even before Open, as
// the codec session asks then.
TEST_F(OwnJpegComponent, EncoderNormalisesInputFormatBeforeOpen) {
  // Each pair is the format passed in and the format expected back. Formats 34 and 38 are replaced
  // by 86, and the others stay as they are.
  const PixelFormat cases[][2] = {{34, 86}, {35, 35}, {20, 20}, {83, 83}, {84, 84}, {85, 85}, {86, 86}, {38, 86}};
  ComponentObject* object = manager_.Create(kComponentJpegEncoder);
  const CodecInterface* slots = ijgtest::Slots(object);
  for (const auto& c : cases) {
    PixelFormat format = c[0];
    EXPECT_EQ(slots->SetProperty(object, kCodecPropInputFormat, &format, 4), kResultOk);
    EXPECT_EQ(format, c[1]) << c[0];
  }
  int32_t quality = 50;
  // Unlike the input format, the quality is refused until the encoder has been opened.
  EXPECT_EQ(slots->SetProperty(object, kCodecPropQuality, &quality, 4), kResultDuplicate);
  EXPECT_EQ(slots->SetProperty(object, kCodecPropUnused2003, &quality, 4), kResultNotSupported);
  EXPECT_EQ(slots->SetProperty(object, 0x2203, &quality, 4), kResultBadArgument);
  uint32_t id = 0;
  EXPECT_EQ(slots->component.GetComponentId(object, &id), kResultOk);
  EXPECT_EQ(id, kComponentJpegEncoder);
  slots->component.Release(object);
}

// B,G,R rows through a codec session on the own encoder make a file that
// libjpeg decodes close to the source.
TEST_F(OwnJpegComponent, EncoderSessionWritesReadableFile) {
  const jpegfix::Image source = jpegfix::GradientImage(48, 32, 3);
  MemStream out;
  EncoderOpenParams params{out.get(), 48, 32, kPixelFormatBgr24, 11811, 11811};
  CodecSession* session = nullptr;
  ASSERT_EQ(CodecSession_OpenEncoder(manager_.get(), &params, kFileTypeJpeg, kComponentJpegEncoder, &session),
            kResultOk);
  EXPECT_EQ(params.format, kPixelFormatBgr24);
  // Quality is set between opening and the first rows: the component refuses it before Open, and
  // it has to be in place when the rows are encoded.
  int32_t quality = 95;
  EXPECT_EQ(CodecSession_SetProperty(session, kCodecPropQuality, &quality, 4), kResultOk);
  const uint8_t* planes[3] = {source.pixels.data(), nullptr, nullptr};
  const int32_t strides[3] = {48 * 3, 0, 0};
  int32_t count = 32;
  ASSERT_EQ(CodecSession_WriteRows(session, planes, strides, &count), kResultOk);
  // The output is examined only once Destroy has succeeded, so whatever is written on closing is
  // included in the file that libjpeg decodes.
  ASSERT_EQ(CodecSession_Destroy(session), kResultOk);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(ijgtest::Contents(out.get()), &decoded));
  ASSERT_EQ(decoded.width, 48);
  ASSERT_EQ(decoded.height, 32);
  EXPECT_LE(jpegfix::MaxDifference(decoded, source), 16);
}

}  // namespace
