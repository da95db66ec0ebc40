// A capture of the camera session: begin (temporary file, encoder, APP1
// placeholder, thumbnail maker, zoom crop), the rows, the end that makes
// the file the target, and the EXIF written into the finished target.
#include <cstring>

#include "Pixolet/codec/pixel_format.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/size_fit.h"
#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/imx_camera_effects.h"
#include "Pixolet/session/imx_camera_frame.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/thumb_maker.h"
#include "platform/files/files.h"

namespace {

// Rows are in this layout from ConvertRow onwards, so pixel offsets within a row are multiplied by
// this.
constexpr int32_t kBgrBytes = 3;

// A null buffer and an empty string both count as no path. Commit relies on the second case when
// it blanks the target of a failed capture but keeps its buffer.
bool HasPath(const WCHAR* path) { return path && path[0] != 0; }

// ---- Paths ------------------------------------------------------------------

ResultCode EnsurePathBuffer(MemBudget* budget, WCHAR** buffer) {
  // A buffer that exists is kept with its old text, so repeated captures reuse it; only a new one
  // starts as an empty string.
  if (*buffer) return kResultOk;
  *buffer = static_cast<WCHAR*>(MemBudget_Alloc(budget, kCameraPathChars * sizeof(WCHAR), 0));
  if (!*buffer) return kResultNoMemory;
  (*buffer)[0] = 0;
  return kResultOk;
}

// ---- Setting a capture up ------------------------------------------------------

void FreeCaptureBuffers(ImxCameraState* state, ImxCaptureRecord* capture) {
  // The scaler was created over bandBuffer, so it goes before that buffer is freed. Each pointer
  // is cleared, which lets this run both before a setup and after an end.
  if (capture->scaler) LineScaler_Destroy(capture->scaler);
  capture->scaler = nullptr;
  MemBudget_Free(state->budget, capture->bandBuffer);
  capture->bandBuffer = nullptr;
  MemBudget_Free(state->budget, capture->rowBuffer);
  capture->rowBuffer = nullptr;
  capture->rowBufferBytes = 0;
}

// A capture begun again before it ended is dropped with its file.
void AbandonWriter(ImxCameraState* state) {
  ImxCaptureRecord* capture = state->capture;
  // The writer pointer is the sign of an open capture; without one nothing is closed or deleted. A
  // stream capture has no tempPath, so there only the writer is closed.
  if (!capture->writer) return;
  ImxCamera_CloseWriter(nullptr, capture->writer, 0);
  capture->writer = nullptr;
  if (HasPath(state->tempPath)) File_Delete(state->tempPath);
}

// The centre part of the frame that the zoom keeps, scaled back to the
// full size row by row.
ResultCode SetupZoom(ImxCameraState* state, ImxCaptureRecord* capture, int32_t width, int32_t height) {
  // A zoom of twice kCameraZoomNone on a 4000 x 3000 frame keeps 2000 x 1500, with left = 1000 and
  // top = 750, so the crop is {1000, 750, 3000, 2250}. The products are taken in 64 bits because
  // width or height times the zoom unit may not fit 32.
  const int64_t zoom = state->info.zoom;
  const int32_t visibleHeight = static_cast<int32_t>(height * int64_t{kCameraZoomNone} / zoom);
  const int32_t visibleWidth = static_cast<int32_t>(width * int64_t{kCameraZoomNone} / zoom);
  const int32_t top = (height - visibleHeight) >> 1, left = (width - visibleWidth) >> 1;
  capture->crop = {left, top, left + visibleWidth, top + visibleHeight};
  // The crop is then the whole frame and the scaler stays null, which WriteRow reads as "do not
  // crop".
  if (zoom == kCameraZoomNone) return kResultOk;
  const int64_t stride = Image_RowStride(width, 24);
  // The check is made in 64 bits, before the size is narrowed to the 32-bit argument of the
  // allocation.
  if (stride * kCameraScalerBandRows > INT32_MAX) return kResultBadArgument;
  capture->bandBuffer = static_cast<uint8_t*>(
      MemBudget_Alloc(state->budget, static_cast<int32_t>(stride * kCameraScalerBandRows), 0));
  if (!capture->bandBuffer) return kResultNoMemory;
  capture->bandRows = 1;
  const uint32_t s = static_cast<uint32_t>(stride);
  // The source is the cropped size and the destination the full size, so the encoder still
  // receives rows of the frame's own width. Finished rows come back through ImxCamera_RowSink,
  // with the state as its user pointer.
  return LineScaler_Create(visibleWidth, visibleHeight, s, width, height, s, 24, capture->bandBuffer, 1,
                           ImxCamera_RowSink, state, kStretchSmooth, &capture->scaler);
}

ResultCode SetupCapture(ImxCameraState* state, int32_t width, int32_t height, PixelFormat format, int32_t singleCall,
                        int32_t quality) {
  ImxCaptureRecord* capture = state->capture;
  capture->singleCall = singleCall == 1 ? 1 : 0;
  // rowsReceived counts source rows, including those outside the crop; rowsHanded counts rows the
  // encoder accepted. With a zoom the two advance at different rates, so neither can stand in for
  // the other.
  capture->rowsHanded = 0;
  capture->rowsReceived = 0;
  state->info.captureWidth = width;
  state->info.captureHeight = height;
  state->captureFormat = format;
  state->captureQuality = quality;
  // Buffers of an earlier capture were sized for its width and are released before new ones are
  // made. This also resets the scaler pointer that WriteRow tests.
  FreeCaptureBuffers(state, capture);
  state->encodedWidth = width;
  state->encodedHeight = height;
  // A photo frame sets the picture's size: the frame's own.
  ResultCode r = state->mode == kCameraModePhotoFrame
                     ? ImxCameraFrame_SetupCapture(state, width, height, &state->encodedWidth, &state->encodedHeight)
                     : SetupZoom(state, capture, width, height);
  if (r != kResultOk) return r;
  const int64_t stride = Image_RowStride(width, 24);
  if (stride > INT32_MAX) return kResultBadArgument;
  // One row of the capture width as 24-bit pixels. ConvertRow writes its result here, and
  // WritableRow copies here what must not be changed in place.
  capture->rowBuffer = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(stride), 0));
  if (!capture->rowBuffer) return kResultNoMemory;
  capture->rowBufferBytes = static_cast<int32_t>(stride);
  return kResultOk;
}

