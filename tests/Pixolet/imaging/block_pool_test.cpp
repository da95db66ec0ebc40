/*
 * Checks how a block pool hands out pixel blocks and moves their bytes to and from the stores
 * behind it. The pool is driven through its public calls, while CopyStore stands in as a store
 * that counts what the pool asks of it and can be told to fail. A block goes through allocate,
 * lock, unlock and free; the store's kind decides whether a lock yields the store's own memory or
 * a private copy that is written back on unlock. Stores have to be added while no block exists,
 * and a CopyStore has to outlive its pool.
 */
#include "Pixolet/imaging/block_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Pixolet/imaging/local_store.h"

namespace {

// Ties the pool to a scope, so it is destroyed even when a failed ASSERT leaves the test early.
struct PoolDeleter {
  void operator()(BlockPool* p) const { BlockPool_Destroy(p); }
};
using PoolPtr = std::unique_ptr<BlockPool, PoolDeleter>;

PoolPtr MakePool() {
  BlockPool* pool = nullptr;
  // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_EQ(BlockPool_Create(&pool), kResultOk);
  return PoolPtr(pool);
}

// A store that keeps every block's bytes in its own memory and counts the
// calls the pool makes. Its Lock hands out a separate direct buffer.
struct CopyStore {
  std::map<BlockHandle, std::vector<uint8_t>> stored;
  // Kept apart from stored and never synchronised with it. The 0x5A fill from CsAlloc differs from
  // the zeros in stored, so a test can tell which of the two a lock gave out.
  std::map<BlockHandle, std::vector<uint8_t>> direct;
  BlockHandle next = 1;
  // Opens are counted even when they are made to fail; closes are counted for both directions
  // together.
  int opensForRead = 0, opensForWrite = 0, reads = 0, writes = 0, closes = 0, locks = 0, unlocks = 0;
  int releases = 0, frees = 0;
  bool failOpenRead = false, failOpenWrite = false;
  int32_t stride = 0;  // 0: no Stride operation
};

CopyStore* Of(void* user) { return static_cast<CopyStore*>(user); }

BlockHandle CsAlloc(void* u, int32_t width, int32_t height, int32_t bits) {
  CopyStore* s = Of(u);
  BlockHandle h = s->next++;
  // Rows are rounded up to whole 32-bit words. For 4 pixels of 8 bits that is (32 + 31) / 32 * 4 =
  // 4 bytes, and two such rows make a block of 8.
  size_t bytes = static_cast<size_t>(height) * ((width * bits + 31) / 32 * 4);
  s->stored[h].assign(bytes, 0);
  s->direct[h].assign(bytes, 0x5A);
  return h;
}
void CsFree(void* u, BlockHandle h) {
  Of(u)->frees++;
  Of(u)->stored.erase(h);
  Of(u)->direct.erase(h);
}
// The stream is the address of the stored vector, which CsRead and CsWrite cast back. Map entries
// do not move when others are added, so the address holds until CsFree erases the block. Any mode
// but kStoreOpenRead counts as writing.
void* CsOpen(void* u, BlockHandle h, int32_t mode) {
  CopyStore* s = Of(u);
  if (mode == kStoreOpenRead) {
    s->opensForRead++;
    if (s->failOpenRead) return nullptr;
  } else {
    s->opensForWrite++;
    if (s->failOpenWrite) return nullptr;
  }
  return &s->stored[h];
}
void CsClose(void* u, BlockHandle, void*) { Of(u)->closes++; }
ResultCode CsRead(void* u, BlockHandle, void* stream, int32_t offset, uint8_t* buffer, int32_t n) {
  Of(u)->reads++;
  auto* bytes = static_cast<std::vector<uint8_t>*>(stream);
  EXPECT_EQ(offset, 0);
  // The pool is expected to transfer a block whole, from offset 0, and not in parts.
  EXPECT_EQ(static_cast<size_t>(n), bytes->size());
  std::memcpy(buffer, bytes->data(), n);
  return kResultOk;
}
ResultCode CsWrite(void* u, BlockHandle, void* stream, int32_t offset, const uint8_t* buffer, int32_t n) {
  Of(u)->writes++;
  auto* bytes = static_cast<std::vector<uint8_t>*>(stream);
  EXPECT_EQ(offset, 0);
  bytes->assign(buffer, buffer + n);
  return kResultOk;
}
// Gives out the direct buffer without touching stored, so changes made through this lock do not
// appear there.
uint8_t* CsLock(void* u, BlockHandle h, int32_t, int32_t) {
  Of(u)->locks++;
  return Of(u)->direct[h].data();
}
void CsUnlock(void* u, BlockHandle) { Of(u)->unlocks++; }
void CsRelease(void* u) { Of(u)->releases++; }
int32_t CsStride(void* u, int32_t, int32_t) { return Of(u)->stride; }

BlockStore CopyStoreDescription(CopyStore* store, uint16_t priority, uint16_t kind) {
  BlockStore d{};
  d.user = store;
  d.priority = priority;
  d.kind = kind;
  d.Alloc = CsAlloc;
  d.Free = CsFree;
  d.Open = CsOpen;
  d.Close = CsClose;
  d.Read = CsRead;
  d.Write = CsWrite;
  d.Lock = CsLock;
  d.Unlock = CsUnlock;
  d.Release = CsRelease;
  // Whether the operation exists is settled here, so stride has to be set before the description
  // is made. Its value is read anew at each call and may change later.
  if (store->stride) d.Stride = CsStride;
  return d;
}

TEST(BlockPool, CreateSetsLimitAndInstallsTheLocalStore) {
  PoolPtr pool = MakePool();
  EXPECT_EQ(pool->memoryLimit, 512000u);
  EXPECT_EQ(pool->registry, nullptr);
  ASSERT_NE(pool->stores[0], nullptr);
  EXPECT_EQ(pool->stores[0]->priority, 3);
  EXPECT_EQ(pool->stores[0]->kind, kStoreDirect);
  // The local store carries no user value; the ordering test recognises it by this.
  EXPECT_EQ(pool->stores[0]->user, nullptr);
  EXPECT_EQ(pool->stores[1], nullptr);
  EXPECT_EQ(BlockPool_Create(nullptr), kResultBadArgument);
}

TEST(BlockPool, MemoryLimitIgnoresZero) {
  PoolPtr pool = MakePool();
  BlockPool_SetMemoryLimit(pool.get(), 0);
  EXPECT_EQ(pool->memoryLimit, 512000u);
  BlockPool_SetMemoryLimit(pool.get(), 65536);
  // Zero must keep the limit in force, whether that is the default or one set earlier; it does not
  // bring the default back.
  BlockPool_SetMemoryLimit(pool.get(), 0);
  EXPECT_EQ(pool->memoryLimit, 65536u);
}

TEST(BlockPool, RegistryIsStoredAndRead) {
  PoolPtr pool = MakePool();
  // An address that is not a real manager. It works because the pool merely keeps the pointer and
  // hands it back here.
  auto* fake = reinterpret_cast<ComponentManager*>(0x1234);
  EXPECT_EQ(BlockPool_SetRegistry(pool.get(), fake), kResultOk);
  EXPECT_EQ(BlockPool_GetRegistry(pool.get()), fake);
  EXPECT_EQ(BlockPool_SetRegistry(nullptr, fake), kResultBadArgument);
  EXPECT_EQ(BlockPool_GetRegistry(nullptr), nullptr);
}

TEST(BlockPool, LocalStoreBlocksHaveTheDibByteSize) {
  struct Case {
    int32_t width, height, bits, stride, bytes;
  };
  // Strides are rounded up to 4 bytes. 33 pixels of 1 bit need 33 bits, so two words or 8 bytes,
  // and 16 for two rows; 5 pixels of 16 bits need 80 bits, so 12 bytes, and 36 for three rows.
  const Case cases[] = {
      {3, 2, 24, 12, 24}, {3, 2, 8, 4, 8}, {1, 1, 1, 4, 4}, {5, 3, 16, 12, 36}, {33, 2, 1, 8, 16}, {4, 4, 32, 16, 64},
  };
  PoolPtr pool = MakePool();
  for (const Case& c : cases) {
    EXPECT_EQ(BlockPool_Stride(pool.get(), c.width, c.bits), c.stride);
    ImageBlock* block = nullptr;
    ASSERT_EQ(BlockPool_Alloc(pool.get(), c.width, c.height, c.bits, &block), kResultOk);
    EXPECT_EQ(block->byteSize, c.bytes) << c.width << "x" << c.height << "x" << c.bits;
    EXPECT_EQ(block->flags, kBlockInUse);
    EXPECT_EQ(block->storeIndex, 0);
    // The LocalStore's lock hands out the block's own memory, whole.
    uint8_t* pixels = nullptr;
    ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
    // For this store the handle is the address of the memory itself, so a lock involves no copy.
    EXPECT_EQ(reinterpret_cast<BlockHandle>(pixels), block->handle);
    std::memset(pixels, 0xA5, c.bytes);
    EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
    // A read-write unlock marks the block as stored, which tells later locks that there is content
    // to bring back.
    EXPECT_EQ(block->flags, kBlockInUse | kBlockStored);
    EXPECT_EQ(BlockPool_Free(pool.get(), block), kResultOk);
  }
}

TEST(BlockPool, AllocRefusesBadAndOversizedBlocks) {
  PoolPtr pool = MakePool();
  ImageBlock* block = nullptr;
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 0, 1, 8, &block), kResultBadArgument);
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 1, -1, 8, &block), kResultBadArgument);
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 1, 1, 8, nullptr), kResultBadArgument);
  // 65535 x 65535 x 4 bytes does not fit 32 bits: refused before the store.
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 65535, 65535, 32, &block), kResultFailed);
  // The size is 17179344900 bytes, far above the 4294967295 that 32 bits can hold. No page of
  // records may have been set up for any of the refused requests.
  EXPECT_EQ(pool->pages[0], nullptr);
}

