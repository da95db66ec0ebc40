// The zoom cache: choosing a build entry and a level for a display scale,
// building levels of real decoder-backed JPEG views through the encode job
// (their pixels against a box reduction of the picture, within JPEG
// error), the refusals of a build, drawing through the canvas from a level,
// the scroll strips' smaller levels, re-aligning levels with the view, and
// the scroll-repair rectangles.
#include "Pixolet/imaging/zoom_cache.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/session/session.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// One path for all pictures: each Show overwrites the file the last one left.
constexpr WCHAR kPhoto[] = u"\\photo.jpg";

// ---- Reference pictures ------------------------------------------------------

// Box average of divisor x divisor blocks, the output size rounded.
jpegfix::Image Reduce(const jpegfix::Image& in, int divisor) {
  // Rounds to nearest, halves up, in whole numbers: 500 / 8 gives (1000 + 8) / 16 = 63 and 375 / 8
  // gives (750 + 8) / 16 = 47.
  const int w = (in.width * 2 + divisor) / (2 * divisor), h = (in.height * 2 + divisor) / (2 * divisor);
  jpegfix::Image out(w, h, in.channels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < in.channels; ++c) {
        // n counts the pixels that are really there. In a width of 500 the last block of 8 starts
        // at column 496 and has only 4 columns, so dividing by 64 would darken the edge.
        int sum = 0, n = 0;
        for (int sy = y * divisor; sy < (y + 1) * divisor && sy < in.height; ++sy)
          for (int sx = x * divisor; sx < (x + 1) * divisor && sx < in.width; ++sx, ++n) sum += in.At(sx, sy)[c];
        // Adding n / 2 rounds the average to nearest. As sizes round halves up, the last block
        // keeps at least half its columns and rows.
        out.At(x, y)[c] = static_cast<uint8_t>(n ? (sum + n / 2) / n : 0);
      }
  return out;
}

// Turned a quarter clockwise: output (x, y) shows input (y, h - 1 - x).
jpegfix::Image TurnClockwise(const jpegfix::Image& in) {
  // Width and height change places. Output (0, 0) comes from the input's bottom-left corner, as in
  // a clockwise turn.
  jpegfix::Image out(in.height, in.width, in.channels);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      for (int c = 0; c < in.channels; ++c) out.At(x, y)[c] = in.At(y, in.height - 1 - x)[c];
  return out;
}

// Starts at values no limit accepts, so pictures that can't be compared fail and don't look equal.
struct Difference {
  double mean = 1e9;
  int max = 1 << 30;
};
Difference Compare(const jpegfix::Image& a, const jpegfix::Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty()) return {};
  Difference d{0, 0};
  long sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    // Bytes are widened to int before the subtraction, so 10 - 20 gives -10 and doesn't wrap
    // around.
    const int v = std::abs(a.pixels[i] - b.pixels[i]);
    sum += v;
    d.max = std::max(d.max, v);
  }
  d.mean = static_cast<double>(sum) / a.pixels.size();
  return d;
}
// JPEG error of the source file and of the level's own encode together,
// and the sampling of a level rendered from the view (a sample a few
// pixels off a block's centre on the gradient) rather than averaged.
void ExpectClose(const jpegfix::Image& got, const jpegfix::Image& want) {
  // A failed ASSERT leaves only this helper; the calling test goes on. Checking the size first
  // gives a clearer message than the huge difference Compare would return.
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  const Difference d = Compare(got, want);
  // The mean catches a level that is shifted or shaded as a whole, the maximum a single bad spot
  // that the mean would hide.
  EXPECT_LT(d.mean, 6.0);
  EXPECT_LE(d.max, 24);
}

// The pixels a view shows of its whole picture at its own size (B, G, R,
// top-down), drawn nearest-neighbour so each output pixel is one picture
// pixel.
jpegfix::Image ViewPixels(ImageView* view) {
  jpegfix::Image out(view->width, view->height, 3);
  const int32_t stride = (view->width * 24 + 31) / 32 * 4;
  std::vector<uint8_t> rows(static_cast<size_t>(stride) * view->height);
  PixelBuffer buffer{0, 0, rows.data(), view->width, view->height, kPixelFormatBgr24, stride};
  // The region is in 1/32768 pixels, hence the shift by 15, while the target is in whole pixels.
  // Equal sizes make it 1:1. The shift fits in 32 bits for sizes below 65536.
  Rect source{0, 0, view->width << 15, view->height << 15};
  const Rect target{0, 0, view->width, view->height};
  // A failed render gives back a picture without pixels, which the size check in ExpectClose then
  // reports.
  if (ImageView_RenderRegionAlt(view, &source, &target, 1, &buffer) != kResultOk) return {};
  for (int y = 0; y < view->height; ++y)
    std::copy_n(rows.data() + static_cast<size_t>(y) * stride, view->width * 3, out.At(0, y));
  return out;
}

// ---- Fixture -------------------------------------------------------------------

