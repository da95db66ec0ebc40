// The photo frame: loading its preview pixels, laying them over the
// preview, and blending the frame into the rows of a capture.
#include "Pixolet/session/imx_camera_frame.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/dib_loader.h"
#include "Pixolet/imaging/imaging.h"

namespace {

constexpr int32_t kBgrBytes = 3;
constexpr int32_t kBgraBytes = 4;
constexpr uint8_t kOpaque = 255;
constexpr uint8_t kWhite = 255;
constexpr int32_t kPaletteBytes = 256 * kPaletteEntryBytes;
// The GIF transparency record (property 0x1305): flag word and index byte.
constexpr int32_t kTransparencyFlagWord = 24;
constexpr int32_t kTransparencyIndexByte = 28;
// A GIF row buffer holds the indexes of a row and a few bytes more.
constexpr int32_t kGifRowSlack = 4;

// Drawn types are decoded and blended pixel by pixel. The SizedOnly types below pass through
// loading without pixels and only shape a capture, and SizeCapture refuses whatever is in neither
// group.
bool Drawn(FileType type) { return type == kFileTypeGif || type == kFileTypePng; }
bool SizedOnly(FileType type) { return type == kFileTypeSwf || type == kFileTypeSvg; }
// OpenCaptureDecoder applies this check before SizeCapture divides by the decoder's sizes, so a
// reported side of 0 does not reach the division.
bool ValidSide(int64_t v) { return v >= 1 && v <= kStretchMaxSide; }

void* ManagerAllocator(ComponentManager* manager) { return ComponentManager_GetAllocator(manager); }

// Only a stream that EnsureStream opened is closed here. A caller's stream has ownsStream 0, so it
// stays open and stays set for the next load or capture. Clearing the flag makes a second call do
// nothing.
void CloseOwnedStream(ImxPhotoFrame* frame) {
  if (frame->ownsStream && frame->stream) Stream_Close(frame->stream);
  if (frame->ownsStream) frame->stream = nullptr;
  frame->ownsStream = 0;
}

bool HasSource(const ImxPhotoFrame* frame) { return frame->stream || (frame->path && frame->path[0]); }

// The frame's stream, opened from the path for reading when none is set.
ResultCode EnsureStream(ImxPhotoFrame* frame) {
  // A stream already set wins over the path. Its position is left as it is, so code that needs the
  // start of the file must seek first.
  if (frame->stream) return kResultOk;
  if (!frame->path || !frame->path[0]) return kResultOpenFailed;
  frame->stream = Stream_OpenFile(frame->path, kOpenRead);
  if (!frame->stream) return kResultOpenFailed;
  frame->ownsStream = 1;
  return kResultOk;
}

// 24-bit rows of a picture without transparency become opaque 32-bit rows.
ResultCode WidenOpaque(void* allocator, uint8_t** pixels, int32_t width, int32_t height) {
  const int64_t from = Image_RowStride(width, 24), to = Image_RowStride(width, 32);
  // The size is checked in 64 bits before it is narrowed for the allocator. On both failures
  // *pixels still points at the 24-bit buffer, which the caller then frees.
  if (to * height > INT32_MAX) return kResultNoMemory;
  auto* wide = static_cast<uint8_t*>(Plat_Alloc(allocator, static_cast<int32_t>(to * height)));
  if (!wide) return kResultNoMemory;
  for (int32_t y = 0; y < height; ++y) {
    // Source and target rows are padded separately, so each has its own stride: a width of 5 takes
    // 16 bytes a row at 24 bits and 20 bytes at 32.
    const uint8_t* s = *pixels + y * from;
    uint8_t* d = wide + y * to;
    for (int32_t x = 0; x < width; ++x, s += kBgrBytes, d += kBgraBytes) {
      std::memcpy(d, s, kBgrBytes);
      d[3] = kOpaque;
    }
  }
  // The old buffer can go only now, since the loop reads from it up to the last row.
  Plat_Free(allocator, *pixels);
  *pixels = wide;
  return kResultOk;
}

// A PNG frame needs its alpha channel: 32 bits a pixel.
ResultCode CheckPngDepth(Stream* stream) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  FileType type = kFileTypeUnknown;
  int32_t bits = 0;
  const ResultCode r = FileType_GetInfo(stream, &type, nullptr, &bits);
  if (r != kResultOk) return r;
  // The content has to agree as well as the depth: a file that is a PNG only by its extension is
  // refused here, and so is a 24-bit PNG.
  return type == kFileTypePng && bits == 32 ? kResultOk : kResultNotSupported;
}

