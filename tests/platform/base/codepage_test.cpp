// Code-page conversions: Windows-1252 and UTF-8, size queries, too small
// buffers, -1 lengths, default characters and invalid input.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"
#include "platform/kernel/kernel.h"

namespace {

// Fill values for output buffers: units that still hold them after a call were not written.
constexpr char kSentinelByte = '\x5A';
constexpr WCHAR kSentinel = 0xA5A5;

// Converts with a size query first, then into a buffer of exactly that size.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
  // The explicit length makes zero bytes inside the string ordinary data and keeps a terminator
  // out of the count.
  const int size = static_cast<int>(bytes.size());
  // A failed query returns 0 and so yields an empty string; the caller's comparison with the
  // expected text has to catch that.
  const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), size, nullptr, 0);
  std::u16string out(static_cast<size_t>(needed), u'\0');
  // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns a string.
  EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), size, out.data(), needed), needed);
  return out;
}

// Works like ToWide in the other direction. Both optional pointers go to the size query as well as
// the conversion, so they must stay null for UTF-8, which refuses them.
std::string ToNarrow(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr,
                     const char* defaultChar = nullptr) {
  const int size = static_cast<int>(text.size());
  const int needed = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, defaultChar, usedDefault);
  std::string out(static_cast<size_t>(needed), '\0');
  EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), size, out.data(), needed, defaultChar, usedDefault), needed);
  return out;
}

TEST(CodePage, Cp1252MapsEveryByteAndRoundTrips) {
  std::string all;
  // The loop variable is an int because an unsigned char could never exceed 0xFF and the loop
  // would not end.
  for (int b = 0; b <= 0xFF; ++b) all.push_back(static_cast<char>(b));
  const std::u16string wide = ToWide(CP_ACP, all);
  ASSERT_EQ(wide.size(), 256u);
  for (int b = 0; b < 0x80; ++b) EXPECT_EQ(wide[b], b);
  // From 0xA0 up, as below 0x80, byte and character code are equal; only 0x80 to 0x9F needs a
  // table.
  for (int b = 0xA0; b <= 0xFF; ++b) EXPECT_EQ(wide[b], b);
  // The last five rows are bytes to which 1252 assigns no character. They map to the control code
  // of the same value, which is what lets the full 256-byte string survive the round trip.
  struct {
    unsigned char byte;
    WCHAR code;
  } const high[] = {{0x80, 0x20AC}, {0x8A, 0x0160}, {0x8C, 0x0152}, {0x91, 0x2018}, {0x96, 0x2013}, {0x99, 0x2122},
                    {0x9F, 0x0178}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F}, {0x90, 0x0090}, {0x9D, 0x009D}};
  for (const auto& h : high) EXPECT_EQ(wide[h.byte], h.code) << int(h.byte);

  // Starts as TRUE so that the FALSE below proves the call wrote it.
  BOOL usedDefault = TRUE;
  EXPECT_EQ(ToNarrow(CP_ACP, wide, &usedDefault), all);
  EXPECT_EQ(usedDefault, FALSE);
}

TEST(CodePage, AnsiOemThreadAnd1252AreTheSamePage) {
  // One byte from the 0x80 to 0x9F range and one above it are enough to tell 1252 from plain
  // Latin-1.
  for (UINT page : {CP_ACP, CP_OEMCP, CP_THREAD_ACP, 1252u}) {
    EXPECT_EQ(ToWide(page, "\x80\xE9"), u"\u20AC\u00E9") << page;
    EXPECT_EQ(ToNarrow(page, u"\u20AC\u00E9"), "\x80\xE9") << page;
  }
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
  // The replacement is counted per character: a surrogate pair gives one '?', while two lone
  // surrogates give one each.
  struct {
    const char16_t* text;
    const char* defaultChar;
    const char* bytes;
    BOOL used;
  } const cases[] = {
      {u"plain \u00E9", nullptr, "plain \xE9", FALSE},
      {u"a\u0100b\u20AC", nullptr, "a?b\x80", TRUE},
      {u"a\u0100b", "#", "a#b", TRUE},
      {u"\u0080\u009F", nullptr, "??", TRUE},  // C1 codes whose bytes 1252 gives to other characters
      {u"\U0001F600!", nullptr, "?!", TRUE},   // a surrogate pair is one character
      {u"x\xD800y\xDC00", nullptr, "x?y?", TRUE},
  };
  for (const auto& c : cases) {
    // Neither TRUE nor FALSE, so a call that leaves the flag unwritten fails in both kinds of row.
    BOOL used = 2;
    EXPECT_EQ(ToNarrow(CP_ACP, c.text, &used, c.defaultChar), c.bytes) << pl::Utf16ToUtf8(c.text);
    EXPECT_EQ(used, c.used) << pl::Utf16ToUtf8(c.text);
  }
  // Without lpUsedDefaultChar the conversion still works.
  EXPECT_EQ(ToNarrow(CP_ACP, u"\u0100"), "?");
}

