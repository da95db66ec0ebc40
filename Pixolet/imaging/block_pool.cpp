/*
 * Hands out image blocks whose pixel memory comes from pluggable stores, while the pool itself
 * keeps only the records. A block is allocated, then locked to get at its pixels, unlocked, and
 * finally freed. Stores are kept sorted by priority, and new blocks come from the one in front.
 * Depending on the store's kind, a lock either exposes the store's own memory or works on a
 * private copy, which is written back at unlock. The flags in each record carry this state from
 * one call to the next, and a record with no flags set is free.
 */
#include "Pixolet/imaging/block_pool.h"

#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/local_store.h"

namespace {

constexpr int32_t kPageBytes = kPoolBlocksPerPage * static_cast<int32_t>(sizeof(ImageBlock));

// Relies on the stores lying without gaps from index 0, which BlockPool_AddStore keeps up by
// shifting.
int32_t StoreCount(const BlockPool* pool) {
  int32_t n = 0;
  while (n < kPoolMaxStores && pool->stores[n]) ++n;
  return n;
}

bool AnyBlockInUse(const BlockPool* pool) {
  for (ImageBlock* page : pool->pages) {
    if (!page) break;  // pages are made in order and never released early
    for (int32_t i = 0; i < kPoolBlocksPerPage; ++i)
      if (page[i].flags != 0) return true;
  }
  return false;
}

// The first free record; a new zero-filled page at the first empty page
// slot when the existing pages are full. NULL when there is none.
ImageBlock* TakeFreeRecord(BlockPool* pool) {
  // The record is returned unmarked: it stays free until the caller sets its flags, so a caller
  // that fails afterwards has nothing to undo. Pages are separate allocations that never move,
  // which keeps handed-out record pointers valid while the pool grows.
  for (ImageBlock*& page : pool->pages) {
    if (!page) {
      page = static_cast<ImageBlock*>(Plat_Alloc(nullptr, kPageBytes));
      if (!page) return nullptr;
      std::memset(page, 0, kPageBytes);
      return &page[0];
    }
    for (int32_t i = 0; i < kPoolBlocksPerPage; ++i)
      if (page[i].flags == 0) return &page[i];
  }
  return nullptr;
}

// A store of kind 0, or of kind 1 under a read-only lock, hands out its
// own memory; every other lock goes through a private copy.
bool IsDirectLock(const BlockStore* store, int32_t readOnly) {
  return store->kind == kStoreDirect || (store->kind == kStoreDirectReadOnly && readOnly != 0);
}

// Fills a private buffer with the bytes the store holds for the block.
bool ReadStoredBytes(const BlockStore* store, const ImageBlock* block, uint8_t* buffer) {
  // Open and Read are both required for success, Close is optional. Once a stream was opened,
  // Close is called even when reading failed.
  if (!store->Open) return false;
  void* stream = store->Open(store->user, block->handle, kStoreOpenRead);
  if (!stream) return false;
  ResultCode read = store->Read ? store->Read(store->user, block->handle, stream, 0, buffer, block->byteSize)
                                : kResultFailed;
  if (store->Close) store->Close(store->user, block->handle, stream);
  return read == kResultOk;
}

// Counterpart of ReadStoredBytes. It takes the bytes from lockedPixels, so it must run before the
// unlock frees that copy.
bool WriteStoredBytes(const BlockStore* store, const ImageBlock* block) {
  if (!store->Open) return false;
  void* stream = store->Open(store->user, block->handle, kStoreOpenWrite);
  if (!stream) return false;
  ResultCode written = store->Write ? store->Write(store->user, block->handle, stream, 0, block->lockedPixels,
                                                   block->byteSize)
                                    : kResultFailed;
  if (store->Close) store->Close(store->user, block->handle, stream);
  return written == kResultOk;
}

// The caller owns the returned buffer; BlockPool_Lock keeps it in lockedPixels and
// BlockPool_Unlock frees it.
uint8_t* LockCopied(const BlockStore* store, const ImageBlock* block) {
  auto* buffer = static_cast<uint8_t*>(Plat_Alloc(nullptr, block->byteSize));
  if (!buffer) return nullptr;
  // A block whose bytes were never stored gets the buffer as it is.
  if ((block->flags & kBlockStored) && !ReadStoredBytes(store, block, buffer)) {
    Plat_Free(nullptr, buffer);
    return nullptr;
  }
  return buffer;
}

}  // namespace