// Alpha 255 replaces, 0 keeps, anything between mixes each byte.
void BlendAlphaRow(uint8_t* row, const uint8_t* frame, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += kBgrBytes, frame += kBgraBytes) {
    const int32_t a = frame[3];
    if (a == 0) continue;
    // Full alpha needs its own branch because the mix below divides by 256, not 255: a frame byte
    // of 255 over 0 would come out as 65025 >> 8 = 254.
    if (a == kOpaque) {
      std::memcpy(row, frame, kBgrBytes);
      continue;
    }
    // For a row byte of 100, a frame byte of 200 and alpha 128 this gives 100 + (12800 >> 8) =
    // 150. A darker frame byte makes the difference negative, but the result still lies between
    // the two bytes and fits in 8 bits.
    for (int32_t i = 0; i < kBgrBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + (((frame[i] - row[i]) * a) >> 8));
  }
}

// Every index but the transparent one paints its palette colour.
void BlendIndexedRow(uint8_t* row, const uint8_t* indices, int32_t width, const ImxPhotoFrame* frame) {
  for (int32_t x = 0; x < width; ++x, row += kBgrBytes) {
    const uint8_t index = indices[x];
    // The flag is tested with the index because the index byte is stored even when the flag word
    // is 0; in that case the index still paints its colour.
    if (frame->transparent && index == frame->transparentIndex) continue;
    std::memcpy(row, frame->palette + index * kPaletteEntryBytes, kBgrBytes);
  }
}

void WhiteRows(uint8_t* preview, int64_t stride, int32_t first, int32_t count) {
  // The count must be tested before the cast, where a negative value would turn into a huge size.
  // Whole strides are filled, so the padding bytes become white too.
  if (count > 0) std::memset(preview + first * stride, kWhite, static_cast<size_t>(stride * count));
}

ImxPhotoFrame* FrameOfMode(ImxCameraState* state) {
  // The frame belongs to the capture record and counts only in photo frame mode. The public calls
  // use this one check, so in another mode they find no frame even if a record exists.
  if (!state || state->mode != kCameraModePhotoFrame || !state->capture) return nullptr;
  return state->capture->photoFrame;
}

// The capture's frame decoder, its size, and its row buffer and palette.
ResultCode OpenCaptureDecoder(ImxCameraState* state, ImxPhotoFrame* frame) {
  // An error return may leave a stream, decoder or buffer behind in the frame. SetupCapture
  // releases them through EndCapture, so nothing is undone here.
  ResultCode r = EnsureStream(frame);
  if (r != kResultOk) return r;
  // A preview load may already have read from a caller's stream, so the decoder is given the
  // stream from its start.
  if (Stream_Seek(frame->stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  r = CodecSession_OpenDecoder(state->manager, frame->stream, 0, &frame->decoder);
  if (r != kResultOk) return r;
  int32_t size[2] = {};
  r = CodecSession_GetProperty(frame->decoder, kCodecPropImageSize, size, kCodecSizeSize);
  if (r != kResultOk) return r;
  if (!ValidSide(size[0]) || !ValidSide(size[1])) return kResultBadArgument;
  frame->captureWidth = size[0];
  frame->captureHeight = size[1];
  const bool png = frame->type == kFileTypePng;
  // BlendRow passes the decoder a GIF stride rounded up to 4 bytes, which the slack has to cover:
  // a width of 101 gives a stride of 104 and a buffer of 105 bytes.
  const int64_t rowBytes = png ? Image_RowStride(size[0], 32) : size[0] + kGifRowSlack;
  frame->rowBuffer = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(rowBytes), 0));
  if (!frame->rowBuffer) return kResultNoMemory;
  if (png) return kResultOk;
  int32_t count = 0;
  r = CodecSession_GetProperty(frame->decoder, kCodecPropPaletteCount, &count, kCodecSizeWord);
  if (r != kResultOk) return r;
  // Room for all 256 entries is taken whatever count the decoder reports, so any index byte stays
  // inside the buffer in BlendIndexedRow.
  frame->palette = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, kPaletteBytes, 0));
  if (!frame->palette) return kResultNoMemory;
  r = CodecSession_GetProperty(frame->decoder, kCodecPropPalette, frame->palette, kCodecSizePalette);
  uint8_t record[kCodecSizePaletteInfo] = {};
  if (r == kResultOk) r = CodecSession_GetProperty(frame->decoder, kCodecPropTransparency, record, sizeof record);
  if (r != kResultOk) return r;
  int32_t flag = 0;
  // The flag word is copied out because the record is a plain byte array with no alignment for an
  // int32_t.
  std::memcpy(&flag, record + kTransparencyFlagWord, sizeof flag);
  frame->transparent = flag != 0 ? 1 : 0;
  frame->transparentIndex = record[kTransparencyIndexByte];
  return kResultOk;
}

