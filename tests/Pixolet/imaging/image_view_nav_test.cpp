// Navigation of an ImageView: the visible and source rectangles, zoom
// steps, zoom about a point, the fit modes, window changes, panning in both
// layouts, incremental scrolls, rotation, mirroring, cropping and point
// mapping. Expected figures are worked out by hand from the picture,
// window and scale of each case (Q15: 0x8000 = 1.0; << 15 marks picture
// coordinates).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_view_nav.h"

// Rect lives in the global namespace: its comparison and printing too,
// where the test macros find them.
static bool operator==(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
static std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

constexpr int32_t Q(int32_t pixels) { return pixels * 0x8000; }
// Source rectangles in whole picture pixels, for readable failures.
Rect Pixels(const Rect& q) { return {q.left / 0x8000, q.top / 0x8000, q.right / 0x8000, q.bottom / 0x8000}; }

// A view of a width x height picture at scale 1 in a window, placed at
// imageRect when one is given (the rectangles then recomputed).
ImageView MakeView(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight,
                   int32_t layout = kViewLayoutCentred) {
  ImageView view{};
  view.width = width;
  view.height = height;
  view.layoutMode = layout;
  std::copy(kViewZoomSteps, kViewZoomSteps + kViewZoomStepCount, view.zoomSteps);
  EXPECT_EQ(ImageView_ResetGeometry(&view, windowWidth, windowHeight), kResultOk);
  return view;
}

void Place(ImageView* view, const Rect& imageRect, Q15 scale = 0x8000) {
  view->imageRect = imageRect;
  view->scaleX = view->scaleY = scale;
  ASSERT_EQ(ImageView_ComputeVisible(scale, &view->imageRect, &view->sourceRect, &view->visibleRect, view->width,
                                     view->height, view->windowRect.right - view->windowRect.left,
                                     view->windowRect.bottom - view->windowRect.top),
            kResultOk);
}

TEST(ImageViewNav, ResetGeometryShowsTheWholePictureAtScaleOne) {
  ImageView view = MakeView(320, 240, 176, 208);
  EXPECT_EQ(view.scaleX, 0x8000);
  EXPECT_EQ(view.scaleY, 0x8000);
  EXPECT_EQ(view.sourceRect, (Rect{0, 0, Q(320), Q(240)}));
  EXPECT_EQ(view.imageRect, (Rect{0, 0, 320, 240}));
  EXPECT_EQ(view.visibleRect, (Rect{0, 0, 320, 240}));
  EXPECT_EQ(view.windowRect, (Rect{0, 0, 176, 208}));
  EXPECT_EQ(ImageView_ResetGeometry(nullptr, 1, 1), kResultBadArgument);
}

TEST(ImageViewNav, ComputeVisible) {
  struct Case {
    const char* name;
    Q15 scale;
    Rect image;
    int32_t width, height, windowWidth, windowHeight;
    Rect source;  // Q15
    Rect visible;
  };
  const Case cases[] = {
      {"overhangs every side at 1.0", 0x8000, {-50, -20, 150, 80}, 200, 100, 100, 50,
       {Q(50), Q(20), Q(150), Q(70)}, {0, 0, 100, 50}},
      {"inside the window at 0.5", 0x4000, {10, 5, 110, 55}, 200, 100, 300, 300,
       {0, 0, Q(200), Q(100)}, {10, 5, 110, 55}},
      // ox = -30 / 2 = -15 picture pixels; right = 80 / 2 + 15 = 55.
      {"overhangs at 2.0", 0x10000, {-30, 0, 170, 200}, 100, 100, 80, 60,
       {Q(15), 0, Q(55), Q(30)}, {0, 0, 80, 60}},
      {"right of the window", 0x8000, {100, 0, 200, 50}, 100, 50, 100, 50, {}, {}},
      {"left of the window", 0x8000, {-100, 0, 0, 50}, 100, 50, 100, 50, {}, {}},
      {"below the window", 0x8000, {0, 50, 100, 90}, 100, 40, 100, 50, {}, {}},
      // 65535 columns at 2.0 reach 131070 pixels to the left: the origin
      // (-130870 << 15) / 2.0 no longer fits 32 bits, the source still does.
      {"very wide picture at 2.0", 0x10000, {-130870, 0, 200, 200}, 65535, 100, 200, 100,
       {Q(65435), 0, Q(65535), Q(50)}, {0, 0, 200, 100}},
      // A window with no rows still shows one row of picture.
      {"window of height 0", 0x8000, {0, -10, 50, 10}, 50, 20, 100, 0,
       {0, Q(10), Q(50), Q(10)}, {0, 0, 50, 1}},
  };
  for (const Case& c : cases) {
    Rect source{1, 1, 1, 1}, visible{1, 1, 1, 1};
    ASSERT_EQ(ImageView_ComputeVisible(c.scale, &c.image, &source, &visible, c.width, c.height, c.windowWidth,
                                       c.windowHeight),
              kResultOk)
        << c.name;
    EXPECT_EQ(source, c.source) << c.name << " source in pixels " << Pixels(source);
    EXPECT_EQ(visible, c.visible) << c.name;
  }
  Rect r{};
  EXPECT_EQ(ImageView_ComputeVisible(0x8000, nullptr, &r, &r, 1, 1, 1, 1), kResultBadArgument);
}

TEST(ImageViewNav, ArrayLowerBoundComparesUnsigned) {
  struct Case {
    int32_t value;
    std::vector<int32_t> values;
    int32_t index;
  };
  const std::vector<int32_t> steps(kViewZoomSteps, kViewZoomSteps + kViewZoomStepCount);
  const Case cases[] = {
      {100, steps, 0}, {125, steps, 0}, {126, steps, 1}, {2000, steps, 4}, {2001, steps, 5},
      {-1, steps, 5},          // 0xFFFFFFFF is above every step
      {7, {5, -1, 10}, 1},     // -1 counts as the largest value
      {7, {}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Array_LowerBound(c.value, c.values.data(), static_cast<int32_t>(c.values.size())), c.index)
        << c.value;
  EXPECT_EQ(Array_LowerBound(1, steps.data(), -3), 0);
}

TEST(ImageViewNav, GetZoomRoundsEachAxisItsOwnWay) {
  struct Case {
    Q15 scale;
    int32_t zoomX, zoomY;
  };
  // 1622 x 1000 = 1638384 - 16; + 0x4000 stays below 50 x 32768, + 0x4010
  // reaches it.
  const Case cases[] = {{0x8000, 1000, 1000}, {0x4000, 500, 500}, {0x1000, 125, 125},
                        {1622, 49, 50},       {-0x8000, -1000, -1000}};
  for (const Case& c : cases) {
    ImageView view = MakeView(10, 10, 10, 10);
    view.scaleX = view.scaleY = c.scale;
    int32_t x = 0, y = 0;
    ASSERT_EQ(ImageView_GetZoom(&view, &x, &y), kResultOk);
    EXPECT_EQ(x, c.zoomX) << c.scale;
    EXPECT_EQ(y, c.zoomY) << c.scale;
    EXPECT_EQ(ImageView_GetZoom(&view, nullptr, &y), kResultOk);
  }
  ImageView view = MakeView(10, 10, 10, 10);
  EXPECT_EQ(ImageView_GetZoom(&view, nullptr, nullptr), kResultBadArgument);
}

TEST(ImageViewNav, NextZoomStep) {
  struct Case {
    Q15 scale;  // zoom = round(scale x 1000 / 32768)
    int32_t zoomIn;
    ResultCode result;
    int32_t factor;
  };
  const Case cases[] = {
      {0x10000, 1, kResultNoZoomStep, 0},  // 2000: no step in
      {0x10000, 0, kResultOk, 1000},
      {0x1000, 0, kResultNoZoomStep, 0},   // 125: no step out
      {0x1000, 1, kResultOk, 250},
      {3277, 1, kResultOk, 125},           // 100 after a fit: in to 125
      {3277, 0, kResultNoZoomStep, 0},     // but not out
      {22938, 1, kResultOk, 1000},         // 700, between steps
      {22938, 0, kResultOk, 500},
      {0x8000, 1, kResultOk, 2000},
      {0x8000, 0, kResultOk, 500},
      {0x20000, 0, kResultOk, 2000},       // 4000: above every step
      {0x20000, 1, kResultNoZoomStep, 0},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(10, 10, 10, 10);
    view.scaleX = view.scaleY = c.scale;
    int32_t zoom = 0;
    ImageView_GetZoom(&view, &zoom, nullptr);
    view.zoomStepIndex = Array_LowerBound(zoom, view.zoomSteps, kViewZoomStepCount);
    int32_t factor = 0;
    EXPECT_EQ(ImageView_NextZoomStep(&view, c.zoomIn, &factor), c.result) << zoom << " in " << c.zoomIn;
    if (c.result == kResultOk) {
      EXPECT_EQ(factor, c.factor) << zoom << " in " << c.zoomIn;
    }
  }
}

TEST(ImageViewNav, ZoomAboutAPoint) {
  struct Case {
    const char* name;
    int32_t layout;
    Rect start;  // at scale 1, picture 400 x 300, window 200 x 100
    int32_t x, y, factor;
    Rect image;
    Q15 scale;
    int32_t stepIndex;
  };
  const Case cases[] = {
      // Scaled 200 x 150 about the window centre: as wide as the window,
      // top edge pulled to the window's top.
      {"centred, half", kViewLayoutCentred, {0, 0, 400, 300}, 100, 50, 500, {0, 0, 200, 150}, 0x4000, 2},
      // The point moves to the centre first: {100, 50, 500, 350}; at 2.0
      // the left and top edges come back to the window's.
      {"centred, corner", kViewLayoutCentred, {0, 0, 400, 300}, 0, 0, 2000, {0, 0, 800, 600}, 0x10000, 4},
      {"free keeps the centre", kViewLayoutFree, {0, 0, 400, 300}, 100, 50, 2000, {-200, -150, 600, 450},
       0x10000, 4},
      // At 0.25 the picture (100 x 75) would end left of the window: its
      // right edge is put on the window's left edge; its top (113) would
      // start below the window: put on the window's bottom edge.
      {"free, off the window", kViewLayoutFree, {-500, 0, -100, 300}, -300, 100, 250, {-100, 100, 0, 175},
       0x2000, 1},
      {"point on the right edge", kViewLayoutFree, {0, 0, 400, 300}, 400, 300, 1000, {0, 0, 400, 300}, 0x8000, 3},
      {"factor 5000 is 2000", kViewLayoutFree, {0, 0, 400, 300}, 200, 150, 5000, {-200, -150, 600, 450},
       0x10000, 4},
      // 125 / 1000 in Q15 is 4096; 400 x 0.125 = 50, 300 x 0.125 = 37.5 -> 38;
      // the top (150 - 19) lies below the window and moves to its bottom.
      {"factor 10 is 125", kViewLayoutFree, {0, 0, 400, 300}, 200, 150, 10, {175, 100, 225, 138}, 0x1000, 0},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(400, 300, 200, 100, c.layout);
    Place(&view, c.start);
    view.fitMode = kViewFitFit;
    view.edgeFlags = kViewEdgeLeft | kViewEdgeBottom;
    ASSERT_EQ(ImageView_Zoom(&view, c.x, c.y, c.factor), kResultOk) << c.name;
    EXPECT_EQ(view.imageRect, c.image) << c.name;
    EXPECT_EQ(view.scaleX, c.scale) << c.name;
    EXPECT_EQ(view.scaleY, c.scale) << c.name;
    EXPECT_EQ(view.zoomStepIndex, c.stepIndex) << c.name;
    EXPECT_EQ(view.fitMode, kViewFitNone) << c.name;
    EXPECT_EQ(view.edgeFlags, 0) << c.name;
  }
  // The first case's rectangles: the window shows picture rows 0 ... 200.
  ImageView view = MakeView(400, 300, 200, 100);
  ASSERT_EQ(ImageView_Zoom(&view, 100, 50, 500), kResultOk);
  EXPECT_EQ(view.visibleRect, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(view.sourceRect, (Rect{0, 0, Q(400), Q(200)}));
}

TEST(ImageViewNav, ZoomRefusesPointsOffThePictureAndBadFactors) {
  struct Case {
    int32_t x, y, factor;
  };
  const Case cases[] = {{401, 10, 1000}, {10, 301, 1000}, {-1, 10, 1000}, {10, -1, 1000}, {10, 10, 0},
                        {10, 10, -500}};
  for (const Case& c : cases) {
    ImageView view = MakeView(400, 300, 200, 100);
    const Rect before = view.imageRect;
    EXPECT_EQ(ImageView_Zoom(&view, c.x, c.y, c.factor), kResultBadArgument) << c.x << "," << c.y;
    EXPECT_EQ(view.imageRect, before);
    EXPECT_EQ(view.scaleX, 0x8000);
  }
  EXPECT_EQ(ImageView_Zoom(nullptr, 0, 0, 1000), kResultBadArgument);
}

TEST(ImageViewNav, FitModes) {
  struct Case {
    const char* name;
    int32_t width, height, mode;
    Q15 scale;
    Rect image, visible, source;
    int32_t stepIndex;
  };
  const Case cases[] = {
      // 400 x 300 into 200 x 100: scale 1/3 (10922), 133 columns centred at
      // 33; the rebuild's ratio min(133 / 400, 100 / 300) gives 133 again.
      {"fit, bars left and right", 400, 300, kViewFitFit, 10922, {33, 0, 166, 100}, {33, 0, 166, 100},
       {0, 0, Q(400), Q(300)}, 2},
      {"fit, smaller picture stays at 1.0", 100, 50, kViewFitFit, 0x8000, {50, 25, 150, 75}, {50, 25, 150, 75},
       {0, 0, Q(100), Q(50)}, 3},
      // The window's shape inside the picture: 400 x 200 at rows 50 ...
      // 250, scale 1 / 2.
      {"fill, larger both ways", 400, 300, kViewFitFill, 0x4000, {0, -25, 200, 125}, {0, 0, 200, 100},
       {0, Q(50), Q(400), Q(250)}, 2},
      // Wider than the window only: 100 % cropped about the centre.
      {"fill, larger one way", 400, 80, kViewFitFill, 0x8000, {-100, 10, 300, 90}, {0, 10, 200, 90},
       {Q(100), 0, Q(300), Q(80)}, 3},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(c.width, c.height, 200, 100);
    view.edgeFlags = kViewEdgeTop;
    ASSERT_EQ(ImageView_SetFitMode(&view, 100, 50, c.mode), kResultOk) << c.name;
    EXPECT_EQ(view.scaleX, c.scale) << c.name;
    EXPECT_EQ(view.scaleY, c.scale) << c.name;
    EXPECT_EQ(view.imageRect, c.image) << c.name;
    EXPECT_EQ(view.visibleRect, c.visible) << c.name;
    EXPECT_EQ(view.sourceRect, c.source) << c.name << " source in pixels " << Pixels(view.sourceRect);
    EXPECT_EQ(view.zoomStepIndex, c.stepIndex) << c.name;
    EXPECT_EQ(view.fitMode, c.mode) << c.name;
    EXPECT_EQ(view.fitApplied, 1) << c.name;
    EXPECT_EQ(view.edgeFlags, 0) << c.name;
  }
  // ComputeFit: a picture that fits is shown whole whatever the type; an
  // unknown type for one that does not answers 3.
  Q15 scale = 0;
  Rect source{}, visible{};
  EXPECT_EQ(ImageView_ComputeFit(7, &scale, &source, &visible, 100, 50, 200, 100), kViewFitWhole);
  EXPECT_EQ(visible, (Rect{50, 25, 150, 75}));
  EXPECT_EQ(ImageView_ComputeFit(7, &scale, &source, &visible, 400, 300, 200, 100), kViewFitUnknownType);
  EXPECT_EQ(ImageView_PlaceAtScale(0, &source, &visible, 400, 300, 200, 100), kResultBadArgument);
  ImageView view = MakeView(400, 300, 200, 100);
  EXPECT_EQ(ImageView_SetFitMode(&view, 0, 0, 4), kResultBadArgument);
  EXPECT_EQ(ImageView_SetFitMode(&view, 0, 0, 0), kResultBadArgument);
  EXPECT_EQ(view.fitApplied, 0);
}

// Actual size zooms to 1000 about the point; a point off the picture
// zooms about the picture's centre, so that imageRect matches scale 1.
TEST(ImageViewNav, ActualSizeZoomsAboutThePoint) {
  struct Case {
    int32_t x, y;
    Rect image;
  };
  const Case cases[] = {
      {100, 50, {-100, -50, 300, 250}},
      // Off the picture: about its centre (100, 75), first moved to the
      // window centre (0, -25).
      {500, 500, {-100, -100, 300, 200}},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(400, 300, 200, 100);
    Place(&view, {0, 0, 200, 150}, 0x4000);
    ASSERT_EQ(ImageView_SetFitMode(&view, c.x, c.y, kViewFitActual), kResultOk);
    EXPECT_EQ(view.imageRect, c.image) << c.x;
    EXPECT_EQ(view.scaleX, 0x8000);
    EXPECT_EQ(view.fitMode, kViewFitActual);
    EXPECT_EQ(view.zoomStepIndex, 3);
    EXPECT_EQ(view.sourceRect.right - view.sourceRect.left, Q(200));
  }
}

TEST(ImageViewNav, ClampImageRect) {
  struct Case {
    Rect in, out;
  };
  // Window 200 x 100.
  const Case cases[] = {
      {{-50, 0, 50, 100}, {50, 0, 150, 100}},      // narrower: centred
      {{20, -10, 420, 290}, {0, -10, 400, 290}},    // left edge inside: moved to 0
      {{-300, 0, 100, 50}, {-200, 25, 200, 75}},    // right edge inside; short rows centred
      {{-10, -10, 390, 290}, {-10, -10, 390, 290}},  // covers the window: kept
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    ASSERT_EQ(ImageView_ClampImageRect(&r, 200, 100), kResultOk);
    EXPECT_EQ(r, c.out) << c.in;
  }
}

TEST(ImageViewNav, SetWindow) {
  struct Case {
    const char* name;
    int32_t layout, fitApplied, fitMode;
    Rect window;
    int32_t force;
    Rect image;
    int32_t fitModeAfter;
  };
  // Picture 400 x 300 shown at 0.5 as {0, 0, 200, 150} in a 200 x 100 window.
  const Case cases[] = {
      {"same size", kViewLayoutCentred, 1, kViewFitNone, {5, 5, 205, 105}, 0, {0, 0, 200, 150}, kViewFitNone},
      // Moved by half the growth (50) and centred: narrower than 300.
      {"free zoom, clamped", kViewLayoutCentred, 1, kViewFitNone, {0, 0, 300, 100}, 0, {50, 0, 250, 150},
       kViewFitNone},
      // Free layout: only moved by half the change (-50, +25).
      {"free layout", kViewLayoutFree, 1, kViewFitActual, {0, 0, 100, 150}, 0, {-50, 25, 150, 175},
       kViewFitActual},
      // Never fitted: fit mode 1 at 400 x 300 into 400 x 300, scale 1.
      {"never fitted", kViewLayoutCentred, 0, kViewFitNone, {0, 0, 400, 300}, 0, {0, 0, 400, 300}, kViewFitFit},
      // Fill again at the same size when forced: as in the fill case of FitModes.
      {"forced", kViewLayoutCentred, 1, kViewFitFill, {0, 0, 200, 100}, 1, {0, -25, 200, 125}, kViewFitFill},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(400, 300, 200, 100, c.layout);
    Place(&view, {0, 0, 200, 150}, 0x4000);
    view.fitApplied = c.fitApplied;
    view.fitMode = c.fitMode;
    ASSERT_EQ(ImageView_SetWindow(&view, &c.window, c.force), kResultOk) << c.name;
    EXPECT_EQ(view.imageRect, c.image) << c.name;
    EXPECT_EQ(view.fitMode, c.fitModeAfter) << c.name;
    if (std::string(c.name) != "same size") {
      EXPECT_EQ(view.windowRect, c.window) << c.name;
    } else {
      EXPECT_EQ(view.windowRect, (Rect{0, 0, 200, 100})) << c.name;
    }
  }
  ImageView view = MakeView(400, 300, 200, 100);
  EXPECT_EQ(ImageView_SetWindow(&view, nullptr, 1), kResultBadArgument);
}

struct PanStep {
  int32_t dx, dy;
  int32_t lastX, lastY;  // what was applied
  Rect image;
  int32_t flags;
};

void RunPans(ImageView* view, const std::vector<PanStep>& steps, const char* what) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const PanStep& s = steps[i];
    ASSERT_EQ(ImageView_Pan(view, s.dx, s.dy), kResultOk);
    int32_t x = 99, y = 99;
    ASSERT_EQ(ImageView_GetLastPan(view, &x, &y), kResultOk);
    EXPECT_EQ(x, s.lastX) << what << " step " << i;
    EXPECT_EQ(y, s.lastY) << what << " step " << i;
    EXPECT_EQ(view->imageRect, s.image) << what << " step " << i;
    EXPECT_EQ(view->edgeFlags, s.flags) << what << " step " << i;
  }
}

// Layout 1: a picture larger than the window never shows background.
TEST(ImageViewNav, PanStopsAtThePictureEdges) {
  ImageView view = MakeView(400, 300, 200, 100);
  Place(&view, {-100, -100, 300, 200});
  RunPans(&view,
          {
              {50, 0, 50, 0, {-50, -100, 350, 200}, 0},
              {80, 0, 50, 0, {0, -100, 400, 200}, kViewEdgeLeft},  // stops at the left edge
              {10, 0, 0, 0, {0, -100, 400, 200}, kViewEdgeLeft},   // edge already reached
              {-300, 0, -200, 0, {-200, -100, 200, 200}, kViewEdgeRight},
              {-5, 0, 0, 0, {-200, -100, 200, 200}, kViewEdgeRight},
              {0, 150, 0, 100, {-200, 0, 200, 300}, kViewEdgeRight | kViewEdgeTop},
              {0, -500, 0, -200, {-200, -200, 200, 100}, kViewEdgeRight | kViewEdgeBottom},
              {7, -7, 7, 0, {-193, -200, 207, 100}, kViewEdgeBottom},
          },
          "large picture");
  EXPECT_EQ(view.visibleRect, (Rect{0, 0, 200, 100}));
  EXPECT_EQ(view.sourceRect, (Rect{Q(193), Q(200), Q(393), Q(300)}));

  ImageView small = MakeView(100, 50, 200, 100);
  Place(&small, {50, 25, 150, 75});
  RunPans(&small,
          {
              {10, 10, 0, 0, {50, 25, 150, 75}, 0},
              {-10, -10, 0, 0, {50, 25, 150, 75}, kViewEdgeRight},
          },
          "small picture");
}

// Layout 2: the picture may leave the window until its far edge touches
// the opposite window edge; a blocked pan applies nothing.
TEST(ImageViewNav, FreePanLetsThePictureLeave) {
  ImageView view = MakeView(100, 50, 200, 100, kViewLayoutFree);
  Place(&view, {0, 0, 100, 50});
  RunPans(&view,
          {
              {-150, 0, -100, 0, {-100, 0, 0, 50}, kViewEdgeLeft},
              {-10, 30, 0, 0, {-100, 0, 0, 50}, kViewEdgeLeft},  // blocked horizontally: nothing moves
              {250, 0, 250, 0, {150, 0, 250, 50}, 0},
              {100, 0, 50, 0, {200, 0, 300, 50}, kViewEdgeRight},
              {0, 200, 0, 100, {200, 100, 300, 150}, kViewEdgeRight | kViewEdgeBottom},
          },
          "free");
  EXPECT_EQ(view.sourceRect, Rect{});
  EXPECT_EQ(view.visibleRect, Rect{});
}

struct ScrollOut {
  int32_t dx, dy;
  Rect stripSourceX, stripRectX, stripSourceY, stripRectY;
  POINT copyFrom, copyTo;
  int32_t copyWidth, copyHeight;
};

ScrollOut RunScroll(ImageView* view, int32_t dx, int32_t dy, ResultCode* result) {
  ScrollOut o{};
  o.dx = dx;
  o.dy = dy;
  o.copyWidth = o.copyHeight = -1;
  *result = ImageView_Scroll(view, &o.dx, &o.dy, &o.stripSourceX, &o.stripRectX, &o.stripSourceY, &o.stripRectY,
                             &o.copyFrom, &o.copyTo, &o.copyWidth, &o.copyHeight);
  return o;
}

TEST(ImageViewNav, ScrollReusesThePixelsOnScreen) {
  struct Case {
    const char* name;
    int32_t width, height;
    Rect image;
    Q15 scale;
    int32_t dx, dy;
    ScrollOut out;
    Rect imageAfter;
    Rect sourceAfter;
    int32_t flags;
  };
  const Case cases[] = {
      // 400 x 300 at 1.0 showing picture {100, 100, 300, 200}: 30 columns
      // more on the right.
      {"right", 400, 300, {-100, -100, 300, 200}, 0x8000, 30, 0,
       {30, 0, {Q(300), Q(100), Q(330), Q(200)}, {170, 0, 200, 100}, {}, {}, {30, 0}, {0, 0}, 170, 100},
       {-130, -100, 270, 200}, {Q(130), Q(100), Q(330), Q(200)}, 0},
      // Limited to one window (200, 100), then to the picture's left and
      // top edges (100 each): everything on screen is new.
      {"beyond the window", 400, 300, {-100, -100, 300, 200}, 0x8000, -500, -500,
       {-100, -100, {0, 0, Q(100), Q(100)}, {0, 0, 100, 100}, {0, 0, Q(200), Q(100)}, {0, 0, 200, 100},
        {0, 100}, {100, 0}, 100, 0},
       {0, 0, 400, 300}, {0, 0, Q(200), Q(100)}, kViewEdgeLeft | kViewEdgeTop},
      // 800 x 600 at 0.5: a display pixel is two picture pixels.
      {"half scale", 800, 600, {-100, -100, 300, 200}, 0x4000, 10, 20,
       {10, 20, {Q(600), Q(240), Q(620), Q(440)}, {190, 0, 200, 100}, {Q(220), Q(400), Q(620), Q(440)},
        {0, 80, 200, 100}, {10, 0}, {0, 20}, 190, 80},
       {-110, -120, 290, 180}, {Q(220), Q(240), Q(620), Q(440)}, 0},
      // Narrower than the window: the rows scroll, the centred columns stay.
      {"narrow picture", 100, 300, {50, -100, 150, 200}, 0x8000, 0, 20,
       {0, 20, {}, {}, {0, Q(200), Q(100), Q(220)}, {50, 80, 150, 100}, {0, 0}, {0, 20}, 200, 80},
       {50, -120, 150, 180}, {0, Q(120), Q(100), Q(220)}, kViewEdgeLeft},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(c.width, c.height, 200, 100);
    Place(&view, c.image, c.scale);
    ResultCode result = kResultFailed;
    const ScrollOut o = RunScroll(&view, c.dx, c.dy, &result);
    ASSERT_EQ(result, kResultOk) << c.name;
    EXPECT_EQ(o.dx, c.out.dx) << c.name;
    EXPECT_EQ(o.dy, c.out.dy) << c.name;
    EXPECT_EQ(o.stripSourceX, c.out.stripSourceX) << c.name << " in pixels " << Pixels(o.stripSourceX);
    EXPECT_EQ(o.stripRectX, c.out.stripRectX) << c.name;
    EXPECT_EQ(o.stripSourceY, c.out.stripSourceY) << c.name << " in pixels " << Pixels(o.stripSourceY);
    EXPECT_EQ(o.stripRectY, c.out.stripRectY) << c.name;
    EXPECT_EQ(o.copyFrom.x, c.out.copyFrom.x) << c.name;
    EXPECT_EQ(o.copyFrom.y, c.out.copyFrom.y) << c.name;
    EXPECT_EQ(o.copyTo.x, c.out.copyTo.x) << c.name;
    EXPECT_EQ(o.copyTo.y, c.out.copyTo.y) << c.name;
    EXPECT_EQ(o.copyWidth, c.out.copyWidth) << c.name;
    EXPECT_EQ(o.copyHeight, c.out.copyHeight) << c.name;
    EXPECT_EQ(view.imageRect, c.imageAfter) << c.name;
    EXPECT_EQ(view.sourceRect, c.sourceAfter) << c.name << " in pixels " << Pixels(view.sourceRect);
    EXPECT_EQ(view.edgeFlags, c.flags) << c.name;
    EXPECT_EQ(view.lastPanX, c.out.dx) << c.name;
    EXPECT_EQ(view.lastPanY, c.out.dy) << c.name;
  }
}

// The largest picture (65535 x 65535) at the largest zoom: positions reach
// beyond what Q15 holds in 32 bits; the geometry stays exact.
TEST(ImageViewNav, LargestPictureAtLargestZoom) {
  ImageView view = MakeView(65535, 65535, 176, 208);
  ASSERT_EQ(ImageView_SetFitMode(&view, 88, 104, kViewFitFit), kResultOk);
  ASSERT_EQ(view.imageRect.left, 0);  // bars above and below: full width
  ASSERT_EQ(view.imageRect.right, 176);
  // About the window centre: 131070 columns centred on column 88.
  ASSERT_EQ(ImageView_Zoom(&view, 88, 104, 2000), kResultOk);
  EXPECT_EQ(view.imageRect.left, 88 - 65535);
  EXPECT_EQ(view.imageRect.right, 88 + 65535);
  EXPECT_EQ(view.visibleRect, (Rect{0, 0, 176, 208}));
  EXPECT_EQ(view.sourceRect.left, Q(32723) + 0x4000);  // 65447 / 2.0
  EXPECT_EQ(view.sourceRect.right - view.sourceRect.left, Q(88));
  EXPECT_EQ(view.sourceRect.bottom - view.sourceRect.top, Q(104));
  // A whole window to the right: nothing on screen can be kept.
  ResultCode result = kResultFailed;
  const ScrollOut o = RunScroll(&view, 176, 0, &result);
  ASSERT_EQ(result, kResultOk);
  EXPECT_EQ(o.dx, 176);
  EXPECT_EQ(o.copyWidth, 0);
  EXPECT_EQ(o.stripRectX, (Rect{0, 0, 176, 208}));
  EXPECT_EQ(view.sourceRect.left, Q(32723 + 88) + 0x4000);
  EXPECT_EQ(view.imageRect.left, 88 - 65535 - 176);
  // To the far right edge: the last 88 columns show.
  ASSERT_EQ(ImageView_Pan(&view, -200000, 0), kResultOk);
  EXPECT_EQ(view.lastPanX, 176 - (88 + 65535 - 176));
  EXPECT_EQ(view.imageRect.right, 176);
  EXPECT_EQ(view.sourceRect.left, Q(65447));
  EXPECT_EQ(view.sourceRect.right, Q(65535));
}

TEST(ImageViewNav, ScrollThatCannotMoveChangesNothing) {
  ImageView view = MakeView(400, 300, 200, 100);
  Place(&view, {0, 0, 400, 300});
  view.edgeFlags = kViewEdgeLeft | kViewEdgeTop;
  ResultCode result = kResultFailed;
  ScrollOut o = RunScroll(&view, -10, 0, &result);
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(o.dx, 0);
  EXPECT_EQ(o.dy, 0);
  EXPECT_EQ(o.copyWidth, 0);
  EXPECT_EQ(o.stripRectX, Rect{});
  EXPECT_EQ(view.imageRect, (Rect{0, 0, 400, 300}));
  EXPECT_EQ(view.sourceRect, (Rect{0, 0, Q(200), Q(100)}));

  view.lastPanX = 5;
  o = RunScroll(&view, 0, 0, &result);
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(view.lastPanX, 0);
  EXPECT_EQ(o.copyHeight, 0);

  view.scaleX = 0;
  RunScroll(&view, 3, 0, &result);
  EXPECT_EQ(result, kResultBadArgument);
  int32_t dx = 1, dy = 1;
  EXPECT_EQ(ImageView_Scroll(&view, &dx, &dy, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr),
            kResultBadArgument);
}

TEST(ImageViewNav, PositionToScroll) {
  struct Case {
    POINT point;
    int32_t inImagePixels;
    int32_t dx, dy;
  };
  // 400 x 300 at 1.0 at {-100, -100, 300, 200} in 200 x 100: the spare
  // width is 200 = 1.0 window, the spare height 200 = 2.0 windows.
  const Case cases[] = {
      {{50, 20}, 1, -50, -80},
      {{50, 20}, 0, -50, -60},
      {{-1, 5}, 1, 0, -95},
      {{200, 100}, 0, 100, 100},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(400, 300, 200, 100);
    Place(&view, {-100, -100, 300, 200});
    int32_t dx = 7, dy = 7;
    ASSERT_EQ(ImageView_PositionToScroll(&view, &c.point, &dx, &dy, c.inImagePixels), kResultOk);
    EXPECT_EQ(dx, c.dx) << c.point.x << "," << c.point.y << " " << c.inImagePixels;
    EXPECT_EQ(dy, c.dy) << c.point.x << "," << c.point.y << " " << c.inImagePixels;
  }
}

TEST(ImageViewNav, PointMapping) {
  struct Case {
    const char* name;
    int32_t width, height;
    Rect image;
    Q15 scale;
    Rect window;
    POINT display;  // absolute
    POINT picture;
    POINT source;  // Q15
  };
  const Case cases[] = {
      {"1.0", 400, 300, {-100, -100, 300, 200}, 0x8000, {0, 0, 200, 100}, {10, 20}, {110, 120}, {Q(110), Q(120)}},
      {"0.5", 800, 600, {-100, -100, 300, 200}, 0x4000, {0, 0, 200, 100}, {10, 20}, {220, 240}, {Q(220), Q(240)}},
      {"window origin", 400, 300, {-100, -100, 300, 200}, 0x8000, {5, 7, 205, 107}, {15, 27}, {110, 120},
       {Q(110), Q(120)}},
      // 2.0: display pixel 11 is picture column 50 + 5.5.
      {"2.0 rounds", 100, 100, {-100, 0, 100, 200}, 0x10000, {0, 0, 200, 100}, {11, 0}, {56, 0},
       {Q(55) + 0x4000, 0}},
  };
  for (const Case& c : cases) {
    ImageView view = MakeView(c.width, c.height, c.window.right - c.window.left, c.window.bottom - c.window.top);
    Place(&view, c.image, c.scale);
    view.windowRect = c.window;
    POINT p = c.display;
    ASSERT_EQ(ImageView_DisplayToImage(&view, &p), kResultOk);
    EXPECT_EQ(p.x, c.picture.x) << c.name;
    EXPECT_EQ(p.y, c.picture.y) << c.name;
    p = c.display;
    ASSERT_EQ(ImageView_DisplayToSource(&view, &p), kResultOk);
    EXPECT_EQ(p.x, c.source.x) << c.name;
    EXPECT_EQ(p.y, c.source.y) << c.name;
    if (c.scale <= 0x8000) {  // picture pixels map back onto the display point
      p = c.picture;
      ASSERT_EQ(ImageView_ImageToDisplay(&view, &p), kResultOk);
      EXPECT_EQ(p.x, c.display.x) << c.name;
      EXPECT_EQ(p.y, c.display.y) << c.name;
    }
  }
  EXPECT_EQ(ImageView_DisplayToImage(nullptr, nullptr), kResultBadArgument);
}

TEST(ImageViewNav, Queries) {
  ImageView view = MakeView(400, 300, 200, 100, kViewLayoutFree);
  Place(&view, {-100, -100, 300, 200});
  view.windowRect = {10, 20, 210, 120};
  Rect r{};
  ASSERT_EQ(ImageView_GetVisibleRect(&view, &r), kResultOk);
  EXPECT_EQ(r, (Rect{10, 20, 210, 120}));  // absolute in layout 2
  view.layoutMode = kViewLayoutCentred;
  ASSERT_EQ(ImageView_GetVisibleRect(&view, &r), kResultOk);
  EXPECT_EQ(r, (Rect{0, 0, 200, 100}));
  ASSERT_EQ(ImageView_GetImageRect(&view, &r), kResultOk);
  EXPECT_EQ(r, (Rect{-100, -100, 300, 200}));
  ASSERT_EQ(ImageView_GetSourceRect(&view, &r), kResultOk);
  EXPECT_EQ(r, (Rect{Q(100), Q(100), Q(300), Q(200)}));
  int32_t w = 0, h = 0;
  ASSERT_EQ(ImageView_GetScaledSize(&view, &w, nullptr), kResultOk);
  ASSERT_EQ(ImageView_GetScaledSize(&view, nullptr, &h), kResultOk);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  EXPECT_EQ(ImageView_GetImageRect(&view, nullptr), kResultBadArgument);
  EXPECT_EQ(ImageView_GetLastPan(&view, &w, nullptr), kResultBadArgument);
  EXPECT_EQ(ImageView_GetScaledSize(nullptr, &w, &h), kResultBadArgument);
}

// ---- operations on the decoded picture -----------------------------------------

class ImageViewNavPicture : public ::testing::Test {
 protected:
  ImageViewNavPicture() { EXPECT_EQ(BlockPool_Create(&pool_), kResultOk); }
  ~ImageViewNavPicture() override {
    if (view_.image) Image_Destroy(view_.image);
    BlockPool_Destroy(pool_);
  }
  // A grey picture whose pixel (x, y) is x + 10 y (top row first).
  void Load(int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight,
            int32_t layout = kViewLayoutCentred) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y)
      for (int32_t x = 0; x < width; ++x) pixels[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(x + 10 * y);
    view_ = MakeView(width, height, windowWidth, windowHeight, layout);
    ASSERT_EQ(Image_CreateFromPixels(pool_, pixels.data(), width, height, kPixelFormatGrey8, width, 1, &view_.image),
              kResultOk);
  }
  uint8_t Pixel(int32_t x, int32_t y) {
    int32_t width = 0;
    Image_GetSize(view_.image, &width, nullptr, nullptr);
    std::vector<uint8_t> row(static_cast<size_t>(width) + 4);
    uint8_t* rows[1] = {row.data()};
    int32_t first = y, read = 0;
    EXPECT_EQ(Image_ReadRows(view_.image, rows, kPixelFormatGrey8, 1, &first, &read), kResultOk);
    return row[static_cast<size_t>(x)];
  }
  BlockPool* pool_ = nullptr;
  ImageView view_{};
};

