// Local memory: fixed blocks from the host's heap.
//
// The process keeps a table of its live blocks with their sizes: LocalSize
// answers the size asked for, and a pointer that is not a live block (a
// second LocalFree, a stray pointer) is refused instead of corrupting the
// heap.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/kernel.h"

namespace {

constexpr UINT kAllocFlags = LMEM_FIXED | LMEM_ZEROINIT;
// The device's address space is 32 bits wide: a larger block cannot exist
// there, and a size past it is most likely a negative or overflowed
// computation, refused before it reaches the host's heap.
constexpr SIZE_T kMaxBlockBytes = UINT32_MAX;
constexpr UINT kReAllocFlags = LMEM_MOVEABLE | LMEM_ZEROINIT;

struct Blocks {
  std::mutex lock;
  std::unordered_map<void*, SIZE_T> sizes;
};

Blocks& TheBlocks() {
  static Blocks* blocks = new Blocks;  // never destroyed: threads may outlive main
  return *blocks;
}

bool FindBlock(void* p, SIZE_T* size) {
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> g(b.lock);
  auto it = b.sizes.find(p);
  if (it == b.sizes.end()) return false;
  *size = it->second;
  return true;
}

// A block keeps its place for any size up to the room the heap gave it
// (never less than one byte, so realloc is only ever asked to grow).
bool ResizeInPlace(void* p, SIZE_T bytes) { return bytes <= malloc_usable_size(p); }

HLOCAL Fail(DWORD error) {
  SetLastError(error);
  return nullptr;
}

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if ((flags & ~kAllocFlags) != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (bytes > kMaxBlockBytes) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  // A zero-byte block is still a distinct, freeable block.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1) : std::malloc(bytes ? bytes : 1);
  if (!p) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> g(b.lock);
  b.sizes[p] = bytes;
  return p;
}

// The table's lock is held throughout, so that a block freed by another
// thread meanwhile is never resized.
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags) {
  if ((flags & ~kReAllocFlags) != 0) return Fail(ERROR_INVALID_PARAMETER);
  if (bytes > kMaxBlockBytes) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  Blocks& b = TheBlocks();
  std::lock_guard<std::mutex> g(b.lock);
  auto it = b.sizes.find(block);
  if (it == b.sizes.end()) return Fail(ERROR_INVALID_HANDLE);
  const SIZE_T oldSize = it->second;
  void* p = block;
  if (!ResizeInPlace(block, bytes)) {
    if (!(flags & LMEM_MOVEABLE)) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    p = std::realloc(block, bytes);
    if (!p) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  if ((flags & LMEM_ZEROINIT) && bytes > oldSize) std::memset(static_cast<char*>(p) + oldSize, 0, bytes - oldSize);
  b.sizes.erase(it);
  b.sizes[p] = bytes;
  return p;
}

SIZE_T LocalSize(HLOCAL block) {
  SIZE_T size;
  if (!FindBlock(block, &size)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return size;
}

HLOCAL LocalFree(HLOCAL block) {
  if (!block) return nullptr;
  {
    Blocks& b = TheBlocks();
    std::lock_guard<std::mutex> g(b.lock);
    if (b.sizes.erase(block) == 0) {
      SetLastError(ERROR_INVALID_HANDLE);
      return block;
    }
  }
  std::free(block);
  return nullptr;
}