void PrepareExif(ImxCameraState* state, const ImxThumbnailSettings& thumbnails) {
  // The writer is made anew for each capture, so no segment of an earlier photo carries over. If
  // none can be made the capture still goes on, but ImxCameraSetExif will refuse it.
  ExifWriter_Destroy(state->exifWriter);
  state->exifWriter = ExifWriter_Create(state->manager, state->budget);
  if (!state->exifWriter || !thumbnails.enabled || !thumbnails.wanted) return;
  int32_t width = 0, height = 0;
  // The thumbnail is fitted from the encoded size, not the camera's, since a photo frame may have
  // changed the picture's dimensions.
  if (Size_FitWithin(state->encodedWidth, state->encodedHeight, &width, &height, thumbnails.maxWidth,
                     thumbnails.maxHeight) != kResultOk) {
    return;
  }
  // A maker left from an earlier capture is ended without asking for its thumbnail, before its
  // pointer is replaced.
  ThumbMaker_Finish(state->thumbMaker, nullptr);
  state->thumbMaker = nullptr;
  // The rows reach the maker as B, G, R whatever the camera delivers. A
  // maker that cannot be made leaves the thumbnail to the EXIF step.
  ThumbMaker_Create(state->manager, state->budget, state->encodedWidth, state->encodedHeight, width, height,
                    kPixelFormatBgr24, &state->thumbMaker);
}

