// ZoomCache: the record, the level choice of a region render and the
// scroll-repair state. Building, clearing and re-aligning levels lives in
// zoom_cache_build.cpp.
#include "Pixolet/imaging/zoom_cache.h"

#include <algorithm>
#include <cstdlib>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"

namespace {

// FindLevel: the smallest level is used while it needs at most 1.25 x
// enlargement (ratio level / display >= 0.8); otherwise a level within
// 0.8 .. about 1.8 of the display scale.
constexpr Q15 kFindMinRatio = 0x6666;
constexpr Q15 kFindMaxRatio = 0xE665;
constexpr Q15 kFindMinScale = 3;
// The cache serves display scales up to 200 %.
constexpr Q15 kCacheMaxScale = 0x10000;
// Requests of 1/4 and 1/16: the region covers more than 0.66 of the
// picture, or the level is smaller than nine canvases.
constexpr int64_t kMostOfPicture = 0x547A;
constexpr int64_t kNineCanvases = 0x48000;
// Scroll strips at 1.1 .. about 2.1 start their search at the first entry.
constexpr Q15 kStripFirstEntryMin = 0x8CCD;
constexpr Q15 kStripFirstEntryMax = 0x10CCC;

int32_t CanvasWidth(const DisplayCanvas* canvas) { return canvas->output.width; }
int32_t CanvasHeight(const DisplayCanvas* canvas) { return canvas->output.height; }

Q15 AbsRatio(Q15 a, Q15 b) { return std::abs(Fixed_Div(a, b)); }

// The level with the smallest scale, the first of equal ones; -1 when empty.
int32_t SmallestLevel(const ZoomCache* cache) {
  int32_t m = -1;
  for (uint32_t i = 0; i < cache->count && i < kZoomCacheMaxLevels; ++i)
    if (m < 0 || cache->levelScales[i] < cache->levelScales[m]) m = static_cast<int32_t>(i);
  return m;
}

// Levels may stand in for the view only while they show its picture in its
// current orientation; until the next sync brings them in line the view
// is drawn itself.
bool LevelsMatchView(const ZoomCache* cache, const ImageView* view) {
  return cache->sourceView == view && cache->rotation == view->rotation && cache->mirror == view->mirror;
}

bool CacheServes(const DisplayCanvas* canvas, const ImageView* view) {
  const ZoomCache* cache = canvas->cache;
  if (!cache || !cache->enabled || view->scaleX > kCacheMaxScale) return false;
  if (view->width <= 0 || view->height <= 0) return false;
  if (ImageView_IsDeferred(view) != 1) return false;
  return cache->count == 0 || LevelsMatchView(cache, view);
}

// Q15 region area over picture area, both in whole pixels.
bool RegionCoversMostOfPicture(const Rect* source, const ImageView* view) {
  const int64_t w = Fixed_Round(source->right - source->left), h = Fixed_Round(source->bottom - source->top);
  const int64_t picture = int64_t{view->width} * view->height;
  return w * h * kQ15One / picture > kMostOfPicture;
}

bool LevelSmallerThanNineCanvases(const DisplayCanvas* canvas, const ImageView* view, int32_t divisor) {
  const int64_t canvasArea = int64_t{CanvasWidth(canvas)} * CanvasHeight(canvas);
  if (canvasArea <= 0) return false;
  const int64_t level = int64_t{view->height / divisor} * (view->width / divisor);
  return level * kQ15One / canvasArea < kNineCanvases;
}

// Asks for the level that display scale s calls for; 1/8 and 1/16 are
// built at once, 1/4 waits for the next build point, 1/2 is never asked
// for. Only a cancelled build is reported (6).
ResultCode RequestLevel(DisplayCanvas* canvas, const Rect* source, Q15 s) {
  const int32_t e = ZoomCache_PickEntry(kZoomBuildTable, kZoomBuildEntryCount, s);
  if (e < 0) return kResultOk;
  const ZoomBuildEntry entry = kZoomBuildTable[e];
  if (entry.divisor == 2) return kResultOk;
  const ImageView* view = canvas->view;
  const bool wanted = entry.divisor == 8 || RegionCoversMostOfPicture(source, view) ||
                      LevelSmallerThanNineCanvases(canvas, view, entry.divisor);
  if (!wanted) return kResultOk;
  canvas->buildPending = 1;
  canvas->buildQuality = entry.quality;
  canvas->buildDivisor = entry.divisor;
  if (entry.divisor <= 4) return kResultOk;
  const ResultCode r = DisplayCanvas_BuildZoomCache(canvas, entry.quality, entry.divisor);
  return r == kResultCancelled ? r : kResultOk;
}

// A target with an edge strictly inside the canvas is a scroll strip.
bool IsStrip(const Rect* target, int32_t width, int32_t height) {
  auto inside = [](int32_t v, int32_t limit) { return v > 0 && v < limit; };
  return inside(target->left, width) || inside(target->right, width) || inside(target->top, height) ||
         inside(target->bottom, height);
}

// The scale a scroll strip is drawn at: a level about two entries smaller
// than display scale s calls for.
Q15 StripScale(const ZoomCache* cache, Q15 s) {
  const int32_t m = SmallestLevel(cache);
  const Q15 smallest = m >= 0 ? cache->levelScales[m] : s;
  int32_t start = 0;
  if (s < kStripFirstEntryMin || s > kStripFirstEntryMax) {
    const int32_t e = ZoomCache_PickEntry(kZoomBuildTable, kZoomBuildEntryCount, s);
    start = e < 0 ? 1 : e + 2;
    if (start >= kZoomBuildEntryCount) return smallest;
  }
  for (int32_t i = start; i < kZoomBuildEntryCount; ++i) {
    const int32_t level = ZoomCache_FindLevel(cache, kQ15One / kZoomBuildTable[i].divisor);
    if (level >= 0) return cache->levelScales[level];
  }
  return smallest;
}

}  // namespace

