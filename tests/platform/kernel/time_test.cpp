/*
 * Checks the conversions between calendar fields and FILETIME ticks, and the device clock behind
 * the time, sleep and tick count calls. A FILETIME counts 100 ns ticks from 1 January 1601. The
 * device tests choose a rate first: 0 stops the clock, so that it moves only by DevCtl_StepClock
 * and exact values can be expected, while 1000 makes device time run a thousand times faster than
 * real time. Sleeping threads must be seen blocked before the clock is stepped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/devctl/devctl.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/kernel/kernel_test_util.h"

namespace {

constexpr DWORD kPatienceMs = 20000;  // a correct run never waits this long

// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

// The first cast keeps the low 32 bits, the second takes the high ones, as FILETIME declares its
// low half first.
FILETIME FromTicks(uint64_t t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }

void ExpectSameTime(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  EXPECT_EQ(a.wYear, b.wYear);
  EXPECT_EQ(a.wMonth, b.wMonth);
  EXPECT_EQ(a.wDayOfWeek, b.wDayOfWeek);
  EXPECT_EQ(a.wDay, b.wDay);
  EXPECT_EQ(a.wHour, b.wHour);
  EXPECT_EQ(a.wMinute, b.wMinute);
  EXPECT_EQ(a.wSecond, b.wSecond);
  EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// A calendar time and the tick count that must correspond to it in both directions.
struct DateCase {
  SYSTEMTIME time;  // {year, month, day of week, day, h, min, s, ms}
  uint64_t ticks;
};

class KnownDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(KnownDateTest, ConvertsBothWays) {
  const DateCase& c = GetParam();
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&c.time, &ft));
  EXPECT_EQ(Ticks(ft), c.ticks);
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  ExpectSameTime(back, c.time);
}

// The 1900 case counts 299 years of 365 days, 72 leap days and 59 days of January and February:
// 109266 days, or 9440582400 seconds, times 10000000 ticks. The 2038 case lies 2^31 seconds after
// 1970, one more than a signed 32-bit count can hold.
INSTANTIATE_TEST_SUITE_P(Dates, KnownDateTest,
                         ::testing::Values(DateCase{{1601, 1, 1, 1, 0, 0, 0, 0}, 0},
                                           DateCase{{1900, 3, 4, 1, 0, 0, 0, 0},
                                                    94405824000000000ull},  // 1900 has no 29 February
                                           DateCase{{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},
                                           DateCase{{2000, 2, 2, 29, 12, 34, 56, 789}, 125963012967890000ull},
                                           DateCase{{2006, 8, 4, 3, 9, 5, 7, 0}, 127990695070000000ull},
                                           DateCase{{2038, 1, 2, 19, 3, 14, 8, 0}, 137919572480000000ull},
                                           DateCase{{2100, 12, 5, 31, 23, 59, 59, 999}, 157784543999990000ull},
                                           DateCase{{30827, 12, 5, 31, 23, 59, 59, 999}, 9223149887999990000ull}),
                         [](const auto& info) {
                           const SYSTEMTIME& t = info.param.time;
                           return std::to_string(t.wYear) + "_" + std::to_string(t.wMonth) + "_" +
                                  std::to_string(t.wDay);
                         });

TEST(TimeConversionTest, FileTimeOfTheLastRepresentableInstant) {
  const FILETIME last = FromTicks(0x7FFFFFFFFFFFFFFFull);
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&last, &st));
  // The largest positive 64-bit count ends in 0.4775807 seconds, which is cut down to 477
  // milliseconds.
  ExpectSameTime(st, SYSTEMTIME{30828, 9, 4, 14, 2, 48, 5, 477});
  // One tick more sets the top bit, and such values are refused.
  const FILETIME past = FromTicks(0x8000000000000000ull);
  EXPECT_FALSE(FileTimeToSystemTime(&past, &st));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(TimeConversionTest, FieldsOutOfRangeAreRefused) {
  // Each row breaks one limit. The first two lie just outside the years 1601 to 30827; 1900 was no
  // leap year and 2000 was, so their Februaries end on the 28th and the 29th.
  const SYSTEMTIME bad[] = {
      {1600, 12, 0, 31, 0, 0, 0, 0}, {30828, 1, 0, 1, 0, 0, 0, 0}, {2006, 0, 0, 1, 0, 0, 0, 0},
      {2006, 13, 0, 1, 0, 0, 0, 0},  {2006, 4, 0, 31, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0},
      {2000, 2, 0, 30, 0, 0, 0, 0},  {2006, 1, 0, 0, 0, 0, 0, 0},  {2006, 1, 0, 1, 24, 0, 0, 0},
      {2006, 1, 0, 1, 0, 60, 0, 0},  {2006, 1, 0, 1, 0, 0, 60, 0}, {2006, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const SYSTEMTIME& t : bad) {
    // A recognisable value shows whether a refused call wrote to its output.
    FILETIME ft{123, 456};
    SetLastError(0);
    EXPECT_FALSE(SystemTimeToFileTime(&t, &ft)) << t.wYear << "-" << t.wMonth << "-" << t.wDay;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Ticks(ft), Ticks(FILETIME{123, 456}));  // untouched
  }
  // The day of the week is only an output.
  const SYSTEMTIME anyWeekday{2006, 8, 6, 3, 9, 5, 7, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&anyWeekday, &ft));
  EXPECT_EQ(Ticks(ft), 127990695070000000ull);
}

TEST(DeviceTimeTest, SystemAndLocalTimeFollowTheDeviceClock) {
  DevCtl_SetClockRate(0);
  // The weekday goes in as 0 and must be read back as 4, computed from the date.
  const SYSTEMTIME set{2006, 8, 0, 3, 9, 5, 7, 250};
  DevCtl_SetLocalTime(&set);
  SYSTEMTIME local{}, system{};
  GetLocalTime(&local);
  GetSystemTime(&system);
  const SYSTEMTIME expected{2006, 8, 4, 3, 9, 5, 7, 250};  // UTC device: both the same
  ExpectSameTime(local, expected);
  ExpectSameTime(system, expected);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  // 250 ms are 2500000 ticks, at 10000 ticks each.
  EXPECT_EQ(Ticks(now), 127990695070000000ull + 250 * 10000);
  DevCtl_StepClock(60000);
  GetSystemTime(&system);
  EXPECT_EQ(system.wMinute, 6);
}

TEST(DeviceTimeTest, LocalTimeAppliesTheHostsZone) {
  // The rule is UTC+1 with summer time from the last Sunday of March to the last Sunday of
  // October, so a date in August gets two hours.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // summer: UTC+2
  tzset();
  DevCtl_SetClockRate(0);
  const SYSTEMTIME set{2006, 8, 0, 3, 9, 5, 7, 0};
  DevCtl_SetLocalTime(&set);
  SYSTEMTIME local{}, system{};
  GetLocalTime(&local);
  GetSystemTime(&system);
  EXPECT_EQ(local.wHour, 9);
  // The clock was set by local time, so 09:05 in the zone is 07:05 UTC.
  EXPECT_EQ(system.wHour, 7);

  const FILETIME utc = FromTicks(127990695070000000ull);  // 09:05:07 UTC
  FILETIME shifted{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &shifted));
  EXPECT_EQ(Ticks(shifted) - Ticks(utc), 2ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&shifted, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
  // Converting to UTC subtracts the zone's offset, which would take tick 0 below zero.
  const FILETIME first = FromTicks(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&first, &back));  // before 1601
  EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &back));
}

TEST(DeviceTimeTest, SleepAndTickCountRunOnTheFastClock) {
  // At this rate 5000 device ms pass in about 5 real ms, and the upper bound of 100000 leaves 100
  // real ms for a slow host.
  DevCtl_SetClockRate(1000);
  const DWORD start = GetTickCount();
  Sleep(5000);
  const DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 5000u);
  EXPECT_LT(elapsed, 100000u);  // far below the 5000000 of a real-time sleep
}

TEST(DeviceTimeTest, SleepEndsWhenTheStoppedClockIsStepped) {
  DevCtl_SetClockRate(0);
  std::atomic<bool> woke{false};
  DWORD tid = 0;
  kt::Handle sleeper(kt::StartThread(
      [&] {
        Sleep(1000);
        woke = true;
        return 0u;
      },
      0, &tid));
  // The sleep must have begun before the step, or its 1000 ms would be counted from the later
  // time.
  ASSERT_TRUE(kt::WaitUntilBlocked(tid));
  DevCtl_StepClock(999);
  // Real time passes while the clock stands at 999 ms, so a sleeper that woke too early would be
  // noticed.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(woke.load());
  DevCtl_StepClock(1);
  ASSERT_EQ(WaitForSingleObject(sleeper.get(), kPatienceMs), WAIT_OBJECT_0);
  EXPECT_TRUE(woke.load());
}

TEST(DeviceTimeTest, TickCountWrapsAt32Bits) {
  DevCtl_SetClockRate(0);
  while (GetTickCount() < 1000) DevCtl_StepClock(1000);  // so that the step below fits a DWORD
  const DWORD start = GetTickCount();
  // With a start of 1000 the step is 4294966395, and the sum 2^32 + 99 leaves 99.
  const DWORD step = 0xFFFFFFFFu - start + 100;  // crosses 2^32 by 100 ms
  DevCtl_StepClock(step);
  const DWORD now = GetTickCount();
  EXPECT_EQ(now, 99u);
  // Unsigned subtraction gives the true elapsed time even across the wrap, which is how callers
  // may measure it.
  EXPECT_EQ(static_cast<DWORD>(now - start), step);
}

}  // namespace
