// The lossless transformer component 0x81001801 through the
// ComponentManager: whole-picture transforms and crops against jpegtran,
// the size check, region decoding against libjpeg-turbo's decodes, region
// and block encoding, properties, progress and slot order; and the image
// layer's re-encoding of a JPEG (Codec_RecodeJpeg) through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/codec_binding.h"
#include "ijg_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"
#include "tests/support/jpeg/jpegtran.h"

namespace {

using ijgtest::Bytes;
using ijgtest::MemStream;
using jpegfix::Sampling;

// Grey fixtures are encoded from a one-channel image and the others from three channels, so that
// the pixel data fits the chosen sampling. The sampling also sets the MCU size the tests reckon
// with: 16x16 pixels at 4:2:0, 16x8 at 4:2:2 and 8x8 for grey.
Bytes Fixture(int width, int height, Sampling sampling) {
  jpegfix::EncodeOptions options;
  options.sampling = sampling;
  options.quality = 75;  // coefficients of both signs at many frequencies
  return jpegfix::Encode(jpegfix::GradientImage(width, height, sampling == Sampling::kGrey ? 1 : 3), options);
}

using jpegfix::ExpectSameCoefficients;
using jpegfix::Jpegtran;

// Indexed by the transform code, so the order must stay in step with the component's codes: code 3
// picks "-rotate 90" and code 5 "-rotate 270". Codes 3, 5, 6 and 7 exchange width and height.
const char* const kJpegtranArguments[8] = {
    "",            "-flip horizontal", "-flip vertical", "-rotate 90",
    "-rotate 180", "-rotate 270",      "-transpose",     "-transverse",
};

// A transformer created through the manager and opened on `source`, with
// its output in a growable memory stream.
class Transformer {
 public:
  // The source bytes are copied into source_, so a temporary such as a Fixture() result may be
  // passed. Output_ is default-built and therefore growable.
  Transformer(ijgtest::Manager& manager, const Bytes& source, uint32_t memoryLimit = 0xC000) : source_(source) {
    object_ = manager.Create(kComponentJpegTransformer);
    TransformOpenParams params{memoryLimit, source_.get(), output_.get()};
    // The result of Open is kept rather than asserted, because an ASSERT cannot be used in a
    // constructor. If creation failed, openResult_ stays kResultFailed and tests that check it
    // stop there.
    if (object_) openResult_ = slots()->component.Open(object_, &params);
  }
  // Releasing here, in the destructor body, comes before the members are destroyed, so the
  // component can still write the end of its file while both streams are open.
  ~Transformer() { Release(); }
  Transformer(const Transformer&) = delete;
  Transformer& operator=(const Transformer&) = delete;

  // The table is looked up from object_ on each call, and Release clears that pointer. Do not use
  // this after Release or Output(true).
  const TransformerInterface* slots() const { return CodecComponent_TransformerTable(object_); }
  ComponentObject* get() const { return object_; }
  ResultCode openResult() const { return openResult_; }
  // Can be called more than once: the first call hands back the component's own result and clears
  // object_, later ones, including the destructor's, do nothing and return kResultOk.
  ResultCode Release() {
    ResultCode result = kResultOk;
    if (object_) result = slots()->component.Release(object_);
    object_ = nullptr;
    return result;
  }
  // What the output holds; releases the component first when asked, so
  // that a started region encoder has finished its file.
  Bytes Output(bool release = false) {
    if (release) { EXPECT_EQ(Release(), kResultOk); }
    return ijgtest::Contents(output_.get());
  }
  // The data pointer is not const because the component may write a corrected value back into the
  // caller's words, as SetPropertyCorrectsAndRefuses checks.
  ResultCode Set(uint32_t id, void* data, int32_t size) { return slots()->SetProperty(object_, id, data, size); }
  ResultCode Get(uint32_t id, void* data, int32_t size) { return slots()->GetProperty(object_, id, data, size); }
  // Passes the address of its own parameter, so a correction written back by the component is
  // lost. Use Set with a local array where that matters.
  ResultCode SetWord(uint32_t id, int32_t value) { return Set(id, &value, 4); }

