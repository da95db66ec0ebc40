// YuvConverter: converts a rectangle of a planar YCbCr picture (4:2:0,
// 4:4:0, 4:2:2, 4:4:4) into packed RGB or into the same planar layout, and
// 24-bit RGB into 16-bit RGB, scaling from the source picture's size to
// the destination picture's and turning the destination by quarter turns
// and mirrors on the way. The source may arrive in bands; rectangles are
// in the coordinates of the whole pictures fixed at creation.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Orientation bits of the converter (not the lossless Orientation codes):
// 3 is a quarter turn clockwise, 5 counter-clockwise, 6 a half turn, 7
// transpose with both mirrors.
enum : uint32_t {
  kYuvTranspose = 1,  // destination x runs down the destination, y across
  kYuvMirror = 2,     // left-right, about the destination picture's right
  kYuvFlip = 4,       // top-bottom, about the destination picture's bottom
  kYuvOrientationMask = 7,
};

// Sampling word bit: bilinear luma for YCbCr -> RGB (clear: nearest).
inline constexpr uint32_t kYuvSamplingSmooth = 2;

// The options of a converter pair: the YUV converter reads the first word
// (sampling) and the fourth (orientation). Zero for a plain nearest
// conversion.
struct ConverterOptions {
  uint32_t sampling;
  uint32_t reserved[2];
  uint32_t orientation;
};

struct YuvConverter;
typedef ResultCode (*YuvFunction)(YuvConverter* converter);

struct YuvConverter {
  uint8_t* destinationPlanes[3];  // first byte of the destination rectangle in each plane
  const uint8_t* sourcePlanes[3];  // first byte of the source band (band top, band left)
  int32_t destinationStrides[3];
  int32_t sourceStrides[3];
  uint32_t sampling;
  uint32_t orientation;
  // Q15: source size x 32768 / destination size; with the transpose bit
  // the destination's height gives the x step and its width the y step.
  int32_t xStep;
  int32_t yStep;
  PixelFormatDesc sourceDesc;
  PixelFormatDesc destinationDesc;
  Rect sourcePicture;       // its size fixes the steps
  Rect destinationPicture;  // its right and bottom are the mirror and flip axes
  Rect sourceBand;          // rows and columns the current run's source planes hold
  Rect destinationRect;     // what the current run fills
  const uint8_t* rangeLimit;  // clamp table; index from kRangeLimitZero
  const int16_t* crToR;
  const int16_t* cbToB;
  const int32_t* crToG;
  const int32_t* cbToG;
  YuvFunction function;
};

// A converter for the pair, or NULL for a pair it does not convert, an
// empty source or destination picture, a step beyond 32 bits, or when
// memory fails. NULL options are all zero. Allocated from the process heap.
YuvConverter* YuvConverter_Create(const ConverterOptions* options, const Rect* destinationRect,
                                  const PixelFormatDesc* destinationDesc, const Rect* sourceRect,
                                  const PixelFormatDesc* sourceDesc);
// Fills destinationRect from the source band sourceRect; planes and
// strides are three each for a planar side, one for a packed side. Source
// rows and columns outside the band are never read. 0; 2 for a NULL
// argument and from the conversions that refuse orientation 7 (planar to
// planar and 24 to 16 bits).
ResultCode YuvConverter_Run(YuvConverter* converter, uint8_t* const* destinationPlanes, const Rect* destinationRect,
                            const int32_t* destinationStrides, const Rect* sourceRect,
                            const uint8_t* const* sourcePlanes, const int32_t* sourceStrides);
// Frees the converter; NULL does nothing.
void YuvConverter_Destroy(YuvConverter* converter);

// The conversions (yuv_conv.cpp).
ResultCode YuvConv_ToRgb(YuvConverter* converter);
ResultCode YuvConv_ToRgbSmooth(YuvConverter* converter);
ResultCode YuvConv_YuvToYuv(YuvConverter* converter);
ResultCode YuvConv_Rgb24To16(YuvConverter* converter);
