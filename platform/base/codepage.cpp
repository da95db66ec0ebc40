// Code-page conversions between narrow text and UTF-16: Windows-1252 (the
// device's ANSI code page) and UTF-8.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/base/utf.h"
#include "platform/base/wstr.h"
#include "platform/kernel/kernel.h"

namespace pl {
namespace {

constexpr UINT kCodePage1252 = 1252;
constexpr char kDefaultChar = '?';

// Code points of the 1252 bytes 0x80..0x9F; every other byte is its own
// code point. The five undefined bytes keep their C1 code points.
constexpr unsigned char kFirstHighByte = 0x80;
constexpr WCHAR kHighBytes[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};
constexpr size_t kHighByteCount = sizeof(kHighBytes) / sizeof(kHighBytes[0]);

enum class Page { kCp1252, kUtf8, kUnsupported };

Page PageOf(UINT codePage) {
  switch (codePage) {
    case CP_ACP:
    case CP_OEMCP:
    case CP_THREAD_ACP:
    case kCodePage1252:
      return Page::kCp1252;
    case CP_UTF8:
      return Page::kUtf8;
    default:
      return Page::kUnsupported;
  }
}

bool IsHighSurrogate(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Common checks of the lengths and buffers of both directions: an input
// length of -1 or 1.., an output size of 0.. with a buffer when non-zero.
bool ValidLengths(const void* input, int inputLength, const void* output, int outputSize) {
  if (!input || inputLength == 0 || inputLength < -1) return false;
  return outputSize == 0 || (outputSize > 0 && output);
}

// True when the input and output byte ranges share memory.
bool Overlap(const void* input, size_t inputBytes, const void* output, size_t outputBytes) {
  const auto in = reinterpret_cast<uintptr_t>(input);
  const auto out = reinterpret_cast<uintptr_t>(output);
  return in < out + outputBytes && out < in + inputBytes;
}

// Hands the converted text to the caller: its size for a size query, else a
// copy when it fits in outputSize units.
template <typename Text>
int Deliver(const Text& text, typename Text::value_type* output, int outputSize) {
  // No int can report a larger size.
  if (text.size() > static_cast<size_t>(INT_MAX)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  const int size = static_cast<int>(text.size());
  if (outputSize == 0) return size;
  if (size > outputSize) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(output, text.data(), text.size() * sizeof(typename Text::value_type));
  return size;
}

std::u16string Cp1252ToUtf16(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = Cp1252ToWide(static_cast<unsigned char>(bytes[i]));
  return out;
}

// 1252 bytes of UTF-16 text; a character 1252 lacks (a surrogate pair
// counts as one) becomes `fallback` and sets *usedDefault.
std::string Utf16ToCp1252(std::u16string_view text, char fallback, bool* usedDefault) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = 0;
    if (WideToCp1252(text[i], &byte)) {
      out.push_back(static_cast<char>(byte));
      continue;
    }
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;
    out.push_back(fallback);
    *usedDefault = true;
  }
  return out;
}

bool HasUnpairedSurrogate(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

// Well-formed UTF-8 survives the trip through UTF-16 unchanged; malformed
// bytes come back as the three bytes of U+FFFD.
bool IsValidUtf8(std::string_view bytes, const std::u16string& converted) { return Utf16ToUtf8(converted) == bytes; }

}  // namespace

WCHAR Cp1252ToWide(unsigned char byte) {
  const size_t high = static_cast<size_t>(byte) - kFirstHighByte;
  return high < kHighByteCount ? kHighBytes[high] : static_cast<WCHAR>(byte);
}

bool WideToCp1252(WCHAR c, unsigned char* byte) {
  if (c < kFirstHighByte || (c >= kFirstHighByte + kHighByteCount && c <= 0xFF)) {
    *byte = static_cast<unsigned char>(c);
    return true;
  }
  for (size_t i = 0; i < kHighByteCount; ++i) {
    if (kHighBytes[i] == c) {
      *byte = static_cast<unsigned char>(kFirstHighByte + i);
      return true;
    }
  }
  return false;
}

}  // namespace pl

int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar) {
  const pl::Page page = pl::PageOf(CodePage);
  if (page == pl::Page::kUnsupported || !pl::ValidLengths(lpMultiByteStr, cbMultiByte, lpWideCharStr, cchWideChar))
    return pl::Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = page == pl::Page::kUtf8 ? MB_ERR_INVALID_CHARS : (MB_PRECOMPOSED | MB_ERR_INVALID_CHARS);
  if (dwFlags & ~allowed) return pl::Fail(ERROR_INVALID_FLAGS);

  const size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  if (length > static_cast<size_t>(INT_MAX)) return pl::Fail(ERROR_INVALID_PARAMETER);
  if (pl::Overlap(lpMultiByteStr, length, lpWideCharStr, static_cast<size_t>(cchWideChar) * sizeof(WCHAR)))
    return pl::Fail(ERROR_INVALID_PARAMETER);

  const std::string_view bytes(lpMultiByteStr, length);
  if (page == pl::Page::kCp1252) return pl::Deliver(pl::Cp1252ToUtf16(bytes), lpWideCharStr, cchWideChar);
  const std::u16string wide = pl::Utf8ToUtf16(bytes);
  if ((dwFlags & MB_ERR_INVALID_CHARS) && !pl::IsValidUtf8(bytes, wide)) return pl::Fail(ERROR_NO_UNICODE_TRANSLATION);
  return pl::Deliver(wide, lpWideCharStr, cchWideChar);
}

int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  const pl::Page page = pl::PageOf(CodePage);
  if (page == pl::Page::kUnsupported || !pl::ValidLengths(lpWideCharStr, cchWideChar, lpMultiByteStr, cbMultiByte))
    return pl::Fail(ERROR_INVALID_PARAMETER);
  // UTF-8 represents every character: a default character has no meaning.
  if (page == pl::Page::kUtf8 && (lpDefaultChar || lpUsedDefaultChar)) return pl::Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = page == pl::Page::kUtf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  if (dwFlags & ~allowed) return pl::Fail(ERROR_INVALID_FLAGS);

  const size_t length = cchWideChar == -1 ? wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  if (length > static_cast<size_t>(INT_MAX)) return pl::Fail(ERROR_INVALID_PARAMETER);
  if (pl::Overlap(lpWideCharStr, length * sizeof(WCHAR), lpMultiByteStr, static_cast<size_t>(cbMultiByte)))
    return pl::Fail(ERROR_INVALID_PARAMETER);

  const std::u16string_view text(lpWideCharStr, length);
  if (page == pl::Page::kUtf8) {
    if ((dwFlags & WC_ERR_INVALID_CHARS) && pl::HasUnpairedSurrogate(text))
      return pl::Fail(ERROR_NO_UNICODE_TRANSLATION);
    return pl::Deliver(pl::Utf16ToUtf8(text), lpMultiByteStr, cbMultiByte);
  }
  bool usedDefault = false;
  const std::string bytes = pl::Utf16ToCp1252(text, lpDefaultChar ? *lpDefaultChar : pl::kDefaultChar, &usedDefault);
  if (lpUsedDefaultChar) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
  return pl::Deliver(bytes, lpMultiByteStr, cbMultiByte);
}