 private:
  MemStream source_;
  MemStream output_;
  ComponentObject* object_ = nullptr;
  ResultCode openResult_ = kResultFailed;
};

// GoogleTest builds a new fixture object for each test, so each one starts with its own manager
// and registrations.
class TransformerComponent : public ::testing::Test {
 protected:
  TransformerComponent() {
    // The main type, sub type and priority come from the built-in codec table, so the tests
    // register the transformer as the library lists it. Only the creator is named here. Without a
    // matching entry nothing is registered and the later Create calls fail.
    for (const CodecRegistration& r : kBuiltInCodecs)
      if (r.id == kComponentJpegTransformer)
        manager_.Register(r.id, r.mainType, JpegTransformComp_Create, r.priority, r.subType);
  }
  // Outlives the Transformer locals of a test body, which are destroyed before the fixture is.
  ijgtest::Manager manager_;
};

TEST_F(TransformerComponent, IsFoundByTypeAndNamesItself) {
  uint32_t ids[5] = {};
  // The main type and the sub type are combined into one search key, and the matching ids are
  // written to the array.
  ASSERT_EQ(ComponentLookup_FindByType(manager_.get(), kMainTypeTransformer | kSubTypeJpeg, ids, 5), kResultOk);
  EXPECT_EQ(ids[0], kComponentJpegTransformer);
  Transformer t(manager_, Fixture(32, 16, Sampling::k420));
  ASSERT_EQ(t.openResult(), kResultOk);
  uint32_t id = 0;
  EXPECT_EQ(t.slots()->component.GetComponentId(t.get(), &id), kResultOk);
  EXPECT_EQ(id, kComponentJpegTransformer);
  EXPECT_EQ(t.slots()->component.GetComponentId(t.get(), nullptr), kResultBadArgument);
  // Room for the eight characters of the version text and its terminator.
  WCHAR text[9] = {};
  uint32_t major = 0, minor = 9, build = 9;
  EXPECT_EQ(t.slots()->component.GetVersion(t.get(), &major, &minor, &build, text, 9), kResultOk);
  EXPECT_EQ(std::u16string(text), u"06082006");
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(JpegTransformComp_Create(nullptr, nullptr), kResultBadArgument);
}

// Every code on pictures of whole MCUs gives jpegtran's coefficients.
TEST_F(TransformerComponent, TransformImageMatchesJpegtran) {
  struct Case {
    int width, height;
    Sampling sampling;
  };
  // Each size is a whole number of MCUs: 3 x 2 at 4:2:0, 3 x 4 at 4:2:2 and 3 x 2 for grey. No
  // code has a partial edge to lose, so the size check, on by default, lets all eight through.
  // Width and height differ, so a missed exchange of the two would show.
  const Case cases[] = {{48, 32, Sampling::k420}, {48, 32, Sampling::k422}, {24, 16, Sampling::kGrey}};
  for (const Case& c : cases) {
    const Bytes source = Fixture(c.width, c.height, c.sampling);
    ASSERT_FALSE(source.empty());
    for (int32_t code = 0; code < 8; ++code) {
      const std::string what = "sampling " + std::to_string(static_cast<int>(c.sampling)) + " code " +
                               std::to_string(code);
      // A new component and output stream for each code, so that each output holds a single file.
      Transformer t(manager_, source);
      ASSERT_EQ(t.openResult(), kResultOk) << what;
      ASSERT_EQ(t.slots()->TransformImage(t.get(), code), kResultOk) << what;
      // The comparison is made on coefficients, not on file bytes, so the two writers need not
      // produce identical headers or entropy coding.
      ExpectSameCoefficients(t.Output(), Jpegtran(source, kJpegtranArguments[code]), what);
    }
  }
}

// A 4:2:0 picture of 100 x 60 loses its partial MCU column when rotated:
// refused while the size check is on (nothing written), 48 x 100 after.
TEST_F(TransformerComponent, SizeCheckRefusesTrimmingTransforms) {
  const Bytes source = Fixture(100, 60, Sampling::k420);
  struct Case {
    int32_t code;
    int32_t sizeCheckOff;
    ResultCode result;
  };
  // 100 is 6 MCUs and 4 pixels, 60 is 3 MCUs and 12 pixels. A horizontal flip would bring the
  // partial right column to the left edge, and a 90 degree rotation the partial bottom row, where
  // a JPEG cannot hold it. Copy and transpose leave the partial edges at the right and bottom, so
  // they pass with the check on.
  const Case cases[] = {{3, 0, kResultNotSupported}, {1, 0, kResultNotSupported}, {0, 0, kResultOk},
                        {6, 0, kResultOk},           {3, 1, kResultOk},           {-4, 0, kResultOk},
                        {99, 0, kResultOk}};
  for (const Case& c : cases) {
    Transformer t(manager_, source);
    ASSERT_EQ(t.openResult(), kResultOk);
    if (c.sizeCheckOff) { ASSERT_EQ(t.SetWord(kTransformPropSizeCheckOff, 1), kResultOk); }
    // Starts at a value the property never has here, so a Get that succeeds without writing is
    // noticed.
    int32_t off = -1;
    EXPECT_EQ(t.Get(kTransformPropSizeCheckOff, &off, 4), kResultOk);
    EXPECT_EQ(off, c.sizeCheckOff);
    ASSERT_EQ(t.slots()->TransformImage(t.get(), c.code), c.result) << "code " << c.code;
    const Bytes output = t.Output();
    if (c.result != kResultOk) {
      EXPECT_TRUE(output.empty()) << "code " << c.code;
      continue;
    }
    // Codes outside 1-7 are the copy.
    const int32_t code = c.code >= 1 && c.code <= 7 ? c.code : 0;
    // The -trim switch is added for every code. It changes nothing for the copy and the transpose,
    // which have no edge to drop.
    ExpectSameCoefficients(output, Jpegtran(source, std::string(kJpegtranArguments[code]) + " -trim"),
                           "code " + std::to_string(c.code));
  }
  Transformer t(manager_, source);
  ASSERT_EQ(t.SetWord(kTransformPropSizeCheckOff, 1), kResultOk);
  ASSERT_EQ(t.slots()->TransformImage(t.get(), 3), kResultOk);
  jpegfix::Coefficients rotated;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(t.Output(), &rotated));
  // The source height of 60 becomes the width, cut to 3 x 16 = 48. The source width of 100 becomes
  // the height and keeps its partial MCU, which now lies at the bottom edge.
  EXPECT_EQ(rotated.width, 48);
  EXPECT_EQ(rotated.height, 100);
}

