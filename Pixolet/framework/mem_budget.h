// MemBudget: a counted allocator with a soft limit, a reserve kept free
// beyond the used bytes, and a low-memory handler.
//
// Each block counts its requested size plus a 4-byte header word toward
// `used`; physically the header takes 16 bytes so that blocks stay 16-byte
// aligned. Free bytes = limit - used - reserve, which may be negative. No
// lock: a budget belongs to the sessions of one handle, on one thread.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Called with the allocation's strictness level and the budget's owner when
// an allocation would exceed the free bytes; may free memory or raise the
// limit. Its result is not used.
typedef int (*LowMemoryHandler)(int strict, void* owner);

inline constexpr int32_t kBudgetCountedHeaderBytes = 4;
inline constexpr int32_t kBudgetBlockPrefixBytes = 16;

struct MemBudget {
  void* arena;  // allocator handle of the record and of every block
  int32_t limit;
  int32_t reserve;
  int32_t used;  // requested sizes plus kBudgetCountedHeaderBytes per block
  LowMemoryHandler handler;
  void* handlerWord;  // stored beside the handler, not used by the budget
  void* owner;        // handed to the handler
  int32_t handlerSuppressed;
};

ResultCode MemBudget_Create(void* arena, int32_t limit, int32_t reserve, MemBudget** budget);
// Frees the record; blocks still counted are not freed. NULL does nothing.
void MemBudget_Destroy(MemBudget* budget);
ResultCode MemBudget_SetLimit(MemBudget* budget, int32_t limit);
ResultCode MemBudget_AddReserve(MemBudget* budget, int32_t n);
ResultCode MemBudget_SubReserve(MemBudget* budget, int32_t n);
// limit - used - reserve, clamped to the 32-bit range.
ResultCode MemBudget_GetFree(MemBudget* budget, int32_t* free);
ResultCode MemBudget_SetLowMemoryHandler(MemBudget* budget, LowMemoryHandler handler, void* handlerWord,
                                         void* owner);
// Sets the suppressed flag (1: no handler calls) and answers the budget.
MemBudget* MemBudget_SuppressHandler(MemBudget* budget, int32_t flag);
int32_t MemBudget_IsHandlerSuppressed(const MemBudget* budget);

// `size` bytes, counted. When they exceed the free bytes the handler (unless
// suppressed) has its chance first; a strict request that still exceeds them
// answers NULL, any other goes beyond the limit. NULL also for a negative
// size, a size whose header would overflow, or when memory runs out.
void* MemBudget_Alloc(MemBudget* budget, int32_t size, int32_t strict);
// Moves a block of this budget to `newSize` bytes without limit check or
// handler call; NULL (the old block untouched) when that fails.
void* MemBudget_Realloc(MemBudget* budget, void* block, int32_t newSize);
// Frees a block of this budget and uncounts it; NULL does nothing.
void MemBudget_Free(MemBudget* budget, void* block);
