// Window and thread timers on the device clock (stopped and stepped).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

int CountTimers(HWND hwnd, UINT_PTR id) {
  int n = 0;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE)) {
    if (msg.wParam == id) ++n;
    DispatchMessageW(&msg);
  }
  return n;
}

// A one-shot timer in the manner of the library's hidden-window timers: the
// procedure kills its system timer and may arm it again.
std::atomic<int> g_fired{0};
std::atomic<int> g_rearmLimit{0};
VOID CALLBACK OneShotProc(HWND hwnd, UINT message, UINT_PTR id, DWORD) {
  EXPECT_EQ(message, WM_TIMER);
  KillTimer(hwnd, id);
  if (++g_fired < g_rearmLimit) SetTimer(hwnd, id, 100, OneShotProc);
}

}  // namespace

TEST(WindowTimer, FiresWhenDueAndNeverPilesUp) {
  StoppedClock clock;
  HWND w = MakeWindow();
  ASSERT_EQ(SetTimer(w, 3, 100, nullptr), 3u);
  DevCtl_StepClock(99);
  EXPECT_EQ(CountTimers(w, 3), 0);
  DevCtl_StepClock(1);
  EXPECT_EQ(CountTimers(w, 3), 1);
  DevCtl_StepClock(1000);  // ten intervals pass; one WM_TIMER
  EXPECT_EQ(CountTimers(w, 3), 1);
  EXPECT_EQ(CountTimers(w, 3), 0);
  DevCtl_StepClock(100);
  EXPECT_EQ(CountTimers(w, 3), 1);
  DestroyWindow(w);
}

TEST(WindowTimer, OneShotReArmedInItsProcedureFiresOncePerArming) {
  StoppedClock clock;
  HWND w = MakeWindow();
  g_fired = 0;
  g_rearmLimit = 3;
  // The id is a record's address, as the library does.
  static int record;
  const auto id = reinterpret_cast<UINT_PTR>(&record);
  ASSERT_EQ(SetTimer(w, id, 100, OneShotProc), id);
  for (int expected = 1; expected <= 4; ++expected) {
    DevCtl_StepClock(100);
    PumpReady();
    PumpReady();
    EXPECT_EQ(g_fired, std::min(expected, 3)) << "after interval " << expected;
  }
  DestroyWindow(w);
}

TEST(WindowTimer, KillTimerDropsTheDueAndTheTakenMessage) {
  StoppedClock clock;
  HWND w = MakeWindow();
  g_fired = 0;
  g_rearmLimit = 0;
  MSG msg;

  // Due but not yet taken.
  SetTimer(w, 1, 50, OneShotProc);
  DevCtl_StepClock(50);
  ASSERT_TRUE(KillTimer(w, 1));
  EXPECT_FALSE(PeekMessageW(&msg, w, WM_TIMER, WM_TIMER, PM_NOREMOVE));

  // Taken, then killed before it is dispatched: its procedure is not called.
  SetTimer(w, 2, 50, OneShotProc);
  DevCtl_StepClock(50);
  ASSERT_TRUE(PeekMessageW(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.lParam, reinterpret_cast<LPARAM>(&OneShotProc));
  ASSERT_TRUE(KillTimer(w, 2));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_fired, 0);
  EXPECT_FALSE(KillTimer(w, 2));
  DestroyWindow(w);
}

TEST(WindowTimer, SettingAgainRestartsTheInterval) {
  StoppedClock clock;
  HWND w = MakeWindow();
  SetTimer(w, 4, 100, nullptr);
  DevCtl_StepClock(60);
  SetTimer(w, 4, 100, nullptr);
  DevCtl_StepClock(60);
  EXPECT_EQ(CountTimers(w, 4), 0);
  DevCtl_StepClock(40);
  EXPECT_EQ(CountTimers(w, 4), 1);
  DestroyWindow(w);
  // A destroyed window's timers are gone with it.
  EXPECT_FALSE(KillTimer(w, 4));
}

TEST(WindowTimer, ThreadTimerCallsItsProcedureFromDispatch) {
  StoppedClock clock;
  static std::atomic<int> calls{0};
  const UINT_PTR id = SetTimer(nullptr, 0, 30, [](HWND h, UINT, UINT_PTR, DWORD) {
    EXPECT_EQ(h, nullptr);
    ++calls;
  });
  ASSERT_NE(id, 0u);
  DevCtl_StepClock(30);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, id);
  DispatchMessageW(&msg);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST(WindowTimer, GetMessageWakesWhenTheClockReachesATimer) {
  StoppedClock clock;
  HWND w = MakeWindow();
  SetTimer(w, 5, 180000, nullptr);  // three device minutes
  const pid_t me = CurrentTid();
  std::thread stepper([&] {
    // Step only once the pump sleeps in GetMessageW.
    ASSERT_TRUE(WaitUntilBlocked(me));
    DevCtl_StepClock(180000);
  });
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 5u);
  stepper.join();
  DestroyWindow(w);
}
