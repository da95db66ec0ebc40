// Wide strings of the device: the runtime library's WCHAR (UTF-16) string,
// number and formatting functions, and the code-page conversions.
//
// The functions carry the device runtime's names and semantics and are
// overloads on WCHAR, so they coexist with the host library's wchar_t
// versions. Lengths and counts are in WCHARs (UTF-16 units), never bytes.
#pragma once

// The host's wchar_t functions are declared (and taken into std::) before
// the WCHAR overloads below, so std::wcstol and its kin keep naming only the
// host's functions, as the standard library's own code expects.
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cwchar>
#include <cwctype>

#include "platform/base/types.h"

// ---------------------------------------------------------------------------
// Length, copy and concatenation.

size_t wcslen(const WCHAR* s);
WCHAR* wcscpy(WCHAR* dst, const WCHAR* src);
// Copies at most n units; pads with NULs up to n, and leaves dst without a
// terminator when src has n or more units.
WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n);
WCHAR* wcscat(WCHAR* dst, const WCHAR* src);
// Appends at most n units of src and always terminates.
WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n);
// A copy in memory from malloc (release with free); NULL for NULL or when
// no memory is left.
WCHAR* _wcsdup(const WCHAR* s);

// ---------------------------------------------------------------------------
// Comparison. Results are <0, 0 or >0 by the first differing unit, compared
// as unsigned 16-bit values. The case-insensitive forms fold ASCII and
// Latin-1 capitals to lower case (pl::FoldCase) before comparing; a NULL
// argument answers _NLSCMPERROR.

#define _NLSCMPERROR 2147483647

int wcscmp(const WCHAR* a, const WCHAR* b);
int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n);

// Narrow case-insensitive compares (ASCII letters only, as in the runtime's
// default locale).
int _stricmp(const char* a, const char* b);
int _strnicmp(const char* a, const char* b, size_t n);

// ---------------------------------------------------------------------------
// Search. Searching for NUL finds the terminator.

const WCHAR* wcschr(const WCHAR* s, WCHAR c);
WCHAR* wcschr(WCHAR* s, WCHAR c);
const WCHAR* wcsrchr(const WCHAR* s, WCHAR c);
WCHAR* wcsrchr(WCHAR* s, WCHAR c);
// An empty needle finds the start of the haystack.
const WCHAR* wcsstr(const WCHAR* haystack, const WCHAR* needle);
WCHAR* wcsstr(WCHAR* haystack, const WCHAR* needle);

// ---------------------------------------------------------------------------
// Characters. Case mapping covers ASCII and Latin-1 letters, the same set
// the case-insensitive compares fold; other units are returned unchanged.

WCHAR towlower(WCHAR c);
WCHAR towupper(WCHAR c);
// Decimal digits 0-9 only.
int iswdigit(WCHAR c);
// Blank, tab, line feed, vertical tab, form feed and carriage return.
int iswspace(WCHAR c);

// ---------------------------------------------------------------------------
// Numbers. The device's long is 32 bits: results clamp to LONG / ULONG
// limits on overflow and set errno to ERANGE. Leading white space and one
// sign are accepted; base 0 reads a "0x" prefix as hexadecimal and a leading
// 0 as octal, base 16 accepts an optional "0x". *end (when given) points
// after the last digit used, or to s when no digits were found. A base other
// than 0 or 2..36 answers 0 with errno EINVAL.

LONG wcstol(const WCHAR* s, WCHAR** end, int base);
ULONG wcstoul(const WCHAR* s, WCHAR** end, int base);
// Decimal, clamped to the int range on overflow.
int _wtoi(const WCHAR* s);
LONG _wtol(const WCHAR* s);

// ---------------------------------------------------------------------------
// Formatting into a buffer of `count` WCHARs.
//
// Conversions: %s %ls %ws (WCHAR*), %hs %S (char*, through code page 1252),
// %c %lc (a WCHAR passed as int), %hc %C (a char), %d %i %u %x %X %o, %p,
// %%. Size modifiers h, hh, l and w (32 bits, as on the device), ll, I64
// and j (64 bits), I32, and I, z and t (pointer-sized). Flags - 0 + blank #,
// width and precision, both also as *. Precision on integers is the minimum
// number of digits (the '0' flag then pads with blanks), on strings the
// maximum number of characters; '0' pads strings and characters with zeros.
// %p prints the pointer in upper-case hexadecimal, 2 * sizeof(void*) digits.
// A NULL string prints "(null)".
//
// The output is always NUL-terminated inside count. The answer is the number
// of WCHARs written without the terminator, or -1 when the output did not
// fit (it is then truncated and terminated), when count is 0 (nothing is
// written), when buffer or format is NULL, or when the format holds a
// conversion this formatter does not do (floating point, %n); the text up to
// that conversion is kept.

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);

// ---------------------------------------------------------------------------
// Code pages. The device's ANSI (and OEM) code page is Windows-1252.

#define CP_ACP 0u
#define CP_OEMCP 1u
#define CP_THREAD_ACP 3u
#define CP_UTF8 65001u

#define MB_PRECOMPOSED 0x00000001u
#define MB_COMPOSITE 0x00000002u
#define MB_USEGLYPHCHARS 0x00000004u
#define MB_ERR_INVALID_CHARS 0x00000008u

#define WC_DISCARDNS 0x00000010u
#define WC_SEPCHARS 0x00000020u
#define WC_DEFAULTCHAR 0x00000040u
#define WC_ERR_INVALID_CHARS 0x00000080u
#define WC_COMPOSITECHECK 0x00000200u
#define WC_NO_BEST_FIT_CHARS 0x00000400u

// Code pages: CP_ACP, CP_OEMCP, CP_THREAD_ACP and 1252 (Windows-1252), and
// CP_UTF8. A length of -1 means NUL-terminated: the terminator is converted
// and counted. An output size of 0 asks for the size needed. Answers the
// number of units written (or needed), or 0 with the last error set:
// ERROR_INSUFFICIENT_BUFFER (output too small; nothing is written),
// ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS, or
// ERROR_NO_UNICODE_TRANSLATION (invalid input with MB_ERR_INVALID_CHARS /
// WC_ERR_INVALID_CHARS).
//
// Invalid UTF-8 becomes U+FFFD. Characters that 1252 cannot represent
// (and unpaired surrogates) become '?' or *lpDefaultChar, and set
// *lpUsedDefaultChar; both must be NULL for CP_UTF8. Composition flags
// (MB_COMPOSITE, MB_USEGLYPHCHARS, WC_COMPOSITECHECK and its companions)
// are not supported and answer ERROR_INVALID_FLAGS.
int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte, LPWSTR lpWideCharStr,
                        int cchWideChar);
int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar, LPSTR lpMultiByteStr,
                        int cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);

namespace pl {

// The code point of a Windows-1252 byte. The five bytes 1252 leaves
// undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the same code points.
WCHAR Cp1252ToWide(unsigned char byte);
// The 1252 byte of a UTF-16 unit; false when 1252 has no such character.
bool WideToCp1252(WCHAR c, unsigned char* byte);

}  // namespace pl