ResultCode BlockPool_Create(BlockPool** pool) {
  if (!pool) return kResultBadArgument;
  *pool = nullptr;
  auto* made = static_cast<BlockPool*>(Plat_Alloc(nullptr, sizeof(BlockPool)));
  if (!made) return kResultNoImageMemory;
  std::memset(made, 0, sizeof(*made));
  made->memoryLimit = kPoolDefaultMemoryLimit;
  BlockStore local;
  LocalStore_Describe(&local);
  // The pool starts out with the local store, so allocation works before a caller adds another
  // one.
  ResultCode r = BlockPool_AddStore(made, &local);
  if (r != kResultOk) {
    Plat_Free(nullptr, made);
    return r;
  }
  *pool = made;
  return kResultOk;
}

ResultCode BlockPool_Destroy(BlockPool* pool) {
  if (!pool) return kResultBadArgument;
  for (ImageBlock*& page : pool->pages) {
    if (!page) continue;
    for (int32_t i = 0; i < kPoolBlocksPerPage; ++i) {
      if (!(page[i].flags & kBlockInUse)) continue;
      // BlockPool_Free refuses a locked block, so the lock is dropped first, which also writes
      // back a changed private copy.
      if (page[i].flags & kBlockLocked) BlockPool_Unlock(pool, &page[i]);
      BlockPool_Free(pool, &page[i]);
    }
    Plat_Free(nullptr, page);
    page = nullptr;
  }
  // Stores go after the blocks, because unlocking and freeing blocks still calls into them.
  for (BlockStore*& store : pool->stores) {
    if (!store) continue;
    if (store->Release) store->Release(store->user);
    Plat_Free(nullptr, store);
    store = nullptr;
  }
  Plat_Free(nullptr, pool);
  return kResultOk;
}

ResultCode BlockPool_AddStore(BlockPool* pool, const BlockStore* description) {
  if (!pool || !description) return kResultBadArgument;
  int32_t count = StoreCount(pool);
  // Blocks refer to their store by index, and inserting shifts the indices, so no store can be
  // added while a block is in use.
  if (count == kPoolMaxStores || AnyBlockInUse(pool)) return kResultFailed;
  auto* copy = static_cast<BlockStore*>(Plat_Alloc(nullptr, sizeof(BlockStore)));
  if (!copy) return kResultNoMemory;
  *copy = *description;
  // Sorted from highest to lowest priority; a newcomer goes in front of stores with an equal one.
  // With priorities 5, 3, 3 in place, another 3 lands at index 1 and the two old ones move up.
  int32_t at = 0;
  while (at < count && pool->stores[at]->priority > copy->priority) ++at;
  for (int32_t i = count; i > at; --i) pool->stores[i] = pool->stores[i - 1];
  pool->stores[at] = copy;
  return kResultOk;
}

// Bytes per row as the front store defines them, or the imaging default when it has no Stride
// function. The answer 0 stands for bad arguments and for a stride that is not positive or exceeds
// 32 bits.
int32_t BlockPool_Stride(BlockPool* pool, int32_t width, int32_t bitsPerPixel) {
  if (!pool || width < 1 || bitsPerPixel < 1) return 0;
  const BlockStore* first = pool->stores[0];
  int64_t stride = first && first->Stride ? first->Stride(first->user, width, bitsPerPixel)
                                          : Image_RowStride(width, bitsPerPixel);
  return stride > 0 && stride <= INT32_MAX ? static_cast<int32_t>(stride) : 0;
}