TEST_F(ImageViewNavPicture, RotatePlacesTheTurnedPicture) {
  struct Case {
    const char* name;
    int32_t layout;
    Rect start;  // picture 200 x 100 at 1.0 in a 100 x 100 window
    int32_t degrees;
    Rect image;
    int32_t rotation;
    int32_t width, height;
  };
  const Case cases[] = {
      // Centre offset (-30, 0) turns to (0, -30): rows -80 ... 120.
      {"90, offset turns", kViewLayoutCentred, {-80, 0, 120, 100}, 90, {0, -80, 100, 120}, 90, 100, 200},
      {"180, offset mirrored", kViewLayoutCentred, {-80, 0, 120, 100}, 180, {-20, 0, 180, 100}, 180, 200, 100},
      {"-90 is 270", kViewLayoutCentred, {-80, 0, 120, 100}, -90, {0, -20, 100, 180}, 270, 100, 200},
      {"0 re-centres", kViewLayoutCentred, {-80, 0, 120, 100}, 0, {-50, 0, 150, 100}, 0, 200, 100},
      {"360 re-centres", kViewLayoutCentred, {-80, 0, 120, 100}, 360, {-50, 0, 150, 100}, 0, 200, 100},
      {"free keeps the centre", kViewLayoutFree, {-80, 0, 120, 100}, 90, {-30, -50, 70, 150}, 90, 100, 200},
  };
  for (const Case& c : cases) {
    Load(200, 100, 100, 100, c.layout);
    Place(&view_, c.start);
    view_.edgeFlags = kViewEdgeLeft;
    ASSERT_EQ(ImageView_Rotate(&view_, c.degrees), kResultOk) << c.name;
    EXPECT_EQ(view_.imageRect, c.image) << c.name;
    EXPECT_EQ(view_.rotation, c.rotation) << c.name;
    EXPECT_EQ(view_.width, c.width) << c.name;
    EXPECT_EQ(view_.height, c.height) << c.name;
    EXPECT_EQ(view_.edgeFlags, 0) << c.name;
    Image_Destroy(view_.image);
    view_.image = nullptr;
  }
}

