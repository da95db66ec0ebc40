// ImageView: one picture as a session shows it. The view knows where the
// picture comes from (a file path, a stream, encoded bytes held in memory
// or a caller's pixel buffer), holds the decoded Image, and carries the
// geometry that places the picture in a window (the geometry operations
// live in image_view_nav.h, drawing in view_render.h).
//
// Units: sizes and window coordinates are whole pixels; sourceRect is in
// Q15 image coordinates (0x8000 = one pixel); scaleX and scaleY are Q15
// display pixels per image pixel; zoom steps are thousandths (1000 =
// 100 %). Every Rect has exclusive right and bottom.
//
// Every allocation of a view (the record, the path copy, the held file
// bytes, the overlay record) comes from the view's MemBudget.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/fixed.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"

// sourceKind: where the picture comes from.
enum : int32_t {
  kViewSourceNone = 0,
  kViewSourcePath = 1,
  kViewSourceStream = 2,
  kViewSourceEncoded = 4,
  kViewSourcePixels = 8,
};

// layoutMode.
enum : int32_t {
  kViewLayoutCentred = 1,  // centred; panning stops at the picture's edges
  kViewLayoutFree = 2,     // free panning; visible rectangle in absolute window coordinates
};

// fitMode.
enum : int32_t {
  kViewFitNone = 0,  // free zoom
  kViewFitFit = 1,
  kViewFitFill = 2,
  kViewFitActual = 3,
};

// edgeFlags: the picture edges a pan has reached.
enum : int32_t {
  kViewEdgeLeft = 0x1,
  kViewEdgeRight = 0x10,
  kViewEdgeTop = 0x100,
  kViewEdgeBottom = 0x1000,
};

// The zoom-step table, thousandths.
inline constexpr int32_t kViewZoomStepCount = 5;
inline constexpr int32_t kViewZoomSteps[kViewZoomStepCount] = {125, 250, 500, 1000, 2000};

// Tile side of every decode and materialisation of a view.
inline constexpr int32_t kViewTileSize = 128;

// The trailing data block a JPEG source may carry before its final FF D9:
// tag A (10 bytes), u16 width, u16 height, u16 palette count N, N x u32
// palette, 2-bit pixel rows, then u16 L, tag B (the bytewise complement of
// tag A) and FF D9. L counts the bytes from the end of tag A to the start
// of the L field. All integers little-endian.
inline constexpr int32_t kOverlayTagBytes = 10;
// Bytes after tag B's start: tag B and FF D9.
inline constexpr int32_t kOverlayTrailerBytes = kOverlayTagBytes + 2;
// Overlay pixel value that shows the picture through.
inline constexpr uint8_t kOverlayTransparent = 3;

// Bytes of one overlay row of `width` 2-bit pixels (padded to 4 bytes).
inline constexpr int32_t Overlay_RowBytes(int32_t width) { return (width * 2 + 31) / 32 * 4; }

// The decoded overlay. Pixel values 0-2 index the palette, 3 is
// transparent; four pixels a byte, the first in the two lowest bits.
struct ViewOverlay {
  int32_t width;
  int32_t height;
  int32_t paletteCount;
  uint32_t* palette;   // paletteCount entries, bytes blue, green, red, unused
  uint8_t* pixels;     // the rows as stored, Overlay_RowBytes(width) each
  int32_t pixelBytes;  // length of pixels; at least height rows
};

struct ImageView {
  MemBudget* budget;
  int32_t inMemory;         // 1: the stream reads bytes held by the view, or came through LoadStreamAlt
  WCHAR* path;              // owned copy of the source path, or NULL
  Stream* stream;           // the source stream, or NULL
  int32_t streamIsCallers;  // 1: the view never closes the stream
  int32_t layoutMode;
  int32_t sourceKind;
  int32_t fileBytesLength;
  uint8_t* fileBytes;  // whole source file or encoded buffer, from the budget
  Image image;         // the decoded picture (tiled or deferred), or NULL
  BlockPool* pool;     // receives the decoded tiles
  int32_t width;       // picture size in pixels
  int32_t height;
  Rect visibleRect;  // the part of the window that shows picture (window-relative pixels)
  Rect sourceRect;   // the part of the picture visibleRect shows (Q15 image coordinates)
  Rect imageRect;    // the whole scaled picture placed in the window (window-relative)
  Rect windowRect;   // the window
  Q15 scaleX;        // display pixels per image pixel
  Q15 scaleY;
  int32_t zoomSteps[kViewZoomStepCount];
  int32_t zoomStepIndex;
  int32_t rotation;  // degrees 0..359 turned since the picture was loaded
  int32_t mirror;    // never set by the library; compared by the zoom cache
  int32_t edgeFlags;
  int32_t fitApplied;
  int32_t fitMode;
  ViewOverlay* overlay;
  ImageProgress progressFn;  // decoding, cropping, rotation, rendering; 0 cancels
  void* progressUser;
  int32_t hold;  // non-zero while a session holds the view for an update
  int32_t lastPanX;
  int32_t lastPanY;
};

