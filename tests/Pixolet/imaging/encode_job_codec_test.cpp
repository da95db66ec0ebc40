// What an encode job tells its encoder: the per-type properties (BMP
// option, GIF palette, JPEG quality and header bytes) and the rows, seen
// by a recording encoder component.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/encode_job.h"

namespace {

// The tests set rowBytes before a run, because EncWrite copies that many bytes of each row. The
// encoder callbacks fill the other fields.
struct EncoderRecord {
  std::map<uint32_t, std::vector<uint8_t>> properties;
  PixelFormat openFormat = 0;
  int32_t width = 0, height = 0;
  std::vector<std::vector<uint8_t>> rows;  // each row's first `rowBytes` bytes
  int32_t rowBytes = 0;
};
// The component callbacks get no user pointer, so they reach the current test's record through
// this global. SetUp points it at record_, and TearDown clears it only after the job, pool and
// manager are gone, since destroying those may still call the encoder.
EncoderRecord* g_record = nullptr;

// head must stay the first member: CreateEncoder casts the allocated head to this type, and
// EncRelease casts the bare component object back to it.
struct RecordingEncoder {
  CodecComponent head;
  CodecInterface table;
};
ResultCode EncOpen(ComponentObject*, void* argument) {
  const auto* p = static_cast<EncoderOpenParams*>(argument);
  g_record->openFormat = p->format;
  g_record->width = p->width;
  g_record->height = p->height;
  return kResultOk;
}
ResultCode EncRelease(ComponentObject* o) {
  // The block was allocated with the size of the whole RecordingEncoder, so this also ends the
  // life of the function table inside it.
  CodecComponent_Free(&reinterpret_cast<RecordingEncoder*>(o)->head);
  return kResultOk;
}
ResultCode EncId(ComponentObject*, uint32_t* id) { return *id = 0, kResultOk; }
ResultCode EncGet(ComponentObject*, uint32_t, void*, int32_t) { return kResultNotSupported; }
ResultCode EncSet(ComponentObject*, uint32_t id, void* data, int32_t size) {
  if (id == kCodecPropInputFormat) return kResultNotSupported;  // takes the format it was opened with
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied because data belongs to the caller. Setting the same id again replaces
  // the earlier value, so the map holds the last one given.
  g_record->properties[id] = std::vector<uint8_t>(bytes, bytes + size);
  return kResultOk;
}
// Takes every row offered and leaves *count as it came. Only plane 0 is read, which is enough for
// the packed and one-byte formats used here.
ResultCode EncWrite(ComponentObject*, const uint8_t* const* planes, const int32_t* strides, int32_t* count) {
  for (int32_t i = 0; i < *count; ++i) {
    // Rows are found by stride, which may be larger than the bytes of pixels in a row.
    const uint8_t* row = planes[0] + static_cast<int64_t>(i) * strides[0];
    g_record->rows.emplace_back(row, row + g_record->rowBytes);
  }
  return kResultOk;
}
ResultCode CreateEncoder(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  const ResultCode r = CodecComponent_Allocate(manager, sizeof(RecordingEncoder), &head);
  if (r != kResultOk) return r;
  auto* e = reinterpret_cast<RecordingEncoder*>(head);
  e->table.component = {EncOpen, EncRelease, EncId, nullptr};
  e->table.GetProperty = EncGet;
  e->table.SetProperty = EncSet;
  e->table.WriteRows = EncWrite;
  // The object points at the table in its own block, so the two are valid for the same time.
  head->object.table = &e->table.component;
  *out = &head->object;
  return kResultOk;
}

// Fills every 24-bit pixel with B, G, R of the user's three bytes, or every
// grey pixel with the first.
int32_t Fill(void*, EncodeBandPlanes* planes, int32_t, int32_t, void*, void* user) {
  const auto* colour = static_cast<const uint8_t*>(user);
  const PixelBuffer& p = planes->planes[0];
  const int32_t channels = p.pixelFormat == kPixelFormatGrey8 ? 1 : 3;
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      for (int32_t c = 0; c < channels; ++c)
        p.pixels[static_cast<int64_t>(y) * p.stride + x * channels + c] = colour[c];
  return 0;
}

class EncodeJobCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 24, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    // One creator serves all three output types. The sub type is added to the component id so that
    // each registration has its own.
    for (uint32_t sub : {kSubTypeBmp, kSubTypeJpeg, kSubTypeGif})
      ComponentManager_Register(manager_, 0x92000 + sub, kMainTypeEncoder, sub, 5, CreateEncoder);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(EncodeJob_Create(budget_, &job_), kResultOk);
    memory_ = Stream_OpenMemory(nullptr, 0);
    g_record = &record_;
  }
  void TearDown() override {
    // The job goes first, so that what it took from the budget is back before used is checked, and
    // while the pool and stream it was given still exist.
    EncodeJob_Destroy(job_);
    Stream_Close(memory_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0);
    MemBudget_Destroy(budget_);
    g_record = nullptr;
  }
  // Encodes one 10 x 20 picture of a single colour into the memory stream and returns the first
  // error met.
  ResultCode Encode(FileType type, int32_t bits, int32_t quality, const uint8_t* colour) {
    EncodeTarget target{nullptr, memory_, static_cast<int32_t>(type), 10, 20, bits, 0, {0, 0}};
    ResultCode r = EncodeJob_Begin(job_, nullptr, quality, &target, 16, kEncodeFlagsBlank, pool_, nullptr, nullptr);
    const EncodeJobCallbacks callbacks{Fill, const_cast<uint8_t*>(colour), nullptr, nullptr, nullptr, nullptr};
    if (r == kResultOk) r = EncodeJob_Run(job_, &callbacks, 50, 96, kEncodeRunAtOnce);
    // End is called even after a failed Begin or Run, so that the next case of a loop can begin
    // the same job again.
    const ResultCode ended = EncodeJob_End(job_, 0);
    return r != kResultOk ? r : ended;
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  EncodeJob* job_ = nullptr;
  Stream* memory_ = nullptr;
  EncoderRecord record_;
};

