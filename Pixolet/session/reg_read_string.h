// Reg_ReadString: one text value of the registry, shared by the library
// and the camera program.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// Characters of the buffer Reg_ReadString fills, terminator included.
inline constexpr int32_t kRegStringChars = 260;

// Reads the REG_SZ value `name` of root\subKey into out (kRegStringChars
// WCHARs). 1 when read; 0 when the key or value is missing, the value is
// not REG_SZ or longer than the buffer. out always holds a terminated text
// inside its kRegStringChars (empty unless read); NULL out answers 0.
int32_t Reg_ReadString(HKEY root, const WCHAR* subKey, const WCHAR* name, WCHAR* out);
