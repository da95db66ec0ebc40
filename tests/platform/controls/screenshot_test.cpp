// Screenshots of an open soft-key menu and of a full-screen dialog on both
// screen profiles, decoded from the PNG the device writes and checked by
// pixels that must differ or agree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/resource/resource.h"
#include "tests/platform/display/display_test_util.h"
#include "tests/platform/shell/shell_test_util.h"
#include "tests/platform/shell/shelltest_ids.h"
#include "tests/support/test_device.h"

namespace shtest {
namespace {

constexpr COLORREF kGreen = RGB(0, 200, 0);       // the main window's background
constexpr COLORREF kBar = RGB(16, 40, 96);        // both bars
constexpr COLORREF kPaper = RGB(255, 255, 255);   // menus and dialogs
constexpr COLORREF kHighlight = RGB(0, 96, 200);  // the chosen menu item, the focus frame
constexpr int kTolerance = 8;                     // RGB565 loses the low bits

struct Shot {
  gtestdisplay::Decoded png;
  COLORREF At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * png.width + static_cast<size_t>(x)) * 3;
    return RGB(png.rgb[i], png.rgb[i + 1], png.rgb[i + 2]);
  }
  bool Is(int x, int y, COLORREF c) const {
    const COLORREF p = At(x, y);
    for (int shift : {0, 8, 16})
      if (std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((c >> shift) & 0xFF)) > kTolerance)
        return false;
    return true;
  }
  // Whether any pixel of the rectangle has colour `c`.
  bool Has(RECT r, COLORREF c) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (Is(x, y, c)) return true;
    return false;
  }
  // Whether any pixel of the rectangle is light (text on a bar).
  bool HasLight(RECT r) const {
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (GetGValue(At(x, y)) > 180 && GetRValue(At(x, y)) > 180) return true;
    return false;
  }
};

Shot Take(const char* name) {
  const std::string path = testdev::Root() + "/" + name;
  Shot s;
  EXPECT_TRUE(DevCtl_SaveScreenPng(path.c_str()));
  EXPECT_TRUE(gtestdisplay::DecodePng(path, &s.png));
  return s;
}

