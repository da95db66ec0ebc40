// Panorama capture of the camera session: the mode record, the slots that
// begin, feed, end and cancel a panorama, the guide on the live preview,
// and the stitcher's sink on the camera writer.
#include "Pixolet/session/imx_camera_panorama.h"

#include <cstring>

#include "Pixolet/codec/pixel_format.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/imaging.h"

namespace {

// ---- Record and guide ----------------------------------------------------------

ImxCameraState* PanoramaState(ImxSession* session) {
  ImxCameraState* state = ImxCamera_State(session);
  // A non-null answer also promises a panorama record, so the callers use state->panorama without
  // testing it.
  return state && state->mode == kCameraModePanorama && state->panorama ? state : nullptr;
}

// The product is formed in 64 bits so that EnsureGuide can compare it with INT32_MAX before
// narrowing it.
int64_t GuideBytes(int32_t width, int32_t height) { return Image_RowStride(width, 24) * height; }

// The guide's size for the current preview: the third of the preview that
// the next shot overlaps.
void GuideSize(const ImxCameraState* state, int32_t* width, int32_t* height) {
  // A 320 x 240 preview has a guide of 106 x 240 for a horizontal sweep and 320 x 80 for a
  // vertical one. A side below 3 across the sweep gives 0 and so no guide.
  const bool vertical = state->panorama->direction == kPanoramaVertical;
  *width = vertical ? state->previewWidth : state->previewWidth / 3;
  *height = vertical ? state->previewHeight / 3 : state->previewHeight;
}

void FreeGuide(ImxCameraState* state) {
  ImxPanoramaRecord* p = state->panorama;
  MemBudget_Free(state->budget, p->guide);
  p->guide = nullptr;
  p->guideWidth = p->guideHeight = 0;
}

// A guide buffer of the current preview's third (none for a preview too
// small to have one).
ResultCode EnsureGuide(ImxCameraState* state) {
  ImxPanoramaRecord* p = state->panorama;
  int32_t width = 0, height = 0;
  GuideSize(state, &width, &height);
  // A guide of the right size is kept with its content; a changed size or direction drops it and
  // starts a black one.
  if (p->guide && p->guideWidth == width && p->guideHeight == height) return kResultOk;
  FreeGuide(state);
  const int64_t bytes = GuideBytes(width, height);
  // This is a success without a buffer, so callers must still ask GuideFits before they touch the
  // guide.
  if (bytes <= 0) return kResultOk;
  if (bytes > INT32_MAX) return kResultNoMemory;
  p->guide = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(bytes), 0));
  if (!p->guide) return kResultNoMemory;
  std::memset(p->guide, 0, static_cast<size_t>(bytes));
  p->guideWidth = width;
  p->guideHeight = height;
  return kResultOk;
}

bool GuideFits(const ImxCameraState* state) {
  int32_t width = 0, height = 0;
  GuideSize(state, &width, &height);
  const ImxPanoramaRecord* p = state->panorama;
  // The preview may have changed size since the guide was made. Comparing with the current third
  // keeps the copy and the blend from running past either buffer.
  return p->guide && p->guideWidth == width && p->guideHeight == height && width > 0 && height > 0;
}

// The guide's rectangle inside the preview: the first third (blend) or the
// last third (copy) across the sweep.
int32_t GuideOrigin(const ImxCameraState* state, bool last) {
  if (!last) return 0;
  const ImxPanoramaRecord* p = state->panorama;
  // With a preview 320 wide and a guide of 106 the last third starts at column 214. What is copied
  // there is later blended at column 0, where the next shot should overlap.
  return p->direction == kPanoramaVertical ? state->previewHeight - p->guideHeight
                                           : state->previewWidth - p->guideWidth;
}

uint8_t* PreviewAt(const ImxCameraState* state, int32_t origin, int32_t row) {
  const bool vertical = state->panorama->direction == kPanoramaVertical;
  const int64_t stride = Image_RowStride(state->previewWidth, 24);
  // The origin moves the start down by rows in a vertical sweep and right by pixels in a
  // horizontal one; column 214 is 642 bytes into the row.
  const int32_t y = vertical ? origin + row : row;
  const int32_t x = vertical ? 0 : origin;
  return state->preview + y * stride + int64_t{x} * 3;
}

void CopyGuide(ImxCameraState* state) {
  const ImxPanoramaRecord* p = state->panorama;
  const int64_t stride = Image_RowStride(p->guideWidth, 24);
  const int32_t origin = GuideOrigin(state, true);
  for (int32_t row = 0; row < p->guideHeight; ++row) {
    // Only the pixel bytes are copied, because the guide has its own stride: 106 pixels are 318
    // bytes in a row of 320.
    std::memcpy(p->guide + row * stride, PreviewAt(state, origin, row), static_cast<size_t>(p->guideWidth) * 3);
  }
}