TEST(BlockPool, LocksDoNotNest) {
  PoolPtr pool = MakePool();
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 4, 4, 24, &block), kResultOk);
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &first), kResultOk);
  // The second lock fails but still hands out the pointer of the first. Callers must go by the
  // result: no lock is counted, and one unlock ends the only one there is.
  EXPECT_EQ(BlockPool_Lock(pool.get(), block, 1, &second), kResultFailed);
  EXPECT_EQ(second, first);
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
  EXPECT_EQ(block->flags & kBlockLocked, 0);
  EXPECT_EQ(block->lockedPixels, nullptr);
  // One unlock ended it: the next lock is a new one.
  EXPECT_EQ(BlockPool_Lock(pool.get(), block, 0, &second), kResultOk);
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);  // not locked: nothing
}

TEST(BlockPool, ReadOnlyUnlockAnswersOne) {
  PoolPtr pool = MakePool();
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 2, 2, 8, &block), kResultOk);
  uint8_t* pixels = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 1, &pixels), kResultOk);
  EXPECT_EQ(block->flags, kBlockInUse | kBlockLocked | kBlockReadOnlyLock);
  // For a read-only lock kResultFailed is the regular answer and says that nothing was stored. The
  // lock has ended all the same, as the flags below show.
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultFailed);
  EXPECT_EQ(block->flags, kBlockInUse);  // not marked stored
}