class ZoomCacheTest : public ::testing::Test {
 protected:
  // Built from the bottom up: the view needs the budget and the pool, and the pool needs the
  // manager. Each step is an ASSERT because the next one uses what it created.
  void SetUp() override {
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 26, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    // The region decoder makes decoder-backed pictures; libjpeg encodes.
    ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 5,
                              JpegDecoderComp_Create);
    // Both components are needed for a level: it is encoded to a JPEG of its own and later decoded
    // from that for drawing.
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(ImageView_Create(budget_, pool_, &view_), kResultOk);
    ASSERT_EQ(DisplayCanvas_Create(budget_, &canvas_), kResultOk);
    ASSERT_NE(canvas_->cache, nullptr);
  }
  // Takes things down in the reverse order. The canvas goes first because its cache owns the
  // levels and points to the view. The budget comes last, since its use can only be back at 0 when
  // everything charged to it is gone.
  void TearDown() override {
    DisplayCanvas_Destroy(canvas_);
    ImageView_Destroy(view_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
  }

  // The view shows a width x height gradient JPEG (decoder-backed) in a
  // canvasWidth x canvasHeight canvas.
  void Show(int width, int height, int canvasWidth = 176, int canvasHeight = 220) {
    // Keeps the gradient as it was before encoding. The reference reductions are made from it, not
    // from the decoded file.
    picture_ = jpegfix::GradientImage(width, height, 3);
    const std::vector<uint8_t> jpeg = jpegfix::Encode(picture_);
    // The view lets go of the file it reads before it is written anew.
    ASSERT_EQ(ImageView_Clear(view_), kResultOk);
    Stream* s = Stream_OpenFile(kPhoto, kOpenWrite);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
    // Stream_Close answers non-zero on success, unlike the calls here that return a result code.
    ASSERT_NE(Stream_Close(s), 0);
    ASSERT_EQ(ImageView_LoadFile(view_, kPhoto, 0), kResultOk);
    // Render asks for levels only when the picture is decoder-backed, so a picture loaded into
    // tiles would make many tests below meaningless.
    ASSERT_EQ(ImageView_IsDeferred(view_), 1);
    Attach(canvasWidth, canvasHeight);
  }
  // Puts the view's window at the canvas size before attaching, so view and canvas agree. Show
  // calls it; tests that set pixels directly have to call it themselves.
  void Attach(int canvasWidth, int canvasHeight) {
    const Rect window{0, 0, canvasWidth, canvasHeight};
    ASSERT_EQ(ImageView_SetWindow(view_, &window, 1), kResultOk);
    ImxOutputWords words{};
    words.width = canvasWidth;
    words.height = canvasHeight;
    words.pixelFormat = kPixelFormatBgr24;
    ASSERT_EQ(DisplayCanvas_Attach(canvas_, view_, &words), kResultOk);
  }
  // Zooms about the picture's centre to factor thousandths.
  void Zoom(int32_t factor) {
    const Rect& r = view_->imageRect;
    ASSERT_EQ(ImageView_Zoom(view_, (r.left + r.right) / 2, (r.top + r.bottom) / 2, factor), kResultOk);
    // A factor of 125 gives 125 x 32768 / 1000 = 4096, or 0x1000. If the view limited the zoom,
    // the test would stop here and not run at another scale.
    ASSERT_EQ(view_->scaleX, factor * 0x8000 / 1000);
  }
  // The source region the canvas renders for the whole view.
  ResultCode Render(std::vector<uint8_t>* frame = nullptr) {
    const int32_t w = canvas_->output.width, h = canvas_->output.height, stride = (w * 24 + 31) / 32 * 4;
    std::vector<uint8_t> local;
    std::vector<uint8_t>& rows = frame ? *frame : local;
    // Sets every byte to 0 first, so nothing of an earlier frame can pass for drawn pixels.
    // Without a caller's vector the frame is thrown away and only the result counts.
    rows.assign(static_cast<size_t>(stride) * h, 0);
    PixelBuffer buffer{0, 0, rows.data(), w, h, kPixelFormatBgr24, stride};
    return DisplayCanvas_RenderView(canvas_, 1, &buffer);
  }
  // Reads the pointer afresh on each call, because clearing with kZoomClearAndFree sets it to
  // null. Count must not be used after that.
  ZoomCache* cache() { return canvas_->cache; }
  int32_t Count() { return static_cast<int32_t>(cache()->count); }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  ImageView* view_ = nullptr;
  DisplayCanvas* canvas_ = nullptr;
  jpegfix::Image picture_;
};

// ---- Choosing entries and levels ----------------------------------------------------

