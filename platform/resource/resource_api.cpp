// FindResourceW, LoadResource, LockResource, SizeofResource. An HRSRC is
// the address of the resource's entry in its module's table, so it stays
// valid while the module is loaded; LoadResource answers the address of
// the bytes themselves.
#include "platform/kernel/kernel.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"

namespace {

// The entry behind `resource` when it belongs to `module`; else nullptr
// with the last error set.
const pl::ResourceEntry* EntryOf(HMODULE module, HRSRC resource, const pl::ResourceDirectory** dirOut) {
  const pl::ResourceDirectory* dir = pl::ResourceDir_Of(module);
  if (!dir) return nullptr;
  if (!pl::ResourceDir_Holds(*dir, resource)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  *dirOut = dir;
  return reinterpret_cast<const pl::ResourceEntry*>(resource);
}

}  // namespace

HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const WORD typeNumber = pl::ResourceDir_Number(type);
  const WORD nameNumber = pl::ResourceDir_Number(name);
  const pl::ResourceDirectory* dir = pl::ResourceDir_Of(module);
  if (!dir) return nullptr;
  if (typeNumber == 0) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  if (nameNumber == 0) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const pl::ResourceEntry* e = pl::ResourceDir_Find(*dir, typeNumber, nameNumber);
  return reinterpret_cast<HRSRC>(const_cast<pl::ResourceEntry*>(e));
}

HGLOBAL LoadResource(HMODULE module, HRSRC resource) {
  const pl::ResourceDirectory* dir = nullptr;
  const pl::ResourceEntry* e = EntryOf(module, resource, &dir);
  if (!e) return nullptr;
  return const_cast<BYTE*>(pl::ResourceDir_Bytes(*dir, *e).data);
}

LPVOID LockResource(HGLOBAL data) { return data; }

DWORD SizeofResource(HMODULE module, HRSRC resource) {
  const pl::ResourceDirectory* dir = nullptr;
  const pl::ResourceEntry* e = EntryOf(module, resource, &dir);
  return e ? e->size : 0;
}
