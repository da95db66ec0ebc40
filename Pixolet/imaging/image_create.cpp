// Images made here: filled with one colour or copied from a caller's
// pixels; and rows read out of either kind of image.
#include <algorithm>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"

// Builds into a local pointer and hands it over only after the last tile is filled, so a failed
// fill destroys the partly filled image and the caller sees NULL, not a half-made picture.
ResultCode Image_CreateFilled(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t resolution,
                              ColorWord colour, int32_t tileSize, Image* image) {
  if (!image) return kResultBadArgument;
  *image = nullptr;
  TiledImage* made = nullptr;
  ResultCode r = TiledImage_Create(pool, width, height, bitsPerPixel, resolution, resolution, tileSize, 1, &made);
  if (r != kResultOk) return r;
  for (int32_t i = 0; i < made->tilesAcross * made->tilesDown; ++i) {
    if ((r = TiledImage_FillTile(made, i, colour)) != kResultOk) {
      TiledImage_Destroy(made);
      return r;
    }
  }
  *image = TiledImage_AsImage(made);
  return kResultOk;
}

// Reads through the TiledImage layout for either kind, so moving width, height or bitsPerPixel in
// only one of the two structs would make this answer wrong values.
ResultCode Image_GetSize(Image image, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  if (!image) return kResultBadArgument;
  // Both kinds keep these three in the same place.
  const auto* common = reinterpret_cast<const TiledImage*>(image);
  if (width) *width = common->width;
  if (height) *height = common->height;
  if (bitsPerPixel) *bitsPerPixel = common->bitsPerPixel;
  return kResultOk;
}

// Advances source by the pixel size of the format, so the answer can start the next run of pixels.
// Source and destination must not overlap: in the 24-bit swap destination[0] is written before
// s[0] is read.
const uint8_t* Image_RowToBgr24(const uint8_t* source, uint8_t* destination, PixelFormat pixelFormat, int32_t count) {
  if (!source || !destination) return source;
  for (int32_t i = 0; i < count; ++i, destination += 3) {
    const uint8_t* s = source;
    // This range also admits the 24-bit format that is already B, G, R; it has no case below and
    // leaves through default with nothing written.
    const bool wide = pixelFormat >= kPixelFormatRgb24 && pixelFormat <= kPixelFormat666Low;
    const bool narrow = pixelFormat == kPixelFormatRgb565 || pixelFormat == kPixelFormatBgr565;
    if (!wide && !narrow) return source;
    const uint32_t v2 = s[0] | s[1] << 8;
    // The third byte is read for 3-byte pixels only; for a 16-bit pixel at the end of a buffer,
    // s[2] would lie past it.
    const uint32_t v3 = wide ? v2 | s[2] << 16 : 0;
    switch (pixelFormat) {
      case kPixelFormatRgb24:
        destination[0] = s[2], destination[1] = s[1], destination[2] = s[0];
        source += 3;
        break;
      // Three 6-bit fields sit in a little-endian 24-bit word, the lowest going to blue. Shifting
      // left by 2 widens each to 8 bits, so 63 becomes 252, not 255.
      case kPixelFormat666High:
        destination[0] = (v3 & 0x3F) << 2, destination[1] = ((v3 >> 6) & 0x3F) << 2,
        destination[2] = ((v3 >> 12) & 0x3F) << 2;
        source += 3;
        break;
      case kPixelFormat666Low:
        destination[0] = ((v3 >> 12) & 0x3F) << 2, destination[1] = ((v3 >> 6) & 0x3F) << 2,
        destination[2] = (v3 & 0x3F) << 2;
        source += 3;
        break;
      // v2 = 0xF800 gives blue 0, green 0 and red 31 << 3 = 248; the low bits stay 0 instead of
      // repeating the high ones.
      case kPixelFormatRgb565:
        destination[0] = (v2 & 0x1F) << 3, destination[1] = ((v2 >> 5) & 0x3F) << 2, destination[2] = (v2 >> 11) << 3;
        source += 2;
        break;
      case kPixelFormatBgr565:
        destination[0] = (v2 >> 11) << 3, destination[1] = ((v2 >> 5) & 0x3F) << 2, destination[2] = (v2 & 0x1F) << 3;
        source += 2;
        break;
      default:
        return source;
    }
  }
  return source;
}