TEST(BlockPool, FreeingALockedBlockIsRefusedAndDestroyStillReleasesIt) {
  // Declared outside the pool's scope because destroying the pool calls into the store, and the
  // counters are read after that.
  CopyStore store;
  {
    PoolPtr pool = MakePool();
    BlockStore d = CopyStoreDescription(&store, 9, kStoreDirect);
    ASSERT_EQ(BlockPool_AddStore(pool.get(), &d), kResultOk);
    ImageBlock* block = nullptr;
    ASSERT_EQ(BlockPool_Alloc(pool.get(), 8, 8, 8, &block), kResultOk);
    uint8_t* pixels = nullptr;
    ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
    // The pixels are still in the caller's hands, so the free is refused before it reaches the
    // store, and the block stays in use.
    EXPECT_EQ(BlockPool_Free(pool.get(), block), kResultFailed);
    EXPECT_EQ(block->flags & kBlockInUse, kBlockInUse);
    EXPECT_EQ(store.frees, 0);
  }
  // Destroy unlocked it, freed it, and released the store once.
  EXPECT_EQ(store.unlocks, 1);
  EXPECT_EQ(store.frees, 1);
  EXPECT_EQ(store.releases, 1);
  EXPECT_TRUE(store.stored.empty());
}

TEST(BlockPool, HoldsAtMost8192BlocksAndReusesTheFirstFreeRecord) {
  PoolPtr pool = MakePool();
  std::vector<ImageBlock*> blocks(8192);
  for (ImageBlock*& b : blocks) ASSERT_EQ(BlockPool_Alloc(pool.get(), 1, 1, 8, &b), kResultOk);
  ImageBlock* extra = nullptr;
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 1, 1, 8, &extra), kResultFailed);
  // A record from the middle, so getting the same pointer back shows that the pool looks for the
  // gap and does not just append.
  ASSERT_EQ(BlockPool_Free(pool.get(), blocks[300]), kResultOk);
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 1, 1, 8, &extra), kResultOk);
  EXPECT_EQ(extra, blocks[300]);
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 1, 1, 8, &extra), kResultFailed);
}

