// The LocalStore: the one BlockStore the library installs. Each block is
// one fixed local-heap allocation of height x DIB stride bytes whose
// address is the block's handle; a lock hands that address out directly.
#pragma once

#include "Pixolet/imaging/block_pool.h"

inline constexpr uint16_t kLocalStorePriority = 3;

// Fills a description of the LocalStore: user NULL, priority 3, kind 0,
// Alloc, Free, Lock and Unlock. 2 for NULL.
ResultCode LocalStore_Describe(BlockStore* description);