// ---- Record ------------------------------------------------------------------

ResultCode ZoomCache_Create(MemBudget* budget, ZoomCache** cache) {
  if (!budget || !cache) return kResultBadArgument;
  *cache = nullptr;
  auto* c = static_cast<ZoomCache*>(MemBudget_Alloc(budget, sizeof(ZoomCache), kZoomCacheStrict));
  if (!c) return kResultNoMemory;
  *c = ZoomCache{};
  c->enabled = 1;
  c->mode = kZoomModeNormal;
  c->freeAtFailure = -1;
  *cache = c;
  return kResultOk;
}

void ZoomCache_Destroy(MemBudget* budget, ZoomCache* cache) {
  if (!cache) return;
  for (ImageView*& level : cache->levels) {
    ImageView_Destroy(level);
    level = nullptr;
  }
  MemBudget_Free(budget, cache);
}

// ---- Settings -------------------------------------------------------------------

int32_t DisplayCanvas_IsZoomCacheEnabled(const DisplayCanvas* canvas) {
  return canvas && canvas->cache && canvas->cache->enabled ? 1 : 0;
}

ResultCode DisplayCanvas_EnableZoomCache(DisplayCanvas* canvas, int32_t on) {
  if (!canvas) return kResultBadArgument;
  if (canvas->cache) canvas->cache->enabled = on != 0;
  return kResultOk;
}

int32_t DisplayCanvas_SetCacheMode(DisplayCanvas* canvas, int32_t mode) {
  if (!canvas || !canvas->cache) return 0;
  const int32_t previous = canvas->cache->mode;
  canvas->cache->mode = mode;
  return previous;
}

// ---- Level choice -------------------------------------------------------------

int32_t ZoomCache_PickEntry(const ZoomBuildEntry* table, int32_t count, Q15 scale) {
  if (!table || count < 1 || scale <= 0) return -1;
  const int32_t d = Fixed_Round(Fixed_Div(kQ15One, scale));
  if (d <= 1 || d < table[0].divisor) return -1;
  for (int32_t i = 0; i + 1 < count; ++i)
    if (table[i].divisor <= d && d < table[i + 1].divisor) return i;
  return count - 1;
}

int32_t ZoomCache_FindLevel(const ZoomCache* cache, Q15 scale) {
  if (!cache || std::abs(int64_t{scale}) < kFindMinScale) return -1;
  const int32_t m = SmallestLevel(cache);
  if (m < 0) return -1;
  if (AbsRatio(cache->levelScales[m], scale) >= kFindMinRatio) return m;
  int32_t best = -1;
  Q15 bestRatio = 0;
  for (uint32_t i = 0; i < cache->count && i < kZoomCacheMaxLevels; ++i) {
    const Q15 r = AbsRatio(cache->levelScales[i], scale);
    if (r < kFindMinRatio || r > kFindMaxRatio) continue;
    if (best < 0 || r < bestRatio) {
      best = static_cast<int32_t>(i);
      bestRatio = r;
    }
  }
  return best;
}

