// DisplayCanvas: life cycle, settings and the private buffers.
#include "Pixolet/imaging/display_canvas.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/display_canvas_internal.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/session.h"

namespace {

// The output words are the document's record; the canvas keeps its own
// copy with the same fields.
void CopyOutputWords(DisplayOutputWords* out, const ImxOutputWords* in) {
  // Pointers are copied, not what they point to, so outputCopy and callbackCopy still refer to the
  // document's own records and must not outlive them.
  out->width = in->width;
  out->height = in->height;
  out->pixelFormat = in->pixelFormat;
  out->ownerWord = in->ownerWord;
  out->present = in->present;
  out->acquire = in->acquire;
  out->release = in->release;
  out->notify = in->notify;
  out->notifyValue = in->notifyValue;
  out->prepare = in->prepare;
  std::memcpy(out->docParams, in->docParams, sizeof out->docParams);
  out->outputCopy = in->outputCopy;
  out->callbackCopy = in->callbackCopy;
}

// Takes the address of the pointer so the field is cleared along with the free; a later drop or
// destroy then cannot free the same block twice.
void FreeBlock(DisplayCanvas* canvas, uint8_t** block) {
  MemBudget_Free(canvas->budget, *block);
  *block = nullptr;
}

}  // namespace

// ---- shared steps ----------------------------------------------------------------

namespace pl {

// Gives the size of one whole frame. A 101 x 50 frame at 24 bits has rows of (101 x 24 + 31) / 32
// x 4 = 304 bytes, so 15200 in all. On false, for an empty size or a total above INT32_MAX, *bytes
// is left untouched.
bool Canvas_FrameBytes(const DisplayCanvas* canvas, int32_t* bytes) {
  const int32_t w = canvas->output.width, h = canvas->output.height;
  if (w <= 0 || h <= 0) return false;
  const int64_t n = Image_RowStride(w, PixelFormat_BitsPerPixel(canvas->output.pixelFormat)) * h;
  if (n > INT32_MAX) return false;
  *bytes = static_cast<int32_t>(n);
  return true;
}

// Wraps existing memory without copying or owning it. The pixels must already be laid out with the
// canvas's current size, format and stride, since nothing here can check that.
PixelBuffer Canvas_FrameBuffer(const DisplayCanvas* canvas, uint8_t* pixels) {
  return PixelBuffer{0,
                     0,
                     pixels,
                     canvas->output.width,
                     canvas->output.height,
                     canvas->output.pixelFormat,
                     DisplayCanvas_Stride(canvas)};
}

// NULL means either an unusable frame size or a refusal by the budget, and callers cannot tell
// which. The block goes back through MemBudget_Free.
uint8_t* Canvas_AllocFrame(DisplayCanvas* canvas, int32_t strict) {
  int32_t bytes = 0;
  if (!Canvas_FrameBytes(canvas, &bytes)) return nullptr;
  return static_cast<uint8_t*>(MemBudget_Alloc(canvas->budget, bytes, strict));
}

// Quietly does nothing when either side is missing, which lets callers pass frontCopy or frame
// untested. Both blocks must be in the canvas's current format and size. Equal pointers are
// skipped because memcpy does not allow overlap.
void Canvas_CopyFrame(const DisplayCanvas* canvas, uint8_t* destination, const uint8_t* source) {
  int32_t bytes = 0;
  if (destination && source && destination != source && Canvas_FrameBytes(canvas, &bytes))
    std::memcpy(destination, source, bytes);
}

// Offers the owner the whole buffer, not just a changed part, and ignores the answer. Without an
// OutputDesc copy or a prepare thunk the pixels stay as they are.
void Canvas_Prepare(DisplayCanvas* canvas, uint8_t* pixels) {
  const DisplayOutputWords& out = canvas->output;
  if (!out.outputCopy || !out.prepare || !pixels) return;
  const int32_t size[2] = {out.width, out.height};
  const Rect all = {0, 0, out.width, out.height};
  out.prepare(pixels, size, out.pixelFormat, DisplayCanvas_Stride(canvas), &all, out.outputCopy);
}

// Whole bytes only: 24 bits give 3 and 16 give 2. A format under 8 bits would give 0, which
// Buffer_CopyRect refuses.
int32_t Canvas_BytesPerPixel(const DisplayCanvas* canvas) {
  return PixelFormat_BitsPerPixel(canvas->output.pixelFormat) / 8;
}

// Rectangles that do not meet give an inverted result: 0..10 and 20..30 across yield left 20,
// right 10. Callers have to test for emptiness before using it as an area.
Rect Canvas_Intersect(const Rect& a, const Rect& b) {
  return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
}

}  // namespace pl

