/*
 * Picks a conversion routine for a pair of pixel formats and keeps everything that routine needs
 * in one heap record. Create fixes what holds for the whole picture: the routine, the Q15 steps,
 * the orientation and the table pointers. Each Run then stores its planes, strides and rectangles
 * in the same record and calls the routine, which reads all its input from there. Runs on one
 * converter therefore must not overlap, while successive runs can deliver a picture band by band.
 */
#include "Pixolet/codec/yuv_converter.h"

#include <cstdint>
#include <limits>

#include "Pixolet/codec/yuv_colour.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

constexpr int64_t kQ15One = 32768;

// A range test, so the planar kinds must keep consecutive values with these two at the ends.
bool IsPlanar(uint32_t kind) { return kind >= kDescKindYCbCr420 && kind <= kDescKindYCbCr444; }

// The smooth bit matters only for planar to RGB; the other two routines always interpolate, apart
// from chroma, which is taken from the nearest sample.
YuvFunction SelectFunction(const PixelFormatDesc& destination, const PixelFormatDesc& source, uint32_t sampling) {
  if (IsPlanar(source.kind)) {
    if (destination.kind == source.kind) return YuvConv_YuvToYuv;
    if (destination.kind == kDescKindRgb) {
      return (sampling & kYuvSamplingSmooth) != 0 ? YuvConv_ToRgbSmooth : YuvConv_ToRgb;
    }
    return nullptr;
  }
  if (source.kind == kDescKindRgb && source.bits == 24 && destination.kind == kDescKindRgb && destination.bits == 16) {
    return YuvConv_Rgb24To16;
  }
  return nullptr;
}

int64_t Width(const Rect& r) { return static_cast<int64_t>(r.right) - r.left; }
int64_t Height(const Rect& r) { return static_cast<int64_t>(r.bottom) - r.top; }

// source x 32768 / destination in Q15; false when it does not fit 32 bits.
bool Step(int64_t source, int64_t destination, int32_t* step) {
  // 640 source pixels onto 320 give 65536, a step of 2.0. Division rounds down, so for d below the
  // destination size, d x step >> 15 stays below the source size. A ratio of 65536 or more no
  // longer fits.
  int64_t q = source * kQ15One / destination;
  if (q > std::numeric_limits<int32_t>::max()) return false;
  *step = static_cast<int32_t>(q);
  return true;
}

// Byte is uint8_t for the destination and const uint8_t for the source. Entries past count are not
// read from the caller's arrays; they become null with stride 0, so nothing from an earlier run
// lingers.
template <typename Byte>
void CopyPlanes(int32_t count, Byte* const* planes, const int32_t* strides, Byte** targetPlanes,
                int32_t* targetStrides) {
  for (int32_t i = 0; i < 3; ++i) {
    targetPlanes[i] = i < count ? planes[i] : nullptr;
    targetStrides[i] = i < count ? strides[i] : 0;
  }
}

}  // namespace

YuvConverter* YuvConverter_Create(const ConverterOptions* options, const Rect* destinationRect,
                                  const PixelFormatDesc* destinationDesc, const Rect* sourceRect,
                                  const PixelFormatDesc* sourceDesc) {
  if (destinationRect == nullptr || destinationDesc == nullptr || sourceRect == nullptr || sourceDesc == nullptr) {
    return nullptr;
  }
  uint32_t sampling = options != nullptr ? options->sampling : 0;
  uint32_t orientation = options != nullptr ? options->orientation & kYuvOrientationMask : 0;
  YuvFunction function = SelectFunction(*destinationDesc, *sourceDesc, sampling);
  // Every refusal comes before the allocation, so no failure path has memory to release.
  if (function == nullptr) return nullptr;
  // An empty picture gives no step (a division by zero) and nothing to read.
  if (Width(*destinationRect) <= 0 || Height(*destinationRect) <= 0 || Width(*sourceRect) <= 0 ||
      Height(*sourceRect) <= 0) {
    return nullptr;
  }
  bool transpose = (orientation & kYuvTranspose) != 0;
  int32_t xStep = 0, yStep = 0;
  // The steps run along the source axes. With transpose, a 640 x 480 source on a 240 x 320
  // destination gets x step 640 / 320 and y step 480 / 240, both 2.0.
  if (!Step(Width(*sourceRect), transpose ? Height(*destinationRect) : Width(*destinationRect), &xStep) ||
      !Step(Height(*sourceRect), transpose ? Width(*destinationRect) : Height(*destinationRect), &yStep)) {
    return nullptr;
  }
  YuvConverter* c = static_cast<YuvConverter*>(Plat_Alloc(nullptr, sizeof(YuvConverter)));
  if (c == nullptr) return nullptr;
  // Planes, strides and the two run rectangles stay zero until the first run fills them in.
  Plat_MemSet(c, 0, sizeof(*c));
  c->sampling = sampling;
  c->orientation = orientation;
  c->xStep = xStep;
  c->yStep = yStep;
  c->sourceDesc = *sourceDesc;
  c->destinationDesc = *destinationDesc;
  c->sourcePicture = *sourceRect;
  c->destinationPicture = *destinationRect;
  const YuvColourTables& tables = YuvColour_Tables();
  // The converter borrows these tables; they are shared constants and are not freed with it.
  c->rangeLimit = tables.rangeLimit;
  c->crToR = tables.crToR;
  c->cbToB = tables.cbToB;
  c->crToG = tables.crToG;
  c->cbToG = tables.cbToG;
  c->function = function;
  return c;
}

ResultCode YuvConverter_Run(YuvConverter* converter, uint8_t* const* destinationPlanes, const Rect* destinationRect,
                            const int32_t* destinationStrides, const Rect* sourceRect,
                            const uint8_t* const* sourcePlanes, const int32_t* sourceStrides) {
  if (converter == nullptr || destinationPlanes == nullptr || destinationRect == nullptr ||
      destinationStrides == nullptr || sourceRect == nullptr || sourcePlanes == nullptr || sourceStrides == nullptr) {
    return kResultBadArgument;
  }
  // A packed side is given one plane: only planar sides are read for three.
  int32_t sourceCount = IsPlanar(converter->sourceDesc.kind) ? 3 : 1;
  int32_t destinationCount = IsPlanar(converter->destinationDesc.kind) ? 3 : 1;
  CopyPlanes(sourceCount, sourcePlanes, sourceStrides, converter->sourcePlanes, converter->sourceStrides);
  CopyPlanes(destinationCount, destinationPlanes, destinationStrides, converter->destinationPlanes,
             converter->destinationStrides);
  // The band and the target may change with each run, but the steps still come from the whole
  // pictures, so positions agree from one band to the next.
  converter->sourceBand = *sourceRect;
  converter->destinationRect = *destinationRect;
  return converter->function(converter);
}

// Only the record is released; the picture planes remain the caller's.
void YuvConverter_Destroy(YuvConverter* converter) { Plat_Free(nullptr, converter); }
