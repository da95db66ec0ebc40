// The device runtime's wide formatter: swprintf and its relatives, with
// count = the buffer size in WCHARs, the terminator always inside it.
#include <climits>
#include <cstdarg>
#include <cstdint>

#include "platform/base/wstr.h"

namespace pl {
namespace {

constexpr WCHAR kNullText[] = u"(null)";
constexpr int kNoPrecision = -1;
// Widths and precisions beyond this are clamped; no buffer holds them.
constexpr int kMaxField = INT_MAX / 10 - 10;
// Room for the digits of a 64-bit value in base 8 (22) and a spare.
constexpr size_t kDigitRoom = 24;

// The argument's size, from the modifiers h, hh, l, w, ll, I64, j, I32, I, z, t.
enum class ArgSize { kDefault, kChar, kShort, kLong, kLongLong, kPointer };

struct Conversion {
  bool left = false;   // '-'
  bool zero = false;   // '0'
  bool plus = false;   // '+'
  bool space = false;  // ' '
  bool alt = false;    // '#'
  int width = 0;
  int precision = kNoPrecision;
  ArgSize size = ArgSize::kDefault;
  WCHAR conversion = 0;
};

// A va_list that helper functions can share and advance.
struct Args {
  va_list list;
};

// Output into the caller's buffer; m_room keeps one unit for the terminator.
// Once a unit does not fit the sink is full and formatting stops.
class Sink {
 public:
  Sink(WCHAR* buffer, size_t count) : m_buffer(buffer), m_room(count - 1) {}

  bool Full() const { return m_full; }

  void Put(WCHAR c) {
    if (m_length < m_room)
      m_buffer[m_length++] = c;
    else
      m_full = true;
  }

  void Repeat(WCHAR c, int n) {
    for (; n > 0 && !m_full; --n) Put(c);
  }

  // Terminates the text; the length written, or -1 when formatting failed
  // or the text did not fit.
  int Finish(bool ok) {
    m_buffer[m_length] = 0;
    if (!ok || m_full || m_length > static_cast<size_t>(INT_MAX)) return -1;
    return static_cast<int>(m_length);
  }