// What encode jobs and the EXIF reader learn about a view's source.
struct ImageSourceInfo {
  const WCHAR* path;
  FileType fileType;
  Stream* stream;
  Image image;
  uint8_t* fileBytes;
  int32_t fileBytesLength;
  int32_t inMemory;
};

// Every function answers a ResultCode (2 for a NULL view or a NULL required
// argument) unless said otherwise.

// ---- Life cycle --------------------------------------------------------------

// A zeroed view with the zoom steps, layout mode 1 and no source. 2 for a
// NULL pool or out-pointer; 4 when the budget refuses the record.
ResultCode ImageView_Create(MemBudget* budget, BlockPool* pool, ImageView** view);
// Frees the overlay, releases the image, closes the stream (a caller's one
// is let go without closing) and frees the path copy and held bytes;
// geometry and size are kept.
ResultCode ImageView_Clear(ImageView* view);
// ImageView_Clear, then the record. NULL does nothing.
void ImageView_Destroy(ImageView* view);
// Releases the image, closes the stream (not a caller's) and frees the held
// bytes; the path copy and the overlay stay.
ResultCode ImageView_Close(ImageView* view);
// Closes the stream unless it is the caller's, which stays in place.
ResultCode ImageView_CloseStream(ImageView* view);
ResultCode ImageView_DropImage(ImageView* view);
ResultCode ImageView_DropStream(ImageView* view);
// Destroys an image; the budget is not used. Every release of a view's
// image goes through it.
ResultCode Image_Release(MemBudget* budget, Image image);
// Sheds decoder state: releases a DeferredImage, and closes the stream
// when it does not read held bytes and the stored path can reopen the
// file (a stream that is the only way back to the picture stays).
ResultCode ImageView_ReleaseDeferred(ImageView* view);

// ---- Attaching a source without decoding -------------------------------------

// NULL path: nothing, 0. Else Clear, copy the path (4), sourceKind 1, and
// probe the file for its stored size (a file that cannot be opened leaves
// the size and answers 0; a failed probe answers the probe's result).
ResultCode ImageView_SetPath(ImageView* view, const WCHAR* path);
// Probes the caller's stream from offset 0 (its failure changes nothing),
// then Clear and keep the stream as the caller's, sourceKind 2, the probed
// size. 1 for a NULL stream.
ResultCode ImageView_AttachStream(ImageView* view, Stream* stream);

// ---- Decoding ----------------------------------------------------------------

// Seeks to 0 and Image_Load with tile size 128; *width x *height is the size
// asked for (0: the stored size) and receives the decoded size.
ResultCode ImageView_DecodeStream(BlockPool* pool, Stream* stream, int32_t* width, int32_t* height,
                                  ImageProgress progressFn, void* progressUser, Image* image);
// Loads and decodes a file (NULL path: the stored one). 0x1001 for a missing
// file, 0x1008 when it cannot be opened, 4 out of memory. keepInMemory reads
// the file whole and decodes from memory. Re-applies the fit mode when the
// size changes.
ResultCode ImageView_LoadFile(ImageView* view, const WCHAR* path, int32_t keepInMemory);
// Decodes the given stream at its stored size; on failure the stream is not
// kept (nor closed).
ResultCode ImageView_LoadStream(ImageView* view, Stream* stream, int32_t streamIsCallers);
// Points the view at a freshly written result: probes, re-centres imageRect
// on a changed size, decodes at the probed size. sourceKind is kept.
ResultCode ImageView_LoadStreamAlt(ImageView* view, Stream* stream, int32_t streamIsCallers);
// Takes over a budget block holding an encoded picture (freed by the view
// from now on, also on failure) and decodes it at width x height.
ResultCode ImageView_LoadEncoded(ImageView* view, uint8_t* bytes, int32_t length, int32_t width, int32_t height);
// The picture from a caller's pixels (formats 20, 34, 35, 36, 38), copied.
ResultCode ImageView_SetPixels(ImageView* view, const uint8_t* pixels, int32_t stride, PixelFormat pixelFormat,
                               int32_t width, int32_t height);
