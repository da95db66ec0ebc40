/*
 * Copies one registry text into a fixed buffer, emptied at the start and again when the query
 * fails or finds another type.
 */
#include "Pixolet/session/reg_read_string.h"

#include "platform/registry/registry.h"

int32_t Reg_ReadString(HKEY root, const WCHAR* subKey, const WCHAR* name, WCHAR* out) {
  if (!out) return 0;
  out[0] = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
  DWORD type = REG_NONE;
  DWORD bytes = kRegStringChars * sizeof(WCHAR);
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(out), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) {
    out[0] = 0;
    return 0;
  }
  // The stored text need not carry its terminator.
  const DWORD chars = bytes / sizeof(WCHAR);
  // Eight unterminated bytes give chars 4 and a zero at out[4]; a full buffer loses its last
  // character instead.
  out[chars < static_cast<DWORD>(kRegStringChars) ? chars : kRegStringChars - 1] = 0;
  return 1;
}
