// The display window under a virtual X server: it shows the screen scaled
// up, follows it as it changes, and a host key reaches the program as the
// phone's key.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool, Status) must come after GoogleTest's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "tests/platform/display/display_test_util.h"
#include "tests/platform/gdi/gdi_test_util.h"
#include "tests/support/test_device.h"

extern char** environ;

// SDL's video start-up connects to the desktop bus and libdbus keeps what it
// read until dbus_shutdown, which SDL does not call: not this system's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

using namespace gtestgdi;

namespace {

constexpr char kWindowTitle[] = "Device screen";
constexpr int kScale = 2;
// Upper bound of the waits for the X server and the display thread; they
// end as soon as what they wait for has happened.
constexpr auto kMaxWait = std::chrono::seconds(20);
constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string FindProgram(const char* name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t pos = 0; pos <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', pos), dirs.size());
    const std::string candidate = dirs.substr(pos, end - pos) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = end + 1;
  }
  return {};
}

bool WaitFor(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kMaxWait;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
  return true;
}

// An Xvfb server of its own, on the display number it picks.
class XServer {
 public:
  ~XServer() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    int status;
    waitpid(m_pid, &status, 0);
  }

  bool Start(const std::string& program) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args{program, "-displayfd", fd, "-screen", "0", "800x800x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const bool spawned = posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0;
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (spawned && poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kMaxWait).count())) > 0 &&
           read(fds[0], &c, 1) == 1 && c != '\n')
      number.push_back(c);
    close(fds[0]);
    if (number.empty()) return false;
    m_name = ":" + number;
    return true;
  }

  const std::string& Name() const { return m_name; }

 private:
  pid_t m_pid = -1;
  std::string m_name;
};

Window FindByTitle(Display* x, Window parent, const char* title) {
  Window root, up, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(x, parent, &root, &up, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XTextProperty name{};
    if (XGetWMName(x, children[i], &name) && name.value) {
      if (std::strlen(title) == name.nitems && std::memcmp(name.value, title, name.nitems) == 0) found = children[i];
      XFree(name.value);
    }
    if (!found) found = FindByTitle(x, children[i], title);
  }
  if (children) XFree(children);
  return found;
}

// The screen pixel the X window shows at one of its pixels, as RGB565 (the
// window widens the screen's channels in its own way).
uint32_t ShownAt(Display* x, Window w, int px, int py) {
  XImage* image = XGetImage(x, w, px, py, 1, 1, AllPlanes, ZPixmap);
  if (!image) return 0xFFFFFFFF;
  const Rgb c = static_cast<Rgb>(XGetPixel(image, 0, 0)) & 0x00FFFFFF;
  XDestroyImage(image);
  return To565(c);
}

void FillClient(HWND hwnd, Rgb color) {
  HDC dc = GetDC(hwnd);
  HBRUSH b = CreateSolidBrush(Ref(color));
  const RECT all{0, 0, 1000, 1000};
  FillRect(dc, &all, b);
  DeleteObject(b);
  ReleaseDC(hwnd, dc);
}

