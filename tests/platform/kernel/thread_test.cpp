/*
 * Checks the life of kernel threads: suspended start, exit codes, handles, priorities and pseudo
 * handles. Bodies run through StartThread and report by captured variables, while the test thread
 * drives them with suspend counts and events and joins them by waiting on the handle. A thread
 * handle becomes signalled when its thread ends and stays so. Suspended threads have to be resumed
 * before they can be joined.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

using kt::Handle;

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long
// What SuspendThread and ResumeThread return on failure, where success gives the previous suspend
// count.
constexpr DWORD kFailed = 0xFFFFFFFFu;

TEST(ThreadTest, SuspendedThreadStartsWhenItsCountReachesZero) {
  std::atomic<bool> ran{false};
  DWORD id = 0;
  Handle t(kt::StartThread(
      [&] {
        ran = true;
        return 0u;
      },
      CREATE_SUSPENDED, &id));
  ASSERT_TRUE(t);
  EXPECT_NE(id, 0u);
  // Gives a thread that wrongly started at once the time to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(WaitForSingleObject(t.get(), 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  // Both calls answer the count before the change. CREATE_SUSPENDED starts it at 1; suspending
  // answers 1 and makes it 2, the first resume answers 2 and makes it 1, the second answers 1 and
  // lets the thread run.
  EXPECT_EQ(SuspendThread(t.get()), 1u);
  EXPECT_EQ(ResumeThread(t.get()), 2u);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(ResumeThread(t.get()), 1u);
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_TRUE(ran.load());
  // Resuming a thread that has ended is harmless and answers a count of 0.
  EXPECT_EQ(ResumeThread(t.get()), 0u);
}

[[noreturn]] void LeaveEarly(DWORD code) { ExitThread(code); }

// One way for a thread to end, with the exit code its handle must then report.
struct ExitCase {
  const char* name;
  DWORD (*body)();
  DWORD code;
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, HandleIsSignalledWithTheExitCodeAndStaysValid) {
  DWORD idSeen = 0, idGiven = 0;
  DWORD (*body)() = GetParam().body;
  Handle t(kt::StartThread(
      [&] {
        idSeen = GetCurrentThreadId();
        // A body may leave through ExitThread and not return here, so the id is stored first.
        return body();
      },
      0, &idGiven));
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(idSeen, idGiven);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t.get(), &code));
  EXPECT_EQ(code, GetParam().code);
  EXPECT_EQ(WaitForSingleObject(t.get(), 0), WAIT_OBJECT_0);  // stays signalled
}

INSTANTIATE_TEST_SUITE_P(Ends, ExitCodeTest,
                         ::testing::Values(ExitCase{"Return", [] { return 7u; }, 7},
                                           ExitCase{"ExitThreadFromNestedCall", []() -> DWORD { LeaveEarly(9); }, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadTest, ClosingTheHandleLetsTheThreadRunOn) {
  Handle go(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE t = kt::StartThread([&] {
    WaitForSingleObject(go.get(), kPatienceMs);
    SetEvent(done.get());
    return 0u;
  });
  ASSERT_TRUE(CloseHandle(t));
  // The thread is still waiting for `go` here, so it is the closed handle that fails, not a
  // finished thread.
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_FAILED);
  ASSERT_TRUE(SetEvent(go.get()));
  EXPECT_EQ(WaitForSingleObject(done.get(), kPatienceMs), WAIT_OBJECT_0);
}

TEST(ThreadTest, ThreadThatSuspendsItselfStopsUntilResumed) {
  std::atomic<bool> after{false};
  Handle t(kt::StartThread([&] {
    SuspendThread(GetCurrentThread());
    after = true;
    return 0u;
  }));
  bool afterBeforeResume = true;
  // The thread may not have suspended itself yet, in which case ResumeThread answers 0 and changes
  // nothing. An answer of 1 means it was stopped and now runs. The flag is read before each
  // resume, so its last value dates from before the thread was let go.
  for (;;) {
    afterBeforeResume = after.load();
    if (ResumeThread(t.get()) == 1) break;
    sched_yield();
  }
  EXPECT_FALSE(afterBeforeResume);
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_TRUE(after.load());
}

TEST(ThreadTest, PriorityIsKeptWithinTheDevicesRange) {
  Handle t(kt::StartThread([] { return 0u; }, CREATE_SUSPENDED));
  EXPECT_EQ(GetThreadPriority(t.get()), THREAD_PRIORITY_NORMAL);
  // The range runs upwards from the most urgent level to idle, so the loop leaves the thread at
  // THREAD_PRIORITY_IDLE, which the check after the refused values relies on.
  for (int p = THREAD_PRIORITY_TIME_CRITICAL; p <= THREAD_PRIORITY_IDLE; ++p) {
    ASSERT_TRUE(SetThreadPriority(t.get(), p));
    EXPECT_EQ(GetThreadPriority(t.get()), p);
  }
  for (int bad : {-1, THREAD_PRIORITY_IDLE + 1}) {
    EXPECT_FALSE(SetThreadPriority(t.get(), bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(GetThreadPriority(t.get()), THREAD_PRIORITY_IDLE);
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  // The thread was created suspended and would not end without this.
  ResumeThread(t.get());
  WaitForSingleObject(t.get(), kPatienceMs);
}

TEST(ThreadTest, PseudoHandlesStandForTheCaller) {
  EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  EXPECT_NE(GetCurrentThread(), GetCurrentProcess());
  // On desktop Windows the process pseudo handle equals INVALID_HANDLE_VALUE; here the two must
  // differ.
  EXPECT_NE(GetCurrentProcess(), INVALID_HANDLE_VALUE);
  // Closing a pseudo handle does nothing and succeeds; it stays usable.
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
  EXPECT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
}

TEST(ThreadTest, BadArgumentsFail) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A valid handle of the wrong kind: thread calls must refuse an event too, not just null.
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(ResumeThread(event.get()), kFailed);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SuspendThread(nullptr), kFailed);
  DWORD code = 0;
  EXPECT_FALSE(GetExitCodeThread(event.get(), &code));
  EXPECT_EQ(GetThreadPriority(event.get()), THREAD_PRIORITY_ERROR_RETURN);
}

}  // namespace