// The frame's capture size and the zoom that keeps the frame's share of
// the picture: s = how much larger the capture is than the frame.
ResultCode SizeCapture(ImxCameraState* state, ImxPhotoFrame* frame, int32_t width, int32_t height) {
  const int32_t zoom = state->info.zoom;
  if (Drawn(frame->type)) {
    const ResultCode r = OpenCaptureDecoder(state, frame);
    if (r != kResultOk) return r;
    // The smaller ratio makes the frame's whole shape fit inside the capture. A 640 x 480 frame on
    // a 3200 x 2400 capture gives s = 5, and a zoom of 1000 becomes an adjusted zoom of 200.
    const double s = std::min(static_cast<double>(width) / frame->captureWidth,
                              static_cast<double>(height) / frame->captureHeight);
    // A frame much larger than the capture makes s small and the quotient large, so it is limited
    // before the cast, where a value outside int32_t would be undefined.
    frame->adjustedZoom = static_cast<int32_t>(std::min(zoom / s, double{INT32_MAX}));
  } else if (SizedOnly(frame->type)) {
    if (frame->targetWidth < 1 || frame->targetHeight < 1) return kResultBadArgument;
    const double s = std::min(static_cast<double>(width) / frame->targetWidth,
                              static_cast<double>(height) / frame->targetHeight);
    // These types bring no size of their own, so the capture takes the proportions of the target
    // size: 320 x 240 on a capture of 3200 x 2000 gives s = 8.33 and about 2666 x 2000. The zoom
    // stays in camera terms.
    frame->captureWidth = static_cast<int32_t>(frame->targetWidth * s);
    frame->captureHeight = static_cast<int32_t>(frame->targetHeight * s);
    frame->adjustedZoom = zoom;
  } else {
    return kResultNotSupported;
  }
  if (!ValidSide(frame->captureWidth) || !ValidSide(frame->captureHeight)) return kResultBadArgument;
  // A frame far smaller than the capture must not divide by a zoom of 0.
  frame->adjustedZoom = std::max(frame->adjustedZoom, 1);
  return kResultOk;
}