TEST(CodePage, MinusOneLengthConvertsAndCountsTheTerminator) {
  WCHAR wide[8];
  std::fill(std::begin(wide), std::end(wide), kSentinel);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 8), 4);
  // Compares five units: three letters, the terminator at index 3, and the sentinel at index 4,
  // which shows that writing stopped there.
  EXPECT_EQ(std::u16string(wide, 5), (std::u16string{u'a', u'b', u'c', 0, kSentinel}));

  // An explicit length converts just those units: no terminator is added.
  std::fill(std::begin(wide), std::end(wide), kSentinel);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 8), 3);
  // The unit where a terminator would have gone is untouched.
  EXPECT_EQ(wide[3], kSentinel);

  char narrow[8];
  std::fill(std::begin(narrow), std::end(narrow), kSentinelByte);
  // The character takes two bytes in UTF-8, and the terminator makes three.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, narrow, 8, nullptr, nullptr), 3);
  // The length 3 keeps the zero byte in the expected string; without it the string would end after
  // \xA9.
  EXPECT_EQ(std::string(narrow, 4), std::string("\xC3\xA9\0", 3) + kSentinelByte);
}

TEST(CodePage, TooSmallOutputAnswersZeroWithInsufficientBuffer) {
  struct {
    UINT page;
    const char16_t* text;
    // For the UTF-8 row: 3 bytes for the euro sign, 4 for U+1F600 and 1 for the terminator make 8.
    int fits;  // the size needed, with the terminator
  } const cases[] = {{CP_ACP, u"abc", 4}, {CP_UTF8, u"\u20AC\U0001F600", 8}};
  for (const auto& c : cases) {
    char narrow[16];
    WCHAR wide[16];
    SetLastError(0);
    // One byte short, so only the terminator lacks room; that must already fail.
    EXPECT_EQ(WideCharToMultiByte(c.page, 0, c.text, -1, narrow, c.fits - 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // ASSERT, because the bytes written here are the input of the reverse conversion below.
    ASSERT_EQ(WideCharToMultiByte(c.page, 0, c.text, -1, narrow, c.fits, nullptr, nullptr), c.fits);

    // Counts UTF-16 units, not characters: the UTF-8 row has 1 + 2 units and a terminator, 4 in
    // all.
    const int units = static_cast<int>(wcslen(c.text)) + 1;
    // Reset, or the error left by the first direction would satisfy the next check.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.page, 0, narrow, -1, wide, units - 1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_EQ(MultiByteToWideChar(c.page, 0, narrow, -1, wide, units), units);
    EXPECT_EQ(std::u16string(wide), c.text);
  }
}

TEST(CodePage, Utf8SurrogatePairsRoundTrip) {
  const std::string bytes = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, é, €, U+1F600
  const std::u16string wide = ToWide(CP_UTF8, bytes);
  // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten,
  // 0x200, give 0xDE00.
  EXPECT_EQ(wide, (std::u16string{u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(ToNarrow(CP_UTF8, wide), bytes);
  // The strict flag must not change the result for valid input.
  EXPECT_EQ(ToWide(CP_UTF8, bytes, MB_ERR_INVALID_CHARS), wide);
}

TEST(CodePage, InvalidUtf8BecomesReplacementOrFailsOnRequest) {
  // In these rows each rejected byte becomes its own U+FFFD: the two bytes of a cut-off euro sign
  // give two, not one. The first literal is split because b is a hex digit and would otherwise
  // join the \xFF escape.
  struct {
    std::string bytes;
    std::u16string wide;
  } const cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"x\xE2\x82", u"x\uFFFD\uFFFD"},          // cut short by the length
      {"\x80", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.wide);
    SetLastError(0);
    // This is only a size query, so the input has to be validated even when nothing is written.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), static_cast<int>(c.bytes.size()),
                                  nullptr, 0),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  }
  // A genuine U+FFFD in the input is valid.
  EXPECT_EQ(ToWide(CP_UTF8, "\xEF\xBF\xBD", MB_ERR_INVALID_CHARS), u"\uFFFD");
}

TEST(CodePage, UnpairedSurrogatesToUtf8) {
  // Split for the same reason as above: b would be read as part of the \xD800 escape.
  const std::u16string lone =
      u"a\xD800"
      u"b\xDC00";
  EXPECT_EQ(ToNarrow(CP_UTF8, lone),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  SetLastError(0);
  // The length 4 covers a, the lone high surrogate, b and the lone low surrogate.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone.data(), 4, nullptr, 0, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // A proper pair passes the strict flag: two units in, four bytes out.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\U0001F600", 2, nullptr, 0, nullptr, nullptr), 4);
}

TEST(CodePage, BadParametersAndFlagsAreRefused) {
  // Both buffers hold valid text and have room for the result, so each row is refused only for the
  // argument its label names.
  char narrow[8] = "abc";
  WCHAR wide[8] = u"abc";
  BOOL used = FALSE;
  struct {
    const char* what;
    // Wrapped so that the call runs inside the loop, after the error has been reset, and not while
    // the table is built. The lambdas capture the buffers by reference and share them.
    std::function<int()> call;
    DWORD error;
  } const cases[] = {
      {"NULL input", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"zero length", [&] { return MultiByteToWideChar(CP_ACP, 0, narrow, 0, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"length -2", [&] { return MultiByteToWideChar(CP_ACP, 0, narrow, -2, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"negative output", [&] { return MultiByteToWideChar(CP_ACP, 0, narrow, 3, wide, -1); }, ERROR_INVALID_PARAMETER},
      {"NULL output", [&] { return MultiByteToWideChar(CP_ACP, 0, narrow, 3, nullptr, 8); }, ERROR_INVALID_PARAMETER},
      {"unknown page", [&] { return MultiByteToWideChar(12345, 0, narrow, 3, wide, 8); }, ERROR_INVALID_PARAMETER},
      {"same buffer", [&] { return MultiByteToWideChar(CP_ACP, 0, narrow, 3, reinterpret_cast<WCHAR*>(narrow), 4); },
       ERROR_INVALID_PARAMETER},
      {"composite", [&] { return MultiByteToWideChar(CP_ACP, MB_COMPOSITE, narrow, 3, wide, 8); }, ERROR_INVALID_FLAGS},
      {"utf-8 precomposed", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, narrow, 3, wide, 8); },
       ERROR_INVALID_FLAGS},
      {"W NULL input", [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, 3, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"W zero length", [&] { return WideCharToMultiByte(CP_ACP, 0, wide, 0, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"W NULL output", [&] { return WideCharToMultiByte(CP_ACP, 0, wide, 3, nullptr, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"W negative output", [&] { return WideCharToMultiByte(CP_ACP, 0, wide, 3, narrow, -4, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"W unknown page", [&] { return WideCharToMultiByte(437, 0, wide, 3, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"W same buffer",
       [&] { return WideCharToMultiByte(CP_ACP, 0, wide, 3, reinterpret_cast<char*>(wide), 8, nullptr, nullptr); },
       ERROR_INVALID_PARAMETER},
      {"utf-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, wide, 3, narrow, 8, "?", nullptr); },
       ERROR_INVALID_PARAMETER},
      {"utf-8 used default", [&] { return WideCharToMultiByte(CP_UTF8, 0, wide, 3, narrow, 8, nullptr, &used); },
       ERROR_INVALID_PARAMETER},
      {"1252 err invalid",
       [&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, wide, 3, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
      {"composite check",
       [&] { return WideCharToMultiByte(CP_ACP, WC_COMPOSITECHECK, wide, 3, narrow, 8, nullptr, nullptr); },
       ERROR_INVALID_FLAGS},
  };
  for (const auto& c : cases) {
    // Cleared before each call so that an error from the previous row cannot pass for this one.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
}

}  // namespace
