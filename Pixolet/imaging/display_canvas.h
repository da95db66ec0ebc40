// DisplayCanvas: the screen side of a session document. It holds the frame
// buffer the session's owner lends through its OutputDesc, optional private
// copies of the finished frame (frontCopy: the last presented frame;
// backCopy: the rendered picture), a short list of dirty rectangles and the
// document's ImageView, whose visible part it renders and presents back to
// the owner. It repaints by rendering the view again or by copying from a
// kept frame, scrolls by moving the pixels already in the frame and
// rendering only the uncovered strips, draws the overlay a picture may
// carry, and draws from a reduced copy of the zoom cache when that is
// cheaper (zoom_cache.h).
//
// Buffer geometry: a frame is width x height pixels of the canvas's pixel
// format, rows padded to ((width x bits + 31) / 32) x 4 bytes (bits from
// PixelFormat_BitsPerPixel), stored bottom-up (the last memory row is the
// top of the picture). Rectangles handed to the canvas are in window
// (top-down) coordinates; rectangles called "memory rows" count rows from
// the start of the buffer.
//
// Every private buffer, the record and the zoom cache come from the
// canvas's MemBudget. One thread: the session's caller.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/imaging/image_view.h"

struct ZoomCache;
struct EncodeJob;
struct ImxOutputWords;
struct ImxCallbackRecord;

// ---- Constants ---------------------------------------------------------------

inline constexpr int32_t kCanvasDirtyMax = 4;

// Which buffers DisplayCanvas_DropBuffers and DisplayCanvas_RenderInto
// name; also the buffer bits of DisplayCanvas_RenderFrame's flags.
enum : uint32_t {
  kCanvasFrame = 1,  // the owner's frame
  kCanvasBack = 2,   // backCopy
  kCanvasFront = 4,  // frontCopy
  kCanvasAllBuffers = kCanvasFrame | kCanvasBack | kCanvasFront,
};

// DisplayCanvas_DrawDirtyRects flags.
enum : uint32_t {
  kCanvasDirtyToFront = 0x10,    // also copy each drawn rectangle into frontCopy
  kCanvasSourceMask = 0xF00,     // where the pixels come from:
  kCanvasSourceFront = 0x100,    //   copied from frontCopy
  kCanvasSourceBack = 0x200,     //   copied from backCopy
  kCanvasSourceRender = 0x400,   //   rendered from the view
  kCanvasDirtyPresentOnly = 0x1,   // present only, nothing drawn
  kCanvasDirtyFromFront = 0x101,   // scrolling with a frontCopy
  kCanvasDirtyFromBack = 0x201,    // scrolling with a backCopy
  kCanvasDirtyRedraw = 0x2401,     // the redraw after a scroll pause
};

// Strict levels of the canvas's budget allocations (the low-memory handler
// receives them; DisplayCanvas_ReleaseBuffers frees copies below them).
enum : int32_t {
  kCanvasStrictFront = 2,
  kCanvasStrictBack = 3,
  kCanvasStrictCache = 3,
};

// Where the overlay stands: its first memory row lies overlay height + 11
// rows below the buffer's last row, each row 30 bytes into the buffer row.
inline constexpr int32_t kOverlayRowsFromTop = 11;
inline constexpr int32_t kOverlayIndentBytes = 30;

// ---- The output words --------------------------------------------------------

// The document's thunks as the canvas calls them: each calls the matching
// callback of the document's OutputDesc copy with that copy's user word.
typedef int32_t (*CanvasPresentThunk)(uint8_t* buffer, const Rect* rect, const OutputDesc* copy);
typedef int32_t (*CanvasAcquireThunk)(uint8_t** buffer, int32_t* bytes, int32_t* value, const Rect* rect,
                                      const OutputDesc* copy);
typedef int32_t (*CanvasReleaseThunk)(uint8_t* buffer, const OutputDesc* copy, int32_t value);
typedef int32_t (*CanvasPrepareThunk)(uint8_t* buffer, const int32_t* size, PixelFormat format, int32_t stride,
                                      const Rect* rect, const OutputDesc* copy);
typedef int32_t (*CanvasNotifyThunk)(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f,
                                     const ImxCallbackRecord* record);
typedef int32_t (*CanvasNotifyValueThunk)(intptr_t value, intptr_t other, const ImxCallbackRecord* record);

// The canvas's copy of the document's output words (ImxOutputWords of
// session.h, field by field and in the same order).
struct DisplayOutputWords {
  int32_t width;
  int32_t height;
  PixelFormat pixelFormat;
  void* ownerWord;
  CanvasPresentThunk present;
  CanvasAcquireThunk acquire;
  CanvasReleaseThunk release;
  CanvasNotifyThunk notify;
  CanvasNotifyValueThunk notifyValue;
  CanvasPrepareThunk prepare;
  int32_t docParams[3];
  OutputDesc* outputCopy;             // the document's OutputDesc copy, or NULL
  ImxCallbackRecord* callbackCopy;    // the document's callback record, or NULL
};

