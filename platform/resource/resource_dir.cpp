// Module resource tables: found through the module's export, checked, and
// searched by type and number.
#include "platform/resource/resource_dir.h"

#include <cstdint>

#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/resource/resource.h"

namespace pl {

namespace {

// Finds a module's resource table through its exported function, checks it, and looks entries up
// by type and number. ResourceDir_Of is the way in: it validates the table on each call, and the
// search and byte helpers rely on that having happened. Resource_Get runs the whole path, from
// module to table to entry to bytes.
constexpr WCHAR kNumberMark = u'#';
constexpr DWORD kMaxNumber = 0xFFFF;

bool Aligned(const void* p, size_t to) { return reinterpret_cast<uintptr_t>(p) % to == 0; }

bool EntryInside(const ResourceEntry& e, DWORD dataSize) {
  // Subtracting avoids a sum that could wrap: offset 4 with size 0xFFFFFFFF would add up to 3 and
  // seem to fit. The offset is compared first so that the subtraction cannot go below zero.
  return e.offset % kResourceAlign == 0 && e.offset <= dataSize && e.size <= dataSize - e.offset;
}

}  // namespace

bool ResourceDir_Valid(const ResourceDirectory& dir) {
  if (dir.magic != kResourceMagic || dir.version != kResourceVersion) return false;
  if (dir.entryCount > kMaxResourceEntries) return false;
  // A null pointer is accepted only when its count is 0, here and for the data block.
  if (dir.entryCount > 0 && (!dir.entries || !Aligned(dir.entries, alignof(ResourceEntry)))) return false;
  if (dir.dataSize > 0 && (!dir.data || !Aligned(dir.data, kResourceAlign))) return false;
  for (DWORD i = 0; i < dir.entryCount; ++i)
    if (!EntryInside(dir.entries[i], dir.dataSize)) return false;
  return true;
}

const ResourceDirectory* ResourceDir_Of(HMODULE module) {
  if (!module) module = GetModuleHandleW(nullptr);
  const FARPROC export_ = GetProcAddress(module, kResourceDirectorySymbol);
  if (!export_) {
    // Separates a bad module handle from a loaded module that has no such export.
    SetLastError(GetLastError() == ERROR_MOD_NOT_FOUND ? ERROR_INVALID_HANDLE : ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // Through void (*)(): the export's own type differs from FARPROC.
  const auto directoryOf = reinterpret_cast<ResourceDirectoryFn>(reinterpret_cast<void (*)()>(export_));
  const ResourceDirectory* dir = directoryOf();
  if (!dir || !ResourceDir_Valid(*dir)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return dir;
}

WORD ResourceDir_Number(LPCWSTR name) {
  if (!name) return 0;
  if (IS_INTRESOURCE(name)) return static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
  if (name[0] != kNumberMark || name[1] == 0) return 0;
  DWORD n = 0;
  for (const WCHAR* p = name + 1; *p; ++p) {
    if (*p < u'0' || *p > u'9') return 0;
    n = n * 10 + static_cast<DWORD>(*p - u'0');
    // Checked after each digit, so `n` is at most 65535 before the next step and cannot overflow.
    // "#129" goes 1, 12, 129; "#65536" gives 0.
    if (n > kMaxNumber) return 0;
  }
  return static_cast<WORD>(n);
}

const ResourceEntry* ResourceDir_Find(const ResourceDirectory& dir, WORD type, WORD id) {
  bool typeSeen = false;
  for (DWORD i = 0; i < dir.entryCount; ++i) {
    const ResourceEntry& e = dir.entries[i];
    if (e.type != type) continue;
    if (e.id == id) return &e;
    // Remembers that the type exists, which decides between the two errors. The scan does not rely
    // on the entries being sorted.
    typeSeen = true;
  }
  SetLastError(typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
  return nullptr;
}

bool ResourceDir_Holds(const ResourceDirectory& dir, const void* entry) {
  if (!entry || dir.entryCount == 0) return false;
  const auto first = reinterpret_cast<uintptr_t>(dir.entries);
  const auto p = reinterpret_cast<uintptr_t>(entry);
  if (p < first) return false;
  const uintptr_t offset = p - first;
  // Accepts only the exact start of an entry, without reading through the pointer. Entries are 12
  // bytes, so in a table of 3, offset 24 is entry 2, 30 falls inside an entry, and 36 is past the
  // end.
  return offset % sizeof(ResourceEntry) == 0 && offset / sizeof(ResourceEntry) < dir.entryCount;
}

// `out` is written only on success and then points into the module's own data, so nothing is to be
// freed.
bool Resource_Get(HMODULE module, WORD type, WORD id, ResourceBytes* out) {
  const ResourceDirectory* dir = ResourceDir_Of(module);
  if (!dir) return false;
  const ResourceEntry* e = ResourceDir_Find(*dir, type, id);
  if (!e) return false;
  *out = ResourceDir_Bytes(*dir, *e);
  return true;
}

}  // namespace pl
