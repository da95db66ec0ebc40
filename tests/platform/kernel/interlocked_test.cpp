/*
 * Checks the interlocked functions first one call at a time, then under contention. A table gives
 * each operation a starting value, the answer it must return and the value it must leave behind.
 * The last test lets eight threads share counters and a spin lock built from compare-exchange, and
 * compares the totals after all threads have ended.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

struct OpCase {
  const char* name;
  // The table's lambdas capture nothing, so they convert to this plain function pointer with their
  // operands built in.
  LONG (*op)(LONG volatile*);
  LONG before;
  LONG answer;
  LONG after;
};

class InterlockedOpTest : public ::testing::TestWithParam<OpCase> {};

TEST_P(InterlockedOpTest, AnswersAndStoresAsDocumented) {
  LONG volatile v = GetParam().before;
  EXPECT_EQ(GetParam().op(&v), GetParam().answer);
  EXPECT_EQ(v, GetParam().after);
}

// InterlockedCompareExchange takes the new value before the comparand. With 4 stored, (p, 9, 4)
// matches and leaves 9, while (p, 9, 5) leaves 4; both answer the old 4.
INSTANTIATE_TEST_SUITE_P(
    Ops, InterlockedOpTest,
    ::testing::Values(
        OpCase{"IncrementAnswersNew", [](LONG volatile* p) { return InterlockedIncrement(p); }, 5, 6, 6},
        OpCase{"IncrementWraps", [](LONG volatile* p) { return InterlockedIncrement(p); }, INT32_MAX, INT32_MIN,
               INT32_MIN},
        OpCase{"DecrementAnswersNew", [](LONG volatile* p) { return InterlockedDecrement(p); }, 1, 0, 0},
        OpCase{"ExchangeAnswersOld", [](LONG volatile* p) { return InterlockedExchange(p, 42); }, 7, 7, 42},
        OpCase{"ExchangeAddAnswersOld", [](LONG volatile* p) { return InterlockedExchangeAdd(p, -3); }, 10, 10, 7},
        OpCase{"CompareExchangeMatch", [](LONG volatile* p) { return InterlockedCompareExchange(p, 9, 4); }, 4, 4, 9},
        OpCase{"CompareExchangeMismatch", [](LONG volatile* p) { return InterlockedCompareExchange(p, 9, 5); }, 4, 4,
               4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InterlockedTest, PointerExchangesAnswerTheOldPointer) {
  int a = 0, b = 0;
  PVOID volatile p = &a;
  // The comparand is null but p holds &a, so nothing is stored.
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, nullptr), &a);
  EXPECT_EQ(p, &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &b, &a), &a);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(InterlockedExchangePointer(&p, nullptr), &b);
  EXPECT_EQ(p, nullptr);
}

TEST(InterlockedTest, ConcurrentUpdatesAreNeverLost) {
  constexpr int kThreads = 8, kRounds = 50000;
  LONG volatile count = 0, sum = 0, spin = 0;
  long guarded = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.push_back(kt::StartThread([&] {
      for (int r = 0; r < kRounds; ++r) {
        InterlockedIncrement(&count);
        InterlockedExchangeAdd(&sum, 2);
        // Spins until this thread is the one that changes 0 to 1. The plain increment below relies
        // on that, and storing 0 afterwards lets the next thread in.
        while (InterlockedCompareExchange(&spin, 1, 0) != 0) {
        }
        ++guarded;
        InterlockedExchange(&spin, 0);
      }
      return 0u;
    }));
  }
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads.data(), TRUE, kPatienceMs), WAIT_OBJECT_0);
  EXPECT_EQ(count, kThreads * kRounds);
  // Each round adds 2, giving 2 * 8 * 50000 = 800000, well within a 32-bit LONG.
  EXPECT_EQ(sum, 2 * kThreads * kRounds);
  EXPECT_EQ(guarded, static_cast<long>(kThreads) * kRounds);
  for (HANDLE h : threads) CloseHandle(h);
}

}  // namespace
