// What the shell records in the device's journal: idle resets, power
// requirements, sounds and launches.
#include <gtest/gtest.h>

#include <string>

#include "platform/devctl/devctl.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/shell/shell.h"
#include "tests/support/test_device.h"

namespace {

// Copies the text so that EXPECT_EQ compares characters; two WCHAR pointers would be compared by
// address.
std::u16string Text(const WCHAR* s) { return std::u16string(s); }

// Gives the newest entry. With an empty journal the expectation fails but the test goes on, so the
// check of n keeps n - 1 from wrapping round, and a zeroed entry comes back.
DEVCTL_SHELL_ENTRY Last() {
  DEVCTL_SHELL_ENTRY e{};
  const UINT n = DevCtl_ShellJournalCount();
  EXPECT_GT(n, 0u);
  if (n) DevCtl_ShellJournalEntry(n - 1, &e);
  return e;
}

TEST(ShellJournalTest, IdleResetsAreRecordedInOrderAndCleared) {
  SHIdleTimerReset();
  SystemIdleTimerReset();
  SHIdleTimerReset();
  ASSERT_EQ(DevCtl_ShellJournalCount(), 3u);
  DEVCTL_SHELL_ENTRY e{};
  // Entries count from 0, oldest first: index 1 is the system reset between the two others, and
  // index 3 is just past the end of three entries.
  ASSERT_TRUE(DevCtl_ShellJournalEntry(1, &e));
  EXPECT_EQ(e.kind, DEVCTL_SHELL_SYSTEM_IDLE_RESET);
  EXPECT_EQ(e.processId, GetCurrentProcessId());
  EXPECT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_IDLE_RESET), 2u);
  EXPECT_FALSE(DevCtl_ShellJournalEntry(3, &e));
  DevCtl_ClearShellJournal();
  EXPECT_EQ(DevCtl_ShellJournalCount(), 0u);
}

TEST(ShellJournalTest, PowerRequirementIsHeldUntilReleasedOnce) {
  HANDLE first = SetPowerRequirement(const_cast<WCHAR*>(u"BKL1:"), D0, POWER_NAME, nullptr, 0);
  // The same device and state asked for twice gives two separate holds, each with its own handle
  // and its own release.
  HANDLE second = SetPowerRequirement(const_cast<WCHAR*>(u"BKL1:"), D0, POWER_NAME, nullptr, 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, first);
  // The lower-case name finds the holds made as "BKL1:", so device names match without regard to
  // case.
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"bkl1:"), 2u);
  EXPECT_EQ(Last().value, static_cast<DWORD>(D0));
  EXPECT_EQ(ReleasePowerRequirement(first), static_cast<DWORD>(ERROR_SUCCESS));
  // A released handle is refused the second time and takes nothing from the other hold: one
  // requirement remains, and the journal ends with two releases, not three.
  EXPECT_EQ(ReleasePowerRequirement(first), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 1u);
  EXPECT_EQ(ReleasePowerRequirement(second), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 0u);
  EXPECT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_POWER_RELEASE), 2u);
}

TEST(ShellJournalTest, PowerRequirementRefusesWhatItCannotHold) {
  EXPECT_EQ(SetPowerRequirement(nullptr, D0, POWER_NAME, nullptr, 0), nullptr);
  EXPECT_EQ(SetPowerRequirement(const_cast<WCHAR*>(u"BKL1:"), PwrDeviceMaximum, POWER_NAME, nullptr, 0), nullptr);
  EXPECT_EQ(SetPowerRequirement(const_cast<WCHAR*>(u"BKL1:"), D0, 0, nullptr, 0), nullptr);
  // Only the error of the last call, the one without POWER_NAME, is checked here. None of the
  // three refusals leaves a journal entry.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(DevCtl_ShellJournalCount(), 0u);
}

struct SoundCase {
  const char* name;
  std::string bytes;  // "" : no file
  DWORD flags;
  BOOL played;
};

