// Idle timers, power requirements, sounds and launching programs. Each
// request is recorded in the device's shell journal.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/wstr.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_journal.h"

namespace pl {

namespace {

// Power requirement handles: numbers of their own, kept apart from kernel
// handles (CloseHandle refuses them), each naming its device.
struct PowerTable {
  // Guards both the map and the next number; it is released before the journal is written, so file
  // work never holds up other threads here.
  std::mutex lock;
  std::unordered_map<uintptr_t, std::u16string> held;
  // Handles run 0x70000, 0x70004 and so on, and a released number is not handed out again by
  // stepping back.
  uintptr_t next = 0x70000;
};
constexpr uintptr_t kPowerHandleStep = 4;

PowerTable& Power() {
  static PowerTable* table = new PowerTable;  // lives as long as the process
  return *table;
}

// A RIFF wave file starts "RIFF", a little-endian size of what follows
// (at most the rest of the file), then "WAVE".
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kRiffSizeOffset = 4;
constexpr size_t kRiffPreambleBytes = 8;

// Checks the header only; the sound data itself is not looked at. A file shorter than the header
// fails the byte count.
bool IsWaveFile(LPCWSTR path) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::array<BYTE, kRiffHeaderBytes> header{};
  DWORD got = 0;
  const bool read = ReadFile(file, header.data(), kRiffHeaderBytes, &got, nullptr) && got == kRiffHeaderBytes;
  const DWORD fileSize = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (!read || std::memcmp(header.data(), "RIFF", 4) != 0 || std::memcmp(header.data() + 8, "WAVE", 4) != 0)
    return false;
  DWORD riffSize = 0;
  // Copied byte by byte because the header array has no alignment fit for a DWORD.
  std::memcpy(&riffSize, header.data() + kRiffSizeOffset, sizeof(riffSize));
  // The size excludes the 8 bytes before "WAVE", so a file of 44 bytes may state at most 36. The
  // subtraction cannot wrap, since 12 bytes were read by then.
  return fileSize != INVALID_FILE_SIZE && riffSize <= fileSize - kRiffPreambleBytes;
}

// The length is compared first, so that the pointer to the tail never lies before the text.
bool EndsWithNoCase(std::u16string_view text, std::u16string_view tail) {
  return text.size() >= tail.size() && _wcsnicmp(text.data() + text.size() - tail.size(), tail.data(), tail.size()) == 0;
}

constexpr UINT_PTR kShellSuccess = 33;  // hInstApp above 32 tells success

// Returns FALSE in every case, so that a caller can fail and report in one statement.
BOOL LaunchFailed(LPSHELLEXECUTEINFO info, DWORD error, int shellError) {
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<UINT_PTR>(shellError));
  SetLastError(error);
  return FALSE;
}

BOOL Launch(LPSHELLEXECUTEINFO info) {
  // Tested before the file type, so a missing "a.txt" reports that it was not found and not that
  // no program opens it. A folder counts as not found.
  const DWORD attributes = GetFileAttributesW(info->lpFile);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return LaunchFailed(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
  if (!EndsWithNoCase(info->lpFile, u".exe")) return LaunchFailed(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
  // CreateProcessW takes a writable command line, so the caller's constant text is copied.
  std::u16string commandLine = info->lpParameters ? info->lpParameters : u"";
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(info->lpFile, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi)) {
    const DWORD error = GetLastError();
    return LaunchFailed(info, error, error == ERROR_ACCESS_DENIED ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
  }
  CloseHandle(pi.hThread);
  // With this flag the process handle passes to the caller, who must close it; otherwise it is
  // closed here. The thread handle is never passed on.
  if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
    info->hProcess = pi.hProcess;
  else
    CloseHandle(pi.hProcess);
  info->hInstApp = reinterpret_cast<HINSTANCE>(kShellSuccess);
  return TRUE;
}

}  // namespace

}  // namespace pl

using namespace pl;

void SHIdleTimerReset() { Journal_Add(DEVCTL_SHELL_IDLE_RESET); }

