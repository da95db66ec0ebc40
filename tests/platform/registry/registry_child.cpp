// A second process of the device for the registry tests:
//   registry_child set <key path under HKLM> <value name> <dword> [kill]
//   registry_child get <key path under HKLM> <value name>
// "set" prints "written" once the value is set, then ends, or kills itself
// with SIGKILL when asked. "get" prints the value in decimal, or "missing".
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "platform/registry/registry.h"

namespace {

int Set(const std::u16string& path, const std::u16string& name, DWORD value, bool kill) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 2;
  if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) !=
      ERROR_SUCCESS)
    return 3;
  std::printf("written\n");
  std::fflush(stdout);
  if (kill) raise(SIGKILL);
  return RegCloseKey(key) == ERROR_SUCCESS ? 0 : 4;
}

int Get(const std::u16string& path, const std::u16string& name) {
  HKEY key = nullptr;
  DWORD value = 0;
  DWORD size = sizeof(value);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS ||
      RegQueryValueExW(key, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS) {
    std::printf("missing\n");
  } else {
    std::printf("%u\n", value);
  }
  if (key) RegCloseKey(key);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "set") == 0)
    return Set(pl::Utf8ToUtf16(argv[2]), pl::Utf8ToUtf16(argv[3]),
               static_cast<DWORD>(std::strtoul(argv[4], nullptr, 0)), argc >= 6 && std::strcmp(argv[5], "kill") == 0);
  if (argc >= 4 && std::strcmp(argv[1], "get") == 0) return Get(pl::Utf8ToUtf16(argv[2]), pl::Utf8ToUtf16(argv[3]));
  return 1;
}
