// DeferredImage records: creation, the recorded crop and orientation, and
// the mapping of regions into the decoder's frame.
#include "Pixolet/imaging/deferred_image.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/codec_binding.h"
#include "Pixolet/imaging/geometry.h"

static_assert(sizeof(DeferredImage) >= sizeof(TiledImage), "materialising copies a TiledImage over the record");

namespace {

// The code of `old` followed by each operation: mirror left-right, mirror
// top-bottom, rotate 90, 180, 270 clockwise.
constexpr int32_t kCompose[8][5] = {
    {1, 2, 3, 4, 5}, {0, 4, 7, 2, 6}, {4, 0, 6, 1, 7}, {6, 7, 4, 5, 0},
    {2, 1, 5, 0, 3}, {7, 6, 0, 3, 4}, {3, 5, 1, 7, 2}, {5, 3, 2, 6, 1},
};
// Columns of kCompose. Rotations by 180 and 270 degrees follow kOpRotate90 as 3 and 4.
enum : int32_t { kOpMirrorLeftRight = 0, kOpMirrorTopBottom = 1, kOpRotate90 = 2 };

// Codes whose current frame has the crop's width and height exchanged.
bool SwapsSides(int32_t code) { return code == 3 || code == 5 || code == 6 || code == 7; }

// The mask rounds to a multiple only while kDeferredAlign is a power of two. Negative values go
// further down, which DeferredImage_AlignRegion corrects by clamping to 0.
int32_t FloorTo16(int32_t v) { return v & ~(kDeferredAlign - 1); }
// The sum is formed in 64 bits because adding to a value near the 32-bit maximum would overflow.
// Exact multiples stay as they are.
int32_t CeilTo16(int32_t v) {
  return static_cast<int32_t>((static_cast<int64_t>(v) + kDeferredAlign - 1) & ~int64_t{kDeferredAlign - 1});
}

}  // namespace

int32_t Image_IsDeferred(Image image) { return image && Image_Kind(image) == kImageKindDeferred ? 1 : 0; }

// Folds any sequence of turns and mirrors into one code from 0 to 7: code 3 (90 degrees clockwise)
// followed by operation 4 (270 degrees) gives 0 again. Values out of range leave the code
// unchanged.
int32_t Orientation_Compose(int32_t code, int32_t operation) {
  if (code < 0 || code > 7 || operation < 0 || operation > 4) return code;
  return kCompose[code][operation];
}

// On success the image owns the decoder and DeferredImage_Destroy ends it; on failure only the
// record is freed and the decoder stays with the caller. Width and height go in as a bounding box,
// used only when both are given and positive, and come out as the target size.
ResultCode DeferredImage_Create(BlockPool* pool, Stream* stream, CodecSession* decoder, int32_t* width,
                                int32_t* height, Image* image) {
  if (!pool || !stream || !decoder || !image) return kResultBadArgument;
  auto* made = static_cast<DeferredImage*>(Plat_Alloc(nullptr, sizeof(DeferredImage)));
  if (!made) return kResultNoMemory;
  // Zeroing sets orientation 0 and a NULL work buffer, the state the other functions take for a
  // fresh record.
  std::memset(made, 0, sizeof(DeferredImage));
  int32_t w = 0, h = 0, bits = 0;
  ResultCode r = Codec_GetDecodedInfo(decoder, &w, &h, &bits);
  // The renderer's kernels and every later size computation rely on these.
  if (r == kResultOk && ((bits != 8 && bits != 24) || w < 1 || h < 1 || w >= kImageMaxSide || h >= kImageMaxSide)) {
    r = kResultNotSupported;
  }
  if (r != kResultOk) {
    Plat_Free(nullptr, made);
    return r;
  }
  made->kind = kImageKindDeferred;
  made->pool = pool;
  made->bitsPerPixel = bits;
  made->decoder = decoder;
  made->stream = stream;
  made->sourceWidth = w;
  made->sourceHeight = h;
  // The picture is only ever made smaller than its source, never larger.
  if (width && height && *width > 0 && *height > 0) Size_ShrinkToFit(&w, &h, *width, *height);
  made->targetWidth = w;
  made->targetHeight = h;
  // The crop is kept in the frame of the shrunken target, not of the source, and starts as the
  // whole target.
  made->crop = {0, 0, w, h};
  DeferredImage_UpdateSize(made);
  if (width) *width = w;
  if (height) *height = h;
  *image = DeferredImage_AsImage(made);
  return kResultOk;
}

