// A second process on the test's device (DEVICE_ROOT comes from the parent).
//
//   files_child open PATH ACCESS SHARE   exit code: 0, or the open's error
//   files_child hold PATH ACCESS SHARE   opens, prints "ready", keeps the
//                                        handle until stdin ends
//   files_child free PATH                prints "<free> <total> <total free>"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr int kUsageError = 100;

DWORD Number(const char* text) { return static_cast<DWORD>(std::strtoul(text, nullptr, 0)); }

HANDLE Open(char** argv) {
  const std::u16string path = pl::Utf8ToUtf16(argv[2]);
  return CreateFileW(path.c_str(), Number(argv[3]), Number(argv[4]), nullptr, OPEN_EXISTING, 0, nullptr);
}

int ExitCodeFor(DWORD error) { return error == 0 || error > 99 ? kUsageError - 1 : static_cast<int>(error); }

int Hold(char** argv) {
  HANDLE h = Open(argv);
  if (h == INVALID_HANDLE_VALUE) {
    std::printf("error %u\n", static_cast<unsigned>(GetLastError()));
    return ExitCodeFor(GetLastError());
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
  CloseHandle(h);
  return 0;
}

int Free(char** argv) {
  const std::u16string path = pl::Utf8ToUtf16(argv[2]);
  ULARGE_INTEGER toCaller{}, total{}, totalFree{};
  if (!GetDiskFreeSpaceExW(path.c_str(), &toCaller, &total, &totalFree)) return ExitCodeFor(GetLastError());
  std::printf("%llu %llu %llu\n", static_cast<unsigned long long>(toCaller.QuadPart),
              static_cast<unsigned long long>(total.QuadPart), static_cast<unsigned long long>(totalFree.QuadPart));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "open" && argc == 5) {
    HANDLE h = Open(argv);
    if (h == INVALID_HANDLE_VALUE) return ExitCodeFor(GetLastError());
    CloseHandle(h);
    return 0;
  }
  if (command == "hold" && argc == 5) return Hold(argv);
  if (command == "free" && argc == 3) return Free(argv);
  return kUsageError;
}