namespace {

int32_t SourceBytesPerPixel(PixelFormat format) {
  switch (format) {
    case kPixelFormatGrey8: return 1;
    case kPixelFormatRgb565: return 2;
    default: return 3;
  }
}

// Copies the caller's rows into the image's one tile, bottom-up.
ResultCode CopyIntoTile(TiledImage* image, const uint8_t* pixels, PixelFormat format, int32_t stride, int32_t topDown) {
  const int32_t width = image->width, height = image->height;
  // Scratch for one converted row; grey and B, G, R sources are copied directly and do not use it.
  uint8_t* row = static_cast<uint8_t*>(Plat_Alloc(nullptr, width * 3));
  if (!row) return kResultNoMemory;
  ImageTile& tile = image->tiles[0];
  uint8_t* block = nullptr;
  ResultCode r = BlockPool_Lock(image->pool, tile.block, 0, &block);
  if (r == kResultOk) {
    const int32_t blockStride = BlockPool_Stride(image->pool, width, image->bitsPerPixel);
    const bool copied = format == kPixelFormatGrey8 || format == kPixelFormatBgr24;
    const int32_t rowBytes = width * (image->bitsPerPixel / 8);
    for (int32_t y = 0; y < height; ++y) {
      // Block row height - 1 - y holds image row y. With height 3 and topDown 0, y = 0 takes
      // source row 2 and writes block row 2; with topDown 1 it takes source row 0. The row offset
      // is computed in 64 bits because stride times height can exceed 32.
      const uint8_t* source = pixels + static_cast<int64_t>(topDown ? y : height - 1 - y) * stride;
      if (!copied) source = (Image_RowToBgr24(source, row, format, width), row);
      std::memcpy(block + static_cast<int64_t>(height - 1 - y) * blockStride, source, static_cast<size_t>(rowBytes));
    }
    r = BlockPool_Unlock(image->pool, tile.block);
  }
  Plat_Free(nullptr, row);
  return r;
}

}  // namespace

ResultCode Image_CreateFromPixels(BlockPool* pool, const uint8_t* pixels, int32_t width, int32_t height,
                                  PixelFormat pixelFormat, int32_t stride, int32_t topDown, Image* image) {
  if (!pool || !pixels || !image || width < 1 || height < 1) return kResultBadArgument;
  if (pixelFormat != kPixelFormatGrey8 && pixelFormat != kPixelFormatRgb24 && pixelFormat != kPixelFormatBgr24 &&
      pixelFormat != kPixelFormat666High && pixelFormat != kPixelFormatRgb565)
    return kResultNotSupported;
  // Every row is read whole: a stride below one row would read rows into each other.
  if (width >= kImageMaxSide || height >= kImageMaxSide || stride < width * SourceBytesPerPixel(pixelFormat))
    return kResultBadArgument;
  // Only grey stays at 8 bits; the other accepted formats become 24-bit B, G, R. With max(width,
  // height) as the tile side the picture fits one tile, which CopyIntoTile depends on, as it
  // writes tiles[0] alone.
  const int32_t bits = pixelFormat == kPixelFormatGrey8 ? 8 : 24;
  ResultCode r = Image_CreateFilled(pool, width, height, bits, kImageDefaultResolution, 0, std::max(width, height), image);
  if (r != kResultOk) return r;
  return CopyIntoTile(TiledImage_FromImage(*image), pixels, pixelFormat, stride, topDown);
}

