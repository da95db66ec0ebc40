// Encoding an Image into a Stream through the best encoder of a file type;
// JPEG first tries a lossless recode of an untouched decoder-backed source
// and then encodes in bands of 16 rows.
#include <algorithm>
#include <cstring>

#include "Pixolet/codec/row_converter.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/codec_binding.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/palette.h"

namespace {

constexpr int32_t kJpegBandRows = 16;
// The source depth sits in the high 16 bits and the destination depth in the low 16, so 24 to 8
// gives 0x00180008.
constexpr uint32_t kRowCode24To8 = (24u << 16) | 8u;

// Owns one allocation and frees it at scope exit, which lets the encode loops return early without
// cleanup. Call Make once per object, since a second call would overwrite the pointer to the first
// block.
struct Buffer {
  uint8_t* bytes = nullptr;
  ~Buffer() { Plat_Free(nullptr, bytes); }
  // Takes 64 bits so that a product such as stride times rows is range-checked before it is
  // narrowed to int32_t. A zero or negative size is refused as well.
  bool Make(int64_t size) {
    if (size < 1 || size > 0x7FFFFFFF) return false;
    return (bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(size)))) != nullptr;
  }
};

ResultCode SetWord(CodecSession* session, uint32_t id, int32_t value) {
  return CodecSession_SetProperty(session, id, &value, kCodecSizeWord);
}

PixelFormat RowFormatOf(int32_t bits) { return bits == 8 ? kPixelFormatGrey8 : kPixelFormatBgr24; }

// Destroys the encoder session (which finishes the file): its failure
// counts when nothing failed before.
ResultCode Finish(CodecSession* session, ResultCode result) {
  const ResultCode closed = CodecSession_Destroy(session);
  return result != kResultOk ? result : closed;
}

// The pixels go out as a single plane, with the other two entries null and their strides 0. The
// row count is passed by address, hence the local copy.
ResultCode WriteRow(CodecSession* session, const uint8_t* row, int32_t stride, int32_t rows) {
  const uint8_t* planes[3] = {row, nullptr, nullptr};
  const int32_t strides[3] = {stride, 0, 0};
  int32_t count = rows;
  return CodecSession_WriteRows(session, planes, strides, &count);
}

ResultCode EncodeBands(Image image, CodecSession* session, int32_t width, int32_t height, int32_t bits,
                       ImageProgress fn, void* user) {
  // This cast runs for deferred images too, so both kinds of record must keep their pool at the
  // same place.
  BlockPool* pool = reinterpret_cast<TiledImage*>(image)->pool;
  const int32_t stride = BlockPool_Stride(pool, width, bits);
  Buffer band;
  if (!band.Make(int64_t{stride} * kJpegBandRows)) return kResultNoMemory;
  for (int32_t top = 0; top < height; top += kJpegBandRows) {
    // Only the last band can be short: a height of 40 gives bands of 16, 16 and 8 rows.
    const int32_t rows = std::min(kJpegBandRows, height - top);
    const Rect rect{0, top, width, top + rows};
    // A deferred image is rendered band by band without being turned into tiles. That call
    // receives no stride, so the rows it produces must already be laid out at the pool's stride
    // computed above.
    ResultCode r = Image_IsDeferred(image) ? DeferredImage_RenderRows(image, top, rows, band.bytes)
                                           : TiledImage_CopyRect(TiledImage_FromImage(image), &rect, band.bytes, stride, 1, 1);
    if (r == kResultOk) r = WriteRow(session, band.bytes, stride, rows);
    if (r != kResultOk) return r;
    // Progress is reported once the band is written; a height of 40 reports 40, 80 and 100. A
    // callback result of 0 stops the save.
    if (fn && fn((top + rows) * 100 / height, user) == 0) return kResultCancelled;
  }
  return kResultOk;
}

// The lossless shortcut of an uncropped, unscaled decoder-backed JPEG.
bool CanRecode(Image image) {
  // The starting values are the refusing ones, and a failed state query also answers false, which
  // sends the image to the ordinary encode.
  int32_t unscaled = 0, cropped = 1;
  return DeferredImage_GetState(image, &unscaled, &cropped, nullptr, nullptr) == kResultOk && unscaled && !cropped;
}

}  // namespace

