// Arena, platform allocation and MemBudget.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "Pixolet/framework/arena.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/plat_alloc.h"

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

bool Aligned16(const void* p) { return reinterpret_cast<uintptr_t>(p) % 16 == 0; }

// A region whose one free block has `payload` bytes.
class TestArena {
 public:
  // Taking up to 15 bytes for alignment and one for the offset, the extra 16 leave exactly the
  // payload and two headers when the vector's storage is 16-byte aligned.
  explicit TestArena(size_t payload) : region_(payload + 2 * kArenaHeaderBytes + 16) {
    // Start one byte off, so that Arena_Prepare has to align.
    arena_ = Arena_Prepare(region_.data() + 1, region_.size() - 1);
  }
  void* get() const { return arena_; }

 private:
  // Must be declared before arena_, because the constructor prepares the arena inside it. The
  // vector must not be resized later, or arena_ would point to released storage.
  std::vector<unsigned char> region_;
  void* arena_;
};

TEST(Arena, PrepareRefusesRegionsWithoutRoomForABlock) {
  alignas(16) unsigned char region[64];
  EXPECT_EQ(Arena_Prepare(nullptr, 64), nullptr);
  // The smallest usable region is two headers and one granule. One byte less is refused, and at
  // the exact size the single granule is all there is to hand out.
  EXPECT_EQ(Arena_Prepare(region, 2 * kArenaHeaderBytes + kArenaGranuleBytes - 1), nullptr);
  void* arena = Arena_Prepare(region, 2 * kArenaHeaderBytes + kArenaGranuleBytes);
  ASSERT_EQ(arena, region);
  EXPECT_NE(Arena_Alloc(arena, kArenaGranuleBytes), nullptr);
  EXPECT_EQ(Arena_Alloc(arena, 1), nullptr);
}

TEST(Arena, SplitsOnlyWhenTheRemainderHoldsMinimumBlock) {
  struct Case {
    int32_t request;
    int32_t blockSize;      // what the request takes
    int32_t freeLeftAfter;  // payload of the free block split off (0: none)
  };
  // One free block of 112 payload bytes; a split costs a 16-byte header.
  for (const Case& c : {Case{60, 64, 32}, Case{64, 64, 32}, Case{65, 112, 0}, Case{80, 112, 0}, Case{112, 112, 0}}) {
    TestArena arena(112);
    void* p = Arena_Alloc(arena.get(), c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_TRUE(Aligned16(p));
    EXPECT_EQ(Arena_BlockSize(p), c.blockSize) << c.request;
    void* rest = Arena_Alloc(arena.get(), 1);
    if (c.freeLeftAfter) {
      ASSERT_NE(rest, nullptr);
      // The split-off block follows directly: for a 64-byte block its payload starts 64 + 16 = 80
      // bytes after p.
      EXPECT_EQ(static_cast<char*>(rest), static_cast<char*>(p) + c.blockSize + kArenaHeaderBytes);
      EXPECT_EQ(Arena_BlockSize(rest), c.freeLeftAfter);
    } else {
      EXPECT_EQ(rest, nullptr) << c.request;
    }
  }
}

TEST(Arena, RequestsRoundToTheGranuleAndRefuseNonPositiveSizes) {
  TestArena arena(256);
  EXPECT_EQ(Arena_Alloc(arena.get(), 0), nullptr);
  EXPECT_EQ(Arena_Alloc(arena.get(), -5), nullptr);
  // Rounding this up to a multiple of 16 would give 2147483648, which does not fit in an int32_t.
  EXPECT_EQ(Arena_Alloc(arena.get(), kInt32Max), nullptr);
  EXPECT_EQ(Arena_Alloc(nullptr, 16), nullptr);
  void* p = Arena_Alloc(arena.get(), 5);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Arena_BlockSize(p), 16);
}