TEST(ZoomCachePick, EntryFollowsTheRoundedDivisor) {
  struct Case {
    Q15 scale;
    int32_t entry;
  } cases[] = {
      {0x8000, -1},  // 1:1
      {0x5556, -1},  // 1 / 0.66667 = 1.49996 rounds to 1
      {0x5555, 0},   // 1.50002 rounds to 2
      {0x4000, 0},   // d 2
      {0x2AAB, 0},   // d 3
      {0x2000, 1},   // d 4
      {0x1249, 1},   // d 7
      {0x1000, 2},   // d 8
      {0x0889, 2},   // 14.99 rounds to 15
      {0x0800, 3},   // d 16
      {0x0040, 3},   // d 512
      {0x10000, -1},
      {0, -1},
      {-0x1000, -1},
  };
  // The divisor is 32768 / scale, rounded. In the cases 2 and 3 fall to entry 0, 4 and 7 to entry
  // 1, 8 and 15 to entry 2, and 16 and above to entry 3. A divisor of 1, an enlargement, zero or a
  // negative scale finds no entry.
  for (const Case& c : cases)
    EXPECT_EQ(ZoomCache_PickEntry(kZoomBuildTable, kZoomBuildEntryCount, c.scale), c.entry) << std::hex << c.scale;
  EXPECT_EQ(ZoomCache_PickEntry(nullptr, 4, 0x1000), -1);
}

TEST(ZoomCacheFind, SmallestLevelFirstThenTheClosestWithinRange) {
  struct Case {
    const char* what;
    // The smallest level serves any scale up to 1.25 times its own: 0x1000 reaches 0x1400. Above
    // that, the closest level wins if it is at most 1.8 times too large: 0x2000 / 0x1200 is 1.78
    // and fits, 0x2000 / 0x1100 is 1.88 and doesn't. For 0x2000, level 0x2400 (1.125) beats 0x3400
    // (1.625).
    std::vector<Q15> levels;
    Q15 scale;
    int32_t level;
  } cases[] = {
      {"empty", {}, 0x1000, -1},
      {"too small a scale", {0x1000}, 2, -1},
      {"the same scale", {0x1000}, 0x1000, 0},
      {"exactly 1.25 x enlargement", {0x1000}, 0x1400, 0},
      {"a little more", {0x1000}, 0x1401, -1},
      {"a larger level for a small scale", {0x1000}, 0x0800, 0},
      {"negative scale", {0x1000}, -0x1000, 0},
      {"smallest too small, other too large", {0x2000, 0x0800}, 0x1000, -1},
      {"smallest too small, other within 1.8", {0x2000, 0x0800}, 0x1200, 0},
      {"just beyond 1.8", {0x2000, 0x0800}, 0x1100, -1},
      {"the closest ratio wins", {0x3400, 0x2400, 0x0800}, 0x2000, 1},
      {"in either order", {0x2400, 0x3400, 0x0800}, 0x2000, 0},
      {"first of equal smallest", {0x2000, 0x0800, 0x0800}, 0x0800, 1},
  };
  for (const Case& c : cases) {
    // Only the scales and the count are filled in. The search needs no views, so the level
    // pointers stay null.
    ZoomCache cache{};
    for (size_t i = 0; i < c.levels.size(); ++i) cache.levelScales[i] = c.levels[i];
    cache.count = static_cast<uint32_t>(c.levels.size());
    EXPECT_EQ(ZoomCache_FindLevel(&cache, c.scale), c.level) << c.what;
  }
  EXPECT_EQ(ZoomCache_FindLevel(nullptr, 0x1000), -1);
}

// ---- Building levels -----------------------------------------------------------------

TEST_F(ZoomCacheTest, BuildsLevelsThatMatchAReductionOfThePicture) {
  struct Case {
    int width, height, divisor, quality;
    int levelWidth, levelHeight;  // round(size / divisor)
  } cases[] = {
      {512, 384, 4, 75, 128, 96},
      {512, 384, 8, 80, 64, 48},
      {500, 375, 8, 80, 63, 47},  // 62.5 and 46.875 rounded
      {512, 384, 16, 85, 32, 24},
      {400, 296, 2, 70, 200, 148},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " / " << c.divisor);
    // Drops the previous case's level but keeps the record, so each case starts empty and the
    // count of 1 below holds.
    DisplayCanvas_ClearZoomCache(canvas_, kZoomClearKeep);
    Show(c.width, c.height);
    ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, c.quality, c.divisor), kResultOk);
    ASSERT_EQ(Count(), 1);
    ImageView* level = cache()->levels[0];
    ASSERT_NE(level, nullptr);
    // The scale kept for a level comes from the divisor, not from its rounded size: 500 / 8 gives
    // a width of 63, yet the scale is exactly 0x1000.
    EXPECT_EQ(cache()->levelScales[0], 0x8000 / c.divisor);
    // Ties the levels to the view they were made from; a sync compares this with the canvas's
    // current view.
    EXPECT_EQ(cache()->sourceView, view_);
    EXPECT_EQ(level->width, c.levelWidth);
    EXPECT_EQ(level->height, c.levelHeight);
    EXPECT_EQ(level->windowRect.right, 176) << "placed in the canvas";
    EXPECT_EQ(ImageView_IsDeferred(level), 1) << "decoded from its own JPEG";
    EXPECT_NE(canvas_->cacheJob, nullptr) << "kept for the next build";
    ExpectClose(ViewPixels(level), Reduce(picture_, c.divisor));
  }
}

