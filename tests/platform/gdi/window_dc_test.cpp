// Drawing into windows lands on the screen at the window's place, clipped
// to it, its parents, its children and the windows above it; painting is
// clipped to the update region and erased with the class brush.
#include <gtest/gtest.h>

#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

constexpr Rgb kRed = 0xFF0000;
constexpr Rgb kGreen = 0x00FF00;
constexpr Rgb kBlue = 0x0000FF;

// The default rectangle reaches far past the windows used here, so the shape that appears on the
// screen is set by clipping and not by the fill. A failed ASSERT_NE leaves only this helper, and
// the calling test goes on.
void FillWindow(HWND hwnd, Rgb color, RECT r = RECT{-1000, -1000, 1000, 1000}) {
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  HBRUSH b = CreateSolidBrush(Ref(color));
  EXPECT_NE(FillRect(dc, &r, b), 0);
  DeleteObject(b);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
}

struct Probe {
  int x, y;
  Rgb expected;  // 0 = untouched black
};

// Takes one snapshot of the screen for all probes and finds a pixel at y * width + x. Expected
// colours are reduced to 565 first, because that is how the screen stores them.
void ExpectScreen(const std::vector<Probe>& probes) {
  const std::vector<uint16_t> screen = Screen();
  UINT w = 0;
  DevCtl_GetScreenSize(&w, nullptr);
  for (const Probe& p : probes)
    EXPECT_EQ(screen[static_cast<size_t>(p.y) * w + p.x], To565(p.expected)) << "at " << p.x << "," << p.y;
}

TEST(GdiWindowDc, DrawingLandsAtTheWindowsPlaceAndStaysInsideIt) {
  HWND w = MakeWindow(WS_VISIBLE, nullptr, 10, 40, 100, 80);
  FillWindow(w, kRed);
  FillWindow(w, kGreen, RECT{0, 0, 1, 1});  // client (0, 0) is the window's corner
  // The window covers x from 10 to 109 and y from 40 to 119, so (109, 119) is its last pixel,
  // while x = 110 and y = 120 are already outside.
  ExpectScreen({{10, 40, kGreen}, {11, 40, kRed}, {109, 119, kRed}, {9, 40, 0}, {110, 60, 0}, {50, 39, 0}, {50, 120, 0}});
  DestroyWindow(w);
}

TEST(GdiWindowDc, ChildrenAreClippedToTheirParentAndCutOutOfIt) {
  HWND parent = MakeWindow(WS_VISIBLE, nullptr, 20, 40, 100, 100);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, parent, 50, 50, 100, 100);
  FillWindow(child, kGreen);
  // The parent is filled after its child, so green survives only if the child's area is cut out of
  // the parent's drawing. The child starts at (20 + 50, 40 + 50) = (70, 90) and ends at the
  // parent's edge, (119, 139).
  FillWindow(parent, kRed);
  ExpectScreen({{70, 90, kGreen}, {119, 139, kGreen}, {120, 100, 0}, {70, 140, 0}, {69, 90, kRed}, {20, 40, kRed}});
  DestroyWindow(parent);
}

TEST(GdiWindowDc, AWindowAboveCutsAwayTheOneBelow) {
  HWND below = MakeWindow(WS_VISIBLE, nullptr, 0, 40, 50, 50);
  HWND above = MakeWindow(WS_VISIBLE, nullptr, 25, 40, 50, 50);  // made later: on top
  FillWindow(below, kBlue);
  // The upper window starts at x = 25 and is never filled itself, so black at (25, 50) shows that
  // the lower window's blue stopped at column 24.
  ExpectScreen({{10, 50, kBlue}, {24, 50, kBlue}, {25, 50, 0}, {60, 50, 0}});
  DestroyWindow(above);
  DestroyWindow(below);
}

TEST(GdiWindowDc, HiddenWindowsAndTheChildrenOfHiddenWindowsDrawNothing) {
  HWND hidden = MakeWindow(0, nullptr, 0, 40, 50, 50);
  HWND child = MakeWindow(WS_CHILD | WS_VISIBLE, hidden, 0, 0, 20, 20);
  // FillWindow also checks its calls, so a hidden window must still hand out a device context and
  // FillRect must still succeed, although no pixel changes.
  FillWindow(hidden, kRed);
  FillWindow(child, kRed);
  ExpectScreen({{5, 45, 0}, {30, 60, 0}});
  ShowWindow(hidden, SW_SHOW);
  FillWindow(child, kRed);
  ExpectScreen({{5, 45, kRed}, {30, 60, 0}});
  DestroyWindow(hidden);
}

TEST(GdiWindowDc, GetDcOfAWindowThatIsNotOneRefuses) {
  EXPECT_EQ(GetDC(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7777000))), nullptr);
  HWND w = MakeWindow(WS_VISIBLE, nullptr, 0, 40, 10, 10);
  HDC dc = GetDC(w);
  EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // not the window it came from
  EXPECT_FALSE(DeleteDC(dc));            // window device contexts go back with ReleaseDC
  // The two refused calls above must leave the device context intact, or this release would fail.
  EXPECT_EQ(ReleaseDC(w, dc), 1);
  DestroyWindow(w);
}

TEST(GdiPaint, BeginPaintDrawsOnlyInTheUpdateRegionAfterTheClassBrushErasedIt) {
  HBRUSH red = CreateSolidBrush(Ref(kRed));
  // The handler captures this by reference, so changing it before the second paint changes what
  // that paint fills.
  RECT paintFill{-1000, -1000, 1000, 1000};
  int paints = 0;
  HWND w = MakeWindow(
      WS_VISIBLE, nullptr, 0, 40, 60, 60,
      [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        EXPECT_NE(dc, nullptr);
        HBRUSH blue = CreateSolidBrush(Ref(kBlue));
        FillRect(dc, &paintFill, blue);
        DeleteObject(blue);
        EndPaint(h, &ps);
        ++paints;
        *r = 0;
        return true;
      },
      red);
  Pump();
  ASSERT_EQ(paints, 1);
  ExpectScreen({{0, 40, kBlue}, {59, 99, kBlue}});

  // Black gives the second paint a known ground, on which erased, painted and untouched pixels can
  // be told apart.
  FillWindow(w, 0x000000);
  paintFill = RECT{10, 10, 15, 20};  // the left half of the update rectangle
  const RECT update{10, 10, 20, 20};
  InvalidateRect(w, &update, TRUE);
  Pump();
  ASSERT_EQ(paints, 2);
  // The update rectangle covers screen x 10 to 19 and y 50 to 59. At x = 12 the handler painted
  // blue over the erased red, at x = 17 only the erasing shows, and the points outside keep their
  // black.
  ExpectScreen({{12, 52, kBlue}, {17, 52, kRed}, {19, 59, kRed}, {5, 45, 0}, {25, 52, 0}});
  DestroyWindow(w);
  DeleteObject(red);
}

TEST(GdiDeviceCaps, EveryDeviceContextAnswersForTheScreen) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(nullptr);
  Dib dib24(Format::k24, 3, 3);
  for (HDC dc : {screen, memory, dib24.Dc()}) {
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 240);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 320);
    // The 24-bit bitmap's device context must report 16 as well, since the answer describes the
    // screen and not the selected bitmap.
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
  }
  EXPECT_EQ(GetDeviceCaps(nullptr, HORZRES), 0);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

}  // namespace
