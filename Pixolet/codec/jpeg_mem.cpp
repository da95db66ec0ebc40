/*
 * Guards the platform's local heap and the C byte routines with size and pointer checks, so a
 * negative int32_t length returns early instead of turning into a huge size_t.
 */
#include "Pixolet/codec/jpeg_mem.h"

#include <cstring>

#include "Pixolet/framework/plat_alloc.h"

void* JpegMem_Alloc(uint32_t flags, int32_t size) {
  if (size <= 0) return nullptr;
  void* block = Plat_LocalAlloc(nullptr, static_cast<uint32_t>(size));
  // Without the flag the block's contents are undefined.
  if (block && (flags & kJpegMemZeroInit)) std::memset(block, 0, static_cast<size_t>(size));
  return block;
}

void JpegMem_Free(uint32_t, void* block) {
  if (block) Plat_LocalFree(nullptr, block);
}

void* JpegMem_Fill(void* block, int32_t byte, int32_t length) {
  if (block && length > 0) std::memset(block, byte, static_cast<size_t>(length));
  return block;
}

void* JpegMem_Copy(void* target, const void* source, int32_t length) {
  if (target && source && length > 0) std::memcpy(target, source, static_cast<size_t>(length));
  return target;
}
