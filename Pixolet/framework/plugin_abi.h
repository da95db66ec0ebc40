// The records a plug-in module works on directly.
//
// A plug-in's ULP_RegisterComponents receives nothing but the manager's
// address, and the library exports no registration function, so a plug-in
// registers its components by working on these records with its own copy of
// the framework's rules (typically its own copy of the framework library).
// The layouts are therefore a fixed contract: the fields below are in this
// order; words that hold pointers are native pointers, every other word is
// 32 bits.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// 0 success; the other values are listed in framework.h.
typedef int32_t ResultCode;

struct ComponentManager;
struct ComponentObject;

// Makes a new zero-initialised component whose interface table is filled.
// 0 with *out set; 2 for a NULL argument; 4 when memory runs out.
typedef ResultCode (*ComponentCreateFn)(ComponentManager* manager, ComponentObject** out);

// Growable array of fixed-size elements; element i lies at
// data + i * elementSize. The array stores its last index, not its count.
struct DynArray {
  void* data;           // NULL while capacity is 0
  int32_t capacity;     // elements the storage holds
  int32_t lastIndex;    // -1 when empty
  int32_t elementSize;  // bytes, a non-zero multiple of 4
  void* pool;           // allocator handle of record and storage (NULL: heap)
};

// One registered component; the table is sorted ascending by id (unsigned)
// and holds each id once.
struct ComponentEntry {
  uint32_t id;
  ComponentCreateFn creator;
  uint32_t sequence;  // registration counter at the time of registering
  uint32_t mainType;
  uint32_t subType;
  uint32_t priority;  // larger is preferred
};

// One stored property: `value` is a pool block of (length + 3) & ~3 bytes.
struct ComponentProperty {
  uint32_t id;
  int32_t length;  // bytes, > 0
  void* value;
};

// The lock is an event: taking it is a wait of at most lockWaitMs that
// consumes the signal; giving it back sets the event. It is held only while
// the tables are updated or a creator is read, never while a creator or a
// plug-in runs.
struct ComponentManager {
  DynArray* components;  // of ComponentEntry
  DynArray* properties;  // of ComponentProperty, unsorted
  void* pool;            // allocator handle given at creation (NULL: heap)
  uint32_t registrationCounter;
  HANDLE lock;
  uint32_t lockWaitMs;
  ComponentObject* pluginLoader;  // NULL until first needed
};

// What an enumeration hands out.
struct ComponentInfo {
  uint32_t id;
  uint32_t mainType;
  uint32_t subType;
  uint32_t priority;
};

// Slots 0-3 of every component's interface table. Every slot takes the
// object first and returns a ResultCode; a component kind's own table
// starts with these four and goes on with its further slots.
struct ComponentInterface {
  // Starts the work; the argument is kind-specific.
  ResultCode (*Open)(ComponentObject* self, void* argument);
  // Ends the work, releases what the object holds and frees the object.
  ResultCode (*Release)(ComponentObject* self);
  // 2 for a NULL out-pointer; else the component's registered id and 0.
  ResultCode (*GetComponentId)(ComponentObject* self, uint32_t* id);
  // Stores each number whose out-pointer is not NULL; copies the version
  // text when text is not NULL and textChars exceeds the text's length.
  ResultCode (*GetVersion)(ComponentObject* self, uint32_t* major, uint32_t* minor, uint32_t* build,
                           WCHAR* text, uint32_t textChars);
};

// A component instance: its first word points to its interface table, which
// lies inside the same allocation. No reference count: the holder calls
// Release once.
struct ComponentObject {
  const ComponentInterface* table;
};

// The one export of a plug-in module: registers its components on the
// manager and answers 0 for success.
typedef ResultCode (*PluginRegisterFn)(ComponentManager* manager);
#define PIXOLET_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
inline constexpr WCHAR kPluginRegisterExport[] = u"ULP_RegisterComponents";