// ---- life cycle and settings -------------------------------------------------------

ResultCode DisplayCanvas_Create(MemBudget* budget, DisplayCanvas** canvas) {
  if (!canvas) return kResultBadArgument;
  *canvas = nullptr;
  if (!budget) return kResultBadArgument;
  auto* c = static_cast<DisplayCanvas*>(MemBudget_Alloc(budget, sizeof(DisplayCanvas), 0));
  if (!c) return kResultNoMemory;
  // Zeroed pointers and counts are what let the drop and destroy paths run on a canvas that was
  // never attached or drawn.
  std::memset(c, 0, sizeof(*c));
  c->presentMode = 1;
  c->budget = budget;
  // Without a cache the canvas draws every region from the view itself.
  if (ZoomCache_Create(budget, &c->cache) != kResultOk) c->cache = nullptr;
  *canvas = c;
  return kResultOk;
}

// The order matters: giving the frame back needs the thunks in output, and each free needs the
// budget pointer, so the record itself goes last. The view is not destroyed here; the canvas only
// refers to it.
ResultCode DisplayCanvas_Destroy(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  DisplayCanvas_ClearZoomCache(canvas, kZoomClearAndFree);
  DisplayCanvas_DropBuffers(canvas, kCanvasAllBuffers);
  canvas->dirtyCount = 0;
  canvas->attached = 0;
  if (canvas->cacheJob) EncodeJob_Destroy(canvas->cacheJob);
  canvas->cacheJob = nullptr;
  MemBudget_Free(canvas->budget, canvas);
  return kResultOk;
}

// The view may be NULL; the functions that need one test for it. The pointer is kept as it is, so
// the view has to stay alive while the canvas uses it.
ResultCode DisplayCanvas_Attach(DisplayCanvas* canvas, ImageView* view, const ImxOutputWords* words) {
  if (!canvas || !words) return kResultBadArgument;
  CopyOutputWords(&canvas->output, words);
  canvas->view = view;
  canvas->attached = 1;
  return kResultOk;
}

// Buffers already held are neither resized nor dropped, yet later copies take their size from the
// new words. Drop the buffers before changing the size or format, while the old release thunk is
// still in place.
ResultCode DisplayCanvas_SetGeometry(DisplayCanvas* canvas, const ImxOutputWords* words) {
  if (!canvas || !words) return kResultBadArgument;
  CopyOutputWords(&canvas->output, words);
  return kResultOk;
}

ResultCode DisplayCanvas_SetDocParams(DisplayCanvas* canvas, const int32_t* words) {
  if (!canvas || !words) return kResultBadArgument;
  std::memcpy(canvas->output.docParams, words, sizeof canvas->output.docParams);
  return kResultOk;
}

ResultCode DisplayCanvas_SetPresentMode(DisplayCanvas* canvas, int32_t mode) {
  if (!canvas) return kResultBadArgument;
  canvas->presentMode = mode;
  return kResultOk;
}

ResultCode DisplayCanvas_ChangePresentMode(DisplayCanvas* canvas, int32_t mode) {
  if (!canvas) return kResultBadArgument;
  if (mode != 0 && mode != canvas->presentMode) {
    // Both calls still run under the old presentMode, since the new one is stored afterwards.
    // Their results are ignored, so the mode changes even when drawing fails.
    DisplayCanvas_OwnerDraw(canvas, 1);
    DisplayCanvas_RenderInto(canvas, kCanvasFrame);
  }
  canvas->presentMode = mode;
  return kResultOk;
}

int32_t DisplayCanvas_IsAttached(const DisplayCanvas* canvas) { return canvas ? canvas->attached : 0; }

int32_t DisplayCanvas_IsReady(const DisplayCanvas* canvas) { return canvas && canvas->frontCopy ? 1 : 0; }

ResultCode DisplayCanvas_SetHold(DisplayCanvas* canvas, int32_t hold) {
  if (!canvas) return kResultOk;
  if (ZoomCache* cache = canvas->cache) {
    // The index is held below kZoomCacheMaxLevels as well as count, and a slot within that range
    // may still be empty.
    for (uint32_t i = 0; i < cache->count && i < kZoomCacheMaxLevels; ++i) {
      if (cache->levels[i]) ImageView_SetHold(cache->levels[i], hold);
    }
  }
  if (canvas->view) ImageView_SetHold(canvas->view, hold);
  return kResultOk;
}