// ---- Abandoning ----------------------------------------------------------------

// The stitcher is told that the panorama is not wanted, so its end sink
// closes the writer without finishing the picture.
void AbandonStitcher(ImxPanoramaRecord* p) {
  if (!p->stitcher) return;
  // The flag must be cleared before Pano_Finish, which runs the end sink. The result and the
  // rectangle are ignored because the picture is thrown away.
  p->stitcher->ready = 0;
  Rect unused;
  Pano_Finish(p->stitcher, &unused);
  p->stitcher = nullptr;
}

void ClearShots(ImxCameraState* state) {
  // The count is held in the record and in the session's info, and both must change together, as
  // they do in ShotAdd.
  state->panorama->shots = 0;
  state->info.panorama[kPanoInfoShots] = 0;
}

// A panorama in progress goes with its temporary file; the target stays.
void Abandon(ImxCameraState* state) {
  ImxPanoramaRecord* p = state->panorama;
  // This is read before AbandonStitcher clears the pointer. Without a running panorama the
  // temporary path may belong to some other capture, so the file is then left alone.
  const bool running = p->stitcher != nullptr;
  AbandonStitcher(p);
  ClearShots(state);
  FreeGuide(state);
  // The file is deleted only after the stitcher has ended and its sink has closed the writer.
  if (running && state->tempPath && state->tempPath[0] && File_Exists(state->tempPath)) File_Delete(state->tempPath);
}

// ---- Sink ----------------------------------------------------------------------

ResultCode BeginFileSink(void* target, int32_t width, int32_t lines, int32_t quality, void* context, void** sink) {
  ImxCameraWriter* writer = nullptr;
  // The context is the session that Begin gave to the stitcher. The writer starts as null, and
  // EndSink turns a null sink away.
  const ResultCode r = ImxCamera_OpenWriterFile(static_cast<const WCHAR*>(target), width, lines, quality,
                                                static_cast<ImxSession*>(context), &writer);
  *sink = writer;
  return r;
}

ResultCode BeginStreamSink(void* target, int32_t width, int32_t lines, int32_t quality, void* context, void** sink) {
  ImxCameraWriter* writer = nullptr;
  const ResultCode r = ImxCamera_OpenWriterStream(static_cast<Stream*>(target), width, lines, quality,
                                                  static_cast<ImxSession*>(context), &writer);
  *sink = writer;
  return r;
}

// The stitcher does not look at this answer, so a file that could not be
// finished is noted in the record, where End finds it.
ResultCode EndSink(void* target, void* sink, int32_t complete) {
  auto* writer = static_cast<ImxCameraWriter*>(sink);
  if (!writer) return kResultBadArgument;
  // The state is looked up before the writer is closed, while writer->session can still be read.
  ImxCameraState* state = ImxCamera_State(writer->session);
  // An abandoned panorama's target argument may be the stream: no path.
  const WCHAR* path = complete ? static_cast<const WCHAR*>(target) : nullptr;
  const ResultCode r = ImxCamera_CloseWriter(path, writer, complete);
  // Only the first failure is kept, so a later one does not hide the cause that End returns.
  if (r != kResultOk && state && state->panorama && state->panorama->sinkFailure == kResultOk) {
    state->panorama->sinkFailure = r;
  }
  return r;
}

// ---- Begin -----------------------------------------------------------------------

int32_t ShotBits(PixelFormat format) {
  if (format == kPixelFormatBgr24) return 24;
  if (format == kPixelFormatRgb565) return 16;
  // Begin takes 0 as an input format that cannot be stitched.
  return 0;
}

void RecordSettings(ImxCameraState* state, int32_t direction, int32_t width, int32_t height, int32_t value1,
                    int32_t value2, const WCHAR* callerPath) {
  ImxPanoramaRecord* p = state->panorama;
  // Any value other than 0 means vertical, so later code can compare with kPanoramaVertical alone.
  p->direction = direction ? kPanoramaVertical : kPanoramaHorizontal;
  p->shotWidth = width;
  p->shotHeight = height;
  p->value1 = value1;
  p->value2 = value2;
  p->shots = 0;
  p->sinkFailure = kResultOk;
  int32_t* info = state->info.panorama;
  std::memset(info, 0, sizeof state->info.panorama);
  info[kPanoInfoShotWidth] = width;
  info[kPanoInfoShotHeight] = height;
  info[kPanoInfoValue1] = value1;
  info[kPanoInfoValue2] = value2;
  info[kPanoInfoDirection] = p->direction;
  // The pointer itself is stored, not the text, and it is null for a stream. It is copied as bytes
  // because a 64-bit pointer spans two int32_t entries.
  std::memcpy(&info[kPanoInfoTargetPath], &callerPath, sizeof callerPath);
}