TEST_F(ZoomCacheTest, BuildsFromAPictureHeldAsPixels) {
  picture_ = jpegfix::GradientImage(256, 192, 3);
  // The rows are packed, so the stride is 256 x 3. No file is involved, which shows that an
  // explicit build works for such a picture although a render never asks for one.
  ASSERT_EQ(ImageView_SetPixels(view_, picture_.pixels.data(), 256 * 3, kPixelFormatBgr24, 256, 192), kResultOk);
  Attach(176, 220);
  ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 80, 8), kResultOk);
  ASSERT_EQ(Count(), 1);
  ExpectClose(ViewPixels(cache()->levels[0]), Reduce(picture_, 8));
}

TEST_F(ZoomCacheTest, BuildRefusals) {
  Show(256, 192);
  struct Case {
    const char* what;
    int32_t quality, divisor;
    ResultCode result;
    // The cases build on one another: none clears the cache, so the count grows from row to row
    // and their order matters.
    int32_t count;
  } cases[] = {
      {"divisor 1", 80, 1, kResultBadArgument, 0},
      {"quality 0", 0, 8, kResultBadArgument, 0},
      {"quality 101", 101, 8, kResultBadArgument, 0},
      {"first level", 80, 8, kResultOk, 1},
      {"the same scale again", 75, 8, kResultOk, 1},
      {"scale 8/9 is not within 5 %", 80, 9, kResultOk, 2},
      {"levels three to six", 70, 2, kResultOk, 3},
      {"", 70, 3, kResultOk, 4},
      {"", 70, 4, kResultOk, 5},
      {"", 70, 5, kResultOk, 6},
      {"a seventh level", 70, 16, kResultFailed, 6},
      {"an equal one is still fine", 70, 4, kResultOk, 6},
  };
  // Divisors 8 and 9 give scales 4096 and 3640, about 11 % apart, so both are kept. Six levels
  // fill the cache. The last case still succeeds when it is full, so an existing level has to be
  // looked for before a free slot.
  for (const Case& c : cases) {
    EXPECT_EQ(DisplayCanvas_BuildZoomCache(canvas_, c.quality, c.divisor), c.result) << c.what << " " << c.divisor;
    EXPECT_EQ(Count(), c.count) << c.what << " " << c.divisor;
  }
  EXPECT_EQ(DisplayCanvas_BuildZoomCache(nullptr, 80, 8), kResultBadArgument);
}

TEST_F(ZoomCacheTest, AFailedBuildHoldsBackBuildsNoSmallerUntilMoreIsFree) {
  Show(128, 96);
  // An earlier build of 1/8 ran short with 100000 bytes free afterwards.
  cache()->failedDivisor = 8;
  cache()->freeAtFailure = 100000;
  struct Case {
    int32_t free, divisor;
    bool tried;
  } cases[] = {
      {106665, 8, false},  // 106665 - 6666 = 99999
      {106665, 4, false},  // a larger level
      {106666, 8, true},   // 106666 - 6666 = 100000
      {106665, 16, true},  // a smaller level is still tried
  };
  for (const Case& c : cases) {
    // Clearing also resets the failure record, so it is set again right after. It removes the
    // level of the previous case as well, which would otherwise count as already built.
    DisplayCanvas_ClearZoomCache(canvas_, kZoomClearKeep);
    cache()->failedDivisor = 8;
    cache()->freeAtFailure = 100000;
    // Leaves exactly c.free available: the limit is what is in use now, plus the reserve, plus
    // that amount. It has to follow the clearing, which changes the amount in use.
    ASSERT_EQ(MemBudget_SetLimit(budget_, budget_->used + budget_->reserve + c.free), kResultOk);
    const ResultCode r = DisplayCanvas_BuildZoomCache(canvas_, 80, c.divisor);
    SCOPED_TRACE(::testing::Message() << c.free << " free, divisor " << c.divisor);
    // A sixteenth of the free memory is held back, in whole numbers: 106665 / 16 = 6666. What is
    // left must reach the amount recorded at the failure. This applies to divisors up to the
    // failed one; 16 asks for less memory than 8 and goes ahead.
    if (c.tried) {
      EXPECT_EQ(r, kResultOk);
      EXPECT_EQ(Count(), 1);
    } else {
      EXPECT_EQ(r, kResultNoMemory);
      EXPECT_EQ(Count(), 0);
      EXPECT_EQ(cache()->freeAtFailure, 100000) << "a refusal is no new failure";
    }
  }
  MemBudget_SetLimit(budget_, 1 << 26);
}

TEST_F(ZoomCacheTest, ABudgetWithNothingFreeRefuses) {
  Show(128, 96);
  // The limit equals use plus reserve, so nothing at all is free.
  ASSERT_EQ(MemBudget_SetLimit(budget_, budget_->used + budget_->reserve), kResultOk);
  EXPECT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 80, 8), kResultNoMemory);
  EXPECT_EQ(Count(), 0);
  MemBudget_SetLimit(budget_, 1 << 26);
  // The same request works once memory is back, so the refusal must leave nothing behind that
  // blocks later builds.
  EXPECT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 80, 8), kResultOk);
}