ResultCode DisplayCanvas_GetLastPan(const DisplayCanvas* canvas, int32_t* dx, int32_t* dy) {
  if (!canvas || !canvas->view || !dx || !dy) return kResultBadArgument;
  *dx = canvas->view->lastPanX;
  *dy = canvas->view->lastPanY;
  return kResultOk;
}

int32_t DisplayCanvas_CanScrollX(const DisplayCanvas* canvas) {
  if (!canvas || !canvas->view) return 0;
  const Rect& r = canvas->view->imageRect;
  // The subtraction is done in 64 bits because the edges of a strongly zoomed picture could
  // overflow 32. Equality counts: a picture 800 wide on an 800 wide canvas answers 1.
  return int64_t{r.right} - r.left >= canvas->output.width ? 1 : 0;
}

int32_t DisplayCanvas_CanScrollY(const DisplayCanvas* canvas) {
  if (!canvas || !canvas->view) return 0;
  const Rect& r = canvas->view->imageRect;
  return int64_t{r.bottom} - r.top >= canvas->output.height ? 1 : 0;
}

// ---- buffers ---------------------------------------------------------------------

int32_t DisplayCanvas_Stride(const DisplayCanvas* canvas) {
  if (!canvas || canvas->output.width <= 0) return 0;
  const int64_t stride = Image_RowStride(canvas->output.width, PixelFormat_BitsPerPixel(canvas->output.pixelFormat));
  // 0 stands for "no usable stride". Buffer_CopyRect then refuses the copy, because a row of
  // pixels cannot fit in 0 bytes.
  return stride > INT32_MAX ? 0 : static_cast<int32_t>(stride);
}

ResultCode DisplayCanvas_DropBuffers(DisplayCanvas* canvas, uint32_t which) {
  if (!canvas) return kResultBadArgument;
  if ((which & kCanvasFrame) && canvas->frame) {
    // The frame is the owner's memory, so it is handed back rather than freed, together with the
    // value word that came with it. That is why frameValue is cleared only after this call.
    if (canvas->output.release) canvas->output.release(canvas->frame, canvas->output.outputCopy, canvas->frameValue);
    canvas->frame = nullptr;
    canvas->frameValue = 0;
    canvas->frameValid = 0;
  }
  if (which & kCanvasFront) FreeBlock(canvas, &canvas->frontCopy);
  if (which & kCanvasBack) FreeBlock(canvas, &canvas->backCopy);
  return kResultOk;
}

ResultCode DisplayCanvas_FreeBuffers(DisplayCanvas* canvas) { return DisplayCanvas_DropBuffers(canvas, kCanvasAllBuffers); }

ResultCode DisplayCanvas_ReleaseBuffers(DisplayCanvas* canvas, int32_t level) {
  if (!canvas) return kResultBadArgument;
  // A higher level frees less: 0 or 1 frees both copies, 2 frees only backCopy, and 3 frees
  // neither. An allocation for frontCopy at level 2 can therefore cost backCopy but not frontCopy
  // itself.
  if (level < kCanvasStrictFront) FreeBlock(canvas, &canvas->frontCopy);
  if (level < kCanvasStrictBack) FreeBlock(canvas, &canvas->backCopy);
  return kResultOk;
}

ResultCode DisplayCanvas_KeepFrame(DisplayCanvas* canvas) {
  if (!canvas) return kResultBadArgument;
  if (canvas->backCopy) return kResultOk;
  if (canvas->frontCopy) {
    // Moving the pointer avoids an allocation, but it leaves the canvas without a frontCopy, so
    // DisplayCanvas_IsReady answers 0 afterwards.
    canvas->backCopy = canvas->frontCopy;
    canvas->frontCopy = nullptr;
  } else if (canvas->frame) {
    // A refused allocation leaves backCopy NULL, the copy below then does nothing, and the
    // function still answers success. Callers that need the copy must test backCopy.
    canvas->backCopy = pl::Canvas_AllocFrame(canvas, 0);
    pl::Canvas_CopyFrame(canvas, canvas->backCopy, canvas->frame);
  }
  if (canvas->backCopy) canvas->backFormat = canvas->output.pixelFormat;
  return kResultOk;
}

ResultCode DisplayCanvas_PutBackBuffer(DisplayCanvas* canvas, const PixelBuffer* buffer) {
  if (!canvas || !buffer || !buffer->pixels) return kResultBadArgument;
  // backCopy is read as a whole frame of the canvas's size.
  if (buffer->width != canvas->output.width || buffer->height != canvas->output.height) return kResultBadArgument;
  // The same block may be put back again; freeing it first would leave backCopy pointing at
  // released memory. On success the block belongs to the canvas, although the caller's buffer
  // still names it.
  if (buffer->pixels != canvas->backCopy) FreeBlock(canvas, &canvas->backCopy);
  canvas->backCopy = buffer->pixels;
  canvas->backFormat = buffer->pixelFormat;
  return kResultOk;
}

