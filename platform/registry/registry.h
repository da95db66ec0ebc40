// The device registry: a tree of keys under three predefined roots, each
// key holding named values. Every process of the device sees the same
// registry; a value that was set survives the end of the process that set
// it, also when that process is killed.
//
// Key and value names are compared without case. A sub-key path is a list
// of names separated by backslashes; leading, trailing and doubled
// backslashes are ignored. Sizes of value data are in bytes, lengths of
// names in WCHARs.
#pragma once

#include "platform/base/types.h"

typedef DWORD REGSAM;
typedef FILETIME* PFILETIME;
typedef HKEY* PHKEY;

// Predefined roots: always open, never closed.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

// Access rights. A handle opened with read rights only refuses changes
// (ERROR_ACCESS_DENIED); 0 asks for full access.
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003Fu

// RegCreateKeyExW options and dispositions.
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

// Keys. `reserved`, `options` and `security` are accepted and ignored.
// `cls` is stored with a new key and reported by enumeration.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, REGSAM samDesired,
                     LPVOID security, PHKEY result, LPDWORD disposition);
// ERROR_FILE_NOT_FOUND when the key does not exist. A NULL or empty
// sub-key opens another handle to hKey's own key.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR subKey, DWORD options, REGSAM samDesired, PHKEY result);
LONG RegCloseKey(HKEY hKey);
// Deletes the key with all its sub-keys and values. Handles still open on
// any of them answer ERROR_KEY_DELETED from then on.
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR subKey);
// Changes are on disk when each call returns; this forces a checkpoint.
LONG RegFlushKey(HKEY hKey);

// Values. A NULL or empty name is the key's default value.
//
// RegQueryValueExW: with `data` NULL and `cbData` set, answers the size.
// When *cbData is smaller than the value, answers ERROR_MORE_DATA with
// *cbData = the size needed and leaves `data` untouched. The type is
// reported whenever the value exists.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
// Stores exactly cbData bytes (text as UTF-16 with the terminator the
// caller counted). REG_DWORD takes exactly 4 bytes.
LONG RegSetValueExW(HKEY hKey, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR name);

// Enumeration in creation order; ERROR_NO_MORE_ITEMS past the end.
// *cchName / *cchClass give the buffer size in WCHARs including the
// terminator and receive the length written without it. A buffer too small
// answers ERROR_MORE_DATA with the length needed (without the terminator).
LONG RegEnumKeyExW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR cls,
                   LPDWORD cchClass, PFILETIME lastWrite);
// Data as RegQueryValueExW; either buffer too small answers ERROR_MORE_DATA
// with both needed sizes, filling what fits.
LONG RegEnumValueW(HKEY hKey, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);
// Counts and longest lengths (names and class in WCHARs without the
// terminator, data in bytes). Every out-parameter may be NULL.
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR cls, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD securityDescriptor, PFILETIME lastWrite);

// Change notification of one value. The type is 32 bits wide, so that any
// number a caller passes is a value of it (and refused when unknown).
typedef enum tagREG_COMPARISONTYPE : int32_t {
  REG_CT_ANYCHANGE = 0,
  REG_CT_EQUAL = 1,
  REG_CT_NOT_EQUAL = 2,
  REG_CT_GREATER = 3,
  REG_CT_GREATER_OR_EQUAL = 4,
  REG_CT_LESS = 5,
  REG_CT_LESS_OR_EQUAL = 6,
  REG_CT_CONTAINS = 7,
  REG_CT_STARTS_WITH = 8,
  REG_CT_ENDS_WITH = 9,
} REG_COMPARISONTYPE;

// When the comparison of the new value with the target holds, the callback
// runs. DWORD values are compared as (value & dwMask) against
// TargetValue.dw, unsigned, and only a change of the masked bits counts.
// A value of another type, or a deleted one, is delivered without a
// comparison. dwMask 0 selects a text comparison, which this registry does
// not offer (E_NOTIMPL), nor REG_CT_CONTAINS, _STARTS_WITH and _ENDS_WITH.
typedef struct tagNOTIFICATIONCONDITION {
  REG_COMPARISONTYPE ctComparisonType;
  DWORD dwMask;
  union {
    LPCWSTR psz;
    DWORD dw;
  } TargetValue;
} NOTIFICATIONCONDITION;

// Runs on a platform thread with the value's new data, or NULL / 0 when the
// value (or its key) was deleted. The data is valid during the call only.
typedef void (*REGISTRYNOTIFYCALLBACK)(HREGNOTIFY hNotify, DWORD_PTR dwUserData, const PBYTE pData,
                                       const UINT cbData);

// Watches value `valueName` (NULL = the default value) of key `subKey`
// (NULL = hKey itself) by its path, also while the key does not exist and
// across its deletion and re-creation. A NULL condition means any change.
// Every change by any process of the device is delivered within about
// 100 ms; changes made faster than that may arrive as one call.
HRESULT RegistryNotifyCallback(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, REGISTRYNOTIFYCALLBACK fn,
                               DWORD_PTR userData, NOTIFICATIONCONDITION* condition, HREGNOTIFY* handle);
// When this returns, the callback is not running (unless it is the caller)
// and will not run again.
HRESULT RegistryCloseNotification(HREGNOTIFY hNotify);