// The placeholder APP1 that the encoder writes right after SOI.
ResultCode ReserveExif(ImxCameraState* state, const ImxThumbnailSettings& thumbnails) {
  ImxCaptureRecord* capture = state->capture;
  if (!capture || !capture->writer) return kResultBadArgument;
  // Any refusal here is harmless to the capture: BeginCapture ignores the result and carries on
  // without a reserved segment.
  if (state->mode == kCameraModePanorama || !state->exifWriter || !thumbnails.enabled || thumbnails.exifRoom == 0) {
    return kResultNoMemory;
  }
  ResultCode r = ExifWriter_SetBuffer(state->exifWriter, thumbnails.exifRoom);
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  if (r == kResultOk) r = ExifWriter_GetBuffer(state->exifWriter, &bytes, &length);
  ComponentObject* encoder = capture->writer->encoder;
  if (r == kResultOk) r = CodecComponent_Table(encoder)->SetProperty(encoder, kCodecPropHeaderBytes, bytes, length);
  // Marked only once the encoder has accepted the bytes. Had an earlier step failed, the flag
  // would claim a segment that the file does not hold.
  if (r == kResultOk) r = ExifWriter_SetHasApp1(state->exifWriter, 1);
  return r;
}

ResultCode BeginCapture(ImxSession* session, ImxCameraState* state, int32_t width, int32_t height, PixelFormat format,
                        int32_t singleCall, Stream* stream, const int32_t* quality) {
  AbandonWriter(state);
  // From here until Commit succeeds, ImxCameraSetExif refuses to run, so it cannot edit a target
  // left by an earlier capture.
  state->committed = 0;
  const int32_t q = quality ? *quality : kCameraDefaultQuality;
  if (format == kPixelFormatCbYCrY) {
    // Packed 4:2:2 rows are taken whole: no zoom.
    state->info.zoom = kCameraZoomNone;
    // The tables are built on the first capture in this format and kept in the state for later
    // ones.
    if (!state->ycbcr) {
      const ResultCode built = Color_BuildYCbCrTables(state->budget, &state->ycbcr);
      if (built != kResultOk) return built;
    }
  }
  // This must come before PrepareExif and the opening of the writer, as both use the encodedWidth
  // and encodedHeight that it settles.
  ResultCode r = SetupCapture(state, width, height, format, singleCall, q);
  if (r != kResultOk) return r;
  ImxCamera_DropThumbnail(state);
  const ImxThumbnailSettings& thumbnails = session->data->thumbnails;
  PrepareExif(state, thumbnails);
  const int32_t w = state->encodedWidth, h = state->encodedHeight;
  r = stream ? ImxCamera_OpenWriterStream(stream, w, h, q, session, &state->capture->writer)
             : ImxCamera_OpenWriterFile(state->tempPath, w, h, q, session, &state->capture->writer);
  // With the writer null again, later row calls are refused and an end call does nothing. A stream
  // belongs to the caller and is left alone; only a temporary file is deleted.
  if (r != kResultOk) {
    state->capture->writer = nullptr;
    if (!stream) File_Delete(state->tempPath);
    return r;
  }
  // Without the placeholder the EXIF step inserts the APP1 after SOI.
  ReserveExif(state, thumbnails);
  return kResultOk;
}

ImxCameraState* CaptureState(ImxSession* session) {
  ImxCameraState* state = ImxCamera_State(session);
  // A state returned from here has a capture record, so callers use state->capture without testing
  // it. The writer may still be null and needs its own check.
  return state && state->mode != kCameraModePanorama && state->capture ? state : nullptr;
}

// ---- Rows ---------------------------------------------------------------------

int32_t SourceBits(PixelFormat format) {
  // In packed 4:2:2 two pixels share four bytes, hence 16 bits each. For other formats a result of
  // 0 makes the row call answer kResultNotSupported.
  return format == kPixelFormatCbYCrY ? 16 : PixelFormat_SampleBits(format);
}

