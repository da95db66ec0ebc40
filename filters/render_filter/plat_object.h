// Objects of the filter live in the memory of the library's own platform
// layer (Plat_Alloc). Allocation does not throw: a `new` that finds no
// memory answers NULL.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Pixolet/framework/plat_alloc.h"

class CPlatObject {
 public:
  static void* operator new(size_t bytes) noexcept {
    return bytes <= INT32_MAX ? Plat_Alloc(nullptr, static_cast<int32_t>(bytes)) : nullptr;
  }
  static void operator delete(void* block) noexcept { Plat_Free(nullptr, block); }
};