TEST_F(TransformerComponent, HeaderBytesFollowSoi) {
  const Bytes source = Fixture(32, 16, Sampling::k420);
  // A complete marker segment: two marker bytes, then a length of 8 that counts its own two bytes
  // and the six bytes after it, ten bytes in all.
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0x00, 0x00};
  Transformer t(manager_, source);
  // The header bytes must be set before TransformImage, which writes the file. The const_cast is
  // needed only because Set takes a pointer to non-const data.
  ASSERT_EQ(t.Set(kTransformPropHeaderBytes, const_cast<uint8_t*>(app1.data()), static_cast<int32_t>(app1.size())),
            kResultOk);
  ASSERT_EQ(t.slots()->TransformImage(t.get(), 4), kResultOk);
  const Bytes output = t.Output();
  // Stops the test before the comparison below could read past the end of a short output. The 2 is
  // the size of the SOI marker.
  ASSERT_GT(output.size(), app1.size() + 2);
  EXPECT_TRUE(std::equal(app1.begin(), app1.end(), output.begin() + 2));
  ExpectSameCoefficients(output, Jpegtran(source, "-rotate 180"), "with header");
}

TEST_F(TransformerComponent, CopyRegionMatchesJpegtranCrop) {
  struct Case {
    Rect rect;
    int32_t scale;
    const char* jpegtran;  // nullptr: nothing is written
  };
  // The rectangles are left, top, right, bottom. In the second row the left edge goes from 20 up
  // to 32, the top from 18 to 32 and the right from 70 down to 64, while 48 already lies on the
  // grid, leaving 32x16 at (32, 32). In the last row the left edge would move to 32 and the right
  // to 16, so the region is empty.
  const Case cases[] = {
      {{16, 16, 48, 48}, 1, "-crop 32x32+16+16"},
      {{20, 18, 70, 48}, 1, "-crop 32x16+32+32"},  // inward to the MCU grid
      {{8, 8, 24, 24}, 2, "-crop 32x32+16+16"},    // scaled pixels
      {{18, 18, 30, 30}, 1, nullptr},              // inside one MCU
  };
  const Bytes source = Fixture(100, 60, Sampling::k420);
  for (const Case& c : cases) {
    Transformer t(manager_, source);
    // The rectangle is measured in the scaled picture: at scale 2, {8, 8, 24, 24} stands for {16,
    // 16, 48, 48} of the source. Both directions get the same factor, since unequal ones are
    // refused.
    int32_t scale[2] = {c.scale, c.scale};
    ASSERT_EQ(t.Set(kTransformPropScale, scale, 8), kResultOk);
    // An empty region also answers kResultOk, so only the output's length tells whether a file was
    // written.
    ASSERT_EQ(t.slots()->CopyRegion(t.get(), &c.rect), kResultOk);
    const Bytes output = t.Output();
    if (!c.jpegtran) {
      EXPECT_TRUE(output.empty());
      continue;
    }
    ExpectSameCoefficients(output, Jpegtran(source, c.jpegtran), c.jpegtran);
  }
}

TEST_F(TransformerComponent, GetPropertyAnswers) {
  struct Case {
    Sampling sampling;
    int32_t format;
  };
  const Case cases[] = {{Sampling::kGrey, 20}, {Sampling::k420, 86}, {Sampling::k422, 84},
                        {Sampling::k440, 83},  {Sampling::k444, 85}};
  for (const Case& c : cases) {
    Transformer t(manager_, Fixture(40, 24, c.sampling));
    ASSERT_EQ(t.openResult(), kResultOk);
    int32_t word = 0;
    EXPECT_EQ(t.Get(kTransformPropOutputFormat, &word, 4), kResultOk);
    EXPECT_EQ(word, c.format);
  }
  Transformer t(manager_, Fixture(100, 75, Sampling::k422));
  int32_t size[2] = {};
  ASSERT_EQ(t.Get(kTransformPropMcuSize, size, 8), kResultOk);
  EXPECT_EQ(size[0], 16);
  EXPECT_EQ(size[1], 8);
  int32_t scale[2] = {4, 4};
  ASSERT_EQ(t.Set(kTransformPropScale, scale, 8), kResultOk);
  ASSERT_EQ(t.Get(kTransformPropTargetSize, size, 8), kResultOk);
  EXPECT_EQ(size[0], 25);  // 100 / 4
  EXPECT_EQ(size[1], 19);  // ceil(75 / 4)
  struct Answer {
    uint32_t id;
    int32_t size;
    ResultCode result;
    int32_t value;  // checked when the result is 0
  };
  // The refusals come in two kinds. Properties that can be set but not read answer
  // kResultNotSupported, while unknown ids and sizes that do not fit the property answer
  // kResultBadArgument. The size must match exactly: 8 is refused for a one-word property just as
  // 4 is for a two-word one.
  const Answer answers[] = {
      {kTransformPropFixed1008, 4, kResultOk, 1},      {kTransformPropFixed1009, 4, kResultOk, 1},
      {kTransformPropHeaderBytes, 4, kResultNotSupported, 0}, {kTransformPropScale, 8, kResultNotSupported, 0},
      {kTransformPropOutputFormat, 8, kResultBadArgument, 0}, {kTransformPropMcuSize, 4, kResultBadArgument, 0},
      {0x1000, 4, kResultBadArgument, 0},               {0x100A, 4, kResultBadArgument, 0},
      {kTransformPropFixed1008, 0, kResultBadArgument, 0},
  };
  for (const Answer& a : answers) {
    // Four words are more than the largest size asked for in the table, and the -1 fill shows
    // whether a successful Get wrote its answer.
    int32_t buffer[4] = {-1, -1, -1, -1};
    EXPECT_EQ(t.Get(a.id, buffer, a.size), a.result) << std::hex << a.id;
    if (a.result == kResultOk) { EXPECT_EQ(buffer[0], a.value) << std::hex << a.id; }
  }
  // The address of size serves only as a recognisable user pointer. There is no callback, and
  // nothing is transformed afterwards.
  CodecProgress progress{nullptr, &size};
  ASSERT_EQ(t.Set(kTransformPropProgress, &progress, sizeof progress), kResultOk);
  CodecProgress back{};
  ASSERT_EQ(t.Get(kTransformPropProgress, &back, sizeof back), kResultOk);
  EXPECT_EQ(back.user, &size);
}