TEST(BlockPool, StoresAreOrderedByPriorityNewestFirstAmongEquals) {
  // Declared before the pool and so destroyed after it: the pool still calls Free and Release on
  // its stores while it goes down.
  CopyStore a, b, c, d;
  PoolPtr pool = MakePool();
  // A copy, because adding stores moves the local one away from position 0.
  BlockStore local = *pool->stores[0];
  BlockStore da = CopyStoreDescription(&a, 5, kStoreDirect);
  BlockStore db = CopyStoreDescription(&b, 3, kStoreDirect);
  BlockStore dc = CopyStoreDescription(&c, 1, kStoreDirect);
  BlockStore dd = CopyStoreDescription(&d, 7, kStoreDirect);
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &da), kResultOk);
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &db), kResultOk);
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &dc), kResultOk);
  // Four places exist and the local store holds one of them. Even the highest priority does not
  // push another store out.
  EXPECT_EQ(BlockPool_AddStore(pool.get(), &dd), kResultFailed);  // a fifth store
  // b and the local store both have priority 3; b was added later and comes first. The local
  // store's null user value marks its place.
  const void* expected[] = {&a, &b, local.user, &c};
  const uint16_t priorities[] = {5, 3, 3, 1};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(pool->stores[i]->user, expected[i]) << i;
    EXPECT_EQ(pool->stores[i]->priority, priorities[i]) << i;
  }
  EXPECT_EQ(pool->stores[2]->Alloc, local.Alloc);
  // Blocks come from the store of highest priority.
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 2, 2, 8, &block), kResultOk);
  EXPECT_EQ(a.stored.size(), 1u);
}

TEST(BlockPool, NoStoreIsAddedOnceBlocksExist) {
  CopyStore store;
  PoolPtr pool = MakePool();
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 2, 2, 8, &block), kResultOk);
  BlockStore d = CopyStoreDescription(&store, 9, kStoreDirect);
  // A block remembers its store by position in storeIndex. Inserting a store with priority 9 at
  // the front would shift the local one and leave the block pointing at the wrong store.
  EXPECT_EQ(BlockPool_AddStore(pool.get(), &d), kResultFailed);
  EXPECT_EQ(pool->stores[1], nullptr);
  // Once the block is gone, positions no longer matter.
  ASSERT_EQ(BlockPool_Free(pool.get(), block), kResultOk);
  EXPECT_EQ(BlockPool_AddStore(pool.get(), &d), kResultOk);
}

TEST(BlockPool, KindOneIsDirectReadOnlyAndCopiedReadWrite) {
  CopyStore store;
  PoolPtr pool = MakePool();
  BlockStore d = CopyStoreDescription(&store, 9, kStoreDirectReadOnly);
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &d), kResultOk);
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 4, 2, 8, &block), kResultOk);  // 8 bytes
  // Kept to look up this block's buffers in the store's two maps.
  const BlockHandle h = block->handle;

  // Read-write: a private buffer; nothing stored yet, so nothing is read.
  uint8_t* pixels = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
  // The direct buffer would bypass Write, so this kind must not give it out for writing.
  EXPECT_NE(pixels, store.direct[h].data());
  EXPECT_EQ(store.opensForRead, 0);
  for (int i = 0; i < 8; ++i) pixels[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
  EXPECT_EQ(store.writes, 1);
  // The bytes reach the store at the unlock, through Open, Write and Close; until then they exist
  // only in the private buffer.
  EXPECT_EQ(store.stored[h], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(block->flags, kBlockInUse | kBlockStored);
  EXPECT_EQ(store.unlocks, 0);  // a copied lock ends without the store's Unlock

  // Read-only: the store's own memory, nothing written back.
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 1, &pixels), kResultOk);
  EXPECT_EQ(pixels, store.direct[h].data());
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultFailed);
  EXPECT_EQ(store.locks, 1);
  EXPECT_EQ(store.unlocks, 1);
  EXPECT_EQ(store.writes, 1);

  // Read-write again: the stored bytes are read into the new buffer.
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
  EXPECT_EQ(store.reads, 1);
  // The values come from stored. Had the pool copied the direct buffer, these would be 0x5A.
  EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
  // No open fails in this test, so each one has to be matched by a close, for reading and writing
  // alike.
  EXPECT_EQ(store.closes, store.opensForRead + store.opensForWrite);
}

