// The registry functions: argument checks, handles and the buffer rules of
// the device's API around the database operations of reg_store.
#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/reg_db.h"
#include "platform/registry/reg_handles.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/registry.h"

using pl::RegDb;
using pl::RegHandleInfo;
using pl::RegKeyId;

namespace {

constexpr DWORD kDwordBytes = 4;

// Returns an error code that is 0 on success, so callers can write "if (const DWORD e = ...)
// return e" and pass failures straight on.
DWORD Lookup(HKEY h, RegHandleInfo* info) {
  return pl::RegHandle_Lookup(h, info) ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_INVALID_HANDLE);
}

// Writes `text` with its terminator when *cch (WCHARs, terminator included)
// allows; *cch receives the length without the terminator either way.
DWORD CopyText(const std::u16string& text, LPWSTR out, LPDWORD cch) {
  // Compared before *cch is overwritten, and strictly, to leave room for the terminator. "abc"
  // needs *cch of at least 4; with 3 the buffer is untouched, *cch becomes 3 and the result is
  // ERROR_MORE_DATA, so the caller must add one to the reported length.
  const bool fits = text.size() < *cch;
  *cch = static_cast<DWORD>(text.size());
  if (!fits) return ERROR_MORE_DATA;
  std::memcpy(out, text.data(), text.size() * sizeof(WCHAR));
  out[text.size()] = 0;
  return ERROR_SUCCESS;
}

// The type, and the data when *cbData allows; *cbData receives the size.
// A buffer too small is left untouched.
DWORD CopyValue(const pl::RegValueData& value, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (type) *type = value.type;
  // Without a size pointer only the type is wanted. Callers have already refused a data buffer
  // that comes without one.
  if (!cbData) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(value.data.size());
  // Must be worked out before *cbData is replaced by the real size. For a 4-byte value and *cbData
  // of 2, the caller gets 4 back with ERROR_MORE_DATA.
  const bool fits = size <= *cbData;
  *cbData = size;
  // A null buffer is a size query and succeeds whatever *cbData held.
  if (!data) return ERROR_SUCCESS;
  if (!fits) return ERROR_MORE_DATA;
  if (size > 0) std::memcpy(data, value.data.data(), size);
  return ERROR_SUCCESS;
}

// Splits the 64-bit count into halves: 0x0000000100000002 gives low 2 and high 1. The cast to
// unsigned keeps the shift from carrying a sign. A null target is skipped.
void StoreFileTime(int64_t count, PFILETIME out) {
  if (!out) return;
  out->dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(count) & 0xFFFFFFFFu);
  out->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(count) >> 32);
}

void SetIf(LPDWORD out, DWORD value) {
  if (out) *out = value;
}

// Checks that the handle may change its key.
DWORD LookupWritable(HKEY h, RegHandleInfo* info) {
  // A bad handle is reported ahead of missing write access.
  if (const DWORD e = Lookup(h, info)) return e;
  return info->writable ? static_cast<DWORD>(ERROR_SUCCESS) : static_cast<DWORD>(ERROR_ACCESS_DENIED);
}