TEST(DisplayWindow, ShowsTheScreenScaledUpAndTurnsHostKeysIntoPhoneKeys) {
  const std::string xvfb = FindProgram("Xvfb");
  if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
  XServer server;
  ASSERT_TRUE(server.Start(xvfb));
  // A display is present and nothing forces headless: the window is chosen.
  setenv("DISPLAY", server.Name().c_str(), 1);
  unsetenv("WAYLAND_DISPLAY");
  unsetenv("DEVICE_DISPLAY");
  setenv("DEVICE_DISPLAY_SCALE", std::to_string(kScale).c_str(), 1);

  UINT pressed = 0;
  HWND w = MakeWindow(WS_VISIBLE, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                      [&](HWND h, UINT m, WPARAM wp, LPARAM, LRESULT* r) {
                        if (m != WM_KEYDOWN) return false;
                        pressed = static_cast<UINT>(wp);
                        FillClient(h, 0x00FF00);
                        *r = 0;
                        return true;
                      });
  FillClient(w, 0xFF0000);
  EXPECT_EQ(DevCtl_GetDisplayBackend(), DEVCTL_DISPLAY_WINDOW);
  ASSERT_TRUE(WaitFor([] { return DevCtl_IsDisplayShown() != FALSE; }));

  Display* x = XOpenDisplay(server.Name().c_str());
  ASSERT_NE(x, nullptr);
  Window shown = FindByTitle(x, DefaultRootWindow(x), kWindowTitle);
  ASSERT_NE(shown, 0u);
  XWindowAttributes attrs{};
  XGetWindowAttributes(x, shown, &attrs);
  UINT sw = 0, sh = 0;
  DevCtl_GetScreenSize(&sw, &sh);
  EXPECT_EQ(attrs.width, static_cast<int>(sw) * kScale);
  EXPECT_EQ(attrs.height, static_cast<int>(sh) * kScale);

  // A point of the window's client area, in screen and in X pixels.
  RECT place{};
  GetWindowRect(w, &place);
  const int sx = (place.left + place.right) / 2, sy = (place.top + place.bottom) / 2;
  EXPECT_TRUE(WaitFor([&] { return ShownAt(x, shown, sx * kScale + 1, sy * kScale + 1) == To565(0xFF0000); }));

  XSetInputFocus(x, shown, RevertToParent, CurrentTime);
  const KeyCode enter = XKeysymToKeycode(x, XK_Return);
  XTestFakeKeyEvent(x, enter, True, CurrentTime);
  XTestFakeKeyEvent(x, enter, False, CurrentTime);
  XFlush(x);
  EXPECT_TRUE(WaitFor([&] {
    Pump();
    return pressed != 0;
  }));
  EXPECT_EQ(pressed, static_cast<UINT>(VK_TACTION));
  EXPECT_TRUE(WaitFor([&] { return ShownAt(x, shown, sx * kScale + 1, sy * kScale + 1) == To565(0x00FF00); }));

  // The window shows every pixel of the screen, each as a 2 x 2 block.
  const std::vector<uint16_t> screen = gtestgdi::Screen();
  for (UINT py = 0; py < sh; py += 37)
    for (UINT px = 0; px < sw; px += 29)
      EXPECT_EQ(ShownAt(x, shown, static_cast<int>(px) * kScale + 1, static_cast<int>(py) * kScale),
                screen[py * sw + px])
          << px << "," << py;

  // Another program of the device draws on the same screen and leaves the
  // one window to this process.
  std::string peer;
  ASSERT_EQ(gtestdisplay::RunPeer({"shown"}, &peer), 0);
  EXPECT_EQ(peer, "1 0\n");
  EXPECT_TRUE(WaitFor([&] { return ShownAt(x, shown, 1, 1) == To565(0xFFFFFF); }));
  EXPECT_EQ(FindByTitle(x, DefaultRootWindow(x), kWindowTitle), shown);

  const std::string shot = testdev::Root() + "/window.png";
  ASSERT_TRUE(DevCtl_SaveScreenPng(shot.c_str()));
  gtestdisplay::Decoded png;
  ASSERT_TRUE(gtestdisplay::DecodePng(shot, &png));
  const uint8_t* centre = &png.rgb[(static_cast<size_t>(sy) * png.width + sx) * 3];
  EXPECT_EQ((Rgb{centre[0]} << 16) | (Rgb{centre[1]} << 8) | centre[2], 0x00FF00u);

  XCloseDisplay(x);
  DestroyWindow(w);
  ASSERT_TRUE(DevCtl_SetDisplayBackend(DEVCTL_DISPLAY_HEADLESS));
  EXPECT_FALSE(DevCtl_IsDisplayShown());
}

}  // namespace
