/*
 * Checks the codec component helpers: the version answer, the percentage and callback of progress
 * reports, and the allocation of component objects. TestDecoder is a small decoder whose creator
 * obtains its block from CodecComponent_Allocate, fills the function table stored inside that
 * block and hands out the object at its start. The last test registers this creator with a manager
 * and drives the object through the table from creation to release. The allocation fixture can
 * route the manager's requests into a private byte region, so the tests can see where a block lies
 * and whether it was cleared.
 */
#include "Pixolet/codec/codec_component.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Pixolet/framework/arena.h"
#include "Pixolet/framework/component_manager.h"

namespace {

std::u16string Text(const WCHAR* text) { return std::u16string(text); }

TEST(JpegCompGetVersion, CopiesTextOnlyWhenItFitsWithTerminator) {
  struct Case {
    uint32_t textChars;
    std::u16string expected;
  };
  // The version text has eight characters, so nine are needed with the terminator: a capacity of 8
  // leaves the buffer as it was and 9 is the smallest that copies.
  const Case cases[] = {{0, u"untouched"}, {8, u"untouched"}, {9, u"06082006"}, {64, u"06082006"}};
  for (const Case& c : cases) {
    WCHAR text[64] = u"untouched";
    uint32_t major = 7, minor = 7, build = 7;
    EXPECT_EQ(JpegComp_GetVersion(nullptr, &major, &minor, &build, text, c.textChars), 0);
    EXPECT_EQ(Text(text), c.expected) << "textChars " << c.textChars;
    EXPECT_EQ(major, 1u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(build, 0u);
  }
  // Outputs are optional: a null text pointer must be skipped even though the capacity of 100
  // claims room for the text.
  EXPECT_EQ(JpegComp_GetVersion(nullptr, nullptr, nullptr, nullptr, nullptr, 100), 0);
}

TEST(CodecProgress, PercentOfDoneOverTotal) {
  struct Case {
    int32_t done, total, percent;
  };
  // The quotient is cut off, not rounded: 2 of 3 is 200 / 3 and gives 66.
  const Case cases[] = {
      {0, 10, 0},     {1, 3, 33},       {2, 3, 66},  {3, 3, 100}, {50, 200, 25},
      {-1, 10, 0},    {12, 10, 100},    // out of range clamps
      {0, 0, 100},    {5, 0, 100},      {5, -4, 100},  // nothing to do is all done
      {2000000000, 2100000000, 95},     // done x 100 needs more than 32 bits
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodecProgress_Percent(c.done, c.total), c.percent) << c.done << "/" << c.total;
  }
}

struct ProgressLog {
  std::vector<int32_t> percents;
  int32_t answer = 0;
};

int32_t LogProgress(int32_t percent, void* user) {
  auto* log = static_cast<ProgressLog*>(user);
  log->percents.push_back(percent);
  return log->answer;
}

TEST(CodecProgress, ReportPassesPercentAndAnswer) {
  ProgressLog log;
  CodecProgress progress{LogProgress, &log};
  EXPECT_EQ(CodecProgress_Report(&progress, 1, 4), 0);
  // The second report must return the new answer unchanged, while the log receives 1 x 100 / 4 =
  // 25 and then 3 x 100 / 4 = 75.
  log.answer = 6;
  EXPECT_EQ(CodecProgress_Report(&progress, 3, 4), 6);
  EXPECT_EQ(log.percents, (std::vector<int32_t>{25, 75}));
  CodecProgress none{nullptr, &log};
  EXPECT_EQ(CodecProgress_Report(&none, 1, 2), 0);
  EXPECT_EQ(CodecProgress_Report(nullptr, 1, 2), 0);
  // Still two entries, so neither the missing callback nor the missing progress record reached the
  // log.
  EXPECT_EQ(log.percents.size(), 2u);
}

// A minimal decoder built on the shared creator half, used through the
// manager and the codec table as a caller would.
constexpr uint32_t kTestCodecId = 0x81001F02u;

// head has to stay first, because the callbacks cast the object pointer they receive straight to
// TestDecoder. The table lives in the same block and so lasts exactly as long as the object.
struct TestDecoder {
  CodecComponent head;
  int32_t opened;
  CodecInterface table;
};

ResultCode TestOpen(ComponentObject* self, void*) {
  reinterpret_cast<TestDecoder*>(self)->opened = 1;
  return kResultOk;
}
ResultCode TestRelease(ComponentObject* self) {
  // Frees the table along with the object, so nothing may be called through it afterwards.
  CodecComponent_Free(reinterpret_cast<CodecComponent*>(self));
  return kResultOk;
}
ResultCode TestGetId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kTestCodecId;
  return kResultOk;
}
ResultCode TestGetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (id != kCodecPropRowMode || size != kCodecSizeWord) return kResultBadArgument;
  // Depends on the block arriving zeroed: opened is 0 until TestOpen sets it.
  if (reinterpret_cast<TestDecoder*>(self)->opened == 0) return kResultDuplicate;
  *static_cast<int32_t*>(buffer) = kCodecRowModeAny;
  return kResultOk;
}
ResultCode TestSetProperty(ComponentObject*, uint32_t, void*, int32_t) { return kResultNotSupported; }
ResultCode TestReadRows(ComponentObject*, uint8_t* const* planes, const int32_t*, int32_t* firstRow, int32_t* count) {
  planes[0][0] = 0x5A;
  *firstRow = 0;
  *count = 1;
  return kResultOk;
}