// The part of the capture that becomes the frame's picture, centred.
Rect FrameCrop(const ImxPhotoFrame* frame, int32_t width, int32_t height) {
  const int64_t az = frame->adjustedZoom;
  // Adding az / 2 rounds to the nearest pixel. With kCameraZoomNone at 1000, a 640 x 640 frame on
  // a 3200 x 2400 capture has az = 266 and sees 640133 / 266 = 2406 columns, so left is 397 and
  // right 2803.
  const int64_t visibleWidth = std::max<int64_t>(1, (frame->captureWidth * int64_t{kCameraZoomNone} + az / 2) / az);
  const int64_t visibleHeight = std::max<int64_t>(1, (frame->captureHeight * int64_t{kCameraZoomNone} + az / 2) / az);
  Rect crop;
  crop.left = static_cast<int32_t>(std::max<int64_t>(0, (width - visibleWidth) >> 1));
  crop.right = static_cast<int32_t>(std::min<int64_t>(width, crop.left + visibleWidth));
  // Rounding can make the visible height exceed the capture, as with 2406 rows out of 2400. The
  // top then becomes 0 and the bottom is limited to the height, leaving a slightly uneven scale
  // instead of rows outside the picture.
  crop.top = height - visibleHeight < 2 ? 0 : static_cast<int32_t>((height - visibleHeight) >> 1);
  crop.bottom = static_cast<int32_t>(std::min<int64_t>(height, crop.top + visibleHeight));
  return crop;
}

ResultCode CreateFrameScaler(ImxCameraState* state, const ImxPhotoFrame* frame, int32_t width) {
  ImxCaptureRecord* capture = state->capture;
  const int64_t bandStride = Image_RowStride(frame->captureWidth, 24);
  capture->bandBuffer =
      static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(bandStride * kCameraScalerBandRows), 0));
  if (!capture->bandBuffer) return kResultNoMemory;
  capture->bandRows = 1;
  const Rect& c = capture->crop;
  // The scaler takes the crop's size but the stride of the full camera row, and sends its output
  // to ImxCamera_RowSink with the state as context.
  return LineScaler_Create(static_cast<uint32_t>(c.right - c.left), static_cast<uint32_t>(c.bottom - c.top),
                           static_cast<uint32_t>(Image_RowStride(width, 24)), static_cast<uint32_t>(frame->captureWidth),
                           static_cast<uint32_t>(frame->captureHeight), static_cast<uint32_t>(bandStride), 24,
                           capture->bandBuffer, 1, ImxCamera_RowSink, state, kStretchSmooth, &capture->scaler);
}

}  // namespace

ResultCode ImxCameraFrame_Create(MemBudget* budget, ImxPhotoFrame** out) {
  auto* frame = static_cast<ImxPhotoFrame*>(MemBudget_Alloc(budget, sizeof(ImxPhotoFrame), 0));
  if (!frame) return kResultNoMemory;
  // The zero fill is what lets EndCapture and Destroy run on a fresh record: no decoder, no owned
  // stream and no buffers.
  std::memset(frame, 0, sizeof *frame);
  *out = frame;
  return kResultOk;
}

void ImxCameraFrame_Destroy(ImxCameraState* state, ImxPhotoFrame* frame) {
  if (!frame) return;
  // The capture ends first because its decoder reads from the stream closed next. The pixels go
  // back to the manager's allocator and the path and record to the budget; the two must not be
  // mixed.
  ImxCameraFrame_EndCapture(state, frame);
  CloseOwnedStream(frame);
  Plat_Free(ManagerAllocator(state->manager), frame->pixels);
  MemBudget_Free(state->budget, frame->path);
  MemBudget_Free(state->budget, frame);
}

ResultCode ImxCamera_LoadFrame(MemBudget*, ImxPhotoFrame* frame, ComponentManager* manager) {
  if (!frame || !manager) return kResultBadArgument;
  void* allocator = ManagerAllocator(manager);
  // The old pixels go before anything can fail, so after a failed load Overlay draws nothing
  // instead of the previous frame.
  Plat_Free(allocator, frame->pixels);
  frame->pixels = nullptr;
  ResultCode r = EnsureStream(frame);
  if (r != kResultOk) return r;
  // Types that are not drawn return only after the stream was opened, so a missing file is still
  // reported for them.
  if (!Drawn(frame->type)) return kResultOk;
  if (frame->type == kFileTypePng && (r = CheckPngDepth(frame->stream)) != kResultOk) return r;
  // The sizes go in as the wanted size and come back as the decoded one. Locals keep the frame's
  // target size unchanged when the load fails.
  int32_t width = frame->targetWidth, height = frame->targetHeight, alpha = 0;
  uint8_t* pixels = nullptr;
  r = Dib_LoadFromStream(manager, frame->stream, frame->type, &width, &height, kPixelFormatBgr24, &alpha, &pixels,
                         nullptr, nullptr);
  // Without reported alpha the rows are 24-bit and must be widened, since Overlay reads 4 bytes a
  // pixel.
  if (r == kResultOk && !alpha) r = WidenOpaque(allocator, &pixels, width, height);
  if (r != kResultOk) {
    Plat_Free(allocator, pixels);
    return r;
  }
  frame->pixels = pixels;
  frame->targetWidth = width;
  frame->targetHeight = height;
  return kResultOk;
}