TEST(Arena, FreeMergesWithBothNeighbours) {
  // Sized for four blocks of 32 with three headers between them: 4 x 32 + 3 x 16 = 176. The last
  // block, d, stays in use and bounds the space that a, b and c can merge into.
  TestArena arena(176);
  void* a = Arena_Alloc(arena.get(), 32);
  void* b = Arena_Alloc(arena.get(), 32);
  void* c = Arena_Alloc(arena.get(), 32);
  void* d = Arena_Alloc(arena.get(), 16);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(Arena_BlockSize(d), 32);  // took the 32-byte rest whole
  Arena_Free(arena.get(), a);
  Arena_Free(arena.get(), c);
  // 33 rounds up to 48. The free blocks a and c have 32 bytes each and are kept apart by b, so
  // neither fits.
  EXPECT_EQ(Arena_Alloc(arena.get(), 33), nullptr);  // no free block of 48 yet
  Arena_Free(arena.get(), b);
  // a, b and c are one block now: 3 x 32 plus the two headers that went.
  void* merged = Arena_Alloc(arena.get(), 128);
  EXPECT_EQ(merged, a);
  EXPECT_EQ(Arena_BlockSize(merged), 128);
}

TEST(Arena, FreeIgnoresBlocksItDidNotHandOut) {
  TestArena arena(112);
  void* a = Arena_Alloc(arena.get(), 16);
  ASSERT_NE(a, nullptr);
  int32_t foreign[4] = {};
  // Neither an address outside the arena nor one inside a block's payload may release anything.
  Arena_Free(arena.get(), foreign);
  Arena_Free(arena.get(), static_cast<char*>(a) + 4);
  Arena_Free(arena.get(), a);
  Arena_Free(arena.get(), a);  // a second free changes nothing
  void* whole = Arena_Alloc(arena.get(), 112);
  EXPECT_EQ(whole, a);
  // If the second free had entered the block twice, this request could still find space.
  EXPECT_EQ(Arena_Alloc(arena.get(), 1), nullptr);
}

TEST(PlatAlloc, HeapAndArenaBlocks) {
  EXPECT_EQ(Plat_Alloc(nullptr, -1), nullptr);
  // A size of zero still yields a block that has to be freed; only a negative size is refused.
  void* zero = Plat_Alloc(nullptr, 0);
  EXPECT_NE(zero, nullptr);
  Plat_Free(nullptr, zero);

  char* heap = static_cast<char*>(Plat_Alloc(nullptr, 8));
  ASSERT_NE(heap, nullptr);
  std::memcpy(heap, "abcdefgh", 8);
  // Both refusals leave the old block valid. Unlike some C library versions of realloc, a size of
  // 0 does not free it, and the next call goes on using heap.
  EXPECT_EQ(Plat_Realloc(nullptr, heap, -1), nullptr);
  EXPECT_EQ(Plat_Realloc(nullptr, heap, 0), nullptr);
  heap = static_cast<char*>(Plat_Realloc(nullptr, heap, 4096));
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(std::memcmp(heap, "abcdefgh", 8), 0);
  Plat_Free(nullptr, heap);

  TestArena arena(256);
  char* inArena = static_cast<char*>(Plat_Alloc(arena.get(), 16));
  ASSERT_NE(inArena, nullptr);
  std::memcpy(inArena, "0123456789abcdef", 16);
  char* grown = static_cast<char*>(Plat_Realloc(arena.get(), inArena, 64));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
  EXPECT_EQ(Plat_Realloc(arena.get(), grown, 1024), nullptr);  // too big: untouched
  EXPECT_EQ(std::memcmp(grown, "0123456789abcdef", 16), 0);
  Plat_Free(arena.get(), grown);
  // Succeeds only if the move to 64 bytes also gave back the old 16-byte block and the failed
  // growth left nothing behind.
  EXPECT_NE(Plat_Alloc(arena.get(), 256), nullptr);  // all of it is free again
}

TEST(PlatAlloc, LocalMemoryAndReturnArg) {
  void* block = Plat_LocalAlloc(nullptr, 100);
  ASSERT_NE(block, nullptr);
  // Writes the full requested length, so a block that is too short can be noticed by a memory
  // checker.
  std::memset(block, 0xAB, 100);
  Plat_LocalFree(nullptr, block);
  Plat_LocalFree(nullptr, nullptr);
  EXPECT_EQ(Plat_ReturnArg(nullptr, 42), 42);
}

// Records the handler's calls; may free a block or raise the limit.
struct HandlerLog {
  std::vector<int> levels;
  MemBudget* budget = nullptr;
  void* toFree = nullptr;
  int32_t raiseLimitTo = 0;
};

