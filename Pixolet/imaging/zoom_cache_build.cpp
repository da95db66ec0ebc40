// ZoomCache levels: building one (an encode job writes the reduced picture
// as a JPEG into a memory stream, a new ImageView decodes it), clearing the
// cache, and bringing the levels in line with the view's mirror and
// rotation.
#include <algorithm>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"

namespace {

// An existing level within 0.95 .. 1.05 of the requested scale (exclusive)
// makes a build unnecessary.
constexpr Q15 kSameScaleLow = 31129;
constexpr Q15 kSameScaleHigh = 34406;
// Build timing handed to the encode job (it runs to the end at once).
constexpr int32_t kLevelJobInterval = 50;
constexpr int32_t kLevelJobRowsPerTick = 96;
constexpr int32_t kLevelJobReserved = 16;
constexpr int32_t kLevelBits = 24;

void ResetCache(ZoomCache* cache) {
  for (uint32_t i = 0; i < kZoomCacheMaxLevels; ++i) {
    ImageView_Destroy(cache->levels[i]);
    cache->levels[i] = nullptr;
    cache->levelScales[i] = 0;
  }
  cache->count = 0;
  cache->scrollPending = 0;
  cache->sourceView = nullptr;
  cache->rotation = 0;
  cache->mirror = 0;
  cache->freeAtFailure = -1;
  cache->failedDivisor = 0;
}

bool HasLevelNear(const ZoomCache* cache, Q15 scale) {
  for (uint32_t i = 0; i < cache->count; ++i) {
    const Q15 r = Fixed_Div(cache->levelScales[i], scale);
    if (r > kSameScaleLow && r < kSameScaleHigh) return true;
  }
  return false;
}

// The memory check before a build: none left, or an earlier build of a
// level no bigger ran short and not about 1/15 more is free since.
bool BudgetRefuses(const ZoomCache* cache, MemBudget* budget, int32_t divisor) {
  int32_t free = 0;
  if (MemBudget_GetFree(budget, &free) != kResultOk) return false;
  if (free <= 0) return true;
  return cache->failedDivisor >= divisor && cache->freeAtFailure > 0 && free - (free >> 4) < cache->freeAtFailure;
}

void RecordShortage(ZoomCache* cache, MemBudget* budget, int32_t divisor) {
  int32_t free = 0;
  if (MemBudget_GetFree(budget, &free) != kResultOk) free = 0;
  cache->failedDivisor = divisor;
  cache->freeAtFailure = std::max(0, free);
}

// round(size x scale) in whole pixels.
int32_t ScaledSize(int32_t size, Q15 scale) {
  const int64_t v = int64_t{size} * scale;
  const int64_t half = kQ15One / 2;
  return static_cast<int32_t>(v >= 0 ? (v + half) >> kQ15FractionBits : -((half - v) >> kQ15FractionBits));
}

// Q15 source pixels per level pixel, so that the level's w pixels span the
// picture's size pixels exactly: with a rounded-up w, 1 / scale would leave
// the last level column (or row) beyond the picture, encoded as white.
Q15 SourcePerOutput(int32_t size, int32_t levelSize) {
  if (size <= 0 || levelSize <= 0) return kQ15One;
  return static_cast<Q15>((int64_t{size} << kQ15FractionBits) / levelSize);
}

// Whether levelSize pixels at scale are exactly the picture's size pixels.
// The decoder's planes step through the picture in whole source pixels per
// level pixel, so they serve only such sizes; other levels are rendered
// from the view.
bool SpansExactly(int32_t size, int32_t levelSize, Q15 scale) {
  return (int64_t{levelSize} << kQ15FractionBits) == int64_t{size} * scale;
}

void OnLevelEncoded(ResultCode, int32_t, void*) {}

// The geometry of a view that turning it back and forth must not move.
struct ViewPlacement {
  Rect visibleRect, sourceRect, imageRect;
  int32_t edgeFlags;
};

ViewPlacement SavePlacement(const ImageView* view) {
  return ViewPlacement{view->visibleRect, view->sourceRect, view->imageRect, view->edgeFlags};
}

void RestorePlacement(ImageView* view, const ViewPlacement& p) {
  view->visibleRect = p.visibleRect;
  view->sourceRect = p.sourceRect;
  view->imageRect = p.imageRect;
  view->edgeFlags = p.edgeFlags;
}

// Levels are encoded from the picture as loaded: a rotated view is turned
// back for the encode and turned again afterwards, its placement on screen
// kept as it was.
ResultCode EncodeUnrotated(DisplayCanvas* canvas, ImageView* view, Q15 sx, Q15 sy, int32_t quality, Stream* stream) {
  const int32_t rotation = view->rotation;
  if (rotation == 0) return ZoomCache_EncodeLevel(canvas, view, sx, sy, quality, stream);
  const ViewPlacement placement = SavePlacement(view);
  ResultCode r = ImageView_Rotate(view, -rotation);
  if (r != kResultOk) return r;
  r = ZoomCache_EncodeLevel(canvas, view, sx, sy, quality, stream);
  const ResultCode back = ImageView_Rotate(view, rotation);
  if (back != kResultOk) return back;
  RestorePlacement(view, placement);
  return r;
}

ResultCode RegisterLevel(DisplayCanvas* canvas, ImageView* level, Q15 scale) {
  ZoomCache* cache = canvas->cache;
  ImageView* view = canvas->view;
  const ResultCode r = ImageView_ResetGeometry(level, canvas->output.width, canvas->output.height);
  if (r != kResultOk) return r;
  cache->sourceView = view;
  cache->rotation = view->rotation;
  cache->mirror = view->mirror;
  cache->levels[cache->count] = level;
  cache->levelScales[cache->count] = scale;
  ++cache->count;
  canvas->buildPending = 0;
  return kResultOk;
}

// Applies op to every level; the first failure clears the cache (record
// kept) and is returned.
template <typename Op>
ResultCode ForEachLevel(DisplayCanvas* canvas, Op op) {
  ZoomCache* cache = canvas->cache;
  for (uint32_t i = 0; i < cache->count; ++i) {
    const ResultCode r = op(cache->levels[i]);
    if (r != kResultOk) {
      DisplayCanvas_ClearZoomCache(canvas, kZoomClearKeep);
      return r;
    }
  }
  return kResultOk;
}

}  // namespace

