// Decoding a Stream into an Image: a region decoder makes a DeferredImage,
// any other decoder fills a new TiledImage row by row (ordinary decoders),
// pass by pass (PNG) or frame row by frame row (GIF).
#include <algorithm>
#include <cstring>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/codec_binding.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"

namespace {

constexpr uint32_t kBiBitFields = 3;

// A working buffer from Plat_Alloc, freed on every path.
struct Buffer {
  uint8_t* bytes = nullptr;
  ~Buffer() { Plat_Free(nullptr, bytes); }
  // The range is tested before the cast because Plat_Alloc takes a 32-bit size. Call this once per
  // Buffer: a second call would overwrite bytes without freeing the first block. A Buffer must not
  // be copied either, or both copies would free the same block.
  bool Make(int64_t size, bool zero) {
    if (size < 1 || size > 0x7FFFFFFF) return false;
    bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(size)));
    if (bytes && zero) std::memset(bytes, 0, static_cast<size_t>(size));
    return bytes != nullptr;
  }
};

// Holds at most one tile row locked; every path unlocks what it holds.
class TileRowLock {
 public:
  // Ready must have succeeded before the first Hold, which has the block pointers written into the
  // array that Ready makes.
  explicit TileRowLock(TiledImage* image) : image_(image) {}
  ~TileRowLock() { Release(); }
  // The pointer array; false (the decode answers 6) when it cannot be had.
  bool Ready() { return pointers_.Make(int64_t{image_->tilesAcross} * static_cast<int64_t>(sizeof(uint8_t*)), true); }
  // Consecutive image rows in one tile row cost a single lock. The previous tile row is released
  // first and row_ is set only after success, so after a failed lock row_ is -1 and the destructor
  // unlocks nothing.
  ResultCode Hold(int32_t tileRow) {
    if (tileRow == row_) return kResultOk;
    Release();
    ResultCode r = TiledImage_LockTileRow(image_, tileRow, Pointers());
    if (r == kResultOk) row_ = tileRow;
    return r;
  }
  void Release() {
    if (row_ >= 0) TiledImage_UnlockTileRow(image_, row_);
    row_ = -1;
  }
  // Block row of image row y in the tile of column c of the held row.
  uint8_t* RowOf(int32_t c, int32_t y) const {
    // Blocks are stored bottom row first: in a tile with y = 128 and height 128, image row 130 is
    // block row 128 - 1 - 2 = 125. The row asked for must lie in the held tile row.
    const ImageTile& t = image_->tiles[row_ * image_->tilesAcross + c];
    return Pointers()[c] + static_cast<int64_t>(t.height - 1 - (y - t.y)) * BlockPool_Stride(image_->pool, t.width, image_->bitsPerPixel);
  }
  int32_t row() const { return row_; }

 private:
  uint8_t** Pointers() const { return reinterpret_cast<uint8_t**>(pointers_.bytes); }
  TiledImage* image_;
  Buffer pointers_;
  int32_t row_ = -1;
};

// Rows beyond the last tile boundary belong to the last tile row: with tileSize 128 and tilesDown
// 2, row 300 gives 300 / 128 = 2, clamped to 1.
int32_t TileRowOf(const TiledImage* image, int32_t y) { return std::min(y / image->tileSize, image->tilesDown - 1); }

// Image row y, from pixel x on, `count` pixels of row: into every tile the
// span overlaps.
ResultCode PutSpan(TiledImage* image, TileRowLock& lock, int32_t y, int32_t x, const uint8_t* row, int32_t count) {
  ResultCode r = lock.Hold(TileRowOf(image, y));
  if (r != kResultOk) return r;
  const int32_t bytes = image->bitsPerPixel / 8;
  count = std::min(count, image->width - x);
  for (int32_t c = 0; c < image->tilesAcross && count > 0; ++c) {
    const ImageTile& t = image->tiles[lock.row() * image->tilesAcross + c];
    // A span with x = 100 and count = 50 over tiles 128 wide: the first tile takes pixels 100 to
    // 127 from the start of row, the second 128 to 149 from pixel 28 of row. Tiles outside the
    // span give from >= to.
    const int32_t from = std::max(x, t.x), to = std::min(x + count, t.x + t.width);
    if (from >= to) continue;
    std::memcpy(lock.RowOf(c, y) + static_cast<int64_t>(from - t.x) * bytes, row + static_cast<int64_t>(from - x) * bytes,
                static_cast<size_t>(to - from) * bytes);
  }
  return kResultOk;
}

