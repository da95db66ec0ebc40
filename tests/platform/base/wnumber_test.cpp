// Number parsing: bases, signs, white space, end pointers and clamping on
// overflow to the device's 32-bit long.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"

namespace {

// One input with everything a parse can report; an endOffset of 0 means no number was found.
struct ParseCase {
  const char16_t* text;
  int base;
  int64_t value;
  size_t endOffset;  // units from the start to *end
  int error;         // errno after the call (0: untouched)
};

template <typename Parse>
void ExpectParses(const ParseCase& c, Parse parse) {
  WCHAR* end = nullptr;
  // A successful parse leaves errno alone, so an ERANGE left over from an earlier row would
  // otherwise fail this one.
  errno = 0;
  // 64 bits hold the results of both parsers without overlap: 0xFFFFFFFF from wcstoul stays
  // 4294967295 and is not confused with -1 from wcstol.
  const int64_t value = parse(c.text, &end, c.base);
  const std::string where = pl::Utf16ToUtf8(c.text) + " base " + std::to_string(c.base);
  EXPECT_EQ(value, c.value) << where;
  EXPECT_EQ(static_cast<size_t>(end - c.text), c.endOffset) << where;
  EXPECT_EQ(errno, c.error) << where;
}

TEST(WNumber, WcstolBasesSignsAndEnds) {
  // Without any digit the end pointer returns to the very start, even past white space or a sign,
  // as for " -". A prefix counts only if a digit follows: "0x" parses as the lone 0 and ends at 1.
  // Base 0 reads "08" as octal, so it stops before the 8.
  const ParseCase cases[] = {
      {u"42", 10, 42, 2, 0},
      {u"  -42xyz", 10, -42, 5, 0},
      {u"\t\n\v\f\r +17", 10, 17, 9, 0},
      {u"0x1A", 16, 26, 4, 0},
      {u"1a", 16, 26, 2, 0},
      {u"0X1a", 0, 26, 4, 0},
      {u"-0x10", 0, -16, 5, 0},
      {u"0x", 16, 0, 1, 0},
      {u"0xg", 0, 0, 1, 0},
      {u"017", 0, 15, 3, 0},
      {u"017", 10, 17, 3, 0},
      {u"08", 0, 0, 1, 0},
      {u"101", 2, 5, 3, 0},
      {u"zZ", 36, 35 * 36 + 35, 2, 0},
      {u"0x1A", 10, 0, 1, 0},
      {u"", 10, 0, 0, 0},
      {u"   ", 10, 0, 0, 0},
      {u" -", 10, 0, 0, 0},
      {u"+x", 0, 0, 0, 0},
      {u"abc", 10, 0, 0, 0},
      {u"\u0661", 10, 0, 0, 0},  // only ASCII digits count
  };
  for (const ParseCase& c : cases) ExpectParses(c, [](const WCHAR* s, WCHAR** e, int b) { return wcstol(s, e, b); });
}

TEST(WNumber, WcstolClampsAtTheDevicesLongRange) {
  // Overflow does not stop the scan: all 26 digits are consumed and the end lands just before "
  // tail". The exact limits themselves must not set ERANGE.
  const ParseCase cases[] = {
      {u"2147483647", 10, INT32_MAX, 10, 0},
      {u"2147483648", 10, INT32_MAX, 10, ERANGE},
      {u"-2147483648", 10, INT32_MIN, 11, 0},
      {u"-2147483649", 10, INT32_MIN, 11, ERANGE},
      {u"0x7FFFFFFF", 16, INT32_MAX, 10, 0},
      {u"0x80000000", 16, INT32_MAX, 10, ERANGE},
      {u"99999999999999999999999999 tail", 10, INT32_MAX, 26, ERANGE},
      {u"-99999999999999999999999999", 10, INT32_MIN, 27, ERANGE},
  };
  for (const ParseCase& c : cases) ExpectParses(c, [](const WCHAR* s, WCHAR** e, int b) { return wcstol(s, e, b); });
}

TEST(WNumber, WcstoulRangeAndNegation) {
  // The range check applies to the digits before the minus sign. "-4294967295" fits and wraps
  // modulo 2^32 to 1 without error, while "-4294967296" is out of range and gives the maximum.
  const ParseCase cases[] = {
      {u"4294967295", 10, 0xFFFFFFFF, 10, 0},
      {u"4294967296", 10, 0xFFFFFFFF, 10, ERANGE},
      {u"FFFFFFFF", 16, 0xFFFFFFFF, 8, 0},
      {u"deadBEEF", 16, 0xDEADBEEF, 8, 0},
      {u"0x100000000", 0, 0xFFFFFFFF, 11, ERANGE},
      {u"-1", 10, 0xFFFFFFFF, 2, 0},
      {u"-4294967295", 10, 1, 11, 0},
      {u"-4294967296", 10, 0xFFFFFFFF, 11, ERANGE},
      {u"90840302", 16, 0x90840302, 8, 0},
      {u"90840302x", 16, 0x90840302, 8, 0},
      {u"q", 16, 0, 0, 0},
  };
  for (const ParseCase& c : cases) ExpectParses(c, [](const WCHAR* s, WCHAR** e, int b) { return wcstoul(s, e, b); });
}

TEST(WNumber, InvalidBaseAnswersZeroWithEinval) {
  // These lie just outside the accepted bases, 0 and 2 to 36. The end pointer must still be set,
  // to the start of the text, and a null end pointer is allowed.
  for (int base : {-1, 1, 37}) {
    WCHAR* end = nullptr;
    errno = 0;
    const WCHAR* text = u"12";
    EXPECT_EQ(wcstol(text, &end, base), 0) << base;
    EXPECT_EQ(end, text);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(wcstoul(text, nullptr, base), 0u) << base;
    EXPECT_EQ(errno, EINVAL);
  }
}

// The base is fixed at 10, so "010" is 10 and "0x10" stops at the x with 0. Both functions share
// the expected column because they clamp at the same 32-bit limits.
TEST(WNumber, WtoiAndWtolAreDecimalAndClamp) {
  struct {
    const char16_t* text;
    int value;
  } const cases[] = {
      {u"123abc", 123},
      {u" -7", -7},
      {u"0x10", 0},
      {u"010", 10},
      {u"abc", 0},
      {u"2147483647", INT_MAX},
      {u"", 0},
      {u"99999999999", INT_MAX},
      {u"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_wtoi(c.text), c.value) << pl::Utf16ToUtf8(c.text);
    EXPECT_EQ(_wtol(c.text), c.value) << pl::Utf16ToUtf8(c.text);
  }
}

}  // namespace
