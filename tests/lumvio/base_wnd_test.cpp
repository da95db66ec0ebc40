// The window base: class registration, creation, the shared procedure's
// routing, painting, and the operations on a window that is gone.
#include "lumvio/base_wnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr char16_t kClass[] = u"LumvioTestWindow";

// Records what the framework hands to the class's handler.
class CRecordingWnd : public CBaseWnd {
 public:
  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    // Recorded before the base class sees it, so the list holds the message whatever the base does
    // with it.
    messages.push_back(message);
    return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
  BOOL OnCreate() override {
    // Read during creation, because the state after Create would not show whether the window was
    // attached in time.
    aliveAtCreate = IsWindowAlive();
    return createResult;
  }
  BOOL OnDraw(HDC, PAINTSTRUCT*) override {
    ++draws;
    return TRUE;
  }
  bool Saw(UINT message) const { return std::find(messages.begin(), messages.end(), message) != messages.end(); }

  std::vector<UINT> messages;
  BOOL createResult = TRUE;
  BOOL aliveAtCreate = FALSE;
  int draws = 0;
};

BOOL CreateOn(CRecordingWnd* wnd, LPCWSTR cls = kClass) {
  return wnd->Create(cls, u"Test", WS_VISIBLE, 0, 0, 100, 80, nullptr, nullptr, nullptr);
}

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // A quit message is taken off and passed over, so the messages behind it are still dispatched.
    if (msg.message == WM_QUIT) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Empties the whole queue without dispatching anything, so no quit message is left for a later
// test on this thread.
bool QuitQueued() {
  MSG msg;
  bool quit = false;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) quit = quit || msg.message == WM_QUIT;
  return quit;
}

}  // namespace

TEST(LumvioBaseWnd, CreateAttachesTheObjectBeforeOnCreate) {
  CRecordingWnd wnd;
  EXPECT_EQ(wnd.GetHwnd(), nullptr);
  ASSERT_TRUE(CreateOn(&wnd));
  EXPECT_TRUE(wnd.aliveAtCreate);
  EXPECT_TRUE(wnd.Saw(WM_CREATE));
  EXPECT_EQ(GetWindowLongW(wnd.GetHwnd(), GWL_USERDATA), reinterpret_cast<LONG_PTR>(&wnd));
}

// A FALSE from Create does not mean that there is no window: the object still holds one, and its
// destructor destroys it.
TEST(LumvioBaseWnd, CreateAnswersOnCreateButKeepsTheWindow) {
  CRecordingWnd wnd;
  wnd.createResult = FALSE;
  EXPECT_FALSE(CreateOn(&wnd));
  EXPECT_TRUE(wnd.IsWindowAlive());
}

TEST(LumvioBaseWnd, ClassIsRegisteredOnlyWhileNoWindowOfItExists) {
  CRecordingWnd first;
  ASSERT_TRUE(CreateOn(&first));
  WNDCLASSW wc{};
  wc.lpfnWndProc = CBaseWnd::StaticWndProc;
  wc.lpszClassName = kClass;
  // A window of the class exists: nothing is registered, and that is fine.
  EXPECT_TRUE(first.RegisterWndClass(&wc));
  CRecordingWnd second;
  EXPECT_TRUE(CreateOn(&second));
  EXPECT_NE(second.GetHwnd(), first.GetHwnd());
  // Both windows have to go, since one that is left would make RegisterWndClass succeed without
  // registering.
  DestroyWindow(first.GetHwnd());
  DestroyWindow(second.GetHwnd());
  // No window left: registering is tried again and refused by the system.
  EXPECT_FALSE(first.RegisterWndClass(&wc));
  CRecordingWnd third;
  EXPECT_TRUE(CreateOn(&third));  // the existing registration serves
}