// A callback that returns 0 cancels the decode; without a callback it cannot be cancelled.
ResultCode Report(ImageProgress fn, void* user, int32_t percent) {
  return fn && fn(percent, user) == 0 ? kResultCancelled : kResultOk;
}

// index is -1 before the read and is put back to -1 when the decoder delivers no row, so callers
// can test it and skip a row that was not produced.
ResultCode ReadOneRow(CodecSession* session, uint8_t* row, int32_t stride, int32_t* index) {
  uint8_t* planes[3] = {row, nullptr, nullptr};
  int32_t strides[3] = {stride, 0, 0};
  int32_t count = 1;
  *index = -1;
  ResultCode r = CodecSession_ReadRows(session, planes, strides, index, &count);
  if (r == kResultOk && count < 1) *index = -1;
  return r;
}

ResultCode DecodeRows(TiledImage* image, CodecSession* session, FileType type, const BITMAPINFOHEADER* header,
                      ImageProgress fn, void* user) {
  const int32_t bits = header ? header->biBitCount : 0;
  if (type == kFileTypeBmp && header && header->biCompression == kBiBitFields && (bits == 16 || bits == 32)) {
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (bits == 32) masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    CodecSession_GetProperty(session, kCodecPropChannelMasks, masks, kCodecSizeMasks);
  }
  const int32_t stride = static_cast<int32_t>(Image_RowStride(image->width, image->bitsPerPixel));
  Buffer row;
  if (!row.Make(stride, true)) return kResultNoMemory;
  TileRowLock lock(image);
  if (!lock.Ready()) return kResultNoImageMemory;
  double accumulator = 0;
  int32_t reported = 0;
  // Makes one read per image row but places the row by the index the decoder reports, not by k, so
  // rows may arrive in either direction. In a BMP of height 10, index 0 lands on image row 9.
  for (int32_t k = 0; k < image->height; ++k) {
    int32_t index = -1;
    ResultCode r = ReadOneRow(session, row.bytes, stride, &index);
    if (r != kResultOk) return r;
    // BMP rows arrive bottom row first. A row index outside the picture
    // is not written anywhere.
    const int32_t y = type == kFileTypeBmp ? image->height - 1 - index : index;
    if (index >= 0 && y >= 0 && y < image->height && (r = PutSpan(image, lock, y, 0, row.bytes, image->width)) != kResultOk)
      return r;
    // The loop reports a percentage only when its whole part grows: height 400 adds 0.25 per row,
    // so the callback first runs after the fourth row. These calls run with a tile row still
    // locked.
    accumulator += 100.0 / image->height;
    const int32_t percent = static_cast<int32_t>(accumulator);
    if (percent > reported) {
      reported = percent;
      if ((r = Report(fn, user, percent)) != kResultOk) return r;
    }
  }
  // Unlocks before the closing callback. That call can repeat 100, as with height 4, where the
  // loop has already reached it.
  lock.Release();
  return Report(fn, user, 100);
}

// Decoders that deliver the picture in passes: every pass into one
// top-down buffer, then the buffer into the tiles.
ResultCode DecodePasses(TiledImage* image, CodecSession* session, ImageProgress fn, void* user) {
  uint8_t mode = 255;
  ResultCode r = CodecSession_SetProperty(session, kSessionPropOverlayMode, &mode, 1);
  int32_t passes = 0, size[2] = {0, 0};
  if (r == kResultOk) r = CodecSession_GetProperty(session, kCodecPropFrameCount, &passes, kCodecSizeWord);
  if (r == kResultOk) r = CodecSession_GetProperty(session, kCodecPropOutputSize, size, kCodecSizeSize);
  if (r != kResultOk) return r;
  const int32_t stride = static_cast<int32_t>(Image_RowStride(image->width, image->bitsPerPixel));
  Buffer rows;
  // The whole picture must fit the size limit of Make: 30000 x 30000 at 24 bits needs at least
  // 2700000000 bytes and ends in kResultNoMemory. Zeroing matters too: pixels that no pass writes
  // stay 0.
  if (!rows.Make(int64_t{stride} * image->height, true)) return kResultNoMemory;
  // Each pass reads into the same rows without clearing them, so a later pass builds on the
  // earlier ones; the tiles are written only after the last pass.
  for (int32_t pass = 0; pass < passes; ++pass) {
    for (int32_t j = 0; j < image->height; ++j) {
      uint8_t* planes[3] = {rows.bytes + static_cast<int64_t>(j) * stride, nullptr, nullptr};
      int32_t strides[3] = {stride, 0, 0}, first = j, count = 1;
      if ((r = CodecSession_ReadRows(session, planes, strides, &first, &count)) != kResultOk) return r;
    }
  }
  TileRowLock lock(image);
  if (!lock.Ready()) return kResultNoImageMemory;
  for (int32_t y = 0; y < image->height; ++y) {
    // Progress and cancelling cover only this copy, not the passes before it; the last row reports
    // less than 100.
    if ((r = Report(fn, user, y * 100 / image->height)) != kResultOk) return r;
    if ((r = PutSpan(image, lock, y, 0, rows.bytes + static_cast<int64_t>(y) * stride, image->width)) != kResultOk) return r;
  }
  return kResultOk;
}

