// LoadIconW: the image for the screen's icon size, drawn with its mask,
// and shared between loads.
#include <gtest/gtest.h>

#include "platform/devctl/screen.h"
#include "platform/gdi/gdi.h"
#include "tests/platform/resource/resource_test_support.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

using restest::ResourceModule;

// Wider than the largest icon side tested, 32, so that pixels just outside the icon can be
// checked.
constexpr int kCanvas = 40;
constexpr DWORD kWhite = 0xFFFFFF;

// A white 32-bit canvas that an icon is drawn on at (0, 0).
class Canvas {
 public:
  Canvas() {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kCanvas;
    info.bmiHeader.biHeight = -kCanvas;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    // The section hands back the address of its pixels in `bits_`, which lets the tests read what
    // was drawn without GetPixel.
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    for (int i = 0; i < kCanvas * kCanvas; ++i) bits_[i] = kWhite;
  }
  ~Canvas() {
    // A bitmap must not be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  // Width and height 0 without DI_DEFAULTSIZE draw the icon at its own size, so the canvas shows
  // which image was loaded.
  bool Draw(HICON icon) { return DrawIconEx(dc_, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL); }
  // Rows run from the top without gaps, so (x, y) is at y * 40 + x. The top byte is no part of the
  // colour and is masked off.
  DWORD At(int x, int y) const { return bits_[y * kCanvas + x] & 0xFFFFFF; }
  bool Ready() const { return bits_ != nullptr; }

 private:
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  // Owned by `bitmap_` and gone once that is deleted.
  DWORD* bits_ = nullptr;
};

// Drops the alpha byte, so that a picture colour can be compared with the result of At.
constexpr DWORD Rgb(DWORD argb) { return argb & 0xFFFFFF; }

}  // namespace

TEST_F(ResourceModule, IconFollowsTheScreensIconSize) {
  struct Case {
    UINT profile;
    int side;  // of the camera icon 168
  } cases[] = {{DEVCTL_SCREEN_240X320, 32}, {DEVCTL_SCREEN_176X220, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    // The profile must be set before the load, because the image is chosen by the screen's icon
    // size at that time.
    ASSERT_TRUE(DevCtl_SetScreenProfile(c.profile));
    HICON icon = LoadIconW(module_, MAKEINTRESOURCEW(168));
    ASSERT_NE(icon, nullptr) << GetLastError();
    EXPECT_EQ(LoadIconW(module_, MAKEINTRESOURCEW(168)), icon);  // shared
    Canvas canvas;
    ASSERT_TRUE(canvas.Ready());
    ASSERT_TRUE(canvas.Draw(icon));
    // 2 for the icon of side 32 and 1 for side 16. Picture pixel (7, 7) is thus looked up at (14,
    // 14) or (7, 7).
    const int s = c.side / 16;  // pixels per picture pixel
    // Row 4 of the picture is ink across; row 7 is "#oooo#....#oooo#".
    EXPECT_EQ(canvas.At(0, 4 * s), Rgb(restest::kInk));
    EXPECT_EQ(canvas.At(c.side - 1, 4 * s), Rgb(restest::kInk));
    EXPECT_EQ(canvas.At(c.side, 4 * s), kWhite);  // beyond the icon
    // Column 1 of row 7 is an "o", paper, while column 7 is a ".", where the white canvas must
    // show through.
    EXPECT_EQ(canvas.At(1 * s, 7 * s), Rgb(restest::kPaper));
    EXPECT_EQ(canvas.At(7 * s, 7 * s), kWhite);  // the mask: the lens is clear
    EXPECT_EQ(canvas.At(0, 0), kWhite);
  }
}

TEST_F(ResourceModule, IconWithOneImageIsThatImageOnEveryScreen) {
  // The only image has side 8. It is drawn unscaled under both profiles, so column 7 is its last
  // and column 8 is canvas again.
  for (UINT profile : {DEVCTL_SCREEN_240X320, DEVCTL_SCREEN_176X220}) {
    ASSERT_TRUE(DevCtl_SetScreenProfile(profile));
    Canvas canvas;
    ASSERT_TRUE(canvas.Draw(LoadIconW(module_, MAKEINTRESOURCEW(169))));
    EXPECT_EQ(canvas.At(3, 0), Rgb(restest::kRed));  // "..rrrr.."
    EXPECT_EQ(canvas.At(0, 0), kWhite);
    EXPECT_EQ(canvas.At(7, 4), Rgb(restest::kRed));
    EXPECT_EQ(canvas.At(8, 4), kWhite);
  }
}

TEST_F(ResourceModule, MissingIconsAnswerNull) {
  // Number 129 does exist in the module, but as a menu, so the lookup has to match the type as
  // well as the number.
  struct Case {
    const char* what;
    HMODULE module;
    LPCWSTR name;
    DWORD error;
  } cases[] = {
      {"no such icon", module_, MAKEINTRESOURCEW(170), ERROR_RESOURCE_NAME_NOT_FOUND},
      {"a menu, not an icon", module_, MAKEINTRESOURCEW(129), ERROR_RESOURCE_NAME_NOT_FOUND},
      {"system icons", nullptr, MAKEINTRESOURCEW(32512), ERROR_RESOURCE_NAME_NOT_FOUND},
      {"icon by name", module_, u"CAMERA", ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared first, so that an error left by an earlier call cannot pass for the one expected
    // here.
    SetLastError(0);
    EXPECT_EQ(LoadIconW(c.module, c.name), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
}
