/*
 * Checks events through waits: how manual and automatic ones reset, whom a set or a pulse
 * releases, and how names tie handles to one object. The tests that count released waiters stop
 * the device clock and step it by hand, so a wait ends through the event or through a step and not
 * through passing time. Threads report through atomic counters, which are compared once all of
 * them have ended. The name tests also cover the namespace shared with mutexes and the errors for
 * unsuitable names.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

using kt::Handle;

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

struct ResetCase {
  const char* name;
  BOOL manualReset;
  DWORD secondWait;  // a wait after one satisfied wait
  int wakesPerSet;   // of two waiters, how many one SetEvent releases
};

class EventResetTest : public ::testing::TestWithParam<ResetCase> {};

TEST_P(EventResetTest, SatisfiedWaitResetsOnlyAutomaticEvents) {
  const ResetCase& c = GetParam();
  Handle e(CreateEventW(nullptr, c.manualReset, TRUE, nullptr));
  ASSERT_TRUE(e);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_OBJECT_0);
  // The event was created set. The first wait resets an automatic event, so this one times out,
  // while a manual event satisfies both.
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), c.secondWait);
  ASSERT_TRUE(SetEvent(e.get()));
  ASSERT_TRUE(ResetEvent(e.get()));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
}

// On a stopped clock the waiters can only end by the event or by the clock
// being stepped past their time-out, so the count of released ones is exact
// whenever each of them started waiting.
TEST_P(EventResetTest, OneSetReleasesOneAutomaticOrEveryManualWaiter) {
  const ResetCase& c = GetParam();
  DevCtl_SetClockRate(0);
  Handle e(CreateEventW(nullptr, c.manualReset, FALSE, nullptr));
  std::atomic<int> released{0}, done{0};
  std::vector<HANDLE> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.push_back(kt::StartThread([&] {
      if (WaitForSingleObject(e.get(), 1000) == WAIT_OBJECT_0) ++released;
      ++done;
      return 0u;
    }));
  }
  // This may run before either thread waits. Nothing is lost, because the event stays set until a
  // wait consumes it: an automatic event then lets through whichever thread comes first.
  ASSERT_TRUE(SetEvent(e.get()));
  // One step may not be enough, since a thread that starts waiting after it has its time-out
  // counted from the later time. Stepping goes on until both are done, and the short real sleep
  // lets them run.
  while (done < 2) {
    DevCtl_StepClock(1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(WaitForMultipleObjects(2, waiters.data(), TRUE, kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), c.wakesPerSet);
  for (HANDLE h : waiters) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Modes, EventResetTest,
                         ::testing::Values(ResetCase{"Manual", TRUE, WAIT_OBJECT_0, 2},
                                           ResetCase{"Automatic", FALSE, WAIT_TIMEOUT, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PulseCase {
  const char* name;
  BOOL manualReset;
  int waiters;
  int released;
};

class PulseTest : public ::testing::TestWithParam<PulseCase> {};

TEST_P(PulseTest, PulseReleasesTheWaitersOfTheMomentAndLeavesEventClear) {
  const PulseCase& c = GetParam();
  Handle e(CreateEventW(nullptr, c.manualReset, FALSE, nullptr));
  ASSERT_TRUE(PulseEvent(e.get()));  // nobody waits: nothing is kept
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);

  DevCtl_SetClockRate(0);
  std::atomic<int> released{0};
  std::vector<HANDLE> threads;
  for (int i = 0; i < c.waiters; ++i) {
    DWORD tid = 0;
    threads.push_back(kt::StartThread(
        [&] {
          if (WaitForSingleObject(e.get(), 1000) == WAIT_OBJECT_0) ++released;
          return 0u;
        },
        0, &tid));
    // A pulse leaves nothing behind for late arrivals, so each thread must be blocked in its wait
    // before PulseEvent is called.
    ASSERT_TRUE(kt::WaitUntilBlocked(tid));
  }
  ASSERT_TRUE(PulseEvent(e.get()));
  EXPECT_EQ(WaitForSingleObject(e.get(), 0), WAIT_TIMEOUT);
  // Whoever the pulse did not release times out once the clock moves on.
  DevCtl_StepClock(1000);
  EXPECT_EQ(WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kPatienceMs),
            WAIT_OBJECT_0);
  EXPECT_EQ(released.load(), c.released);
  for (HANDLE h : threads) CloseHandle(h);
}

INSTANTIATE_TEST_SUITE_P(Modes, PulseTest,
                         ::testing::Values(PulseCase{"ManualReleasesAll", TRUE, 3, 3},
                                           PulseCase{"AutomaticReleasesOne", FALSE, 3, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NamedEventTest, HandlesOfOneNameShareOneEventUntilTheLastCloses) {
  Handle first(CreateEventW(nullptr, TRUE, FALSE, u"camera.ready"));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A second creator gets the same event; its mode and state are ignored.
  Handle second(CreateEventW(nullptr, FALSE, TRUE, u"camera.ready"));
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The second creator asked for a set event. The time-out shows that the first one's clear state
  // was kept.
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
  Handle opened(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"camera.ready"));
  ASSERT_TRUE(opened);
  ASSERT_TRUE(SetEvent(opened.get()));
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);  // manual: still set

  // All three handles must be closed before the name is free. The new event below then reports
  // ERROR_SUCCESS and starts clear, although the old one was left set.
  first.Close();
  second.Close();
  opened.Close();
  Handle fresh(CreateEventW(nullptr, FALSE, FALSE, u"camera.ready"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(fresh.get(), 0), WAIT_TIMEOUT);
}

TEST(NamedEventTest, NamesAreExactAndSharedWithMutexes) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, u"Shutter"));
  Handle mutex(CreateMutexW(nullptr, FALSE, u"Lens"));
  ASSERT_TRUE(event && mutex);

  // The last error is cleared so that the code checked next must come from the failed open. The
  // names differ only in case, which is enough to make them different.
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"shutter"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, u"Lens"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Creating an event under a mutex's name fails instead of opening the mutex, and the same holds
  // the other way round below.
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, u"Lens"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, u"Shutter"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // This is one character over the limit. The next test shows that a name of exactly MAX_PATH
  // characters is accepted.
  const std::u16string tooLong(MAX_PATH + 1, u'x');
  EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, tooLong.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(NamedEventTest, LongAndUnusualNamesStayDistinct) {
  const std::u16string longA(MAX_PATH, u'a');
  std::u16string longB = longA;
  // The two names differ only in their last character, so cutting them short anywhere would make
  // them one event.
  longB.back() = u'b';
  const std::u16string lone1 = u"x\xD800", lone2 = u"x\xD801";  // unpaired surrogates
  const std::u16string up1 = u"../up", up2 = u"..\\up";         // no path: just names
  for (const auto& [a, b] : {std::pair{longA, longB}, std::pair{lone1, lone2}, std::pair{up1, up2}}) {
    Handle ea(CreateEventW(nullptr, TRUE, FALSE, a.c_str()));
    Handle eb(CreateEventW(nullptr, TRUE, FALSE, b.c_str()));
    ASSERT_TRUE(ea && eb);
    // Success instead of ERROR_ALREADY_EXISTS shows that the second name did not find the first
    // event. Setting one and finding the other clear confirms it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(SetEvent(ea.get()));
    EXPECT_EQ(WaitForSingleObject(eb.get(), 0), WAIT_TIMEOUT);
  }
}

TEST(EventTest, ModifyingAnythingButAnEventFails) {
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  EXPECT_FALSE(SetEvent(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // An action of 0 is refused as a bad parameter even though the handle is a valid event.
  EXPECT_FALSE(EventModify(event.get(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(EventModify(event.get(), EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
}

}  // namespace