// One frame of a larger screen, placed at its position; the rest of the
// picture white when the frame does not cover it.
ResultCode DecodeFrame(TiledImage* image, CodecSession* session, ImageProgress fn, void* user) {
  uint8_t frame[kCodecSizePaletteInfo] = {};
  ResultCode r = CodecSession_GetProperty(session, kCodecPropTransparency, frame, kCodecSizePaletteInfo);
  if (r != kResultOk) return r;
  uint16_t f[4];
  std::memcpy(f, frame, sizeof(f));
  const int32_t left = f[0], top = f[1], width = f[2], height = f[3];
  if (width != image->width || height != image->height)
    for (int32_t i = 0; i < image->tilesAcross * image->tilesDown; ++i)
      if ((r = TiledImage_FillTile(image, i, 0xFFFFFF)) != kResultOk) return r;
  // Nothing of such a frame would be visible, so no row is read.
  if (width < 1 || height < 1 || left >= image->width) return Report(fn, user, 100);
  const int32_t stride = static_cast<int32_t>(Image_RowStride(width, 24));
  Buffer row;
  if (!row.Make(stride, true)) return kResultNoMemory;
  TileRowLock lock(image);
  if (!lock.Ready()) return kResultNoImageMemory;
  // A row that falls below the picture is skipped rather than ending the loop, because interlaced
  // GIF rows do not arrive in order and a later one may still be visible. top = 10 and index = 3
  // give image row 13.
  for (int32_t k = 0; k < height; ++k) {
    int32_t index = -1;
    if ((r = ReadOneRow(session, row.bytes, stride, &index)) != kResultOk) return r;
    const int32_t y = top + index;
    if (index < 0 || index >= height || y >= image->height) continue;
    if ((r = PutSpan(image, lock, y, left, row.bytes, width)) != kResultOk) return r;
  }
  lock.Release();
  return Report(fn, user, 100);
}

}  // namespace

ResultCode TiledImage_Decode(TiledImage* image, CodecSession* session, FileType fileType,
                             const BITMAPINFOHEADER* header, ImageProgress progressFn, void* progressUser) {
  if (!image || !session || !image->tiles) return kResultBadArgument;
  // The decoder is asked for the image's own pixel layout, which lets PutSpan copy bytes without
  // converting them.
  PixelFormat format = image->bitsPerPixel == 8 ? kPixelFormatGrey8 : kPixelFormatBgr24;
  ResultCode r = CodecSession_SetProperty(session, kSessionPropFormat, &format, kCodecSizeWord);
  if (r != kResultOk) return r;
  if (fileType == kFileTypePng) return DecodePasses(image, session, progressFn, progressUser);
  if (fileType == kFileTypeGif) return DecodeFrame(image, session, progressFn, progressUser);
  return DecodeRows(image, session, fileType, header, progressFn, progressUser);
}

ResultCode Image_Load(BlockPool* pool, Stream* stream, int32_t* width, int32_t* height, int32_t tileSize,
                      ImageProgress progressFn, void* progressUser, Image* image) {
  FileType type = kFileTypeUnknown;
  ResultCode r = FileType_Sniff(stream, &type);
  if (r != kResultOk) return r;
  return Image_Decode(pool, stream, type, width, height, tileSize, 24, progressFn, progressUser, image);
}

