// Update regions, WM_PAINT and BeginPaint/EndPaint.
#include <gtest/gtest.h>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

int PaintsOf(HWND hwnd) { return static_cast<int>(Log::Get().Of(hwnd, {WM_PAINT}).size()); }

}  // namespace

TEST(WindowPaint, BeginPaintGivesTheBoundsOfTheUpdateRegionAndValidatesIt) {
  HWND w = MakeWindow(WS_VISIBLE, nullptr, u"", 0, 0, 100, 80);
  PumpReady();
  RECT painted{};
  // Neither TRUE nor FALSE, so the checks below fail if the handler never ran.
  BOOL erase = -1;
  SetHandler(w, [&](HWND h, UINT m, WPARAM, LPARAM, LRESULT* r) {
    if (m != WM_PAINT) return false;
    PAINTSTRUCT ps;
    EXPECT_NE(BeginPaint(h, &ps), nullptr);  // the drawing layer's device context
    painted = ps.rcPaint;
    erase = ps.fErase;
    EndPaint(h, &ps);
    *r = 0;
    return true;
  });
  const RECT a{10, 10, 20, 20};
  const RECT b{50, 30, 60, 200};  // clipped to the client
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  PumpReady();
  // The bounds span both rectangles: left and top 10 from the first, right 60 from the second, and
  // bottom 80 because the client area cuts the second one's 200.
  EXPECT_TRUE(SameRect(painted, RECT{10, 10, 60, 80}));
  EXPECT_EQ(erase, FALSE);
  Log::Get().Clear();
  PumpReady();
  EXPECT_EQ(PaintsOf(w), 0);
  RECT u;
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));

  // Erasing: the class has no brush, so the background is left for WM_PAINT.
  InvalidateRect(w, nullptr, TRUE);
  PumpReady();
  EXPECT_TRUE(SameRect(painted, RECT{0, 0, 100, 80}));
  EXPECT_EQ(erase, TRUE);
  // WM_PAINT is logged first because the procedure records it before the handler calls BeginPaint,
  // and it is BeginPaint that sends WM_ERASEBKGND. DefWindowProcW has no brush to erase with, so
  // fErase stays TRUE.
  EXPECT_EQ(Log::Get().MessagesOf(w, {WM_ERASEBKGND, WM_PAINT}), (std::vector<UINT>{WM_PAINT, WM_ERASEBKGND}));
  DestroyWindow(w);
}

TEST(WindowPaint, ValidateRectRemovesPartOfTheRegion) {
  // The window is hidden and nothing is pumped, so no paint can validate the region behind the
  // test's back; only the ValidateRect calls change it.
  HWND w = MakeWindow(0, nullptr, u"", 0, 0, 100, 80);
  InvalidateRect(w, nullptr, FALSE);
  const RECT left{0, 0, 50, 80};
  ValidateRect(w, &left);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_TRUE(SameRect(u, RECT{50, 0, 100, 80}));
  const RECT middle{60, 20, 70, 30};  // a hole: the bounds stay
  ValidateRect(w, &middle);
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  EXPECT_TRUE(SameRect(u, RECT{50, 0, 100, 80}));
  const RECT top{0, 0, 100, 40};
  ValidateRect(w, &top);
  ASSERT_TRUE(GetUpdateRect(w, &u, FALSE));
  // Removing the strip above y = 40 also swallows the hole at y 20 to 30, which leaves a plain
  // rectangle of x 50 to 100 and y 40 to 80.
  EXPECT_TRUE(SameRect(u, RECT{50, 40, 100, 80}));
  ValidateRect(w, nullptr);
  EXPECT_FALSE(GetUpdateRect(w, &u, FALSE));
  DestroyWindow(w);
}

TEST(WindowPaint, OnlyVisibleWindowsPaintAndUpdateWindowPaintsAtOnce) {
  HWND w = MakeWindow();
  InvalidateRect(w, nullptr, FALSE);
  EXPECT_EQ(PumpReady(), 0);  // hidden: no WM_PAINT
  UpdateWindow(w);
  EXPECT_EQ(PaintsOf(w), 0);

  ShowWindow(w, SW_SHOWNA);
  // Drops whatever showing the window recorded, so the counts below start from zero.
  Log::Get().Clear();
  UpdateWindow(w);  // sent at once, not queued
  EXPECT_EQ(PaintsOf(w), 1);
  UpdateWindow(w);  // valid now: nothing
  EXPECT_EQ(PaintsOf(w), 1);
  // The default procedure validated the region during the sent WM_PAINT, so no second one is left
  // for the queue.
  EXPECT_EQ(PumpReady(), 0);
  DestroyWindow(w);
}
