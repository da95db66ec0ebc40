// Number parsing of WCHAR strings with the device's 32-bit long.
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/base/wstr.h"

namespace pl {
namespace {

constexpr int kMaxBase = 36;
constexpr uint64_t kUlongMax = 0xFFFFFFFFu;

// Value of a digit in bases up to 36; kMaxBase for a non-digit.
int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  return kMaxBase;
}

// The pieces of a parsed number: its magnitude saturated at `limit`.
struct Parsed {
  bool negative = false;
  bool overflow = false;
  uint64_t magnitude = 0;
};

// Reads white space, a sign, a base prefix and digits. `limit` is the
// largest magnitude the caller can represent; greater values set overflow.
// Answers the end of the digits, or s when there were none.
const WCHAR* ParseDigits(const WCHAR* s, int base, uint64_t limit, Parsed* out) {
  const WCHAR* p = s;
  while (iswspace(*p)) ++p;
  if (*p == u'+' || *p == u'-') out->negative = (*p++ == u'-');
  const bool hexPrefix = p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16;
  if ((base == 0 || base == 16) && hexPrefix) {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = (*p == u'0') ? 8 : 10;
  }
  const WCHAR* digits = p;
  for (int d; (d = DigitValue(*p)) < base; ++p) {
    if (out->overflow) continue;
    out->magnitude = out->magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (out->magnitude > limit) out->overflow = true;
  }
  return p == digits ? s : p;
}

bool ValidBase(int base) { return base == 0 || (base >= 2 && base <= kMaxBase); }

void SetEnd(WCHAR** end, const WCHAR* at) {
  if (end) *end = const_cast<WCHAR*>(at);
}

// A signed parse clamped to [min, max].
int64_t ParseSigned(const WCHAR* s, WCHAR** end, int base, int64_t min, int64_t max) {
  if (!ValidBase(base)) {
    errno = EINVAL;
    SetEnd(end, s);
    return 0;
  }
  Parsed parsed;
  const uint64_t limit = static_cast<uint64_t>(max) + 1;  // |min|
  SetEnd(end, ParseDigits(s, base, limit, &parsed));
  if (parsed.negative) {
    if (parsed.overflow) {
      errno = ERANGE;
      return min;
    }
    return -static_cast<int64_t>(parsed.magnitude);
  }
  if (parsed.overflow || parsed.magnitude > static_cast<uint64_t>(max)) {
    errno = ERANGE;
    return max;
  }
  return static_cast<int64_t>(parsed.magnitude);
}

}  // namespace
}  // namespace pl

LONG wcstol(const WCHAR* s, WCHAR** end, int base) {
  return static_cast<LONG>(pl::ParseSigned(s, end, base, INT32_MIN, INT32_MAX));
}

ULONG wcstoul(const WCHAR* s, WCHAR** end, int base) {
  if (!pl::ValidBase(base)) {
    errno = EINVAL;
    pl::SetEnd(end, s);
    return 0;
  }
  pl::Parsed parsed;
  pl::SetEnd(end, pl::ParseDigits(s, base, pl::kUlongMax, &parsed));
  if (parsed.overflow) {
    errno = ERANGE;
    return static_cast<ULONG>(pl::kUlongMax);
  }
  // A minus sign negates in unsigned arithmetic, as the C function does.
  const auto value = static_cast<ULONG>(parsed.magnitude);
  return parsed.negative ? static_cast<ULONG>(0u - value) : value;
}

int _wtoi(const WCHAR* s) { return static_cast<int>(pl::ParseSigned(s, nullptr, 10, INT_MIN, INT_MAX)); }

LONG _wtol(const WCHAR* s) { return wcstol(s, nullptr, 10); }
