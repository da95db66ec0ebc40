/*
 * Routes allocation, release and resizing by the arena handle, to the C heap for NULL and to the
 * arena functions otherwise. A block must therefore be freed or resized with the same handle it
 * was allocated with.
 */
#include "Pixolet/framework/plat_alloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Pixolet/framework/arena.h"
#include "platform/kernel/kernel.h"

void* Plat_Alloc(void* arena, int32_t size) {
  if (size < 0) return nullptr;
  if (arena) return Arena_Alloc(arena, size);
  // malloc(0) may answer NULL, which would look like exhausted memory, so 0 becomes 1.
  return std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
}

void Plat_Free(void* arena, void* block) {
  if (!block) return;
  if (arena)
    Arena_Free(arena, block);
  else
    std::free(block);
}

void* Plat_Realloc(void* arena, void* block, int32_t size) {
  // Size 0 stops here because realloc could free the block.
  if (size <= 0) return nullptr;
  if (!arena) return std::realloc(block, static_cast<size_t>(size));
  if (!block) return Arena_Alloc(arena, size);
  void* moved = Arena_Alloc(arena, size);
  if (!moved) return nullptr;
  // For a block size of 40, a request for 16 copies 16 bytes and one for 100 copies 40.
  std::memcpy(moved, block, static_cast<size_t>(std::min(size, Arena_BlockSize(block))));
  Arena_Free(arena, block);
  return moved;
}

intptr_t Plat_ReturnArg(void*, intptr_t value) { return value; }

void* Plat_LocalAlloc(void*, uint32_t bytes) { return LocalAlloc(LMEM_FIXED, bytes); }

void Plat_LocalFree(void*, void* block) {
  if (block) LocalFree(block);
}
