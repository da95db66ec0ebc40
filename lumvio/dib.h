// DIB blocks of the program: a BITMAPINFOHEADER, its palette and the pixel
// rows in one allocation (the frame buffer and the review picture), and
// the header of a DIB section.
#pragma once

#include "platform/base/types.h"

// Bytes of a DIB block of that size: (palette entries + height x words per
// row + 10) x 4, the header included; 0 for sizes that are not positive,
// bits outside 1-32, or a block beyond the allocator's reach.
DWORD DibBlockBytes(int width, int height, int bitsPerPixel);
// A zeroed block of DibBlockBytes whose header is written: biSize 40,
// positive biHeight, one plane, BI_RGB, biSizeImage = the whole block,
// 3780 pixels per metre, biClrUsed = the palette entries (2^bits up to 8
// bits, else 0). NULL for sizes DibBlockBytes refuses or without memory.
BITMAPINFOHEADER* AllocDib(int width, int height, int bitsPerPixel);
// Frees a block of AllocDib; NULL does nothing.
void FreeDib(BITMAPINFOHEADER* block);
// Zeroes the first DibBlockBytes bytes of `block` and writes the header
// for that size, as AllocDib does. The caller's block must hold that many
// bytes. FALSE, with nothing written, for a NULL block or refused sizes.
BOOL InitDibHeader(BITMAPINFOHEADER* block, int width, int height, int bitsPerPixel);
// Writes biSize 40, the size, one plane, the bits, biSizeImage = width x
// bits x height / 8 and 11811 pixels per metre; the other fields stay as
// the caller left them.
void FillBitmapInfoHeader(BITMAPINFOHEADER* header, int width, int height, int bitsPerPixel);
