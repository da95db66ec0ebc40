// Aspect-keeping fits of sizes and rectangles: the EXIF thumbnail's size
// and the letterbox of a picture in a view, and the flip of a top-down
// rectangle into bottom-up rows.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/imaging/fixed.h"

// Scales width x height to touch the box maxWidth x maxHeight keeping the
// aspect ratio, up or down: the side that fills the box keeps the box's
// side, the other one is rounded; each side at least 1. 0; 2 (outs
// unchanged) for NULL outs or a width, height or box side below 1.
ResultCode Size_ScaleToFit(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight, int32_t maxWidth,
                           int32_t maxHeight);
// Size_ScaleToFit when the size exceeds the box in either direction, else
// the size unchanged. 0; 2 as Size_ScaleToFit.
ResultCode Size_FitWithin(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight, int32_t maxWidth,
                          int32_t maxHeight);

// out = {left, height - bottom, right, height - top}: a top-down rectangle
// of a picture `height` rows high as bottom-up rows. Answers source.
const Rect* Rect_FlipY(const Rect* source, Rect* out, int32_t height);

// How Rect_Letterbox placed the picture.
enum : int32_t {
  kLetterboxBarsAboveBelow = 1,  // full width, centred vertically
  kLetterboxBarsLeftRight = 2,   // full height, centred horizontally
  kLetterboxExact = 4,           // both ratios equal: full height
  kLetterboxNone = 0,            // a side below 1: nothing was written
};

// Fits the source centred into the destination keeping its aspect, in
// double precision: the scaled side is trunc(side x scale), the offset
// trunc(free space x 0.5), an empty side is widened by 1, and the scale
// goes out as trunc(scale x 32768) (Q15) when scaleOut is given. outRect
// must be given; kLetterboxNone for a source or destination side below 1.
int32_t Rect_Letterbox(Rect* outRect, Q15* scaleOut, int32_t sourceWidth, int32_t sourceHeight,
                       int32_t destinationWidth, int32_t destinationHeight);
