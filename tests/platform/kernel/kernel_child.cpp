// The second process of the kernel's two-process tests. Each command does
// one thing with named objects of the device and answers through its exit
// status: 0 when everything went as expected, else the step that failed.
//
//   mutex-hold NAME new|exists READY RELEASE
//       opens or creates mutex NAME (expecting it new or existing), takes
//       it, sets event READY and holds the mutex until event RELEASE.
//   event-set NAME          sets the existing event NAME.
//   create KIND NAME ERROR  creates an event or mutex NAME and expects the
//                           last error ERROR (a handle unless it is 6).
//   memory TOTAL AVAIL      expects GlobalMemoryStatus to report them.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/utf.h"
#include "platform/kernel/kernel.h"

namespace {

// Long enough never to end a correct run, short enough not to hang a
// broken one for good.
constexpr DWORD kPatienceMs = 20000;

enum Exit { kOk = 0, kUsage = 2, kUnexpectedCreate = 3, kWaitFailed = 4, kSignalFailed = 5, kWrongFigures = 6 };

std::u16string Wide(const char* s) { return pl::Utf8ToUtf16(s); }

int MutexHold(const char* name, const char* expect, const char* ready, const char* release) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  const DWORD wanted = std::strcmp(expect, "exists") == 0 ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
  if (!mutex || GetLastError() != wanted) return kUnexpectedCreate;
  if (WaitForSingleObject(mutex, kPatienceMs) != WAIT_OBJECT_0) return kWaitFailed;
  HANDLE readyEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(ready).c_str());
  HANDLE releaseEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(release).c_str());
  if (!readyEvent || !releaseEvent || !SetEvent(readyEvent)) return kSignalFailed;
  if (WaitForSingleObject(releaseEvent, kPatienceMs) != WAIT_OBJECT_0) return kWaitFailed;
  if (!ReleaseMutex(mutex)) return kSignalFailed;
  CloseHandle(releaseEvent);
  CloseHandle(readyEvent);
  CloseHandle(mutex);
  return kOk;
}

int EventSet(const char* name) {
  HANDLE event = OpenEventW(EVENT_ALL_ACCESS, FALSE, Wide(name).c_str());
  if (!event) return kUnexpectedCreate;
  return SetEvent(event) ? kOk : kSignalFailed;
}

int Create(const char* kind, const char* name, const char* error) {
  const std::u16string wide = Wide(name);
  HANDLE h = std::strcmp(kind, "mutex") == 0 ? CreateMutexW(nullptr, FALSE, wide.c_str())
                                             : CreateEventW(nullptr, TRUE, FALSE, wide.c_str());
  const DWORD wanted = static_cast<DWORD>(std::strtoul(error, nullptr, 10));
  const bool handleExpected = wanted != ERROR_INVALID_HANDLE;
  return GetLastError() == wanted && (h != nullptr) == handleExpected ? kOk : kUnexpectedCreate;
}

int Memory(const char* total, const char* avail) {
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  const bool same =
      status.dwTotalPhys == std::strtoul(total, nullptr, 10) && status.dwAvailPhys == std::strtoul(avail, nullptr, 10);
  return same ? kOk : kWrongFigures;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "mutex-hold" && argc == 6) return MutexHold(argv[2], argv[3], argv[4], argv[5]);
  if (command == "event-set" && argc == 3) return EventSet(argv[2]);
  if (command == "create" && argc == 5) return Create(argv[2], argv[3], argv[4]);
  if (command == "memory" && argc == 4) return Memory(argv[2], argv[3]);
  return kUsage;
}
