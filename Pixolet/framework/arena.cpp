/*
 * Manages a caller's region as a chain of blocks, where each header's size leads to the next
 * header. Prepare must lay out the chain first; Alloc and Free then walk it from the first header,
 * so their cost grows with the number of blocks. Alloc splits free blocks and Free joins them
 * again, and no two free blocks are ever left side by side.
 */
#include "Pixolet/framework/arena.h"

#include <cstring>
#include <limits>

namespace {

constexpr int32_t kEndMarker = -1;

struct ArenaHeader {
  int32_t size;   // payload bytes, a multiple of the granule; -1 ends the arena
  int32_t inUse;  // 0 free, 1 in use
  int32_t reserved[2];
};
static_assert(sizeof(ArenaHeader) == kArenaHeaderBytes);

ArenaHeader* HeaderOf(void* block) {
  return reinterpret_cast<ArenaHeader*>(static_cast<char*>(block) - kArenaHeaderBytes);
}

void* PayloadOf(ArenaHeader* h) { return reinterpret_cast<char*>(h) + kArenaHeaderBytes; }

// Not valid on the end marker, whose size of -1 is no distance; callers test for it first.
ArenaHeader* Following(ArenaHeader* h) {
  return reinterpret_cast<ArenaHeader*>(reinterpret_cast<char*>(h) + kArenaHeaderBytes + h->size);
}

void WriteHeader(void* at, int32_t size, int32_t inUse) {
  ArenaHeader h{size, inUse, {0, 0}};
  std::memcpy(at, &h, sizeof h);
}

}  // namespace

void* Arena_Prepare(void* region, size_t bytes) {
  if (!region) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(region);
  const uintptr_t aligned = (start + kArenaGranuleBytes - 1) & ~static_cast<uintptr_t>(kArenaGranuleBytes - 1);
  const size_t lost = aligned - start;
  if (bytes < lost + 2 * kArenaHeaderBytes + kArenaGranuleBytes) return nullptr;
  // Two headers are taken off, one for the block and one for the end marker. 100 bytes at address
  // 0x1008 lose 8 to alignment, leaving 60, which is cut to a payload of 48.
  size_t payload = bytes - lost - 2 * kArenaHeaderBytes;
  payload -= payload % kArenaGranuleBytes;
  const size_t maxPayload = static_cast<size_t>(std::numeric_limits<int32_t>::max()) / kArenaGranuleBytes * kArenaGranuleBytes;
  if (payload > maxPayload) payload = maxPayload;
  void* first = reinterpret_cast<void*>(aligned);
  WriteHeader(first, static_cast<int32_t>(payload), 0);
  WriteHeader(static_cast<char*>(first) + kArenaHeaderBytes + payload, kEndMarker, 0);
  return first;
}

void* Arena_Alloc(void* arena, int32_t size) {
  if (!arena || size <= 0) return nullptr;
  if (size > std::numeric_limits<int32_t>::max() - (kArenaGranuleBytes - 1)) return nullptr;
  const int32_t rounded = (size + kArenaGranuleBytes - 1) & ~(kArenaGranuleBytes - 1);
  for (ArenaHeader* h = static_cast<ArenaHeader*>(arena); h->size != kEndMarker; h = Following(h)) {
    if (h->inUse || h->size < rounded) continue;
    // Can be negative on a tight fit. From a free block of 128, a request for 20 takes 32 and
    // leaves 80, which is split off; a request for 100 rounds to 112, leaves 0 and gets all 128.
    const int32_t remainder = h->size - rounded - kArenaHeaderBytes;
    if (remainder >= kArenaMinSplitBytes) {
      // The size must shrink first, because Following uses it to find where the remainder's header
      // goes.
      h->size = rounded;
      WriteHeader(Following(h), remainder, 0);
    }
    h->inUse = 1;
    return PayloadOf(h);
  }
  return nullptr;
}

void Arena_Free(void* arena, void* block) {
  if (!arena || !block) return;
  ArenaHeader* previous = nullptr;
  ArenaHeader* h = static_cast<ArenaHeader*>(arena);
  // Searching the chain for the pointer means a foreign block's header is never read.
  while (h->size != kEndMarker && PayloadOf(h) != block) {
    previous = h;
    h = Following(h);
  }
  if (h->size == kEndMarker || !h->inUse) return;
  h->inUse = 0;
  ArenaHeader* next = Following(h);
  // The following block is absorbed first so that the previous one takes in the enlarged size:
  // free 32, freed 48 and free 64 become 128, then 176. One neighbour on each side is enough, as
  // free blocks never adjoin.
  if (next->size != kEndMarker && !next->inUse) h->size += next->size + kArenaHeaderBytes;
  if (previous && !previous->inUse) previous->size += h->size + kArenaHeaderBytes;
}

// Reads the header just before the block without any check, so the pointer must come from
// Arena_Alloc. The result can exceed the size asked for.
int32_t Arena_BlockSize(const void* block) {
  return HeaderOf(const_cast<void*>(block))->size;
}
