/*
 * Supplies blocks from the local heap through a table of four functions, where handle and address
 * are the same value, so locking costs nothing.
 */
#include "Pixolet/imaging/local_store.h"

#include <cstring>

#include "Pixolet/imaging/imaging.h"
#include "platform/kernel/kernel.h"

namespace {

BlockHandle LocalStore_Alloc(void*, int32_t width, int32_t height, int32_t bitsPerPixel) {
  // Handle 0 means failure, also when LocalAlloc returns NULL.
  if (width < 1 || height < 1 || bitsPerPixel < 1) return 0;
  int64_t bytes = Image_RowStride(width, bitsPerPixel) * height;
  if (bytes > INT32_MAX) return 0;
  // Only fixed memory lets the returned handle serve directly as a pointer.
  return reinterpret_cast<BlockHandle>(LocalAlloc(LMEM_FIXED, static_cast<SIZE_T>(bytes)));
}

void LocalStore_Free(void*, BlockHandle handle) { LocalFree(reinterpret_cast<HLOCAL>(handle)); }

// The block's memory is its handle, valid for reading and writing until it
// is freed.
uint8_t* LocalStore_Lock(void*, BlockHandle handle, int32_t, int32_t) { return reinterpret_cast<uint8_t*>(handle); }

// Fixed blocks don't move, so there is nothing to undo.
void LocalStore_Unlock(void*, BlockHandle) {}

}  // namespace

ResultCode LocalStore_Describe(BlockStore* description) {
  if (!description) return kResultBadArgument;
  // Clearing first leaves every field not set below at zero.
  std::memset(description, 0, sizeof(*description));
  description->priority = kLocalStorePriority;
  description->kind = kStoreDirect;
  description->Alloc = LocalStore_Alloc;
  description->Free = LocalStore_Free;
  description->Lock = LocalStore_Lock;
  description->Unlock = LocalStore_Unlock;
  return kResultOk;
}
