/*
 * Builds a pool and attaches the manager in two steps, destroying the pool when the second fails,
 * so no half-prepared pool gets out.
 */
#include "Pixolet/imaging/block_pool_registry.h"

ResultCode BlockPool_CreateWithRegistry(ComponentManager* manager, BlockPool** pool) {
  if (!pool) return kResultBadArgument;
  ResultCode r = BlockPool_Create(pool);
  if (r != kResultOk) return r;
  r = BlockPool_SetRegistry(*pool, manager);
  if (r != kResultOk) {
    BlockPool_Destroy(*pool);
    *pool = nullptr;
  }
  return r;
}