// The stream and the pool are only referenced by the record, so neither is closed or destroyed
// here.
void DeferredImage_Destroy(Image image) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d) return;
  if (d->decoder) CodecSession_Destroy(d->decoder);
  Plat_Free(nullptr, d->workBuffer);
  Plat_Free(nullptr, d);
}

// The session is lent, not handed over: it ends with the image.
ResultCode DeferredImage_GetDecoder(Image image, CodecSession** decoder) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || !decoder) return kResultBadArgument;
  *decoder = d->decoder;
  return kResultOk;
}

ResultCode DeferredImage_GetState(Image image, int32_t* unscaled, int32_t* cropped, int32_t* oriented,
                                  int32_t* untouched) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d) return kResultBadArgument;
  // Each answer comes from the current values, not from a history of calls: two left-right mirrors
  // in a row bring the orientation back to 0 and count as not oriented.
  const bool isUnscaled = d->targetWidth == d->sourceWidth && d->targetHeight == d->sourceHeight;
  const bool isCropped = d->crop.left != 0 || d->crop.top != 0 || d->crop.right != d->targetWidth ||
                         d->crop.bottom != d->targetHeight;
  const bool isOriented = d->orientation != 0;
  if (unscaled) *unscaled = isUnscaled;
  if (cropped) *cropped = isCropped;
  if (oriented) *oriented = isOriented;
  if (untouched) *untouched = isUnscaled && !isCropped && !isOriented;
  return kResultOk;
}

// Must follow every change of crop or orientation, since width and height are derived from them:
// an 800 x 600 crop under code 3 shows as 600 x 800.
ResultCode DeferredImage_UpdateSize(DeferredImage* image) {
  if (!image) return kResultBadArgument;
  const int32_t w = image->crop.right - image->crop.left, h = image->crop.bottom - image->crop.top;
  image->width = SwapsSides(image->orientation) ? h : w;
  image->height = SwapsSides(image->orientation) ? w : h;
  return kResultOk;
}

namespace {

// The crop of a record by a current-frame rectangle: the rectangle is
// mapped back through the orientation into the target frame.
ResultCode CropRecord(DeferredImage* d, int32_t l, int32_t t, int32_t r, int32_t b) {
  r = std::min(r, d->width);
  l = std::max(l, 0);
  b = std::min(b, d->height);
  t = std::max(t, 0);
  // Rejecting an empty rectangle before anything is assigned leaves the record as it was.
  if (r <= l || b <= t) return kResultBadArgument;
  // Distances from the right and bottom edges, needed where the orientation reverses an axis.
  const int32_t er = d->width - r, eb = d->height - b, w = r - l, h = b - t;
  // Adding the present crop's corner makes successive crops nest, each relative to what the one
  // before left.
  const int32_t L = d->crop.left, T = d->crop.top;
  Rect c{};
  // For an uncropped 800 x 600 target under code 3, the current frame is 600 x 800. The rectangle
  // 0, 0, 100, 200 gives er = 500 and w = 100, so the crop becomes 0, 500, 200, 600: the target's
  // lower left corner, which a clockwise turn brings to the top left.
  switch (d->orientation) {
    case 0: c = {L + l, T + t, L + r, T + b}; break;
    case 1: c = {L + er, T + t, L + er + w, T + b}; break;
    case 2: c = {L + l, T + eb, L + r, T + eb + h}; break;
    case 3: c = {L + t, T + er, L + b, T + er + w}; break;
    case 4: c = {L + er, T + eb, L + er + w, T + eb + h}; break;
    case 5: c = {L + eb, T + l, L + eb + h, T + r}; break;
    case 6: c = {L + t, T + l, L + b, T + r}; break;
    default: c = {L + eb, T + er, L + eb + h, T + er + w}; break;
  }
  d->crop = c;
  return DeferredImage_UpdateSize(d);
}

ResultCode Compose(Image image, int32_t operation) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d) return kResultBadArgument;
  // The crop needs no change, because it is stored in the unturned target frame; only the code and
  // the visible size do.
  d->orientation = Orientation_Compose(d->orientation, operation);
  return DeferredImage_UpdateSize(d);
}

}  // namespace

// The rectangle is in the picture as currently seen, after earlier crops and turns. Parts outside
// are cut off, and it fails only when nothing remains.
ResultCode DeferredImage_Crop(Image image, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d) return kResultBadArgument;
  return CropRecord(d, left, top, right, bottom);
}