ResultCode Begin(ImxSession* session, int32_t direction, int32_t width, int32_t height, const int32_t* quality,
                 int32_t value1, int32_t value2, const WCHAR* path, Stream* stream) {
  ImxCameraState* state = PanoramaState(session);
  // Arguments and format are checked before Abandon, so a refused call leaves a running panorama
  // as it was.
  if (!state || !session->data || width < 1 || height < 1 || !(path || stream)) return kResultBadArgument;
  const int32_t bits = ShotBits(state->inputFormat);
  if (bits == 0) return kResultNotSupported;
  // This must come before the paths change: Abandon deletes the file named by tempPath, which
  // still has to be that of the previous panorama.
  Abandon(state);
  state->committed = 0;
  ResultCode r = kResultOk;
  if (path) {
    r = ImxCamera_SetPaths(state, path);
    state->callerStream = nullptr;
  } else {
    ImxCamera_FreePaths(state);
    state->callerStream = stream;
  }
  if (r != kResultOk) return r;
  ImxCamera_DropThumbnail(state);
  // The direction has to be recorded before EnsureGuide, which uses it to choose the guide's
  // shape.
  RecordSettings(state, direction, width, height, value1, value2, path);
  state->captureQuality = quality ? *quality : kCameraDefaultQuality;
  state->captureFormat = state->inputFormat;
  ImxPanoramaRecord* p = state->panorama;
  r = EnsureGuide(state);
  if (r != kResultOk) return r;
  // A file panorama is written to the temporary path, so the target is not touched while shots are
  // still coming in.
  r = path ? Pano_CreateForFile(state->tempPath, width, height, bits, p->direction, state->captureQuality, nullptr,
                                session, &p->stitcher)
           : Pano_CreateForStream(stream, width, height, bits, p->direction, state->captureQuality, nullptr, session,
                                  &p->stitcher);
  // The sink is set before any shot is added, so that the stitcher's rows reach the camera writer.
  // If that fails, the new stitcher is abandoned below.
  if (r == kResultOk) r = Pano_SetSink(p->stitcher, path ? BeginFileSink : BeginStreamSink, ImxCamera_WriterRows,
                                       EndSink);
  if (r != kResultOk) Abandon(state);
  return r;
}

// ---- End -------------------------------------------------------------------------

// A new ExifWriter with the placeholder of the EXIF room.
void RenewExifWriter(ImxCameraState* state, const ImxThumbnailSettings& thumbnails) {
  ExifWriter_Destroy(state->exifWriter);
  state->exifWriter = ExifWriter_Create(state->manager, state->budget);
  // Creating the writer may fail, and End carries on without reporting it, so the pointer is
  // tested before use.
  if (state->exifWriter && thumbnails.enabled && thumbnails.exifRoom != 0) {
    ExifWriter_SetBuffer(state->exifWriter, thumbnails.exifRoom);
  }
}

void ReportEnd(ImxSessionData* data) {
  if (data->status) data->status(100, kStatusApplyEnded, data->statusUser);
}

}  // namespace

ResultCode ImxCameraPanorama_Enter(ImxCameraState* state) {
  // Entering twice keeps the existing record, along with a panorama in progress.
  if (state->panorama) return kResultOk;
  auto* p = static_cast<ImxPanoramaRecord*>(MemBudget_Alloc(state->budget, sizeof(ImxPanoramaRecord), 0));
  if (!p) return kResultNoMemory;
  std::memset(p, 0, sizeof(*p));
  state->panorama = p;
  return kResultOk;
}

void ImxCameraPanorama_Leave(ImxCameraState* state) {
  if (!state || !state->panorama) return;
  // The panorama is abandoned while the record still exists, since the stitcher and the guide are
  // reached through it.
  Abandon(state);
  MemBudget_Free(state->budget, state->panorama);
  state->panorama = nullptr;
  std::memset(state->info.panorama, 0, sizeof state->info.panorama);
}

