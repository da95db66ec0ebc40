// ComponentManager (record in plugin_abi.h): creators registered by 32-bit
// component id, a property store shared by the components of one manager,
// a lock, and the plug-in loader that fills misses from the registry.
//
// The manager registers the plug-in loader (kComponentPluginLoader) on
// itself at creation and creates it at the first miss of a create by id or
// at the first enumeration; plug-in modules loaded through it stay loaded
// until the manager is destroyed.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

struct PluginEnum;

// Allocated from the manager's pool.
struct ComponentIterator {
  int32_t nextIndex;       // next table entry
  PluginEnum* loaderEnum;  // the loader's enumeration, NULL without one
};

// Lock wait of every manager, in milliseconds.
inline constexpr uint32_t kComponentLockWaitMs = 5;

// 2 for a NULL out-pointer; 4 when the record, a table, the lock or the
// loader's registration cannot be made (whatever was made is freed).
ResultCode ComponentManager_Create(void* pool, ComponentManager** manager);
// Releases the plug-in loader (unloading the plug-in modules), the
// properties, the tables and the record. Components created by the manager
// must have been released before.
ResultCode ComponentManager_Destroy(ComponentManager* manager);

// 0; 5 the id is registered already (counter unchanged); 1 the lock was not
// obtained; 4 the table could not grow; 2 a NULL manager or creator.
ResultCode ComponentManager_Register(ComponentManager* manager, uint32_t id, uint32_t mainType, uint32_t subType,
                                     uint32_t priority, ComponentCreateFn creator);
// The creator's result; 1 when the id is unknown also after asking the
// plug-in loader, or the lock was not obtained; 2 for a NULL argument.
ResultCode ComponentManager_CreateComponent(ComponentManager* manager, uint32_t id, ComponentObject** object);

// Copies the stored value (its stored length); 1 absent; 9 bufferSize is
// smaller than the stored length (nothing copied); 2 NULL manager or buffer.
ResultCode ComponentManager_GetProperty(ComponentManager* manager, uint32_t id, void* buffer, int32_t bufferSize);
// Stores a copy of length bytes; a stored value at least as long is reused
// in place. 2 NULL manager or data, or length <= 0; 4 no memory (nothing
// changes); 1 the lock was not obtained.
ResultCode ComponentManager_SetProperty(ComponentManager* manager, uint32_t id, const void* data, int32_t length);
// A property that holds a pointer: 0 with *value; 1 absent; 2 for a NULL
// argument or a stored length other than sizeof(void*).
ResultCode ComponentManager_GetPointerProperty(ComponentManager* manager, uint32_t id, void** value);
ResultCode ComponentManager_SetPointerProperty(ComponentManager* manager, uint32_t id, void* value);
// The allocator for components (kPropertyAllocator); NULL, the process
// heap, when absent or not a pointer.
void* ComponentManager_GetAllocator(ComponentManager* manager);

// Enumeration of ComponentInfo: the table in id order, then the plug-in
// registry's descriptions of ids not in the table. Begin: 0, 4, 2. Next: 0
// with the next entry; 5 when there is no loader enumeration and the table
// is exhausted, else the loader's first non-zero result (1 at the end of
// the registry); 2 for NULL arguments. End: 0, 2. Never loads a module.
ResultCode ComponentManager_BeginEnum(ComponentManager* manager, ComponentIterator** iterator);
ResultCode ComponentManager_Next(ComponentManager* manager, ComponentIterator* iterator, ComponentInfo* info);
ResultCode ComponentManager_EndEnum(ComponentManager* manager, ComponentIterator* iterator);
