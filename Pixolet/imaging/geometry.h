// Rectangles and sizes of the image layer. A Rect's right and bottom are
// exclusive.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// 1 when rect is non-NULL, lies inside width x height (both positive) and
// is not empty; else 0.
int32_t Rect_IsValidIn(const Rect* rect, int32_t width, int32_t height);
// Scales width x height down into the box keeping the aspect ratio, each
// side rounded and at least 1; a size that fits already stays. 2 (nothing
// changed) for NULL pointers or a size or box side below 1; else 0.
ResultCode Size_ShrinkToFit(int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight);
