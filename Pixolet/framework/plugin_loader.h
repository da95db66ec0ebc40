// PluginLoader: component kComponentPluginLoader, which reads the plug-in
// registry and loads a plug-in module only when one of its ids is asked
// for by id; the module's ULP_RegisterComponents then registers its
// components on the manager.
//
// Registry, under HKEY_LOCAL_MACHINE, read only: below the root key, one
// subkey per plug-in component named by its id in "%08X" form, with the
// values "path" (the module's path, at most kPluginPathMaxChars characters)
// and "MAIN_TYPE", "SUB_TYPE", "PRIORITY" (4-byte numbers, read as such
// whatever their registry type). Modules stay loaded until the loader is
// released, as often as they were loaded.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

inline constexpr WCHAR kPluginRootDefault[] = u"SOFTWARE\\MorVane\\product\\zolt\\plug_in\\";
// "path" is read into kPluginPathReadBytes, terminator included.
inline constexpr uint32_t kPluginPathReadBytes = 256;
inline constexpr uint32_t kPluginPathMaxChars = kPluginPathReadBytes / sizeof(WCHAR) - 1;
// Subkey names of this length or more end an enumeration.
inline constexpr uint32_t kPluginKeyNameChars = 32;

// Enumeration handle: index of the next registry subkey.
struct PluginEnum {
  uint32_t nextIndex;
};

// Slots 4-8 follow the four common ones.
struct PluginLoaderInterface {
  ComponentInterface common;
  ResultCode (*BeginEnum)(ComponentObject* self, PluginEnum** handle);
  // 0 with the next complete description; 1 at the end.
  ResultCode (*Next)(ComponentObject* self, PluginEnum* handle, ComponentInfo* info);
  ResultCode (*EndEnum)(ComponentObject* self, PluginEnum* handle);
  // 0; 1 when the subkey cannot be opened or a value cannot be read (the
  // fields read so far stay written).
  ResultCode (*QueryInfo)(ComponentObject* self, uint32_t id, ComponentInfo* info);
  // The module's registration result; 5 no subkey; 1 no readable "path",
  // a module that does not load or lacks the export; 4 no memory.
  ResultCode (*Load)(ComponentObject* self, uint32_t id);
};

// Allocated with the manager's component allocator, zero-filled.
struct PluginLoader {
  ComponentObject object;  // object.table points to `table`
  ComponentManager* manager;
  HKEY root;          // NULL until Open succeeds
  DynArray* modules;  // HMODULEs of the modules loaded, NULL until Open succeeds
  PluginLoaderInterface table;
};

// A ComponentCreateFn: 2 for NULL arguments, 4 no memory, else 0.
ResultCode PluginLoader_Create(ComponentManager* manager, ComponentObject** object);

// Slot 0: opens rootPath (NULL: kPluginRootDefault) and makes the module
// list; 1 when the key cannot be opened, 4 no memory.
ResultCode PluginLoader_Open(ComponentObject* self, void* rootPath);
// Slot 1: closes the root key, unloads every module in load order and
// frees the object.
ResultCode PluginLoader_Release(ComponentObject* self);
ResultCode PluginLoader_GetId(ComponentObject* self, uint32_t* id);
// 1, 0, 0 and "05072006".
ResultCode PluginLoader_GetVersion(ComponentObject* self, uint32_t* major, uint32_t* minor, uint32_t* build,
                                   WCHAR* text, uint32_t textChars);
ResultCode PluginLoader_BeginEnum(ComponentObject* self, PluginEnum** handle);
ResultCode PluginLoader_Next(ComponentObject* self, PluginEnum* handle, ComponentInfo* info);
ResultCode PluginLoader_EndEnum(ComponentObject* self, PluginEnum* handle);
ResultCode PluginLoader_QueryInfo(ComponentObject* self, uint32_t id, ComponentInfo* info);
ResultCode PluginLoader_Load(ComponentObject* self, uint32_t id);