TEST_F(ImageViewNavPicture, RotationAccumulatesAndTurnsThePixels) {
  Load(20, 10, 100, 100);
  ASSERT_EQ(ImageView_SetFitMode(&view_, 50, 50, kViewFitFit), kResultOk);
  EXPECT_EQ(view_.imageRect, (Rect{40, 45, 60, 55}));
  ASSERT_EQ(ImageView_Rotate(&view_, 90), kResultOk);
  // Clockwise: the picture's bottom-left pixel (0, 9) = 90 is now top-left.
  EXPECT_EQ(Pixel(0, 0), 90);
  EXPECT_EQ(view_.imageRect, (Rect{45, 40, 55, 60}));
  EXPECT_EQ(view_.sourceRect, (Rect{0, 0, Q(10), Q(20)}));
  ASSERT_EQ(ImageView_Rotate(&view_, 450), kResultOk);
  EXPECT_EQ(view_.rotation, 180);
  EXPECT_EQ(Pixel(0, 0), 19 + 90);  // the bottom-right pixel
  ASSERT_EQ(ImageView_Rotate(&view_, -180), kResultOk);
  EXPECT_EQ(view_.rotation, 0);
  EXPECT_EQ(Pixel(0, 0), 0);
}

int32_t CountCalls(int32_t, void* user) {
  ++*static_cast<int32_t*>(user);
  return 1;
}

