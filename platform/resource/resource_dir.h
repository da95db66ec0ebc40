// Finding a module's resources: its table, checked before use, and the
// resources in it by type and number.
//
// Internal to the platform library.
#pragma once

#include <cstddef>

#include "platform/base/types.h"
#include "platform/resource/resource_format.h"

namespace pl {

// Caps what a table may claim before anything in it is read.
constexpr DWORD kMaxResourceEntries = 0x10000;

// Whether `dir` is a table this loader can read: its marks, and every
// entry inside the data block and aligned.
bool ResourceDir_Valid(const ResourceDirectory& dir);

// The checked table of `module` (NULL: the program), or nullptr with the
// last error: ERROR_INVALID_HANDLE for a module that is not loaded,
// ERROR_RESOURCE_DATA_NOT_FOUND when it carries no readable table.
const ResourceDirectory* ResourceDir_Of(HMODULE module);

// The number a resource type or name stands for, MAKEINTRESOURCEW(n) or
// "#n"; 0 for a name, which the format does not carry, and for NULL.
WORD ResourceDir_Number(LPCWSTR name);

// The entry, or nullptr with ERROR_RESOURCE_TYPE_NOT_FOUND or
// ERROR_RESOURCE_NAME_NOT_FOUND.
const ResourceEntry* ResourceDir_Find(const ResourceDirectory& dir, WORD type, WORD id);

// Whether `entry` is one of the table's own entries (an HRSRC check).
bool ResourceDir_Holds(const ResourceDirectory& dir, const void* entry);

struct ResourceBytes {
  const BYTE* data = nullptr;
  size_t size = 0;
};

inline ResourceBytes ResourceDir_Bytes(const ResourceDirectory& dir, const ResourceEntry& e) {
  return ResourceBytes{dir.data + e.offset, e.size};
}

// Looks up resource `id` of `type` in `module` at once; false with the
// last error set as above.
bool Resource_Get(HMODULE module, WORD type, WORD id, ResourceBytes* out);

}  // namespace pl
