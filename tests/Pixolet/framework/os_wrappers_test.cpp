/*
 * Checks the Os_ wrappers for locks, events and threads: how they treat null handles, how events
 * reset, how waits time out on the device clock, and how a thread starts suspended. Events are
 * polled with a timeout of 0, so those checks do not block.
 */
#include "Pixolet/framework/os_wrappers.h"

#include <gtest/gtest.h>

#include <atomic>

#include "platform/devctl/clock.h"

namespace {

TEST(OsWrappers, NullHandles) {
  EXPECT_EQ(Os_Lock(nullptr), kResultBadArgument);
  EXPECT_EQ(Os_Unlock(nullptr), kResultBadArgument);
  // Destroying a null lock and closing a null thread succeed, while closing a null event is an
  // error.
  EXPECT_EQ(Os_DestroyLock(nullptr), kResultOk);
  EXPECT_EQ(Os_CloseEvent(nullptr), kResultBadArgument);
  EXPECT_EQ(Os_WaitEvent(nullptr, 0), kResultBadArgument);
  EXPECT_EQ(Os_SetEvent(nullptr), kResultBadArgument);
  EXPECT_EQ(Os_ResetEvent(nullptr), kResultBadArgument);
  EXPECT_EQ(Os_CreateThread(nullptr, nullptr), nullptr);
  EXPECT_EQ(Os_ResumeThread(nullptr), kResultBadArgument);
  EXPECT_EQ(Os_CloseThread(nullptr), kResultOk);
}

TEST(OsWrappers, EventResetKinds) {
  struct Case {
    int32_t manualReset;
    ResultCode secondWait;
  };
  // A manual-reset event stays signalled after a wait, so the second wait succeeds. The other kind
  // is cleared by the first wait.
  for (const Case& c : {Case{1, kResultOk}, Case{0, kResultFailed}}) {
    HANDLE e = Os_CreateEvent(c.manualReset);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Os_WaitEvent(e, 0), kResultFailed);  // created not signalled
    EXPECT_EQ(Os_SetEvent(e), kResultOk);
    EXPECT_EQ(Os_WaitEvent(e, 0), kResultOk);
    EXPECT_EQ(Os_WaitEvent(e, 0), c.secondWait) << c.manualReset;
    EXPECT_EQ(Os_SetEvent(e), kResultOk);
    EXPECT_EQ(Os_ResetEvent(e), kResultOk);
    EXPECT_EQ(Os_WaitEvent(e, 0), kResultFailed);
    EXPECT_EQ(Os_CloseEvent(e), kResultOk);
    EXPECT_EQ(Os_CloseEvent(e), kResultFailed);  // no longer open
  }
}

TEST(OsWrappers, WaitOnAClearEventTimesOut) {
  DevCtl_SetClockRate(1000);  // the wait's second passes in a real millisecond
  HANDLE e = Os_CreateEvent(1);
  ASSERT_NE(e, nullptr);
  const DWORD before = GetTickCount();
  EXPECT_EQ(Os_WaitEvent(e, 1000), kResultFailed);
  // The unsigned difference stays right even if the tick count wraps.
  EXPECT_GE(GetTickCount() - before, 1000u);
  EXPECT_EQ(Os_Sleep(500), kResultOk);
  EXPECT_GE(GetTickCount() - before, 1500u);
  Os_CloseEvent(e);
  // Restores the rate so that later tests see normal time.
  DevCtl_SetClockRate(1);
}

struct Counter {
  CRITICAL_SECTION* lock;
  int value = 0;  // guarded by lock
  std::atomic<int> started{0};
};

DWORD CountUnderLock(void* parameter) {
  auto* c = static_cast<Counter*>(parameter);
  c->started = 1;
  for (int i = 0; i < 20000; ++i) {
    Os_Lock(c->lock);
    ++c->value;
    Os_Unlock(c->lock);
  }
  return 0;
}

TEST(OsWrappers, SuspendedThreadRunsWhenResumedAndTheLockExcludes) {
  Counter counter;
  counter.lock = Os_CreateLock();
  ASSERT_NE(counter.lock, nullptr);
  HANDLE thread = Os_CreateThread(CountUnderLock, &counter);
  ASSERT_NE(thread, nullptr);
  // The thread is created suspended: it neither ends within 20 ms nor sets started.
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  EXPECT_EQ(counter.started.load(), 0);
  ASSERT_EQ(Os_ResumeThread(thread), kResultOk);
  // Both threads increment at once, so a lock that fails to exclude can lose counts and miss
  // 40000.
  for (int i = 0; i < 20000; ++i) {
    Os_Lock(counter.lock);
    ++counter.value;
    Os_Unlock(counter.lock);
  }
  // Only after the thread has ended may value be read without the lock.
  ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(counter.value, 40000);
  EXPECT_EQ(Os_CloseThread(thread), kResultOk);
  EXPECT_EQ(Os_DestroyLock(counter.lock), kResultOk);
}

}  // namespace
