// DisplayCanvas: drawing the view into the owner's frame and the private
// copies, and the full render that acquires, fills and keeps them.
#include <algorithm>
#include <cstring>

#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/display_canvas_internal.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"

namespace {

Rect WholeFrame(const DisplayCanvas* canvas) { return Rect{0, 0, canvas->output.width, canvas->output.height}; }

// Keeps the budget's low-memory handler quiet for one region render, so
// that the cache and the canvas copies are not dropped while in use.
class HandlerSuppression {
 public:
  explicit HandlerSuppression(MemBudget* budget)
      : budget_(budget), previous_(budget ? MemBudget_IsHandlerSuppressed(budget) : 0) {
    if (budget_) MemBudget_SuppressHandler(budget_, 1);
  }
  ~HandlerSuppression() {
    if (budget_) MemBudget_SuppressHandler(budget_, previous_);
  }
  HandlerSuppression(const HandlerSuppression&) = delete;
  HandlerSuppression& operator=(const HandlerSuppression&) = delete;

 private:
  MemBudget* budget_;
  int32_t previous_;
};

bool HasDrawableOverlay(const ImageView* view) {
  const ViewOverlay* o = view->overlay;
  return o && o->palette && o->pixels && o->width > 0 && o->height > 0;
}

bool SameRect(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The overlay belongs to the whole picture: it is drawn when all of the
// picture or the whole window was drawn.
bool OverlayApplies(const DisplayCanvas* canvas, const ImageView* drawn, const Rect& region, const Rect& target) {
  const int64_t w = int64_t{region.right} - region.left, h = int64_t{region.bottom} - region.top;
  const bool wholePicture = w == (int64_t{drawn->width} << kQ15FractionBits) &&
                            h == (int64_t{drawn->height} << kQ15FractionBits);
  return wholePicture || SameRect(target, canvas->view->windowRect);
}

// Picture into the frame for a render that reuses backCopy.
ResultCode FrameFromBack(DisplayCanvas* canvas) {
  const DisplayOutputWords& out = canvas->output;
  if (canvas->backFormat == out.pixelFormat) {
    pl::Canvas_CopyFrame(canvas, canvas->frame, canvas->backCopy);
    return kResultOk;
  }
  const Rect all = WholeFrame(canvas);
  return Dib_ConvertRect(nullptr, canvas->frame, canvas->backCopy, out.pixelFormat, canvas->backFormat, out.width,
                         out.height, out.width, out.height, 0, 0, &all, &all);
}

// The frame from the owner (when missing): 0, or 4 when refused.
ResultCode AcquireFrame(DisplayCanvas* canvas) {
  if (canvas->frame) return kResultOk;
  int32_t needed = 0;
  if (!pl::Canvas_FrameBytes(canvas, &needed)) return kResultNoMemory;
  int32_t bytes = needed, value = 0;
  const Rect all = WholeFrame(canvas);
  uint8_t* frame = nullptr;
  const int32_t answer = canvas->output.acquire(&frame, &bytes, &value, &all, canvas->output.outputCopy);
  if (answer != 0 || !frame || bytes < needed) {
    // A block too small for the frame would be written past its end.
    if (answer == 0 && frame) canvas->output.release(frame, canvas->output.outputCopy, value);
    return kResultNoMemory;
  }
  canvas->frame = frame;
  canvas->frameValue = value;
  return kResultOk;
}

// Step 4 of the full render: frontCopy kept (strict level 2) or freed.
void KeepFront(DisplayCanvas* canvas, uint32_t flags) {
  if (!(flags & kCanvasFront)) {
    DisplayCanvas_DropBuffers(canvas, kCanvasFront);
    return;
  }
  if (!canvas->frame) return;
  if (!canvas->frontCopy) canvas->frontCopy = pl::Canvas_AllocFrame(canvas, kCanvasStrictFront);
  pl::Canvas_CopyFrame(canvas, canvas->frontCopy, canvas->frame);
}

// Step 5 of the full render: backCopy kept (strict level 3) or freed.
ResultCode KeepBack(DisplayCanvas* canvas, uint32_t flags, int32_t reuseBack) {
  if (!(flags & kCanvasBack)) {
    DisplayCanvas_DropBuffers(canvas, kCanvasBack);
    return kResultOk;
  }
  const PixelFormat format = canvas->output.pixelFormat;
  if (reuseBack && canvas->backCopy && canvas->backFormat == format) return kResultOk;
  if (!canvas->frame) return kResultOk;  // nothing rendered to keep
  if (reuseBack && canvas->backCopy) {
    uint8_t* block = pl::Canvas_AllocFrame(canvas, kCanvasStrictBack);
    if (!block) {
      DisplayCanvas_FreeBuffers(canvas);
      return kResultFailed;
    }
    DisplayCanvas_DropBuffers(canvas, kCanvasBack);
    canvas->backCopy = block;
  } else if (!canvas->backCopy) {
    canvas->backCopy = pl::Canvas_AllocFrame(canvas, kCanvasStrictBack);
    if (!canvas->backCopy) return kResultOk;
  } else if (canvas->backFormat != format) {
    // A copy of another format has another size: it is made anew.
    DisplayCanvas_DropBuffers(canvas, kCanvasBack);
    canvas->backCopy = pl::Canvas_AllocFrame(canvas, kCanvasStrictBack);
    if (!canvas->backCopy) return kResultOk;
  }
  pl::Canvas_CopyFrame(canvas, canvas->backCopy, canvas->frame);
  canvas->backFormat = format;
  return kResultOk;
}

}  // namespace

ResultCode DisplayCanvas_OwnerDraw(DisplayCanvas* canvas, int32_t present) {
  if (!canvas) return kResultBadArgument;
  if (!canvas->attached || canvas->backCopy) return kResultOk;
  if (!canvas->output.outputCopy) return kResultOk;
  if (!canvas->frame) return kResultNoMemory;
  if (!canvas->output.prepare) return kResultOk;
  pl::Canvas_Prepare(canvas, canvas->frame);
  if (present && canvas->presentMode) {
    const Rect all = WholeFrame(canvas);
    DisplayCanvas_Present(canvas, &all);
  }
  return kResultOk;
}

ResultCode DisplayCanvas_Present(DisplayCanvas* canvas, const Rect* rect) {
  if (!canvas || !rect) return kResultBadArgument;
  const DisplayOutputWords& out = canvas->output;
  if (canvas->presentMode && canvas->frame && out.present && out.outputCopy) out.present(canvas->frame, rect, out.outputCopy);
  return kResultOk;
}

ResultCode DisplayCanvas_RenderView(DisplayCanvas* canvas, int32_t topDown, PixelBuffer* buffer) {
  if (!canvas || !canvas->view || !buffer || !buffer->pixels || buffer->width <= 0 || buffer->height <= 0)
    return kResultBadArgument;
  Rect source = canvas->view->sourceRect;
  const Rect target = canvas->view->visibleRect;
  return DisplayCanvas_RenderRegion(canvas, &source, &target, topDown, buffer);
}

ResultCode DisplayCanvas_RenderRegion(DisplayCanvas* canvas, Rect* source, const Rect* target, int32_t topDown,
                                      PixelBuffer* buffer) {
  if (!canvas) return kResultBadArgument;
  if (!canvas->attached) return kResultFailed;
  // A level build that is still running must not race this render.
  if (canvas->cacheJob) EncodeJob_Cancel(canvas->cacheJob);
  ImageView* view = canvas->view;
  if (!view || !source || !target || !buffer) return kResultBadArgument;
  if (pl::Canvas_IsEmpty(*source) || pl::Canvas_IsEmpty(*target) || view->width <= 0 || view->height <= 0)
    return kResultOk;
  if (!view->image) {
    const ResultCode r = ImageView_EnsureDecoded(view);
    if (r != kResultOk) return r;
  }
  HandlerSuppression quiet(canvas->budget);
  ImageView* drawn = view;
  Rect region = *source;
  ResultCode r = DisplayCanvas_ChooseZoomSource(canvas, source, target, &drawn, &region);
  if (r != kResultOk) return r;
  r = ImageView_RenderRegion(drawn, &region, target, topDown, buffer);
  if (r != kResultOk) return r;
  if (drawn == view) *source = region;  // the caller learns the clamped region
  if (HasDrawableOverlay(view) && OverlayApplies(canvas, drawn, region, *target))
    DisplayCanvas_DrawOverlay(buffer, view->overlay);
  return kResultOk;
}

ResultCode DisplayCanvas_RenderRect(DisplayCanvas* canvas, PixelBuffer* buffer, const Rect* rect, const Rect* clip) {
  if (!canvas || !buffer || !rect) return kResultBadArgument;
  if (!buffer->pixels) return kResultOk;
  if (!canvas->view) return kResultBadArgument;
  Rect target = pl::Canvas_Intersect(*rect, Rect{0, 0, buffer->width, buffer->height});
  if (clip) target = pl::Canvas_Intersect(target, *clip);
  if (pl::Canvas_IsEmpty(target)) return kResultOk;
  // The source is what the target itself shows, so that a rectangle cut by
  // the clip is not squeezed into the smaller target.
  POINT a = {target.left, target.top}, b = {target.right, target.bottom};
  ResultCode r = ImageView_DisplayToSource(canvas->view, &a);
  if (r == kResultOk) r = ImageView_DisplayToSource(canvas->view, &b);
  if (r != kResultOk) return r;
  Rect source = {a.x, a.y, b.x, b.y};
  return DisplayCanvas_RenderRegion(canvas, &source, &target, 0, buffer);
}

ResultCode DisplayCanvas_RenderInto(DisplayCanvas* canvas, int32_t which) {
  if (!canvas) return kResultBadArgument;
  uint8_t* pixels = nullptr;
  switch (which) {
    case kCanvasFrame: pixels = canvas->frame; break;
    case kCanvasBack:
      if (canvas->backCopy && canvas->backFormat != canvas->output.pixelFormat) {
        // Rendered in the canvas's format, the copy needs the frame's size.
        DisplayCanvas_DropBuffers(canvas, kCanvasBack);
        canvas->backCopy = pl::Canvas_AllocFrame(canvas, kCanvasStrictBack);
      }
      pixels = canvas->backCopy;
      canvas->backFormat = canvas->output.pixelFormat;
      break;
    case kCanvasFront: pixels = canvas->frontCopy; break;
    default: return kResultBadArgument;
  }
  if (!pixels) return kResultOk;
  pl::Canvas_Prepare(canvas, pixels);
  PixelBuffer buffer = pl::Canvas_FrameBuffer(canvas, pixels);
  const ResultCode r = DisplayCanvas_RenderView(canvas, 0, &buffer);
  if (r == kResultOk && which == kCanvasFrame) pl::Canvas_CopyFrame(canvas, canvas->frontCopy, canvas->frame);
  return r;
}

ResultCode DisplayCanvas_RenderImage(DisplayCanvas* canvas) { return DisplayCanvas_RenderInto(canvas, kCanvasFrame); }

ResultCode DisplayCanvas_EnsureDrawn(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  if (canvas->frameValid) return kResultOk;
  DisplayCanvas_OwnerDraw(canvas, 1);
  const ResultCode r = DisplayCanvas_RenderInto(canvas, kCanvasFrame);
  // Only a frame that received the picture counts as drawn.
  if (r == kResultOk && canvas->frame) canvas->frameValid = 1;
  return r;
}

ResultCode DisplayCanvas_RenderFrame(DisplayCanvas* canvas, uint32_t flags, int32_t reuseBack) {
  if (!canvas) return kResultBadArgument;
  const DisplayOutputWords& out = canvas->output;
  // The document's thunks reach the owner through its OutputDesc copy.
  if (!canvas->attached || !out.acquire || !out.release || !out.outputCopy) return kResultBadArgument;
  DisplayCanvas_SyncZoomCache(canvas);
  canvas->frameValid = 0;
  if (flags & kCanvasFrame) {
    if (AcquireFrame(canvas) != kResultOk) {
      DisplayCanvas_FreeBuffers(canvas);
      return kResultNoMemory;
    }
    pl::Canvas_Prepare(canvas, canvas->frame);
    const bool fromBack = reuseBack && canvas->backCopy;
    PixelBuffer frame = pl::Canvas_FrameBuffer(canvas, canvas->frame);
    const ResultCode r = fromBack ? FrameFromBack(canvas) : DisplayCanvas_RenderView(canvas, 0, &frame);
    if (r != kResultOk) {
      DisplayCanvas_FreeBuffers(canvas);
      return r;
    }
    canvas->frameValid = 1;
  } else {
    DisplayCanvas_DropBuffers(canvas, kCanvasFrame);
  }
  KeepFront(canvas, flags);
  return KeepBack(canvas, flags, reuseBack);
}

ResultCode DisplayCanvas_Repaint(DisplayCanvas* canvas, uint32_t flags, int32_t full) {
  if (!canvas) return kResultBadArgument;
  const int32_t reuseBack = !full && canvas->backCopy ? 1 : 0;
  if (!reuseBack) DisplayCanvas_FreeBuffers(canvas);
  return DisplayCanvas_RenderFrame(canvas, flags, reuseBack);
}