// The value-type rules of a stored value's data.
DWORD CheckValueData(DWORD type, const BYTE* data, DWORD cbData) {
  // Null data with a zero length is accepted as an empty value, except for REG_DWORD, which needs
  // exactly four bytes.
  if (!data && cbData > 0) return ERROR_INVALID_PARAMETER;
  if (type == REG_DWORD && cbData != kDwordBytes) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, LPWSTR cls, DWORD, REGSAM samDesired, LPVOID, PHKEY result,
                     LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!subKey) return ERROR_INVALID_PARAMETER;
  RegHandleInfo parent;
  if (const DWORD e = Lookup(hKey, &parent)) return e;
  std::vector<std::u16string> path;
  if (const DWORD e = pl::RegStore_SplitPath(subKey, &path)) return e;
  const std::u16string_view keyClass = cls ? std::u16string_view(cls) : std::u16string_view();
  RegKeyId key = pl::kRegNoKey;
  bool created = false;
  // Run gets true for operations that may change the database and false for those that only read.
  // The parent's write access is passed into the operation because only there does it turn out
  // whether a key must be created.
  const DWORD e = RegDb::Run(true, [&](RegDb& db) {
    return pl::RegStore_Create(db, parent.key, path, keyClass, parent.writable, &key, &created);
  });
  // A handle is made only after success, so a failed call leaves *result null and nothing to
  // close. Its write access comes from samDesired.
  if (e != ERROR_SUCCESS) return e;
  *result = pl::RegHandle_Insert({key, pl::RegHandle_SamWrites(samDesired), false});
  SetIf(disposition, created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY);
  return ERROR_SUCCESS;
}

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD, REGSAM samDesired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  RegHandleInfo parent;
  if (const DWORD e = Lookup(hKey, &parent)) return e;
  std::vector<std::u16string> path;
  if (const DWORD e = pl::RegStore_SplitPath(subKey, &path)) return e;
  RegKeyId key = pl::kRegNoKey;
  // Only looks the path up; unlike RegCreateKeyExW, it has no step that adds missing keys.
  const DWORD e = RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_Find(db, parent.key, path, &key); });
  if (e != ERROR_SUCCESS) return e;
  *result = pl::RegHandle_Insert({key, pl::RegHandle_SamWrites(samDesired), false});
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey) { return pl::RegHandle_Remove(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey) {
  // A null path is an error here, so it cannot stand for the handle's own key.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  RegHandleInfo parent;
  if (const DWORD e = LookupWritable(hKey, &parent)) return e;
  std::vector<std::u16string> path;
  if (const DWORD e = pl::RegStore_SplitPath(subKey, &path)) return e;
  // Finding the key, the root check and the deletion share one Run, so they work on the same key
  // id. The root check relies on the roots' ids being no greater than kRegLocalMachine.
  return RegDb::Run(true, [&](RegDb& db) {
    RegKeyId key = pl::kRegNoKey;
    if (const DWORD e = pl::RegStore_Find(db, parent.key, path, &key)) return e;
    // The roots hold the whole registry; they are never deleted.
    if (key <= pl::kRegLocalMachine) return static_cast<DWORD>(ERROR_ACCESS_DENIED);
    return pl::RegStore_DeleteTree(db, key);
  });
}

LONG RegFlushKey(HKEY hKey) {
  RegHandleInfo info;
  if (const DWORD e = Lookup(hKey, &info)) return e;
  // The handle may outlive its key, so the key is checked before the flush. The checkpoint itself
  // takes no key and concerns the database as a whole.
  if (const DWORD e = RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_CheckKey(db, info.key); })) return e;
  return RegDb::Checkpoint();
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  // Refuses a buffer of unknown length; a size pointer without a buffer is fine and asks for the
  // size.
  if (reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  RegHandleInfo info;
  if (const DWORD e = Lookup(hKey, &info)) return e;
  std::u16string_view given;
  if (const DWORD e = pl::RegStore_ValueName(name, &given)) return e;
  // Reading and deleting look a value up by its folded name, whereas RegSetValueExW hands over the
  // name as the caller spelled it.
  const std::u16string folded = pl::RegStore_Fold(given);
  pl::RegValueData value;
  // The value lands in a local copy, and the caller's buffers are filled after Run returns. A size
  // query and the read that follows are separate runs, so a value that grew in between can still
  // give ERROR_MORE_DATA.
  const DWORD e = RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_Read(db, info.key, folded, &value); });
  if (e != ERROR_SUCCESS) return e;
  return CopyValue(value, type, data, cbData);
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  RegHandleInfo info;
  // The handle is checked first, then the name, then the data, and the database is entered only
  // when all three pass.
  if (const DWORD e = LookupWritable(hKey, &info)) return e;
  std::u16string_view given;
  if (const DWORD e = pl::RegStore_ValueName(name, &given)) return e;
  if (const DWORD e = CheckValueData(type, data, cbData)) return e;
  return RegDb::Run(true,
                    [&](RegDb& db) { return pl::RegStore_Write(db, info.key, given, type, data, cbData); });
}

