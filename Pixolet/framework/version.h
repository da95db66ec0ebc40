// Version text of components: "major.minor build.text".
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Writes major, ".", minor, " ", build and, when text is not empty, "." and
// text (numbers in unsigned decimal). Each number must fit with room for at
// least one more character, else 9; the text is cut so that the string
// with its terminator fills the buffer when it does not fit whole. 2 when
// text or buffer is NULL or bufferChars is 0. On 9 the buffer holds "".
ResultCode Version_Format(uint32_t major, uint32_t minor, uint32_t build, const WCHAR* text, WCHAR* buffer,
                          uint32_t bufferChars);
