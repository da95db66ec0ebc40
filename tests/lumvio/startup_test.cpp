// Start-up and shutdown of the camera program with real processes on the
// test's device: the single-instance rule, the start-up checks, the way
// out, and the program-folder lookup from inside "\Windows\".
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/app.h"
#include "lumvio/main_wnd.h"
#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "platform/dshow/graph/device_servers.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

extern char** environ;

namespace {

// Real milliseconds another process may take to start or to end.
constexpr int kProcessWaitMs = 20000;
constexpr char16_t kHandOffEvent[] = u"OEMCAMERACAPTURE_EVENT_NAME";
// The modifier word of a back key's release.
constexpr WORD kModKeyUp = 0x1000;

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// A device program started on the test's device; killed at the end of the
// scope if it is still running, so that a failed test leaves none behind.
class Program {
 public:
  explicit Program(const std::string& name) {
    // The device's graph and camera servers are registered, so that the
    // program can build its preview.
    pl::DeviceServers_Register();
    const std::string exe = testdev::WindowsDir() + "/" + name;
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
    // The child inherits DEVICE_ROOT: it runs on this test's device.
    if (posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) m_pid = -1;
  }
  ~Program() {
    if (m_pid <= 0 || m_collected) return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return m_pid > 0; }
  // Whether it has ended, leaving it to WaitExit to collect.
  bool Ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
  }
  // The exit code; -1 when it had to be killed after the wait.
  int WaitExit() {
    if (!Started() || m_collected) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessWaitMs);
    int status = 0;
    while (waitpid(m_pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
        m_collected = true;
        return -1;
      }
      Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    m_collected = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_collected = false;
};

HWND WaitForCameraWindow() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessWaitMs);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND w = FindWindowW(kMainWindowClass, nullptr)) return w;
    Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return nullptr;
}

HWND MakeOwnWindow() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"LumvioTestOther";
    return RegisterClassW(&wc) != 0;
  }();
  EXPECT_TRUE(registered);
  return CreateWindowExW(0, u"LumvioTestOther", u"Other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
}

// The message boxes the device's processes showed, as caption and text.
std::vector<std::pair<std::u16string, std::u16string>> MessageBoxes() {
  std::vector<std::pair<std::u16string, std::u16string>> boxes;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    if (DevCtl_ShellJournalEntry(i, &entry) && entry.kind == DEVCTL_SHELL_MESSAGE_BOX)
      boxes.emplace_back(entry.text, entry.text2);
  }
  return boxes;
}

// The program's wording of the start-up caption and texts 75 and 33.
constexpr char16_t kStartCaption[] = u"Camera";
constexpr char16_t kNoMemoryText[] = u"There is not enough memory.";
constexpr char16_t kNoStorageText[] = u"There is not enough room to store it.";

class StoppedClock {
 public:
  StoppedClock() { DevCtl_SetClockRate(0); }
  ~StoppedClock() { DevCtl_SetClockRate(1); }
};

}  // namespace

TEST(LumvioStartup, SecondInstanceBringsTheFirstToTheFrontAndEnds) {
  Program first("lumvio.exe");
  HWND camera = WaitForCameraWindow();
  ASSERT_NE(camera, nullptr);
  HWND other = MakeOwnWindow();
  ASSERT_EQ(GetForegroundWindow(), other);

  Program second("lumvio.exe");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.WaitExit(), 0);
  EXPECT_EQ(GetForegroundWindow(), camera);
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), camera);

  // The exit command ends the first one through the way out, which writes
  // the settings.
  DevCtl_StepClock(1000);  // past the input debounce
  EXPECT_FALSE(lumtest::GetDword(u"camera capture mode"));
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, 32780, 0));
  EXPECT_EQ(first.WaitExit(), 0);
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
  EXPECT_EQ(lumtest::GetText(u"photo prefix"), u"Image_");
  DestroyWindow(other);
}

