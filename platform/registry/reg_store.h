// Keys and values in the registry database. Every function runs inside a
// transaction of RegDb::Run and answers a registry error code. Names given
// here are folded already (RegStore_Fold) where the parameter says so.
//
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "platform/registry/reg_db.h"
#include "platform/registry/registry.h"

namespace pl {

using RegKeyId = int64_t;
inline constexpr RegKeyId kRegNoKey = 0;

// Longest key name (one path component) and value name, in WCHARs.
inline constexpr size_t kRegMaxKeyNameChars = 255;
inline constexpr size_t kRegMaxValueNameChars = 16383;

// The name as compared: each unit folded as the device folds case.
std::u16string RegStore_Fold(std::u16string_view name);

// Splits a sub-key path at backslashes, dropping empty components (leading,
// trailing and doubled backslashes). NULL is the empty path.
// ERROR_INVALID_PARAMETER when a component is longer than a key name may be.
DWORD RegStore_SplitPath(const WCHAR* path, std::vector<std::u16string>* components);

// A value name checked for its length; NULL is the default value ("").
DWORD RegStore_ValueName(const WCHAR* name, std::u16string_view* given);

struct RegValueData {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

struct RegKeyEntry {
  std::u16string name;
  std::u16string cls;
  int64_t written = 0;  // FILETIME count
};

struct RegValueEntry {
  std::u16string name;
  RegValueData value;
};

struct RegKeyInfo {
  std::u16string cls;
  int64_t written = 0;
  DWORD subKeys = 0;
  DWORD maxSubKeyChars = 0;
  DWORD maxClassChars = 0;
  DWORD values = 0;
  DWORD maxValueNameChars = 0;
  DWORD maxValueBytes = 0;
};

// ERROR_SUCCESS when key `id` exists, ERROR_KEY_DELETED when it was deleted.
DWORD RegStore_CheckKey(RegDb& db, RegKeyId id);
// The key at `path` (split components) below `base`; ERROR_FILE_NOT_FOUND
// when any component is missing.
DWORD RegStore_Find(RegDb& db, RegKeyId base, const std::vector<std::u16string>& path, RegKeyId* key);
// Like RegStore_Find, creating the missing keys in their given spelling;
// only the last one takes `cls`. `*created` tells whether the last key is
// new. With `mayCreate` false a missing key is ERROR_ACCESS_DENIED.
DWORD RegStore_Create(RegDb& db, RegKeyId base, const std::vector<std::u16string>& path, std::u16string_view cls,
                      bool mayCreate, RegKeyId* key, bool* created);
// Deletes `key` with all keys below it and their values.
DWORD RegStore_DeleteTree(RegDb& db, RegKeyId key);
// The root of `key` and the folded names from the root down to it.
DWORD RegStore_PathOf(RegDb& db, RegKeyId key, RegKeyId* root, std::vector<std::u16string>* folded);

// Values by folded name. ERROR_FILE_NOT_FOUND when absent.
DWORD RegStore_Read(RegDb& db, RegKeyId key, std::u16string_view folded, RegValueData* out);
DWORD RegStore_Write(RegDb& db, RegKeyId key, std::u16string_view name, DWORD type, const BYTE* data,
                     size_t size);
DWORD RegStore_Delete(RegDb& db, RegKeyId key, std::u16string_view folded);

// The index-th sub-key / value in creation order; ERROR_NO_MORE_ITEMS past
// the end.
DWORD RegStore_EnumKey(RegDb& db, RegKeyId key, DWORD index, RegKeyEntry* out);
DWORD RegStore_EnumValue(RegDb& db, RegKeyId key, DWORD index, RegValueEntry* out);
DWORD RegStore_Info(RegDb& db, RegKeyId key, RegKeyInfo* out);

// The change journal: one row per changed value, or per deleted key with
// an empty `folded` and `wholeKey` set.
struct RegChange {
  int64_t seq = 0;
  RegKeyId key = kRegNoKey;
  bool wholeKey = false;
  std::u16string folded;
};
// Sequence number of the newest change; 0 when none was journalled yet.
DWORD RegStore_LastChange(RegDb& db, int64_t* seq);
// The journalled changes after `seq`, oldest first, and the sequence number
// of the oldest change still kept (older ones were dropped).
DWORD RegStore_ChangesSince(RegDb& db, int64_t seq, std::vector<RegChange>* changes, int64_t* oldestKept);

}  // namespace pl