// Writes from the stream's current position, with no rewind at the start. The exact argument
// matters only to the recode, and quality only to the re-encode.
ResultCode Image_SaveJpeg(Image image, Stream* stream, int32_t quality, int32_t exact, ImageProgress progressFn,
                          void* progressUser) {
  if (!image || !stream) return kResultBadArgument;
  int32_t width = 0, height = 0, bits = 0;
  Image_GetSize(image, &width, &height, &bits);
  if (bits != 8 && bits != 24) return kResultNotSupported;
  BlockPool* pool = reinterpret_cast<TiledImage*>(image)->pool;
  if (CanRecode(image)) {
    DeferredImage* d = DeferredImage_FromImage(image);
    // Taken before the recode moves the stream, because the fallback has to begin at the same
    // place.
    const int32_t start = Stream_Tell(stream);
    ResultCode r = Codec_RecodeJpeg(pool, d->stream, stream, d->orientation, exact, progressFn, progressUser);
    // Cancellation returns here too; falling through would restart a job the user has just
    // stopped.
    if (r == kResultOk || r == kResultCancelled) return r;
    // Whatever a failed recode wrote is written over by the re-encode.
    if (start < 0 || Stream_Seek(stream, kSeekBegin, start) != 0) return kResultSeekFailed;
  }
  EncoderOpenParams params{stream, width, height, RowFormatOf(bits), kImageDefaultResolution, kImageDefaultResolution};
  CodecSession* session = nullptr;
  ResultCode r = CodecSession_OpenEncoder(BlockPool_GetRegistry(pool), &params, kFileTypeJpeg, 0, &session);
  if (r != kResultOk) {
    // A failed open may still have handed back a session, so it is released while the open error
    // is kept.
    if (session) CodecSession_Destroy(session);
    return r;
  }
  r = SetWord(session, kCodecPropQuality, quality);
  if (r == kResultOk) r = EncodeBands(image, session, width, height, bits, progressFn, progressUser);
  return Finish(session, r);
}

namespace {

// Step 4 of the general path: what each file type's encoder is told.
ResultCode PrepareEncoder(CodecSession* session, FileType type, int32_t bits, int32_t quality,
                          RowConverter** converter) {
  uint8_t palette[kCodecSizePalette] = {};
  if (type == kFileTypeGif) {
    Palette_Build(palette, kPaletteMaxEntries, bits == 8);
    ResultCode r = CodecSession_SetProperty(session, kCodecPropEncoderPalette, palette, kCodecSizePalette);
    // The converter gets the same palette as the encoder, so the indices it produces match the
    // file's colours. 8-bit rows need no converter: their bytes are written unchanged as indices.
    if (r == kResultOk && bits == 24) r = RowConverter_Create(kRowCode24To8, 0, nullptr, 0, palette, kPaletteMaxEntries, converter);
    return r;
  }
  if (type == kFileTypeBmp) {
    ResultCode r = SetWord(session, kCodecPropBmpOptionB, 0);
    // Only 8-bit rows are indices into a palette; 24-bit BMP rows carry their own colours.
    if (r == kResultOk && bits == 8) {
      Palette_Build(palette, kPaletteMaxEntries, 1);
      r = CodecSession_SetProperty(session, kCodecPropEncoderPalette, palette, kCodecSizePalette);
    }
    return r;
  }
  // Reached when Image_SaveJpeg failed and the general path is trying again.
  if (type == kFileTypeJpeg) return SetWord(session, kCodecPropQuality, quality);
  return kResultOk;
}

// Types not listed here, BMP among them, receive their rows from the bottom of the picture
// upwards.
bool TopRowFirst(FileType type) {
  return type == kFileTypeJpeg || type == kFileTypePng || type == kFileTypeTiff || type == kFileTypeGif;
}

ResultCode WriteTiles(TiledImage* image, CodecSession* session, FileType type, RowConverter* converter, int32_t base,
                      ImageProgress fn, void* user) {
  const int32_t stride = BlockPool_Stride(image->pool, image->width, image->bitsPerPixel);
  const int32_t narrowStride = BlockPool_Stride(image->pool, image->width, 8);
  Buffer row, narrow;
  // The second buffer exists only when rows are converted, and it holds them at the 8-bit stride.
  if (!row.Make(stride) || (converter && !narrow.Make(narrowStride))) return kResultNoImageMemory;
  const bool down = TopRowFirst(type);
  for (int32_t done = 0; done < image->tilesDown; ++done) {
    // With 3 tile rows, bottom-up order visits 2, 1, 0. The first tile of each row supplies y and
    // height for the whole row, so tiles side by side must agree on both.
    const int32_t tileRow = down ? done : image->tilesDown - 1 - done;
    const ImageTile& first = image->tiles[tileRow * image->tilesAcross];
    for (int32_t k = 0; k < first.height; ++k) {
      // For a tile at y 256 with height 256, this runs from 256 to 511 going down, or from 511 to
      // 256 going up.
      const int32_t y = down ? first.y + k : first.y + first.height - 1 - k;
      const Rect rect{0, y, image->width, y + 1};
      ResultCode r = TiledImage_CopyRect(image, &rect, row.bytes, stride, 1, 1);
      if (r == kResultOk && converter) r = RowConverter_Run(row.bytes, narrow.bytes, image->width, converter);
      if (r == kResultOk) r = converter ? WriteRow(session, narrow.bytes, narrowStride, 1) : WriteRow(session, row.bytes, stride, 1);
      if (r != kResultOk) return r;
    }
    // With base 50 and 4 tile rows, the reports are 62, 75, 87 and 100.
    if (fn && fn(base + ((done + 1) * (100 - base)) / image->tilesDown, user) == 0) return kResultCancelled;
  }
  return kResultOk;
}

}  // namespace

