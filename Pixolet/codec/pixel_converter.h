// PixelConverter: converts rectangles between two pixel formats. Two
// packed formats (descriptor kinds up to 256) get a RowConverter, row by
// row at 1:1; a planar format on either side gets a YuvConverter, which
// also scales.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/row_converter.h"
#include "Pixolet/codec/yuv_converter.h"

// kind of a PixelConverter.
enum : int32_t {
  kPixelConverterYuv = 0,
  kPixelConverterRow = 1,
};

struct PixelConverter {
  YuvConverter* yuv;
  RowConverter* row;
  int32_t kind;
};

// A new converter from the source format to the destination format, or
// NULL when no converter can be made for the pair or memory runs out. A
// row converter (code: destination bits | source bits << 16, bit 31 for a
// grey source; not adaptive; no palettes) reads 16- and 32-bit sources
// with the source descriptor's masks when it has them. From the process
// heap.
PixelConverter* PixelConverter_Create(const ConverterOptions* options, const Rect* destinationRect,
                                      const PixelFormatDesc* destinationDesc, const Rect* sourceRect,
                                      const PixelFormatDesc* sourceDesc);
// YUV converter: YuvConverter_Run with all arguments and its result. Row
// converter: bottom - top rows of right - left pixels of the destination
// rectangle, from the first source plane into the first destination plane,
// both advanced by their first strides (the source rectangle is not used);
// the first failing row's result, else 0. 2 for NULL arguments.
ResultCode PixelConverter_Run(PixelConverter* converter, uint8_t* const* destinationPlanes,
                              const Rect* destinationRect, const int32_t* destinationStrides,
                              const Rect* sourceRect, const uint8_t* const* sourcePlanes,
                              const int32_t* sourceStrides);
// Row converter: RowConverter_SelectOverlay and its result; else 3.
ResultCode PixelConverter_SetOverlay(PixelConverter* converter, int32_t mode);
// Row converter: RowConverter_SetPalettes and its result; else 3.
ResultCode PixelConverter_SetPalettes(PixelConverter* converter, const uint8_t* sourcePalette, int32_t sourceEntries,
                                      const uint8_t* destinationPalette, int32_t destinationEntries);
// Row converter: forwarded, 0; else 3. 2 for a NULL converter.
ResultCode PixelConverter_SetMode(PixelConverter* converter, uint8_t modeByte);
ResultCode PixelConverter_SetMasks(PixelConverter* converter, const uint32_t* masks);
// Destroys the row or YUV converter and the record; NULL does nothing.
void PixelConverter_Destroy(PixelConverter* converter);
