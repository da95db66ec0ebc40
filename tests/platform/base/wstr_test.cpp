// Length, copy, compare, search and case mapping of WCHAR strings.
#include "platform/base/wstr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/base/utf.h"

namespace {

constexpr WCHAR kSentinel = 0xA5A5;

// The compare functions promise only the sign of their answer, so it is reduced to -1, 0 or 1
// before it is checked against a table.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(WStr, LengthCopyAndConcatenate) {
  EXPECT_EQ(wcslen(u""), 0u);
  // The euro sign is one unit, a and b one each, and the emoji a surrogate pair of two.
  EXPECT_EQ(wcslen(u"\u20ACab\U0001F600"), 5u);  // UTF-16 units, not characters

  WCHAR buffer[16];
  EXPECT_EQ(wcscpy(buffer, u"My "), buffer);
  EXPECT_EQ(wcscat(buffer, u"Pictures"), buffer);
  EXPECT_EQ(pl::Utf16ToUtf8(buffer), "My Pictures");

  WCHAR* copy = _wcsdup(buffer);
  ASSERT_NE(copy, nullptr);
  // Changing the source afterwards shows that the duplicate has its own storage, which the caller
  // releases with free.
  buffer[0] = u'X';
  EXPECT_EQ(pl::Utf16ToUtf8(copy), "My Pictures");
  free(copy);
  EXPECT_EQ(_wcsdup(nullptr), nullptr);
}

TEST(WStr, WcsncpyPadsShortSourcesAndLeavesLongOnesUnterminated) {
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), kSentinel);
  // The count is the exact number of units written: two letters and three zeros, with the sixth
  // unit untouched.
  wcsncpy(buffer, u"ab", 5);
  // The explicit length keeps the embedded zeros; building the string from the pointer alone would
  // stop at the first.
  EXPECT_EQ(std::u16string(buffer, 6), (std::u16string{u'a', u'b', 0, 0, 0, kSentinel}));

  std::fill(std::begin(buffer), std::end(buffer), kSentinel);
  // When the source fills the count no terminator is stored, so the result must not be read as a
  // string without a length.
  wcsncpy(buffer, u"abcdef", 3);
  EXPECT_EQ(std::u16string(buffer, 4), (std::u16string{u'a', u'b', u'c', kSentinel}));
}

TEST(WStr, WcsncatAppendsAtMostNAndTerminates) {
  WCHAR buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), kSentinel);
  wcscpy(buffer, u"ab");
  // Here the count limits the units appended, not the buffer size, and the terminator comes on
  // top: "cd" plus a zero makes three writes.
  wcsncat(buffer, u"cdef", 2);
  EXPECT_EQ(std::u16string(buffer, 6), (std::u16string{u'a', u'b', u'c', u'd', 0, kSentinel}));
  // A count beyond the source's length copies just the source and one terminator, with no padding
  // as in wcsncpy.
  wcsncat(buffer, u"x", 5);
  EXPECT_EQ(pl::Utf16ToUtf8(buffer), "abcdx");
}

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  size_t n;  // for the counted forms
  int sign;
};

TEST(WStr, CaseSensitiveCompares) {
  const CompareCase cases[] = {
      {u"abc", u"abc", 3, 0},  {u"abc", u"abd", 3, -1}, {u"abd", u"abc", 3, 1},      {u"ab", u"abc", 3, -1},
      {u"abc", u"ab", 3, 1},   {u"abc", u"ABC", 3, 1},  {u"abX", u"abY", 2, 0},      {u"a", u"b", 0, 0},
      {u"\uFFFF", u"a", 1, 1}, {u"", u"", 5, 0},        {u"ab", u"ab\u00E9", 5, -1},
  };
  for (const CompareCase& c : cases) {
    const std::string what = pl::Utf16ToUtf8(c.a) + " vs " + pl::Utf16ToUtf8(c.b);
    EXPECT_EQ(Sign(wcsncmp(c.a, c.b, c.n)), c.sign) << what << " n=" << c.n;
    // The uncounted compare sees the whole strings, so the expected sign applies to it only when n
    // covers both. "abX" and "abY" are equal for n = 2 but not for wcscmp, so that row is skipped
    // here.
    if (c.n >= std::max(wcslen(c.a), wcslen(c.b))) {
      EXPECT_EQ(Sign(wcscmp(c.a, c.b)), c.sign) << what;
    }
  }
}

TEST(WStr, CaseInsensitiveComparesFoldAsciiAndLatin1) {
  // Folding maps one unit to one unit, so the sharp s never becomes "ss": 0xDF is compared with
  // 's' (0x73) and the first string sorts higher.
  const CompareCase cases[] = {
      {u"ABC", u"abc", 3, 0},
      {u"\\My Documents", u"\\MY DOCUMENTS", 13, 0},
      {u"\u00C4\u00D6\u00DC\u00C0\u00DE", u"\u00E4\u00F6\u00FC\u00E0\u00FE", 5, 0},
      {u"\u00D7", u"\u00F7", 1, -1},  // multiplication and division signs are not letters
      {u"Stra\u00DFe", u"STRASSE", 7, 1},
      {u"\u0100", u"\u0101", 1, -1},  // beyond Latin-1: compared as they are
      {u"a", u"B", 1, -1},
      {u"_", u"A", 1, -1},  // compared in lower case: '_' < 'a'
      {u"abc", u"ABD", 3, -1},
      {u"ABCx", u"abcy", 3, 0},
      {u"ABCx", u"abcy", 4, -1},
      {u"ab", u"ABC", 3, -1},
      {u"x", u"y", 0, 0},
  };
  for (const CompareCase& c : cases) {
    const std::string what = pl::Utf16ToUtf8(c.a) + " vs " + pl::Utf16ToUtf8(c.b);
    EXPECT_EQ(Sign(_wcsnicmp(c.a, c.b, c.n)), c.sign) << what << " n=" << c.n;
    if (c.n >= std::max(wcslen(c.a), wcslen(c.b))) {
      EXPECT_EQ(Sign(_wcsicmp(c.a, c.b)), c.sign) << what;
    }
  }
  // Null is reported by this exact value, so the answer is not passed through Sign.
  EXPECT_EQ(_wcsicmp(nullptr, u"a"), _NLSCMPERROR);
  EXPECT_EQ(_wcsnicmp(u"a", nullptr, 1), _NLSCMPERROR);
}

