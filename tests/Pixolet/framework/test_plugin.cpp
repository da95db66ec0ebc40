// A plug-in module as a third party would write one: it links its own copy
// of the framework and registers its components on the manager it is given.
#include "tests/Pixolet/framework/test_plugin.h"

#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"

namespace {

// object has to stay the first member: the manager's side holds a ComponentObject pointer, and
// Self and Release treat that address as the start of the whole record.
struct PluginComponent {
  ComponentObject object;
  ComponentManager* manager;
  uint32_t id;
  // Each instance carries its own table, and object.table points into the same allocation, so the
  // table is valid until Release.
  ComponentInterface table;
};

PluginComponent* Self(ComponentObject* o) { return reinterpret_cast<PluginComponent*>(o); }

ResultCode Open(ComponentObject*, void*) { return kResultOk; }

ResultCode Release(ComponentObject* self) {
  // Returns the block to the allocator Create took it from, so the manager must still exist when a
  // component is released.
  Plat_Free(ComponentManager_GetAllocator(Self(self)->manager), self);
  return kResultOk;
}

ResultCode GetId(ComponentObject* self, uint32_t* id) {
  if (!id) return kResultBadArgument;
  *id = Self(self)->id;
  return kResultOk;
}

// Each number is optional and skipped when its pointer is null. The text buffer is left unwritten.
ResultCode GetVersion(ComponentObject*, uint32_t* major, uint32_t* minor, uint32_t* build, WCHAR*, uint32_t) {
  if (major) *major = 2;
  if (minor) *minor = 0;
  if (build) *build = 7;
  return kResultOk;
}

// A create function receives no id, so the id is a template argument and each id gets a function
// of its own.
template <uint32_t kId>
ResultCode Create(ComponentManager* manager, ComponentObject** out) {
  if (!manager || !out) return kResultBadArgument;
  auto* c = static_cast<PluginComponent*>(Plat_Alloc(ComponentManager_GetAllocator(manager), sizeof(PluginComponent)));
  if (!c) return kResultNoMemory;
  std::memset(c, 0, sizeof *c);
  c->manager = manager;
  c->id = kId;
  c->table = {Open, Release, GetId, GetVersion};
  c->object.table = &c->table;
  *out = &c->object;
  return kResultOk;
}

// A second load of the module finds its components registered already.
ResultCode RegisterOnce(ComponentManager* m, uint32_t id, uint32_t type, uint32_t priority, ComponentCreateFn fn) {
  // type carries main and sub type in one value; the masks split it into the two arguments.
  const ResultCode rc = ComponentManager_Register(m, id, type & kMainTypeMask, type & kSubTypeMask, priority, fn);
  return rc == kResultDuplicate ? kResultOk : rc;
}

}  // namespace

PIXOLET_PLUGIN_EXPORT ResultCode ULP_RegisterComponents(ComponentManager* manager) {
  using namespace test_plugin;
  int32_t forced = 0;
  // Asked before anything is registered, so a forced result leaves the manager without components
  // from this module, even if the value is a success code.
  if (ComponentManager_GetProperty(manager, kForcedResultProperty, &forced, sizeof forced) == kResultOk) return forced;
  ResultCode rc = RegisterOnce(manager, kEncoderId, kMainTypeEncoder | kSubTypeJpeg, kEncoderPriority, Create<kEncoderId>);
  if (rc == kResultOk)
    rc = RegisterOnce(manager, kDecoderId, kMainTypeDecoder | kSubTypePng, kDecoderPriority, Create<kDecoderId>);
  return rc;
}
