// Dates in a locale's format: the picture language of the date pictures
// and the formats of the locales the device knows.
#include <array>
#include <string>
#include <string_view>

#include "platform/controls/date_format.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// A call may carry at most one of these flags, and none of them together with a picture of its
// own; GetDateFormatW answers ERROR_INVALID_FLAGS otherwise.
constexpr DWORD kFormatFlags = DATE_SHORTDATE | DATE_LONGDATE | DATE_YEARMONTH;
constexpr DWORD kKnownFlags = kFormatFlags | DATE_USE_ALT_CALENDAR | LOCALE_NOUSEROVERRIDE;
// The years a SYSTEMTIME can hold (those of FILETIME).
constexpr WORD kFirstYear = 1601;
constexpr WORD kLastYear = 30827;
constexpr int kMonths = 12;
constexpr int kWeekdays = 7;
constexpr WCHAR kQuote = u'\'';

// The pictures are views of string literals, so they stay valid for the whole run. They are
// written in the language that Expand reads.
struct LocaleFormats {
  std::u16string_view shortDate;
  std::u16string_view longDate;
  std::u16string_view yearMonth;
};

constexpr LocaleFormats kEnglishUs = {u"M/d/yyyy", u"dddd, MMMM d, yyyy", u"MMMM, yyyy"};
constexpr LocaleFormats kInvariant = {u"MM/dd/yyyy", u"dddd, dd MMMM yyyy", u"yyyy MMMM"};

constexpr std::array<std::u16string_view, kMonths> kMonthNames = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr std::array<std::u16string_view, kMonths> kMonthShortNames = {
    u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun", u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
// Sunday first, as SYSTEMTIME counts the weekday.
constexpr std::array<std::u16string_view, kWeekdays> kDayNames = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                                                  u"Thursday", u"Friday", u"Saturday"};
constexpr std::array<std::u16string_view, kWeekdays> kDayShortNames = {u"Sun", u"Mon", u"Tue", u"Wed",
                                                                       u"Thu", u"Fri", u"Sat"};
constexpr std::u16string_view kEra = u"A.D.";

// The neutral and default locales share the English table. nullptr marks an unknown locale, which
// fails the call even when the caller brings its own picture.
const LocaleFormats* FormatsOf(LCID locale) {
  switch (locale) {
    case LOCALE_NEUTRAL:
    case LOCALE_USER_DEFAULT:
    case LOCALE_SYSTEM_DEFAULT:
    case LOCALE_EN_US: return &kEnglishUs;
    case LOCALE_INVARIANT: return &kInvariant;
    default: return nullptr;
  }
}

// Century years are leap years only when 400 divides them: 1900 is not one, 2000 is.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must already be 1 to 12, since it indexes the table unchecked.
int DaysInMonth(int year, int month) {
  constexpr int kDays[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The month range is tested before DaysInMonth uses the month as an index. wDayOfWeek is not
// looked at, because Weekday works it out from the date.
bool IsValidDate(const SYSTEMTIME& d) {
  if (d.wYear < kFirstYear || d.wYear > kLastYear || d.wMonth < 1 || d.wMonth > kMonths) return false;
  return d.wDay >= 1 && d.wDay <= DaysInMonth(d.wYear, d.wMonth);
}

// 0 = Sunday (Sakamoto's method on the Gregorian calendar).
int Weekday(int year, int month, int day) {
  // January and February count with the year before, so that a leap day affects only the dates
  // after it. For 29 February 2024 the year becomes 2023 and the sum is 2023 + 505 - 20 + 5 + 3 +
  // 29 = 2545, which leaves 4, a Thursday.
  constexpr int kMonthOffset[kMonths] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + kMonthOffset[month - 1] + day) % kWeekdays;
}

// Digits are taken from the lowest up and then padded with zeros: 7 with two digits gives "07". A
// longer number is not cut, and the do loop makes 0 come out as "0" rather than as nothing.
void AppendNumber(std::u16string& out, unsigned value, int minDigits) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value);
  while (static_cast<int>(digits.size()) < minDigits) digits.insert(digits.begin(), u'0');
  out += digits;
}

