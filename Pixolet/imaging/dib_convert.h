// Device-independent bitmaps: rows padded to whole 32-bit words, top-down
// or bottom-up (a bottom-up bitmap stores the picture's last row first).
// Dib_ConvertRect copies a rectangle between two bitmaps and converts
// between the packed RGB formats 34-39 on the way; the row helpers are the
// per-pixel steps of the DIB loader.
//
// Byte names: a 24-bit B, G, R pixel has B at byte 0. 16-bit words are
// little-endian.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Copies the smaller of the two rectangles' widths and heights (no
// scaling), rows addressed in picture coordinates (row 0 = top) through
// each side's top-down flag, strides ((width x bits + 31) / 32) x 4 with
// PixelFormat_BitsPerPixel. In place (destination == source) each row goes
// through a temporary row from `allocator`. 3 for a pair that is not
// supported, or not in place, or an in-place use whose rows would overlap
// other rows than their own (different widths or row orders); 2 for NULL
// arguments or a rectangle not inside its bitmap; 4 without the temporary
// row. The destination is unchanged on failure.
ResultCode Dib_ConvertRect(void* allocator, uint8_t* destination, const uint8_t* source, PixelFormat destinationFormat,
                           PixelFormat sourceFormat, int32_t destinationWidth, int32_t destinationHeight,
                           int32_t sourceWidth, int32_t sourceHeight, int32_t destinationTopDown,
                           int32_t sourceTopDown, const Rect* destinationRect, const Rect* sourceRect);

// Byte i := byte 2i (16-bit grey samples to 8 bits, keeping the first byte).
void Dib_CompactBytes(uint8_t* row, int32_t n);
// B, G, R pixels to 16-bit words (G >> 2) << 5 | B >> 3 | (R >> 3) << 11
// (format 38). The two names are the same operation.
void Dib_Bgr24To565(const uint8_t* source, uint8_t* destination, int32_t n);
void Dib_Bgr24To565Row(const uint8_t* source, uint8_t* destination, int32_t n);
// Exchanges bytes 0 and 2 of each 4-byte pixel.
void Dib_SwapRedBlue32(uint8_t* row, int32_t n);
// Copies every source pixel that is not (0, 0, 0) over the destination.
void Dib_OverlayNonBlack24(uint8_t* destination, const uint8_t* source, int32_t n);
// Palette indexes to colour bytes in `format` (34 R, G, B; 35 B, G, R; 36,
// 37 the 6:6:6 bytes) followed by alpha 255; the transparent index only
// sets alpha 0. Palette entries are B, G, R, unused. 3 for another format
// (nothing written); 2 for NULL arguments.
ResultCode Dib_PaletteToAlphaRow(uint8_t* destination, const uint8_t* indices, int32_t n, const uint8_t* palette,
                                 PixelFormat format, int32_t transparentIndex);
// The three 6:6:6 bytes of a B, G, R colour: format 36 has red in the high
// bits, 37 blue.
void Dib_Pack666(uint8_t* out, uint8_t blue, uint8_t green, uint8_t red, PixelFormat format);
// The 5:6:5 word of a B, G, R colour: format 38 has red in bits 11-15,
// any other blue.
uint16_t Dib_Pack565(uint8_t blue, uint8_t green, uint8_t red, PixelFormat format);