ResultCode DeferredImage_Rotate(Image image, int32_t degrees) {
  if (!DeferredImage_FromImage(image)) return kResultBadArgument;
  // Negative angles become their clockwise equivalent: -90 gives 270 and -360 gives 0. The
  // negation is done in 64 bits because the smallest 32-bit value has no positive counterpart.
  const int64_t a = degrees < 0 ? (360 - (-static_cast<int64_t>(degrees)) % 360) % 360 : degrees % 360;
  if (a == 0) return kResultOk;
  if (a % 90 != 0) return kResultBadArgument;
  // Quarter turns 1, 2 and 3 map to operations 2, 3 and 4; 270 degrees gives 2 + 3 - 1 = 4.
  return Compose(image, kOpRotate90 + static_cast<int32_t>(a / 90) - 1);
}

ResultCode DeferredImage_MirrorLeftRight(Image image) { return Compose(image, kOpMirrorLeftRight); }
ResultCode DeferredImage_MirrorTopBottom(Image image) { return Compose(image, kOpMirrorTopBottom); }

// Edges move outward, so the result covers the input, and are then limited to the source. With an
// alignment of 16 and a source 1000 wide, 37 to 995 becomes 32 to 1000, as 1008 would pass the
// edge.
void DeferredImage_AlignRegion(int32_t sourceWidth, int32_t sourceHeight, const Rect* in, Rect* out) {
  if (!in || !out) return;
  *out = {std::max(FloorTo16(in->left), 0), std::max(FloorTo16(in->top), 0),
          static_cast<int32_t>(std::min<int64_t>(CeilTo16(in->right), sourceWidth)),
          static_cast<int32_t>(std::min<int64_t>(CeilTo16(in->bottom), sourceHeight))};
}

void DeferredImage_RegionToSource(const DeferredImage* image, Rect* rect, double* scale) {
  if (!image || !rect) return;
  const int64_t sw = image->sourceWidth, tw = image->targetWidth;
  const int64_t sh = image->sourceHeight, th = image->targetHeight;
  // Equal widths count as unscaled, so rectangle and scale stay unchanged; zero sizes leave here
  // before they can divide.
  if (sw == 0 || tw == 0 || sw == tw || th == 0) return;
  // Turns a scale relative to the target into one relative to the source: with a source 4000 wide
  // and a target 800 wide, 1.0 becomes 0.2, and a left edge of 100 becomes 500.
  if (scale) *scale = *scale * static_cast<double>(tw) / static_cast<double>(sw);
  rect->left = static_cast<int32_t>(sw * rect->left / tw);
  rect->right = static_cast<int32_t>(sw * rect->right / tw);
  rect->top = static_cast<int32_t>(sh * rect->top / th);
  rect->bottom = static_cast<int32_t>(sh * rect->bottom / th);
}

// Picks the largest reduction that still delivers at least the wanted size: 0.2 gives 4, since a
// quarter (0.25) suffices and an eighth (0.125) would be too small. The limits are inclusive, so
// exactly 0.25 also gives 4.
int32_t DeferredImage_Reduction(double scale) {
  if (scale <= 0.125) return 8;
  if (scale <= 0.25) return 4;
  if (scale <= 0.5) return 2;
  return 1;
}

int32_t DeferredImage_FitsMemory(const DeferredImage* image, const Rect* region, double scale) {
  if (!image || !region) return 0;
  // The crop is tried on a shallow copy so the image keeps its own. The copy shares the decoder
  // and buffers and must not be destroyed.
  DeferredImage copy = *image;
  // A region that misses the picture needs no pixels and therefore counts as fitting.
  if (CropRecord(&copy, region->left, region->top, region->right, region->bottom) != kResultOk) return 1;
  Rect source = copy.crop;
  DeferredImage_RegionToSource(image, &source, &scale);
  Rect aligned{};
  DeferredImage_AlignRegion(image->sourceWidth, image->sourceHeight, &source, &aligned);
  const int32_t r = DeferredImage_Reduction(scale);
  // The shift is the base-2 logarithm of the reduction, so shifting right by 3 divides by 8.
  const int32_t shift = r == 8 ? 3 : r == 4 ? 2 : r == 2 ? 1 : 0;
  const int64_t w = std::max(0, aligned.right - aligned.left) >> shift;
  const int64_t h = std::max(0, aligned.bottom - aligned.top) >> shift;
  const int64_t bytes = h * Image_RowStride(w, image->bitsPerPixel);
  // A tenth of the limit is held back: 512000 leaves 460800. A 4000 x 3000 source at reduction 8
  // is 500 x 375, which takes 562500 bytes at 24 bits and does not fit, but 187500 at 8 bits and
  // does. Without a pool the limit is 0 and nothing passes the strict comparison.
  const int64_t limit = image->pool ? static_cast<int64_t>(image->pool->memoryLimit) * 9 / 10 : 0;
  return bytes < limit ? 1 : 0;
}