// ---- Requests inside a render ---------------------------------------------------------

TEST_F(ZoomCacheTest, RenderRequestsTheLevelTheScaleCallsFor) {
  struct Case {
    const char* what;
    int width, height, canvasWidth, canvasHeight;
    int32_t zoom;  // thousandths; 0: fit the picture to the canvas
    int32_t pending, divisor;  // the request left pending
    int32_t built;             // levels after the render
  } cases[] = {
      {"0.5 asks for nothing", 512, 384, 176, 220, 500, 0, 0, 0},
      {"0.125 builds 1/8 at once", 512, 384, 176, 220, 125, 0, 8, 1},
      {"0.25 with the whole picture in view", 512, 384, 176, 220, 250, 1, 4, 0},
      {"0.25, part in view, 1/4 below nine canvases", 512, 384, 40, 40, 250, 1, 4, 0},
      {"0.25, part in view, 1/4 of nine canvases or more", 640, 480, 40, 40, 250, 0, 0, 0},
      {"1/16 with the whole picture in view", 640, 480, 40, 40, 0, 0, 16, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DisplayCanvas_ClearZoomCache(canvas_, kZoomClearKeep);
    // The request is stored in the canvas and not in the cache, so clearing the cache is not
    // relied on to remove it; one left by the previous case would spoil the checks.
    canvas_->buildPending = 0;
    canvas_->buildDivisor = 0;
    Show(c.width, c.height, c.canvasWidth, c.canvasHeight);
    if (c.zoom) {
      Zoom(c.zoom);
    } else {
      // Fitting 640 x 480 into 40 x 40 goes by the width: 640 / 40 = 16.
      ASSERT_EQ(ImageView_SetFitMode(view_, 0, 0, kViewFitFit), kResultOk);
      ASSERT_EQ(view_->scaleX, 0x8000 / 16);
    }
    // At 0.25 the size of the level decides when only part is in view. Nine 40 x 40 canvases are
    // 14400 pixels: 512 x 384 reduced to 128 x 96 has 12288 and is requested, while 640 x 480
    // reduced to 160 x 120 has 19200 and is not.
    ASSERT_EQ(Render(), kResultOk);
    EXPECT_EQ(canvas_->buildPending, c.pending);
    // A divisor of 0 in the table means no request is expected, and then the canvas's value is not
    // looked at.
    if (c.divisor) {
      EXPECT_EQ(canvas_->buildDivisor, c.divisor);
    }
    EXPECT_EQ(Count(), c.built);
    if (c.pending) {
      // The next build point builds it.
      EXPECT_EQ(DisplayCanvas_SyncZoomCache(canvas_), kResultOk);
      ASSERT_EQ(Count(), 1);
      EXPECT_EQ(cache()->levelScales[0], 0x8000 / c.divisor);
      EXPECT_EQ(canvas_->buildPending, 0);
    }
  }
}

TEST_F(ZoomCacheTest, RenderUsesNoCacheWhenDisabledAbove200PercentOrForPixels) {
  Show(512, 384);
  // At this scale an enabled cache builds 1/8 during the render, so a count of 0 below is due to
  // the switch alone.
  Zoom(125);
  DisplayCanvas_EnableZoomCache(canvas_, 0);
  EXPECT_EQ(DisplayCanvas_IsZoomCacheEnabled(canvas_), 0);
  ASSERT_EQ(Render(), kResultOk);
  EXPECT_EQ(Count(), 0);
  // Any non-zero value switches the cache on, and it reads back as 1.
  DisplayCanvas_EnableZoomCache(canvas_, 5);
  EXPECT_EQ(DisplayCanvas_IsZoomCacheEnabled(canvas_), 1);

  picture_ = jpegfix::GradientImage(512, 384, 3);
  ASSERT_EQ(ImageView_SetPixels(view_, picture_.pixels.data(), 512 * 3, kPixelFormatBgr24, 512, 384), kResultOk);
  // The new picture replaces the view's content, so canvas and zoom are set up again to repeat the
  // same scale.
  Attach(176, 220);
  Zoom(125);
  ASSERT_EQ(Render(), kResultOk);
  EXPECT_EQ(Count(), 0) << "pixels held in tiles are drawn directly";
}

TEST_F(ZoomCacheTest, DrawsFromTheLevelAndScalesTheRegionIntoIt) {
  Show(512, 384);
  Zoom(125);
  std::vector<uint8_t> frame;
  ASSERT_EQ(Render(&frame), kResultOk);
  ASSERT_EQ(Count(), 1);
  // The whole picture, 64 x 48, drawn from the level at 1:1.
  const Rect visible = view_->visibleRect;
  // 512 x 384 at 0.125 is 64 x 48, the size of the 1/8 level, so level pixels map one to one to
  // canvas pixels.
  ASSERT_EQ(visible.right - visible.left, 64);
  ASSERT_EQ(visible.bottom - visible.top, 48);
  const int32_t stride = (176 * 24 + 31) / 32 * 4;
  jpegfix::Image shown(64, 48, 3);
  // The picture is smaller than the canvas and doesn't start at its corner, so the copy begins at
  // the visible rectangle's top left.
  for (int y = 0; y < 48; ++y)
    std::copy_n(frame.data() + static_cast<size_t>(visible.top + y) * stride + visible.left * 3, 64 * 3,
                shown.At(0, y));
  ExpectClose(shown, Reduce(picture_, 8));

  ImageView* drawn = nullptr;
  Rect region{};
  const Rect source{0x20000, 0x10000, 0x200000, 0x100000};  // picture pixels 4,2 .. 64,32
  ASSERT_EQ(DisplayCanvas_ChooseZoomSource(canvas_, &source, &view_->visibleRect, &drawn, &region), kResultOk);
  EXPECT_EQ(drawn, cache()->levels[0]);
  // The region comes back in the level's own pixels: left 4 becomes 0.5, which is 0x4000, and
  // right 64 becomes 8, which is 0x40000.
  const Rect scaled{0x4000, 0x2000, 0x40000, 0x20000};  // divided by 8
  EXPECT_EQ(region.left, scaled.left);
  EXPECT_EQ(region.top, scaled.top);
  EXPECT_EQ(region.right, scaled.right);
  EXPECT_EQ(region.bottom, scaled.bottom);

  // A level slot without its view fails the render.
  ImageView* kept = cache()->levels[0];
  cache()->levels[0] = nullptr;
  EXPECT_EQ(Render(), kResultBadArgument);
  // Put back so that the canvas can destroy the level in TearDown; otherwise it would leak and the
  // budget check would fail.
  cache()->levels[0] = kept;
}

TEST_F(ZoomCacheTest, ScrollStripsComeFromSmallerLevels) {
  Show(512, 384);
  // Levels 0 .. 3: 1/2, 1/4, 1/8, 1/16.
  for (int32_t divisor : {2, 4, 8, 16}) ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 80, divisor), kResultOk);
  // A strip 10 pixels wide at the right edge and a band 12 pixels high, such as a small pan
  // uncovers.
  const Rect whole{0, 0, 176, 220}, strip{166, 0, 176, 220}, band{0, 0, 176, 12};
  struct Case {
    const char* what;
    int32_t zoom, mode;
    Rect target;
    int32_t level;  // -1: the view itself
  } cases[] = {
      {"1:1 at rest", 1000, kZoomModeNormal, strip, -1},
      {"1:1 while scrolling, whole canvas", 1000, kZoomModeScrolling, whole, -1},
      {"1:1 strip from entry 1 (1/4)", 1000, kZoomModeScrolling, strip, 1},
      {"1:1 row strip", 1000, kZoomModeScrolling, band, 1},
      {"1.5 strip from entry 0 (1/2)", 1500, kZoomModeScrolling, strip, 0},
      {"0.25 at rest", 250, kZoomModeNormal, whole, 1},
      {"0.25 strip two entries down (1/16)", 250, kZoomModeScrolling, strip, 3},
      {"0.125 at rest", 125, kZoomModeNormal, strip, 2},
      {"0.125 strip: the smallest level", 125, kZoomModeScrolling, strip, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Zoom(c.zoom);
    DisplayCanvas_SetCacheMode(canvas_, c.mode);
    ImageView* drawn = nullptr;
    Rect region{};
    // The source stays the whole view in each case, so the target's shape and the mode alone
    // decide whether a coarser level is taken.
    const Rect source = view_->sourceRect;
    ASSERT_EQ(DisplayCanvas_ChooseZoomSource(canvas_, &source, &c.target, &drawn, &region), kResultOk);
    // While scrolling, a strip goes two entries past the one for its scale: 1:1 has entry -1 and
    // uses 1, 0.25 has entry 1 and uses 3. 0.125 has entry 2 and stops at the last, 3. An enlarged
    // view uses entry 0.
    EXPECT_EQ(drawn, c.level < 0 ? view_ : cache()->levels[c.level]);
    EXPECT_EQ(Count(), 4) << "nothing more was built";
  }
  // The call returns the mode it replaces, here the one set by the last case.
  EXPECT_EQ(DisplayCanvas_SetCacheMode(canvas_, kZoomModeNormal), kZoomModeScrolling);
}

