/*
 * Checks how a decoder is chosen and opened for a stream, how picture facts are read from its
 * session, and how a JPEG is recoded through a transformer component. The fixture supplies a
 * component registry, a pool tied to it and a memory stream; tests install scripted fakes, or the
 * libjpeg decoder, and run the binding against them. A script tells its fake what to answer and
 * also records what was done to it, so tests can compare positions and count releases.
 */
#include "Pixolet/imaging/codec_binding.h"

#include <gtest/gtest.h>

#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "fake_codecs.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// Levels a fake decoder reports. The choice argument is coded differently: 1 asks for a row
// decoder, 2 for a region decoder and 3 accepts either, and on success it comes back as 1 or 2 for
// the kind found.
constexpr int32_t kRowLevel = 2, kRegionLevel = 4;

class CodecBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ASSERT_EQ(BlockPool_Create(&pool_), kResultOk);
    // Codec_RecodeJpeg is handed the pool but no registry, so it has to reach the transformer
    // through this link.
    BlockPool_SetRegistry(pool_, manager_);
    stream_ = Stream_OpenMemory(bytes_.data(), static_cast<int32_t>(bytes_.size()));
    ASSERT_NE(stream_, nullptr);
  }
  void TearDown() override {
    // The session goes before the stream and registry it was opened from. A test that destroys it
    // earlier must set session_ back to null, or it would be destroyed twice.
    if (session_) CodecSession_Destroy(session_);
    Stream_Close(stream_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
  }
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  std::vector<uint8_t> bytes_ = std::vector<uint8_t>(64, 0xAB);
  Stream* stream_ = nullptr;
  CodecSession* session_ = nullptr;
};

struct DecoderSpec {
  uint32_t subType;
  uint32_t priority;
  int32_t level;
  ResultCode openResult;
};
struct ChoiceCase {
  const char* name;
  std::vector<DecoderSpec> decoders;  // registered as 0x100, 0x101, ...
  FileType fileType;
  int32_t choiceIn;
  ResultCode result;
  int32_t choiceOut;    // unchanged on failure
  uint32_t chosenSlot;  // the decoder whose session comes back
};

class CodecChoiceTest : public CodecBindingTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(CodecChoiceTest, PicksTheDecoderAskedFor) {
  const ChoiceCase& c = GetParam();
  // Sized before the loop, since the fakes are given pointers to the elements and growing the
  // vector later could move them.
  std::vector<FakeDecoderScript> scripts(c.decoders.size());
  for (size_t i = 0; i < c.decoders.size(); ++i) {
    scripts[i].level = c.decoders[i].level;
    scripts[i].openResult = c.decoders[i].openResult;
    scripts[i].width = 100 + static_cast<int32_t>(i);  // tells the sessions apart
    FakeDecoder_Install(manager_, static_cast<int32_t>(i), 0x100 + static_cast<uint32_t>(i), c.decoders[i].subType,
                        c.decoders[i].priority, &scripts[i]);
  }
  ASSERT_EQ(Stream_Seek(stream_, kSeekBegin, 10), 0);  // as for a thumbnail inside a file
  int32_t choice = c.choiceIn;
  EXPECT_EQ(Codec_OpenDecoder(stream_, c.fileType, manager_, &choice, &session_), c.result);
  EXPECT_EQ(choice, c.choiceOut);
  if (c.result == kResultOk) {
    ASSERT_NE(session_, nullptr);
    int32_t width = 0;
    ASSERT_EQ(Codec_GetDecodedInfo(session_, &width, nullptr, nullptr), kResultOk);
    EXPECT_EQ(width, 100 + static_cast<int32_t>(c.chosenSlot));
  } else {
    EXPECT_EQ(session_, nullptr);
    EXPECT_EQ(Stream_Tell(stream_), 10);
  }
  // Every decoder tried started at the entry position; the refused ones
  // were released.
  for (size_t i = 0; i < scripts.size(); ++i) {
    for (int32_t position : scripts[i].openPositions) EXPECT_EQ(position, 10) << "decoder " << i;
    // opened minus released is the number of live sessions: 1 for the winner, 0 for a decoder that
    // was skipped or refused. chosenSlot has no meaning in the failure cases.
    const int32_t kept = c.result == kResultOk && i == c.chosenSlot ? 1 : 0;
    EXPECT_EQ(scripts[i].opened - scripts[i].released, kept) << "decoder " << i;
  }
  CodecSession_Destroy(session_);  // before the scripts go
  session_ = nullptr;
}