TEST(ShellJournalTest, SoundsPlayOnlyFromWaveFiles) {
  // The length is given because the size field holds zero bytes, which would end a plain literal
  // early. The field counts what follows it: here 4, just "WAVE", for 12 bytes in all. The
  // overlong string claims 255 with the same 4 present.
  const std::string wave = std::string("RIFF\x04\x00\x00\x00WAVE", 12);
  const std::string overlong = std::string("RIFF\xFF\x00\x00\x00WAVE", 12);
  const SoundCase cases[] = {
      {"wave file", wave, SND_FILENAME | SND_ASYNC, TRUE},
      {"missing file", "", SND_FILENAME | SND_ASYNC, FALSE},
      {"not a wave", "hello, world", SND_FILENAME | SND_ASYNC, FALSE},
      {"size past the end", overlong, SND_FILENAME | SND_ASYNC, FALSE},
      {"short file", "RIFF", SND_FILENAME, FALSE},
      {"resource form", wave, SND_RESOURCE, FALSE},
  };
  int n = 0;
  for (const SoundCase& c : cases) {
    const std::string name = "sound" + std::to_string(n++) + ".wav";
    // Each case has its own file name, so the missing file cannot be found as a leftover of the
    // case before.
    if (!c.bytes.empty()) testdev::WriteHostFile(testdev::Root() + "/My Documents/" + name, c.bytes);
    const std::u16string path = u"\\My Documents\\" + std::u16string(name.begin(), name.end());
    EXPECT_EQ(PlaySoundW(path.c_str(), nullptr, c.flags), c.played) << c.name;
    // A refused sound is journaled too, with result 0, unlike a refused power requirement.
    const DEVCTL_SHELL_ENTRY e = Last();
    EXPECT_EQ(e.kind, DEVCTL_SHELL_SOUND) << c.name;
    EXPECT_EQ(Text(e.text), path) << c.name;
    EXPECT_EQ(e.value, c.flags) << c.name;
    EXPECT_EQ(e.result, static_cast<DWORD>(c.played)) << c.name;
  }
}

// SEE_MASK_NOCLOSEPROCESS asks for the process handle in hProcess, which the caller must then
// close. The record only points to the strings, so they must outlive it.
SHELLEXECUTEINFO OpenInfo(LPCWSTR file, LPCWSTR parameters) {
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = u"open";
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOW;
  return info;
}

TEST(ShellJournalTest, LaunchStartsAProgramOfWindowsAndJournalsIt) {
  SHELLEXECUTEINFO info = OpenInfo(u"\\Windows\\shelltest_child.exe", u"7");
  ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  // By the old ShellExecute convention hInstApp is a status, not a real handle: above 32 means
  // success, and the SE_ERR codes lie below.
  EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);
  // The child makes its journal entry before it exits, so after this wait the exit code is final
  // and both entries are there to be counted.
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(info.hProcess);

  ASSERT_EQ(DevCtl_ShellJournalCount(), 2u);
  DEVCTL_SHELL_ENTRY launch{}, child{};
  DevCtl_ShellJournalEntry(0, &launch);
  DevCtl_ShellJournalEntry(1, &child);
  EXPECT_EQ(launch.kind, DEVCTL_SHELL_LAUNCH);
  EXPECT_EQ(Text(launch.text), u"\\Windows\\shelltest_child.exe");
  EXPECT_EQ(Text(launch.text2), u"7");
  EXPECT_EQ(Text(launch.verb), u"open");
  EXPECT_EQ(launch.result, 1u);
  EXPECT_EQ(child.kind, DEVCTL_SHELL_IDLE_RESET);
  EXPECT_NE(child.processId, GetCurrentProcessId()) << "the program's own entry";
}

struct RefusedLaunch {
  const char* name;
  LPCWSTR file;
  LPCWSTR verb;
  DWORD error;
  UINT_PTR shellError;
};

TEST(ShellJournalTest, RefusedLaunchesSayWhyAndAreJournaled) {
  // The file must exist, or the second case would fail for a missing file and not for the missing
  // association.
  testdev::WriteHostFile(testdev::Root() + "/My Documents/photo.jpg", "jpeg");
  const RefusedLaunch cases[] = {
      {"missing program", u"\\Windows\\no_such_program.exe", u"open", ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
      {"document without a program", u"\\My Documents\\photo.jpg", u"open", ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
      {"other verb", u"\\Windows\\shelltest_child.exe", u"print", ERROR_NOT_SUPPORTED, SE_ERR_NOASSOC},
  };
  for (const RefusedLaunch& c : cases) {
    SHELLEXECUTEINFO info = OpenInfo(c.file, nullptr);
    info.lpVerb = c.verb;
    EXPECT_FALSE(ShellExecuteEx(&info)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    // The two codes are set separately: the "print" verb gives ERROR_NOT_SUPPORTED as the last
    // error but SE_ERR_NOASSOC here.
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), c.shellError) << c.name;
    EXPECT_EQ(info.hProcess, nullptr) << c.name;
    const DEVCTL_SHELL_ENTRY e = Last();
    EXPECT_EQ(Text(e.text), std::u16string(c.file)) << c.name;
    EXPECT_EQ(e.result, 0u) << c.name;
  }
  // A record with a wrong cbSize is refused as a bad parameter, although its file and verb are the
  // ones that launch above.
  SHELLEXECUTEINFO bad = OpenInfo(u"\\Windows\\shelltest_child.exe", nullptr);
  bad.cbSize = 0;
  EXPECT_FALSE(ShellExecuteEx(&bad));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