ResultCode Image_SaveToStream(Image image, Stream* stream, FileType fileType, int32_t quality, int32_t exact,
                              ImageProgress progressFn, void* progressUser) {
  if (!image || !stream) return kResultBadArgument;
  int32_t bits = 0;
  Image_GetSize(image, nullptr, nullptr, &bits);
  if (bits != 8 && bits != 24) return kResultNotSupported;
  if (fileType == kFileTypeJpeg) {
    ResultCode r = Image_SaveJpeg(image, stream, quality, exact, progressFn, progressUser);
    if (r == kResultOk || r == kResultCancelled) return r;
    // Any other JPEG failure falls through to the general path. This rewinds to the start of the
    // stream, not to where the save began, so a JPEG save should start at position 0.
    if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  }
  int32_t base = 0;
  // Decoding takes the first half of the progress scale, and base then moves the writing to the
  // second half.
  ProgressRange first{progressFn, progressUser, 0, 50};
  if (Image_IsDeferred(image)) {
    // Must precede the TiledImage lookup below, which needs the tiles this creates.
    ResultCode r = Image_Materialize(image, kImageDecodeTileSize, nullptr, Progress_SubRange, &first);
    if (r != kResultOk) return r;
    base = 50;
  }
  TiledImage* tiled = TiledImage_FromImage(image);
  if (!tiled || !tiled->tiles) return kResultBadArgument;
  EncoderOpenParams params{stream, tiled->width, tiled->height, RowFormatOf(bits), tiled->xResolution,
                           tiled->yResolution};
  CodecSession* session = nullptr;
  ResultCode r = CodecSession_OpenEncoder(BlockPool_GetRegistry(tiled->pool), &params, fileType, 0, &session);
  if (r != kResultOk) {
    if (session) CodecSession_Destroy(session);
    return r;
  }
  RowConverter* converter = nullptr;
  r = PrepareEncoder(session, fileType, bits, quality, &converter);
  if (r == kResultOk) r = WriteTiles(tiled, session, fileType, converter, base, progressFn, progressUser);
  RowConverter_Destroy(converter);
  // Runs after a failure or cancellation as well, so the session is destroyed on every path from
  // here.
  return Finish(session, r);
}

ResultCode Image_Save(Image image, Stream* stream, FileType fileType, ImageProgress progressFn, void* progressUser) {
  if (!image || !stream) return kResultBadArgument;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  return Image_SaveToStream(image, stream, fileType, kImageSaveQuality, 1, progressFn, progressUser);
}