constexpr uint32_t kJpeg = kSubTypeJpeg;
// The inner braces list sub type, priority, level and open result, where 0 lets the open succeed.
// With choice 3 a region decoder of priority 1 beats a row decoder of priority 9; within one level
// the higher priority goes first. kFileTypeTiff does not narrow the search, so the BMP and WBMP
// decoders compete and priority 2 wins with slot 1. When nothing opens, the result is the open
// error, or kResultNotSupported if no decoder qualified.
INSTANTIATE_TEST_SUITE_P(
    Cases, CodecChoiceTest,
    ::testing::Values(
        ChoiceCase{"RowDecoderOnly", {{kJpeg, 3, kRowLevel, 0}}, kFileTypeJpeg, 3, kResultOk, 1, 0},
        ChoiceCase{"RowDecoderRefusedForRegions", {{kJpeg, 3, kRowLevel, 0}}, kFileTypeJpeg, 2, kResultNotSupported, 2, 0},
        ChoiceCase{"RegionBeatsHigherPriorityRows",
                   {{kJpeg, 9, kRowLevel, 0}, {kJpeg, 1, kRegionLevel, 0}}, kFileTypeJpeg, 3, kResultOk, 2, 1},
        ChoiceCase{"RowsOnlyTakesTheBestRowDecoder",
                   {{kJpeg, 9, kRowLevel, 0}, {kJpeg, 1, kRegionLevel, 0}}, kFileTypeJpeg, 1, kResultOk, 1, 0},
        ChoiceCase{"RegionDecoderIsNoRowDecoder", {{kJpeg, 3, kRegionLevel, 0}}, kFileTypeJpeg, 1, kResultNotSupported, 1, 0},
        ChoiceCase{"OtherFileTypeIgnored", {{kSubTypeBmp, 3, kRowLevel, 0}}, kFileTypeJpeg, 3, kResultNotSupported, 3, 0},
        ChoiceCase{"UnknownTypeSearchesAll",
                   {{kSubTypeBmp, 1, kRowLevel, 0}, {kSubTypeWbmp, 2, kRowLevel, 0}}, kFileTypeTiff, 3, kResultOk, 1, 1},
        ChoiceCase{"FailedOpenFallsThrough",
                   {{kJpeg, 9, kRowLevel, kResultReadFailed}, {kJpeg, 1, kRowLevel, 0}}, kFileTypeJpeg, 3, kResultOk, 1, 1},
        ChoiceCase{"LastFailureIsTheResult", {{kJpeg, 3, kRowLevel, kResultReadFailed}}, kFileTypeJpeg, 3,
                   kResultReadFailed, 3, 0},
        ChoiceCase{"NoDecoder", {}, kFileTypeJpeg, 3, kResultNotSupported, 3, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(CodecBindingTest, DecodedInfoWrittenOnlyWhenBothPropertiesAnswer) {
  FakeDecoderScript script;
  script.width = 40;
  script.height = 30;
  script.bits = -1;  // no bits-per-pixel property
  FakeDecoder_Install(manager_, 0, 0x100, kJpeg, 3, &script);
  int32_t choice = 3;
  ASSERT_EQ(Codec_OpenDecoder(stream_, kFileTypeJpeg, manager_, &choice, &session_), kResultOk);
  // The marker -7 reveals an output written too early: the fake knows its size, 40 x 30, yet width
  // and height must stay untouched because the bits query fails.
  int32_t width = -7, height = -7, bits = -7;
  EXPECT_EQ(Codec_GetDecodedInfo(session_, &width, &height, &bits), kResultNotSupported);
  EXPECT_EQ(width, -7);
  EXPECT_EQ(height, -7);
  EXPECT_EQ(bits, -7);
  EXPECT_EQ(Codec_GetDecodedInfo(nullptr, &width, &height, &bits), kResultBadArgument);
}

TEST_F(CodecBindingTest, LibjpegDecoderIsARowDecoder) {
  const jpegfix::Image picture = jpegfix::GradientImage(48, 20, 3);
  std::vector<uint8_t> jpeg = jpegfix::Encode(picture);
  ASSERT_FALSE(jpeg.empty());
  Stream* file = Stream_OpenMemory(jpeg.data(), static_cast<int32_t>(jpeg.size()));
  ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kJpeg, 3, IjgDecoderComp_Create);
  int32_t choice = 2;
  // Choice 2 asks for region decoding, which this decoder lacks. The stream must come back at 0 so
  // that the second attempt reads the JPEG from its first byte.
  EXPECT_EQ(Codec_OpenDecoder(file, kFileTypeJpeg, manager_, &choice, &session_), kResultNotSupported);
  EXPECT_EQ(Stream_Tell(file), 0);
  choice = 3;
  ASSERT_EQ(Codec_OpenDecoder(file, kFileTypeJpeg, manager_, &choice, &session_), kResultOk);
  EXPECT_EQ(choice, 1);
  int32_t width = 0, height = 0, bits = 0;
  ASSERT_EQ(Codec_GetDecodedInfo(session_, &width, &height, &bits), kResultOk);
  EXPECT_EQ(width, 48);
  EXPECT_EQ(height, 20);
  EXPECT_EQ(bits, 24);
  // This session was opened on the local stream, so it has to go before Stream_Close and cannot
  // wait for TearDown.
  CodecSession_Destroy(session_);
  session_ = nullptr;
  Stream_Close(file);
}

TEST_F(CodecBindingTest, FindTransformerTakesTheHighestPriority) {
  EXPECT_EQ(Codec_FindTransformer(manager_), 0u);
  EXPECT_EQ(Codec_FindTransformer(nullptr), 0u);
  FakeTransformerScript script;
  FakeTransformer_Install(manager_, 0x300, 2, &script);
  FakeTransformer_Install(manager_, 0x301, 7, &script);
  EXPECT_EQ(Codec_FindTransformer(manager_), 0x301u);
}

// ---- Codec_RecodeJpeg -------------------------------------------------------

int32_t Answer(int32_t, void* user) { return *static_cast<int32_t*>(user); }

struct RecodeCase {
  const char* name;
  bool installed;
  bool handOutNull;
  ResultCode openResult;
  ResultCode transformResult;
  int32_t exact;
  int32_t progressAnswer;  // what the ImageProgress answers; 0 stops
  ResultCode result;
};

class RecodeTest : public CodecBindingTest, public ::testing::WithParamInterface<RecodeCase> {};

TEST_P(RecodeTest, RestoresTheSourcePosition) {
  const RecodeCase& c = GetParam();
  FakeTransformerScript script;
  script.handOutNull = c.handOutNull;
  script.openResult = c.openResult;
  script.transformResult = c.transformResult;
  if (c.installed) FakeTransformer_Install(manager_, 0x300, 3, &script);
  // Distinct values 0 to 63 make the final comparison catch a copy that starts at the entry
  // position 7 instead of 0.
  for (size_t i = 0; i < bytes_.size(); ++i) bytes_[i] = static_cast<uint8_t>(i);
  Stream* out = Stream_OpenMemory(nullptr, 0);
  ASSERT_EQ(Stream_Seek(stream_, kSeekBegin, 7), 0);
  int32_t answer = c.progressAnswer;
  EXPECT_EQ(Codec_RecodeJpeg(pool_, stream_, out, 3, c.exact, Answer, &answer), c.result);
  EXPECT_EQ(Stream_Tell(stream_), 7);
  // Handing out null counts as a creation with nothing to release, hence the difference of 1 in
  // that case.
  EXPECT_EQ(script.created - script.released, c.handOutNull ? 1 : 0);  // every object made is released
  if (c.result == kResultOk) {
    EXPECT_EQ(script.memoryLimit, 10240u);
    EXPECT_EQ(script.sizeCheckOff, c.exact ? 0 : 1);
    EXPECT_EQ(script.orientation, 3);
    EXPECT_EQ(script.sourcePosition, 0);  // read from the start
    ASSERT_EQ(Stream_GetSize(out), static_cast<int32_t>(bytes_.size()));
    std::vector<uint8_t> written(bytes_.size());
    Stream_Seek(out, kSeekBegin, 0);
    Stream_Read(out, written.data(), static_cast<int32_t>(written.size()));
    EXPECT_EQ(written, bytes_);
  }
  if (c.progressAnswer == 0) {
    // The two callbacks answer in opposite senses: the image progress stops with 0, the
    // transformer's with a non-zero value, so the relay has to invert the answer.
    EXPECT_NE(script.progressAnswer, 0);  // the relay asked to stop
  }
  Stream_Close(out);
}

// Errors from open and transform come back unchanged, while a registry without a transformer gives
// kResultFailed and a null object kResultBadArgument.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecodeTest,
    ::testing::Values(RecodeCase{"Exact", true, false, 0, 0, 1, 1, kResultOk},
                      RecodeCase{"Loose", true, false, 0, 0, 0, 1, kResultOk},
                      RecodeCase{"NoTransformer", false, false, 0, 0, 1, 1, kResultFailed},
                      RecodeCase{"NullObject", true, true, 0, 0, 1, 1, kResultBadArgument},
                      RecodeCase{"OpenFails", true, false, kResultReadFailed, 0, 1, 1, kResultReadFailed},
                      RecodeCase{"TransformRefused", true, false, 0, kResultNotSupported, 1, 1, kResultNotSupported},
                      RecodeCase{"ProgressStops", true, false, 0, 0, 1, 0, kResultCancelled}),
    [](const auto& info) { return info.param.name; });

}  // namespace
