// ZoomCache: reduced copies of a canvas's picture. Drawing a decoder-backed
// picture at a small scale means decoding it again for every region, so the
// cache of a DisplayCanvas keeps up to six reduced copies of the view's
// picture, each a complete ImageView of its own decoded from a JPEG that an
// encode job wrote into memory at 1/2, 1/4, 1/8 or 1/16 of the picture's
// size. When the canvas renders a region it asks DisplayCanvas_ChooseZoomSource
// which view and source region to draw from: that call may build the small
// levels at once and picks a level whose scale is close to the display
// scale. While the user scrolls, strips come from even smaller levels, and
// the scroll-repair state remembers which part of the canvas still holds
// full-quality pixels so that the rest can be redrawn when scrolling
// pauses.
//
// Units: scales are Q15 display pixels per picture pixel (levelScales: the
// level's size relative to the picture, 0x8000 / divisor); scroll-repair
// rectangles are canvas (window, top-down) pixels.
//
// Levels are built synchronously inside the call that needs them. One
// thread: the session's caller.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/fixed.h"

struct DisplayCanvas;
struct ImageView;

// ---- Constants ---------------------------------------------------------------

inline constexpr int32_t kZoomCacheMaxLevels = 6;
// Strict level of the cache record's budget allocation.
inline constexpr int32_t kZoomCacheStrict = 3;
// Initial size of the memory stream a level is encoded into.
inline constexpr int32_t kZoomLevelStreamBytes = 0x8000;
// Rectangles DisplayCanvas_GetScrollDirtyRects needs room for.
inline constexpr int32_t kZoomScrollDirtyMax = 4;

// ZoomCache::mode.
enum : int32_t {
  kZoomModeNormal = 1,
  kZoomModeScrolling = 2,
};
// DisplayCanvas_ClearZoomCache modes.
enum : int32_t {
  kZoomClearAndFree = 1,  // also frees the record: the canvas has no cache
  kZoomClearKeep = 2,     // keeps the record
};

// One build-table entry: the JPEG quality and size divisor of a level.
struct ZoomBuildEntry {
  int32_t quality;
  int32_t divisor;
};
inline constexpr int32_t kZoomBuildEntryCount = 4;
inline constexpr ZoomBuildEntry kZoomBuildTable[kZoomBuildEntryCount] = {{70, 2}, {75, 4}, {80, 8}, {85, 16}};

// ---- The record --------------------------------------------------------------

struct ZoomCache {
  ImageView* sourceView;  // the canvas view the levels were made from; NULL when empty
  ImageView* levels[kZoomCacheMaxLevels];  // in order of creation
  Q15 levelScales[kZoomCacheMaxLevels];    // 0x8000 / divisor
  uint32_t count;                          // levels in use, 0..6
  int32_t enabled;                         // 0: the canvas never uses the cache
  int32_t mode;                            // kZoomModeNormal or kZoomModeScrolling
  int32_t scrollPending;                   // a scroll was recorded since the last repair
  Rect validRect;   // canvas pixels still holding full-quality content since the first recorded scroll
  int32_t rotation;  // the view's rotation when the levels were last brought in line
  int32_t mirror;    // the view's mirror value at that time
  int32_t freeAtFailure;  // free budget bytes after the last build that ran out of memory; -1 none
  int32_t failedDivisor;  // the divisor of that build; 0 none
};

// ---- Record life cycle (used by DisplayCanvas_Create and _Destroy) -------------

// A cache from the budget (strict level 3) with enabled 1, mode 1,
// freeAtFailure -1 and everything else zero. 2 for NULL arguments, 4 when
// the budget refuses it.
ResultCode ZoomCache_Create(MemBudget* budget, ZoomCache** cache);
// Destroys every level view and frees the record. NULL does nothing.
void ZoomCache_Destroy(MemBudget* budget, ZoomCache* cache);

// ---- Canvas operations ---------------------------------------------------------

