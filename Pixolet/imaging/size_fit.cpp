/*
 * Works out sizes and rectangles for showing a picture inside a box with its proportions kept, and
 * flips rectangles vertically. The size functions use integers and round to nearest, while the
 * letterbox works in floating point and cuts fractions off.
 */
#include "Pixolet/imaging/size_fit.h"

#include <algorithm>

ResultCode Size_ScaleToFit(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight, int32_t maxWidth,
                           int32_t maxHeight) {
  if (!outWidth || !outHeight || width < 1 || height < 1 || maxWidth < 1 || maxHeight < 1) {
    return kResultBadArgument;
  }
  const int64_t w = width, h = height, mw = maxWidth, mh = maxHeight;
  int64_t fitW, fitH;
  // Cross-multiplying compares the two aspect ratios without division, and 64 bits hold the
  // products.
  if (h * mw < w * mh) {  // relatively wider than the box: the width fills it
    fitW = mw;
    // Adding half the divisor rounds to nearest: 1000 x 300 in a 100 x 100 box gives 100 x 30. For
    // 1000 x 1 the height comes to 0 and is raised to 1 below.
    fitH = (h * mw + w / 2) / w;
  } else {
    fitW = (w * mh + h / 2) / h;
    fitH = mh;
  }
  *outWidth = static_cast<int32_t>(std::max<int64_t>(1, fitW));
  *outHeight = static_cast<int32_t>(std::max<int64_t>(1, fitH));
  return kResultOk;
}

ResultCode Size_FitWithin(int32_t width, int32_t height, int32_t* outWidth, int32_t* outHeight, int32_t maxWidth,
                          int32_t maxHeight) {
  if (!outWidth || !outHeight || width < 1 || height < 1 || maxWidth < 1 || maxHeight < 1) {
    return kResultBadArgument;
  }
  // Only a picture that exceeds the box is scaled; a smaller one is never enlarged.
  if (width > maxWidth || height > maxHeight) {
    return Size_ScaleToFit(width, height, outWidth, outHeight, maxWidth, maxHeight);
  }
  *outWidth = width;
  *outHeight = height;
  return kResultOk;
}

const Rect* Rect_FlipY(const Rect* source, Rect* out, int32_t height) {
  if (source && out) {
    // Building the result in a local first lets `out` be the same rectangle as `source`. With
    // height 100, top 10 and bottom 30 become 70 and 90.
    const Rect flipped = {source->left, height - source->bottom, source->right, height - source->top};
    *out = flipped;
  }
  return source;
}

namespace {

// The span [offset, offset + size) of a side of `scaledSize` inside `room`.
void CentreSpan(int32_t room, double scaledSize, int32_t* start, int32_t* end) {
  // An odd leftover puts the extra pixel after the span: size 50 in 101 starts at 25. A size cut
  // to 0 still gets one pixel.
  const int32_t size = static_cast<int32_t>(scaledSize);
  *start = static_cast<int32_t>((room - size) * 0.5);
  *end = *start + std::max(size, 1);
}

}  // namespace

int32_t Rect_Letterbox(Rect* outRect, Q15* scaleOut, int32_t sourceWidth, int32_t sourceHeight,
                       int32_t destinationWidth, int32_t destinationHeight) {
  if (!outRect || sourceWidth < 1 || sourceHeight < 1 || destinationWidth < 1 || destinationHeight < 1) {
    return kLetterboxNone;
  }
  const double ratioX = static_cast<double>(destinationWidth) / sourceWidth;
  const double ratioY = static_cast<double>(destinationHeight) / sourceHeight;
  double scale;
  int32_t result;
  // The smaller ratio is used so that both sides fit. 1600 x 900 in 800 x 800 has scale 0.5 and
  // height 450, from top 175 to bottom 625.
  if (ratioY > ratioX) {
    scale = ratioX;
    outRect->left = 0;
    outRect->right = destinationWidth;
    CentreSpan(destinationHeight, sourceHeight * scale, &outRect->top, &outRect->bottom);
    result = kLetterboxBarsAboveBelow;
  } else {
    scale = ratioY;
    outRect->top = 0;
    outRect->bottom = destinationHeight;
    CentreSpan(destinationWidth, sourceWidth * scale, &outRect->left, &outRect->right);
    result = ratioY == ratioX ? kLetterboxExact : kLetterboxBarsLeftRight;
  }
  // In this fixed-point form 32768 stands for 1.0, so a scale of 0.5 is reported as 16384.
  if (scaleOut) *scaleOut = static_cast<Q15>(scale * 32768.0);
  return result;
}
