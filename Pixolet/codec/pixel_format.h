// Queries on PixelFormat codes: storage bits of a packed pixel, plane
// count, and the descriptor that the converters work from.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Storage size of one pixel of a packed format in bits (a row of width w
// takes ((bits x w + 31) / 32) x 4 bytes); 0 for planar formats and for
// codes without a descriptor.
int32_t PixelFormat_SampleBits(PixelFormat code);
// 1 for the packed formats, 3 for the planar ones, 0 for other codes.
int32_t PixelFormat_Planes(PixelFormat code);
// Zero-fills *desc and fills it for the code; 3 for a code without a
// descriptor (desc stays zero); 2 for a NULL desc; 0.
ResultCode PixelFormat_Describe(PixelFormat code, PixelFormatDesc* desc);