// buffer->pixelFormat is an input, the format wanted; the other fields are filled in. On success
// the canvas gives up its backCopy.
ResultCode DisplayCanvas_TakeBackBuffer(DisplayCanvas* canvas, PixelBuffer* buffer) {
  if (!canvas || !buffer || !canvas->backCopy) return kResultBadArgument;
  const int32_t w = canvas->output.width, h = canvas->output.height;
  const int64_t stride = Image_RowStride(w, PixelFormat_BitsPerPixel(buffer->pixelFormat));
  if (w <= 0 || h <= 0 || stride * h > INT32_MAX) return kResultBadArgument;
  buffer->left = buffer->top = 0;
  buffer->width = w;
  buffer->height = h;
  buffer->stride = static_cast<int32_t>(stride);
  // With matching formats the block itself changes hands, with no allocation or copy.
  if (buffer->pixelFormat == canvas->backFormat) {
    buffer->pixels = canvas->backCopy;
    canvas->backCopy = nullptr;
    return kResultOk;
  }
  // The old copy and the converted block exist side by side until the conversion succeeds, so this
  // needs room for both. If it fails, backCopy stays in place.
  auto* block = static_cast<uint8_t*>(MemBudget_Alloc(canvas->budget, static_cast<int32_t>(stride * h), 0));
  if (!block) return kResultNoMemory;
  const Rect all = {0, 0, w, h};
  // Both sizes and both rectangles are the full frame, so only the format changes, with no
  // scaling.
  const ResultCode r = Dib_ConvertRect(nullptr, block, canvas->backCopy, buffer->pixelFormat, canvas->backFormat, w, h,
                                       w, h, 0, 0, &all, &all);
  if (r != kResultOk) {
    // The copy stays with the canvas when it cannot be handed out.
    MemBudget_Free(canvas->budget, block);
    buffer->pixels = nullptr;
    return r;
  }
  FreeBlock(canvas, &canvas->backCopy);
  buffer->pixels = block;
  return kResultOk;
}

// The clamped rectangle is visible to the caller. With width 100 and height 50, {-5, 10, 120, 60}
// becomes {0, 10, 100, 50}; at 3 bytes a pixel and a stride of 300, row 10 starts at byte 3000.
ResultCode Buffer_CopyRect(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, Rect* rect,
                           int32_t stride, int32_t bytesPerPixel) {
  if (!source || !destination || !rect) return kResultBadArgument;
  // Rows of `width` pixels must fit in `stride` bytes, or the copy would run
  // into the next row or past the buffer.
  if (bytesPerPixel <= 0 || int64_t{std::max(width, 0)} * bytesPerPixel > stride) return kResultBadArgument;
  // A negative width or height is raised to 0 because std::clamp requires its upper bound not to
  // be below the lower one.
  rect->left = std::clamp(rect->left, 0, std::max(width, 0));
  rect->right = std::clamp(rect->right, 0, std::max(width, 0));
  rect->top = std::clamp(rect->top, 0, std::max(height, 0));
  rect->bottom = std::clamp(rect->bottom, 0, std::max(height, 0));
  if (pl::Canvas_IsEmpty(*rect) || source == destination) return kResultOk;
  // Only the bytes of the rectangle's pixels are copied; row padding in the destination keeps its
  // old content.
  const size_t bytes = static_cast<size_t>(rect->right - rect->left) * bytesPerPixel;
  for (int32_t y = rect->top; y < rect->bottom; ++y) {
    const size_t offset = static_cast<size_t>(y) * stride + static_cast<size_t>(rect->left) * bytesPerPixel;
    std::memcpy(destination + offset, source + offset, bytes);
  }
  return kResultOk;
}

ResultCode DisplayCanvas_CopyBackToFront(DisplayCanvas* canvas, const Rect* rect) {
  if (!canvas || !rect || pl::Canvas_IsEmpty(*rect) || !canvas->backCopy || !canvas->frontCopy)
    return kResultBadArgument;
  // Works on a local rectangle because Buffer_CopyRect clamps in place and the caller's is const.
  // The bytes are copied as they are, so backCopy has to be in the canvas format here.
  Rect r = *rect;
  return Buffer_CopyRect(canvas->backCopy, canvas->frontCopy, canvas->output.width, canvas->output.height, &r,
                         DisplayCanvas_Stride(canvas), pl::Canvas_BytesPerPixel(canvas));
}