// Columns left..right of one source row as 24-bit B, G, R.
ResultCode ConvertRow(ImxCameraState* state, const uint8_t* source, int32_t left, int32_t right, const uint8_t** out) {
  // The result may point into the caller's frame or into rowBuffer, and it is valid only until the
  // next row. Whoever wants to change it must go through WritableRow.
  ImxCaptureRecord* capture = state->capture;
  const int32_t width = state->info.captureWidth;
  switch (state->captureFormat) {
    // No copy is made: the result is the caller's own memory, moved on by the left edge. With left
    // = 1000 it starts 3000 bytes into the row.
    case kPixelFormatBgr24:
      *out = source + int64_t{left} * kBgrBytes;
      return kResultOk;
    // The whole row is converted and the crop is then applied by moving the pointer, so the result
    // may start inside rowBuffer rather than at its beginning.
    case kPixelFormatCbYCrY:
      Color_YCbCr422ToRgb(capture->rowBuffer, source, width, 1, kPixelFormatCbYCrY, state->ycbcr);
      *out = capture->rowBuffer + int64_t{left} * kBgrBytes;
      return kResultOk;
    default: {
      // Only the wanted columns are converted, and they land at the start of rowBuffer; the result
      // therefore needs no left offset.
      const Rect from = {left, 0, right, 1}, to = {0, 0, right - left, 1};
      *out = capture->rowBuffer;
      return Dib_ConvertRect(nullptr, capture->rowBuffer, source, kPixelFormatBgr24, state->captureFormat, width, 1,
                             width, 1, 1, 1, &to, &from);
    }
  }
}

// One full-size row to the thumbnail maker and the encoder.
ResultCode HandRow(ImxCameraState* state, const uint8_t* row) {
  ImxCaptureRecord* capture = state->capture;
  // A thumbnail that fails is made from the finished file instead.
  if (state->thumbMaker) ThumbMaker_PushRows(state->thumbMaker, row, 1, capture->writer->stride);
  // The encoder alone decides the outcome. rowsHanded grows only on success, because
  // ImxCameraCaptureEnd compares it with the encoded height.
  const ResultCode r = ImxCamera_WriterWrite(capture->writer, row, 1);
  if (r == kResultOk) ++capture->rowsHanded;
  return r;
}

}  // namespace

// ---- Paths ------------------------------------------------------------------

ResultCode ImxCamera_SetPaths(ImxCameraState* state, const WCHAR* target) {
  // The length is checked before anything is copied, since the copy and append calls below are
  // given no buffer size. A refused path leaves the old buffers untouched.
  if (Plat_WcsLen(target) > static_cast<size_t>(kCameraMaxPathChars)) return kResultBadArgument;
  ResultCode r = EnsurePathBuffer(state->budget, &state->targetPath);
  if (r == kResultOk) r = EnsurePathBuffer(state->budget, &state->tempPath);
  if (r != kResultOk) return r;
  Plat_WcsCpy(state->targetPath, target);
  Plat_WcsCpy(state->tempPath, target);
  // The temporary name is the target plus a suffix, so both lie in the same directory. The rename
  // in Commit depends on this: MoveFileExW without MOVEFILE_COPY_ALLOWED does not move a file to
  // another volume.
  Plat_WcsCat(state->tempPath, kCameraTempSuffix);
  return kResultOk;
}

// Clearing both pointers also makes HasPath false, which is how Commit and FinishTarget recognise
// a stream capture.
void ImxCamera_FreePaths(ImxCameraState* state) {
  MemBudget_Free(state->budget, state->targetPath);
  MemBudget_Free(state->budget, state->tempPath);
  state->targetPath = state->tempPath = nullptr;
}