ResultCode ZoomCache_EncodeLevel(DisplayCanvas* canvas, ImageView* view, Q15 sx, Q15 sy, int32_t quality,
                                 Stream* stream) {
  if (!canvas || !view || !stream || sx <= 0 || sy <= 0) return kResultBadArgument;
  const int32_t w = ScaledSize(view->width, sx), h = ScaledSize(view->height, sy);
  // A picture too small for the level has no level of that scale.
  if (w < 1 || h < 1) return kResultBadArgument;
  if (!canvas->cacheJob) {
    const ResultCode r = EncodeJob_Create(view->budget, &canvas->cacheJob);
    if (r != kResultOk) return r;
  }
  EncodeJob* job = canvas->cacheJob;
  EncodeTarget target{};
  target.stream = stream;
  target.fileType = kFileTypeJpeg;
  target.width = w;
  target.height = h;
  target.bits = kLevelBits;
  const uint32_t flags = ImageView_IsDeferred(view) == 1 && SpansExactly(view->width, w, sx) &&
                                 SpansExactly(view->height, h, sy)
                             ? kEncodeFlagsPlanar
                             : kEncodeFlagsPacked;
  EncodeCrop crop{Rect{0, 0, w, h}, SourcePerOutput(view->width, w), SourcePerOutput(view->height, h), 0};
  ResultCode r = EncodeJob_Begin(job, view, quality, &target, kLevelJobReserved, flags, nullptr, nullptr, &crop);
  if (r == kResultOk) {
    const EncodeJobCallbacks callbacks{nullptr, nullptr, nullptr, nullptr, OnLevelEncoded, nullptr};
    r = EncodeJob_Run(job, &callbacks, kLevelJobInterval, kLevelJobRowsPerTick, kEncodeRunAtOnce);
  }
  // Ending without commit finishes the JPEG in the stream and leaves the
  // stream (the caller's) open; it also releases a Begin that failed.
  const ResultCode ended = EncodeJob_End(job, 0);
  if (r == kResultOk) r = ended;
  if (r != kResultOk) {
    EncodeJob_Destroy(job);
    canvas->cacheJob = nullptr;
  }
  return r;
}