 private:
  WCHAR* m_buffer;
  size_t m_room;
  size_t m_length = 0;
  bool m_full = false;
};

int ReadNumber(const WCHAR*& p) {
  int value = 0;
  for (; iswdigit(*p); ++p)
    if (value < kMaxField) value = value * 10 + (*p - u'0');
  return value;
}

void ReadFlags(const WCHAR*& p, Conversion* conv) {
  for (;; ++p) {
    switch (*p) {
      case u'-':
        conv->left = true;
        break;
      case u'0':
        conv->zero = true;
        break;
      case u'+':
        conv->plus = true;
        break;
      case u' ':
        conv->space = true;
        break;
      case u'#':
        conv->alt = true;
        break;
      default:
        return;
    }
  }
}

// A '*' width takes an int argument; a negative one means left-justified.
void ReadWidth(const WCHAR*& p, Args& args, Conversion* conv) {
  if (*p != u'*') {
    conv->width = ReadNumber(p);
    return;
  }
  ++p;
  const int width = va_arg(args.list, int);
  if (width < 0) conv->left = true;
  conv->width = width < 0 ? (width < -kMaxField ? kMaxField : -width) : (width > kMaxField ? kMaxField : width);
}

// A '*' precision takes an int argument; a negative one counts as none.
void ReadPrecision(const WCHAR*& p, Args& args, Conversion* conv) {
  if (*p != u'.') return;
  ++p;
  if (*p != u'*') {
    conv->precision = ReadNumber(p);
    return;
  }
  ++p;
  const int precision = va_arg(args.list, int);
  conv->precision = precision < 0 ? kNoPrecision : (precision > kMaxField ? kMaxField : precision);
}

bool StartsWith(const WCHAR* p, const char16_t* text) {
  for (; *text; ++p, ++text)
    if (*p != *text) return false;
  return true;
}

void ReadSize(const WCHAR*& p, Conversion* conv) {
  switch (*p) {
    case u'h':
      conv->size = (*++p == u'h') ? (++p, ArgSize::kChar) : ArgSize::kShort;
      return;
    case u'l':
      conv->size = (*++p == u'l') ? (++p, ArgSize::kLongLong) : ArgSize::kLong;
      return;
    case u'w':
      ++p;
      conv->size = ArgSize::kLong;
      return;
    case u'I':
      ++p;
      if (StartsWith(p, u"64")) {
        p += 2;
        conv->size = ArgSize::kLongLong;
      } else if (StartsWith(p, u"32")) {
        p += 2;
        conv->size = ArgSize::kLong;
      } else {
        conv->size = ArgSize::kPointer;
      }
      return;
    case u'z':
    case u't':
      ++p;
      conv->size = ArgSize::kPointer;
      return;
    case u'j':
      ++p;
      conv->size = ArgSize::kLongLong;
      return;
    default:
      return;
  }
}

// Reads everything after a '%' up to and including the conversion letter;
// false when the format ends inside the conversion.
bool ReadSpec(const WCHAR*& p, Args& args, Conversion* conv) {
  ReadFlags(p, conv);
  ReadWidth(p, args, conv);
  ReadPrecision(p, args, conv);
  ReadSize(p, conv);
  if (!*p) return false;
  conv->conversion = *p++;
  return true;
}

int64_t ReadSigned(Args& args, ArgSize size) {
  switch (size) {
    case ArgSize::kChar:
      return static_cast<signed char>(va_arg(args.list, int));
    case ArgSize::kShort:
      return static_cast<short>(va_arg(args.list, int));
    case ArgSize::kLongLong:
      return va_arg(args.list, long long);
    case ArgSize::kPointer:
      return va_arg(args.list, intptr_t);
    default:
      return va_arg(args.list, int);
  }
}

uint64_t ReadUnsigned(Args& args, ArgSize size) {
  switch (size) {
    case ArgSize::kChar:
      return static_cast<unsigned char>(va_arg(args.list, unsigned int));
    case ArgSize::kShort:
      return static_cast<unsigned short>(va_arg(args.list, unsigned int));
    case ArgSize::kLongLong:
      return va_arg(args.list, unsigned long long);
    case ArgSize::kPointer:
      return va_arg(args.list, uintptr_t);
    default:
      return va_arg(args.list, unsigned int);
  }
}

// The digits of an integer conversion with their sign or base prefix.
struct Number {
  WCHAR prefix[2] = {};
  int prefixLength = 0;
  WCHAR digits[kDigitRoom] = {};  // most significant first
  int digitCount = 0;
};

void SetDigits(uint64_t value, unsigned radix, bool upper, Number* number) {
  const char16_t* alphabet = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  WCHAR reversed[kDigitRoom];
  int n = 0;
  do {
    reversed[n++] = alphabet[value % radix];
    value /= radix;
  } while (value != 0);
  for (int i = 0; i < n; ++i) number->digits[i] = reversed[n - 1 - i];
  number->digitCount = n;
}

// Pads `body` units of text to the width: blanks before (or after, when
// left-justified) and, for zero padding, zeros between prefix and digits.
void EmitNumber(Sink& sink, const Conversion& conv, const Number& number, int zeros) {
  const int body = number.prefixLength + zeros + number.digitCount;
  const int blanks = conv.width > body ? conv.width - body : 0;
  if (!conv.left) sink.Repeat(u' ', blanks);
  for (int i = 0; i < number.prefixLength; ++i) sink.Put(number.prefix[i]);
  sink.Repeat(u'0', zeros);
  for (int i = 0; i < number.digitCount; ++i) sink.Put(number.digits[i]);
  if (conv.left) sink.Repeat(u' ', blanks);
}

// Precision is the minimum number of digits; a zero value with precision 0
// has none. The '0' flag pads to the width only without a precision.
void FormatInteger(Sink& sink, const Conversion& conv, uint64_t magnitude, bool negative, unsigned radix) {
  Number number;
  const bool upper = conv.conversion == u'X' || conv.conversion == u'p';
  if (magnitude != 0 || conv.precision != 0) SetDigits(magnitude, radix, upper, &number);
  if (negative || conv.plus || conv.space) {
    number.prefix[number.prefixLength++] = negative ? u'-' : (conv.plus ? u'+' : u' ');
  } else if (conv.alt && radix == 16 && magnitude != 0) {
    number.prefix[number.prefixLength++] = u'0';
    number.prefix[number.prefixLength++] = conv.conversion;
  }
  int zeros = conv.precision > number.digitCount ? conv.precision - number.digitCount : 0;
  // '#' on octal makes the first digit a zero.
  if (conv.alt && radix == 8 && zeros == 0 && (magnitude != 0 || number.digitCount == 0)) zeros = 1;
  if (conv.zero && !conv.left && conv.precision == kNoPrecision) {
    const int fill = conv.width - number.prefixLength - number.digitCount;
    if (fill > zeros) zeros = fill;
  }
  EmitNumber(sink, conv, number, zeros);
}

// Length of at most `limit` units of a NUL-terminated text, reading no
// further than that.
template <typename Char>
int BoundedLength(const Char* text, int limit) {
  int n = 0;
  while ((limit == kNoPrecision || n < limit) && text[n]) ++n;
  return n;
}

WCHAR Widen(WCHAR c) { return c; }
WCHAR Widen(char c) { return Cp1252ToWide(static_cast<unsigned char>(c)); }

// A string or character conversion padded to the width. As in the device's
// runtime, the '0' flag pads text with zeros too (unless left-justified).
template <typename Char>
void FormatText(Sink& sink, const Conversion& conv, const Char* text, int length) {
  const int fill = conv.width > length ? conv.width - length : 0;
  if (!conv.left) sink.Repeat(conv.zero ? u'0' : u' ', fill);
  for (int i = 0; i < length && !sink.Full(); ++i) sink.Put(Widen(text[i]));
  if (conv.left) sink.Repeat(u' ', fill);
}

template <typename Char>
void FormatString(Sink& sink, const Conversion& conv, const Char* text) {
  if (!text) {
    FormatText(sink, conv, kNullText, BoundedLength(kNullText, conv.precision));
    return;
  }
  FormatText(sink, conv, text, BoundedLength(text, conv.precision));
}

// Without h or l, the lower-case letters take wide and the upper-case ones
// narrow arguments, as in the device's wide formatter.
bool NarrowArgument(const Conversion& conv) {
  if (conv.size == ArgSize::kShort) return true;
  if (conv.size == ArgSize::kLong) return false;
  return conv.conversion == u'S' || conv.conversion == u'C';
}

void FormatCharacter(Sink& sink, const Conversion& conv, Args& args) {
  const int value = va_arg(args.list, int);
  const WCHAR c = NarrowArgument(conv) ? Widen(static_cast<char>(value)) : static_cast<WCHAR>(value);
  FormatText(sink, conv, &c, 1);
}

void FormatPointer(Sink& sink, Conversion conv, Args& args) {
  conv.precision = 2 * sizeof(void*);
  conv.plus = conv.space = conv.alt = false;
  FormatInteger(sink, conv, reinterpret_cast<uintptr_t>(va_arg(args.list, void*)), false, 16);
}

void FormatSigned(Sink& sink, const Conversion& conv, Args& args) {
  const int64_t value = ReadSigned(args, conv.size);
  // The magnitude of INT64_MIN is formed in unsigned arithmetic.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  FormatInteger(sink, conv, magnitude, value < 0, 10);
}

void FormatUnsigned(Sink& sink, Conversion conv, Args& args, unsigned radix) {
  conv.plus = conv.space = false;  // signs belong to signed conversions
  FormatInteger(sink, conv, ReadUnsigned(args, conv.size), false, radix);
}

// One conversion; false for a conversion this formatter does not do.
bool Convert(Sink& sink, const Conversion& conv, Args& args) {
  switch (conv.conversion) {
    case u'%':
      sink.Put(u'%');
      return true;
    case u'd':
    case u'i':
      FormatSigned(sink, conv, args);
      return true;
    case u'u':
      FormatUnsigned(sink, conv, args, 10);
      return true;
    case u'o':
      FormatUnsigned(sink, conv, args, 8);
      return true;
    case u'x':
    case u'X':
      FormatUnsigned(sink, conv, args, 16);
      return true;
    case u'p':
      FormatPointer(sink, conv, args);
      return true;
    case u'c':
    case u'C':
      FormatCharacter(sink, conv, args);
      return true;
    case u's':
    case u'S':
      if (NarrowArgument(conv))
        FormatString(sink, conv, va_arg(args.list, const char*));
      else
        FormatString(sink, conv, va_arg(args.list, const WCHAR*));
      return true;
    default:
      return false;  // floating point, %n and unknown letters
  }
}

int Format(WCHAR* buffer, size_t count, const WCHAR* format, Args& args) {
  if (!buffer || count == 0) return -1;
  Sink sink(buffer, count);
  bool ok = format != nullptr;
  for (const WCHAR* p = format; ok && *p && !sink.Full();) {
    if (*p != u'%') {
      sink.Put(*p++);
      continue;
    }
    ++p;
    Conversion conv;
    ok = ReadSpec(p, args, &conv) && Convert(sink, conv, args);
  }
  return sink.Finish(ok);
}

}  // namespace
}  // namespace pl

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  pl::Args copy;
  va_copy(copy.list, args);
  const int result = pl::Format(buffer, count, format, copy);
  va_end(copy.list);
  return result;
}

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  return vswprintf(buffer, count, format, args);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buffer, count, format, args);
  va_end(args);
  return result;
}

int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int result = vswprintf(buffer, count, format, args);
  va_end(args);
  return result;
}