TEST(WStr, NarrowCaseInsensitiveCompares) {
  EXPECT_EQ(_stricmp("Exif Info MAKE", "exif info make"), 0);
  // '_' (0x5F) lies between the upper and lower case letters, so folding to upper case would turn
  // this order round.
  EXPECT_LT(_stricmp("_", "A"), 0);
  EXPECT_GT(_stricmp("abc", "AB"), 0);
  EXPECT_EQ(_strnicmp("ABCx", "abcy", 3), 0);
  EXPECT_LT(_strnicmp("ABCx", "abcy", 4), 0);
  EXPECT_NE(_stricmp("\xC4", "\xE4"), 0);  // ASCII letters only
  EXPECT_EQ(_stricmp(nullptr, "a"), _NLSCMPERROR);
}

TEST(WStr, SearchFirstLastAndSubstring) {
  // The backslashes stand at offsets 0, 13 and 25, which the expected positions below are counted
  // from.
  const WCHAR* path = u"\\My Documents\\My Pictures\\a.jpg";
  EXPECT_EQ(wcschr(path, u'\\'), path);
  EXPECT_EQ(wcschr(path, u'M'), path + 1);
  EXPECT_EQ(wcschr(path, u'Z'), nullptr);
  // The terminator counts as part of the string, so searching for it finds the end instead of
  // failing.
  EXPECT_EQ(wcschr(path, u'\0'), path + wcslen(path));
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 25);
  EXPECT_EQ(wcsrchr(path, u'Z'), nullptr);
  EXPECT_EQ(wcsrchr(path, u'\0'), path + wcslen(path));

  EXPECT_EQ(wcsstr(path, u"My P"), path + 14);
  EXPECT_EQ(wcsstr(path, u""), path);
  EXPECT_EQ(wcsstr(path, u"jpgx"), nullptr);
  const WCHAR* repeats = u"aaab";
  // The match tried at offset 0 fails only on its third unit; the search has to resume at offset
  // 1, not after the units already compared.
  EXPECT_EQ(wcsstr(repeats, u"aab"), repeats + 1);

  // The non-const forms hand back writable pointers into the same buffer.
  WCHAR buffer[] = u"name.ext";
  WCHAR* dot = wcsrchr(buffer, u'.');
  ASSERT_NE(dot, nullptr);
  *dot = 0;
  EXPECT_EQ(pl::Utf16ToUtf8(buffer), "name");
  EXPECT_EQ(wcschr(buffer, u'a'), buffer + 1);
  EXPECT_EQ(wcsstr(buffer, u"me"), buffer + 2);
}

TEST(WStr, CaseMappingCoversAsciiAndLatin1Letters) {
  // The pairs are the ends of each letter range, where an off-by-one shows; case differs by 0x20
  // throughout.
  struct {
    WCHAR upper, lower;
  } const pairs[] = {{u'A', u'a'}, {u'Z', u'z'}, {0xC0, 0xE0}, {0xD6, 0xF6}, {0xD8, 0xF8}, {0xDE, 0xFE}};
  for (const auto& p : pairs) {
    EXPECT_EQ(towlower(p.upper), p.lower);
    EXPECT_EQ(towupper(p.lower), p.upper);
  }
  // These are neighbours of the ranges, the two signs inside the Latin-1 block, and letters such
  // as 0xFF and 0xB5 whose upper case lies beyond Latin-1, so they stay unchanged.
  for (WCHAR same : {u'@', u'[', u'`', u'{', u'1', WCHAR{0xD7}, WCHAR{0xF7}, WCHAR{0xDF}, WCHAR{0xFF}, WCHAR{0xB5},
                     WCHAR{0x100}, WCHAR{0x20AC}}) {
    EXPECT_EQ(towlower(same), same) << int(same);
    EXPECT_EQ(towupper(same), same) << int(same);
  }
  // towlower folds exactly as the case-insensitive compares do, and the two
  // mappings undo each other.
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    // The counter is wider than WCHAR so that the loop can pass 0xFFFF and end; a 16-bit counter
    // would wrap to 0.
    const auto w = static_cast<WCHAR>(c);
    ASSERT_EQ(towlower(w), pl::FoldCase(w)) << c;
    // The round trip holds only for units the first mapping changes: 'A' is its own upper case,
    // yet towlower turns it into 'a'.
    if (towupper(w) != w) {
      ASSERT_EQ(towlower(towupper(w)), w) << c;
    }
    if (towlower(w) != w) {
      ASSERT_EQ(towupper(towlower(w)), w) << c;
    }
  }
}

TEST(WStr, DigitAndSpaceClasses) {
  for (unsigned c = 0; c <= 0xFFFF; ++c) {
    const auto w = static_cast<WCHAR>(c);
    // The class functions may answer any non-zero value for a match, so the result is reduced to a
    // bool first.
    ASSERT_EQ(iswdigit(w) != 0, c >= '0' && c <= '9') << c;
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    ASSERT_EQ(iswspace(w) != 0, space) << c;
  }
}

}  // namespace