ResultCode DisplayCanvas_ChooseZoomSource(DisplayCanvas* canvas, const Rect* source, const Rect* target,
                                          ImageView** drawView, Rect* drawSource) {
  if (!canvas || !source || !target || !drawView || !drawSource || !canvas->view) return kResultBadArgument;
  ImageView* view = canvas->view;
  *drawView = view;
  *drawSource = *source;
  if (!CacheServes(canvas, view)) return kResultOk;
  ZoomCache* cache = canvas->cache;
  const Q15 s = view->scaleX;
  if (ZoomCache_FindLevel(cache, s) < 0) {
    const ResultCode r = RequestLevel(canvas, source, s);
    if (r != kResultOk) return r;
  }
  // A build may have replaced levels of an earlier picture or orientation.
  if (cache->count == 0 || !LevelsMatchView(cache, view)) return kResultOk;
  Q15 chosen = s;
  if (cache->mode == kZoomModeScrolling && IsStrip(target, CanvasWidth(canvas), CanvasHeight(canvas)))
    chosen = StripScale(cache, s);
  const int32_t i = ZoomCache_FindLevel(cache, chosen);
  if (i < 0) return kResultOk;
  ImageView* level = cache->levels[i];
  if (!level) return kResultBadArgument;
  const Q15 fx = Fixed_Div(level->width, view->width), fy = Fixed_Div(level->height, view->height);
  *drawView = level;
  *drawSource = Rect{Fixed_Mul(source->left, fx), Fixed_Mul(source->top, fy), Fixed_Mul(source->right, fx),
                     Fixed_Mul(source->bottom, fy)};
  return kResultOk;
}

// ---- Scroll repair ------------------------------------------------------------

ResultCode DisplayCanvas_AccumulateScroll(DisplayCanvas* canvas, int32_t dx, int32_t dy) {
  if (!canvas) return kResultBadArgument;
  ZoomCache* cache = canvas->cache;
  if (!cache || (dx == 0 && dy == 0)) return kResultOk;
  // Taken in 64 bits: pan amounts come from the caller unchecked.
  const int64_t w = CanvasWidth(canvas), h = CanvasHeight(canvas), x = dx, y = dy;
  const int64_t kx0 = std::max<int64_t>(0, -x), kx1 = w - std::max<int64_t>(0, x);
  const int64_t ky0 = std::max<int64_t>(0, -y), ky1 = h - std::max<int64_t>(0, y);
  int64_t left = kx0, top = ky0, right = kx1, bottom = ky1;
  if (cache->scrollPending) {
    Rect& v = cache->validRect;
    left = std::max(kx0, v.left - x);
    right = std::min(v.right - x, kx1);
    top = std::max(ky0, v.top - y);
    bottom = std::min(v.bottom - y, ky1);
  }
  // Every bound lies within -|d| .. canvas size + |d| of a 32-bit value;
  // clamping to one step beyond the canvas keeps emptiness and order.
  auto fit = [](int64_t v, int64_t limit) { return static_cast<int32_t>(std::clamp<int64_t>(v, -1, limit + 1)); };
  cache->validRect = Rect{fit(left, w), fit(top, h), fit(right, w), fit(bottom, h)};
  cache->scrollPending = 1;
  return kResultOk;
}

int32_t DisplayCanvas_GetScrollDirtyRects(DisplayCanvas* canvas, Rect* rects, int32_t max) {
  if (!canvas || !canvas->cache || !rects || max < kZoomScrollDirtyMax) return -1;
  const ZoomCache* cache = canvas->cache;
  if (!cache->scrollPending) return 0;
  const int32_t w = CanvasWidth(canvas), h = CanvasHeight(canvas);
  const Rect& v = cache->validRect;
  const int32_t left = std::max(0, v.left), top = std::max(0, v.top);
  const int32_t right = std::min(w, v.right), bottom = std::min(h, v.bottom);
  if (right < left || bottom < top) {
    rects[0] = Rect{0, 0, w, h};
    return 1;
  }
  int32_t n = 0;
  if (top > 0) rects[n++] = Rect{0, 0, w, top};
  if (left > 0) rects[n++] = Rect{0, top, left, bottom};
  if (right < w) rects[n++] = Rect{right, top, w, bottom};
  if (bottom < h) rects[n++] = Rect{0, bottom, w, h};
  return n;
}

ResultCode DisplayCanvas_ClearScrollDirty(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  if (canvas->cache) canvas->cache->scrollPending = 0;
  return kResultOk;
}
