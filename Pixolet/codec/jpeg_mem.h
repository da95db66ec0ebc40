// Allocation and byte helpers of the library's own JPEG codec. Every block
// of the codec (arenas, buffers, states) comes from the system's local
// memory through these, so that one place decides where JPEG memory lives.
#pragma once

#include <cstdint>

// Flag of JpegMem_Alloc: hand the block out zeroed.
inline constexpr uint32_t kJpegMemZeroInit = 0x40;

// `size` bytes of local memory, NULL for size <= 0 or when none is left.
void* JpegMem_Alloc(uint32_t flags, int32_t size);
// Releases a block of JpegMem_Alloc; NULL does nothing.
void JpegMem_Free(uint32_t flags, void* block);
// memset and memcpy that answer the target; a length <= 0 does nothing.
void* JpegMem_Fill(void* block, int32_t byte, int32_t length);
void* JpegMem_Copy(void* target, const void* source, int32_t length);
