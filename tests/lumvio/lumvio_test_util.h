// Helpers of the camera program's tests: the program's registry key as the
// tests set and read it (through the registry API, not the program's own
// helpers), and host files of the test's device.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace lumtest {

inline constexpr char16_t kAppKey[] = u"\\SoftWare\\MorVane\\Camera";

void SetValue(HKEY root, const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD bytes);
void SetDword(const char16_t* name, DWORD value, HKEY root = HKEY_LOCAL_MACHINE, const char16_t* key = kAppKey);
void SetText(const char16_t* name, const std::u16string& text, HKEY root = HKEY_LOCAL_MACHINE,
             const char16_t* key = kAppKey);
std::optional<DWORD> GetDword(const char16_t* name, const char16_t* key = kAppKey);
std::optional<std::u16string> GetText(const char16_t* name, const char16_t* key = kAppKey);
// Deletes the program's key with everything in it.
void ClearAppKey();

// Host path of a device path ("\My Documents\x" -> <root>/My Documents/x).
std::string HostPath(const std::u16string& devicePath);
// Creates an empty file at a device path, with its folders.
void Touch(const std::u16string& devicePath);

}  // namespace lumtest
