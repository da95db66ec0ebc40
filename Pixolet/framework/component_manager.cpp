/*
 * Keeps a table of component creators sorted by id and a list of property values, and creates
 * components by id. A create reads the creator under the lock; on a miss it has the plug-in loader
 * load the id and reads the table again. The loader is itself a registered component, made at the
 * first such miss or the first enumeration and then held by the manager. Enumeration walks the
 * table and goes on with the loader's descriptions. Creators and the loader's Load run with the
 * lock released.
 */
#include "Pixolet/framework/component_manager.h"

#include <cstring>
#include <limits>

#include "Pixolet/framework/dyn_array.h"
#include "Pixolet/framework/os_wrappers.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plugin_loader.h"

namespace {

// Property values are kept in blocks of whole 32-bit words.
int32_t ValueBlockBytes(int32_t length) { return (length + 3) & ~3; }

// The wait clears the event, so a second wait before GiveLock, even by the same thread, runs into
// the timeout and fails.
bool TakeLock(ComponentManager* m) { return Os_WaitEvent(m->lock, m->lockWaitMs) == kResultOk; }
void GiveLock(ComponentManager* m) { Os_SetEvent(m->lock); }

ComponentEntry* Entries(const ComponentManager* m) { return static_cast<ComponentEntry*>(m->components->data); }
int32_t EntryCount(const ComponentManager* m) { return m->components->lastIndex + 1; }

// Index of the first entry whose id is not below `id` (unsigned), or the
// count.
int32_t LowerBound(const ComponentManager* m, uint32_t id) {
  // With ids 10, 20, 30, looking for 20 gives 1, 25 gives 2 and 40 gives 3, the count.
  int32_t i = 0;
  while (i < EntryCount(m) && Entries(m)[i].id < id) ++i;
  return i;
}

const ComponentEntry* FindEntry(const ComponentManager* m, uint32_t id) {
  const int32_t i = LowerBound(m, id);
  return i < EntryCount(m) && Entries(m)[i].id == id ? &Entries(m)[i] : nullptr;
}

// Reads the creator of `id` under the lock: 0 found, 5 absent, 1 no lock.
ResultCode ReadCreator(ComponentManager* m, uint32_t id, ComponentCreateFn* creator) {
  if (!TakeLock(m)) return kResultFailed;
  const ComponentEntry* e = FindEntry(m, id);
  *creator = e ? e->creator : nullptr;
  GiveLock(m);
  // After GiveLock, e serves only as a null test: another registration may shift or reallocate the
  // table, which is why the creator was copied out before.
  return e ? kResultOk : kResultDuplicate;
}

ComponentProperty* FindProperty(const ComponentManager* m, uint32_t id) {
  // SetProperty replaces the value of an existing id, so at most one record matches. The result
  // points into the array's storage and holds only until that grows.
  auto* p = static_cast<ComponentProperty*>(m->properties->data);
  for (int32_t i = m->properties->lastIndex; i >= 0; --i)
    if (p[i].id == id) return &p[i];
  return nullptr;
}

const PluginLoaderInterface* LoaderTable(const ComponentManager* m) {
  return reinterpret_cast<const PluginLoaderInterface*>(m->pluginLoader->table);
}

// Makes sure the manager holds a plug-in loader: true when it held one
// already (opened or not) or one was made and opened now. The loader is made
// by its registered creator, never through the plug-in path, which would
// need a loader itself.
bool EnsureLoader(ComponentManager* m) {
  if (m->pluginLoader) return true;
  ComponentCreateFn creator = nullptr;
  if (ReadCreator(m, kComponentPluginLoader, &creator) != kResultOk) return false;
  ComponentObject* loader = nullptr;
  if (creator(m, &loader) != kResultOk || !loader) return false;
  // Kept before Open is tried: a loader that fails to open still belongs to the manager, is
  // released with it, and is not made a second time.
  m->pluginLoader = loader;
  // The extra zeroed element ends the text even when the stored value fills the limit without a
  // terminator. A longer value is not copied, and Open then gets null.
  WCHAR root[kPluginRootMaxBytes / sizeof(WCHAR) + 1] = {};
  const bool hasRoot = ComponentManager_GetProperty(m, kPropertyPluginRoot, root, kPluginRootMaxBytes) == kResultOk;
  return loader->table->Open(loader, hasRoot ? root : nullptr) == kResultOk;
}

void DestroyProperties(ComponentManager* m) {
  if (!m->properties) return;
  auto* p = static_cast<ComponentProperty*>(m->properties->data);
  // The values are separate blocks the array knows nothing of, so each is freed first. Going from
  // the end leaves Remove nothing to shift, and p stays valid because Remove keeps the storage.
  for (int32_t i = m->properties->lastIndex; i >= 0; --i) {
    Plat_Free(m->pool, p[i].value);
    DynArray_Remove(m->properties, i, 1);
  }
  DynArray_Destroy(m->properties);
}

// Frees whatever Create or the manager's life made.
void DestroyRecord(ComponentManager* m) {
  // Also takes a half-made record: Create zeroes it, so a null field means there is nothing to
  // free. The record goes last because its pool and fields are needed until then.
  if (m->lock) Os_CloseEvent(m->lock);
  if (m->pluginLoader) m->pluginLoader->table->Release(m->pluginLoader);
  DestroyProperties(m);
  if (m->components) DynArray_Destroy(m->components);
  Plat_Free(m->pool, m);
}

ResultCode StoreNewValue(ComponentManager* m, ComponentProperty* existing, uint32_t id, const void* data,
                         int32_t length) {
  // The new block is filled before the old one is freed, so running out of memory leaves the old
  // value in place.
  void* value = Plat_Alloc(m->pool, ValueBlockBytes(length));
  if (!value) return kResultNoMemory;
  std::memcpy(value, data, static_cast<size_t>(length));
  if (existing) {
    Plat_Free(m->pool, existing->value);
    existing->value = value;
    existing->length = length;
    return kResultOk;
  }
  const ComponentProperty record{id, length, value};
  const ResultCode rc = DynArray_Append(m->properties, &record, nullptr);
  if (rc != kResultOk) Plat_Free(m->pool, value);
  return rc;
}

}  // namespace