TEST_F(TransformerComponent, SetPropertyCorrectsAndRefuses) {
  struct Case {
    Sampling sampling;
    uint32_t id;
    int32_t value[2];
    int32_t size;
    ResultCode result;
    int32_t back[2];  // the caller's words afterwards
  };
  // A refusal can still change the caller's words: a scale of {3, 3} or {2, 4} is refused and
  // comes back as {1, 1}. A grey source accepts format 35 but turns it into 20. A wrong size or an
  // id that cannot be set leaves the words alone.
  const Case cases[] = {
      {Sampling::k420, kTransformPropOutputFormat, {84, 0}, 4, kResultOk, {84, 0}},
      {Sampling::k420, kTransformPropOutputFormat, {35, 0}, 4, kResultNotSupported, {35, 0}},
      {Sampling::kGrey, kTransformPropOutputFormat, {35, 0}, 4, kResultOk, {20, 0}},
      {Sampling::k420, kTransformPropOutputFormat, {84, 0}, 8, kResultBadArgument, {84, 0}},
      {Sampling::k420, kTransformPropScale, {2, 2}, 8, kResultOk, {2, 2}},
      {Sampling::k420, kTransformPropScale, {3, 3}, 8, kResultBadArgument, {1, 1}},
      {Sampling::k420, kTransformPropScale, {2, 4}, 8, kResultBadArgument, {1, 1}},
      {Sampling::k420, kTransformPropTargetSize, {10, 20}, 4, kResultBadArgument, {10, 20}},
      {Sampling::k420, kTransformPropMcuSize, {16, 16}, 8, kResultBadArgument, {16, 16}},
      {Sampling::k420, 0x2101, {80, 0}, 4, kResultBadArgument, {80, 0}},
  };
  for (const Case& c : cases) {
    Transformer t(manager_, Fixture(32, 16, c.sampling));
    // A writable copy, since the table is const and Set may correct the words in place.
    int32_t words[2] = {c.value[0], c.value[1]};
    EXPECT_EQ(t.Set(c.id, words, c.size), c.result) << std::hex << c.id << std::dec << " " << c.value[0];
    EXPECT_EQ(words[0], c.back[0]) << std::hex << c.id;
    EXPECT_EQ(words[1], c.back[1]) << std::hex << c.id;
  }
}

// kResultDuplicate is this component's answer to a call made in the wrong state. The arguments
// below are otherwise well formed, so that the state is the reason for the refusal.
// EncodeRegionWritesTheRegion meets the same answer after encoding has begun.
TEST_F(TransformerComponent, SlotsBeforeOpenAnswerNotOpened) {
  ComponentObject* object = manager_.Create(kComponentJpegTransformer);
  ASSERT_NE(object, nullptr);
  const TransformerInterface* s = CodecComponent_TransformerTable(object);
  const Rect rect{0, 0, 16, 16};
  int32_t values[kRegionLayoutWords] = {kRegionRows};
  RegionBuffer buffer{};
  buffer.kind = kRegionRows;
  int32_t words[2] = {16, 16};
  EXPECT_EQ(s->TransformImage(object, 0), kResultDuplicate);
  EXPECT_EQ(s->CopyRegion(object, &rect), kResultDuplicate);
  EXPECT_EQ(s->QueryLayout(object, &rect, values), kResultDuplicate);
  EXPECT_EQ(s->DecodeRegion(object, &rect, &buffer), kResultDuplicate);
  EXPECT_EQ(s->EncodeRegion(object, &buffer, 1), kResultDuplicate);
  EXPECT_EQ(s->TransformBlocks(object, &buffer, &buffer, 0), kResultDuplicate);
  EXPECT_EQ(s->GetProperty(object, kTransformPropMcuSize, words, 8), kResultDuplicate);
  EXPECT_EQ(s->SetProperty(object, kTransformPropScale, words, 8), kResultDuplicate);
  EXPECT_EQ(s->component.Open(object, nullptr), kResultBadArgument);
  // A source that is no JPEG leaves the component unopened.
  MemStream junk(Bytes(64, 0x42)), output;
  TransformOpenParams params{0xC000, junk.get(), output.get()};
  EXPECT_NE(s->component.Open(object, &params), kResultOk);
  EXPECT_EQ(s->TransformImage(object, 0), kResultDuplicate);
  // Release must succeed on a component that was never opened successfully, since its object still
  // has to be freed.
  EXPECT_EQ(s->component.Release(object), kResultOk);
}

