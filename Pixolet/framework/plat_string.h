// The runtime library's memory and string functions as the library calls
// them: its code calls none of them directly. Wide strings are WCHAR
// (UTF-16); counts are in WCHARs.
#pragma once

#include <cstddef>

#include "platform/base/types.h"

void* Plat_MemSet(void* target, int byte, size_t n);
void* Plat_MemCpy(void* target, const void* source, size_t n);
void* Plat_MemMove(void* target, const void* source, size_t n);
int Plat_MemCmp(const void* a, const void* b, size_t n);
size_t Plat_StrLen(const char* s);
// ASCII letters compared without case.
int Plat_StrICmp(const char* a, const char* b);

size_t Plat_WcsLen(const WCHAR* s);
WCHAR* Plat_WcsCat(WCHAR* target, const WCHAR* source);
WCHAR* Plat_WcsCpy(WCHAR* target, const WCHAR* source);
// At most n units, padded with NULs; no terminator when source has n or more.
WCHAR* Plat_WcsNCpy(WCHAR* target, const WCHAR* source, size_t n);
int Plat_WcsCmp(const WCHAR* a, const WCHAR* b);
// ASCII and Latin-1 letters compared without case.
int Plat_WcsICmp(const WCHAR* a, const WCHAR* b);
// Unsigned number in `base` (0, 2..36); *end (when given) after its digits.
ULONG Plat_WcsToUL(const WCHAR* s, WCHAR** end, int base);
// Formats into a buffer of bufferChars WCHARs, always terminated inside it.
// The number of WCHARs written without the terminator, or -1 when the
// output did not fit (it is then cut), for a NULL buffer or format, or for
// a bufferChars of 0.
int Plat_SWPrintf(WCHAR* buffer, size_t bufferChars, const WCHAR* format, ...);