TEST(LumvioBaseWnd, CreateExKeepsTheExtendedStyle) {
  CRecordingWnd wnd;
  ASSERT_TRUE(
      wnd.CreateEx(WS_EX_TOPMOST, u"LumvioTestWindowEx", u"Ex", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr));
  // Only this bit is tested, as the system may add extended styles of its own.
  EXPECT_TRUE(GetWindowLongW(wnd.GetHwnd(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

TEST(LumvioBaseWnd, PaintGoesThroughOnDraw) {
  CRecordingWnd wnd;
  ASSERT_TRUE(CreateOn(&wnd));
  // Gets the first paint after creation out of the way, so that the count below rises only through
  // the calls that follow.
  Pump();
  const int before = wnd.draws;
  InvalidateRect(wnd.GetHwnd(), nullptr, TRUE);
  // UpdateWindow sends the paint message straight to the window, so the draw has happened when it
  // returns, without a pump.
  UpdateWindow(wnd.GetHwnd());
  EXPECT_EQ(wnd.draws, before + 1);
  // A direct call draws as well, though nothing has been invalidated since the last paint.
  EXPECT_EQ(wnd.OnPaint(), 0);
  EXPECT_EQ(wnd.draws, before + 2);
}

TEST(LumvioBaseWnd, MessagesReachTheHandler) {
  CRecordingWnd wnd;
  ASSERT_TRUE(CreateOn(&wnd));
  constexpr UINT kPosted = WM_APP + 1;
  constexpr UINT kSent = WM_APP + 2;
  EXPECT_TRUE(wnd.PostMsg(kPosted, 0, 0));
  EXPECT_TRUE(wnd.SendMsg(kSent, 0, 0));
  // A sent message is handled before SendMsg returns, so it is seen without pumping; the posted
  // one waits for Pump.
  EXPECT_TRUE(wnd.Saw(kSent));
  Pump();
  EXPECT_TRUE(wnd.Saw(kPosted));
}

TEST(LumvioBaseWnd, GoneWindowSendsNothing) {
  CRecordingWnd wnd;
  ASSERT_TRUE(CreateOn(&wnd));
  DestroyWindow(wnd.GetHwnd());
  Pump();
  // Drops what creation and destruction recorded, so an empty list at the end means that no call
  // below reached the handler.
  wnd.messages.clear();
  EXPECT_FALSE(wnd.IsWindowAlive());
  EXPECT_FALSE(wnd.PostMsg(WM_APP, 0, 0));
  EXPECT_FALSE(wnd.SendMsg(WM_APP, 0, 0));
  EXPECT_FALSE(wnd.Show(SW_SHOW));
  // -1 tells a missing window from a finished paint, which answers 0.
  EXPECT_EQ(wnd.OnPaint(), -1);
  Pump();
  EXPECT_TRUE(wnd.messages.empty());
  // The window was destroyed before its first paint was pumped, so the count since creation is
  // still zero.
  EXPECT_EQ(wnd.draws, 0);
  // An object that never had a window answers like one whose window is gone.
  CBaseWnd never;
  EXPECT_FALSE(never.IsWindowAlive());
  EXPECT_FALSE(never.PostMsg(WM_APP, 0, 0));
}

TEST(LumvioBaseWnd, ClosingATopLevelWindowEndsTheLoop) {
  CRecordingWnd wnd;
  ASSERT_TRUE(CreateOn(&wnd));
  // Sending returns after the message is handled, so the window is already gone on the next line
  // and only the quit message waits in the queue.
  SendMessageW(wnd.GetHwnd(), WM_CLOSE, 0, 0);
  EXPECT_FALSE(wnd.IsWindowAlive());
  EXPECT_FALSE(wnd.Saw(WM_CLOSE));  // answered before the class's handler
  EXPECT_TRUE(QuitQueued());
}

TEST(LumvioBaseWnd, DestructorDestroysTheWindow) {
  HWND hwnd = nullptr;
  {
    CRecordingWnd wnd;
    ASSERT_TRUE(CreateOn(&wnd));
    // The handle is copied out because the object no longer exists when it is checked.
    hwnd = wnd.GetHwnd();
  }
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST(LumvioBaseWnd, RedrawBringsTheWindowToTheFront) {
  CRecordingWnd back;
  ASSERT_TRUE(CreateOn(&back));
  CRecordingWnd front;
  ASSERT_TRUE(CreateOn(&front));
  // The window created last starts in front, so `back` has to be moved for the check below to
  // hold.
  ASSERT_EQ(GetForegroundWindow(), front.GetHwnd());
  const int draws = back.draws;
  back.Redraw();
  EXPECT_EQ(GetForegroundWindow(), back.GetHwnd());
  // Nothing is pumped in between, so the draw must have taken place inside Redraw.
  EXPECT_EQ(back.draws, draws + 1);  // updated at once
}