struct ProgressLog {
  std::vector<int32_t> percents;
  // Handed back from each progress call: 0 lets the transform go on and another value, such as 5,
  // cancels it. The ImageProgress callbacks further down use the opposite sense.
  int32_t answer = 0;
};

int32_t LogProgress(int32_t percent, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  // Logged before answering, so the percentage of the call that cancels is in the list too.
  log->percents.push_back(percent);
  return log->answer;
}

// 48 x 32 at 4:2:0 rotated: 3 output MCU rows, then the end.
TEST_F(TransformerComponent, ProgressReportsPercentAndStops) {
  struct Case {
    int32_t answer;
    ResultCode result;
    std::vector<int32_t> percents;
  };
  // The percentage is reported before each output MCU row and rounded down: 0/3, 1/3 and 2/3 give
  // 0, 33 and 66, and 100 follows at the end. A cancelling answer to the first report leaves only
  // the 0.
  const Case cases[] = {{0, kResultOk, {0, 33, 66, 100}}, {5, kResultCancelled, {0}}};
  const Bytes source = Fixture(48, 32, Sampling::k420);
  for (const Case& c : cases) {
    Transformer t(manager_, source);
    ProgressLog log;
    log.answer = c.answer;
    CodecProgress progress{LogProgress, &log};
    ASSERT_EQ(t.Set(kTransformPropProgress, &progress, sizeof progress), kResultOk);
    EXPECT_EQ(t.slots()->TransformImage(t.get(), 3), c.result);
    EXPECT_EQ(log.percents, c.percents);
  }
}

// QueryLayout describes the buffers that DecodeRegion fills: rows of a
// 4:4:4 picture are libjpeg's decode exactly, the planes' layout follows
// the 4:2:0 sampling, and the blocks are libjpeg's coefficients.
TEST_F(TransformerComponent, DecodeRegionFollowsQueryLayout) {
  const Rect rect{16, 16, 48, 48};
  RegionBuffer buffer{};
  {
    const Bytes source = Fixture(64, 48, Sampling::k444);
    jpegfix::Image reference;
    ASSERT_TRUE(jpegfix::DecodeBgr(source, &reference));
    Transformer t(manager_, source);
    // Word 0 goes in as the kind of buffer wanted, and QueryLayout fills in the rest. For rows
    // these are width, height and stride in bytes: 32 pixels of 3 bytes make 96.
    int32_t values[kRegionLayoutWords] = {kRegionRows};
    ASSERT_EQ(t.slots()->QueryLayout(t.get(), &rect, values), kResultOk);
    EXPECT_EQ(values[1], 32);
    EXPECT_EQ(values[2], 32);
    EXPECT_EQ(values[3], 96);
    std::vector<uint8_t> rows(static_cast<size_t>(values[3]) * values[2]);
    buffer = {kRegionRows, values[1], values[2], values[3], rows.data(), {}, {}};
    ASSERT_EQ(t.slots()->DecodeRegion(t.get(), &rect, &buffer), kResultOk);
    // The region's row y is row 16 + y of the full decode, starting at column 16. An exact match
    // can be asked for because 4:4:4 has no chroma upsampling in which the two decoders might
    // differ.
    for (int y = 0; y < 32; ++y)
      ASSERT_TRUE(std::equal(rows.begin() + y * 96, rows.begin() + (y + 1) * 96, reference.At(16, 16 + y))) << y;
  }
  const Bytes source = Fixture(64, 48, Sampling::k420);
  jpegfix::Coefficients coefficients;
  ASSERT_TRUE(jpegfix::DecodeCoefficients(source, &coefficients));
  Transformer t(manager_, source);

  int32_t planes[kRegionLayoutWords] = {kRegionPlanes};
  ASSERT_EQ(t.slots()->QueryLayout(t.get(), &rect, planes), kResultOk);
  // Each group of three holds the luma value and then the two chroma values. Luma spans the
  // 32-pixel region and chroma half of that in both directions at 4:2:0, with a zero word between
  // groups.
  const int32_t expected[kRegionLayoutWords] = {kRegionPlanes, 32, 16, 16, 0, 32, 16, 16, 0, 32, 16, 16};
  EXPECT_TRUE(std::equal(planes, planes + kRegionLayoutWords, expected));

  int32_t blocks[kRegionLayoutWords] = {kRegionBlocks};
  ASSERT_EQ(t.slots()->QueryLayout(t.get(), &rect, blocks), kResultOk);
  EXPECT_EQ(blocks[1], 32);
  EXPECT_EQ(blocks[2], 32);
  EXPECT_EQ(blocks[3], 2 * 6 * 128);  // two MCUs of six blocks
  // The stride is in bytes, so it is halved to count coefficients: 1536 / 2 x 2 rows = 1536, which
  // is four MCUs of six 64-coefficient blocks.
  std::vector<int16_t> mcus(static_cast<size_t>(blocks[3]) / sizeof(int16_t) * 2);  // two MCU rows
  buffer = {};
  buffer.kind = kRegionBlocks;
  buffer.width = 32;
  buffer.height = 32;
  buffer.stride = blocks[3];
  buffer.data = mcus.data();
  ASSERT_EQ(t.slots()->DecodeRegion(t.get(), &rect, &buffer), kResultOk);
  // MCU (row 1, column 0) of the region is MCU (2, 2) of the picture; its
  // fifth block is the first Cb block.
  const int16_t* cb = mcus.data() + (static_cast<size_t>(1) * 2 + 0) * 6 * 64 + 4 * 64;
  EXPECT_TRUE(std::equal(cb, cb + 64, coefficients.components[1].Block(1, 2)));
  // The last of the four luma blocks. With two blocks per MCU each way, its position is 1 x 2 + 1
  // = 3 in both directions.
  const int16_t* y3 = mcus.data() + 3 * 64;  // MCU (0, 0): luma block (1, 1) of MCU (1, 1)
  EXPECT_TRUE(std::equal(y3, y3 + 64, coefficients.components[0].Block(3, 3)));

  buffer.kind = 9;
  EXPECT_EQ(t.slots()->DecodeRegion(t.get(), &rect, &buffer), kResultNotSupported);
  int32_t unknown[kRegionLayoutWords] = {0};
  EXPECT_EQ(t.slots()->QueryLayout(t.get(), &rect, unknown), kResultNotSupported);
}

