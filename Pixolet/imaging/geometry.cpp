/*
 * Checks rectangles against a picture and shrinks sizes into a box, multiplying sides in 64 bits
 * so that the products cannot overflow.
 */
#include "Pixolet/imaging/geometry.h"

#include <algorithm>

int32_t Rect_IsValidIn(const Rect* rect, int32_t width, int32_t height) {
  return rect && width > 0 && height > 0 && rect->left >= 0 && rect->top >= 0 && rect->right <= width &&
                 rect->bottom <= height && rect->right > rect->left && rect->bottom > rect->top
             ? 1
             : 0;
}

// 400 x 300 into 200 x 200: 400 * 200 exceeds 300 * 200, so the width becomes 200 and the height
// (300 * 200 + 200) / 400 = 150; adding half the divisor rounds to nearest.
ResultCode Size_ShrinkToFit(int32_t* width, int32_t* height, int32_t maxWidth, int32_t maxHeight) {
  if (!width || !height || *width < 1 || *height < 1 || maxWidth < 1 || maxHeight < 1) return kResultBadArgument;
  int64_t w = *width, h = *height;
  if (w <= maxWidth && h <= maxHeight) return kResultOk;
  // The side that overflows the box more keeps the box's side.
  if (w * maxHeight > h * maxWidth) {
    *width = maxWidth;
    *height = static_cast<int32_t>(std::max<int64_t>(1, (h * maxWidth + w / 2) / w));
  } else {
    *height = maxHeight;
    *width = static_cast<int32_t>(std::max<int64_t>(1, (w * maxHeight + h / 2) / h));
  }
  return kResultOk;
}
