// First-fit arena inside a region that the caller supplies.
//
// The region is laid out as consecutive blocks, each a 16-byte header
// {payload size, in-use flag} followed by its payload, and ends with a
// header whose size is -1. Payload sizes are multiples of 16 and every
// payload is 16-byte aligned, so any record can live in a block.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int32_t kArenaHeaderBytes = 16;
inline constexpr int32_t kArenaGranuleBytes = 16;
// A free block is split off only when it would keep at least this many
// payload bytes; smaller remainders stay with the block handed out.
inline constexpr int32_t kArenaMinSplitBytes = 32;

// Lays out `bytes` of `region` as one free block followed by the end
// marker and answers the arena handle (the first header, the region's
// first 16-byte aligned address), or NULL when the region cannot hold a
// block of at least one granule.
void* Arena_Prepare(void* region, size_t bytes);

// The payload of the first free block that holds `size` bytes rounded up
// to the granule; NULL for a NULL arena, a size <= 0, or when nothing fits.
void* Arena_Alloc(void* arena, int32_t size);
// Frees a block this arena handed out and merges it with free neighbours.
// Anything else (NULL, a block of another arena, a block already free) is
// left alone.
void Arena_Free(void* arena, void* block);
// The payload size of a block handed out by an arena.
int32_t Arena_BlockSize(const void* block);
