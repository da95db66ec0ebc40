// Generic registry access of the program: a root key, a sub-key path and a
// value name, as wide strings. Failures are never reported to the user;
// callers fall back to their defaults.
#pragma once

#include "platform/registry/registry.h"

// Sets a REG_SZ value (the terminator included), creating the key when it
// is missing. TRUE when set.
BOOL RegWriteString(HKEY root, LPCWSTR subKey, LPCWSTR name, LPCWSTR text);
// Reads a REG_DWORD value of an existing key (the key is not created).
// Values of any other type or size are not read. TRUE when read.
BOOL RegReadDword(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD* out);
// Sets a REG_DWORD value, creating the key when it is missing.
BOOL RegWriteDword(HKEY root, LPCWSTR subKey, LPCWSTR name, DWORD value);
// The REG_DWORD value, or `defaultValue` when the key cannot be opened or
// created or the value cannot be read as a REG_DWORD.
DWORD RegReadDwordDefault(LPCWSTR subKey, LPCWSTR name, DWORD defaultValue, HKEY root);
// Reads a value of any type into the caller's buffer of *size bytes;
// *size receives the size of the value. TRUE when read.
BOOL RegQueryValue(LPCWSTR subKey, LPCWSTR name, LPBYTE buffer, DWORD* size, HKEY root);