ResultCode ImxCameraFrame_Reload(ImxCameraState* state) {
  ImxPhotoFrame* frame = FrameOfMode(state);
  // While a capture decodes the frame its stream is the decoder's.
  if (!frame || !HasSource(frame) || frame->decoder) return kResultOk;
  // The last load wrote the decoded size back here, so the preview size must be set again or the
  // new load would be held to the old size.
  frame->targetWidth = state->previewWidth;
  frame->targetHeight = state->previewHeight;
  const ResultCode r = ImxCamera_LoadFrame(state->budget, frame, state->manager);
  CloseOwnedStream(frame);
  return r;
}

ResultCode ImxCameraFrameFileSet(ImxSession* session, const WCHAR* path) {
  ImxCameraState* state = ImxCamera_State(session);
  ImxPhotoFrame* frame = FrameOfMode(state);
  // The limit leaves room for the terminating zero in a buffer of kCameraPathChars, which later
  // calls reuse.
  if (!frame || !path || Plat_WcsLen(path) > static_cast<size_t>(kFrameMaxPathChars)) return kResultBadArgument;
  if (frame->decoder) return kResultSessionBusy;
  CloseOwnedStream(frame);
  frame->stream = nullptr;  // a caller's stream is only forgotten
  if (!frame->path) {
    frame->path = static_cast<WCHAR*>(MemBudget_Alloc(state->budget, kCameraPathChars * sizeof(WCHAR), 0));
    if (!frame->path) return kResultNoMemory;
  }
  Plat_WcsCpy(frame->path, path);
  frame->type = FileType_FromExtension(path);
  frame->targetWidth = state->previewWidth;
  frame->targetHeight = state->previewHeight;
  const ResultCode r = ImxCamera_LoadFrame(state->budget, frame, state->manager);
  // The file is open only during the load; a capture opens it again from the stored path.
  CloseOwnedStream(frame);
  return r;
}

ResultCode ImxCameraFrameStreamSet(ImxSession* session, Stream* stream, uint32_t fileType) {
  ImxCameraState* state = ImxCamera_State(session);
  ImxPhotoFrame* frame = FrameOfMode(state);
  if (!frame || !stream) return kResultBadArgument;
  if (frame->decoder) return kResultSessionBusy;
  CloseOwnedStream(frame);
  // The old path must go, or HasSource and EnsureStream could fall back to the previous file.
  MemBudget_Free(state->budget, frame->path);
  frame->path = nullptr;
  frame->type = fileType;
  // Only the pointer is kept, with ownsStream at 0, and captures read from it again. The caller
  // must keep the stream open while the frame uses it, also when the load below fails.
  frame->stream = stream;
  frame->targetWidth = state->previewWidth;
  frame->targetHeight = state->previewHeight;
  return ImxCamera_LoadFrame(state->budget, frame, state->manager);
}