TEST(LumvioStartup, StaleMutexWithoutAWindowEndsTheNewProcess) {
  HANDLE stale = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
  ASSERT_NE(stale, nullptr);
  Program camera("lumvio.exe");
  ASSERT_TRUE(camera.Started());
  EXPECT_EQ(camera.WaitExit(), 0);  // ended by itself, without a message loop
  EXPECT_EQ(FindWindowW(kMainWindowClass, nullptr), nullptr);
  EXPECT_FALSE(lumtest::GetDword(u"camera capture mode"));
  CloseHandle(stale);
}

TEST(LumvioStartup, InactivityEndsTheProgramThroughTheWayOut) {
  lumtest::SetDword(u"photo quality", 3);
  StoppedClock clock;
  Program camera("lumvio.exe");
  ASSERT_NE(WaitForCameraWindow(), nullptr);
  // Three minutes pass at once, again and again until the camera has armed
  // its inactivity timer and acted on it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessWaitMs);
  while (!camera.Ended() && std::chrono::steady_clock::now() < end) {
    DevCtl_StepClock(kInactivityMs + 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(camera.WaitExit(), 0);
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
  EXPECT_EQ(lumtest::GetDword(u"photo quality"), 3u);
  EXPECT_EQ(lumtest::GetText(u"video prefix"), u"Video_");
}

// The exit command and the back key in a preview both leave through the way
// out: settings written, or in a hand-off the requester answered instead.
TEST(LumvioStartup, ExitCommandAndBackKeyLeaveThroughTheWayOut) {
  const struct {
    const char* what;
    UINT message;
    WPARAM wParam;
    DWORD handOff;  // "mms type" at start
  } cases[] = {
      {"exit command", WM_COMMAND, kCmdExit, 0},
      {"back key", WM_HOTKEY, 0, 0},
      {"exit command in a hand-off", WM_COMMAND, kCmdExit, 1},
      {"back key in a hand-off", WM_HOTKEY, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lumtest::ClearAppKey();
    HANDLE requester = CreateEventW(nullptr, TRUE, FALSE, kHandOffEvent);
    ASSERT_NE(requester, nullptr);
    if (c.handOff) lumtest::SetDword(u"mms type", c.handOff);
    Program program("lumvio.exe");
    HWND camera = WaitForCameraWindow();
    ASSERT_NE(camera, nullptr);
    DevCtl_StepClock(1000);  // past the input debounce
    ASSERT_TRUE(PostMessageW(camera, c.message, c.wParam, MAKELPARAM(kModKeyUp, VK_TBACK)));
    EXPECT_EQ(program.WaitExit(), 0);
    if (c.handOff) {
      EXPECT_EQ(WaitForSingleObject(requester, 0), WAIT_OBJECT_0);
      EXPECT_EQ(lumtest::GetDword(u"mms type"), 0u);
      EXPECT_EQ(lumtest::GetText(u"mms file name"), u"");  // nothing was captured
      EXPECT_FALSE(lumtest::GetDword(u"camera capture mode"));
    } else {
      EXPECT_EQ(WaitForSingleObject(requester, 0), static_cast<DWORD>(WAIT_TIMEOUT));
      EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
      EXPECT_EQ(lumtest::GetText(u"photo prefix"), u"Image_");
    }
    CloseHandle(requester);
  }
}

TEST(LumvioStartup, LowMemoryReleasesARequestingProgram) {
  HANDLE requester = CreateEventW(nullptr, TRUE, FALSE, kHandOffEvent);
  ASSERT_NE(requester, nullptr);
  lumtest::SetDword(u"mms type", 1);
  DevCtl_SetMemoryStatus(64u << 20, 1u << 20);  // 1 MB free, below the 3 MB reserve
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  Program camera("lumvio.exe");
  ASSERT_TRUE(camera.Started());
  EXPECT_EQ(camera.WaitExit(), 0);
  DevCtl_ClearMemoryStatus();
  EXPECT_EQ(WaitForSingleObject(requester, 0), WAIT_OBJECT_0);
  EXPECT_EQ(lumtest::GetDword(u"mms type"), 0u);
  EXPECT_FALSE(lumtest::GetText(u"mms file name"));         // released without a result
  EXPECT_FALSE(lumtest::GetDword(u"camera capture mode"));  // settings not written
  EXPECT_EQ(MessageBoxes(), (std::vector<std::pair<std::u16string, std::u16string>>{{kStartCaption, kNoMemoryText}}));
  CloseHandle(requester);
}

TEST(LumvioStartup, LowStorageEndsTheProgramWithoutAHandOff) {
  DevCtl_SetFreeSpace(nullptr, 3072u * 1024, 1ull << 40);
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  Program camera("lumvio.exe");
  ASSERT_TRUE(camera.Started());
  EXPECT_EQ(camera.WaitExit(), 0);
  DevCtl_ClearFreeSpace(nullptr);
  EXPECT_FALSE(lumtest::GetDword(u"mms type"));
  EXPECT_EQ(MessageBoxes(), (std::vector<std::pair<std::u16string, std::u16string>>{{kStartCaption, kNoStorageText}}));
}

// While it runs the program keeps the device awake: idle timers reset and
// the backlight held; its way out lets the backlight go.
TEST(LumvioStartup, KeepsTheBacklightWhileRunning) {
  DevCtl_ClearShellJournal();
  Program program("lumvio.exe");
  HWND camera = WaitForCameraWindow();
  ASSERT_NE(camera, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessWaitMs);
  // A renewal sets the new requirement before it lets the old one go, so
  // for a moment two are held; once it has settled, one is.
  while (DevCtl_PowerRequirementsHeld(u"BKL1:") != 1 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 1u);
  EXPECT_GE(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_IDLE_RESET), 1u);
  EXPECT_GE(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_SYSTEM_IDLE_RESET), 1u);
  DevCtl_StepClock(1000);  // past the input debounce
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  EXPECT_EQ(program.WaitExit(), 0);
  // Every requirement set on the backlight was released by the program.
  std::vector<ULONGLONG> held;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    ASSERT_TRUE(DevCtl_ShellJournalEntry(i, &entry));
    if (std::u16string(entry.text) != u"BKL1:") continue;
    if (entry.kind == DEVCTL_SHELL_POWER_SET) held.push_back(entry.handle);
    if (entry.kind == DEVCTL_SHELL_POWER_RELEASE) std::erase(held, entry.handle);
  }
  EXPECT_GE(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_POWER_SET), 2u);  // renewed without a gap
  EXPECT_TRUE(held.empty());
  EXPECT_TRUE(MessageBoxes().empty()) << (MessageBoxes().empty() ? "" : pl::Utf16ToUtf8(MessageBoxes()[0].second));
}

TEST(LumvioModuleFolder, IsTheFolderOfTheProgram) {
  Program probe("lumvio_probe.exe");
  ASSERT_TRUE(probe.Started());
  ASSERT_EQ(probe.WaitExit(), 0);
  EXPECT_EQ(lumtest::GetDword(u"found", u"\\Probe"), 1u);
  EXPECT_EQ(lumtest::GetText(u"folder", u"\\Probe"), u"\\Windows\\");
  // The imaging library is found there too, with its four entry points.
  EXPECT_EQ(lumtest::GetDword(u"loaded", u"\\Probe"), 1u);
  EXPECT_EQ(lumtest::GetDword(u"bound", u"\\Probe"), 4u);
}

TEST(LumvioModuleFolder, RefusesNoBufferAndHostPrograms) {
  EXPECT_FALSE(GetModuleFolder(nullptr));
  // This test program lives outside the device: it has no device folder.
  WCHAR folder[MAX_PATH] = u"untouched";
  EXPECT_FALSE(GetModuleFolder(folder));
}
