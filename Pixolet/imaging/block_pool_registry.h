// A BlockPool that knows the ComponentManager through which the pictures in
// it are decoded and encoded.
#pragma once

#include "Pixolet/imaging/block_pool.h"

// BlockPool_Create, then the manager stored in the pool. On failure the
// pool is destroyed and *pool is NULL; 2 for a NULL out-pointer.
ResultCode BlockPool_CreateWithRegistry(ComponentManager* manager, BlockPool** pool);
