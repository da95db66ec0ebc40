/*
 * Checks waits on one and on several objects, their refusals and their time-outs. Automatic-reset
 * events show what a wait consumed, because a successful wait clears them, and manual-reset ones
 * keep their signal. Waiting threads store their result in captured variables, which start as
 * WAIT_FAILED or 0 so that a missing answer shows. Time-outs count in device time, so the tests
 * stop or speed up the clock before the wait begins.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

using kt::Handle;

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long
constexpr int kEvents = 4;

// Owns kEvents unnamed events, all unset at first and of one reset kind, and closes them when the
// test ends.
struct Events {
  explicit Events(BOOL manualReset) {
    for (auto& e : handles) e = CreateEventW(nullptr, manualReset, FALSE, nullptr);
  }
  ~Events() {
    for (HANDLE e : handles) CloseHandle(e);
  }
  // This is a real wait: on an automatic-reset event it also takes the signal, so a second look
  // answers false.
  bool IsSet(int i) { return WaitForSingleObject(handles[i], 0) == WAIT_OBJECT_0; }
  std::array<HANDLE, kEvents> handles{};
};

// The events set before the wait, in that order, and the answer expected from it.
struct AnyCase {
  std::vector<int> signalled;
  DWORD expected;
};

class WaitAnyTest : public ::testing::TestWithParam<AnyCase> {};

TEST_P(WaitAnyTest, AnswersLowestSignalledIndexAndTakesOnlyThatOne) {
  Events events(FALSE);
  for (int i : GetParam().signalled) ASSERT_TRUE(SetEvent(events.handles[i]));
  EXPECT_EQ(WaitForMultipleObjects(kEvents, events.handles.data(), FALSE, 0), GetParam().expected);
  const int taken = static_cast<int>(GetParam().expected - WAIT_OBJECT_0);
  // For {3, 1} the wait answers 1 and takes that event, so event 1 must be clear while event 3 is
  // still set. The order of setting plays no part; the lowest index wins.
  for (int i : GetParam().signalled) EXPECT_EQ(events.IsSet(i), i != taken) << "event " << i;
}

INSTANTIATE_TEST_SUITE_P(Sets, WaitAnyTest,
                         ::testing::Values(AnyCase{{2}, WAIT_OBJECT_0 + 2}, AnyCase{{3, 1}, WAIT_OBJECT_0 + 1},
                                           AnyCase{{0, 1, 2, 3}, WAIT_OBJECT_0}, AnyCase{{3}, WAIT_OBJECT_0 + 3}),
                         [](const auto& info) {
                           std::string name = "Set";
                           for (int i : info.param.signalled) name += "_" + std::to_string(i);
                           return name;
                         });

TEST(WaitAllTest, TakesEveryObjectOrNone) {
  Events events(FALSE);
  ASSERT_TRUE(SetEvent(events.handles[0]));
  ASSERT_TRUE(SetEvent(events.handles[2]));
  // Events 1 and 3 are missing, so the wait must fail without consuming 0 and 2.
  EXPECT_EQ(WaitForMultipleObjects(kEvents, events.handles.data(), TRUE, 0), WAIT_TIMEOUT);
  // The partial set was given back untouched.
  EXPECT_TRUE(events.IsSet(0));
  EXPECT_TRUE(events.IsSet(2));

  // The two looks above took the signals of 0 and 2, so every event is set again.
  for (HANDLE e : events.handles) ASSERT_TRUE(SetEvent(e));
  EXPECT_EQ(WaitForMultipleObjects(kEvents, events.handles.data(), TRUE, 0), WAIT_OBJECT_0);
  for (int i = 0; i < kEvents; ++i) EXPECT_FALSE(events.IsSet(i)) << "event " << i;
}

TEST(WaitAllTest, MutexOwnedElsewhereKeepsTheEventsSignal) {
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  Handle event(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  DWORD result = 0;
  // A mutex is recursive for its owner, so this thread's own wait would succeed; another thread is
  // needed to find it taken.
  Handle other(kt::StartThread([&] {
    const HANDLE both[] = {event.get(), mutex.get()};
    result = WaitForMultipleObjects(2, both, TRUE, 0);
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(other.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(result, WAIT_TIMEOUT);
  // The event was set at creation and must still be, although the failed wait included it.
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(WaitAllTest, WakesWhenTheLastObjectArrives) {
  Events events(TRUE);
  std::atomic<DWORD> result{WAIT_FAILED};
  Handle waiter(kt::StartThread([&] {
    result = WaitForMultipleObjects(kEvents, events.handles.data(), TRUE, kPatienceMs);
    return 0u;
  }));
  for (int i = 0; i < kEvents - 1; ++i) ASSERT_TRUE(SetEvent(events.handles[i]));
  // Three of four events are set, so the waiter cannot have finished, whether or not it has
  // reached its wait yet.
  EXPECT_EQ(WaitForSingleObject(waiter.get(), 0), WAIT_TIMEOUT);
  ASSERT_TRUE(SetEvent(events.handles[kEvents - 1]));
  ASSERT_EQ(WaitForSingleObject(waiter.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
}

TEST(WaitTest, BadArgumentsFailWithTheirError) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  // One handle more than a wait accepts; the last check uses the same array at exactly the limit.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  const HANDLE twice[] = {event.get(), event.get()};
  const HANDLE withClosed[] = {event.get(), closed};
  struct Case {
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
    DWORD error;
  };
  // In order: no handles, too many, no array, the same object twice when waiting for all, and a
  // closed handle beside a good one. The good one is set, so an answer of index 0 would show that
  // the closed one went unnoticed.
  const Case cases[] = {
      {0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {2, nullptr, FALSE, ERROR_INVALID_PARAMETER},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},
      {2, withClosed, FALSE, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    // Clears the error left by the previous case, so that it cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << "count " << c.count;
    EXPECT_EQ(GetLastError(), c.error) << "count " << c.count;
  }
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The same object twice is fine when any one will do.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitTest, TimeOutFollowsTheStoppedClockStepByStep) {
  DevCtl_SetClockRate(0);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<DWORD> result{WAIT_FAILED};
  std::atomic<bool> done{false};
  DWORD tid = 0;
  Handle waiter(kt::StartThread(
      [&] {
        result = WaitForSingleObject(event.get(), 1000);
        done = true;
        return 0u;
      },
      0, &tid));
  // The wait must fix its deadline before the clock moves; otherwise the 999 ms would be over
  // before it began, and the last step would not end it.
  ASSERT_TRUE(kt::WaitUntilBlocked(tid));
  DevCtl_StepClock(999);
  // Leaves real time for a wait that ends 1 ms too early to be noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(done.load());
  DevCtl_StepClock(1);
  ASSERT_EQ(WaitForSingleObject(waiter.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), WAIT_TIMEOUT);
}

TEST(WaitTest, LongTimeOutPassesQuicklyOnAFastClock) {
  // 10000 device ms take about 10 real ms at this rate.
  DevCtl_SetClockRate(1000);
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(event.get(), 10000), WAIT_TIMEOUT);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 10000u);
  // 100 device seconds are 100 real ms here; a wait in real time would
  // have taken 10 real seconds, 10000 device seconds.
  EXPECT_LT(elapsed, 100000u);
}

TEST(WaitTest, InfiniteWaitEndsWhenAnotherThreadSignals) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<DWORD> result{WAIT_FAILED};
  DWORD tid = 0;
  Handle waiter(kt::StartThread(
      [&] {
        result = WaitForSingleObject(event.get(), INFINITE);
        return 0u;
      },
      0, &tid));
  // Makes sure that the signal wakes a blocked thread instead of being found already set.
  ASSERT_TRUE(kt::WaitUntilBlocked(tid));
  ASSERT_TRUE(SetEvent(event.get()));
  ASSERT_EQ(WaitForSingleObject(waiter.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // the waiter took it
}

}  // namespace
