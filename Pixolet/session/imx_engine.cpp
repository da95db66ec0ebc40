/*
 * Keeps one engine record per manager, stored as a pointer property and looked up there by each
 * call that needs it. ImxEngine_Create stores an empty record, ImxEngine_Configure then adds the
 * settings and the budget that sessions allocate from, and ImxEngine_Destroy ends it.
 */
#include "Pixolet/session/imx_engine.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/stream.h"

namespace {

constexpr int64_t kBytesPerKiB = 1024;

}  // namespace

ImxEngine* ImxEngine_Get(ComponentManager* manager) {
  void* engine = nullptr;
  if (!manager || ComponentManager_GetPointerProperty(manager, kPropertyEngine, &engine) != kResultOk) return nullptr;
  return static_cast<ImxEngine*>(engine);
}

ResultCode ImxEngine_Create(ComponentManager* manager) {
  if (!manager) return kResultBadArgument;
  auto* engine = static_cast<ImxEngine*>(Plat_Alloc(nullptr, sizeof(ImxEngine)));
  if (!engine) return kResultNoMemory;
  std::memset(engine, 0, sizeof(*engine));
  const ResultCode r = ComponentManager_SetPointerProperty(manager, kPropertyEngine, engine);
  // A record the manager did not take could never be found again, so it is freed here.
  if (r != kResultOk) Plat_Free(nullptr, engine);
  return r;
}

ResultCode ImxEngine_Configure(ComponentManager* manager, ImxSettings* settings) {
  ImxEngine* engine = ImxEngine_Get(manager);
  if (!settings || !engine) return kResultBadArgument;
  // Multiplied in 64 bits to catch overflow: 2097151 KiB gives 2147482624 bytes and passes,
  // 2097152 KiB gives 2147483648 and is refused.
  const int64_t limit = settings->memoryLimitKiB * kBytesPerKiB;
  if (limit < 0 || limit > INT32_MAX) return kResultBadArgument;
  // The pointer is kept, not a copy, so the settings must outlive the engine's use of them; the
  // corrected view step is written into the caller's record.
  engine->settings = settings;
  if (settings->viewStep == 0) settings->viewStep = 1;
  if (engine->budget) return MemBudget_SetLimit(engine->budget, static_cast<int32_t>(limit));
  if (MemBudget_Create(nullptr, static_cast<int32_t>(limit), kImxEngineReserveBytes, &engine->budget) != kResultOk) {
    engine->budget = nullptr;
    return kResultBadArgument;
  }
  return kResultOk;
}

void ImxEngine_DropDecoderCache(ImxDecoderCache* cache) {
  if (cache->image) Image_Destroy(cache->image);
  cache->image = nullptr;
  if (cache->stream) Stream_Close(cache->stream);
  cache->stream = nullptr;
  if (cache->pool) BlockPool_Destroy(cache->pool);
  cache->pool = nullptr;
}

ResultCode ImxEngine_Destroy(ComponentManager* manager) {
  ImxEngine* engine = ImxEngine_Get(manager);
  if (!engine) return kResultBadArgument;
  // The cache is emptied before the budget and the record that holds it go away.
  ImxEngine_DropDecoderCache(&engine->decoderCache);
  MemBudget_Destroy(engine->budget);
  Plat_Free(nullptr, engine);
  return ComponentManager_SetPointerProperty(manager, kPropertyEngine, nullptr);
}