// ---- Keeping levels in line with the view --------------------------------------------

TEST_F(ZoomCacheTest, LevelsOfATurnedViewAreTurnedAndTheViewStaysPut) {
  Show(256, 192);
  ASSERT_EQ(ImageView_Rotate(view_, 90), kResultOk);
  // Copies, not references, so they still hold the old values if the build moves the view.
  const Rect imageRect = view_->imageRect, sourceRect = view_->sourceRect;
  ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 85, 8), kResultOk);
  EXPECT_EQ(view_->rotation, 90);
  EXPECT_EQ(view_->width, 192);
  EXPECT_EQ(view_->imageRect.left, imageRect.left);
  EXPECT_EQ(view_->imageRect.bottom, imageRect.bottom);
  EXPECT_EQ(view_->sourceRect.right, sourceRect.right);
  ImageView* level = cache()->levels[0];
  EXPECT_EQ(cache()->rotation, 90);
  // The reference is turned after the reduction. It also fixes the direction: a rotation of 90 is
  // clockwise.
  ExpectClose(ViewPixels(level), TurnClockwise(Reduce(picture_, 8)));

  // Turned once more: the next sync turns the level too.
  ASSERT_EQ(ImageView_Rotate(view_, 90), kResultOk);
  // The level pointer taken above is used again after this, so the sync has to turn the existing
  // level and not replace it with a new one.
  ASSERT_EQ(DisplayCanvas_SyncZoomCache(canvas_), kResultOk);
  EXPECT_EQ(cache()->rotation, 180);
  ExpectClose(ViewPixels(level), TurnClockwise(TurnClockwise(Reduce(picture_, 8))));
}

