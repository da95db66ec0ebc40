// The view renderer: draws a region of an Image, given in Q15 picture
// coordinates (0x8000 = one pixel), into a rectangle of a caller's pixel
// buffer in one of the display formats 20, 34, 35, 36, 37, 38, 39 and
// 4101. A TiledImage of 8 or 24 bits is drawn tile by tile (a straight
// copy when the region maps one to one, else nearest-neighbour or bilinear
// sampling across tile borders); a DeferredImage goes to its own region
// renderer.
//
// The destination's row stride is BlockPool_Stride(image's pool, buffer
// width, bits of the format). Buffer row r lies at memory row r of a
// top-down buffer and at memory row height - 1 - r of a bottom-up one.
//
// Progress (NULL: no reports): after each tile, tiles done x 100 / tiles
// of the region; the drawing stops with 6 when the function answers 0 and
// the tiles drawn so far stay.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"

struct ViewRequest {
  int32_t source[4];  // Q15 left, top, right, bottom of the picture region
  Rect target;        // destination rectangle in buffer pixels
  uint8_t* buffer;    // first byte of the destination buffer
  int32_t width;      // buffer size in pixels
  int32_t height;
  PixelFormat pixelFormat;
  int32_t topDown;  // 0: rows bottom-up (a DIB's order)
  int32_t smooth;   // 0 nearest-neighbour, 1 bilinear
};

// 2: a NULL image or buffer, a target that is empty or leaves the buffer,
// a source region starting left of or above the picture or reaching past
// it, or a first pixel in no tile. 3: an image that is not 8 or 24 bits
// or a destination format outside the list. 4: a working block, table or
// row buffer cannot be had. 6: cancelled. A tile block's lock failure is
// answered as it is.

// Nearest-neighbour drawing of source (Q15) into target of the buffer.
ResultCode View_Draw(Image image, const Rect* source, const Rect* target, uint8_t* buffer, int32_t width,
                     int32_t height, PixelFormat pixelFormat, int32_t topDown, ImageProgress progressFn,
                     void* progressUser);
// The same with bilinear sampling.
ResultCode View_DrawSmooth(Image image, const Rect* source, const Rect* target, uint8_t* buffer, int32_t width,
                           int32_t height, PixelFormat pixelFormat, int32_t topDown, ImageProgress progressFn,
                           void* progressUser);
// Draws one request.
ResultCode View_Render(Image image, const ViewRequest* request, ImageProgress progressFn, void* progressUser);