// One run of the same picture letter, `run` long.
void AppendElement(std::u16string& out, WCHAR letter, size_t run, const SYSTEMTIME& d) {
  // The name tables count months from 0, while Weekday takes them from 1.
  const int month = d.wMonth - 1;
  switch (letter) {
    case u'd':
      // The run length doubles as the least number of digits: on the 5th, "d" gives "5" and "dd"
      // gives "05".
      if (run <= 2) return AppendNumber(out, d.wDay, static_cast<int>(run));
      out += (run == 3 ? kDayShortNames : kDayNames)[Weekday(d.wYear, d.wMonth, d.wDay)];
      return;
    case u'M':
      if (run <= 2) return AppendNumber(out, d.wMonth, static_cast<int>(run));
      out += (run == 3 ? kMonthShortNames : kMonthNames)[month];
      return;
    case u'y':
      if (run == 1) return AppendNumber(out, d.wYear % 100, 1);
      if (run == 2) return AppendNumber(out, d.wYear % 100, 2);
      // Three or more letters give the full year, so 30827 keeps its five digits.
      return AppendNumber(out, d.wYear, 4);
    // Expand passes only letters that IsPictureLetter accepts, so a letter added there needs a
    // case here, or it prints the era.
    default:  // 'g'
      out += kEra;
      return;
  }
}

bool IsPictureLetter(WCHAR c) { return c == u'd' || c == u'M' || c == u'y' || c == u'g'; }

std::u16string Expand(std::u16string_view picture, const SYSTEMTIME& d) {
  std::u16string out;
  size_t i = 0;
  while (i < picture.size()) {
    const WCHAR c = picture[i];
    // This test must come before the one for an opening quote, which would read the pair as an
    // empty quoted text and drop it.
    if (c == kQuote && i + 1 < picture.size() && picture[i + 1] == kQuote) {
      out += kQuote;  // two quotes in a row stand for one quote
      i += 2;
      continue;
    }
    if (c == kQuote) {
      // Quoted text, where two quotes in a row also stand for one quote.
      for (++i; i < picture.size(); ++i) {
        if (picture[i] != kQuote) {
          out += picture[i];
        } else if (i + 1 < picture.size() && picture[i + 1] == kQuote) {
          out += kQuote;
          ++i;
        } else {
          break;
        }
      }
      // Steps over the closing quote. Text that is never closed runs to the end of the picture and
      // leaves i one past its size, which the outer loop's comparison allows for.
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < picture.size() && picture[i + run] == c) ++run;
    if (IsPictureLetter(c)) {
      AppendElement(out, c, run, d);
    } else {
      // Other characters, including letters in the wrong case such as "D" or "m", are copied as
      // often as they stand.
      out.append(run, c);
    }
    i += run;
  }
  return out;
}

std::u16string_view PictureOf(const LocaleFormats& formats, DWORD flags) {
  if (flags & DATE_LONGDATE) return formats.longDate;
  if (flags & DATE_YEARMONTH) return formats.yearMonth;
  return formats.shortDate;
}

bool OneFormatFlag(DWORD flags) {
  const DWORD chosen = flags & kFormatFlags;
  // Taking away 1 and masking clears the lowest set bit, so the result is 0 for no flag or one.
  // Short and long together are 3, and 3 & 2 leaves 2.
  return (chosen & (chosen - 1)) == 0;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

}  // namespace pl

using namespace pl;

int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer, int count) {
  if (count < 0 || (count > 0 && !buffer)) return Fail(ERROR_INVALID_PARAMETER);
  if ((flags & ~kKnownFlags) || !OneFormatFlag(flags) || (format && (flags & kFormatFlags)))
    return Fail(ERROR_INVALID_FLAGS);
  const LocaleFormats* formats = FormatsOf(locale);
  if (!formats) return Fail(ERROR_INVALID_PARAMETER);
  SYSTEMTIME when{};
  if (date) {
    when = *date;
  } else {
    GetLocalTime(&when);
  }
  if (!IsValidDate(when)) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string text = Expand(format ? std::u16string_view(format) : PictureOf(*formats, flags), when);
  // The terminator counts: "1/2/2024" needs 9. A buffer that is too small is left untouched.
  const int needed = static_cast<int>(text.size()) + 1;
  if (count == 0) return needed;
  if (count < needed) return Fail(ERROR_INSUFFICIENT_BUFFER);
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return needed;
}
