// The EXIF thumbnail of a region of pixels: the region is fitted into at
// most 200 x 200 pixels by halving, encoded as a JPEG through an EncodeJob
// and stored as the thumbnail bytes of a session's EXIF output state.
#pragma once

#include <cstdint>

#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/exif_output.h"

// Neither side of a region thumbnail exceeds this.
inline constexpr int32_t kExifThumbnailMaxSide = 200;
inline constexpr int32_t kExifThumbnailQuality = 80;
// Initial size of the memory stream that receives the thumbnail.
inline constexpr int32_t kExifThumbnailStreamBytes = 4096;

// The thumbnail size of a region of width x height: both sides halved
// together while either exceeds kExifThumbnailMaxSide, each at least 1.
void Exif_ThumbnailSize(int32_t width, int32_t height, int32_t* thumbnailWidth, int32_t* thumbnailHeight);
// Encodes the part `rect` of the region's pixels (row `top` at
// pixels + stride x top) as the state's thumbnail (ExifOutput_StoreThumbnail).
// 2 for NULL arguments or a rectangle that is empty or not inside the
// region; 4 when the memory stream cannot be had; else the first failure of
// the view, the job or the store. Everything made is released.
ResultCode Exif_MakeThumbnail(MemBudget* budget, BlockPool* pool, ExifOutputState* state, const PixelBuffer* region,
                              const Rect* rect);