// Scaled rows: blended with the photo frame in mode 2, then handed on.
ResultCode ImxCamera_RowSink(uint8_t* band, int32_t rows, void* user) {
  auto* state = static_cast<ImxCameraState*>(user);
  const int32_t stride = state->capture->writer->stride;
  for (int32_t i = 0; i < rows; ++i) {
    // The rows of a band are spaced by the encoder's stride. They are handled one at a time
    // because both the frame blend and the row count work per row.
    uint8_t* row = band + int64_t{i} * stride;
    ResultCode r = state->mode == kCameraModePhotoFrame ? ImxCameraFrame_BlendRow(state, row) : kResultOk;
    if (r == kResultOk) r = HandRow(state, row);
    if (r != kResultOk) return r;
  }
  return kResultOk;
}

namespace {

// A row that the effect or the frame changes: in the conversion row
// buffer, never in the caller's frame.
uint8_t* WritableRow(ImxCameraState* state, const uint8_t* row, int32_t pixels) {
  ImxCaptureRecord* capture = state->capture;
  uint8_t* buffer = capture->rowBuffer;
  // A row that already lies in rowBuffer is returned where it is, including any crop offset.
  // Copying it to the start could overlap itself, which memcpy does not allow.
  if (row >= buffer && row < buffer + capture->rowBufferBytes) return buffer + (row - buffer);
  std::memcpy(buffer, row, static_cast<size_t>(pixels) * kBgrBytes);
  return buffer;
}

ResultCode WriteRow(ImxCameraState* state, const uint8_t* source, int32_t y) {
  ImxCaptureRecord* capture = state->capture;
  const Rect& crop = capture->crop;
  const bool framed = state->mode == kCameraModePhotoFrame;
  const bool cropped = framed || capture->scaler;
  // Skipped rows still succeed and are counted as received by the caller. For the crop {1000, 750,
  // 3000, 2250}, rows 0 to 749 and 2250 to 2999 end here, and 1500 rows go on to the scaler.
  if (cropped && (y < crop.top || y >= crop.bottom)) return kResultOk;
  // Without a photo frame or a scaler the full capture width is used and the crop rectangle is not
  // consulted.
  const int32_t left = cropped ? crop.left : 0, right = cropped ? crop.right : state->info.captureWidth;
  const uint8_t* row = nullptr;
  ResultCode r = ConvertRow(state, source, left, right, &row);
  if (r != kResultOk) return r;
  // The effect is applied before scaling, so it works on the cropped pixels only and the scaler
  // receives the coloured row.
  if (state->mode == kCameraModeEffect) {
    uint8_t* own = WritableRow(state, row, right - left);
    ColorEffect_Apply(capture->effectValue, capture->effectType, own, right - left, 1);
    row = own;
  }
  // Returning here keeps the frame from being blended twice: scaled rows are blended in
  // ImxCamera_RowSink, at their final size. One pushed row may yield no finished row or several.
  if (capture->scaler) return LineScaler_PushRows(capture->scaler, row, 1);
  if (framed) {
    uint8_t* own = WritableRow(state, row, right - left);
    r = ImxCameraFrame_BlendRow(state, own);
    if (r != kResultOk) return r;
    row = own;
  }
  return HandRow(state, row);
}

// ---- Ending ---------------------------------------------------------------------

// The finished file replaces the target atomically; a capture that is not
// complete loses only its temporary file.
ResultCode Commit(ImxCameraState* state, ResultCode outcome) {
  const bool toFile = HasPath(state->targetPath);
  // The rename is tried only for a complete capture, so until then an existing target keeps its
  // old content. A failed rename turns into a failed outcome and takes the clean-up path below.
  if (outcome == kResultOk && toFile &&
      !MoveFileExW(state->tempPath, state->targetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    outcome = kResultRenameFailed;
  }
  if (outcome != kResultOk) {
    if (toFile) File_Delete(state->tempPath);
    // No later EXIF step may touch the target of a failed capture.
    if (state->targetPath) state->targetPath[0] = 0;
    return outcome;
  }
  // For a stream capture this is all that success means, as there is no file to rename. It opens
  // the way for ImxCameraSetExif.
  state->committed = 1;
  return kResultOk;
}

// The capture's thumbnail JPEG into the segment's thumbnail directory.
void InsertCaptureThumbnail(ImxCameraState* state, const ExifOutput* output) {
  Stream* thumbnail = state->thumbStream;
  // The stream is taken out of the state because this function closes it; a second EXIF call must
  // not find it again.
  state->thumbStream = nullptr;
  if (!thumbnail) ThumbMaker_Finish(state->thumbMaker, &thumbnail);
  state->thumbMaker = nullptr;
  if (!thumbnail) return;
  // The size is read from the current position, which must therefore be the end of the JPEG. Only
  // afterwards is the stream moved back to its start for reading.
  const int32_t size = Stream_Tell(thumbnail);
  uint8_t* bytes = size > 0 && output->thumbnail ? static_cast<uint8_t*>(MemBudget_Alloc(state->budget, size, 0)) : nullptr;
  // A failed seek or a short read leaves the thumbnail out rather than inserting a partial JPEG.
  // The EXIF step itself continues, and the stream is closed in either case.
  if (bytes && Stream_Seek(thumbnail, kSeekBegin, 0) == 0 && Stream_Read(thumbnail, bytes, size) == size) {
    ExifWriter_InsertThumb(state->exifWriter, bytes, size);
  }
  MemBudget_Free(state->budget, bytes);
  Stream_Close(thumbnail);
}

ResultCode FinishTarget(ImxCameraState* state) {
  // The path is tried first; only a capture without one falls through to the caller's stream,
  // which is not closed here.
  if (HasPath(state->targetPath)) {
    Stream* file = Stream_OpenFile(state->targetPath, kOpenReadWrite);
    if (!file) return kResultOpenFailed;
    const ResultCode r = ExifWriter_Finish(state->exifWriter, file);
    const int32_t closed = Stream_Close(file);
    // The file is closed before either result is judged. An error from the writer takes precedence
    // over a failed close, and a failed close alone still counts as a failed write.
    return r != kResultOk ? r : closed ? kResultOk : kResultWriteFailed;
  }
  if (state->callerStream) return ExifWriter_Finish(state->exifWriter, state->callerStream);
  return kResultBadArgument;
}

}  // namespace

ResultCode ImxCameraCaptureBeginFile(ImxSession* session, int32_t width, int32_t height, PixelFormat inputFormat,
                                     int32_t singleCall, const WCHAR* targetPath, const int32_t* quality) {
  if (!session || !session->data || !targetPath || width < 1 || height < 1) return kResultBadArgument;
  ImxCameraState* state = CaptureState(session);
  if (!state) return kResultBadArgument;
  // This has to happen before the paths are set: tempPath still names the earlier capture's file,
  // and overwriting it first would leave that file behind. The same call in BeginCapture then
  // finds no writer.
  AbandonWriter(state);
  const ResultCode r = ImxCamera_SetPaths(state, targetPath);
  if (r != kResultOk) return r;
  state->callerStream = nullptr;
  return BeginCapture(session, state, width, height, inputFormat, singleCall, nullptr, quality);
}

ResultCode ImxCameraCaptureBeginStream(ImxSession* session, int32_t width, int32_t height, PixelFormat inputFormat,
                                       int32_t singleCall, Stream* stream, intptr_t, const int32_t* quality) {
  if (!session || !session->data || !stream || width < 1 || height < 1) return kResultBadArgument;
  ImxCameraState* state = CaptureState(session);
  if (!state) return kResultBadArgument;
  AbandonWriter(state);
  // Paths of an earlier file capture would otherwise make Commit rename a file and FinishTarget
  // open the old target instead of using the stream.
  ImxCamera_FreePaths(state);
  // The pointer is used again by ImxCameraSetExif after the capture has ended, so the caller must
  // keep the stream open until then.
  state->callerStream = stream;
  return BeginCapture(session, state, width, height, inputFormat, singleCall, stream, quality);
}

ResultCode ImxCameraCaptureRowsWrite(ImxSession* session, int32_t count, const uint8_t* rows) {
  ImxCameraState* state = CaptureState(session);
  if (!state || !state->capture->writer || !rows || count < 1) return kResultBadArgument;
  ImxCaptureRecord* capture = state->capture;
  // In single-call mode a further call is refused as soon as the encoder has taken a row.
  if (capture->singleCall && capture->rowsHanded > 0) return kResultBadArgument;
  // Comparing with the rows still due avoids a sum that could overflow. After 2990 of 3000 rows, a
  // count of 10 passes and 11 is refused before any row is written.
  if (count > state->info.captureHeight - capture->rowsReceived) return kResultBadArgument;
  const int32_t bits = SourceBits(state->captureFormat);
  if (bits == 0) return kResultNotSupported;
  // The caller's rows must be spaced by this stride, worked out from the source format and not
  // from the 24-bit layout used later.
  const int64_t stride = Image_RowStride(state->info.captureWidth, bits);
  for (int32_t i = 0; i < count; ++i) {
    const ResultCode r = WriteRow(state, rows + i * stride, capture->rowsReceived);
    if (r != kResultOk) return r;
    // Counted only after success. When a row fails midway, the ones before it stay counted and
    // written, and rowsReceived is the index of the failing row.
    ++capture->rowsReceived;
  }
  return kResultOk;
}

ResultCode ImxCameraCaptureEnd(ImxSession* session) {
  ImxCameraState* state = ImxCamera_State(session);
  if (!state || state->mode == kCameraModePanorama) return kResultBadArgument;
  ImxCaptureRecord* capture = state->capture;
  // Ending with no open capture is not an error, so a repeated call leaves the result of the first
  // as it was.
  if (!capture || !capture->writer) return kResultOk;
  // The counts are read first because the writer is given up in the next step.
  const int32_t written = capture->writer->rowsWritten, handed = capture->rowsHanded;
  const ResultCode closed = ImxCamera_CloseWriter(state->tempPath, capture->writer, 0);
  capture->writer = nullptr;
  ImxCameraFrame_EndCapture(state, capture->photoFrame);
  FreeCaptureBuffers(state, capture);
  // The encoder finishes a file also when rows are missing; such a file is
  // not the photo.
  const bool complete = written == state->encodedHeight && handed == state->encodedHeight;
  // An error from closing is reported ahead of missing rows. With a zoom, the 1500 source rows of
  // a 3000-row picture must have come out of the scaler as 3000, or the temporary file is deleted.
  return Commit(state, closed != kResultOk ? closed : complete ? kResultOk : kResultFailed);
}

ResultCode ImxCameraSetExif(ImxSession* session, const ExifInfo* record, int32_t flag, int32_t thumbnailWidth,
                            int32_t thumbnailHeight) {
  ImxCameraState* state = ImxCamera_State(session);
  if (!state || !state->exifWriter || !state->committed) return kResultBadArgument;
  // The record goes into the session first, as the output read below from session->data is what
  // the APP1 is built from.
  ResultCode r = ImxSessionSetExif(session, record, flag, thumbnailWidth, thumbnailHeight);
  if (r != kResultOk) return r;
  const ExifOutput* output = session->data->exif.output;
  if (!output) return kResultBadArgument;
  // The order matters: the segment is built, then the thumbnail is put into it, and only then is
  // the result written to the target. A failure up to this point leaves the target unchanged.
  r = ExifWriter_BuildApp1(state->exifWriter, output);
  if (r != kResultOk) return r;
  InsertCaptureThumbnail(state, output);
  return FinishTarget(state);
}
