// Length, copy, compare, search and case functions on WCHAR strings.
#include "platform/base/wstr.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/base/utf.h"

namespace pl {
namespace {

// Upper-case partner of a folded letter: the inverse of pl::FoldCase on the
// ASCII and Latin-1 letters it folds.
WCHAR UpperCase(WCHAR c) {
  if (c >= u'a' && c <= u'z') return static_cast<WCHAR>(c - 32);
  // U+00E0..U+00FE, except the division sign U+00F7.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
  // U+00DF and U+00FF fall through to here because their capitals are not Latin-1 letters at a
  // distance of 32.
  return c;
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Compares at most n units after mapping each through `map`.
template <typename Char, typename Map>
int CompareMapped(const Char* a, const Char* b, size_t n, Map map) {
  // Callers without a length pass SIZE_MAX as n, so the loop then ends only at a difference or a
  // shared terminator.
  for (size_t i = 0; i < n; ++i) {
    // Plain char may be signed: byte 0xE9 would read as -23 and sort before 'A', while the
    // unsigned cast makes it 233.
    const int ca = static_cast<std::make_unsigned_t<Char>>(map(a[i]));
    const int cb = static_cast<std::make_unsigned_t<Char>>(map(b[i]));
    if (ca != cb) return ca - cb;
    // Both units are equal here, so a zero means both strings end together; a shorter string has
    // already differed at its terminator.
    if (ca == 0) return 0;
  }
  return 0;
}

WCHAR Same(WCHAR c) { return c; }

}  // namespace
}  // namespace pl

size_t wcslen(const WCHAR* s) {
  const WCHAR* p = s;
  while (*p) ++p;
  return static_cast<size_t>(p - s);
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  // The length is measured before any unit moves and memmove allows overlap, so wcscat of a string
  // onto itself also works.
  std::memmove(dst, src, (wcslen(src) + 1) * sizeof(WCHAR));
  return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
  WCHAR* out = dst + wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) out[i] = src[i];
  // The terminator comes on top of the n units, so dst needs room for wcslen(dst) + n + 1 units.
  out[i] = 0;
  return dst;
}

WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) return nullptr;
  const size_t bytes = (wcslen(s) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}

int wcscmp(const WCHAR* a, const WCHAR* b) { return pl::CompareMapped(a, b, SIZE_MAX, pl::Same); }

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) { return pl::CompareMapped(a, b, n, pl::Same); }

int _wcsicmp(const WCHAR* a, const WCHAR* b) { return _wcsnicmp(a, b, SIZE_MAX); }

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  // This is tested before n, so a NULL gives _NLSCMPERROR even for n = 0 or two NULLs. The value
  // is positive and reads as "greater" to a caller that checks only the sign.
  if (!a || !b) return _NLSCMPERROR;
  return pl::CompareMapped(a, b, n, pl::FoldCase);
}

int _stricmp(const char* a, const char* b) { return _strnicmp(a, b, SIZE_MAX); }

int _strnicmp(const char* a, const char* b, size_t n) {
  if (!a || !b) return _NLSCMPERROR;
  return pl::CompareMapped(a, b, n, pl::AsciiLower);
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // Matching before the end test is what lets a search for NUL succeed.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}

// The cast selects the const overload; without it this function would call itself forever.
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}

WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle) {
  const size_t n = wcslen(needle);
  if (n == 0) return haystack;
  // Near the end of haystack, wcsncmp stops at the terminator, which differs from the needle's
  // unit there, so nothing beyond it is read.
  for (; *haystack; ++haystack)
    if (*haystack == *needle && wcsncmp(haystack, needle, n) == 0) return haystack;
  return nullptr;
}

WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle) {
  return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(haystack), needle));
}

WCHAR towlower(WCHAR c) { return pl::FoldCase(c); }

WCHAR towupper(WCHAR c) { return pl::UpperCase(c); }

int iswdigit(WCHAR c) { return c >= u'0' && c <= u'9'; }

int iswspace(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