TEST_F(ZoomCacheTest, SyncMirrorsLevelsAndClearsForAnotherView) {
  Show(256, 192);
  ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 85, 8), kResultOk);
  const jpegfix::Image before = ViewPixels(cache()->levels[0]);
  // Set directly in the view, so nothing tells the cache. The sync has to notice by comparing the
  // view's value with its own.
  view_->mirror = 1;  // top-bottom
  ASSERT_EQ(DisplayCanvas_SyncZoomCache(canvas_), kResultOk);
  EXPECT_EQ(cache()->mirror, 1);
  const jpegfix::Image after = ViewPixels(cache()->levels[0]);
  ASSERT_EQ(after.height, before.height);
  // The comparison is exact, with none of the allowance ExpectClose gives for JPEG error, so
  // another lossy encode of the level would not pass.
  for (int y = 0; y < after.height; y += 7)
    EXPECT_EQ(after.At(5, y)[1], before.At(5, before.height - 1 - y)[1]) << y;

  // A render while the canvas shows another view neither uses nor mixes
  // the levels; the next sync drops them.
  ImageView* other = nullptr;
  ASSERT_EQ(ImageView_Create(budget_, pool_, &other), kResultOk);
  ASSERT_EQ(ImageView_LoadFile(other, kPhoto, 0), kResultOk);
  // Swapped in without attaching, so the cache still holds the levels of view_ and the two no
  // longer match.
  canvas_->view = other;
  ImageView* drawn = nullptr;
  Rect region{};
  const Rect source{0, 0, 0x8000 * 64, 0x8000 * 48};
  ASSERT_EQ(DisplayCanvas_ChooseZoomSource(canvas_, &source, &view_->visibleRect, &drawn, &region), kResultOk);
  EXPECT_EQ(drawn, other);
  // Set so that the check below can see the sync drop a pending scroll along with the levels.
  cache()->scrollPending = 1;
  ASSERT_EQ(DisplayCanvas_SyncZoomCache(canvas_), kResultOk);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(cache()->sourceView, nullptr);
  EXPECT_EQ(cache()->mirror, 0);
  EXPECT_EQ(cache()->scrollPending, 0);
  // The canvas must point to a live view again before the other one is destroyed, because TearDown
  // destroys the canvas later.
  canvas_->view = view_;
  ImageView_Destroy(other);
}

TEST_F(ZoomCacheTest, ClearResetsAndModeOneFreesTheRecord) {
  Show(256, 192);
  ASSERT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 85, 8), kResultOk);
  // Gives every field a value that differs from its cleared one, so the checks show what clearing
  // resets and what it leaves.
  cache()->failedDivisor = 4;
  cache()->freeAtFailure = 5;
  DisplayCanvas_SetCacheMode(canvas_, kZoomModeScrolling);
  ASSERT_EQ(DisplayCanvas_ClearZoomCache(canvas_, kZoomClearKeep), kResultOk);
  ASSERT_NE(cache(), nullptr);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(cache()->levels[0], nullptr);
  EXPECT_EQ(cache()->levelScales[0], 0);
  // -1 stands for no recorded failure. 0 would not do, as it is a possible amount of free memory.
  EXPECT_EQ(cache()->freeAtFailure, -1);
  EXPECT_EQ(cache()->failedDivisor, 0);
  EXPECT_EQ(cache()->enabled, 1);
  EXPECT_EQ(cache()->mode, kZoomModeScrolling) << "the mode is the session's";

  ASSERT_EQ(DisplayCanvas_ClearZoomCache(canvas_, kZoomClearAndFree), kResultOk);
  EXPECT_EQ(canvas_->cache, nullptr);
  // Without the record the calls still have to answer: the switch and the mode read as 0, sync and
  // clear succeed with nothing to do, and a build is refused.
  EXPECT_EQ(DisplayCanvas_IsZoomCacheEnabled(canvas_), 0);
  EXPECT_EQ(DisplayCanvas_SetCacheMode(canvas_, 2), 0);
  EXPECT_EQ(DisplayCanvas_SyncZoomCache(canvas_), kResultOk);
  EXPECT_EQ(DisplayCanvas_BuildZoomCache(canvas_, 80, 8), kResultBadArgument);
  Rect rects[4];
  // -1 means there is no answer; 0 would mean that nothing needs repair.
  EXPECT_EQ(DisplayCanvas_GetScrollDirtyRects(canvas_, rects, 4), -1);
  EXPECT_EQ(DisplayCanvas_ClearZoomCache(canvas_, kZoomClearAndFree), kResultOk);
  ASSERT_EQ(Render(), kResultOk) << "a canvas without cache draws from the view";
}

