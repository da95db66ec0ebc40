// Exif_MakeThumbnail: a region of pixels, reduced by halving, encoded as
// the JPEG thumbnail of the next output.
#include "Pixolet/imaging/exif_thumbnail.h"

#include <algorithm>

#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/image_view.h"

namespace {

constexpr int32_t kThumbnailIntervalMs = 50;
constexpr int32_t kThumbnailRowsPerTick = 96;
constexpr int32_t kUnusedReserved = 16;

// Right and bottom are exclusive: in a region 100 wide, left 0 with right 100 passes, while right
// 101 or an empty rectangle is refused.
bool InsideRegion(const PixelBuffer* region, const Rect* rect) {
  return rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
         rect->right <= region->width && rect->bottom <= region->height;
}

// The thumbnail of the view's picture (width x height) into `stream`.
ResultCode EncodeThumbnail(MemBudget* budget, ImageView* view, Stream* stream, int32_t width, int32_t height,
                           int32_t thumbnailWidth, int32_t thumbnailHeight) {
  EncodeJob* job = nullptr;
  ResultCode r = EncodeJob_Create(budget, &job);
  if (r != kResultOk) return r;
  EncodeTarget target{nullptr, stream, kFileTypeJpeg, thumbnailWidth, thumbnailHeight, 24, 0, {0, 0}};
  // The crop covers the whole thumbnail, and the two ratios say how many source pixels go to one
  // thumbnail pixel: 1000 pixels reduced to 125 give 8. Each axis has its own ratio because
  // halving drops remainders, so the two can differ slightly.
  EncodeCrop crop{
      {0, 0, thumbnailWidth, thumbnailHeight}, Fixed_Div(width, thumbnailWidth), Fixed_Div(height, thumbnailHeight), 0};
  r = EncodeJob_Begin(job, view, kExifThumbnailQuality, &target, kUnusedReserved, kEncodeFlagsPacked, nullptr, nullptr,
                      &crop);
  if (r == kResultOk) r = EncodeJob_Run(job, nullptr, kThumbnailIntervalMs, kThumbnailRowsPerTick, kEncodeRunAtOnce);
  // The job is ended even when beginning or running it failed. The first failure is the one
  // returned, and an error from ending counts only if all went well before.
  const ResultCode ended = EncodeJob_End(job, 0);
  if (r == kResultOk) r = ended;
  EncodeJob_Destroy(job);
  return r;
}

}  // namespace

// Both sides are halved together until neither exceeds the limit, and a side that reaches 0 is
// raised to 1. With a limit of 160, for example, 1000 x 3 would go through 500 x 1 and 250 x 0 to
// 125 x 0, giving 125 x 1.
void Exif_ThumbnailSize(int32_t width, int32_t height, int32_t* thumbnailWidth, int32_t* thumbnailHeight) {
  while (width > kExifThumbnailMaxSide || height > kExifThumbnailMaxSide) {
    width /= 2;
    height /= 2;
  }
  *thumbnailWidth = std::max(1, width);
  *thumbnailHeight = std::max(1, height);
}

ResultCode Exif_MakeThumbnail(MemBudget* budget, BlockPool* pool, ExifOutputState* state, const PixelBuffer* region,
                              const Rect* rect) {
  if (!budget || !pool || !state || !region || !region->pixels || !rect || !InsideRegion(region, rect))
    return kResultBadArgument;
  Stream* stream = Stream_OpenMemory(nullptr, kExifThumbnailStreamBytes);
  if (!stream) return kResultNoMemory;
  const int32_t width = rect->right - rect->left;
  const int32_t height = rect->bottom - rect->top;
  // Byte offset of the rectangle's top left pixel, computed in 64 bits so that a large stride
  // times top cannot overflow. With 24 bits per pixel, stride 300, left 10 and top 2 it is 3 * 10
  // + 300 * 2 = 630.
  const int64_t offset =
      int64_t{PixelFormat_BitsPerPixel(region->pixelFormat) / 8} * rect->left + int64_t{region->stride} * rect->top;
  ImageView* view = nullptr;
  ResultCode r = ImageView_Create(budget, pool, &view);
  if (r == kResultOk)
    r = ImageView_SetPixels(view, region->pixels + offset, region->stride, region->pixelFormat, width, height);
  int32_t thumbnailWidth = 0, thumbnailHeight = 0;
  Exif_ThumbnailSize(width, height, &thumbnailWidth, &thumbnailHeight);
  if (r == kResultOk) r = EncodeThumbnail(budget, view, stream, width, height, thumbnailWidth, thumbnailHeight);
  ImageView_Destroy(view);
  // Reached with success only after a complete encode, so an earlier failure leaves the state's
  // old thumbnail untouched. The bytes are copied out of the memory stream here, which is why it
  // is closed afterwards.
  if (r == kResultOk) r = ExifOutput_StoreThumbnail(state, stream, thumbnailWidth, thumbnailHeight);
  Stream_Close(stream);
  return r;
}
