// WorkStack: a last-in first-out scratch allocator over one block that its
// owner supplies. Layout of the block (32-bit words, native byte order):
//   [0] usable end: the block's length, cut so that the end address is a
//       multiple of 4;
//   [1] k, the number of live allocations;
//   [2 .. 2+k) the start offsets of the live allocations, most recent last.
// Allocations are taken from the end downwards, the offset list grows
// upwards, and every allocation starts at a multiple of 4 when the end does.
#pragma once

#include <cstdint>

// The block itself is the stack; this type only names it.
struct WorkStack;

// Scratch block size the encoder and the decoder give their stack.
inline constexpr int32_t kWorkStackBytes = 2048;

// 1, or 0 for a NULL block or a length below 8.
int32_t WorkStack_Init(void* block, int32_t length);
// Drops every allocation.
void WorkStack_Reset(WorkStack* stack);
// Free bytes: (top - 4k - 12) rounded down to a multiple of 4, top being
// the most recent allocation's offset (the usable end when k = 0).
int32_t WorkStack_Available(const WorkStack* stack);
// n bytes (rounded up to a multiple of 4) or NULL when they do not fit.
void* WorkStack_Push(WorkStack* stack, int32_t n);
// The pointer when it is the most recent allocation (which is dropped);
// NULL, and nothing changes, otherwise.
void* WorkStack_Pop(WorkStack* stack, void* pointer);