int32_t PixelFormat_PlaneStrides(int32_t width, int32_t* strides, PixelFormat pixelFormat) {
  if (!strides) return width;
  const int32_t grey = static_cast<int32_t>(Image_RowStride(width, 8));
  switch (pixelFormat) {
    case kPixelFormatGrey8: strides[0] = grey; break;
    case kPixelFormatRgb24: case kPixelFormatBgr24: case kPixelFormat666High: case kPixelFormat666Low:
      strides[0] = static_cast<int32_t>(Image_RowStride(width, 24));
      break;
    case kPixelFormatRgb565: case kPixelFormatBgr565:
      strides[0] = static_cast<int32_t>(Image_RowStride(width, 16));
      break;
    case kPixelFormatYCbCr440: case kPixelFormatYCbCr444:
      strides[0] = strides[1] = strides[2] = grey;
      break;
    // Chroma halved across: width 101 gives (808 + 31) / 32 = 26, and 26 * 2 = 52 bytes for 51
    // chroma samples. Vertical halving changes the number of rows, not their length, so 440 shares
    // the full-width case above.
    case kPixelFormatYCbCr422: case kPixelFormatYCbCr420:
      strides[0] = grey;
      strides[1] = strides[2] = static_cast<int32_t>((static_cast<int64_t>(width) * 8 + 31) / 32 * 2);
      break;
    default: break;
  }
  return width;
}

ResultCode TiledImage_ReadRows(TiledImage* image, uint8_t* buffer, int32_t count, const int32_t* y, int32_t* rowsRead) {
  if (!image || !buffer || !y || !rowsRead || *y < 0 || *y >= image->height || count < 0) return kResultBadArgument;
  *rowsRead = std::min(count, image->height - *y);
  if (*rowsRead == 0) return kResultOk;
  const Rect rows{0, *y, image->width, *y + *rowsRead};
  return TiledImage_CopyRect(image, &rows, buffer, BlockPool_Stride(image->pool, image->width, image->bitsPerPixel), 1,
                             1);
}

namespace {

ResultCode ReadFromDecoder(DeferredImage* d, uint8_t* const* buffers, PixelFormat format, int32_t count, int32_t* y,
                           int32_t* rowsRead) {
  // The caller has checked *y and count, so at least one row remains after trimming: *y = 90 and
  // count = 20 at height 100 give 10.
  count = std::min(count, d->height - *y);
  CodecSession_SetProperty(d->decoder, kSessionPropFormat, &format, kCodecSizeWord);
  Rect rows{0, *y, d->width, *y + count};
  ResultCode r = CodecSession_SetProperty(d->decoder, kCodecPropSourceRect, &rows, kCodecSizeRect);
  if (r != kResultOk) return r;
  // A render may have left a reduced output size behind.
  int32_t size[2] = {d->width, count};
  CodecSession_SetProperty(d->decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  int32_t strides[3] = {0, 0, 0};
  PixelFormat_PlaneStrides(d->width, strides, format);
  *rowsRead = count;
  return CodecSession_ReadRows(d->decoder, buffers, strides, y, rowsRead);
}

}  // namespace

ResultCode Image_ReadRows(Image image, uint8_t* const* rowBuffers, PixelFormat pixelFormat, int32_t count, int32_t* y,
                          int32_t* rowsRead) {
  if (!image || !rowBuffers || !y || !rowsRead) return kResultBadArgument;
  // A TiledImage ignores pixelFormat and uses just the first buffer.
  if (TiledImage* tiled = TiledImage_FromImage(image)) return TiledImage_ReadRows(tiled, rowBuffers[0], count, y, rowsRead);
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || *y < 0 || *y >= d->height || count < 1) return kResultBadArgument;
  int32_t untouched = 0;
  DeferredImage_GetState(image, nullptr, nullptr, nullptr, &untouched);
  if (untouched) return ReadFromDecoder(d, rowBuffers, pixelFormat, count, y, rowsRead);
  // Once the image is no longer untouched its rows are rendered, and the render call takes no
  // format, so the requested one can only be checked against the depth.
  const bool fits = d->bitsPerPixel == 8 ? pixelFormat == kPixelFormatGrey8
                                         : pixelFormat == kPixelFormatRgb24 || pixelFormat == kPixelFormatBgr24;
  if (!fits) return kResultNotSupported;
  return DeferredImage_RenderRows(image, *y, count, rowBuffers[0]);
}