// Blocks decoded from the source and encoded again give the source's
// coefficients; rows encoded at the target size decode close to them.
TEST_F(TransformerComponent, EncodeRegionWritesTheRegion) {
  const Bytes source = Fixture(64, 32, Sampling::k420);
  {
    Transformer t(manager_, source);
    const Rect all{0, 0, 64, 32};
    int32_t layout[kRegionLayoutWords] = {kRegionBlocks};
    ASSERT_EQ(t.slots()->QueryLayout(t.get(), &all, layout), kResultOk);
    std::vector<int16_t> mcus(static_cast<size_t>(layout[3]) / sizeof(int16_t) * 2);  // two MCU rows
    RegionBuffer buffer{kRegionBlocks, 64, 32, layout[3], mcus.data(), {}, {}};
    ASSERT_EQ(t.slots()->DecodeRegion(t.get(), &all, &buffer), kResultOk);
    // The last argument is the number of pixel rows in this call, here the whole picture. The
    // first such call starts the file in the output, which is why the whole-picture slots are
    // refused from then on.
    ASSERT_EQ(t.slots()->EncodeRegion(t.get(), &buffer, 32), kResultOk);
    EXPECT_EQ(t.slots()->TransformImage(t.get(), 0), kResultDuplicate);
    EXPECT_EQ(t.slots()->CopyRegion(t.get(), &all), kResultDuplicate);
    ExpectSameCoefficients(t.Output(true), source, "blocks round trip");
  }
  {
    Transformer t(manager_, source);
    // Neither side is a whole number of 16-pixel MCUs, so both the right and the bottom edge of
    // the encoded file are partial.
    int32_t target[2] = {40, 24};
    ASSERT_EQ(t.Set(kTransformPropTargetSize, target, 8), kResultOk);
    jpegfix::Image picture = jpegfix::GradientImage(40, 24, 3);
    RegionBuffer buffer{kRegionRows, 40, 24, 120, picture.pixels.data(), {}, {}};
    buffer.kind = 7;
    // The refused kind must not disturb the encoder: the same component goes on to encode the full
    // picture below.
    EXPECT_EQ(t.slots()->EncodeRegion(t.get(), &buffer, 24), kResultNotSupported);
    buffer.kind = kRegionRows;
    // Bands of whole MCU rows; only the last may be shorter.
    ASSERT_EQ(t.slots()->EncodeRegion(t.get(), &buffer, 16), kResultOk);
    // The caller moves the data pointer on to the next band. The row count passed with the call
    // sets the band's height, 24 - 16 = 8, while buffer.height stays at 24.
    buffer.data = picture.At(0, 16);
    ASSERT_EQ(t.slots()->EncodeRegion(t.get(), &buffer, 8), kResultOk);
    jpegfix::Image decoded;
    ASSERT_TRUE(jpegfix::DecodeBgr(t.Output(true), &decoded));
    ASSERT_EQ(decoded.width, 40);
    ASSERT_EQ(decoded.height, 24);
    // Quantisation and chroma subsampling lose detail, so the decoded pixels are only held to a
    // bound.
    EXPECT_LE(jpegfix::MaxDifference(decoded, picture), 24);
  }
}

