// Foreground, active window and focus within one process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

namespace {

// One WM_ACTIVATE taken apart: the state from the low word of wParam, and the window on the other
// side of the change from lParam. The defaulted comparison lets whole lists be checked with
// EXPECT_EQ.
struct Activation {
  WORD state;
  HWND other;
  bool operator==(const Activation&) const = default;
};

std::vector<Activation> ActivationsOf(HWND hwnd) {
  std::vector<Activation> out;
  for (const Seen& s : Log::Get().Of(hwnd, {WM_ACTIVATE}))
    out.push_back({LOWORD(s.wParam), reinterpret_cast<HWND>(s.lParam)});
  return out;
}

HWND Marked(HWND hwnd) { return reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hwnd) | 1); }

}  // namespace

TEST(WindowActivation, ForegroundChangesSendActivatePairs) {
  HWND a = MakeWindow(WS_VISIBLE);
  EXPECT_EQ(GetForegroundWindow(), a);
  HWND b = MakeWindow(WS_VISIBLE);
  // The first window had no predecessor, so its first entry names none. Making b then sends a
  // pair: a is told that it loses to b, and b that it takes over from a.
  EXPECT_EQ(ActivationsOf(a), (std::vector<Activation>{{WA_ACTIVE, nullptr}, {WA_INACTIVE, b}}));
  EXPECT_EQ(ActivationsOf(b), (std::vector<Activation>{{WA_ACTIVE, a}}));

  Log::Get().Clear();
  ASSERT_TRUE(SetForegroundWindow(Marked(a)));  // the low bit names the same window
  EXPECT_EQ(ActivationsOf(b), (std::vector<Activation>{{WA_INACTIVE, a}}));
  EXPECT_EQ(ActivationsOf(a), (std::vector<Activation>{{WA_ACTIVE, b}}));
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetFocus(), a);  // taken by the default WM_ACTIVATE

  // Destroying the foreground window hands it to the window active before.
  Log::Get().Clear();
  DestroyWindow(a);
  // The window loses activation and focus while it still exists, before WM_DESTROY.
  EXPECT_EQ(Log::Get().MessagesOf(a, {WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}),
            (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY}));
  EXPECT_EQ(ActivationsOf(a), (std::vector<Activation>{{WA_INACTIVE, b}}));
  EXPECT_EQ(ActivationsOf(b), (std::vector<Activation>{{WA_ACTIVE, a}}));
  EXPECT_EQ(GetForegroundWindow(), b);
  DestroyWindow(b);
  EXPECT_EQ(GetForegroundWindow(), nullptr);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST(WindowActivation, MinimisingAndHidingHandTheForegroundOn) {
  HWND a = MakeWindow(WS_VISIBLE);
  HWND b = MakeWindow(WS_VISIBLE);
  ASSERT_EQ(GetForegroundWindow(), b);
  ShowWindow(b, SW_MINIMIZE);
  EXPECT_EQ(GetForegroundWindow(), a);
  EXPECT_NE(static_cast<DWORD>(GetWindowLongW(b, GWL_STYLE)) & WS_MINIMIZE, 0u);
  ASSERT_TRUE(SetForegroundWindow(b));  // restores it
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(b, GWL_STYLE)) & WS_MINIMIZE, 0u);
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetForegroundWindow(), a);
  // By now a has been activated three times: when made, after the minimising and after the hiding.
  // Only the newest entry is of interest.
  EXPECT_EQ(ActivationsOf(a).back(), (Activation{WA_ACTIVE, b}));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(WindowActivation, AnotherThreadDeactivatesWhenItLooksAtItsQueue) {
  HWND mine = MakeWindow(WS_VISIBLE);
  std::atomic<HWND> theirs{nullptr};
  // With pump still false the other thread makes its window but leaves its queue alone, so the
  // test decides when that thread learns of a change.
  std::atomic<bool> pump{false}, stop{false};
  std::thread other([&] {
    theirs = MakeWindow(WS_VISIBLE);  // takes the foreground
    while (!stop) {
      if (pump) PumpReady();
      std::this_thread::yield();
    }
    // A window can be destroyed only by the thread that made it.
    DestroyWindow(theirs);
  });
  while (!theirs) std::this_thread::yield();
  // The foreground changes at once for all threads, while the active window and the focus belong
  // to each thread and follow when it reads its queue. The one entry in the log is from the
  // window's own creation.
  EXPECT_EQ(GetForegroundWindow(), theirs.load());
  EXPECT_EQ(ActivationsOf(mine).size(), 1u);  // not before this thread looks
  PumpReady();
  EXPECT_EQ(ActivationsOf(mine).back(), (Activation{WA_INACTIVE, theirs}));
  // This thread has no other window to activate, so both are empty after the pump.
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  Log::Get().Clear();
  ASSERT_TRUE(SetForegroundWindow(mine));
  // The calling thread's own window is activated within the call, without a pump; the other thread
  // must look at its queue before its window hears of the loss.
  EXPECT_EQ(ActivationsOf(mine), (std::vector<Activation>{{WA_ACTIVE, theirs}}));
  pump = true;
  EXPECT_TRUE(PumpUntil([&] { return !ActivationsOf(theirs).empty(); }));
  EXPECT_EQ(ActivationsOf(theirs), (std::vector<Activation>{{WA_INACTIVE, mine}}));
  // The loop of the other thread ends only on this flag, so it must be set before the join.
  stop = true;
  other.join();
  DestroyWindow(mine);
}

TEST(WindowFocus, MovesWithKillAndSetFocusAndFallsBackToTheParent) {
  HWND top = MakeWindow(WS_VISIBLE);
  HWND edit = MakeWindow(WS_CHILD | WS_VISIBLE, top);
  ASSERT_EQ(GetFocus(), top);
  Log::Get().Clear();
  // SetFocus returns the window that had the focus before. Each message names the opposite side in
  // wParam: WM_KILLFOCUS the window that gains the focus, WM_SETFOCUS the one that lost it.
  EXPECT_EQ(SetFocus(edit), top);
  EXPECT_EQ(GetFocus(), edit);
  ASSERT_EQ(Log::Get().Of(top, {WM_KILLFOCUS}).size(), 1u);
  EXPECT_EQ(Log::Get().Of(top, {WM_KILLFOCUS})[0].wParam, reinterpret_cast<WPARAM>(edit));
  ASSERT_EQ(Log::Get().Of(edit, {WM_SETFOCUS}).size(), 1u);
  EXPECT_EQ(Log::Get().Of(edit, {WM_SETFOCUS})[0].wParam, reinterpret_cast<WPARAM>(top));

  DestroyWindow(edit);
  EXPECT_EQ(GetFocus(), top);
  // A null handle takes the focus away from every window of the thread and still returns the last
  // holder.
  EXPECT_EQ(SetFocus(nullptr), top);
  EXPECT_EQ(GetFocus(), nullptr);
  DestroyWindow(top);
}
