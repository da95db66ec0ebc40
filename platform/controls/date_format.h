// Dates written in the format of a locale, as the date fields of dialogs
// show them. The device knows one locale, English (United States), which
// is the user's and the system's default; the invariant locale is known
// too.
#pragma once

#include "platform/base/types.h"

typedef DWORD LCID;

#define LOCALE_NEUTRAL 0x0000u
#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define LOCALE_EN_US 0x0409u

#define DATE_SHORTDATE 0x00000001u
#define DATE_LONGDATE 0x00000002u
#define DATE_USE_ALT_CALENDAR 0x00000004u
#define DATE_YEARMONTH 0x00000008u
#define LOCALE_NOUSEROVERRIDE 0x80000000u

// Writes `date` (the local date now when NULL) in the picture `format`, or,
// without one, in the locale's short, long or year-month format chosen by
// `flags` (short when none is chosen). Pictures: d dd ddd dddd (day,
// two-digit day, short and full weekday), M MM MMM MMMM (month likewise),
// y yy yyyy (year without century, two digits, full), g gg (era), text in
// single quotes ('' for a quote); other characters stand for themselves.
// The weekday is computed from the date; its time fields are ignored.
// Answers the WCHARs written with the terminator; with `count` 0 the WCHARs
// needed. 0 on failure, with the last error: ERROR_INVALID_PARAMETER (an
// unknown locale, a date that does not exist, a bad buffer),
// ERROR_INVALID_FLAGS (unknown or conflicting flags, or a format given
// with a format flag), ERROR_INSUFFICIENT_BUFFER.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR buffer, int count);
