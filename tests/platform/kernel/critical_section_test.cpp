/*
 * Tests that a critical section shuts out other threads but lets its owner enter again. One test
 * has many threads update a plain counter under the lock, where any failure of exclusion can show
 * as a lost count. The other probes the lock from a second thread, first while it is held twice
 * and then after both entries have been left.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

// A record that embeds its lock, as the library's writer block does.
struct Counter {
  CRITICAL_SECTION lock;
  long value;  // guarded by lock; plain on purpose
};

TEST(CriticalSectionTest, ExcludesOtherThreadsUnderContention) {
  constexpr int kThreads = 8, kRounds = 20000;
  Counter c{};
  InitializeCriticalSection(&c.lock);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(kt::StartThread([&] {
      for (int r = 0; r < kRounds; ++r) {
        EnterCriticalSection(&c.lock);
        // Each entry needs its own leave, so the lock stays held until the second
        // LeaveCriticalSection.
        EnterCriticalSection(&c.lock);  // recursive entry by the owner
        const long seen = c.value;
        c.value = seen + 1;
        LeaveCriticalSection(&c.lock);
        LeaveCriticalSection(&c.lock);
      }
      return 0u;
    }));
  }
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, kPatienceMs), WAIT_OBJECT_0);
  // The total must be 8 * 20000 = 160000. Two threads reading the same value would lose a count.
  EXPECT_EQ(c.value, static_cast<long>(kThreads) * kRounds);
  for (HANDLE h : threads) CloseHandle(h);
  DeleteCriticalSection(&c.lock);
}

TEST(CriticalSectionTest, TryEnterFailsOnlyForOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // Starts as TRUE so that the FALSE expected below must have been written by the thread.
  BOOL otherGot = TRUE;
  kt::Handle t(kt::StartThread([&] {
    otherGot = TryEnterCriticalSection(&cs);
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(t.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_FALSE(otherGot);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);

  kt::Handle after(kt::StartThread([&] {
    otherGot = TryEnterCriticalSection(&cs);
    if (otherGot) LeaveCriticalSection(&cs);
    return 0u;
  }));
  ASSERT_EQ(WaitForSingleObject(after.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_TRUE(otherGot);
  DeleteCriticalSection(&cs);
}

}  // namespace
