// DeferredImage: an Image whose pixels stay in the encoded file until they
// are drawn. Its decoder decodes any rectangle on demand at 1/1, 1/2, 1/4
// or 1/8 size; crops, quarter turns, mirrors and the fit into a requested
// size are only recorded as numbers and composed.
//
// Three coordinate frames: the source frame (the decoder's full picture),
// the target frame (the source fitted into the size asked for at creation;
// the crop rectangle lives here) and the current frame (the crop's content
// turned by the Orientation code; its size is width x height and every
// operation takes its coordinates in it).
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"
#include "Pixolet/imaging/tiled_image.h"

// Created zero-filled by DeferredImage_Create. kind, pool, width, height
// and bitsPerPixel lie where a TiledImage keeps them.
struct DeferredImage {
  int32_t kind;      // kImageKindDeferred
  BlockPool* pool;   // memory limit and ComponentManager; not owned
  int32_t width;     // size in the current frame
  int32_t height;
  int32_t bitsPerPixel;   // 8 (grey) or 24 (B, G, R)
  CodecSession* decoder;  // owned
  int32_t targetWidth;
  int32_t targetHeight;
  Rect crop;            // kept part of the target frame
  int32_t orientation;  // Orientation code 0 ... 7, applied after the crop
  Stream* stream;       // the encoded file; not owned, must outlive the image
  int32_t sourceWidth;  // the decoder's full size
  int32_t sourceHeight;
  uint8_t* workBuffer;  // decoded block of the last render, kept when small
  int32_t workBytes;
};

// What the renderer draws. The renderer rescales the two scales to decoded
// pixels, so a request serves one render.
struct RenderRequest {
  double x;  // current-frame position of the destination's top-left pixel
  double y;
  double scaleX;  // destination pixels per current-frame pixel
  double scaleY;
  Rect destination;  // inside the buffer
  uint8_t* buffer;
  int32_t bufferWidth;  // pixels
  int32_t bufferHeight;
  PixelFormat format;  // any format the row kernels write
  int32_t topDown;     // non-zero: the buffer's first row is its top row
  int32_t smooth;      // 1 allows bilinear sampling, else nearest pixel
};

// What the view renderer hands over (its own field order).
struct DeferredViewRequest {
  double x;
  double y;
  Rect destination;
  double scaleX;
  double scaleY;
  uint8_t* buffer;
  int32_t bufferWidth;
  int32_t bufferHeight;
  PixelFormat format;
  int32_t topDown;
  int32_t smooth;
};

// A decoded block up to this size is kept for the next render.
inline constexpr int32_t kDeferredKeepBytes = 30720;
// Region rectangles given to the decoder are aligned to this.
inline constexpr int32_t kDeferredAlign = 16;

// 1 for a non-NULL image of kind 84, else 0.
int32_t Image_IsDeferred(Image image);
inline DeferredImage* DeferredImage_FromImage(Image image) {
  return Image_IsDeferred(image) ? reinterpret_cast<DeferredImage*>(image) : nullptr;
}
inline Image DeferredImage_AsImage(DeferredImage* image) { return reinterpret_cast<Image>(image); }

// Takes over the decoder on success (the stream is only remembered). The
// target size is the source size, shrunk into *width x *height when both
// are positive; *width and *height receive it. 2 for NULL arguments; 4
// without memory; the decoder's failure to give its size or bits; 3 for
// bits other than 8 or 24 or a size outside 1 ... 65535. On failure the
// decoder still belongs to the caller and *image is untouched.
ResultCode DeferredImage_Create(BlockPool* pool, Stream* stream, CodecSession* decoder, int32_t* width,
                                int32_t* height, Image* image);
// Destroys the decoder session, frees the work buffer and the record; the
// stream stays open. NULL does nothing.
void DeferredImage_Destroy(Image image);
// 2 unless image and decoder are given and the image is deferred.
ResultCode DeferredImage_GetDecoder(Image image, CodecSession** decoder);
// Each out may be NULL. 0; 2 for an image that is not deferred.
ResultCode DeferredImage_GetState(Image image, int32_t* unscaled, int32_t* cropped, int32_t* oriented,
                                  int32_t* untouched);
// Width and height from crop and orientation; 2 for NULL.
ResultCode DeferredImage_UpdateSize(DeferredImage* image);
// Crop by a current-frame rectangle clipped to the image; 2 (nothing
// changed) for NULL or a rectangle empty after clipping.
ResultCode DeferredImage_Crop(Image image, int32_t left, int32_t top, int32_t right, int32_t bottom);
// Clockwise by a multiple of 90 degrees (any sign, any number of turns); 2
// (nothing changed) for another angle or NULL.
ResultCode DeferredImage_Rotate(Image image, int32_t degrees);
ResultCode DeferredImage_MirrorLeftRight(Image image);
ResultCode DeferredImage_MirrorTopBottom(Image image);
// The Orientation of `code` followed by `operation` (0 mirror left-right,
// 1 mirror top-bottom, 2 rotate 90, 3 rotate 180, 4 rotate 270).
int32_t Orientation_Compose(int32_t code, int32_t operation);

// in rounded outwards to multiples of 16, then clipped to the source.
void DeferredImage_AlignRegion(int32_t sourceWidth, int32_t sourceHeight, const Rect* in, Rect* out);
// A target-frame rectangle into the source frame, scale (destination
// pixels per target pixel) into destination pixels per source pixel;
// nothing when the widths are 0 or equal.
void DeferredImage_RegionToSource(const DeferredImage* image, Rect* rect, double* scale);
// The decoder's reduction for destination pixels per source pixel: 8, 4, 2
// or 1.
int32_t DeferredImage_Reduction(double scale);

// Draws a request (see RenderRequest). 2 for bad requests (non-positive
// scales, a destination outside the buffer, nothing of the picture
// covered); 3 for a format the kernels do not write; 4 without memory;
// the decoder's failures; 6 when progress answered 0. The decoder's
// progress callback is removed again on every path.
ResultCode DeferredImage_Render(Image image, RenderRequest* request, ImageProgress progressFn, void* progressUser);
// The tile's rectangle at scale 1 into the tile's block (bottom-up).
// The block belongs to the image's pool; it is locked for the render and
// unlocked on every path.
ResultCode DeferredImage_RenderTile(Image image, const ImageTile* tile, ImageProgress progressFn, void* progressUser);
// Rows y ... y + count - 1 at scale 1 into a top-down buffer of width
// pixels a row (stride BlockPool_Stride), format 20 or 35; rows past the
// picture's bottom are not drawn. 2 for a first row outside the picture.
ResultCode DeferredImage_RenderRows(Image image, int32_t y, int32_t count, uint8_t* buffer);
// 1 when the decoded block of a current-frame region at scale would take
// fewer bytes than nine tenths of the pool's memory limit.
int32_t DeferredImage_FitsMemory(const DeferredImage* image, const Rect* region, double scale);
// The view renderer's entry: drawn at once when the decoded block fits the
// memory limit, else in bands of rows. 1 for an empty destination.
ResultCode DeferredImage_RenderView(Image image, const DeferredViewRequest* view, ImageProgress progressFn,
                                    void* progressUser);
// Turns a deferred image into a TiledImage (tileSize <= 0: 128). With
// tiled the new image goes there (NULL until success) and the deferred one
// stays; without it the caller's handle becomes the TiledImage. A
// TiledImage passed in answers 0 and stays as it is.
ResultCode Image_Materialize(Image image, int32_t tileSize, TiledImage** tiled, ImageProgress progressFn,
                             void* progressUser);
