// The device's screen: one for every process, its profiles, the PNG
// screenshot, and the choice of the headless backend.
#include <gtest/gtest.h>
#include <SDL.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/platform/display/display_test_util.h"
#include "tests/platform/gdi/gdi_test_util.h"
#include "tests/support/test_device.h"

using namespace gtestgdi;
using gtestdisplay::Decoded;
using gtestdisplay::DecodePng;
using gtestdisplay::RunPeer;

namespace {

TEST(ScreenPng, TheScreenshotDecodesToTheScreensPixels) {
  // Every pixel of the screen gets its own 16-bit value.
  UINT w = 0, h = 0;
  ASSERT_TRUE(DevCtl_GetScreenSize(&w, &h));
  Dib pattern(Format::k565, static_cast<int>(w), static_cast<int>(h), true);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) {
      // Neighbours differ by 7 along a row and by the width down a column, so swapped axes or
      // shifted rows show up. At a width of 240, x = 2 and y = 1 give 254.
      const uint16_t v = static_cast<uint16_t>(y * w + x * 7);
      std::memcpy(pattern.Row(static_cast<int>(y)) + x * 2, &v, 2);
    }
  HDC screen = GetDC(nullptr);
  ASSERT_TRUE(BitBlt(screen, 0, 0, static_cast<int>(w), static_cast<int>(h), pattern.Dc(), 0, 0, SRCCOPY));
  ReleaseDC(nullptr, screen);

  const std::string path = testdev::Root() + "/shot.png";
  ASSERT_TRUE(DevCtl_SaveScreenPng(path.c_str()));
  Decoded png;
  ASSERT_TRUE(DecodePng(path, &png));
  ASSERT_EQ(png.width, w);
  ASSERT_EQ(png.height, h);
  const std::vector<uint16_t> pixels = Screen();
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint8_t* p = &png.rgb[i * 3];
    const Rgb rgb = (Rgb{p[0]} << 16) | (Rgb{p[1]} << 8) | p[2];
    // The PNG holds 8 bits a channel and the screen 5 or 6, so the colour is narrowed back to 565
    // before the two are compared.
    ASSERT_EQ(To565(rgb), pixels[i]) << "pixel " << i;
    // Full intensity stays full: the low bits repeat the high ones.
    ASSERT_EQ(p[0] & 7, p[0] >> 5);
  }
}

TEST(ScreenPng, AnUnwritablePathFails) {
  // The folder is missing, so the file cannot be created; this and a null path must both come back
  // as FALSE.
  EXPECT_FALSE(DevCtl_SaveScreenPng((testdev::Root() + "/no/such/folder/shot.png").c_str()));
  EXPECT_FALSE(DevCtl_SaveScreenPng(nullptr));
}

TEST(ScreenProfile, EachProfileSetsTheScreenTheDeviceCapsAndTheWorkArea) {
  struct Case {
    UINT profile;
    int width, height;
  };
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"ScreenTest";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The 240 x 320 case has to stay last, because the check after the loop expects that profile to
  // be still in force.
  for (const Case& c : {Case{DEVCTL_SCREEN_176X220, 176, 220}, Case{DEVCTL_SCREEN_240X320, 240, 320}}) {
    SCOPED_TRACE(c.width);
    // Taken before the profile changes and queried after it, so the device caps must follow the
    // screen and not be fixed when the DC is handed out.
    HDC screen = GetDC(nullptr);
    const RECT all{0, 0, 1000, 1000};
    // Paints the whole screen white first; the zero read from the last pixel further down then
    // proves that the switch cleared it.
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ASSERT_TRUE(DevCtl_SetScreenProfile(c.profile));
    EXPECT_EQ(DevCtl_GetScreenProfile(), c.profile);
    UINT w = 0, h = 0;
    DevCtl_GetScreenSize(&w, &h);
    EXPECT_EQ(static_cast<int>(w), c.width);
    EXPECT_EQ(static_cast<int>(h), c.height);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), c.width);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), c.height);
    EXPECT_EQ(ScreenAt(c.width - 1, c.height - 1), 0u);  // cleared
    // Top-level windows get the area between the shell's bars.
    HWND win = CreateWindowExW(0, u"ScreenTest", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                               nullptr, nullptr, nullptr, nullptr);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(win, &r));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, c.width);
    EXPECT_GT(r.top, 0);
    EXPECT_LT(r.bottom, c.height);
    // The bars may take less than a quarter of the height: the window must be taller than 165 of
    // 220 rows, or 240 of 320.
    EXPECT_GT(r.bottom - r.top, c.height * 3 / 4);
    DestroyWindow(win);
    ReleaseDC(nullptr, screen);
  }
  EXPECT_FALSE(DevCtl_SetScreenProfile(7));
  EXPECT_EQ(DevCtl_GetScreenProfile(), DEVCTL_SCREEN_240X320);
}

TEST(ScreenShared, EveryProcessOfTheDeviceDrawsOnTheSameScreenWithTheSameProfile) {
  // A size set in this process, which the peer must then report from its own.
  ASSERT_TRUE(DevCtl_SetScreenProfile(DEVCTL_SCREEN_176X220));
  std::string caps;
  ASSERT_EQ(RunPeer({"caps"}, &caps), 0);
  EXPECT_EQ(caps, "176 220\n");
  // A 5 x 5 rectangle at 10,20 covers x 10 to 14 and y 20 to 24. So 14,24 is the last painted
  // pixel and 15,24 keeps the zero left by the profile switch.
  ASSERT_EQ(RunPeer({"fill", "10", "20", "5", "5", "00FF00"}), 0);
  EXPECT_EQ(ScreenAt(10, 20), To565(0x00FF00));
  EXPECT_EQ(ScreenAt(14, 24), To565(0x00FF00));
  EXPECT_EQ(ScreenAt(15, 24), 0u);
}

TEST(DisplayBackend, ForcedHeadlessNeverStartsTheWindowEvenWithADisplay) {
  setenv("DEVICE_DISPLAY", "headless", 1);
  // A display name is present as well, so the headless answer can come only from the override.
  setenv("DISPLAY", ":4242", 1);
  HDC screen = GetDC(nullptr);
  const RECT r{0, 0, 10, 10};
  // Drawing comes before the checks, so a window that starts with the first drawing would be
  // noticed.
  FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(DevCtl_GetDisplayBackend(), DEVCTL_DISPLAY_HEADLESS);
  EXPECT_FALSE(DevCtl_IsDisplayShown());
  // With 0 as its argument SDL_WasInit returns the mask of all started subsystems, so zero means
  // that SDL was not started.
  EXPECT_EQ(SDL_WasInit(0), 0u);
}

TEST(DisplayBackend, WithoutADisplayTheScreenIsHeadless) {
  // The override goes too, so the choice rests on finding neither an X nor a Wayland display.
  unsetenv("DEVICE_DISPLAY");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(DevCtl_GetDisplayBackend(), DEVCTL_DISPLAY_HEADLESS);
  EXPECT_EQ(ScreenAt(0, 0), 0u);
  EXPECT_FALSE(DevCtl_IsDisplayShown());
  EXPECT_EQ(SDL_WasInit(0), 0u);
}

}  // namespace