// The budget calls this when a request does not fit, passing the request's strict level and the
// owner pointer given at registration. It calls back into the same budget, so the budget must look
// at its numbers again afterwards.
int LoggingHandler(int strict, void* owner) {
  auto* log = static_cast<HandlerLog*>(owner);
  log->levels.push_back(strict);
  if (log->toFree) {
    MemBudget_Free(log->budget, log->toFree);
    // Cleared so that a later call does not free the same block twice.
    log->toFree = nullptr;
  }
  if (log->raiseLimitTo) MemBudget_SetLimit(log->budget, log->raiseLimitTo);
  return 0;
}

class MemBudgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A limit of 1000 bytes is the base of the numbers in the tests below.
    ASSERT_EQ(MemBudget_Create(nullptr, 1000, 0, &budget_), kResultOk);
    log_.budget = budget_;
    MemBudget_SetLowMemoryHandler(budget_, LoggingHandler, nullptr, &log_);
  }
  void TearDown() override {
    // Blocks from Alloc are freed here. A test that calls MemBudget_Alloc directly must free the
    // block or add it to blocks_, otherwise used does not return to 0.
    for (void* b : blocks_) MemBudget_Free(budget_, b);
    EXPECT_EQ(budget_->used, 0);
    MemBudget_Destroy(budget_);
  }
  void* Alloc(int32_t size, int32_t strict) {
    void* b = MemBudget_Alloc(budget_, size, strict);
    if (b) blocks_.push_back(b);
    return b;
  }
  int32_t Free() {
    int32_t free = 0;
    EXPECT_EQ(MemBudget_GetFree(budget_, &free), kResultOk);
    return free;
  }

  MemBudget* budget_ = nullptr;
  HandlerLog log_;
  std::vector<void*> blocks_;
};

TEST_F(MemBudgetTest, StrictRequestFailsAtTheLimitAfterTheHandlersChance) {
  ASSERT_NE(Alloc(900, 1), nullptr);
  // Each block counts 4 bytes on top of its size. The next request needs 104 where 96 are free, so
  // the handler is called once, and the request fails because nothing was freed.
  EXPECT_EQ(budget_->used, 904);
  EXPECT_TRUE(log_.levels.empty());
  EXPECT_EQ(Alloc(100, 1), nullptr);
  EXPECT_EQ(log_.levels, std::vector<int>{1});
  EXPECT_EQ(budget_->used, 904);
}

TEST_F(MemBudgetTest, LaxRequestGoesBeyondTheLimit) {
  ASSERT_NE(Alloc(900, 1), nullptr);
  EXPECT_NE(Alloc(100, 0), nullptr);
  EXPECT_EQ(log_.levels, std::vector<int>{0});
  // 904 + 104 = 1008 bytes are in use, so the free count goes 8 below zero instead of stopping
  // there.
  EXPECT_EQ(Free(), -8);
}

TEST_F(MemBudgetTest, HandlerThatFreesOrRaisesLetsAStrictRequestThrough) {
  // Not taken through Alloc, because the handler frees this block and TearDown would free it
  // again.
  void* big = MemBudget_Alloc(budget_, 900, 1);
  ASSERT_NE(big, nullptr);
  log_.toFree = big;
  EXPECT_NE(Alloc(100, 3), nullptr);
  EXPECT_EQ(log_.levels, std::vector<int>{3});
  EXPECT_EQ(budget_->used, 104);

  log_.raiseLimitTo = 5000;
  // 104 + 2004 = 2108 exceeds 1000 until the handler raises the limit to 5000 during the call.
  EXPECT_NE(Alloc(2000, 2), nullptr);
  EXPECT_EQ(budget_->limit, 5000);
}

TEST_F(MemBudgetTest, SuppressedHandlerIsNotCalled) {
  EXPECT_EQ(MemBudget_SuppressHandler(budget_, 1), budget_);
  EXPECT_EQ(MemBudget_IsHandlerSuppressed(budget_), 1);
  // Suppression affects only the handler: the strict request still fails at the limit and the lax
  // one still goes beyond it.
  EXPECT_EQ(Alloc(2000, 1), nullptr);
  EXPECT_NE(Alloc(2000, 0), nullptr);
  EXPECT_TRUE(log_.levels.empty());
  MemBudget_SuppressHandler(budget_, 0);
  EXPECT_EQ(MemBudget_IsHandlerSuppressed(budget_), 0);
  EXPECT_EQ(MemBudget_IsHandlerSuppressed(nullptr), 0);
  EXPECT_EQ(MemBudget_SuppressHandler(nullptr, 1), nullptr);
}

