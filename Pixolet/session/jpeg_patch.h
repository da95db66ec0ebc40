// Patching the frame height of a finished JPEG file in place (a panorama
// knows its height only at its end).
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// From the stream's start: 3 unless it begins FF D8; then marker by marker
// up to the first SOFn, whose height is overwritten big-endian (0). EOI or
// SOS first: 0, nothing written. 1 for a marker length below 2, data that
// ends or a marker that cannot be skipped; 0x1007 when the height cannot be
// written; 2 for a NULL stream.
ResultCode Jpeg_PatchHeight(Stream* stream, int32_t height);