// Release finishes the region encoder's file: an output that cannot take
// it is reported, not swallowed.
TEST_F(TransformerComponent, ReleaseReportsAFailedFinish) {
  const Bytes source = Fixture(64, 32, Sampling::k420);
  MemStream in(source);
  std::vector<uint8_t> room(64);  // far too small for the file
  // Opened on a caller's buffer of fixed size, unlike the growable output of Transformer, which is
  // why this test drives the component by hand.
  Stream* out = Stream_OpenMemory(room.data(), static_cast<int32_t>(room.size()));
  ComponentObject* object = manager_.Create(kComponentJpegTransformer);
  const TransformerInterface* s = CodecComponent_TransformerTable(object);
  TransformOpenParams params{0xC000, in.get(), out};
  ASSERT_EQ(s->component.Open(object, &params), kResultOk);
  jpegfix::Image picture = jpegfix::GradientImage(64, 32, 3);
  RegionBuffer buffer{kRegionRows, 64, 32, 64 * 3, picture.pixels.data(), {}, {}};
  // The encoder holds its output until the file is finished.
  ASSERT_EQ(s->EncodeRegion(object, &buffer, 32), kResultOk);
  EXPECT_NE(s->component.Release(object), kResultOk);
  // Closed only after Release, which still writes to it.
  Stream_Close(out);
}

// libjpeg's coefficient blocks of a whole-MCU picture in MCU order, with
// room for the MCU rows of the picture and of its transpose.
std::vector<int16_t> McuOrder(const jpegfix::Coefficients& k, int strideMcus, int32_t* mcuBytes) {
  int maxH = 1, maxV = 1, blocks = 0;
  for (const auto& c : k.components) {
    maxH = std::max(maxH, c.hSampling);
    maxV = std::max(maxV, c.vSampling);
    blocks += c.hSampling * c.vSampling;
  }
  // Whole MCUs only, since the division drops a partial one. A 64 x 32 picture at 4:2:0 has 4
  // columns and 2 rows, and its transpose needs 4 rows, hence the larger of the two counts in the
  // allocation.
  const int columns = k.width / (8 * maxH), rows = k.height / (8 * maxV);
  std::vector<int16_t> buffer(static_cast<size_t>(strideMcus) * std::max(rows, columns) * blocks * 64);
  for (int r = 0; r < rows; ++r)
    for (int col = 0; col < columns; ++col) {
      // Within an MCU the blocks follow each other component by component, row by row, as in an
      // interleaved scan. The pointer moves on by 64 coefficients after each block.
      int16_t* out = buffer.data() + (static_cast<size_t>(r) * strideMcus + col) * blocks * 64;
      for (const auto& c : k.components)
        for (int y = 0; y < c.vSampling; ++y)
          for (int x = 0; x < c.hSampling; ++x, out += 64)
            std::copy_n(c.Block(col * c.hSampling + x, r * c.vSampling + y), 64, out);
    }
  *mcuBytes = blocks * 128;
  return buffer;
}

// TransformBlocks between buffers, then EncodeRegion of the result, gives
// jpegtran's file, the transposing codes with transposed tables and (for
// 4:2:2) the exchanged sampling of an output format 83.
TEST_F(TransformerComponent, TransformBlocksMatchesJpegtran) {
  struct Case {
    Sampling sampling;
    int32_t code;
    int32_t outputFormat;  // 0: the source's
  };
  const Case cases[] = {{Sampling::k420, 1, 0}, {Sampling::k420, 3, 0},  {Sampling::k420, 7, 0},
                        {Sampling::k422, 5, 83}, {Sampling::k422, 4, 0}, {Sampling::kGrey, 6, 0}};
  // Ten MCUs a row hold a row of either picture (at most 8 MCUs of grey).
  const int width = 64, height = 32, strideMcus = 10;
  for (const Case& c : cases) {
    const std::string what = "sampling " + std::to_string(static_cast<int>(c.sampling)) + " code " +
                             std::to_string(c.code);
    const Bytes source = Fixture(width, height, c.sampling);
    jpegfix::Coefficients k;
    ASSERT_TRUE(jpegfix::DecodeCoefficients(source, &k));
    int32_t mcuBytes = 0;
    std::vector<int16_t> from = McuOrder(k, strideMcus, &mcuBytes);
    // The fill is not zero, so a block that TransformBlocks failed to write would stand out in the
    // coefficient comparison.
    std::vector<int16_t> to(from.size(), 0x3333);
    Transformer t(manager_, source);
    const bool transposes = c.code == 3 || c.code == 5 || c.code == 6 || c.code == 7;
    // The target size must describe the turned picture: 64 x 32 becomes 32 x 64 for the
    // transposing codes. EncodeRegion writes a file of this size.
    int32_t target[2] = {transposes ? height : width, transposes ? width : height};
    ASSERT_EQ(t.Set(kTransformPropTargetSize, target, 8), kResultOk);
    if (c.outputFormat) { ASSERT_EQ(t.SetWord(kTransformPropOutputFormat, c.outputFormat), kResultOk); }
    RegionBuffer in{kRegionBlocks, width, height, strideMcus * mcuBytes, from.data(), {}, {}};
    // Only the kind and the data pointer are given. TransformBlocks fills in width, height and
    // stride, and the same struct then goes straight to EncodeRegion.
    RegionBuffer out{kRegionBlocks, 0, 0, 0, to.data(), {}, {}};
    ASSERT_EQ(t.slots()->TransformBlocks(t.get(), &in, &out, c.code), kResultOk) << what;
    EXPECT_EQ(out.width, target[0]) << what;
    EXPECT_EQ(out.height, target[1]) << what;
    EXPECT_EQ(out.stride, in.stride) << what;
    ASSERT_EQ(t.slots()->EncodeRegion(t.get(), &out, out.height), kResultOk) << what;
    ExpectSameCoefficients(t.Output(true), Jpegtran(source, kJpegtranArguments[c.code]), what);
  }
}

