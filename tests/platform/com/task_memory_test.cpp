// Task memory and the shortage that device control can arrange.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/com.h"
#include "platform/com/com_devctl.h"

namespace {

// Growing from 4 to 4096 bytes may move the block, so its contents must be carried over; copying
// four bytes includes the terminating NUL.
TEST(TaskMemory, ReallocKeepsTheBytesAndZeroFrees) {
  auto* block = static_cast<char*>(CoTaskMemAlloc(4));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  block = static_cast<char*>(CoTaskMemRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  EXPECT_EQ(CoTaskMemRealloc(block, 0), nullptr);  // freed: ASan reports a leak otherwise
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);
}

TEST(TaskMemory, ShortageFailsTheNextAllocationsAndKeepsTheOldBlock) {
  auto* block = static_cast<char*>(CoTaskMemAlloc(8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "kept", 5);
  // Alloc and realloc draw on one count: the first request takes one failure, the realloc the
  // other. A failed realloc returns null but leaves the caller owning the old block.
  DevCtl_FailTaskMemAllocs(2);
  EXPECT_EQ(CoTaskMemAlloc(16), nullptr);
  EXPECT_EQ(CoTaskMemRealloc(block, 64), nullptr);
  EXPECT_STREQ(block, "kept");
  void* third = CoTaskMemAlloc(16);  // the shortage is over
  EXPECT_NE(third, nullptr);
  CoTaskMemFree(third);
  CoTaskMemFree(block);
}

// 1 << 33 is 8 GiB; SIZE_T keeps the shift from overflowing an int.
TEST(TaskMemory, RefusesSizesBeyondTheAddressSpace) { EXPECT_EQ(CoTaskMemAlloc(SIZE_T{1} << 33), nullptr); }

}  // namespace