ResultCode BlockPool_Alloc(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel,
                           ImageBlock** block) {
  if (!pool || !block || width < 1 || height < 1 || bitsPerPixel < 1) return kResultBadArgument;
  const BlockStore* store = pool->stores[0];
  if (!store || !store->Alloc) return kResultFailed;
  // The image code walks every row at the pool's stride, so the block must
  // hold height rows of it; a store stride shorter than the pixels is refused.
  int64_t stride = BlockPool_Stride(pool, width, bitsPerPixel);
  // Computed in 64 bits, as stride and height may each be near the 32-bit limit. The least stride
  // is the pixel bits rounded up to bytes: 3 pixels of 24 bits need (72 + 7) / 8 = 9. It is at
  // least 1, so a stride of 0 is refused here too.
  int64_t bytes = stride * height;
  if (stride < (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8 || bytes > INT32_MAX) return kResultFailed;
  ImageBlock* record = TakeFreeRecord(pool);
  if (!record) return kResultFailed;
  BlockHandle handle = store->Alloc(store->user, width, height, bitsPerPixel);
  if (handle == 0) return kResultFailed;
  // The record becomes taken only now that the store has delivered a handle. Without kBlockStored,
  // a first lock through a copy skips reading from the store.
  record->handle = handle;
  record->byteSize = static_cast<int32_t>(bytes);
  record->flags = kBlockInUse;
  record->storeIndex = 0;
  record->lockedPixels = nullptr;
  *block = record;
  return kResultOk;
}

ResultCode BlockPool_Lock(BlockPool* pool, ImageBlock* block, int32_t readOnly, uint8_t** pixels) {
  if (pixels) *pixels = nullptr;
  if (!pool || !block || !pixels || !(block->flags & kBlockInUse)) return kResultBadArgument;
  // Locks do not nest. A second attempt reports failure but still hands out the pixels of the lock
  // in force, and one unlock ends it.
  if (block->flags & kBlockLocked) {
    *pixels = block->lockedPixels;
    return kResultFailed;
  }
  const BlockStore* store = pool->stores[block->storeIndex];
  if (!store) return kResultFailed;
  uint8_t* p;
  if (IsDirectLock(store, readOnly))
    p = store->Lock ? store->Lock(store->user, block->handle, readOnly, store->kind) : nullptr;
  else
    p = LockCopied(store, block);
  if (!p) return kResultFailed;
  block->lockedPixels = p;
  block->flags |= kBlockLocked;
  // Remembered because the unlock must choose the same path as this lock: a kStoreDirectReadOnly
  // block is direct when locked for reading and a copy otherwise.
  if (readOnly) block->flags |= kBlockReadOnlyLock;
  *pixels = p;
  return kResultOk;
}

// Ends the lock whatever the result. A read-only lock answers kResultFailed although it was
// released, and so does not mean that the block is still locked; kResultNoMemory means that
// writing back the copy failed, and the copy is freed all the same.
ResultCode BlockPool_Unlock(BlockPool* pool, ImageBlock* block) {
  if (!pool || !block) return kResultBadArgument;
  if (!(block->flags & kBlockLocked)) return kResultOk;
  const BlockStore* store = pool->stores[block->storeIndex];
  bool readOnly = (block->flags & kBlockReadOnlyLock) != 0;
  ResultCode result = kResultOk;
  if (readOnly)
    result = kResultFailed;  // nothing to write back
  else if (store->kind == kStoreDirect)
    block->flags |= kBlockStored;
  else if (WriteStoredBytes(store, block))
    block->flags |= kBlockStored;
  else
    result = kResultNoMemory;
  if (IsDirectLock(store, readOnly)) {
    if (store->Unlock) store->Unlock(store->user, block->handle);
  } else {
    Plat_Free(nullptr, block->lockedPixels);
  }
  block->lockedPixels = nullptr;
  block->flags &= static_cast<uint16_t>(~(kBlockLocked | kBlockReadOnlyLock));
  return result;
}

// Returns the memory to the store and clears the record, whose zero flags make it available to
// TakeFreeRecord again. The page itself stays until the pool is destroyed.
ResultCode BlockPool_Free(BlockPool* pool, ImageBlock* block) {
  if (!pool || !block) return kResultBadArgument;
  if (block->flags & kBlockLocked) return kResultFailed;
  if (block->flags & kBlockInUse) {
    const BlockStore* store = pool->stores[block->storeIndex];
    if (block->handle != 0 && store && store->Free) store->Free(store->user, block->handle);
  }
  std::memset(block, 0, sizeof(*block));
  return kResultOk;
}

// A limit of 0 is ignored and leaves the earlier one in place.
void BlockPool_SetMemoryLimit(BlockPool* pool, uint32_t bytes) {
  if (pool && bytes != 0) pool->memoryLimit = bytes;
}

// Keeps the bare pointer; destroying the pool does not release the manager. NULL is accepted and
// clears the entry.
ResultCode BlockPool_SetRegistry(BlockPool* pool, ComponentManager* manager) {
  if (!pool) return kResultBadArgument;
  pool->registry = manager;
  return kResultOk;
}

ComponentManager* BlockPool_GetRegistry(BlockPool* pool) { return pool ? pool->registry : nullptr; }
