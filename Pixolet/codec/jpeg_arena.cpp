/*
 * Hands out pieces of a single zeroed block by moving a pointer forward, so one free releases them
 * all.
 */
#include "Pixolet/codec/jpeg_arena.h"

#include "Pixolet/codec/jpeg_mem.h"

namespace {
// Rounded so that the data area starts aligned: a 12-byte header would take 16 bytes.
constexpr int32_t kHeaderBytes = JpegArena_Round(static_cast<int32_t>(sizeof(JpegArena)));
}  // namespace

JpegArena* JpegArena_Create(int32_t size) {
  if (size <= 0 || size > 0x7FFFFFFF - kHeaderBytes) return nullptr;
  auto* arena = static_cast<JpegArena*>(JpegMem_Alloc(kJpegMemZeroInit, kHeaderBytes + size));
  if (!arena) return nullptr;
  arena->start = reinterpret_cast<uint8_t*>(arena) + kHeaderBytes;
  arena->size = size;
  arena->next = arena->start;
  return arena;
}

void* JpegArena_Alloc(JpegArena* arena, int32_t n) {
  if (!arena || n < 0) return nullptr;
  // Compares with the room left instead of adding n to the pointer, which could overflow for a
  // large n.
  if (n > arena->start + arena->size - arena->next) return nullptr;
  uint8_t* piece = arena->next;
  arena->next += n;
  return piece;
}

void JpegArena_Clear(JpegArena* arena) {
  if (arena) JpegMem_Fill(arena->start, 0, arena->size);
}

void JpegArena_Destroy(JpegArena* arena) { JpegMem_Free(0, arena); }
