/*
 * Finds plug-in components in the registry and loads their modules on request, behind an interface
 * table stored inside the object itself. PluginLoader_Open supplies the two things the other calls
 * share, the root key and the module list. Enumeration walks the subkeys by index and passes each
 * id through PluginLoader_QueryInfo, while PluginLoader_Load reads the path, loads the module,
 * records it and lets it register on the manager. PluginLoader_Release undoes all this and needs
 * the manager to be alive still, since the allocator comes from it.
 */
#include "Pixolet/framework/plugin_loader.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/dyn_array.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"

namespace {

constexpr WCHAR kVersionText[] = u"05072006";
// Length without the terminator, so a caller's buffer needs at least 9 characters to receive the
// text.
constexpr uint32_t kVersionTextChars = 8;
// The "path" value is read into a zeroed buffer twice its size limit, so it
// is terminated whatever the registry holds.
constexpr int32_t kPathBufferBytes = 2 * kPluginPathReadBytes;
// "%08X" and its terminator.
constexpr size_t kIdNameChars = 9;

// The cast holds because `object` is the first member of PluginLoader; it has to stay first.
PluginLoader* LoaderOf(ComponentObject* self) { return reinterpret_cast<PluginLoader*>(self); }

void* AllocatorOf(const PluginLoader* l) { return ComponentManager_GetAllocator(l->manager); }

// Opens the subkey of `id` under the root key.
bool OpenIdKey(const PluginLoader* l, uint32_t id, HKEY* key) {
  WCHAR name[kIdNameChars];
  // The name is padded to eight digits, so id 0x1A opens "0000001A". A NULL root, as before the
  // first successful Open, counts as a key that cannot be opened.
  if (!l->root || Plat_SWPrintf(name, kIdNameChars, u"%08X", id) < 0) return false;
  return RegOpenKeyExW(l->root, name, 0, KEY_READ, key) == ERROR_SUCCESS;
}

bool ReadWord(HKEY key, const WCHAR* name, uint32_t* value) {
  DWORD type = REG_NONE;
  uint32_t read = 0;
  DWORD size = sizeof read;
  // A value longer than 4 bytes fails with ERROR_MORE_DATA, and a shorter one leaves the remaining
  // bytes of `read` at 0. On failure *value is not touched.
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS)
    return false;
  *value = read;
  return true;
}

// Reads "path" of `id` into a zeroed buffer of kPathBufferBytes: 0, 5 no
// subkey, 1 no readable value.
ResultCode ReadModulePath(const PluginLoader* l, uint32_t id, WCHAR* path) {
  HKEY key = nullptr;
  if (!OpenIdKey(l, id, &key)) return kResultDuplicate;
  DWORD type = REG_NONE;
  // Only the first half of the buffer is offered, 256 of 512 bytes. A longer value fails instead
  // of being cut, and one of exactly 256 bytes without a terminator is ended by the zeros after
  // it.
  DWORD size = kPluginPathReadBytes;
  const LONG rc = RegQueryValueExW(key, u"path", nullptr, &type, reinterpret_cast<BYTE*>(path), &size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? kResultOk : kResultFailed;
}

// Loads the module and keeps it in the list; the export's address or NULL.
PluginRegisterFn LoadModule(PluginLoader* l, const WCHAR* path, ResultCode* rc) {
  HMODULE module = LoadLibraryW(path);
  // An export's address comes typeless; the generic function type in
  // between tells the compiler the conversion is meant.
  FARPROC proc = module ? GetProcAddressW(module, kPluginRegisterExport) : nullptr;
  auto fn = reinterpret_cast<PluginRegisterFn>(reinterpret_cast<void (*)()>(proc));
  *rc = fn ? DynArray_Append(l->modules, &module, nullptr) : kResultFailed;
  // One check covers a failed load, a missing export and a failed append. In each case the module
  // is not in the list, where Release would find it, so it is freed here.
  if (*rc != kResultOk) {
    if (module) FreeLibrary(module);
    return nullptr;
  }
  return fn;
}

const PluginLoaderInterface kTable = {
    {PluginLoader_Open, PluginLoader_Release, PluginLoader_GetId, PluginLoader_GetVersion},
    PluginLoader_BeginEnum,
    PluginLoader_Next,
    PluginLoader_EndEnum,
    PluginLoader_QueryInfo,
    PluginLoader_Load,
};

}  // namespace

ResultCode PluginLoader_Create(ComponentManager* manager, ComponentObject** object) {
  if (!manager || !object) return kResultBadArgument;
  *object = nullptr;
  auto* l = static_cast<PluginLoader*>(Plat_Alloc(ComponentManager_GetAllocator(manager), sizeof(PluginLoader)));
  if (!l) return kResultNoMemory;
  // The zeroed root and module list let Release work on an object that was never opened.
  std::memset(l, 0, sizeof *l);
  l->table = kTable;
  // The object points into its own allocation, so it must not be copied or moved as plain bytes.
  l->object.table = &l->table.common;
  l->manager = manager;
  *object = &l->object;
  return kResultOk;
}

