/*
 * Sets up and inspects registry values and host files for the tests. Both setters go through
 * SetValue, which creates the key when needed, and both getters go through Query, which gives
 * nothing unless the stored type matches. Setters accept any root, but reads look only under
 * HKEY_LOCAL_MACHINE.
 */
#include "tests/lumvio/lumvio_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/utf.h"
#include "tests/support/test_device.h"

namespace lumtest {

// A failed ASSERT leaves only this function: the test is marked failed, but its caller carries on.
void SetValue(HKEY root, const char16_t* key, const char16_t* name, DWORD type, const void* data, DWORD bytes) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key, 0, nullptr, 0, 0, nullptr, &h, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(h, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(h);
}

void SetDword(const char16_t* name, DWORD value, HKEY root, const char16_t* key) {
  SetValue(root, key, name, REG_DWORD, &value, sizeof value);
}

// The size is in bytes and includes the terminator, so "ab" is stored as 6 bytes.
void SetText(const char16_t* name, const std::u16string& text, HKEY root, const char16_t* key) {
  SetValue(root, key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

namespace {

// The first query learns type and size, the second fetches that many bytes.
std::optional<std::vector<BYTE>> Query(const char16_t* key, const char16_t* name, DWORD wantedType) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return std::nullopt;
  DWORD type = 0, size = 0;
  std::optional<std::vector<BYTE>> out;
  if (RegQueryValueExW(h, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == wantedType) {
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(h, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS) out = bytes;
  }
  RegCloseKey(h);
  return out;
}

}  // namespace

std::optional<DWORD> GetDword(const char16_t* name, const char16_t* key) {
  const auto bytes = Query(key, name, REG_DWORD);
  if (!bytes || bytes->size() != sizeof(DWORD)) return std::nullopt;
  DWORD v = 0;
  std::memcpy(&v, bytes->data(), sizeof v);
  return v;
}

std::optional<std::u16string> GetText(const char16_t* name, const char16_t* key) {
  const auto bytes = Query(key, name, REG_SZ);
  if (!bytes) return std::nullopt;
  // Trailing terminators are stripped, so text stored by SetText comes back unchanged.
  std::u16string text(bytes->size() / sizeof(char16_t), u'\0');
  std::memcpy(text.data(), bytes->data(), text.size() * sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  return text;
}

void ClearAppKey() { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kAppKey); }

// No separator is added, so the device path must begin with a backslash.
std::string HostPath(const std::u16string& devicePath) {
  std::string path = pl::Utf16ToUtf8(devicePath);
  for (char& c : path)
    if (c == '\\') c = '/';
  return testdev::Root() + path;
}

void Touch(const std::u16string& devicePath) { testdev::WriteHostFile(HostPath(devicePath), ""); }

}  // namespace lumtest
