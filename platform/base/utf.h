// UTF-16 <-> UTF-8 at the boundary with the host (file names, the registry
// database, module paths). Inside the device every text is UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace pl {

// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
inline std::string Utf16ToUtf8(const WCHAR* text) {
  return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string();
}

// Converts UTF-8 to UTF-16; malformed sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

// Simple case folding of one UTF-16 unit, as the device compares names:
// ASCII and Latin-1 letters fold to lower case.
WCHAR FoldCase(WCHAR c);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace pl