ResultCode PluginLoader_Open(ComponentObject* self, void* rootPath) {
  if (!self) return kResultBadArgument;
  PluginLoader* l = LoaderOf(self);
  const WCHAR* path = rootPath ? static_cast<const WCHAR*>(rootPath) : kPluginRootDefault;
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &root) != ERROR_SUCCESS) return kResultFailed;
  // The old key is closed only after the new one has opened, so a failed reopen leaves the loader
  // on its previous root.
  if (l->root) RegCloseKey(l->root);
  l->root = root;
  // A second Open keeps the existing list; replacing it would lose track of modules that are still
  // loaded.
  if (l->modules) return kResultOk;
  return DynArray_Create(sizeof(HMODULE), AllocatorOf(l), &l->modules);
}

ResultCode PluginLoader_Release(ComponentObject* self) {
  if (!self) return kResultBadArgument;
  PluginLoader* l = LoaderOf(self);
  if (l->root) RegCloseKey(l->root);
  if (l->modules) {
    const auto* modules = static_cast<const HMODULE*>(l->modules->data);
    // lastIndex is inclusive and -1 for an empty list, so the loop then does not run. A module
    // loaded twice is listed twice, which matches each LoadLibraryW with one FreeLibrary.
    for (int32_t i = 0; i <= l->modules->lastIndex; ++i) FreeLibrary(modules[i]);
    DynArray_Destroy(l->modules);
  }
  Plat_Free(AllocatorOf(l), l);
  return kResultOk;
}

ResultCode PluginLoader_GetId(ComponentObject* self, uint32_t* id) {
  if (!self || !id) return kResultBadArgument;
  *id = kComponentPluginLoader;
  return kResultOk;
}

ResultCode PluginLoader_GetVersion(ComponentObject* self, uint32_t* major, uint32_t* minor, uint32_t* build,
                                   WCHAR* text, uint32_t textChars) {
  if (!self) return kResultBadArgument;
  if (major) *major = 1;
  if (minor) *minor = 0;
  if (build) *build = 0;
  if (text && textChars > kVersionTextChars) Plat_WcsCpy(text, kVersionText);
  return kResultOk;
}

ResultCode PluginLoader_BeginEnum(ComponentObject* self, PluginEnum** handle) {
  if (!self || !handle) return kResultBadArgument;
  auto* e = static_cast<PluginEnum*>(Plat_Alloc(AllocatorOf(LoaderOf(self)), sizeof(PluginEnum)));
  *handle = e;
  if (!e) return kResultNoMemory;
  e->nextIndex = 0;
  return kResultOk;
}

ResultCode PluginLoader_Next(ComponentObject* self, PluginEnum* handle, ComponentInfo* info) {
  if (!self || !handle || !info) return kResultBadArgument;
  PluginLoader* l = LoaderOf(self);
  if (!l->root) return kResultFailed;
  // Subkeys without a complete description are skipped. If subkey 1 of 0 to 2 lacks "PRIORITY",
  // the first call answers subkey 0, the second passes over 1 and answers 2, and the third reports
  // the end. The index advances before the result is known, so a skipped subkey is not tried
  // again.
  for (;;) {
    WCHAR name[kPluginKeyNameChars];
    // Set anew on each round, because RegEnumKeyExW replaces it with the length of the name it
    // found.
    DWORD chars = kPluginKeyNameChars;
    const LONG rc = RegEnumKeyExW(l->root, handle->nextIndex++, name, &chars, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) return kResultFailed;
    // Any spelling of the id in hexadecimal; the subkey is reopened by its
    // "%08X" form, which the registry matches without case.
    const uint32_t id = Plat_WcsToUL(name, nullptr, 16);
    if (PluginLoader_QueryInfo(self, id, info) == kResultOk) return kResultOk;
  }
}

ResultCode PluginLoader_EndEnum(ComponentObject* self, PluginEnum* handle) {
  if (!self || !handle) return kResultBadArgument;
  Plat_Free(AllocatorOf(LoaderOf(self)), handle);
  return kResultOk;
}

ResultCode PluginLoader_QueryInfo(ComponentObject* self, uint32_t id, ComponentInfo* info) {
  if (!self || !info) return kResultBadArgument;
  HKEY key = nullptr;
  if (!OpenIdKey(LoaderOf(self), id, &key)) return kResultFailed;
  info->id = id;
  // Reading stops at the first value that fails; the key is closed either way.
  const bool complete = ReadWord(key, u"MAIN_TYPE", &info->mainType) && ReadWord(key, u"SUB_TYPE", &info->subType) &&
                        ReadWord(key, u"PRIORITY", &info->priority);
  RegCloseKey(key);
  return complete ? kResultOk : kResultFailed;
}

ResultCode PluginLoader_Load(ComponentObject* self, uint32_t id) {
  if (!self) return kResultBadArgument;
  PluginLoader* l = LoaderOf(self);
  void* allocator = AllocatorOf(l);
  auto* path = static_cast<WCHAR*>(Plat_Alloc(allocator, kPathBufferBytes));
  if (!path) return kResultNoMemory;
  std::memset(path, 0, kPathBufferBytes);
  // Before Open the root is NULL, so this fails as for a missing subkey and no module is loaded.
  ResultCode rc = ReadModulePath(l, id, path);
  if (rc == kResultOk) {
    PluginRegisterFn registerComponents = LoadModule(l, path, &rc);
    // The module is already in the list at this point and stays loaded even if registration fails,
    // so creators it has registered keep pointing at loaded code. When LoadModule answers NULL, rc
    // holds its error instead.
    if (registerComponents) rc = registerComponents(l->manager);
  }
  Plat_Free(allocator, path);
  return rc;
}
