/*
 * Reads and writes single registry values, opening and closing the key within each call so that no
 * handle outlives it. Both writers go through SetValue, and both DWORD readers through QueryDword,
 * which checks the type. RegReadDword opens an existing key for reading only; the other calls go
 * through CreateKey, so even a read through them can leave a new, empty key behind.
 */
#include "lumvio/registry_helpers.h"

#include "Pixolet/framework/plat_string.h"

namespace {

constexpr DWORD kDwordBytes = sizeof(DWORD);

// Opens the key for writing, creating it when it is missing; NULL on
// failure.
HKEY CreateKey(HKEY root, LPCWSTR subKey) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

// Reads a REG_DWORD value through an open key.
BOOL QueryDword(HKEY key, LPCWSTR name, DWORD* out) {
  DWORD type = REG_NONE;
  DWORD value = 0;
  // In: the room in `value`; out: the bytes stored. A longer value fails the call instead of
  // overrunning.
  DWORD size = kDwordBytes;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS)
    return FALSE;
  // A four-byte REG_BINARY passes the size test but not the type test; `*out` is written only
  // after both.
  if (type != REG_DWORD || size != kDwordBytes) return FALSE;
  *out = value;
  return TRUE;
}

BOOL SetValue(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD type, const BYTE* data, DWORD size) {
  HKEY key = CreateKey(root, subKey);
  if (!key) return FALSE;
  const LONG rc = RegSetValueExW(key, name, 0, type, data, size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? TRUE : FALSE;
}

}  // namespace

BOOL RegWriteString(HKEY root, LPCWSTR subKey, LPCWSTR name, LPCWSTR text) {
  if (!text) return FALSE;
  // REG_SZ sizes are in bytes with the terminator: "abc" gives (3 + 1) * 2 = 8.
  const size_t bytes = (Plat_WcsLen(text) + 1) * sizeof(WCHAR);
  if (bytes > 0xFFFFFFFFu) return FALSE;
  return SetValue(root, subKey, name, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(bytes));
}

BOOL RegReadDword(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD* out) {
  if (!out) return FALSE;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return FALSE;
  const BOOL read = QueryDword(key, name, out);
  RegCloseKey(key);
  return read;
}

BOOL RegWriteDword(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD value) {
  return SetValue(root, subKey, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), kDwordBytes);
}

DWORD RegReadDwordDefault(LPCWSTR subKey, LPCWSTR name, DWORD defaultValue, HKEY root) {
  HKEY key = CreateKey(root, subKey);
  if (!key) return defaultValue;
  DWORD value = defaultValue;
  if (!QueryDword(key, name, &value)) value = defaultValue;
  RegCloseKey(key);
  return value;
}

BOOL RegQueryValue(LPCWSTR subKey, LPCWSTR name, LPBYTE buffer, DWORD* size, HKEY root) {
  if (!size) return FALSE;
  HKEY key = CreateKey(root, subKey);
  if (!key) return FALSE;
  // With a null `buffer` the call succeeds and only reports the size; with one too small it
  // returns FALSE, but `*size` still receives the size needed.
  const LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, buffer, size);
  RegCloseKey(key);
  return rc == ERROR_SUCCESS ? TRUE : FALSE;
}