// Builds one level of 1/divisor of the picture at JPEG quality: 2 for a
// NULL canvas, a divisor below 2, a quality outside 1..100 or a canvas
// without cache or view; 0 also when a level within 5 % of that scale
// exists; 1 when six levels exist; 4 when the budget has no room (also
// while an earlier build of a level no bigger failed and not about 1/15
// more memory is free since); encode and decode failures as they come.
ResultCode DisplayCanvas_BuildZoomCache(DisplayCanvas* canvas, int32_t quality, int32_t divisor);
// Destroys every level and resets the cache to empty; mode
// kZoomClearAndFree also frees the record. Nothing without a cache. 2 for
// NULL.
ResultCode DisplayCanvas_ClearZoomCache(DisplayCanvas* canvas, int32_t mode);
// Builds a pending level, clears the cache when the canvas's view is not
// the one the levels came from, and mirrors and rotates the levels to the
// view's mirror and rotation (a failure clears the cache and is returned).
// 2 for NULL; 0 without a cache.
ResultCode DisplayCanvas_SyncZoomCache(DisplayCanvas* canvas);
// 1 when a cache exists and is enabled, else 0.
int32_t DisplayCanvas_IsZoomCacheEnabled(const DisplayCanvas* canvas);
ResultCode DisplayCanvas_EnableZoomCache(DisplayCanvas* canvas, int32_t on);
// Stores mode as given and answers the previous one (0 without a cache).
int32_t DisplayCanvas_SetCacheMode(DisplayCanvas* canvas, int32_t mode);

// The zoom-cache step of DisplayCanvas_RenderRegion. In: the canvas's view
// and the Q15 picture region *source to be drawn into target. Out: *drawView
// and *drawSource, what to draw instead: the canvas's view and *source
// itself, or a level view and the region scaled into it. May request and
// build a level. 2 for NULL arguments or a level slot without view; 6 when a
// build was cancelled by its progress.
ResultCode DisplayCanvas_ChooseZoomSource(DisplayCanvas* canvas, const Rect* source, const Rect* target,
                                          ImageView** drawView, Rect* drawSource);

// ---- Scroll repair ---------------------------------------------------------------

// Records a pan of the view by (dx, dy) (positive dx moved the view right
// over the picture): the part of the canvas that still holds full-quality
// pixels shrinks. Nothing when both are 0 or without a cache.
ResultCode DisplayCanvas_AccumulateScroll(DisplayCanvas* canvas, int32_t dx, int32_t dy);
// The canvas strips around validRect (at most four, top, left, right,
// bottom), or the whole canvas when nothing valid is left. rects needs room
// for kZoomScrollDirtyMax rectangles: -1 without a cache, for NULL rects or
// max below 4; 0 when no scroll was recorded.
int32_t DisplayCanvas_GetScrollDirtyRects(DisplayCanvas* canvas, Rect* rects, int32_t max);
ResultCode DisplayCanvas_ClearScrollDirty(DisplayCanvas* canvas);

// ---- Level choice and build steps ------------------------------------------------

// The level to draw display scale `scale` from, or -1 (no cache, |scale| < 3,
// or no level close enough): the smallest level when it needs at most 1.25
// times enlargement, else the level whose scale relative to the display is
// the smallest within 0.8 .. about 1.8.
int32_t ZoomCache_FindLevel(const ZoomCache* cache, Q15 scale);
// The build-table entry for display scale `scale`: d = round(1 / scale);
// -1 when d <= 1 (or for a scale <= 0, a NULL table or count < 1), else the
// entry with divisor[i] <= d < divisor[i + 1], the last one for larger d.
int32_t ZoomCache_PickEntry(const ZoomBuildEntry* table, int32_t count, Q15 scale);
// A new level view of `view` at scale sx x sy: encoded into memory and
// decoded back, rotated like the view. 2 for NULL pointers or a quality
// outside 1..100; 4 when the memory stream cannot be made.
ResultCode ZoomCache_MakeLevel(DisplayCanvas* canvas, ImageView* view, ImageView** level, int32_t quality, Q15 sx,
                               Q15 sy);
// Encodes the view's picture at round(width x sx) x round(height x sy) as a
// JPEG of `quality` into stream through the canvas's cacheJob.
ResultCode ZoomCache_EncodeLevel(DisplayCanvas* canvas, ImageView* view, Q15 sx, Q15 sy, int32_t quality,
                                 Stream* stream);