void SystemIdleTimerReset() { Journal_Add(DEVCTL_SHELL_SYSTEM_IDLE_RESET); }

HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE state, ULONG deviceFlags, PVOID, ULONG) {
  const auto* name = static_cast<LPCWSTR>(device);
  // The name is tested for null before its first character is read; an empty name is refused like
  // a missing one.
  if (!name || !*name || !(deviceFlags & POWER_NAME) || state < D0 || state > D4) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  PowerTable& t = Power();
  uintptr_t value = 0;
  {
    std::lock_guard<std::mutex> g(t.lock);
    value = t.next;
    t.next += kPowerHandleStep;
    t.held.emplace(value, name);
  }
  // The handle value goes into the journal so that DevCtl_PowerRequirementsHeld can pair this
  // entry with its release.
  Journal_Add(DEVCTL_SHELL_POWER_SET, static_cast<DWORD>(state), 0, value, name);
  return reinterpret_cast<HANDLE>(value);
}

DWORD ReleasePowerRequirement(HANDLE requirement) {
  PowerTable& t = Power();
  const auto value = reinterpret_cast<uintptr_t>(requirement);
  std::u16string name;
  {
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.held.find(value);
    // Also the answer to a second release of the same handle, which therefore adds no journal
    // entry.
    if (it == t.held.end()) return ERROR_INVALID_HANDLE;
    // The name is moved out before the entry is erased, because the journal line below still needs
    // it.
    name = std::move(it->second);
    t.held.erase(it);
  }
  Journal_Add(DEVCTL_SHELL_POWER_RELEASE, 0, 0, value, name);
  return ERROR_SUCCESS;
}

BOOL PlaySoundW(LPCWSTR sound, HMODULE, DWORD flags) {
  // SND_RESOURCE contains the SND_MEMORY bit, and a single one of these bits is enough to refuse
  // the sound.
  constexpr DWORD kUnplayable = SND_ALIAS | SND_MEMORY | SND_RESOURCE;
  BOOL played = TRUE;  // a NULL sound stops nothing that plays: there is no speaker
  // For a refused form the file is not opened at all, as the flags are tested first.
  if (sound) played = !(flags & kUnplayable) && IsWaveFile(sound) ? TRUE : FALSE;
  Journal_Add(DEVCTL_SHELL_SOUND, flags, static_cast<DWORD>(played), 0,
              sound ? std::u16string_view(sound) : std::u16string_view());
  if (!played) SetLastError(ERROR_FILE_NOT_FOUND);
  return played;
}

// A bad record returns at once, with no journal entry and hInstApp untouched. Every other request
// is recorded, whether it started or not.
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO) || !info->lpFile || !*info->lpFile) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  constexpr ULONG kUnsupportedMasks = SEE_MASK_CLASSNAME | SEE_MASK_CLASSKEY | SEE_MASK_IDLIST;
  // An empty verb counts as "open" here, though the journal keeps it empty; a NULL verb is
  // recorded as "open".
  const bool openVerb = !info->lpVerb || !*info->lpVerb || _wcsicmp(info->lpVerb, u"open") == 0;
  BOOL started = FALSE;
  DWORD error = ERROR_SUCCESS;
  if (!openVerb || (info->fMask & kUnsupportedMasks)) {
    LaunchFailed(info, ERROR_NOT_SUPPORTED, SE_ERR_NOASSOC);
    error = ERROR_NOT_SUPPORTED;
  } else {
    started = Launch(info);
    // Saved at once, because the file work of the journal may change the last error; it is set
    // again just before returning.
    error = started ? ERROR_SUCCESS : GetLastError();
  }
  Journal_Add(DEVCTL_SHELL_LAUNCH, 0, static_cast<DWORD>(started), 0, info->lpFile,
              info->lpParameters ? std::u16string_view(info->lpParameters) : std::u16string_view(),
              info->lpVerb ? std::u16string_view(info->lpVerb) : std::u16string_view(u"open"));
  SetLastError(error);
  return started;
}
