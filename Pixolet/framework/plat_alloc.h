// Allocation of the library's platform layer. Every allocation takes an
// allocator handle: NULL is the process heap, anything else an arena
// prepared with Arena_Prepare (arena.h). Blocks are 16-byte aligned.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// `size` bytes from the heap or the arena; NULL for a negative size or when
// nothing is available. A heap request of 0 bytes gives a unique block.
void* Plat_Alloc(void* arena, int32_t size);
// Frees a block of Plat_Alloc to where it came from; NULL does nothing.
void Plat_Free(void* arena, void* block);
// Resizes a block keeping min(old, new) bytes; a NULL block allocates. NULL
// (the block untouched) for a size <= 0 or when memory runs out. An arena
// block stays in its arena.
void* Plat_Realloc(void* arena, void* block, int32_t size);
// The system's fixed local memory and its release; the first argument is
// ignored.
void* Plat_LocalAlloc(void* ignored, uint32_t bytes);
void Plat_LocalFree(void* ignored, void* block);
// Answers `value` (the block pool's default lock).
intptr_t Plat_ReturnArg(void* ignored, intptr_t value);
