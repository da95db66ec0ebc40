/*
 * Converts between Unix time, ticks and calendar fields with integer arithmetic; only the zone
 * lookup asks the host. Calendar dates pass through a count of days since 1601-01-01: one helper
 * turns year, month and day into that count, another inverts it, and the remainder of the day
 * gives the time. The conversions that can fail check their ranges first and write nothing when
 * they return false.
 */
#include "platform/kernel/time_convert.h"

#include <time.h>

namespace pl {

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 1601;
// 2^63 ticks run out during 30828, so this is the last year that fits whole.
constexpr int kLastYear = 30827;
// Days of a 400-year cycle of the Gregorian calendar.
constexpr int64_t kDaysPerEra = 146097;
// 1601-01-01 was a Monday (day of week 1).
constexpr int kDayOfWeekAt1601 = 1;

bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; the caller tests it before the day.
int DaysInMonth(int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days are counted in eras of 400 years from 1600-03-01, with years that
// begin in March, so that the leap day ends the year and the month and day
// follow from the day of the year by one formula. 1600-03-01 is 306 days
// before 1601-01-01.
constexpr int kEraYear = 1600;
constexpr int64_t kDaysBefore1601 = 306;

int64_t DaysSince1601(int64_t year, int month, int day) {
  // January and February count to the year before: 1601-01-01 gives year 0, month 10 from March
  // and day 306 of that year, hence 0 in the end.
  const int64_t y = (month <= 2 ? year - 1 : year) - kEraYear;  // >= 0 from 1601
  const int64_t era = y / 400;
  const int64_t yoe = y % 400;
  const int64_t monthFromMarch = month > 2 ? month - 3 : month + 9;
  // Five months from March have 153 days, and the pattern repeats. The quotient is the days before
  // the month: 0 for March, 31 for April, 61 for May.
  const int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
  const int64_t dayOfEra = yoe * 365 + yoe / 4 - yoe / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - kDaysBefore1601;
}

void CivilFromDays(int64_t days, int64_t* year, int* month, int* day) {
  const int64_t z = days + kDaysBefore1601;  // days since 1600-03-01
  const int64_t era = z / kDaysPerEra;
  const int64_t dayOfEra = z - era * kDaysPerEra;
  // Takes out the leap days before dividing, so that a leap year's last day stays in its year: day
  // 1460 becomes 1459 and gives year 3, where 1460 / 365 would give 4.
  const int64_t yoe = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = kEraYear + era * 400 + yoe + (*month <= 2 ? 1 : 0);
}

}  // namespace

bool Time_TicksFromUnix(int64_t unixSeconds, uint32_t nanoseconds, uint64_t* ticks) {
  constexpr int64_t kFirstSecond = -static_cast<int64_t>(kTicksAtUnixEpoch / kTicksPerSecond);
  // Leaves out the last second of the range, so that adding a fraction of a second cannot
  // overflow.
  constexpr int64_t kLastSecond = static_cast<int64_t>((UINT64_MAX - kTicksAtUnixEpoch) / kTicksPerSecond) - 1;
  if (unixSeconds < kFirstSecond || unixSeconds > kLastSecond || nanoseconds >= 1000000000u) return false;
  *ticks = static_cast<uint64_t>(unixSeconds - kFirstSecond) * kTicksPerSecond + nanoseconds / 100;
  return true;
}

bool Time_TicksFromUnixMs(int64_t unixMs, uint64_t* ticks) {
  int64_t seconds = unixMs / 1000;
  int64_t ms = unixMs % 1000;
  // Division truncates toward zero, so a negative remainder borrows a second: -1 ms becomes second
  // -1 plus 999 ms.
  if (ms < 0) {
    ms += 1000;
    --seconds;
  }
  return Time_TicksFromUnix(seconds, static_cast<uint32_t>(ms) * 1000000u, ticks);
}

void Time_UnixFromTicks(uint64_t ticks, int64_t* unixSeconds, uint32_t* nanoseconds) {
  *unixSeconds =
      static_cast<int64_t>(ticks / kTicksPerSecond) - static_cast<int64_t>(kTicksAtUnixEpoch / kTicksPerSecond);
  *nanoseconds = static_cast<uint32_t>(ticks % kTicksPerSecond) * 100u;
}

int64_t Time_UnixMsFromTicks(uint64_t ticks) {
  // Dividing before subtracting keeps both values within int64_t and rounds down before 1970: one
  // tick before the epoch gives -1.
  return static_cast<int64_t>(ticks / kTicksPerMs) - static_cast<int64_t>(kTicksAtUnixEpoch / kTicksPerMs);
}

bool Time_SystemTimeFromTicks(uint64_t ticks, SYSTEMTIME* out) {
  if (ticks >= kTicksLimit) return false;
  const int64_t totalSeconds = static_cast<int64_t>(ticks / kTicksPerSecond);
  const int64_t days = totalSeconds / kSecondsPerDay;
  const int64_t secondOfDay = totalSeconds % kSecondsPerDay;
  int64_t year;
  int month, day;
  CivilFromDays(days, &year, &month, &day);
  out->wYear = static_cast<WORD>(year);
  out->wMonth = static_cast<WORD>(month);
  out->wDay = static_cast<WORD>(day);
  out->wDayOfWeek = static_cast<WORD>((days + kDayOfWeekAt1601) % 7);
  out->wHour = static_cast<WORD>(secondOfDay / 3600);
  out->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  out->wSecond = static_cast<WORD>(secondOfDay % 60);
  // Ticks below a millisecond are dropped, so converting back can give up to 9999 ticks less.
  out->wMilliseconds = static_cast<WORD>(ticks % kTicksPerSecond / kTicksPerMs);
  return true;
}

bool Time_TicksFromSystemTime(const SYSTEMTIME& t, uint64_t* ticks) {
  if (t.wYear < kFirstYear || t.wYear > kLastYear || t.wMonth < 1 || t.wMonth > 12 || t.wDay < 1 ||
      t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 || t.wSecond > 59 ||
      t.wMilliseconds > 999)
    return false;
  const int64_t days = DaysSince1601(t.wYear, t.wMonth, t.wDay);
  const int64_t seconds = days * kSecondsPerDay + t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  *ticks = static_cast<uint64_t>(seconds) * kTicksPerSecond + static_cast<uint64_t>(t.wMilliseconds) * kTicksPerMs;
  return true;
}

int64_t Time_LocalOffsetSeconds(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm local {};
  // An instant that the host cannot convert is treated as UTC.
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

}  // namespace pl
