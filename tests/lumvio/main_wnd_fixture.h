// Helpers of the main window's tests: the window in this process on the
// program's own resources, with the device clock stopped; the message
// boxes of the shell's journal; and the real lumvio.exe as another
// process of the test's device.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/app.h"
#include "lumvio/main_wnd.h"
#include "platform/devctl/devctl.h"
#include "platform/dshow/graph/device_servers.h"
#include "platform/platform.h"
#include "tests/support/test_device.h"

extern char** environ;

namespace mwtest {

// Real milliseconds another process, or a frame through the graph, may
// take; only a broken program comes near it.
constexpr int kRealWaitMs = 20000;

inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // kept for QuitPosted
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

inline bool QuitPosted() {
  MSG msg;
  return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}

template <class Pred>
bool Eventually(Pred pred, bool pump = true) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealWaitMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (pump) Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The texts of the message boxes shown on the device, in order.
inline std::vector<std::u16string> MessageTexts() {
  std::vector<std::u16string> texts;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    if (DevCtl_ShellJournalEntry(i, &entry) && entry.kind == DEVCTL_SHELL_MESSAGE_BOX) texts.emplace_back(entry.text2);
  }
  return texts;
}

// The program's wording of the texts the tests look for.
constexpr char16_t kTextCaptureFailed[] = u"The photo could not be taken or saved.";
constexpr char16_t kTextNoRoom[] = u"There is not enough room to store it.";

// The main window in this process, made as the program makes it, on the
// resources this test program carries, with the device clock stopped and
// well past the input debounce of a fresh window.
class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_SetClockRate(0);
    DevCtl_StepClock(10000);
    pl::DeviceServers_Register();
    BeforeStart();
    wnd = new CMainWnd();
    wnd->SetResourceModule(GetModuleHandleW(nullptr));
    ASSERT_TRUE(wnd->Create(kMainWindowClass, u"Camera", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, GetModuleHandleW(nullptr), nullptr, nullptr));
    hwnd = wnd->GetHwnd();
    Pump();
    ASSERT_EQ(GetForegroundWindow(), hwnd);
    DevCtl_ClearShellJournal();
  }
  void TearDown() override {
    delete wnd;
    Pump();
    QuitPosted();
    DevCtl_ClearMessageBoxAnswers();
    DevCtl_SetClockRate(1);
  }
  // Registry values and device conditions the start-up should see.
  virtual void BeforeStart() {}

  // Device time passes; the window handles what became due.
  void Step(DWORD ms) {
    DevCtl_StepClock(ms);
    Pump();
  }
  void Down(UINT vk) {
    ASSERT_TRUE(DevCtl_KeyDown(vk));
    Pump();
  }
  void Up(UINT vk) {
    ASSERT_TRUE(DevCtl_KeyUp(vk));
    Pump();
  }
  // A key held for `ms` device milliseconds.
  void Hold(UINT vk, DWORD ms) {
    Down(vk);
    Step(ms);
    Up(vk);
  }
  void Command(UINT id) { SendMessageW(hwnd, WM_COMMAND, id, 0); }
  // A photo: the action key pressed in the photo preview, once the
  // debounce has passed. The save fails in this process (the imaging
  // library lies in the device's "\Windows\", not beside a host program),
  // and its box is answered.
  void TakePhoto() {
    ASSERT_EQ(wnd->ViewState(), kViewPhotoPreview);
    Step(kInputDebounceMs);
    DevCtl_QueueMessageBoxAnswer(IDOK);
    Down(VK_RETURN);
    Up(VK_RETURN);
  }

  // Another top-level window takes the foreground.
  HWND MakeOtherWindow() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"MainWndTestOther";
    RegisterClassW(&wc);
    HWND other =
        CreateWindowExW(0, u"MainWndTestOther", u"Other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    Pump();
    return other;
  }

  CMainWnd* wnd = nullptr;
  HWND hwnd = nullptr;
};

// A device program of "\Windows\" started on the test's device; killed at
// the end of the scope if it still runs.
class Program {
 public:
  explicit Program(const std::string& name) {
    pl::DeviceServers_Register();
    const std::string exe = testdev::WindowsDir() + "/" + name;
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), nullptr};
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
  // The exit code; -1 when it had to be killed after the wait.
  int WaitExit() {
    if (!Started() || m_collected) return -1;
    int status = 0;
    const bool ended = Eventually([&] { return waitpid(m_pid, &status, WNOHANG) == m_pid; });
    if (!ended) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, &status, 0);
    }
    m_collected = true;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  bool m_collected = false;
};

// The camera's window once it is in the foreground (where the keys go)
// and its start-up has run far enough to take messages (a sent message
// returns only when its thread looks at its queue); NULL when it does not
// come.
inline HWND WaitForCamera() {
  HWND camera = nullptr;
  if (!Eventually([&] {
        camera = FindWindowW(kMainWindowClass, nullptr);
        return camera != nullptr && GetForegroundWindow() == camera;
      }))
    return nullptr;
  SendMessageW(camera, WM_NULL, 0, 0);
  return camera;
}

// Colours as B, G, R.
struct Bgr {
  int b, g, r;
};

inline bool Near(const uint8_t* pixel, const Bgr& c, int tolerance) {
  return std::abs(pixel[0] - c.b) <= tolerance && std::abs(pixel[1] - c.g) <= tolerance &&
         std::abs(pixel[2] - c.r) <= tolerance;
}

// Whether the pixel in the middle of the screen (inside the preview band)
// shows colour `c`.
inline bool ScreenCentreShows(const Bgr& c) {
  UINT width = 0, height = 0;
  DevCtl_GetScreenSize(&width, &height);
  std::vector<WORD> screen(static_cast<size_t>(width) * height);
  DevCtl_ReadScreen(screen.data(), screen.size());
  const WORD v = screen[static_cast<size_t>(height / 2) * width + width / 2];
  const uint8_t bgr[3] = {static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x3F) << 2),
                          static_cast<uint8_t>((v >> 11) << 3)};
  return Near(bgr, c, 24);
}

}  // namespace mwtest