ResultCode ComponentManager_Create(void* pool, ComponentManager** manager) {
  if (!manager) return kResultBadArgument;
  *manager = nullptr;
  auto* m = static_cast<ComponentManager*>(Plat_Alloc(pool, sizeof(ComponentManager)));
  if (!m) return kResultNoMemory;
  std::memset(m, 0, sizeof *m);
  m->pool = pool;
  m->lockWaitMs = kComponentLockWaitMs;
  // The lock is an automatic-reset event, so that a wait takes it and
  // clears it in one step; it starts free (signalled).
  const bool made = DynArray_Create(sizeof(ComponentEntry), pool, &m->components) == kResultOk &&
                    DynArray_Create(sizeof(ComponentProperty), pool, &m->properties) == kResultOk &&
                    (m->lock = Os_CreateEvent(0)) != nullptr && Os_SetEvent(m->lock) == kResultOk &&
                    ComponentManager_Register(m, kComponentPluginLoader, kMainTypePluginLoader,
                                              kSubTypePluginLoader, 3, PluginLoader_Create) == kResultOk;
  if (!made) {
    DestroyRecord(m);
    return kResultNoMemory;
  }
  *manager = m;
  return kResultOk;
}

ResultCode ComponentManager_Destroy(ComponentManager* manager) {
  if (!manager) return kResultBadArgument;
  TakeLock(manager);
  DestroyRecord(manager);
  return kResultOk;
}

ResultCode ComponentManager_Register(ComponentManager* manager, uint32_t id, uint32_t mainType, uint32_t subType,
                                     uint32_t priority, ComponentCreateFn creator) {
  if (!manager || !creator) return kResultBadArgument;
  if (!TakeLock(manager)) return kResultFailed;
  const int32_t at = LowerBound(manager, id);
  if (at < EntryCount(manager) && Entries(manager)[at].id == id) {
    GiveLock(manager);
    return kResultDuplicate;
  }
  const ComponentEntry entry{id, creator, manager->registrationCounter, mainType, subType, priority};
  // The end case goes to Append because InsertAt answers 1 for it although the element was added.
  const ResultCode rc = at == EntryCount(manager) ? DynArray_Append(manager->components, &entry, nullptr)
                                                  : DynArray_InsertAt(manager->components, at, &entry);
  ++manager->registrationCounter;
  GiveLock(manager);
  return rc;
}

ResultCode ComponentManager_CreateComponent(ComponentManager* manager, uint32_t id, ComponentObject** object) {
  if (!manager || !object) return kResultBadArgument;
  *object = nullptr;
  ComponentCreateFn creator = nullptr;
  ResultCode rc = ReadCreator(manager, id, &creator);
  // Only absence (5) leads to the loader; a lock failure (1) does not. The lock is free here
  // because ReadCreator and Register each take it themselves, and the second read picks up a
  // creator added by the load.
  if (rc == kResultDuplicate && EnsureLoader(manager) &&
      LoaderTable(manager)->Load(manager->pluginLoader, id) == kResultOk)
    rc = ReadCreator(manager, id, &creator);
  if (rc != kResultOk) return kResultFailed;
  // Called without the lock, so the creator can itself register, set properties or create
  // components.
  return creator(manager, object);
}