namespace {

// Step 3 of Image_Decode: the header of a row decoder's output.
ResultCode ReadHeader(CodecSession* session, FileType type, int32_t* width, int32_t* height, BITMAPINFOHEADER* header,
                      int32_t* bitsPerPixel) {
  // A size is requested only when both sides are positive. A refusal is not an error: the size
  // read back below then counts. After an accepted request the caller's width and height change
  // here, before the decode is known to succeed.
  int32_t size[2] = {width ? *width : 0, height ? *height : 0};
  if (size[0] > 0 && size[1] > 0 &&
      CodecSession_SetProperty(session, kCodecPropOutputSize, size, kCodecSizeSize) == kResultOk && width && height) {
    *width = size[0];
    *height = size[1];
  }
  // A GIF header is assembled by hand from the output size, or from the image size when the first
  // cannot be read. Its bit count of 8 does not set the image depth, which stays the caller's
  // bitsPerPixel.
  if (type == kFileTypeGif) {
    uint8_t screen[kCodecSizePaletteInfo] = {};
    ResultCode r = CodecSession_GetProperty(session, kCodecPropPaletteInfo, screen, kCodecSizePaletteInfo);
    if (r != kResultOk) return r;
    if (CodecSession_GetProperty(session, kCodecPropOutputSize, size, kCodecSizeSize) != kResultOk &&
        (r = CodecSession_GetProperty(session, kCodecPropImageSize, size, kCodecSizeSize)) != kResultOk)
      return r;
    header->biWidth = size[0];
    header->biHeight = size[1];
    header->biBitCount = 8;
    return kResultOk;
  }
  ResultCode r = CodecSession_GetProperty(session, kCodecPropBitmapHeader, header, kCodecSizeBitmapHeader);
  if (r != kResultOk) return r;
  // A JPEG decides its own depth: when its header says 8 bits the image is made grey even if the
  // caller asked for 24.
  if (type == kFileTypeJpeg) *bitsPerPixel = header->biBitCount;
  return kResultOk;
}

}  // namespace

ResultCode Image_Decode(BlockPool* pool, Stream* stream, FileType fileType, int32_t* width, int32_t* height,
                        int32_t tileSize, int32_t bitsPerPixel, ImageProgress progressFn, void* progressUser,
                        Image* image) {
  if (!stream || !image) return kResultBadArgument;
  *image = nullptr;
  int32_t choice = kDecoderChoiceRows | kDecoderChoiceRegion;
  CodecSession* session = nullptr;
  ResultCode r = Codec_OpenDecoder(stream, fileType, BlockPool_GetRegistry(pool), &choice, &session);
  if (r != kResultOk) return r;
  if (choice == kDecoderChoiceRegion) {
    // On success the DeferredImage keeps the session, so it is destroyed here only on failure. The
    // progress callback, tileSize and bitsPerPixel play no part on this path.
    r = DeferredImage_Create(pool, stream, session, width, height, image);
    if (r != kResultOk) CodecSession_Destroy(session);
    return r;
  }
  BITMAPINFOHEADER header{};
  r = ReadHeader(session, fileType, width, height, &header, &bitsPerPixel);
  // A decoder's header sizes the image: sides outside the image limits are refused.
  const int32_t headerHeight = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if (r == kResultOk && (header.biWidth < 1 || header.biWidth >= kImageMaxSide || headerHeight < 1 ||
                         headerHeight >= kImageMaxSide))
    r = kResultNotSupported;
  // From here each step runs only while r is kResultOk, so a single exit destroys the session and,
  // after a failure, the image as well.
  TiledImage* made = nullptr;
  if (r == kResultOk)
    r = TiledImage_Create(pool, header.biWidth, headerHeight, bitsPerPixel, kImageDefaultResolution,
                          kImageDefaultResolution, tileSize > 0 ? tileSize : kImageDecodeTileSize, 1, &made);
  if (r == kResultOk) r = TiledImage_Decode(made, session, fileType, &header, progressFn, progressUser);
  CodecSession_Destroy(session);
  if (r != kResultOk) {
    TiledImage_Destroy(made);
    return r;
  }
  if (width) *width = header.biWidth;
  if (height) *height = headerHeight;
  *image = TiledImage_AsImage(made);
  return kResultOk;
}

ResultCode Exif_GetThumbnailSize(Stream* stream, BlockPool* pool, int32_t* info) {
  if (!stream || !info) return kResultBadArgument;
  FileType type = kFileTypeUnknown;
  ResultCode r = FileType_Sniff(stream, &type);
  if (r != kResultOk) return r;
  if (type != kFileTypeJpeg) return kResultOk;
  // Moves the stream to the embedded JPEG, so that the decoder opened next describes the thumbnail
  // and not the main picture.
  if (!Exif_SeekThumbnail(stream)) return kResultNotSupported;
  int32_t choice = kDecoderChoiceRows | kDecoderChoiceRegion;
  CodecSession* session = nullptr;
  if ((r = Codec_OpenDecoder(stream, kFileTypeJpeg, BlockPool_GetRegistry(pool), &choice, &session)) != kResultOk)
    return r;
  r = Codec_GetDecodedInfo(session, &info[1], &info[2], &info[3]);
  if (r == kResultOk) info[0] = kFileTypeJpeg;
  CodecSession_Destroy(session);
  return r;
}
