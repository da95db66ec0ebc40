/*
 * Hands out arena blocks and counts them against a limit less a reserve. Each block has a prefix
 * in front of the caller's pointer that holds the requested size, so freeing can subtract just
 * what taking added. Alloc may first call the low-memory handler; Alloc, Realloc and Free all go
 * through TakeBlock and GiveBack, which keep the count in step.
 */
#include "Pixolet/framework/mem_budget.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Pixolet/framework/plat_alloc.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

int64_t FreeBytes(const MemBudget* b) {
  // Negative once used and reserve together exceed the limit; limit 1000, used 300 and reserve 200
  // leave 500.
  return static_cast<int64_t>(b->limit) - b->used - b->reserve;
}

// The requested size kept in a block's header word.
int32_t& SizeWord(void* block) {
  // The word lies at the start of the prefix, so block must be a pointer that TakeBlock handed
  // out.
  return *reinterpret_cast<int32_t*>(static_cast<char*>(block) - kBudgetBlockPrefixBytes);
}

// Counts `delta` toward used; false when the count would leave 32 bits.
bool Count(MemBudget* b, int64_t delta) {
  const int64_t used = b->used + delta;
  if (used > kInt32Max || used < kInt32Min) return false;
  b->used = static_cast<int32_t>(used);
  return true;
}

// Takes a block with its prefix from the arena and counts it.
bool SizeAllowed(int32_t size) { return size >= 0 && size <= kInt32Max - kBudgetBlockPrefixBytes; }

void* TakeBlock(MemBudget* b, int32_t size) {
  if (!SizeAllowed(size)) return nullptr;
  // Checked before the arena is asked, so that Count below cannot overflow and leave a block
  // uncounted.
  if (b->used + static_cast<int64_t>(size) + kBudgetCountedHeaderBytes > kInt32Max) return nullptr;
  char* raw = static_cast<char*>(Plat_Alloc(b->arena, size + kBudgetBlockPrefixBytes));
  if (!raw) return nullptr;
  void* block = raw + kBudgetBlockPrefixBytes;
  SizeWord(block) = size;
  Count(b, static_cast<int64_t>(size) + kBudgetCountedHeaderBytes);
  return block;
}

void GiveBack(MemBudget* b, void* block) {
  // Subtracts what TakeBlock added; the size word must be read before the block is freed.
  Count(b, -(static_cast<int64_t>(SizeWord(block)) + kBudgetCountedHeaderBytes));
  Plat_Free(b->arena, static_cast<char*>(block) - kBudgetBlockPrefixBytes);
}

ResultCode AdjustReserve(MemBudget* b, int64_t delta) {
  if (!b) return kResultBadArgument;
  const int64_t reserve = b->reserve + delta;
  if (reserve > kInt32Max || reserve < kInt32Min) return kResultBadArgument;
  b->reserve = static_cast<int32_t>(reserve);
  return kResultOk;
}

}  // namespace

ResultCode MemBudget_Create(void* arena, int32_t limit, int32_t reserve, MemBudget** budget) {
  if (!budget) return kResultBadArgument;
  *budget = nullptr;
  auto* b = static_cast<MemBudget*>(Plat_Alloc(arena, sizeof(MemBudget)));
  if (!b) return kResultNoMemory;
  std::memset(b, 0, sizeof *b);
  b->arena = arena;
  b->limit = limit;
  b->reserve = reserve;
  *budget = b;
  return kResultOk;
}

void MemBudget_Destroy(MemBudget* budget) {
  if (budget) Plat_Free(budget->arena, budget);
}

ResultCode MemBudget_SetLimit(MemBudget* budget, int32_t limit) {
  if (!budget) return kResultBadArgument;
  budget->limit = limit;
  return kResultOk;
}

ResultCode MemBudget_AddReserve(MemBudget* budget, int32_t n) { return AdjustReserve(budget, n); }

ResultCode MemBudget_SubReserve(MemBudget* budget, int32_t n) {
  // Widened before the sign change, as the negated smallest 32-bit value does not fit in 32 bits.
  return AdjustReserve(budget, -static_cast<int64_t>(n));
}

ResultCode MemBudget_GetFree(MemBudget* budget, int32_t* free) {
  if (!budget || !free) return kResultBadArgument;
  *free = static_cast<int32_t>(std::clamp(FreeBytes(budget), kInt32Min, kInt32Max));
  return kResultOk;
}

ResultCode MemBudget_SetLowMemoryHandler(MemBudget* budget, LowMemoryHandler handler, void* handlerWord,
                                         void* owner) {
  if (!budget) return kResultBadArgument;
  budget->handler = handler;
  budget->handlerWord = handlerWord;
  budget->owner = owner;
  return kResultOk;
}

MemBudget* MemBudget_SuppressHandler(MemBudget* budget, int32_t flag) {
  if (budget) budget->handlerSuppressed = flag;
  return budget;
}

int32_t MemBudget_IsHandlerSuppressed(const MemBudget* budget) {
  return budget ? budget->handlerSuppressed : 0;
}

void* MemBudget_Alloc(MemBudget* budget, int32_t size, int32_t strict) {
  if (!budget || !SizeAllowed(size)) return nullptr;
  if (!budget->handlerSuppressed && FreeBytes(budget) < size && budget->handler)
    budget->handler(strict, budget->owner);
  // The free bytes are computed again because the handler may have given blocks back. Without
  // strict the block is taken even beyond the limit.
  if (FreeBytes(budget) < size && strict) return nullptr;
  return TakeBlock(budget, size);
}

void* MemBudget_Realloc(MemBudget* budget, void* block, int32_t newSize) {
  if (!budget) return nullptr;
  // Both blocks are counted until the old one is given back. On failure the old block stays valid
  // and counted, so the caller still owns it.
  void* moved = TakeBlock(budget, newSize);
  if (!moved || !block) return moved;
  // Copies the smaller of the two sizes: going from 100 to 40 bytes copies 40, from 40 to 100 also
  // 40.
  std::memcpy(moved, block, static_cast<size_t>(std::min(newSize, SizeWord(block))));
  GiveBack(budget, block);
  return moved;
}

void MemBudget_Free(MemBudget* budget, void* block) {
  if (budget && block) GiveBack(budget, block);
}
