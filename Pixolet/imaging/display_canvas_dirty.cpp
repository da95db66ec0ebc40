// DisplayCanvas: dirty rectangles and scrolling.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/display_canvas_internal.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/size_fit.h"
#include "Pixolet/imaging/zoom_cache.h"

namespace {

Rect WholeFrame(const DisplayCanvas* canvas) { return Rect{0, 0, canvas->output.width, canvas->output.height}; }

// Edges are half-open: rectangles that only touch, such as 0..10 and 10..20 across, do not
// overlap.
bool Overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

// The result is the bounding box, which may cover pixels that belong to neither rectangle. That
// costs extra drawing but loses nothing.
Rect Union(const Rect& a, const Rect& b) {
  return Rect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

void SetWholeDirty(DisplayCanvas* canvas) {
  canvas->dirty[0] = WholeFrame(canvas);
  canvas->dirtyCount = 1;
}

// A private copy to take the pixels of a dirty rectangle from, or NULL when
// the flags ask for a render (or a copy that is missing, or that holds
// another format than the frame).
const uint8_t* CopySource(const DisplayCanvas* canvas, uint32_t source) {
  // A NULL answer is not an error: DrawOne falls back to rendering. Only backCopy needs the format
  // test, as frontCopy is kept in the canvas format.
  if (source == kCanvasSourceFront) return canvas->frontCopy;
  if (source == kCanvasSourceBack && canvas->backFormat == canvas->output.pixelFormat) return canvas->backCopy;
  return nullptr;
}

// One dirty rectangle into the frame (nothing while the owner holds it).
ResultCode DrawOne(DisplayCanvas* canvas, const Rect& rect, uint32_t flags) {
  DisplayCanvas_ClipToVisible(canvas, &rect);
  const uint32_t source = flags & kCanvasSourceMask;
  if (!canvas->frame) return kResultOk;
  // The masked value must equal exactly one source. 0x2401 gives 0x400 and renders; 0x1 gives 0,
  // so nothing is drawn and the caller goes on to present the frame.
  if (source != kCanvasSourceFront && source != kCanvasSourceBack && source != kCanvasSourceRender)
    return kResultOk;
  const int32_t w = canvas->output.width, h = canvas->output.height;
  const int32_t stride = DisplayCanvas_Stride(canvas), bytes = pl::Canvas_BytesPerPixel(canvas);
  Rect rows;
  // Dirty rectangles count from the top of the window but the buffers are stored bottom-up: with a
  // height of 100, window rows 10 to 30 are memory rows 70 to 90.
  Rect_FlipY(&rect, &rows, h);
  const uint8_t* copy = CopySource(canvas, source);
  if (copy) {
    const ResultCode r = Buffer_CopyRect(copy, canvas->frame, w, h, &rows, stride, bytes);
    if (r != kResultOk) return r;
  } else {
    PixelBuffer frame = pl::Canvas_FrameBuffer(canvas, canvas->frame);
    const Rect clip = canvas->clip;
    // The same rectangle picks the picture part and the place it lands, so the pixels are redrawn
    // where they stand.
    const ResultCode r = DisplayCanvas_RenderRect(canvas, &frame, &clip, &clip);
    if (r != kResultOk) return r;
  }
  if ((flags & kCanvasDirtyToFront) && canvas->frontCopy && canvas->frame) {
    // Flipped again from the original rectangle because Buffer_CopyRect may have clamped rows in
    // place.
    Rect_FlipY(&rect, &rows, h);
    Buffer_CopyRect(canvas->frame, canvas->frontCopy, w, h, &rows, stride, bytes);
  }
  return kResultOk;
}

// Moves the pixels that stay on screen inside the frame. false when the
// block does not lie inside the frame (the view's window is not the
// canvas), so that the caller redraws instead.
bool MoveBlock(DisplayCanvas* canvas, const POINT& from, const POINT& to, int32_t width, int32_t height, int32_t dy) {
  const int32_t w = canvas->output.width, h = canvas->output.height;
  // Nothing stays on screen, so there is nothing to move; true lets the caller go on to the
  // strips.
  if (width <= 0 || height <= 0) return true;
  const auto inside = [&](const POINT& p) {
    // The sums are widened to 64 bits so that a large offset cannot wrap round and pass the test.
    return p.x >= 0 && p.y >= 0 && int64_t{p.x} + width <= w && int64_t{p.y} + height <= h;
  };
  if (!inside(from) || !inside(to)) return false;
  const size_t stride = static_cast<size_t>(DisplayCanvas_Stride(canvas));
  const size_t bpp = static_cast<size_t>(pl::Canvas_BytesPerPixel(canvas));
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  uint8_t* frame = canvas->frame;
  const auto moveRow = [&](int32_t i) {
    // memmove is needed because a purely sideways scroll makes source and destination overlap
    // within one row.
    std::memmove(frame + (to.y + i) * stride + to.x * bpp, frame + (from.y + i) * stride + from.x * bpp, rowBytes);
  };
  // Rows move towards higher memory rows when dy > 0: from the last one back.
  if (dy > 0) {
    // Moving rows 0 to 9 onto 5 to 14 from the front would overwrite row 5 before it had been
    // read.
    for (int32_t i = height - 1; i >= 0; --i) moveRow(i);
  } else {
    for (int32_t i = 0; i < height; ++i) moveRow(i);
  }
  return true;
}

// Step 2 of a scroll: everything drawn again.
ResultCode ScrollFull(DisplayCanvas* canvas, int32_t dx, int32_t dy) {
  // Scrolling right shows more of the right side, which means the picture moves left, hence the
  // changed signs. If the pan fails, neither the dirty list nor any buffer has been touched.
  const ResultCode r = ImageView_Pan(canvas->view, -dx, -dy);
  if (r != kResultOk) return r;
  SetWholeDirty(canvas);
  const Rect all = WholeFrame(canvas);
  ResultCode drawn = kResultOk;
  // The picture is rendered into the best private copy there is and reaches the frame from it;
  // only without copies is it rendered straight into the frame. If backCopy has another format
  // than the frame, CopySource makes the frame render from the view instead.
  if (canvas->backCopy) {
    drawn = DisplayCanvas_RenderInto(canvas, kCanvasBack);
    if (drawn == kResultOk && canvas->frontCopy) DisplayCanvas_CopyBackToFront(canvas, &all);
    if (drawn == kResultOk) drawn = DisplayCanvas_DrawDirtyRects(canvas, kCanvasDirtyFromBack);
  } else if (canvas->frontCopy) {
    drawn = DisplayCanvas_RenderInto(canvas, kCanvasFront);
    if (drawn == kResultOk) drawn = DisplayCanvas_DrawDirtyRects(canvas, kCanvasDirtyFromFront);
  } else {
    if (canvas->frame) drawn = DisplayCanvas_RenderInto(canvas, kCanvasFrame);
    if (drawn == kResultOk) drawn = DisplayCanvas_DrawDirtyRects(canvas, kCanvasDirtyPresentOnly);
  }
  // Brings frontCopy in line with the frame whichever branch ran, even after a failure; nothing
  // happens if either is missing.
  pl::Canvas_CopyFrame(canvas, canvas->frontCopy, canvas->frame);
  return drawn;
}

// One uncovered strip rendered into the frame.
ResultCode RenderStrip(DisplayCanvas* canvas, Rect source, const Rect& target) {
  // The source is taken by value because DisplayCanvas_RenderRegion gets a pointer it may write
  // through. An empty strip counts as success.
  if (pl::Canvas_IsEmpty(target)) return kResultOk;
  PixelBuffer frame = pl::Canvas_FrameBuffer(canvas, canvas->frame);
  return DisplayCanvas_RenderRegion(canvas, &source, &target, 0, &frame);
}

}  // namespace

ResultCode DisplayCanvas_AddDirtyRect(DisplayCanvas* canvas, const Rect* rect) {
  if (!canvas || !rect) return kResultBadArgument;
  if (pl::Canvas_IsEmpty(*rect)) return kResultOk;  // nothing to repaint
  if (canvas->dirtyCount == 0) {
    canvas->dirty[0] = *rect;
    canvas->dirtyCount = 1;
  } else if (Overlaps(*rect, canvas->dirty[0])) {
    if (canvas->dirtyCount == 1) {
      canvas->dirty[0] = Union(canvas->dirty[0], *rect);
    } else {
      SetWholeDirty(canvas);
    }
  } else if (canvas->dirtyCount < kCanvasDirtyMax) {
    canvas->dirty[canvas->dirtyCount++] = *rect;
  } else {
    // A full list must not lose a repaint: the whole canvas becomes dirty.
    SetWholeDirty(canvas);
  }
  return kResultOk;
}

ResultCode DisplayCanvas_ClearDirty(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  canvas->dirtyCount = 0;
  return kResultOk;
}

ResultCode DisplayCanvas_ClipToVisible(DisplayCanvas* canvas, const Rect* rect) {
  if (!canvas || !rect) return kResultBadArgument;
  // Without a view the clip is all zeros. A rectangle outside the visible part gives an inverted
  // clip, which has to be treated as empty.
  canvas->clip = canvas->view ? pl::Canvas_Intersect(*rect, canvas->view->visibleRect) : Rect{};
  return kResultOk;
}

// The list is not emptied here; that takes DisplayCanvas_ClearDirty. A failure returns at once and
// leaves the remaining rectangles undrawn, but still listed.
ResultCode DisplayCanvas_DrawDirtyRects(DisplayCanvas* canvas, uint32_t flags) {
  if (!canvas) return kResultBadArgument;
  if (!canvas->attached) return kResultOk;
  const Rect all = WholeFrame(canvas);
  for (int32_t i = 0; i < canvas->dirtyCount; ++i) {
    const Rect rect = canvas->dirty[i];
    if (pl::Canvas_IsEmpty(rect)) continue;
    const ResultCode r = DrawOne(canvas, rect, flags);
    if (r != kResultOk) return r;
    DisplayCanvas_Present(canvas, &all);
    // The level is built after the present, so the owner gets the repainted picture before this
    // extra work starts.
    if (canvas->buildPending) DisplayCanvas_BuildZoomCache(canvas, canvas->buildQuality, canvas->buildDivisor);
  }
  return kResultOk;
}

ResultCode DisplayCanvas_Scroll(DisplayCanvas* canvas, int32_t dx, int32_t dy) {
  if (!canvas) return kResultBadArgument;
  if (dx == 0 && dy == 0) return kResultOk;
  if (!canvas->view) return kResultBadArgument;
  // Only the horizontal distance is tested: on an 800 wide canvas, -800 redraws everything while
  // 799 goes on to the move below. Widening to 64 bits keeps abs defined for the lowest int32_t
  // value.
  if (std::abs(int64_t{dx}) >= canvas->output.width) return ScrollFull(canvas, dx, dy);
  Rect sourceX, rectX, sourceY, rectY;
  POINT from, to;
  int32_t copyWidth = 0, copyHeight = 0;
  // dx and dy are passed by address and can come back changed, so the code below relies on the
  // returned values, not on those the caller asked for.
  ResultCode r = ImageView_Scroll(canvas->view, &dx, &dy, &sourceX, &rectX, &sourceY, &rectY, &from, &to, &copyWidth,
                                  &copyHeight);
  if (r != kResultOk) return r;
  if ((dx == 0 && dy == 0) || !canvas->frame) return kResultOk;
  // When the block cannot be moved, the uncovered strips alone would not be enough, so the whole
  // visible picture is rendered.
  if (!MoveBlock(canvas, from, to, copyWidth, copyHeight, dy)) {
    PixelBuffer frame = pl::Canvas_FrameBuffer(canvas, canvas->frame);
    r = DisplayCanvas_RenderView(canvas, 0, &frame);
  } else {
    if (dx != 0) r = RenderStrip(canvas, sourceX, rectX);
    if (r == kResultOk && dy != 0) r = RenderStrip(canvas, sourceY, rectY);
  }
  // After a failed render the half-updated frame is not presented, and frontCopy keeps the earlier
  // picture.
  if (r != kResultOk) return r;
  pl::Canvas_CopyFrame(canvas, canvas->frontCopy, canvas->frame);
  const Rect all = WholeFrame(canvas);
  return DisplayCanvas_Present(canvas, &all);
}
