// The process's table of open registry keys. A key handle names a key by
// its database id, so it keeps naming that key when other processes change
// the tree, and answers ERROR_KEY_DELETED once the key is gone. The three
// predefined roots are always open.
//
// Internal to the platform library.
#pragma once

#include "platform/base/types.h"
#include "platform/registry/reg_store.h"

namespace pl {

struct RegHandleInfo {
  RegKeyId key = kRegNoKey;
  bool writable = false;  // values and sub-keys may be changed through it
  bool predefined = false;
};

// Whether access `sam` allows changes: full access (0) or any write right.
bool RegHandle_SamWrites(DWORD sam);
// A new handle for `info`.
HKEY RegHandle_Insert(const RegHandleInfo& info);
// false for a handle that is not open.
bool RegHandle_Lookup(HKEY h, RegHandleInfo* info);
// false for a handle that is not open; the predefined roots stay open.
bool RegHandle_Remove(HKEY h);

}  // namespace pl
