#include "platform/display/display_host.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/devctl/screen.h"
#include "platform/device/device.h"
#include "platform/display/screen.h"
#include "platform/display/sdl_display.h"

namespace pl {

namespace {

constexpr char kLockName[] = "display.lock";
// How often a process that wants the window looks whether the process that
// shows it has gone.
constexpr auto kTakeOverInterval = std::chrono::seconds(1);
constexpr int kDefaultScale = 2;
constexpr int kMaxScale = 8;

struct HostState {
  std::mutex lock;
  bool chosen = false;
  UINT backend = DEVCTL_DISPLAY_HEADLESS;
  bool failed = false;  // the window could not be opened: not tried again
  int lockFd = -1;
  std::unique_ptr<SdlDisplay> window;
  std::chrono::steady_clock::time_point lastTry{};
  bool exitHookSet = false;
};

HostState& State() {
  static HostState* s = new HostState;  // never destroyed: the exit hook uses it
  return *s;
}

bool IsSet(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

UINT BackendFromEnvironment() {
  if (const char* forced = std::getenv("DEVICE_DISPLAY"); forced && *forced) {
    if (std::strcmp(forced, "headless") == 0) return DEVCTL_DISPLAY_HEADLESS;
    if (std::strcmp(forced, "window") == 0) return DEVCTL_DISPLAY_WINDOW;
    std::fprintf(stderr, "display: DEVICE_DISPLAY=%s is neither headless nor window; ignored\n", forced);
  }
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") ? DEVCTL_DISPLAY_WINDOW : DEVCTL_DISPLAY_HEADLESS;
}

int ScaleFromEnvironment() {
  const char* v = std::getenv("DEVICE_DISPLAY_SCALE");
  if (!v || !*v) return kDefaultScale;
  char* end = nullptr;
  const long scale = std::strtol(v, &end, 10);
  return *end == '\0' && scale >= 1 && scale <= kMaxScale ? static_cast<int>(scale) : kDefaultScale;
}

void ChooseLocked(HostState& s) {
  if (s.chosen) return;
  s.backend = BackendFromEnvironment();
  s.chosen = true;
}

bool TakeDeviceLockLocked(HostState& s) {
  if (s.lockFd >= 0) return true;
  const std::string path = Device_PrivateDir() + "/" + kLockName;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  s.lockFd = fd;
  return true;
}

void ReleaseDeviceLockLocked(HostState& s) {
  if (s.lockFd < 0) return;
  ::close(s.lockFd);  // drops the lock
  s.lockFd = -1;
}

void StopAtExit();

// Opens the window when the backend wants it and no other process of the
// device shows one.
void TryShowLocked(HostState& s, LONG width, LONG height) {
  s.lastTry = std::chrono::steady_clock::now();
  if (s.backend != DEVCTL_DISPLAY_WINDOW || s.failed || s.window) return;
  if (!TakeDeviceLockLocked(s)) return;
  auto window = std::make_unique<SdlDisplay>();
  if (!window->Start(width, height, ScaleFromEnvironment())) {
    s.failed = true;
    ReleaseDeviceLockLocked(s);
    return;
  }
  s.window = std::move(window);
  if (!s.exitHookSet) {
    std::atexit(StopAtExit);
    s.exitHookSet = true;
  }
}

// Closes the window; the device lock is released once it is gone.
void Hide() {
  HostState& s = State();
  std::unique_ptr<SdlDisplay> window;
  {
    std::lock_guard<std::mutex> g(s.lock);
    window = std::move(s.window);
  }
  if (!window) return;
  window->Stop();
  window.reset();
  std::lock_guard<std::mutex> g(s.lock);
  ReleaseDeviceLockLocked(s);
}

void StopAtExit() { Hide(); }

}  // namespace

void Display_ScreenOpened(LONG width, LONG height) {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  ChooseLocked(s);
  TryShowLocked(s, width, height);
}

void Display_ScreenChanged() {
  HostState& s = State();
  std::unique_lock<std::mutex> g(s.lock, std::try_to_lock);
  if (!g.owns_lock() || s.backend != DEVCTL_DISPLAY_WINDOW || s.window || s.failed) return;
  if (std::chrono::steady_clock::now() - s.lastTry < kTakeOverInterval) return;
  g.unlock();
  const RECT bounds = Screen_Bounds();
  g.lock();
  TryShowLocked(s, bounds.right, bounds.bottom);
}

UINT Display_Backend() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  ChooseLocked(s);
  return s.backend;
}

bool Display_SetBackend(UINT backend) {
  if (backend != DEVCTL_DISPLAY_HEADLESS && backend != DEVCTL_DISPLAY_WINDOW) return false;
  const RECT bounds = Screen_Bounds();  // maps the screen first
  HostState& s = State();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.chosen = true;
    s.backend = backend;
    s.failed = false;
    if (backend == DEVCTL_DISPLAY_WINDOW) {
      TryShowLocked(s, bounds.right, bounds.bottom);
      return true;
    }
  }
  Hide();
  return true;
}

bool Display_IsShown() {
  HostState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  return s.window && s.window->Shown();
}

}  // namespace pl