// ---- Scroll repair ----------------------------------------------------------------------

TEST_F(ZoomCacheTest, ScrollRepairStripsAroundWhatStayedValid) {
  Show(256, 192);
  struct Pan {
    int32_t dx, dy;
  };
  struct Case {
    const char* what;
    std::vector<Pan> pans;
    Rect valid;
    // Listed in the order top, left, right, bottom. Top and bottom strips span the full width,
    // left and right ones only the valid rows between them, so no pixel is painted twice. After
    // down 5 and right 10, the right strip ends at row 215 and the bottom one takes the corner.
    std::vector<Rect> dirty;
  } cases[] = {
      {"right 10", {{10, 0}}, {0, 0, 166, 220}, {{166, 0, 176, 220}}},
      {"left 10", {{-10, 0}}, {10, 0, 176, 220}, {{0, 0, 10, 220}}},
      {"down 5, then right 10", {{0, 5}, {10, 0}}, {0, 0, 166, 215}, {{166, 0, 176, 215}, {0, 215, 176, 220}}},
      {"right 10 and back 10", {{10, 0}, {-10, 0}}, {10, 0, 176, 220}, {{0, 0, 10, 220}}},
      {"right 10, back 5", {{10, 0}, {-5, 0}}, {5, 0, 171, 220}, {{0, 0, 5, 220}, {171, 0, 176, 220}}},
      {"up and left", {{-10, -20}}, {10, 20, 176, 220}, {{0, 0, 176, 20}, {0, 20, 10, 220}}},
      {"nothing moved", {{0, 0}}, {}, {}},
      {"further than the canvas", {{200, 0}}, {}, {{0, 0, 176, 220}}},
      {"the largest pans", {{INT_MAX, INT_MIN}, {INT_MIN, INT_MAX}}, {}, {{0, 0, 176, 220}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pans add up until they are cleared, so a case would otherwise start from the previous one's
    // valid area.
    ASSERT_EQ(DisplayCanvas_ClearScrollDirty(canvas_), kResultOk);
    // Each pan moves the valid area the other way and clips it to the canvas. Right 10 leaves
    // columns 0 to 166; back 10 moves them to 10 to 176. The columns lost first don't return, so
    // opposite pans don't cancel out. INT_MIN has no positive counterpart, so the largest pans
    // also test the arithmetic for overflow.
    for (const Pan& p : c.pans) ASSERT_EQ(DisplayCanvas_AccumulateScroll(canvas_, p.dx, p.dy), kResultOk);
    Rect rects[4] = {};
    const int32_t n = DisplayCanvas_GetScrollDirtyRects(canvas_, rects, 4);
    // Also keeps the loop below within the expected list.
    ASSERT_EQ(n, static_cast<int32_t>(c.dirty.size()));
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(rects[i].left, c.dirty[i].left) << i;
      EXPECT_EQ(rects[i].top, c.dirty[i].top) << i;
      EXPECT_EQ(rects[i].right, c.dirty[i].right) << i;
      EXPECT_EQ(rects[i].bottom, c.dirty[i].bottom) << i;
    }
    // The valid area is compared only where some of it is left; the cases without one leave their
    // expected rectangle empty.
    if (!c.dirty.empty() && c.valid.right > 0) {
      EXPECT_EQ(cache()->validRect.left, c.valid.left);
      EXPECT_EQ(cache()->validRect.top, c.valid.top);
      EXPECT_EQ(cache()->validRect.right, c.valid.right);
      EXPECT_EQ(cache()->validRect.bottom, c.valid.bottom);
    }
  }
  Rect rects[4];
  // Only one rectangle is dirty after the last case, yet room for 3 is refused: the caller has to
  // provide for the largest possible answer, 4.
  EXPECT_EQ(DisplayCanvas_GetScrollDirtyRects(canvas_, rects, 3), -1);
  EXPECT_EQ(DisplayCanvas_GetScrollDirtyRects(canvas_, nullptr, 4), -1);
  ASSERT_EQ(DisplayCanvas_AccumulateScroll(canvas_, 3, 0), kResultOk);
  ASSERT_EQ(DisplayCanvas_ClearScrollDirty(canvas_), kResultOk);
  EXPECT_EQ(DisplayCanvas_GetScrollDirtyRects(canvas_, rects, 4), 0);
}

}  // namespace
