// JpegArena: one allocation of JpegMem_Alloc holding this header and, right
// behind it, a data area handed out by moving a next-free pointer. There is
// no freeing of single pieces: the arena goes as a whole.
#pragma once

#include <cstdint>

struct JpegArena {
  uint8_t* start;  // first byte of the data area (right behind the header)
  int32_t size;    // data area in bytes
  uint8_t* next;   // next free byte, start <= next <= start + size
};

// The data area starts at a multiple of this; pieces are not aligned, so
// callers that store records round their requests up to it.
inline constexpr int32_t kJpegArenaAlign = 8;

// Rounds a request up to kJpegArenaAlign.
inline constexpr int32_t JpegArena_Round(int32_t n) { return (n + kJpegArenaAlign - 1) & ~(kJpegArenaAlign - 1); }

// A zeroed arena of `size` data bytes; NULL for size <= 0 or no memory.
JpegArena* JpegArena_Create(int32_t size);
// n bytes from the arena, NULL for n < 0 or when the area would overrun.
void* JpegArena_Alloc(JpegArena* arena, int32_t n);
// Zeroes the data area (what was handed out stays handed out).
void JpegArena_Clear(JpegArena* arena);
// Frees the arena and everything in it; NULL does nothing.
void JpegArena_Destroy(JpegArena* arena);
