// The wide formatter: conversions, flags, widths, precisions, and the
// answer and terminator when the buffer is too small.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"

namespace {

constexpr size_t kRoom = 256;
constexpr WCHAR kSentinel = 0xA5A5;

// The text swprintf made (as UTF-8), or a marker when it answered
// something other than the text's length.
template <typename... A>
std::string Fmt(const WCHAR* format, A... args) {
  // The buffer is not initialised, so reading it as text relies on the formatter having stored a
  // terminator, even when it answers -1.
  WCHAR buffer[kRoom];
  const int n = swprintf(buffer, kRoom, format, args...);
  const std::u16string text(buffer);
  // The string ends at the first zero unit, so an answer that disagrees with the stored text, -1
  // included, becomes a marker such as "<answer -1>" that matches no wanted text.
  if (n != static_cast<int>(text.size())) return "<answer " + std::to_string(n) + ">";
  return pl::Utf16ToUtf8(text);
}

struct Case {
  const char* format;  // for the failure message
  std::string got;
  const char* want;
};
// The wanted text comes first here but last in Case. #format keeps the literal as spelled in the
// source, u prefix included. Fmt(format, __VA_ARGS__) needs at least one argument after the
// format, even if no conversion reads it.
#define CASE(want, format, ...) \
  Case { #format, Fmt(format, __VA_ARGS__), want }

void ExpectAll(std::initializer_list<Case> cases) {
  // The list is built before this loop runs, so every case has already been formatted when the
  // first comparison is made, and a mismatch does not stop the later ones.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << "format " << c.format;
}

TEST(WFormat, SignedIntegersWithFlagsWidthAndPrecision) {
  // Where flags collide, '-' cancels '0', '+' wins over the space, and a precision switches '0'
  // padding off: "%08.5d" of 42 makes five digits, then fills to eight with spaces. The sign
  // counts towards the width, so "%05d" of -42 is "-0042". Precision 0 prints no digits for the
  // value 0.
  ExpectAll({
      CASE("42", u"%d", 42),           CASE("-42", u"%i", -42),      CASE("-2147483648", u"%d", INT_MIN),
      CASE("   42", u"%5d", 42),       CASE("42   |", u"%-5d|", 42), CASE("-0042", u"%05d", -42),
      CASE("-42  |", u"%-05d|", -42),  CASE("+42", u"%+d", 42),      CASE("-42", u"%+d", -42),
      CASE(" 42", u"% d", 42),         CASE("+5", u"%+ d", 5),       CASE("+0042", u"%+05d", 42),
      CASE("00042", u"%.5d", 42),      CASE("-00042", u"%.5d", -42), CASE("   00042", u"%8.5d", 42),
      CASE("   00042", u"%08.5d", 42), CASE("07", u"%.2d", 7),       CASE("12345", u"%.2d", 12345),
      CASE("[]", u"[%.0d]", 0),        CASE("[   ]", u"[%3.0d]", 0), CASE("[0]", u"[%.1d]", 0),
  });
}

TEST(WFormat, UnsignedHexAndOctal) {
  // A '#' prefix counts towards the width: "%#010x" of 255 is "0x" plus eight digits. It is left
  // off for the value 0. For octal, '#' only ensures one leading zero, so "%#.5o" of 8 stays
  // "00010" and "%#.0o" of 0 still prints "0". '+' and space have no effect on unsigned
  // conversions.
  ExpectAll({
      CASE("4294967295", u"%u", 0xFFFFFFFFu),
      CASE("4294967295", u"%u", -1),
      CASE("beef", u"%x", 0xBEEFu),
      CASE("BEEF", u"%X", 0xBEEFu),
      CASE("00000ABC", u"%08X", 0xABCu),
      CASE("FFFFFFD6", u"%X", -42),
      CASE("0xff", u"%#x", 255u),
      CASE("0XFF", u"%#X", 255u),
      CASE("0", u"%#x", 0u),
      CASE("0x000000ff", u"%#010x", 255u),
      CASE("0x0001f", u"%#.5x", 0x1Fu),
      CASE("10", u"%o", 8u),
      CASE("010", u"%#o", 8u),
      CASE("0", u"%#o", 0u),
      CASE("0", u"%#.0o", 0u),
      CASE("00010", u"%#.5o", 8u),
      CASE("42", u"%+u", 42u),
      CASE("42", u"% u", 42u),
  });
}

TEST(WFormat, SizeModifiersReadTheRightWidth) {
  // Short modifiers keep only the low bits of the promoted int: 65541 under h is 5, and 0x1FF
  // under hh is ff. The l modifier reads 32 bits, which is why plain int arguments suit it here.
  // The %Iu and %zu rows expect the 64-bit maximum, so they hold only where size_t is 64 bits
  // wide.
  ExpectAll({
      CASE("-1", u"%hd", 65535),
      CASE("5", u"%hu", 65536 + 5),
      CASE("-1", u"%hhd", 255),
      CASE("ff", u"%hhx", 0x1FF),
      CASE("-5", u"%ld", -5),
      CASE("ffffffff", u"%lx", 0xFFFFFFFFu),
      CASE("-9223372036854775808", u"%lld", INT64_MIN),
      CASE("18446744073709551615", u"%I64u", UINT64_MAX),
      CASE("123456789ABCDEF0", u"%I64X", 0x123456789ABCDEF0ull),
      CASE("-7", u"%I32d", -7),
      CASE("18446744073709551615", u"%Iu", SIZE_MAX),
      CASE("18446744073709551615", u"%zu", SIZE_MAX),
      CASE("7fffffffffffffff", u"%jx", INT64_MAX),
      // A 64-bit argument does not disturb the ones after it.
      CASE("1 2 3", u"%d %I64d %d", 1, int64_t{2}, 3),
  });
}

TEST(WFormat, StarWidthAndPrecisionTakeArguments) {
  // Arguments are taken in the order width, precision, value. A negative width means '-' with its
  // absolute value, so -5 pads 42 on the right to five. A negative precision counts as none given.
  ExpectAll({
      CASE("   42", u"%*d", 5, 42),
      CASE("42   |", u"%-*d|", 5, 42),
      CASE("42   |", u"%*d|", -5, 42),
      CASE("0007", u"%.*d", 4, 7),
      CASE("7", u"%.*d", -1, 7),
      CASE("  ab", u"%*.*s", 4, 2, u"abcdef"),
  });
}

TEST(WFormat, StringsWideAndNarrow) {
  // Typed variables make Fmt pass real string pointers; a bare nullptr would be deduced as
  // std::nullptr_t.
  const WCHAR* nullWide = nullptr;
  const char* nullNarrow = nullptr;
  // Plain %s takes wide text and %S narrow text, while an h or l modifier overrides both. A null
  // pointer prints as "(null)" and obeys width and precision like other text, hence "(nu" for
  // "%.3s". The '0' flag pads strings with zeros too, unless '-' is given.
  ExpectAll({
      CASE("abc", u"%s", u"abc"),
      CASE("abc", u"%ls", u"abc"),
      CASE("abc", u"%ws", u"abc"),
      CASE("abc", u"%hs", "abc"),
      CASE("abc", u"%S", "abc"),
      CASE("abc", u"%lS", u"abc"),
      CASE("abc", u"%hS", "abc"),
      CASE("  abc|", u"%5s|", u"abc"),
      CASE("abc  |", u"%-5s|", u"abc"),
      CASE("00abc", u"%05s", u"abc"),
      CASE("abc  |", u"%-05s|", u"abc"),
      CASE("ab", u"%.2s", u"abcdef"),
      CASE("    a", u"%5.1s", u"abc"),
      CASE("ab", u"%.2hs", "abcdef"),
      CASE("", u"%s", u""),
      CASE("(null)", u"%s", nullWide),
      CASE("(null)", u"%hs", nullNarrow),
      CASE("(nu", u"%.3s", nullWide),
      CASE("  (null)", u"%8S", nullNarrow),
      // Narrow text is read as code page 1252.
      CASE("é€", u"%hs", "\xE9\x80"),
      CASE("\xE2\x82\xAC\xF0\x9F\x98\x80", u"%s", u"\u20AC\U0001F600"),
  });
}

TEST(WFormat, CharactersWideAndNarrow) {
  // A char is promoted to int when passed, so 0x80 arrives negative where char is signed. The
  // formatter has to use only its low byte to reach the euro sign of code page 1252.
  ExpectAll({
      CASE("Z", u"%c", u'Z'),
      CASE("€", u"%c", u'\u20AC'),
      CASE("€", u"%lc", u'\u20AC'),
      CASE("a", u"%hc", 'a'),
      CASE("€", u"%C", static_cast<char>(0x80)),
      CASE("  x", u"%3c", u'x'),
      CASE("x  |", u"%-3c|", u'x'),
      CASE("00x", u"%03c", u'x'),
  });
}

TEST(WFormat, LiteralTextAndPercent) {
  // The 0 is there because CASE needs an argument; neither format reads it.
  ExpectAll({
      CASE("100%", u"100%%", 0),
      CASE("é and ünïcode", u"é and ünïcode", 0),
  });
}

TEST(WFormat, FormatsTheSystemUses) {
  // In "%d.0x" the conversion ends at d, so ".0x" is literal text and not a precision.
  ExpectAll({
      CASE("Timer Window DEADBEEF", u"%s %08X", u"Timer Window", 0xDEADBEEFu),
      CASE("Size: 640x480", u"%s: %dx%d", u"Size", 640, 480),
      CASE(": 1:02:03", u": %d:%.2d:%.2d", 1, 2, 3),
      CASE(": 09:05", u": %.2d:%.2d", 9, 5),
      CASE("Image_00007", u"Image_%.5d", 7),
      CASE("Image_00007(2).jpg", u"Image_%.5d(%d).jpg", 7, 2),
      CASE("CLSID\\{93FAF72C}", u"CLSID\\%ls", u"{93FAF72C}"),
      CASE("\\Storage Card\\My Documents\\", u"\\%s\\My Documents\\", u"Storage Card"),
      CASE("Zoom: 2.0x", u"%s: %d.0x", u"Zoom", 2),
  });
}

TEST(WFormat, PointerIsUpperHexOfPointerWidth) {
  // Two digits per pointer byte, less the four spelled out below: with 8-byte pointers that is
  // twelve zeros before AB12. Null gets the same full width.
  const std::string digits(2 * sizeof(void*) - 4, '0');
  EXPECT_EQ(Fmt(u"%p", reinterpret_cast<void*>(uintptr_t{0xAB12})), digits + "AB12");
  EXPECT_EQ(Fmt(u"%p", static_cast<void*>(nullptr)), digits + "0000");
}

// Every case runs on a buffer of `count` units followed by sentinels that
// must survive.
struct TruncationCase {
  // Includes the terminator: "abc" needs 4, and 3 leaves room for "ab" only.
  size_t count;
  const char16_t* format;
  int answer;
  const char* text;
};

TEST(WFormat, TruncatesInsideCountAndAnswersMinusOne) {
  // A cut result keeps count - 1 units and a terminator, so "%08X" in 5 leaves "0000". The last
  // row asks for a padding of nearly INT_MAX units with room for one, so the padding must be
  // bounded by the buffer and not by the width.
  const TruncationCase cases[] = {
      {1, u"abc", -1, ""},         {3, u"abc", -1, "ab"},   {4, u"abc", 3, "abc"},    {5, u"%08X", -1, "0000"},
      {9, u"%08X", 8, "00000ABC"}, {4, u"%10d", -1, "   "}, {6, u"%s!", -1, "Timer"}, {2, u"%2147483647d", -1, " "},
  };
  for (const TruncationCase& c : cases) {
    WCHAR buffer[kRoom];
    std::fill(std::begin(buffer), std::end(buffer), kSentinel);
    int n = 0;
    // A variadic argument must have the type its conversion reads, so formats with %s get a string
    // and the rest an int, which "abc" ignores.
    if (std::u16string_view(c.format).find(u"%s") != std::u16string_view::npos)
      n = swprintf(buffer, c.count, c.format, u"Timer Window");
    else
      n = swprintf(buffer, c.count, c.format, 0xABC);
    EXPECT_EQ(n, c.answer) << pl::Utf16ToUtf8(c.format) << " in " << c.count;
    EXPECT_EQ(pl::Utf16ToUtf8(buffer), c.text) << pl::Utf16ToUtf8(c.format) << " in " << c.count;
    // ASSERT stops at the first overwritten unit instead of reporting each one up to kRoom.
    for (size_t i = c.count; i < kRoom; ++i) ASSERT_EQ(buffer[i], kSentinel) << "written past count at " << i;
  }
}

TEST(WFormat, CountZeroWritesNothing) {
  WCHAR buffer[4] = {kSentinel, kSentinel, kSentinel, kSentinel};
  // With count 0 there is no room even for a terminator, so the buffer must stay as it was.
  EXPECT_EQ(swprintf(buffer, 0, u"abc"), -1);
  EXPECT_EQ(buffer[0], kSentinel);
  EXPECT_EQ(swprintf(nullptr, 10, u"abc"), -1);
}

TEST(WFormat, UnsupportedConversionFailsKeepingTextBeforeIt) {
  // The last two formats end before any conversion letter.
  const char16_t* formats[] = {u"ab%f", u"ab%e", u"ab%g", u"ab%n", u"ab%y", u"ab%", u"ab%5"};
  for (const char16_t* format : formats) {
    WCHAR buffer[kRoom];
    int stored = 0;
    // Passing &stored each time gives %n a valid target, so a formatter that did honour it would
    // show up as a changed value and not as a crash.
    EXPECT_EQ(swprintf(buffer, kRoom, format, &stored), -1) << pl::Utf16ToUtf8(format);
    EXPECT_EQ(pl::Utf16ToUtf8(buffer), "ab") << pl::Utf16ToUtf8(format);
    EXPECT_EQ(stored, 0) << "%n wrote through its argument";
  }
  WCHAR buffer[4] = {kSentinel};
  EXPECT_EQ(swprintf(buffer, 4, nullptr), -1);
  // Unlike count 0, a null format with room available still leaves an empty, terminated string.
  EXPECT_EQ(buffer[0], 0);
}

// The v-forms take a va_list, which only a variadic function can make from its own arguments; this
// wrapper does so for whichever formatter it is handed.
int ViaVaList(int (*formatter)(WCHAR*, size_t, const WCHAR*, va_list), WCHAR* buffer, size_t count, const WCHAR* format,
              ...) {
  va_list args;
  va_start(args, format);
  const int n = formatter(buffer, count, format, args);
  va_end(args);
  return n;
}

TEST(WFormat, AllFourEntryPointsAgree) {
  WCHAR a[16], b[16], c[16], d[16];
  EXPECT_EQ(swprintf(a, 16, u"%s=%04d", u"n", 42), 6);
  EXPECT_EQ(_snwprintf(b, 16, u"%s=%04d", u"n", 42), 6);
  EXPECT_EQ(ViaVaList(vswprintf, c, 16, u"%s=%04d", u"n", 42), 6);
  EXPECT_EQ(ViaVaList(_vsnwprintf, d, 16, u"%s=%04d", u"n", 42), 6);
  for (const WCHAR* out : {a, b, c, d}) EXPECT_EQ(pl::Utf16ToUtf8(out), "n=0042");
  // Three units hold "n=" and a terminator, so the underscore forms must also answer -1 when cut.
  // This reuses b and d, so it has to follow the loop that reads them.
  EXPECT_EQ(_snwprintf(b, 3, u"%s=%04d", u"n", 42), -1);
  EXPECT_EQ(ViaVaList(_vsnwprintf, d, 3, u"%s=%04d", u"n", 42), -1);
}

}  // namespace
