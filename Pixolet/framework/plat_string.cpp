/*
 * Passes each call on to the matching runtime or wide-string function without checks of its own,
 * so the preconditions of those functions hold for callers here too. Plat_SWPrintf is the one that
 * does more, since it has to turn its variable arguments into a list first.
 */
#include "Pixolet/framework/plat_string.h"

#include <cstdarg>
#include <cstring>

#include "platform/base/wstr.h"

void* Plat_MemSet(void* target, int byte, size_t n) { return std::memset(target, byte, n); }

// The two ranges must not overlap; Plat_MemMove takes those that may.
void* Plat_MemCpy(void* target, const void* source, size_t n) { return std::memcpy(target, source, n); }

void* Plat_MemMove(void* target, const void* source, size_t n) { return std::memmove(target, source, n); }

int Plat_MemCmp(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n); }

size_t Plat_StrLen(const char* s) { return std::strlen(s); }

int Plat_StrICmp(const char* a, const char* b) { return _stricmp(a, b); }

size_t Plat_WcsLen(const WCHAR* s) { return wcslen(s); }

WCHAR* Plat_WcsCat(WCHAR* target, const WCHAR* source) { return wcscat(target, source); }

// The target needs room for the terminator as well: 8 characters take 9 WCHARs.
WCHAR* Plat_WcsCpy(WCHAR* target, const WCHAR* source) { return wcscpy(target, source); }

WCHAR* Plat_WcsNCpy(WCHAR* target, const WCHAR* source, size_t n) { return wcsncpy(target, source, n); }

int Plat_WcsCmp(const WCHAR* a, const WCHAR* b) { return wcscmp(a, b); }

int Plat_WcsICmp(const WCHAR* a, const WCHAR* b) { return _wcsicmp(a, b); }

ULONG Plat_WcsToUL(const WCHAR* s, WCHAR** end, int base) { return wcstoul(s, end, base); }

int Plat_SWPrintf(WCHAR* buffer, size_t bufferChars, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is held in a variable so that va_end runs before the return.
  const int written = vswprintf(buffer, bufferChars, format, args);
  va_end(args);
  return written;
}