void ImxCameraPanorama_BlendGuide(ImxCameraState* state) {
  const ImxPanoramaRecord* p = state->panorama;
  // Before the first shot the guide is only zeros, and blending it would darken the first third of
  // the preview to half.
  if (!p || p->shots == 0 || !state->preview || !GuideFits(state)) return;
  const int64_t stride = Image_RowStride(p->guideWidth, 24);
  const size_t bytes = static_cast<size_t>(p->guideWidth) * 3;
  for (int32_t row = 0; row < p->guideHeight; ++row) {
    uint8_t* out = PreviewAt(state, GuideOrigin(state, false), row);
    const uint8_t* guide = p->guide + row * stride;
    // Each byte becomes the mean of both pictures, rounded down: 200 and 101 give 150. The sum is
    // formed as an int, so it does not overflow a byte.
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>((guide[i] + out[i]) / 2);
  }
}

ResultCode ImxCamera_WriterRows(void* writer, const uint8_t* line) {
  // This adapts the camera writer to the stitcher's row sink, which hands over one line at a time.
  return ImxCamera_WriterWrite(static_cast<ImxCameraWriter*>(writer), line, 1);
}

ResultCode ImxCameraPanoramaBeginFile(ImxSession* session, int32_t direction, int32_t shotWidth, int32_t shotHeight,
                                      const int32_t* quality, int32_t value1, int32_t value2,
                                      const WCHAR* targetPath) {
  if (!targetPath) return kResultBadArgument;
  return Begin(session, direction, shotWidth, shotHeight, quality, value1, value2, targetPath, nullptr);
}

ResultCode ImxCameraPanoramaBeginStream(ImxSession* session, int32_t direction, int32_t shotWidth, int32_t shotHeight,
                                        const int32_t* quality, int32_t value1, int32_t value2, Stream* stream) {
  if (!stream) return kResultBadArgument;
  return Begin(session, direction, shotWidth, shotHeight, quality, value1, value2, nullptr, stream);
}

ResultCode ImxCameraPanoramaShotAdd(ImxSession* session, uint8_t* pixels) {
  ImxCameraState* state = PanoramaState(session);
  if (!state || !pixels) return kResultBadArgument;
  ImxPanoramaRecord* p = state->panorama;
  // Shots come in the input format; one changed since Begin would be read
  // at the wrong size.
  if (p->stitcher && ShotBits(state->inputFormat) != p->stitcher->bitsPerPixel) return kResultBadArgument;
  // The shot is counted only once the stitcher has accepted it, so a refused shot changes neither
  // the counts nor the guide.
  const ResultCode r = Pano_AddShot(p->stitcher, pixels);
  if (r != kResultOk) return r;
  if (!state->preview) return kResultBadArgument;
  ++p->shots;
  ++state->info.panorama[kPanoInfoShots];
  // The guide follows the preview's size; without memory for it the
  // preview just shows no guide.
  if (EnsureGuide(state) == kResultOk && GuideFits(state)) CopyGuide(state);
  return kResultOk;
}

ResultCode ImxCameraPanoramaEnd(ImxSession* session) {
  ImxCameraState* state = PanoramaState(session);
  if (!state || !state->panorama->stitcher) return kResultBadArgument;
  ImxPanoramaRecord* p = state->panorama;
  // The failure is cleared here because Pano_Finish runs EndSink, which may set it again. Whatever
  // is found afterwards then comes from this finish.
  p->sinkFailure = kResultOk;
  Rect crop = {};
  const ResultCode stitched = Pano_Finish(p->stitcher, &crop);
  p->stitcher = nullptr;
  ClearShots(state);
  FreeGuide(state);
  RenewExifWriter(state, session->data->thumbnails);
  ResultCode r = kResultOk;
  // A stitcher error comes before a sink error, and the crop is used only when both steps
  // succeeded.
  if (stitched != kResultOk) {
    r = kResultStitchFailed;
  } else if (p->sinkFailure != kResultOk) {
    r = p->sinkFailure;
  } else {
    r = ImxCameraPanorama_Finish(session, state, crop);
  }
  if (r != kResultOk) {
    // On failure the temporary file is removed whichever step failed.
    if (state->tempPath && state->tempPath[0]) File_Delete(state->tempPath);
    ImxCamera_DropThumbnail(state);
    // No later EXIF step may touch the target of a failed panorama.
    if (state->targetPath) state->targetPath[0] = 0;
  }
  state->committed = r == kResultOk ? 1 : 0;
  // The status callback is called for a failed end too, once the result and the committed flag are
  // settled. The early return for a missing panorama does not call it.
  ReportEnd(session->data);
  return r;
}

ResultCode ImxCameraPanoramaCancel(ImxSession* session) {
  ImxCameraState* state = PanoramaState(session);
  if (!state) return kResultBadArgument;
  // This also succeeds when no panorama is running. The mode record stays, so a new Begin can
  // follow at once.
  Abandon(state);
  ImxCamera_DropThumbnail(state);
  return kResultOk;
}