TEST_F(MemBudgetTest, ReserveCountsAgainstFreeBytes) {
  EXPECT_EQ(MemBudget_AddReserve(budget_, 51200), kResultOk);
  // Free bytes are the limit less the used and the reserved bytes, so the reserve makes even a
  // strict request of 10 fail while nothing is in use.
  EXPECT_EQ(Free(), 1000 - 51200);
  EXPECT_EQ(Alloc(10, 1), nullptr);
  EXPECT_EQ(MemBudget_SubReserve(budget_, 51200), kResultOk);
  EXPECT_EQ(Free(), 1000);
  EXPECT_EQ(MemBudget_AddReserve(budget_, kInt32Max), kResultOk);
  EXPECT_EQ(MemBudget_AddReserve(budget_, 1), kResultBadArgument);  // would leave 32 bits
  EXPECT_EQ(Free(), 1000 - kInt32Max);
  EXPECT_EQ(MemBudget_SubReserve(budget_, kInt32Max), kResultOk);
}

TEST_F(MemBudgetTest, RefusesSizesItCannotCount) {
  // The last value is the first size whose sum with the block prefix exceeds an int32_t. Such
  // sizes are refused before the handler is asked, and Realloc with a null block refuses them too.
  for (int32_t size : {-1, kInt32Max, kInt32Max - kBudgetBlockPrefixBytes + 1}) {
    EXPECT_EQ(Alloc(size, 0), nullptr) << size;
    EXPECT_EQ(MemBudget_Realloc(budget_, nullptr, size), nullptr) << size;
  }
  EXPECT_TRUE(log_.levels.empty());
  EXPECT_EQ(budget_->used, 0);
}

TEST_F(MemBudgetTest, BlocksAreAlignedAndKeepTheirSize) {
  for (int32_t size : {0, 1, 3, 17, 4096}) {
    void* b = Alloc(size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(Aligned16(b)) << size;
  }
  // Only the size and the 4-byte header are counted, 4117 + 20 = 4137, not the bytes that
  // alignment costs. The empty block counts 4.
  EXPECT_EQ(budget_->used, 0 + 1 + 3 + 17 + 4096 + 5 * kBudgetCountedHeaderBytes);
}

TEST_F(MemBudgetTest, ReallocMovesTheCountWithoutLimitCheck) {
  char* b = static_cast<char*>(MemBudget_Alloc(budget_, 10, 1));
  ASSERT_NE(b, nullptr);
  std::memcpy(b, "0123456789", 10);
  char* grown = static_cast<char*>(MemBudget_Realloc(budget_, b, 3000));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(std::memcmp(grown, "0123456789", 10), 0);
  // The new count replaces the old one: 14 becomes 3004, far over the limit of 1000, without a
  // handler call or a refusal. Shrinking to 4 brings it to 8.
  EXPECT_EQ(budget_->used, 3004);
  EXPECT_TRUE(log_.levels.empty());
  char* shrunk = static_cast<char*>(MemBudget_Realloc(budget_, grown, 4));
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(std::memcmp(shrunk, "0123", 4), 0);
  EXPECT_EQ(budget_->used, 8);
  blocks_.push_back(shrunk);
}

TEST(MemBudget, LivesInItsArena) {
  TestArena arena(512);
  MemBudget* budget = nullptr;
  ASSERT_EQ(MemBudget_Create(arena.get(), 100, 0, &budget), kResultOk);
  void* a = MemBudget_Alloc(budget, 64, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(Aligned16(a));
  // A lax request may pass the limit of 100 but not the end of the arena, and a failed one must
  // leave used at 64 + 4 = 68.
  EXPECT_EQ(MemBudget_Alloc(budget, 1000, 0), nullptr);  // the arena has no room
  EXPECT_EQ(budget->used, 68);
  MemBudget_Free(budget, a);
  MemBudget_Destroy(budget);
  EXPECT_NE(Arena_Alloc(arena.get(), 512), nullptr);

  TestArena tiny(16);
  // The budget's own record comes from the arena as well, and 16 bytes cannot hold it.
  EXPECT_EQ(MemBudget_Create(tiny.get(), 100, 0, &budget), kResultNoMemory);
  EXPECT_EQ(MemBudget_Create(nullptr, 100, 0, nullptr), kResultBadArgument);
}

}  // namespace