// ---- The record --------------------------------------------------------------

// Zeroed at creation.
struct DisplayCanvas {
  uint8_t* frame;      // the owner's frame (acquire thunk), or NULL
  int32_t frameValid;  // 1 once the frame holds a complete picture
  uint8_t* frontCopy;  // the last presented frame (canvas format), or NULL
  uint8_t* backCopy;   // the rendered picture in backFormat, or NULL
  PixelFormat backFormat;
  DisplayOutputWords output;
  MemBudget* budget;
  ImageView* view;      // the document's view
  int32_t presentMode;  // handed to the present thunk; 0: frames are not presented
  int32_t attached;
  Rect dirty[kCanvasDirtyMax];
  int32_t dirtyCount;
  Rect clip;         // the dirty rectangle being drawn, within the view's visible rectangle
  ZoomCache* cache;  // NULL when it could not be allocated
  EncodeJob* cacheJob;  // builds the cache's levels, kept between builds
  int32_t buildPending;  // a cache level was asked for and not built yet
  int32_t buildQuality;
  int32_t buildDivisor;
  int32_t frameValue;  // the acquire callback's value word, handed back at release
};

// Every function answers a ResultCode (2 for a NULL canvas where a canvas
// is needed) unless said otherwise.

// ---- Life cycle and settings ---------------------------------------------------

// A zeroed canvas from the budget (not strict; 4 when refused) with
// presentMode 1; then its zoom cache (strict level 3; without one the canvas
// simply has no cache). 2 for NULL arguments.
ResultCode DisplayCanvas_Create(MemBudget* budget, DisplayCanvas** canvas);
// Clears and frees the zoom cache, drops every buffer (the frame goes back
// to the owner), destroys the cache's encode job and frees the record.
ResultCode DisplayCanvas_Destroy(DisplayCanvas* canvas);
// Copies the output words, takes the view and marks the canvas attached.
ResultCode DisplayCanvas_Attach(DisplayCanvas* canvas, ImageView* view, const ImxOutputWords* words);
// Copies the output words (2 for NULL words).
ResultCode DisplayCanvas_SetGeometry(DisplayCanvas* canvas, const ImxOutputWords* words);
// Copies the three document parameters (2 for NULL words).
ResultCode DisplayCanvas_SetDocParams(DisplayCanvas* canvas, const int32_t* words);
ResultCode DisplayCanvas_SetPresentMode(DisplayCanvas* canvas, int32_t mode);
// A non-zero mode that differs from the current one first has the owner
// prepare and present the frame and the picture rendered into it.
ResultCode DisplayCanvas_ChangePresentMode(DisplayCanvas* canvas, int32_t mode);
// attached; 0 for NULL.
int32_t DisplayCanvas_IsAttached(const DisplayCanvas* canvas);
// 1 when a frontCopy exists, else 0.
int32_t DisplayCanvas_IsReady(const DisplayCanvas* canvas);
// ImageView_SetHold on every cache level and on the view; 0 also for NULL.
ResultCode DisplayCanvas_SetHold(DisplayCanvas* canvas, int32_t hold);
// The view's last pan amounts; 2 without a view or for NULL outs.
ResultCode DisplayCanvas_GetLastPan(const DisplayCanvas* canvas, int32_t* dx, int32_t* dy);
// 1 when the view's scaled picture is at least as wide (high) as the
// canvas; 0 otherwise or without a view.
int32_t DisplayCanvas_CanScrollX(const DisplayCanvas* canvas);
int32_t DisplayCanvas_CanScrollY(const DisplayCanvas* canvas);

// ---- Buffers ---------------------------------------------------------------------

// Bytes of one frame row: ((width x bits + 31) / 32) x 4 in the canvas format.
int32_t DisplayCanvas_Stride(const DisplayCanvas* canvas);
// which: kCanvasFrame gives the frame back through the release thunk,
// kCanvasFront frees frontCopy, kCanvasBack frees backCopy.
ResultCode DisplayCanvas_DropBuffers(DisplayCanvas* canvas, uint32_t which);
// DisplayCanvas_DropBuffers (7).
ResultCode DisplayCanvas_FreeBuffers(DisplayCanvas* canvas);
// The low-memory step for an allocation of strict `level` that ran short:
// below 2 frontCopy is freed, below 3 backCopy.
ResultCode DisplayCanvas_ReleaseBuffers(DisplayCanvas* canvas, int32_t level);
// Keeps the frame as backCopy: frontCopy is taken over when there is one,
// else a copy of the frame is made (nothing when it cannot be had).
// Nothing when a backCopy exists.
ResultCode DisplayCanvas_KeepFrame(DisplayCanvas* canvas);
// Takes the buffer's pixels (a budget block of the canvas's size) and
// format as backCopy, freeing the old one. 2 when the buffer has no pixels
// or another size than the canvas.
ResultCode DisplayCanvas_PutBackBuffer(DisplayCanvas* canvas, const PixelBuffer* buffer);
// Hands backCopy out in buffer->pixelFormat (converted into a new block
// when that differs from backFormat; 4 when the block cannot be had); the
// caller frees it with MemBudget_Free. Fills width, height and stride.
// 2 without backCopy.
ResultCode DisplayCanvas_TakeBackBuffer(DisplayCanvas* canvas, PixelBuffer* buffer);
// Copies rect (memory rows; clamped in place to width x height) from source
// to destination, both of `stride` bytes a row. 2 for a NULL buffer or
// rect; an empty rect copies nothing.
ResultCode Buffer_CopyRect(const uint8_t* source, uint8_t* destination, int32_t width, int32_t height, Rect* rect,
                           int32_t stride, int32_t bytesPerPixel);
