// Dates in the locale's formats and in pictures of the caller's.
#include <gtest/gtest.h>

#include <string>

#include "platform/devctl/devctl.h"
#include "platform/platform.h"

namespace {

SYSTEMTIME Date(WORD year, WORD month, WORD day) {
  SYSTEMTIME d{};
  d.wYear = year;
  d.wMonth = month;
  d.wDay = day;
  d.wDayOfWeek = 6;  // wrong on purpose: the weekday is computed from the date
  d.wHour = 23;
  return d;
}

}  // namespace

TEST(DateFormat, WritesLocaleFormatsAndPictures) {
  // A null picture leaves the choice of format to the flags; a row with a picture passes 0 as
  // flags. In the era row, quoted 'of' is copied as it stands, the doubled quote writes one
  // apostrophe, y gives 24 and gg gives A.D. The long format must say Thursday for 5 March 2026,
  // although Date() stores 6, which is Saturday.
  const struct {
    const char* what;
    LCID locale;
    DWORD flags;
    SYSTEMTIME date;
    const char16_t* picture;
    std::u16string text;
  } cases[] = {
      {"short", LOCALE_USER_DEFAULT, DATE_SHORTDATE, Date(2026, 3, 5), nullptr, u"3/5/2026"},
      {"no flag is short", LOCALE_SYSTEM_DEFAULT, 0, Date(2026, 12, 31), nullptr, u"12/31/2026"},
      {"long", LOCALE_USER_DEFAULT, DATE_LONGDATE, Date(2026, 3, 5), nullptr, u"Thursday, March 5, 2026"},
      {"year and month", LOCALE_EN_US, DATE_YEARMONTH, Date(2024, 2, 29), nullptr, u"February, 2024"},
      {"invariant short", LOCALE_INVARIANT, DATE_SHORTDATE, Date(2026, 3, 5), nullptr, u"03/05/2026"},
      {"first day", LOCALE_USER_DEFAULT, 0, Date(1601, 1, 1), u"ddd dd MMM yy", u"Mon 01 Jan 01"},
      {"quotes and era", LOCALE_USER_DEFAULT, 0, Date(2024, 2, 29), u"d 'of' MMMM'' y gg", u"29 of February' 24 A.D."},
      {"quoted letters stay", LOCALE_USER_DEFAULT, 0, Date(2009, 7, 4), u"'dMy' dddd-M-yyyy", u"dMy Saturday-7-2009"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WCHAR text[64] = {};
    // A count of 0 writes nothing and returns the size needed, terminator included: "3/5/2026" has
    // 8 characters, so 9. The second call must return the same number after writing the text.
    const int needed = GetDateFormatW(c.locale, c.flags, &c.date, c.picture, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(c.text.size()) + 1);
    EXPECT_EQ(GetDateFormatW(c.locale, c.flags, &c.date, c.picture, text, 64), needed);
    EXPECT_EQ(std::u16string(text), c.text);
  }
}

TEST(DateFormat, RefusesBadDatesFlagsAndBuffers) {
  const SYSTEMTIME good = Date(2026, 3, 5);
  // Each row breaks one rule and names the error it must give. In "one WCHAR short" the count is 8
  // while the text and its terminator need 9. The date rows sit just past a limit, such as 29
  // February 2025 or the last day of 1600.
  const struct {
    const char* what;
    LCID locale;
    DWORD flags;
    SYSTEMTIME date;
    const char16_t* picture;
    int count;
    DWORD error;
  } cases[] = {
      {"month 13", LOCALE_USER_DEFAULT, 0, Date(2026, 13, 1), nullptr, 64, ERROR_INVALID_PARAMETER},
      {"29 February of a common year", LOCALE_USER_DEFAULT, 0, Date(2025, 2, 29), nullptr, 64,
       ERROR_INVALID_PARAMETER},
      {"31 April", LOCALE_USER_DEFAULT, 0, Date(2026, 4, 31), nullptr, 64, ERROR_INVALID_PARAMETER},
      {"day 0", LOCALE_USER_DEFAULT, 0, Date(2026, 1, 0), nullptr, 64, ERROR_INVALID_PARAMETER},
      {"before 1601", LOCALE_USER_DEFAULT, 0, Date(1600, 12, 31), nullptr, 64, ERROR_INVALID_PARAMETER},
      {"unknown locale", 0x0407, 0, good, nullptr, 64, ERROR_INVALID_PARAMETER},
      {"short and long", LOCALE_USER_DEFAULT, DATE_SHORTDATE | DATE_LONGDATE, good, nullptr, 64,
       ERROR_INVALID_FLAGS},
      {"picture with a format flag", LOCALE_USER_DEFAULT, DATE_LONGDATE, good, u"d", 64, ERROR_INVALID_FLAGS},
      {"unknown flag", LOCALE_USER_DEFAULT, 0x100, good, nullptr, 64, ERROR_INVALID_FLAGS},
      {"one WCHAR short", LOCALE_USER_DEFAULT, DATE_SHORTDATE, good, nullptr, 8, ERROR_INSUFFICIENT_BUFFER},
      {"negative count", LOCALE_USER_DEFAULT, DATE_SHORTDATE, good, nullptr, -1, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WCHAR text[64];
    // The last error is reset for each row, so a code left by the row before cannot pass for this
    // one's.
    SetLastError(0);
    EXPECT_EQ(GetDateFormatW(c.locale, c.flags, &c.date, c.picture, text, c.count), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
  // A null buffer is accepted only together with a count of 0. Nine would have been enough for
  // "3/5/2026" and its terminator, so the refusal comes from the missing buffer and not from its
  // size.
  EXPECT_EQ(GetDateFormatW(LOCALE_USER_DEFAULT, 0, &good, nullptr, nullptr, 9), 0);  // no buffer
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(DateFormat, NoDateIsTodayOnTheDeviceClock) {
  SYSTEMTIME today = Date(2031, 8, 17);
  // Noon replaces the 23 hours that Date() sets, which leaves twelve hours on the device clock
  // before the date could roll over during the test.
  today.wHour = 12;
  DevCtl_SetLocalTime(&today);
  WCHAR text[64] = {};
  ASSERT_GT(GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, nullptr, nullptr, text, 64), 0);
  EXPECT_EQ(std::u16string(text), u"8/17/2031");
}