TEST_F(TransformerComponent, TransformBlocksRefusesMismatchedBuffers) {
  const Bytes source = Fixture(64, 32, Sampling::k420);
  std::vector<int16_t> from(4 * 2 * 6 * 64), to(from.size());
  // Four MCUs of six 128-byte blocks, 3072 bytes, exactly one row of the 64-pixel picture. Adding
  // 128 gives 3200, which 768 does not divide. Half of it is 1536, two whole MCUs, so the stride
  // is well formed but too short for the four MCUs of a row.
  const int32_t stride = 4 * 6 * 128;
  struct Case {
    int32_t sourceKind, destinationKind, stride;
    bool nullData;
    ResultCode result;
  };
  const Case cases[] = {
      {kRegionRows, kRegionBlocks, stride, false, kResultNotSupported},
      {kRegionBlocks, kRegionPlanes, stride, false, kResultNotSupported},
      {kRegionBlocks, kRegionBlocks, stride + 128, false, kResultBadArgument},  // not whole MCUs
      {kRegionBlocks, kRegionBlocks, 0, false, kResultBadArgument},
      {kRegionBlocks, kRegionBlocks, stride, true, kResultBadArgument},
      {kRegionBlocks, kRegionBlocks, stride / 2, false, kResultNotSupported},  // narrower than a row
  };
  for (const Case& c : cases) {
    // A new component for each case, because an accepted band fixes the kind of code for those
    // that follow.
    Transformer t(manager_, source);
    RegionBuffer in{c.sourceKind, 64, 32, c.stride, c.nullData ? nullptr : from.data(), {}, {}};
    RegionBuffer out{c.destinationKind, 0, 0, 0, to.data(), {}, {}};
    EXPECT_EQ(t.slots()->TransformBlocks(t.get(), &in, &out, 1), c.result) << c.stride;
  }
  // The header's tables suit one kind of code: a transposing band after a
  // plain one would be written with the wrong tables.
  Transformer t(manager_, source);
  RegionBuffer in{kRegionBlocks, 64, 32, stride, from.data(), {}, {}};
  RegionBuffer out{kRegionBlocks, 0, 0, 0, to.data(), {}, {}};
  ASSERT_EQ(t.slots()->TransformBlocks(t.get(), &in, &out, 1), kResultOk);
  EXPECT_EQ(t.slots()->TransformBlocks(t.get(), &in, &out, 3), kResultNotSupported);
}

// ---- Codec_RecodeJpeg through the transformer ------------------------------

int32_t KeepGoing(int32_t, void*) { return 1; }
// For an ImageProgress callback 0 means stop and 1 means go on, the reverse of the component's own
// progress callback.
int32_t StopAtOnce(int32_t, void*) { return 0; }

TEST_F(TransformerComponent, CodecBindingRecodesThroughIt) {
  BlockPool* pool = nullptr;
  ASSERT_EQ(BlockPool_Create(&pool), kResultOk);
  // Codec_RecodeJpeg receives only the pool, so the registry set here is its way to the
  // transformer registered by the fixture.
  BlockPool_SetRegistry(pool, manager_.get());
  ASSERT_EQ(Codec_FindTransformer(manager_.get()), kComponentJpegTransformer);
  struct Case {
    int width, height;
    int32_t code, exact;
    ImageProgress progress;
    ResultCode result;
    const char* jpegtran;  // nullptr: nothing written
  };
  // With exact at 1 a transform that would lose a partial MCU is refused, and with 0 it is
  // trimmed, as the two 100 x 60 rows show. The cancelled case has an empty string instead of
  // nullptr, so the test makes no claim about what its output holds.
  const Case cases[] = {
      {64, 32, 4, 1, KeepGoing, kResultOk, "-rotate 180"},
      {100, 60, 3, 1, KeepGoing, kResultNotSupported, nullptr},  // would drop the partial MCU column
      {100, 60, 3, 0, nullptr, kResultOk, "-rotate 90 -trim"},
      // Larger than the 10240-byte MCU index holds one entry per MCU.
      {640, 480, 5, 1, KeepGoing, kResultOk, "-rotate 270"},
      {64, 32, 1, 1, StopAtOnce, kResultCancelled, ""},
  };
  for (const Case& c : cases) {
    const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " code " +
                             std::to_string(c.code);
    const Bytes source = Fixture(c.width, c.height, Sampling::k420);
    MemStream in(source), out;
    // An odd starting position shows two things: the picture is read correctly although the stream
    // does not stand at its start, and the caller's position is restored, also when the call is
    // refused or cancelled.
    Stream_Seek(in.get(), kSeekBegin, 7);
    EXPECT_EQ(Codec_RecodeJpeg(pool, in.get(), out.get(), c.code, c.exact, c.progress, nullptr), c.result) << what;
    EXPECT_EQ(Stream_Tell(in.get()), 7) << what;
    const Bytes written = ijgtest::Contents(out.get());
    if (!c.jpegtran) {
      EXPECT_TRUE(written.empty()) << what;
    } else if (c.result == kResultOk) {
      ExpectSameCoefficients(written, Jpegtran(source, c.jpegtran), what);
    }
  }
  BlockPool_Destroy(pool);
}

}  // namespace