void PaintNow(HWND hwnd) {
  if (!hwnd) return;
  UpdateWindow(hwnd);
  for (HWND c = GetWindow(hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) UpdateWindow(c);
}

Shot g_menu, g_dialog;
HWND g_bar = nullptr;

INT_PTR CALLBACK ShotDialogProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    SHINITDLGINFO init{SHIDIM_FLAGS, dialog, SHIDIF_SIZEDLGFULLSCREEN};
    SHInitDialog(&init);
    SendDlgItemMessageW(dialog, kCtlMode, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Photo"));
    SendDlgItemMessageW(dialog, kCtlMode, LB_SETCURSEL, 0, 0);
    g_bar = MakeBar(dialog, kMenuDialog);
    PostMessageW(dialog, WM_APP, 0, 0);
    return TRUE;
  }
  if (message == WM_APP) {
    PaintNow(dialog);
    PaintNow(g_bar);
    g_dialog = Take("dialog.png");
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  return FALSE;
}

class ScreenshotTest : public testing::TestWithParam<UINT> {};

TEST_P(ScreenshotTest, MenuAndDialogAreDrawnInTheirPlaces) {
  ASSERT_TRUE(DevCtl_SetScreenProfile(GetParam()));
  UINT w = 0, h = 0;
  DevCtl_GetScreenSize(&w, &h);
  const int width = static_cast<int>(w), height = static_cast<int>(h);
  HWND bar = nullptr;
  HWND main = MakeMainWindow(u"Main", [&](HWND hwnd, UINT m, WPARAM wp, LPARAM, LRESULT* result) {
    if (m == WM_ERASEBKGND) {
      RECT r;
      GetClientRect(hwnd, &r);
      HBRUSH green = CreateSolidBrush(kGreen);
      FillRect(reinterpret_cast<HDC>(wp), &r, green);
      DeleteObject(green);
      *result = TRUE;
      return true;
    }
    if (m == WM_INITMENUPOPUP) PostMessageW(hwnd, WM_APP, 0, 0);
    if (m == WM_APP) {
      PaintNow(FindWindowW(u"SoftKeyMenu", nullptr));
      PaintNow(bar);
      g_menu = Take("menu.png");
    }
    return false;
  });
  bar = MakeBar(main, kMenuMain);
  ASSERT_NE(bar, nullptr);
  Pump();
  Press({VK_TSOFT2, VK_TBACK});
  Pump();
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(kDialogForm), main, ShotDialogProc, 0), IDOK);
  ASSERT_EQ(g_menu.png.width, w);
  ASSERT_EQ(g_dialog.png.height, h);

  RECT work{};
  GetWindowRect(main, &work);
  const int titleRows = work.top, softTop = work.bottom;
  ASSERT_GT(titleRows, 0);
  ASSERT_LT(softTop, height);
  for (const Shot* s : {&g_menu, &g_dialog}) {
    EXPECT_TRUE(s->Is(width - 2, 1, kBar)) << "title bar";
    EXPECT_TRUE(s->Is(width / 2, height - 2, kBar)) << "soft-key bar";
    EXPECT_TRUE(s->HasLight(RECT{0, 0, width / 2, titleRows})) << "title text";
    EXPECT_TRUE(s->HasLight(RECT{0, softTop, width / 3, height})) << "left soft key";
    EXPECT_TRUE(s->HasLight(RECT{2 * width / 3, softTop, width, height})) << "right soft key";
    EXPECT_TRUE(s->Is(width - 2, titleRows - 1, kBar)) << "last row of the title bar";
  }
  // The menu opens right-aligned above the soft keys, its first item
  // highlighted, and leaves the window visible around it.
  EXPECT_TRUE(g_menu.Is(2, titleRows + 2, kGreen));
  EXPECT_TRUE(g_menu.Is(2, titleRows, kGreen)) << "first row under the title bar";
  EXPECT_TRUE(g_menu.Is(width - 4, softTop - 3, kPaper)) << "the menu's last item";
  EXPECT_TRUE(g_menu.Has(RECT{width / 2, titleRows, width - 2, softTop}, kHighlight));
  EXPECT_FALSE(g_menu.Has(RECT{0, titleRows, width / 3, softTop}, kHighlight));
  // The dialog takes the whole work area; its first control has the focus.
  EXPECT_TRUE(g_dialog.Is(2, titleRows + 2, kPaper) || g_dialog.Is(2, titleRows + 2, kHighlight));
  EXPECT_TRUE(g_dialog.Is(width - 2, softTop - 2, kPaper));
  EXPECT_FALSE(g_dialog.Has(RECT{0, titleRows, width, softTop}, kGreen));
  EXPECT_TRUE(g_dialog.Has(RECT{0, titleRows, width, titleRows + height / 4}, kHighlight)) << "focus frame";
  const COLORREF dot = RGB((kDotColour >> 16) & 0xFF, (kDotColour >> 8) & 0xFF, kDotColour & 0xFF);
  EXPECT_TRUE(g_dialog.Has(RECT{0, titleRows, width / 2, softTop}, dot)) << "the static's icon";
  // After both closed, the window is drawn again where they were.
  Pump();
  Shot after = Take("after.png");
  EXPECT_TRUE(after.Is(width - 4, softTop - 3, kGreen));
  DestroyWindow(main);
}

INSTANTIATE_TEST_SUITE_P(Profiles, ScreenshotTest, testing::Values(DEVCTL_SCREEN_240X320, DEVCTL_SCREEN_176X220),
                         [](const auto& info) { return info.param == DEVCTL_SCREEN_240X320 ? "240x320" : "176x220"; });

}  // namespace
}  // namespace shtest