TEST_F(ImageViewNavPicture, ProgressOnlyWhileHeld) {
  Load(40, 20, 100, 100);
  int32_t calls = 0;
  view_.progressFn = CountCalls;
  view_.progressUser = &calls;
  ASSERT_EQ(ImageView_Rotate(&view_, 90), kResultOk);
  ASSERT_EQ(ImageView_Mirror(&view_, 0), kResultOk);
  EXPECT_EQ(calls, 0);
  view_.hold = 1;
  ASSERT_EQ(ImageView_Rotate(&view_, 90), kResultOk);
  EXPECT_GT(calls, 0);
}

TEST_F(ImageViewNavPicture, RotateWithoutAPictureChangesNothing) {
  ImageView view = MakeView(200, 100, 100, 100);
  Place(&view, {-80, 0, 120, 100});
  EXPECT_NE(ImageView_Rotate(&view, 90), kResultOk);
  EXPECT_EQ(view.imageRect, (Rect{-80, 0, 120, 100}));
  EXPECT_EQ(view.rotation, 0);
  EXPECT_NE(ImageView_Mirror(&view, 1), kResultOk);
  const Rect crop{0, 0, 10, 10};
  EXPECT_NE(ImageView_Crop(&view, &crop), kResultOk);
  EXPECT_EQ(view.width, 200);
}

