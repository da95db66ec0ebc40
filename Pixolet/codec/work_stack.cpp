/*
 * Serves scratch memory from a caller's block, keeping its whole state in the words at the block's
 * start. Init must write those words before any other call; Push and Pop then work out the current
 * top from them each time. Releases run in reverse order through Pop, or all together through
 * Reset, and neither clears the bytes.
 */
#include "Pixolet/codec/work_stack.h"

#include <cstring>

namespace {

constexpr int32_t kHeaderBytes = 8;  // usable end, live count

// The block may start at any address: words are read and written bytewise.
uint32_t Word(const WorkStack* stack, int32_t index) {
  uint32_t value;
  std::memcpy(&value, reinterpret_cast<const uint8_t*>(stack) + 4 * index, 4);
  return value;
}

void SetWord(WorkStack* stack, int32_t index, uint32_t value) {
  std::memcpy(reinterpret_cast<uint8_t*>(stack) + 4 * index, &value, 4);
}

// Signed 64 bits let the callers' subtractions go below zero on a full block instead of wrapping.
int64_t Top(const WorkStack* stack) {
  const uint32_t count = Word(stack, 1);
  return count == 0 ? Word(stack, 0) : Word(stack, 1 + static_cast<int32_t>(count));
}

}  // namespace

int32_t WorkStack_Init(void* block, int32_t length) {
  if (!block || length < kHeaderBytes) return 0;
  const uintptr_t endAddress = reinterpret_cast<uintptr_t>(block) + static_cast<uint32_t>(length);
  auto* stack = static_cast<WorkStack*>(block);
  // A block at address 1001 with length 50 ends at 1051, so 3 bytes are cut and the usable end is
  // 47, address 1048.
  SetWord(stack, 0, static_cast<uint32_t>(length) - static_cast<uint32_t>(endAddress & 3u));
  SetWord(stack, 1, 0);
  return 1;
}

void WorkStack_Reset(WorkStack* stack) {
  if (stack) SetWord(stack, 1, 0);
}

int32_t WorkStack_Available(const WorkStack* stack) {
  if (!stack) return 0;
  // 12 is the 8 header bytes plus the 4-byte offset entry the next push adds: an empty stack with
  // usable end 2048 has 2036 free, and after a push of 10 bytes (rounded to 12) it has 2036 - 4 -
  // 12 = 2020.
  const int64_t free = Top(stack) - 4 * static_cast<int64_t>(Word(stack, 1)) - 12;
  return free <= 0 ? 0 : static_cast<int32_t>(free & ~int64_t{3});
}

void* WorkStack_Push(WorkStack* stack, int32_t n) {
  if (!stack || n < 0 || n > 0x7FFFFFF0) return nullptr;
  const int64_t rounded = (static_cast<int64_t>(n) + 3) & ~int64_t{3};
  const uint32_t count = Word(stack, 1);
  const int64_t top = Top(stack);
  // The extra 4 keeps the new offset entry from running into the data. A push of 0 bytes still
  // uses an entry and returns the current top.
  if (top - 4 * static_cast<int64_t>(count) - kHeaderBytes < rounded + 4) return nullptr;
  const int64_t offset = top - rounded;
  SetWord(stack, 2 + static_cast<int32_t>(count), static_cast<uint32_t>(offset));
  SetWord(stack, 1, count + 1);
  return reinterpret_cast<uint8_t*>(stack) + offset;
}

void* WorkStack_Pop(WorkStack* stack, void* pointer) {
  if (!stack) return nullptr;
  const uint32_t count = Word(stack, 1);
  if (count == 0 || pointer != reinterpret_cast<uint8_t*>(stack) + Top(stack)) return nullptr;
  SetWord(stack, 1, count - 1);
  return pointer;
}