TEST(BlockPool, CopiedStoreFailuresFailTheLockOrTheUnlock) {
  CopyStore store;
  PoolPtr pool = MakePool();
  BlockStore d = CopyStoreDescription(&store, 9, 2);  // always copied
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &d), kResultOk);
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 4, 1, 8, &block), kResultOk);
  uint8_t* pixels = nullptr;

  // With this kind every lock is copied.
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
  std::memset(pixels, 7, 4);
  // Makes the write-back fail, which happens at the unlock and not at the lock.
  store.failOpenWrite = true;
  EXPECT_EQ(BlockPool_Unlock(pool.get(), block), kResultNoMemory);
  EXPECT_EQ(block->flags, kBlockInUse);  // flag 4 as it was: never stored
  // The failed unlock still ends the lock and gives up the buffer, so the bytes are lost. The
  // caller has to lock and fill the block again, as the next lines do.
  EXPECT_EQ(block->lockedPixels, nullptr);
  store.failOpenWrite = false;
  ASSERT_EQ(BlockPool_Lock(pool.get(), block, 0, &pixels), kResultOk);
  std::memset(pixels, 7, 4);
  ASSERT_EQ(BlockPool_Unlock(pool.get(), block), kResultOk);
  EXPECT_EQ(block->flags, kBlockInUse | kBlockStored);

  // Takes effect only because the block is stored by now; the first lock of a block that was never
  // stored reads nothing and would not open the store.
  store.failOpenRead = true;
  EXPECT_EQ(BlockPool_Lock(pool.get(), block, 1, &pixels), kResultFailed);
  EXPECT_EQ(pixels, nullptr);
  // A failed lock leaves neither a locked nor a read-only flag, so no unlock is due, and the
  // stored content still counts as present.
  EXPECT_EQ(block->flags, kBlockInUse | kBlockStored);
}

TEST(BlockPool, StrideAndByteSizeComeFromTheFirstStore) {
  CopyStore store;
  store.stride = 64;
  PoolPtr pool = MakePool();
  BlockStore d = CopyStoreDescription(&store, 9, kStoreDirect);
  ASSERT_EQ(BlockPool_AddStore(pool.get(), &d), kResultOk);
  EXPECT_EQ(BlockPool_Stride(pool.get(), 3, 24), 64);
  ImageBlock* block = nullptr;
  ASSERT_EQ(BlockPool_Alloc(pool.get(), 3, 2, 24, &block), kResultOk);
  // Two rows at the store's stride of 64, not at the 12 bytes the pool would compute for 3 pixels
  // of 24 bits.
  EXPECT_EQ(block->byteSize, 128);
  // A store stride shorter than the pixels of a row cannot hold the rows.
  ASSERT_EQ(BlockPool_Free(pool.get(), block), kResultOk);
  // A row needs 3 * 24 = 72 bits, which is 9 bytes, so a stride of 8 is one byte short and the
  // allocation is refused.
  store.stride = 8;
  EXPECT_EQ(BlockPool_Alloc(pool.get(), 3, 2, 24, &block), kResultFailed);
}

TEST(LocalStore, DescribesTheLibrarysStore) {
  BlockStore d;
  // Filled with ones first, so that a field LocalStore_Describe leaves unset shows up as non-null
  // below.
  std::memset(&d, 0xFF, sizeof(d));
  ASSERT_EQ(LocalStore_Describe(&d), kResultOk);
  EXPECT_EQ(d.priority, 3);
  EXPECT_EQ(d.kind, kStoreDirect);
  EXPECT_EQ(d.user, nullptr);
  EXPECT_NE(d.Alloc, nullptr);
  EXPECT_NE(d.Free, nullptr);
  EXPECT_NE(d.Lock, nullptr);
  // A direct store is reached through Lock alone, so it can do without the stream operations.
  // Without Stride, the pool works out the row length itself.
  EXPECT_EQ(d.Open, nullptr);
  EXPECT_EQ(d.Close, nullptr);
  EXPECT_EQ(d.Read, nullptr);
  EXPECT_EQ(d.Write, nullptr);
  EXPECT_EQ(d.Release, nullptr);
  EXPECT_EQ(d.Stride, nullptr);
  EXPECT_EQ(LocalStore_Describe(nullptr), kResultBadArgument);
}

}  // namespace