TEST_F(ImageViewNavPicture, MirrorReflectsAboutTheWindowCentre) {
  struct Case {
    int32_t layout, vertical;
    Rect start, image;
    uint8_t topLeft;  // pixel (0, 0) afterwards
  };
  // Picture 40 x 20 in a 100 x 100 window.
  const Case cases[] = {
      {kViewLayoutCentred, 0, {-10, 0, 30, 20}, {70, 0, 110, 20}, 39},
      {kViewLayoutCentred, 1, {0, -5, 40, 15}, {0, 85, 40, 105}, 190},
      {kViewLayoutCentred, 7, {-10, 0, 30, 20}, {70, 0, 110, 20}, 39},  // any value but 1: left-right
      {kViewLayoutFree, 1, {0, -5, 40, 15}, {0, -5, 40, 15}, 190},
  };
  for (const Case& c : cases) {
    Load(40, 20, 100, 100, c.layout);
    Place(&view_, c.start);
    ASSERT_EQ(ImageView_Mirror(&view_, c.vertical), kResultOk);
    EXPECT_EQ(view_.imageRect, c.image) << c.vertical;
    EXPECT_EQ(Pixel(0, 0), c.topLeft) << c.vertical;
    EXPECT_EQ(view_.mirror, 0);
    Image_Destroy(view_.image);
    view_.image = nullptr;
  }
}