TEST_F(EncodeJobCodecTest, BmpOutputsGetTheOptionAndPackedRows) {
  const uint8_t colour[3] = {1, 2, 3};
  // Six bytes are the first two of the ten pixels in a row, enough to show that pixels follow each
  // other without gaps.
  record_.rowBytes = 6;
  ASSERT_EQ(Encode(kFileTypeBmp, 24, 90, colour), kResultOk);
  // The option arrives as a 32-bit 1 with its low byte first.
  EXPECT_EQ(record_.properties[kCodecPropBmpOptionA], (std::vector<uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(record_.properties.count(kCodecPropQuality), 0u) << "quality is a JPEG setting";
  EXPECT_EQ(record_.openFormat, PixelFormat{kPixelFormatBgr24});
  ASSERT_EQ(record_.rows.size(), 20u);
  for (const auto& row : record_.rows) EXPECT_EQ(row, (std::vector<uint8_t>{1, 2, 3, 1, 2, 3}));
}

TEST_F(EncodeJobCodecTest, JpegQualityIsAppliedWhenItIsAQuality) {
  const uint8_t colour[3] = {9, 9, 9};
  struct Case {
    int32_t quality;
    // The accepted range is 1 to 100 with both ends included; 0 and 101 are the nearest values
    // outside it.
    bool applied;
  } cases[] = {{90, true}, {1, true}, {100, true}, {0, false}, {101, false}, {-5, false}};
  for (const Case& c : cases) {
    // Without this the quality recorded for an earlier case would still be there when a later case
    // expects none.
    record_.properties.clear();
    ASSERT_EQ(Encode(kFileTypeJpeg, 24, c.quality, colour), kResultOk);
    if (c.applied) {
      int32_t quality = -1;
      // operator[] adds an empty entry for an id that was never set, so a missing quality fails
      // here on its size, before the memcpy reads it.
      ASSERT_EQ(record_.properties[kCodecPropQuality].size(), 4u) << c.quality;
      std::memcpy(&quality, record_.properties[kCodecPropQuality].data(), 4);
      EXPECT_EQ(quality, c.quality);
    } else {
      EXPECT_EQ(record_.properties.count(kCodecPropQuality), 0u) << c.quality;
    }
  }
}

TEST_F(EncodeJobCodecTest, GifOutputsGetAPaletteAndPaletteIndexes) {
  struct Case {
    int32_t bits;
    uint8_t colour[3];
    PixelFormat format;  // opened with
    uint8_t index;       // of every pixel written
    // Palette entries (blue, green, red, 0) expected at 0, 1 and 215.
    uint8_t entries[3][4];
  } cases[] = {
      // Colour cube: entry 36 r + 6 g + b has the levels 42 r, 42 g, 42 b.
      {24, {0, 0, 0}, kPixelFormatIndex8, 0, {{0, 0, 0, 0}, {42, 0, 0, 0}, {210, 210, 210, 0}}},
      {24, {210, 0, 0}, kPixelFormatIndex8, 5, {{0, 0, 0, 0}, {42, 0, 0, 0}, {210, 210, 210, 0}}},
      // Grey ramp, rows written as they are.
      {8, {77, 0, 0}, kPixelFormatGrey8, 77, {{0, 0, 0, 0}, {1, 1, 1, 0}, {215, 215, 215, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    record_ = EncoderRecord{};
    // Rows hold one byte per pixel in both formats, so ten bytes are the full width.
    record_.rowBytes = 10;
    ASSERT_EQ(Encode(kFileTypeGif, c.bits, 90, c.colour), kResultOk);
    EXPECT_EQ(record_.openFormat, c.format);
    const std::vector<uint8_t>& palette = record_.properties[kCodecPropEncoderPalette];
    // 256 entries of four bytes each. Entry 215, for example, lies at bytes 860 to 863.
    ASSERT_EQ(palette.size(), 1024u);
    const int entryIndex[3] = {0, 1, 215};
    for (int e = 0; e < 3; ++e)
      EXPECT_EQ(std::vector<uint8_t>(palette.begin() + 4 * entryIndex[e], palette.begin() + 4 * entryIndex[e] + 4),
                std::vector<uint8_t>(c.entries[e], c.entries[e] + 4))
          << "entry " << entryIndex[e];
    ASSERT_EQ(record_.rows.size(), 20u);
    // The last row belongs to the second band (rows 16 to 19), so this also shows that the short
    // band was converted.
    EXPECT_EQ(record_.rows[19], std::vector<uint8_t>(10, c.index));
  }
}

}  // namespace
