// Geometric transforms of an Image in place: crop, rotation and mirrors.
// The caller's handle stays valid and afterwards describes the transformed
// picture. A TiledImage is worked on tile by tile, moving whole tile
// records where the tile moves as a whole; only the any-angle rotation
// holds the whole picture in one buffer.
//
// Angles are integer degrees, positive clockwise on screen (rows counted
// downwards). Every operation answers 2 for a NULL image (or rectangle)
// and 6 when the progress callback answered 0. A quarter turn or mirror
// that fails or is stopped part way turns back what it had done, so the
// picture is as before; a crop that is asked to stop completes (the tiles
// already cut cannot be restored) and answers 6.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"

// The picture becomes rect's content, rect first clamped to the picture;
// 2 when the clamped rectangle is empty.
ResultCode Image_Crop(Image image, const Rect* rect, ImageProgress progress, void* user);
// Turns clockwise by degrees (brought into 0 ... 359). Quarter turns are
// exact; other angles sample a new picture that holds the whole turned
// one, the uncovered parts coloured with `background` (a colour word).
// Progress runs 50 ... 100 (the first half belongs to materialising a
// decoder-backed picture).
ResultCode Image_Rotate(Image image, int32_t degrees, ColorWord background, ImageProgress progress, void* user);
// Left-right; nothing for a picture narrower than 2 pixels.
ResultCode Image_MirrorHorizontal(Image image, ImageProgress progress, void* user);
// Top-bottom; nothing for a picture lower than 2 pixels; 4 when the row
// buffer cannot be allocated.
ResultCode Image_MirrorVertical(Image image, ImageProgress progress, void* user);
// The library's own sine of x radians: range reduction to -pi/2 ... pi/2
// and an odd polynomial in 2x/pi, in double precision (error below 1e-8).
double Math_Sin(double x);
