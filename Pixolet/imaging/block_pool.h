// BlockPool: the memory manager behind every in-memory picture. Each tile
// of a TiledImage lives in one ImageBlock; its bytes are made addressable
// by a lock and given back by an unlock. Where the bytes live is up to the
// pool's storage providers (BlockStore): a direct store hands out its own
// memory, any other is copied into a private buffer for the time of a lock
// and written back at the unlock. The pool also carries the memory limit of
// deferred decoding and the ComponentManager that finds codecs.
//
// A pool and its blocks are used by one thread at a time.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// What a store's Alloc answers for one block; 0 means failure.
typedef uintptr_t BlockHandle;

// BlockStore::kind.
enum : uint16_t {
  kStoreDirect = 0,          // Lock hands out the block's own bytes
  kStoreDirectReadOnly = 1,  // direct for read-only locks, copied otherwise
  // any other value: every lock is copied
};

// Open modes of a copied store.
enum : int32_t {
  kStoreOpenRead = 1,
  kStoreOpenWrite = 2,
};

// The description of a storage provider; the pool keeps its own copy.
// Operations a store does not need are NULL. Every operation gets `user`
// first.
struct BlockStore {
  void* user;
  uint16_t priority;  // higher first
  uint16_t kind;
  BlockHandle (*Alloc)(void* user, int32_t width, int32_t height, int32_t bitsPerPixel);
  void (*Free)(void* user, BlockHandle handle);
  // Copied stores: a stream over the stored bytes, NULL on failure.
  void* (*Open)(void* user, BlockHandle handle, int32_t mode);
  void (*Close)(void* user, BlockHandle handle, void* stream);
  // The pool always moves the whole block at offset 0; 0 means success.
  ResultCode (*Read)(void* user, BlockHandle handle, void* stream, int32_t offset, uint8_t* buffer,
                     int32_t byteCount);
  ResultCode (*Write)(void* user, BlockHandle handle, void* stream, int32_t offset, const uint8_t* buffer,
                      int32_t byteCount);
  // Direct access, valid until Unlock; NULL on failure.
  uint8_t* (*Lock)(void* user, BlockHandle handle, int32_t readOnly, int32_t kind);
  void (*Unlock)(void* user, BlockHandle handle);
  // Called once when the pool is destroyed.
  void (*Release)(void* user);
  // Row stride in bytes; without it the pool uses the DIB stride.
  int32_t (*Stride)(void* user, int32_t width, int32_t bitsPerPixel);
};

// ImageBlock::flags.
enum : uint16_t {
  kBlockInUse = 1,
  kBlockLocked = 2,
  kBlockStored = 4,  // the store holds the block's current bytes
  kBlockReadOnlyLock = 8,
};

// One allocated block; a record whose flags are 0 is free. Records live in
// the pool's pages and never move.
struct ImageBlock {
  BlockHandle handle;
  uint16_t flags;
  uint16_t storeIndex;    // position of the owning store at allocation time
  uint8_t* lockedPixels;  // the current lock's pointer, NULL when unlocked
  int32_t byteSize;       // height x the pool's stride for the block's width
};

inline constexpr int32_t kPoolMaxStores = 4;
inline constexpr int32_t kPoolPageCount = 64;
inline constexpr int32_t kPoolBlocksPerPage = 128;
inline constexpr uint32_t kPoolDefaultMemoryLimit = 512000;

struct BlockPool {
  BlockStore* stores[kPoolMaxStores];       // highest priority first, NULL after the last
  ImageBlock* pages[kPoolPageCount];        // kPoolBlocksPerPage records each, NULL until needed
  uint32_t memoryLimit;                     // bytes; read by deferred decoding, never by the pool
  ComponentManager* registry;               // finds decoders and encoders; not owned
};

// A zeroed pool with the limit 512000 and the LocalStore installed. 6 when
// the record cannot be allocated, else the store's installation failure;
// *pool is NULL on any failure. 2 for a NULL out-pointer.
ResultCode BlockPool_Create(BlockPool** pool);
// Unlocks and frees every block still allocated, releases the stores and
// frees the pool. 2 for NULL.
ResultCode BlockPool_Destroy(BlockPool* pool);
// Installs a copy of the description before the first store whose priority
// is not higher (so among equals the newest comes first). 1 when four
// stores exist or any block is allocated (blocks remember their store by
// position); 4 when the copy cannot be allocated; 2 for NULL arguments.
ResultCode BlockPool_AddStore(BlockPool* pool, const BlockStore* description);
// A block from the first store. 1 when all 8192 records are in use, a page
// cannot be allocated, the size (height x stride) exceeds the 32-bit range
// or the store fails; 2 for NULL arguments or sizes below 1. *block is
// valid only for 0.
ResultCode BlockPool_Alloc(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel,
                           ImageBlock** block);
// Makes the block's bytes addressable; *pixels is NULL until success. A
// block that is already locked gives its current pointer and 1 (locks do
// not nest). 1 when the store or the private buffer fails; 2 for NULL
// arguments or a free record.
ResultCode BlockPool_Lock(BlockPool* pool, ImageBlock* block, int32_t readOnly, uint8_t** pixels);
// Ends a lock; a read-write lock first leaves the bytes with the store.
// 0 also when not locked; 1 after a read-only lock; 4 when a copied store
// cannot take the bytes back (they are lost, the lock still ends).
ResultCode BlockPool_Unlock(BlockPool* pool, ImageBlock* block);
// 1 (nothing freed) while the block is locked; else the store frees the
// storage and the record becomes free; 0.
ResultCode BlockPool_Free(BlockPool* pool, ImageBlock* block);
// Row stride of the first store for a width and depth: its Stride
// operation, else ((width x bitsPerPixel + 31) / 32) x 4. 0 for a NULL pool,
// sizes below 1 or a stride beyond the 32-bit range.
int32_t BlockPool_Stride(BlockPool* pool, int32_t width, int32_t bitsPerPixel);
// Stores a non-zero limit; 0 leaves it unchanged.
void BlockPool_SetMemoryLimit(BlockPool* pool, uint32_t bytes);
// 2 for a NULL pool.
ResultCode BlockPool_SetRegistry(BlockPool* pool, ComponentManager* manager);
// NULL for a NULL pool.
ComponentManager* BlockPool_GetRegistry(BlockPool* pool);