ResultCode ComponentManager_GetProperty(ComponentManager* manager, uint32_t id, void* buffer, int32_t bufferSize) {
  if (!manager || !buffer) return kResultBadArgument;
  const ComponentProperty* p = FindProperty(manager, id);
  if (!p) return kResultFailed;
  // The copied length is not reported, so a caller that needs to know where a shorter value ends
  // clears its buffer first, as EnsureLoader does.
  if (bufferSize < p->length) return kResultBufferTooSmall;
  std::memcpy(buffer, p->value, static_cast<size_t>(p->length));
  return kResultOk;
}

ResultCode ComponentManager_SetProperty(ComponentManager* manager, uint32_t id, const void* data, int32_t length) {
  if (!manager || !data || length <= 0) return kResultBadArgument;
  // ValueBlockBytes adds 3, which would overflow above this bound; a length of 5 takes a block of
  // 8.
  if (length > std::numeric_limits<int32_t>::max() - 3) return kResultNoMemory;
  if (!TakeLock(manager)) return kResultFailed;
  ComponentProperty* p = FindProperty(manager, id);
  ResultCode rc = kResultOk;
  if (p && p->length >= length) {
    // The stored block is large enough; the value now has the new length.
    std::memcpy(p->value, data, static_cast<size_t>(length));
    // The size of the block is not recorded: after 16 bytes and then 4, a value of 12 gets a new
    // block.
    p->length = length;
  } else {
    rc = StoreNewValue(manager, p, id, data, length);
  }
  GiveLock(manager);
  return rc;
}

ResultCode ComponentManager_GetPointerProperty(ComponentManager* manager, uint32_t id, void** value) {
  if (!manager || !value) return kResultBadArgument;
  const ComponentProperty* p = FindProperty(manager, id);
  if (!p) return kResultFailed;
  // The copy below takes sizeof(void*) bytes whatever is stored, so a shorter value would be read
  // past its end.
  if (p->length != static_cast<int32_t>(sizeof(void*))) return kResultBadArgument;
  std::memcpy(value, p->value, sizeof(void*));
  return kResultOk;
}

ResultCode ComponentManager_SetPointerProperty(ComponentManager* manager, uint32_t id, void* value) {
  // Stores the pointer itself, not what it points to, so the target stays the caller's to keep
  // alive.
  return ComponentManager_SetProperty(manager, id, &value, sizeof value);
}

void* ComponentManager_GetAllocator(ComponentManager* manager) {
  void* allocator = nullptr;
  if (ComponentManager_GetPointerProperty(manager, kPropertyAllocator, &allocator) != kResultOk) return nullptr;
  return allocator;
}

ResultCode ComponentManager_BeginEnum(ComponentManager* manager, ComponentIterator** iterator) {
  if (!manager || !iterator) return kResultBadArgument;
  *iterator = nullptr;
  auto* it = static_cast<ComponentIterator*>(Plat_Alloc(manager->pool, sizeof(ComponentIterator)));
  if (!it) return kResultNoMemory;
  std::memset(it, 0, sizeof *it);
  // A loader whose Open failed still enumerates (nothing).
  EnsureLoader(manager);
  if (manager->pluginLoader) {
    const ResultCode rc = LoaderTable(manager)->BeginEnum(manager->pluginLoader, &it->loaderEnum);
    if (rc != kResultOk) {
      Plat_Free(manager->pool, it);
      return rc;
    }
  }
  *iterator = it;
  return kResultOk;
}

ResultCode ComponentManager_Next(ComponentManager* manager, ComponentIterator* iterator, ComponentInfo* info) {
  if (!manager || !iterator || !info) return kResultBadArgument;
  if (iterator->nextIndex < EntryCount(manager)) {
    const ComponentEntry& e = Entries(manager)[iterator->nextIndex++];
    *info = ComponentInfo{e.id, e.mainType, e.subType, e.priority};
    return kResultOk;
  }
  if (!iterator->loaderEnum || !manager->pluginLoader) return kResultDuplicate;
  for (;;) {
    const ResultCode rc = LoaderTable(manager)->Next(manager->pluginLoader, iterator->loaderEnum, info);
    if (rc != kResultOk) return rc;
    // An id in the table was reported in the first phase already, so the loader's description of
    // it is passed over.
    if (!FindEntry(manager, info->id)) return kResultOk;
  }
}

ResultCode ComponentManager_EndEnum(ComponentManager* manager, ComponentIterator* iterator) {
  if (!manager || !iterator) return kResultBadArgument;
  // Only the iterator knows the loader's enumeration, so that is ended before the iterator is
  // freed.
  if (iterator->loaderEnum && manager->pluginLoader)
    LoaderTable(manager)->EndEnum(manager->pluginLoader, iterator->loaderEnum);
  Plat_Free(manager->pool, iterator);
  return kResultOk;
}