ResultCode CreateTestDecoder(ComponentManager* manager, ComponentObject** out) {
  if (out == nullptr) return kResultBadArgument;
  CodecComponent* object = nullptr;
  // Asks for the size of the whole TestDecoder, not just its head, so that opened and the table
  // fit behind the shared part.
  ResultCode result = CodecComponent_Allocate(manager, sizeof(TestDecoder), &object);
  if (result != kResultOk) return result;
  TestDecoder* decoder = reinterpret_cast<TestDecoder*>(object);
  decoder->table.component = {TestOpen, TestRelease, TestGetId, JpegComp_GetVersion};
  decoder->table.GetProperty = TestGetProperty;
  decoder->table.SetProperty = TestSetProperty;
  decoder->table.ReadRows = TestReadRows;
  // The object points only at the component part of the table; callers get the wider codec table
  // back through CodecComponent_Table.
  object->object.table = &decoder->table.component;
  *out = &object->object;
  return kResultOk;
}

class CodecComponentAllocation : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), 0); }
  void TearDown() override { ComponentManager_Destroy(manager_); }
  void UseArena(size_t bytes) {
    // The 0xEE fill makes clearing visible: zeros found later in a block must have been written by
    // the allocation. The arena is built in this storage, so region_ must not be resized while
    // blocks from it are in use.
    region_.assign(bytes, 0xEE);
    arena_ = Arena_Prepare(region_.data(), region_.size());
    ASSERT_NE(arena_, nullptr);
    ASSERT_EQ(ComponentManager_SetPointerProperty(manager_, kPropertyAllocator, arena_), 0);
  }
  bool InRegion(const void* p) const {
    auto* b = static_cast<const uint8_t*>(p);
    return b >= region_.data() && b < region_.data() + region_.size();
  }

  ComponentManager* manager_ = nullptr;
  std::vector<uint8_t> region_;
  void* arena_ = nullptr;
};

TEST_F(CodecComponentAllocation, ObjectComesZeroedFromTheManagersAllocator) {
  UseArena(4096);
  CodecComponent* object = nullptr;
  ASSERT_EQ(CodecComponent_Allocate(manager_, 256, &object), 0);
  EXPECT_TRUE(InRegion(object));
  EXPECT_EQ(object->manager, manager_);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(object);
  // Starts just behind the manager pointer, which is rightly not zero, and runs to the end of the
  // 256 bytes requested.
  for (size_t i = offsetof(CodecComponent, manager) + sizeof(void*); i < 256; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(object->object.table, nullptr);
  CodecComponent_Free(object);
  // The block went back to the arena: the same request gets it again.
  CodecComponent* again = nullptr;
  ASSERT_EQ(CodecComponent_Allocate(manager_, 256, &again), 0);
  EXPECT_EQ(again, object);
  CodecComponent_Free(again);
}

TEST_F(CodecComponentAllocation, RefusesBadArgumentsAndReportsExhaustion) {
  // A non-null start value, never dereferenced, so that the null seen after the exhausted request
  // proves the output was cleared.
  CodecComponent* object = reinterpret_cast<CodecComponent*>(this);
  EXPECT_EQ(CodecComponent_Allocate(nullptr, 64, &object), 2);
  EXPECT_EQ(CodecComponent_Allocate(manager_, 64, nullptr), 2);
  // One byte less than the shared head is the largest size that must be refused.
  EXPECT_EQ(CodecComponent_Allocate(manager_, static_cast<int32_t>(sizeof(CodecComponent)) - 1, &object), 2);
  UseArena(256);
  EXPECT_EQ(CodecComponent_Allocate(manager_, 4096, &object), 4);
  EXPECT_EQ(object, nullptr);
  CodecComponent_Free(nullptr);
}

TEST_F(CodecComponentAllocation, ComponentIsUsedThroughTheSevenSlotTable) {
  ASSERT_EQ(ComponentManager_Register(manager_, kTestCodecId, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority,
                                      CreateTestDecoder),
            0);
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(manager_, kTestCodecId, &object), 0);
  const CodecInterface* table = CodecComponent_Table(object);
  uint32_t id = 0;
  EXPECT_EQ(table->component.GetComponentId(object, &id), 0);
  EXPECT_EQ(id, kTestCodecId);
  int32_t rowMode = 0;
  EXPECT_EQ(table->GetProperty(object, kCodecPropRowMode, &rowMode, kCodecSizeWord), 5);  // not opened
  EXPECT_EQ(table->component.Open(object, nullptr), 0);
  EXPECT_EQ(table->GetProperty(object, kCodecPropRowMode, &rowMode, kCodecSizeWord), 0);
  EXPECT_EQ(rowMode, kCodecRowModeAny);
  uint8_t row[4] = {};
  uint8_t* planes[3] = {row, nullptr, nullptr};
  int32_t strides[3] = {4, 0, 0};
  // Both start values differ from what TestReadRows answers, so a call that wrote nothing would be
  // noticed; count drops from 8 to 1.
  int32_t first = -1, count = 8;
  EXPECT_EQ(table->ReadRows(object, planes, strides, &first, &count), 0);
  EXPECT_EQ(row[0], 0x5A);
  EXPECT_EQ(count, 1);
  // Release returns the block to the manager's allocator, so it has to come before TearDown
  // destroys the manager.
  EXPECT_EQ(table->component.Release(object), 0);
}

}  // namespace
