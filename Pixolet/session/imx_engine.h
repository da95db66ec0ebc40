// ImxEngine: the one record per ComponentManager behind all sessions
// (manager property 0x90800001): the PixHandle's settings, the decoder
// cache that image views keep between loads, and the MemBudget that all
// session memory comes from.
#pragma once

#include "Pixolet/session/session.h"

// Reserve the engine's budget keeps free, in bytes.
inline constexpr int32_t kImxEngineReserveBytes = 51200;

// A zero-filled record from Plat_Alloc stored as the property. 2 without a
// manager, 4 without memory, else the property store's failure (the record
// is freed).
ResultCode ImxEngine_Create(ComponentManager* manager);
// Binds the settings (a view step of 0 becomes 1) and creates the budget
// (limit = memory limit in KiB x 1024, reserve 51200), or sets the limit of
// the budget there is. 2 without settings or engine, or for a memory limit
// beyond the 32-bit byte range.
ResultCode ImxEngine_Configure(ComponentManager* manager, ImxSettings* settings);
// Destroys the decoder cache, the budget and the record and sets the
// property to NULL. 2 without an engine.
ResultCode ImxEngine_Destroy(ComponentManager* manager);
// The manager's engine, or NULL.
ImxEngine* ImxEngine_Get(ComponentManager* manager);
// Destroys the cache's image, closes its stream and destroys its pool,
// emptying each.
void ImxEngine_DropDecoderCache(ImxDecoderCache* cache);