// The decode step of a path source; reads a JPEG's overlay.
ResultCode ImageView_DecodeFromPath(ImageView* view, const WCHAR* path, int32_t width, int32_t height,
                                    int32_t keepInMemory);
// The decode step of a stream source; reads a JPEG's overlay.
ResultCode ImageView_DecodeFromStream(ImageView* view, Stream* stream, int32_t width, int32_t height);
// Decodes again from the path or stream source when no image exists.
ResultCode ImageView_EnsureDecoded(ImageView* view);
// Releases the image and decodes again at the stored size from the open
// stream, the held bytes or the stored path (0x1008 when none can be read).
ResultCode ImageView_Reopen(ImageView* view);
// Reopens when no image exists; with materialize a DeferredImage becomes a
// TiledImage and the source stream is closed (not a caller's).
ResultCode ImageView_PrepareDecoder(ImageView* view, int32_t materialize);
// Reads the trailing data block of stream into overlay (its palette and
// pixels are allocated from the view's budget). 0x1008 when the stream
// carries no valid block; 4 out of memory. The stream is left at its end.
ResultCode ImageView_ReadOverlay(ImageView* view, Stream* stream, ViewOverlay* overlay);

// ---- Rendering ---------------------------------------------------------------

// Draws the Q15 picture region *source (clamped in place to the picture)
// into target of buffer; RenderRegion samples bilinearly, RenderRegionAlt
// takes the nearest pixel. Decodes first when no image exists.
ResultCode ImageView_RenderRegion(ImageView* view, Rect* source, const Rect* target, int32_t topDown,
                                  PixelBuffer* buffer);
ResultCode ImageView_RenderRegionAlt(ImageView* view, Rect* source, const Rect* target, int32_t topDown,
                                     PixelBuffer* buffer);

// ---- Queries -----------------------------------------------------------------

ResultCode ImageView_GetSize(const ImageView* view, int32_t* width, int32_t* height);
ResultCode ImageView_GetBitsPerPixel(const ImageView* view, int32_t* bitsPerPixel);
// Image_IsDeferred of the image; 2 for a NULL view.
int32_t ImageView_IsDeferred(const ImageView* view);
// 1 when an image exists; 2 for a NULL view.
int32_t ImageView_HasImage(const ImageView* view);
ResultCode ImageView_GetImage(const ImageView* view, Image* image);
ResultCode ImageView_GetStream(const ImageView* view, Stream** stream);
ResultCode ImageView_GetPool(const ImageView* view, BlockPool** pool);
// inMemory; 0 for NULL.
int32_t ImageView_IsFileInMemory(const ImageView* view);
ResultCode ImageView_GetRotation(const ImageView* view, int32_t* rotation);
ResultCode ImageView_GetMirror(const ImageView* view, int32_t* mirror);
ResultCode ImageView_GetFitMode(const ImageView* view, int32_t* fitMode);
ResultCode ImageView_GetProgressCallback(const ImageView* view, ImageProgress* progressFn, void** progressUser);
ResultCode ImageView_SetProgressCallback(ImageView* view, ImageProgress progressFn, void* progressUser);
ResultCode ImageView_SetHold(ImageView* view, int32_t hold);
ResultCode ImageView_GetHold(const ImageView* view, int32_t* hold);
ResultCode ImageView_SetLayoutMode(ImageView* view, int32_t layoutMode);
// The source's facts; the file type is probed from the open stream (its
// position restored) or taken from the path's extension.
ResultCode ImageView_GetSourceInfo(ImageView* view, ImageSourceInfo* info);
// The file type of the source: probed from the stream at offset 0 (position
// restored; 0 when the probe fails), else from the path's extension; 0 for
// NULL or no source.
FileType ImageView_GetFileType(ImageView* view);