// Buffer_CopyRect of rect (memory rows) from backCopy to frontCopy. 2 for
// an empty or NULL rect or a missing copy.
ResultCode DisplayCanvas_CopyBackToFront(DisplayCanvas* canvas, const Rect* rect);

// ---- Drawing -------------------------------------------------------------------------

// Has the owner prepare the whole frame (attached canvases without backCopy
// only), then presents it when present and presentMode are non-zero. 4
// without a frame.
ResultCode DisplayCanvas_OwnerDraw(DisplayCanvas* canvas, int32_t present);
// Hands rect of the frame to the present thunk when presentMode is non-zero.
ResultCode DisplayCanvas_Present(DisplayCanvas* canvas, const Rect* rect);
// Renders the view's source rectangle into its visible rectangle of buffer.
ResultCode DisplayCanvas_RenderView(DisplayCanvas* canvas, int32_t topDown, PixelBuffer* buffer);
// Renders the Q15 picture region *source into target of buffer, from a
// zoom-cache level when one fits, and draws the view's overlay when the
// whole picture or the whole window was drawn. 1 when not attached; 6 when
// cancelled.
ResultCode DisplayCanvas_RenderRegion(DisplayCanvas* canvas, Rect* source, const Rect* target, int32_t topDown,
                                      PixelBuffer* buffer);
// Renders the picture behind window rectangle rect into clip (within the
// buffer; NULL: the whole buffer). Bottom-up.
ResultCode DisplayCanvas_RenderRect(DisplayCanvas* canvas, PixelBuffer* buffer, const Rect* rect, const Rect* clip);
// which: kCanvasFrame, kCanvasBack or kCanvasFront (others 2); a missing
// buffer does nothing. Prepares and renders the whole buffer; a render into
// the frame is also copied into frontCopy.
ResultCode DisplayCanvas_RenderInto(DisplayCanvas* canvas, int32_t which);
// DisplayCanvas_RenderInto (kCanvasFrame).
ResultCode DisplayCanvas_RenderImage(DisplayCanvas* canvas);
// Draws and presents the whole frame unless it already holds a picture.
ResultCode DisplayCanvas_EnsureDrawn(DisplayCanvas* canvas);
// The full render. flags: kCanvasFrame draws the frame (acquired when
// missing; else the frame goes back to the owner), kCanvasFront keeps a
// frontCopy, kCanvasBack a backCopy. reuseBack takes the picture from
// backCopy instead of rendering. 2 when not attached or without acquire or
// release thunk; 4 when the owner refuses a frame; 1 when backCopy has to
// change format and cannot.
ResultCode DisplayCanvas_RenderFrame(DisplayCanvas* canvas, uint32_t flags, int32_t reuseBack);
// DisplayCanvas_RenderFrame, reusing backCopy unless full is set or there
// is none (then every buffer is dropped first).
ResultCode DisplayCanvas_Repaint(DisplayCanvas* canvas, uint32_t flags, int32_t full);
ResultCode DisplayCanvas_AddDirtyRect(DisplayCanvas* canvas, const Rect* rect);
ResultCode DisplayCanvas_ClearDirty(DisplayCanvas* canvas);
// Draws every dirty rectangle by flags & kCanvasSourceMask, presents the
// frame after each and builds a pending cache level. 0 when not attached.
ResultCode DisplayCanvas_DrawDirtyRects(DisplayCanvas* canvas, uint32_t flags);
// clip = rect within the view's visible rectangle (empty without a view).
ResultCode DisplayCanvas_ClipToVisible(DisplayCanvas* canvas, const Rect* rect);
// Scrolls the picture (positive dx shows more of its right side): a scroll
// by the canvas width or more redraws everything, a smaller one moves the
// pixels and renders the uncovered strips.
ResultCode DisplayCanvas_Scroll(DisplayCanvas* canvas, int32_t dx, int32_t dy);
// Draws the overlay's 2-bit pixels (3 transparent) into buffer, 11 rows
// below its top edge and 30 bytes into each row, cut to the buffer.
// Formats 34-39; others draw nothing. 2 for NULL arguments.
ResultCode DisplayCanvas_DrawOverlay(PixelBuffer* buffer, const ViewOverlay* overlay);