TEST_F(ImageViewNavPicture, CropKeepsTheCropCentreOnScreen) {
  Load(100, 50, 200, 100);
  ASSERT_EQ(ImageView_SetFitMode(&view_, 100, 50, kViewFitFit), kResultOk);
  ASSERT_EQ(view_.imageRect, (Rect{50, 25, 150, 75}));
  // The whole picture: the size stays, so does the placement.
  const Rect whole{0, 0, 100, 50};
  ASSERT_EQ(ImageView_Crop(&view_, &whole), kResultOk);
  EXPECT_EQ(view_.imageRect, (Rect{50, 25, 150, 75}));
  // Centre (40, 20) of the crop sits at window (90, 45).
  const Rect crop{20, 10, 60, 30};
  ASSERT_EQ(ImageView_Crop(&view_, &crop), kResultOk);
  EXPECT_EQ(view_.width, 40);
  EXPECT_EQ(view_.height, 20);
  EXPECT_EQ(view_.imageRect, (Rect{70, 35, 110, 55}));
  EXPECT_EQ(view_.visibleRect, (Rect{70, 35, 110, 55}));
  EXPECT_EQ(view_.sourceRect, (Rect{0, 0, Q(40), Q(20)}));
  EXPECT_EQ(Pixel(0, 0), 20 + 100);
}

}  // namespace