void ImxCameraFrame_Overlay(ImxCameraState* state) {
  const ImxPhotoFrame* frame = FrameOfMode(state);
  if (!frame || !frame->pixels || !state->preview) return;
  const int32_t pw = state->previewWidth, ph = state->previewHeight;
  const int32_t fw = frame->targetWidth, fh = frame->targetHeight;
  if (fw > pw || fh > ph) return;
  const int64_t stride = Image_RowStride(pw, 24), frameStride = Image_RowStride(fw, 32);
  // A 300 x 200 frame on a 321 x 240 preview gets top 20 and left 10. The right margin is computed
  // as the remainder, 11 columns here, so an odd difference leaves no column uncovered.
  const int32_t top = (ph - fh) / 2, left = (pw - fw) / 2;
  for (int32_t y = 0; y < fh; ++y) {
    uint8_t* row = state->preview + (top + y) * stride;
    BlendAlphaRow(row + int64_t{left} * kBgrBytes, frame->pixels + y * frameStride, fw);
    std::memset(row, kWhite, static_cast<size_t>(left) * kBgrBytes);
    std::memset(row + int64_t{left + fw} * kBgrBytes, kWhite, static_cast<size_t>(pw - fw - left) * kBgrBytes);
  }
  WhiteRows(state->preview, stride, 0, top);
  WhiteRows(state->preview, stride, top + fh, ph - fh - top);
}

ResultCode ImxCameraFrame_SetupCapture(ImxCameraState* state, int32_t width, int32_t height, int32_t* encodedWidth,
                                       int32_t* encodedHeight) {
  ImxPhotoFrame* frame = FrameOfMode(state);
  if (!frame) return kResultBadArgument;
  // What an earlier capture left behind is released first; otherwise the new decoder and buffers
  // would overwrite the only pointers to it.
  ImxCameraFrame_EndCapture(state, frame);
  ResultCode r = SizeCapture(state, frame, width, height);
  if (r == kResultOk) {
    ImxCaptureRecord* capture = state->capture;
    capture->crop = FrameCrop(frame, width, height);
    const Rect& c = capture->crop;
    // Any crop that is not exactly the frame's size is scaled to it, so
    // every row handed on is as wide as the encoder's picture.
    const bool scaled = frame->adjustedZoom != kCameraZoomNone || c.right - c.left != frame->captureWidth ||
                        c.bottom - c.top != frame->captureHeight;
    if (scaled) r = CreateFrameScaler(state, frame, width);
  }
  if (r != kResultOk) {
    // This also clears the decoder pointer. While it is set, FileSet and StreamSet answer busy and
    // Reload does nothing, so a failed setup must not leave it behind.
    ImxCameraFrame_EndCapture(state, frame);
    return r;
  }
  *encodedWidth = frame->captureWidth;
  *encodedHeight = frame->captureHeight;
  return kResultOk;
}

ResultCode ImxCameraFrame_BlendRow(ImxCameraState* state, uint8_t* row) {
  ImxPhotoFrame* frame = FrameOfMode(state);
  // Types that only size a capture have no decoder, and their rows pass through unblended.
  if (!frame || !frame->decoder) return kResultOk;
  const bool png = frame->type == kFileTypePng;
  const int32_t width = frame->captureWidth;
  uint8_t* planes[1] = {frame->rowBuffer};
  const int32_t strides[1] = {static_cast<int32_t>(png ? Image_RowStride(width, 32) : Image_RowStride(width, 8))};
  int32_t first = 0, count = 1;
  // Each call takes the decoder's next row, so this must run once for each output row, from the
  // first to the last. A skipped or repeated call would shift the rest of the frame against the
  // photo.
  const ResultCode r = CodecSession_ReadRows(frame->decoder, planes, strides, &first, &count);
  if (r != kResultOk) return r;
  if (count < 1) return kResultOk;  // a frame shorter than it said leaves the photo's rows bare
  if (png)
    BlendAlphaRow(row, frame->rowBuffer, width);
  else
    BlendIndexedRow(row, frame->rowBuffer, width, frame);
  return kResultOk;
}

void ImxCameraFrame_EndCapture(ImxCameraState* state, ImxPhotoFrame* frame) {
  if (!frame) return;
  // The decoder goes before the stream it reads from. The pointers are cleared, so a second call,
  // such as the one from Destroy, finds nothing left to end.
  if (frame->decoder) CodecSession_Destroy(frame->decoder);
  frame->decoder = nullptr;
  MemBudget_Free(state->budget, frame->palette);
  frame->palette = nullptr;
  MemBudget_Free(state->budget, frame->rowBuffer);
  frame->rowBuffer = nullptr;
  CloseOwnedStream(frame);
}