ResultCode ZoomCache_MakeLevel(DisplayCanvas* canvas, ImageView* view, ImageView** level, int32_t quality, Q15 sx,
                               Q15 sy) {
  if (!canvas || !view || !level || quality < 1 || quality > 100) return kResultBadArgument;
  *level = nullptr;
  ImageView* made = nullptr;
  ResultCode r = ImageView_Create(view->budget, view->pool, &made);
  if (r != kResultOk) return r;
  Stream* stream = Stream_OpenMemory(nullptr, kZoomLevelStreamBytes);
  if (!stream) {
    ImageView_Destroy(made);
    return kResultNoMemory;
  }
  r = EncodeUnrotated(canvas, view, sx, sy, quality, stream);
  if (r == kResultOk) {
    made->progressFn = view->progressFn;
    made->progressUser = view->progressUser;
    made->hold = view->hold;
    // From here on the stream belongs to the level view.
    r = ImageView_DecodeFromStream(made, stream, 0, 0);
    if (r == kResultOk && view->rotation != 0) r = ImageView_Rotate(made, view->rotation);
  }
  if (r != kResultOk) {
    if (made->stream != stream) Stream_Close(stream);
    ImageView_Destroy(made);
    return r;
  }
  *level = made;
  return kResultOk;
}

ResultCode DisplayCanvas_BuildZoomCache(DisplayCanvas* canvas, int32_t quality, int32_t divisor) {
  if (!canvas || divisor < 2) return kResultBadArgument;
  ZoomCache* cache = canvas->cache;
  ImageView* view = canvas->view;
  // divisor > 0x8000 would give a level of scale 0.
  if (!cache || !view || divisor > kQ15One) return kResultBadArgument;
  // Levels of another view must not be mixed with this view's.
  if (cache->count > 0 && cache->sourceView != view) DisplayCanvas_ClearZoomCache(canvas, kZoomClearKeep);
  const Q15 scale = kQ15One / divisor;
  if (HasLevelNear(cache, scale)) return kResultOk;
  if (cache->count >= kZoomCacheMaxLevels) return kResultFailed;
  if (BudgetRefuses(cache, view->budget, divisor)) return kResultNoMemory;
  ImageView* level = nullptr;
  ResultCode r = ZoomCache_MakeLevel(canvas, view, &level, quality, scale, scale);
  if (r == kResultOk) r = RegisterLevel(canvas, level, scale);
  if (r == kResultNoMemory) RecordShortage(cache, view->budget, divisor);
  if (r != kResultOk) ImageView_Destroy(level);
  return r;
}

ResultCode DisplayCanvas_ClearZoomCache(DisplayCanvas* canvas, int32_t mode) {
  if (!canvas) return kResultBadArgument;
  ZoomCache* cache = canvas->cache;
  if (!cache) return kResultOk;
  ResetCache(cache);
  if (mode == kZoomClearAndFree) {
    ZoomCache_Destroy(canvas->budget, cache);
    canvas->cache = nullptr;
  }
  return kResultOk;
}

ResultCode DisplayCanvas_SyncZoomCache(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  ZoomCache* cache = canvas->cache;
  if (!cache) return kResultOk;
  if (canvas->buildPending) DisplayCanvas_BuildZoomCache(canvas, canvas->buildQuality, canvas->buildDivisor);
  ImageView* view = canvas->view;
  if (!view || view != cache->sourceView) {
    // An empty cache keeps its record of a build that ran short, so that
    // the next render does not retry it before more memory is free.
    if (cache->count > 0 || cache->sourceView)
      DisplayCanvas_ClearZoomCache(canvas, kZoomClearKeep);
    else
      cache->scrollPending = 0;
    return kResultOk;
  }
  if (view->mirror != cache->mirror) {
    const int32_t mirror = view->mirror;
    const ResultCode r = ForEachLevel(canvas, [mirror](ImageView* level) { return ImageView_Mirror(level, mirror); });
    if (r != kResultOk) return r;
    cache->mirror = mirror;
  }
  const int32_t a = ((view->rotation - cache->rotation) % 360 + 360) % 360;
  if (a != 0) {
    const ResultCode r = ForEachLevel(canvas, [a](ImageView* level) { return ImageView_Rotate(level, a); });
    if (r != kResultOk) return r;
    cache->rotation = view->rotation;
  }
  return kResultOk;
}