LONG RegDeleteValueW(HKEY hKey, LPCWSTR name) {
  RegHandleInfo info;
  // Deleting a value needs write access on the handle of the key that holds it.
  if (const DWORD e = LookupWritable(hKey, &info)) return e;
  std::u16string_view given;
  if (const DWORD e = pl::RegStore_ValueName(name, &given)) return e;
  const std::u16string folded = pl::RegStore_Fold(given);
  return RegDb::Run(true, [&](RegDb& db) { return pl::RegStore_Delete(db, info.key, folded); });
}

LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR cls,
                   LPDWORD cchClass, PFILETIME lastWrite) {
  if (!name || !cchName || reserved || (cls && !cchClass)) return ERROR_INVALID_PARAMETER;
  RegHandleInfo info;
  if (const DWORD e = Lookup(hKey, &info)) return e;
  pl::RegKeyEntry entry;
  // Nothing is remembered between calls; the index is resolved afresh, so keys added or deleted
  // during an enumeration can shift what it refers to.
  const DWORD e = RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_EnumKey(db, info.key, index, &entry); });
  if (e != ERROR_SUCCESS) return e;
  // A name that does not fit does not end the call: the class and the time are still delivered,
  // and either text being too long makes the result ERROR_MORE_DATA.
  DWORD result = CopyText(entry.name, name, cchName);
  if (cls) {
    if (CopyText(entry.cls, cls, cchClass) != ERROR_SUCCESS) result = ERROR_MORE_DATA;
  } else {
    // Without a class buffer the class length is still reported, and this cannot fail the call.
    SetIf(cchClass, static_cast<DWORD>(entry.cls.size()));
  }
  StoreFileTime(entry.written, lastWrite);
  return result;
}

LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData) {
  if (!name || !cchName || reserved || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  RegHandleInfo info;
  if (const DWORD e = Lookup(hKey, &info)) return e;
  pl::RegValueEntry entry;
  const DWORD e =
      RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_EnumValue(db, info.key, index, &entry); });
  if (e != ERROR_SUCCESS) return e;
  // Both copies run before a result is chosen, so one call reports the needed name length and data
  // size even when neither fits.
  const DWORD nameResult = CopyText(entry.name, name, cchName);
  const DWORD dataResult = CopyValue(entry.value, type, data, cbData);
  return nameResult != ERROR_SUCCESS ? nameResult : dataResult;
}

LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite) {
  if (reserved || (cls && !cchClass)) return ERROR_INVALID_PARAMETER;
  RegHandleInfo info;
  if (const DWORD e = Lookup(hKey, &info)) return e;
  pl::RegKeyInfo k;
  // One run gathers the counts, maximum lengths, class and time together; the outputs are filled
  // only after it succeeds.
  const DWORD e = RegDb::Run(false, [&](RegDb& db) { return pl::RegStore_Info(db, info.key, &k); });
  if (e != ERROR_SUCCESS) return e;
  SetIf(subKeys, k.subKeys);
  SetIf(maxSubKeyLen, k.maxSubKeyChars);
  SetIf(maxClassLen, k.maxClassChars);
  SetIf(values, k.values);
  SetIf(maxValueNameLen, k.maxValueNameChars);
  SetIf(maxValueLen, k.maxValueBytes);
  // No descriptor size is looked up; the answer is a fixed 0.
  SetIf(securityDescriptor, 0);
  StoreFileTime(k.written, lastWrite);
  // Copied last, so a class buffer that is too small gives ERROR_MORE_DATA with the other outputs
  // already filled.
  if (cls) return CopyText(k.cls, cls, cchClass);
  SetIf(cchClass, static_cast<DWORD>(k.cls.size()));
  return ERROR_SUCCESS;
}
