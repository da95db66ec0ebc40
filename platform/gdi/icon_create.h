// Icons made from pixels, for the resource loader.
//
// Internal to the platform library.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

namespace pl {

// Makes an icon of width x height pixels from 32-bit words 0xAARRGGBB, top
// row first; alpha 0 is transparent (the icon's mask), anything else drawn.
// NULL when the size is not positive or no memory is left. DestroyIcon
// frees it.
HICON Icon_Create(int width, int height, const uint32_t* argb);

}  // namespace pl
