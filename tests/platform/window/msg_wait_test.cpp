// MsgWaitForMultipleObjects: kernel objects and the thread's queue together.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/platform/window/window_test_util.h"

using namespace wtest;

TEST(WindowMsgWait, EndsForAnObjectForQueuedInputOfTheMaskOrTheTimeOut) {
  StoppedClock clock;
  HWND w = MakeWindow();
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(event);

  // Nothing queued, nothing signalled: the device time-out ends it.
  const pid_t me = CurrentTid();
  std::thread stepper([&] {
    ASSERT_TRUE(WaitUntilBlocked(me));
    DevCtl_StepClock(500);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 500, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
  stepper.join();

  // A post from another thread wakes the wait; a mask without posts ignores it.
  std::thread poster([&] {
    ASSERT_TRUE(WaitUntilBlocked(me));
    PostMessageW(w, WM_USER, 0, 0);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
  poster.join();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_KEY | QS_TIMER), static_cast<DWORD>(WAIT_TIMEOUT));
  PumpReady();

  // A timer coming due on the stepped clock.
  SetTimer(w, 1, 100, nullptr);
  std::thread timerStepper([&] {
    ASSERT_TRUE(WaitUntilBlocked(me));
    DevCtl_StepClock(100);
  });
  EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_TIMER), WAIT_OBJECT_0);
  timerStepper.join();
  KillTimer(w, 1);

  // The object comes first when both are ready; waitAll needs both.
  PostMessageW(w, WM_USER, 0, 0);
  SetEvent(event);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, TRUE, 0, QS_ALLINPUT), WAIT_OBJECT_0);
  PumpReady();
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, TRUE, 0, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));

  HANDLE bad = reinterpret_cast<HANDLE>(0x7770);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
  CloseHandle(event);
  DestroyWindow(w);
}
