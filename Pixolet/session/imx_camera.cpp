// The camera session object: its creator and slot table, the slots that
// set it up, its state's life and the drawing of its preview.
#include "Pixolet/session/imx_camera.h"

#include <cstring>

#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/session/imx_camera_frame.h"
#include "Pixolet/session/imx_camera_panorama.h"
#include "Pixolet/session/imx_camera_preview.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/imx_session_data.h"
#include "Pixolet/session/thumb_maker.h"

namespace {

// The camera session object: the head and its 55 slots.
struct ImxCameraSessionObject {
  // The head must stay the first member: the creator casts the session pointer to this object and
  // hands it out as a ComponentObject, so all of them share one address.
  ImxSession head;
  ImxCameraTable slots;
};

// Init installs this as the applySync hook, so a synchronous apply on a camera session is refused,
// while the two hooks below just succeed.
ResultCode NoSyncApply(ImxSession*, intptr_t) { return kResultNotSupported; }
ResultCode OnPreConvert(ImxSession*) { return kResultOk; }
ResultCode NoGeometryChange(ImxSession*, ImxOutputWords*, int32_t, ImxDocument*) { return kResultOk; }
// A camera document loads no picture.
ResultCode LoadNothing(ImxSession*, int32_t, void*) { return kResultOk; }

ResultCode CreateState(ImxSessionData* data, ComponentManager* manager, ImxCameraState** out) {
  MemBudget* budget = data->document->budget;
  auto* state = static_cast<ImxCameraState*>(MemBudget_Alloc(budget, sizeof(ImxCameraState), 0));
  if (!state) return kResultNoMemory;
  // Zero-filling leaves the pointers null, which lets ImxCamera_ReleaseState run on a state that
  // never saw a mode or a capture.
  std::memset(state, 0, sizeof(*state));
  state->info.zoom = kCameraZoomNone;
  // The state remembers the budget it came from because later buffers are taken from it and must
  // be returned to it.
  state->budget = budget;
  state->manager = manager;
  *out = state;
  return kResultOk;
}

// The preview buffer for a new preview size (24-bit rows).
ResultCode ResizePreview(ImxCameraState* state, int32_t width, int32_t height) {
  // An unchanged size keeps the buffer and the pixels in it; only a new size starts from a cleared
  // preview.
  if (state->preview && state->previewWidth == width && state->previewHeight == height) return kResultOk;
  const int64_t bytes = Image_RowStride(width, 24) * height;
  // The allocator takes a 32-bit size, so a larger product is refused before the narrowing cast.
  if (bytes > INT32_MAX) return kResultBadArgument;
  auto* preview = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, static_cast<int32_t>(bytes), 0));
  if (!preview) return kResultNoMemory;
  std::memset(preview, 0, static_cast<size_t>(bytes));
  // The old buffer goes only after the new one exists. A failed allocation therefore leaves the
  // previous preview and its size intact, at the price of holding both for a moment.
  MemBudget_Free(state->budget, state->preview);
  state->preview = preview;
  state->previewWidth = width;
  state->previewHeight = height;
  return kResultOk;
}

// The record survives repeated calls, so switching between the plain, photo frame and effect modes
// reuses it. It is zeroed once, when it is made.
ResultCode EnsureCaptureRecord(ImxCameraState* state) {
  if (state->capture) return kResultOk;
  state->capture = static_cast<ImxCaptureRecord*>(MemBudget_Alloc(state->budget, sizeof(ImxCaptureRecord), 0));
  if (!state->capture) return kResultNoMemory;
  std::memset(state->capture, 0, sizeof(ImxCaptureRecord));
  return kResultOk;
}

// Needs state->tempPath to be still allocated, so ImxCamera_ReleaseState calls it before freeing
// the paths. Clearing state->capture at the end makes a second call return at once.
void FreeCaptureRecord(ImxCameraState* state) {
  ImxCaptureRecord* capture = state->capture;
  if (!capture) return;
  if (capture->writer) {
    // A capture that never ended is not a photo: its file goes.
    ImxCamera_CloseWriter(state->tempPath, capture->writer, 0);
    // The delete follows the close, so it does not hit a file that the writer's own stream still
    // holds open.
    if (state->tempPath) File_Delete(state->tempPath);
  }
  ImxCameraFrame_Destroy(state, capture->photoFrame);
  if (capture->scaler) LineScaler_Destroy(capture->scaler);
  MemBudget_Free(state->budget, capture->bandBuffer);
  MemBudget_Free(state->budget, capture->rowBuffer);
  MemBudget_Free(state->budget, capture);
  state->capture = nullptr;
}

// The preview in the output's format, the last preview row first.
ResultCode FillOutput(const ImxCameraState* state, uint8_t* buffer, PixelFormat format) {
  const int32_t w = state->previewWidth, h = state->previewHeight;
  if (format == kPixelFormatBgr24) {
    const int64_t stride = Image_RowStride(w, 24);
    // Source and target have the same width and depth, so one stride serves both. With h = 3,
    // preview row 0 lands in buffer row 2, row 1 stays in row 1 and row 2 goes to row 0.
    for (int32_t y = 0; y < h; ++y) std::memcpy(buffer + (h - 1 - y) * stride, state->preview + y * stride, stride);
    return kResultOk;
  }
  const Rect all = {0, 0, w, h};
  // Both rectangles cover the whole preview, so the conversion changes the format but not the
  // size.
  return Dib_ConvertRect(nullptr, buffer, state->preview, format, kPixelFormatBgr24, w, h, w, h, 0, 1, &all, &all);
}

}  // namespace

ImxCameraState* ImxCamera_State(ImxSession* session) {
  // A missing session, missing data and missing variant all give null, so a slot needs only one
  // check.
  return session && session->data ? static_cast<ImxCameraState*>(session->data->variant) : nullptr;
}

uint32_t ImxCamera_ChooseEncoder(ComponentManager* manager) {
  uint32_t ids[kLookupMaxMatches] = {};
  if (ComponentLookup_FindByType(manager, kMainTypeEncoder | kSubTypeJpeg, ids, kLookupMaxMatches) != kResultOk) {
    return 0;
  }
  // The array starts as zeros, so a lone match on the skipped encoder yields 0. Matches {own, X}
  // give X, {X, own} give X and {own} gives 0.
  return ids[0] == kComponentJpegEncoder ? ids[1] : ids[0];
}

ResultCode ImxCameraSession_Create(ComponentManager* manager, ComponentObject** out) {
  if (!out) return kResultBadArgument;
  ImxSession* session = nullptr;
  const ResultCode r =
      ImxSession_Allocate(manager, kComponentCameraSession, sizeof(ImxCameraSessionObject), &session);
  if (r != kResultOk) return r;
  auto* object = reinterpret_cast<ImxCameraSessionObject*>(session);
  // Each object carries its own table. The head points at the shared part, and ImxCamera_Table
  // casts that pointer back to reach the camera's slots behind it.
  ImxCameraSession_FillTable(&object->slots);
  session->table = &object->slots.shared;
  *out = reinterpret_cast<ComponentObject*>(session);
  return kResultOk;
}

// The order matters: the shared defaults go in first, then the camera's entries replace some of
// them.
void ImxCameraSession_FillTable(ImxCameraTable* t) {
  ImxSession_FillSharedTable(&t->shared);
  ImxSlotFn* own = reinterpret_cast<ImxSlotFn*>(&t->PanoramaBeginFile);
  // Here own[0] is slot 41 and own[13] is slot 54. The assignments below replace these entries; a
  // slot added later without one would answer "not supported" instead of holding a stray pointer.
  for (int32_t i = kImxSharedSlotCount; i < kImxCameraSlotCount; ++i) own[i - kImxSharedSlotCount] = ImxSlot_NotSupported;
  t->shared.GetId = ImxCameraGetId;
  t->shared.HandleInput = ImxSlot_Zero;
  t->shared.GetInfo = ImxCameraGetInfo;
  t->shared.Init = ImxCameraInit;
  t->shared.Load = LoadNothing;
  t->shared.SetExif = ImxCameraSetExif;
  // Slot 40 has a different signature in each session variant, so it is stored under a generic
  // type. Callers must cast it back to ImxCameraModeSetFn, as ImxCamera_ModeSetSlot does, before
  // calling.
  t->shared.slot40 = reinterpret_cast<ImxAnySlotFn>(ImxCameraModeSet);
  t->PanoramaBeginFile = ImxCameraPanoramaBeginFile;
  t->PanoramaBeginStream = ImxCameraPanoramaBeginStream;
  t->PanoramaCancel = ImxCameraPanoramaCancel;
  t->PanoramaEnd = ImxCameraPanoramaEnd;
  t->PanoramaShotAdd = ImxCameraPanoramaShotAdd;
  t->FrameProcess = ImxCameraFrameProcess;
  t->FrameFileSet = ImxCameraFrameFileSet;
  t->FrameStreamSet = ImxCameraFrameStreamSet;
  t->CaptureBeginFile = ImxCameraCaptureBeginFile;
  t->CaptureBeginStream = ImxCameraCaptureBeginStream;
  t->CaptureEnd = ImxCameraCaptureEnd;
  t->CaptureRowsWrite = ImxCameraCaptureRowsWrite;
  t->ZoomSet = ImxCameraZoomSet;
  t->ThumbnailSet = ImxCameraThumbnailSet;
}

ResultCode ImxCameraGetId(ImxSession*, uint32_t* id) {
  if (!id) return kResultBadArgument;
  *id = kComponentCameraSession;
  return kResultOk;
}

ResultCode ImxCameraGetInfo(ImxSession* session, void* out) {
  const ImxCameraState* state = ImxCamera_State(session);
  if (!state || !out) return kResultBadArgument;
  // The caller's buffer must hold a whole ImxCameraInfo, sixteen 32-bit words or 64 bytes.
  std::memcpy(out, &state->info, sizeof state->info);
  return kResultOk;
}

ResultCode ImxCameraInit(ImxSession* session) {
  ImxSessionData* data = session->data;
  if (!data || !data->document) return kResultBadArgument;
  // The hooks are set before the state exists. If its creation fails, variant stays null, which
  // the release hook ignores and the redraw hook reports as a bad argument.
  data->applySync = NoSyncApply;
  data->beforeConversion = OnPreConvert;
  data->variantRelease = ImxCamera_ReleaseState;
  data->geometry = NoGeometryChange;
  data->redraw = ImxCamera_Redraw;
  // The camera takes no reserve and has no low-memory handler.
  MemBudget_SetLowMemoryHandler(data->document->budget, nullptr, nullptr, session);
  if (data->variant) return kResultOk;  // another camera session's state is shared
  ImxCameraState* state = nullptr;
  const ResultCode r = CreateState(data, session->manager, &state);
  if (r == kResultOk) data->variant = state;
  return r;
}

ResultCode ImxCameraModeSet(ImxSession* session, int32_t previewWidth, int32_t previewHeight, PixelFormat inputFormat,
                            int32_t mode, int32_t value) {
  ImxCameraState* state = ImxCamera_State(session);
  if (!state) return kResultBadArgument;
  // An unknown mode and a size below 1 give different codes, and both are rejected before any part
  // of the state changes.
  if (mode < kCameraModePlain || mode > kCameraModePanorama) return kResultNotSupported;
  if (previewWidth < 1 || previewHeight < 1) return kResultBadArgument;
  const bool panorama = mode == kCameraModePanorama;
  // Entering or leaving a panorama changes the kind of mode record.
  if (state->panorama && !panorama) ImxCameraPanorama_Leave(state);
  // The capture record and the panorama record exclude each other. Entering a panorama during an
  // unfinished capture also closes that capture's writer and removes its temporary file.
  if (state->capture && panorama) FreeCaptureRecord(state);
  // The plain and effect modes keep the record but drop the photo frame. Setting the photo frame
  // mode again keeps the frame already loaded.
  if (state->capture && mode != kCameraModePhotoFrame) {
    ImxCameraFrame_Destroy(state, state->capture->photoFrame);
    state->capture->photoFrame = nullptr;
  }
  // Must be computed before ResizePreview, which stores the new size and would make this
  // comparison false every time.
  const bool resized = state->previewWidth != previewWidth || state->previewHeight != previewHeight;
  ResultCode r = ResizePreview(state, previewWidth, previewHeight);
  if (r != kResultOk) return r;
  state->mode = mode;
  state->inputFormat = inputFormat;
  if (inputFormat == kPixelFormatCbYCrY) {
    state->info.zoom = kCameraZoomNone;
    // The tables are built on the first use of this format and then kept until the state is
    // released.
    if (!state->ycbcr && (r = Color_BuildYCbCrTables(state->budget, &state->ycbcr)) != kResultOk) return r;
  }
  if (panorama) {
    state->info.zoom = kCameraZoomNone;
    r = ImxCameraPanorama_Enter(state);
  } else {
    r = EnsureCaptureRecord(state);
  }
  if (r != kResultOk) return r;
  // The record is certain to exist here, because every mode but the panorama has just passed
  // EnsureCaptureRecord. The value argument is used in this mode alone.
  if (mode == kCameraModeEffect) state->capture->effectType = value;
  if (mode == kCameraModePhotoFrame && !state->capture->photoFrame &&
      (r = ImxCameraFrame_Create(state->budget, &state->capture->photoFrame)) != kResultOk) {
    return r;
  }
  // A frame that cannot be decoded at the new size draws nothing; the
  // mode itself stands.
  if (mode == kCameraModePhotoFrame && resized) ImxCameraFrame_Reload(state);
  // The size, format and mode that GetInfo reports are written after the last step that can fail,
  // so an error return leaves the earlier ones in place.
  state->info.previewWidth = previewWidth;
  state->info.previewHeight = previewHeight;
  state->info.inputFormat = inputFormat;
  state->info.mode = mode;
  // A panorama in progress keeps reporting its settings.
  if (!state->panorama || !state->panorama->stitcher) std::memset(state->info.panorama, 0, sizeof state->info.panorama);
  return kResultOk;
}

ResultCode ImxCameraZoomSet(ImxSession* session, int32_t zoom) {
  // Zoom is in thousandths: 1500 means 1.5 times, 1000 is unscaled, and 999 is refused because the
  // camera only enlarges.
  if (zoom < kCameraZoomNone) return kResultBadArgument;
  ImxCameraState* state = ImxCamera_State(session);
  if (!state || session->data->ownerId != kComponentCameraSession) return kResultBadArgument;
  // ModeSet puts the zoom back to 1000 on entering a panorama, and this refusal keeps it there.
  if (state->mode == kCameraModePanorama) return kResultNotSupported;
  state->info.zoom = zoom;
  return kResultOk;
}

ResultCode ImxCameraThumbnailSet(ImxSession* session, int32_t room, int32_t wanted, int32_t maxWidth,
                                 int32_t maxHeight) {
  if (!session || !session->data) return kResultBadArgument;
  if (room > kCameraMaxExifRoom) return kResultBadArgument;
  ImxThumbnailSettings& t = session->data->thumbnails;
  t.enabled = 1;
  // Too little room is raised, too much is refused: 500 becomes 1024, 2000 stays, and 70000 has
  // already failed above.
  t.exifRoom = room < kCameraMinExifRoom ? kCameraMinExifRoom : room;
  t.wanted = wanted;
  // This is a plain lower bound of 4: 3 becomes 4, 4 stays 4 and 5 stays 5.
  t.maxWidth = maxWidth < kCameraMinThumbnailSide + 1 ? kCameraMinThumbnailSide : maxWidth;
  t.maxHeight = maxHeight < kCameraMinThumbnailSide + 1 ? kCameraMinThumbnailSide : maxHeight;
  return kResultOk;
}

void ImxCamera_DropThumbnail(ImxCameraState* state) {
  if (state->thumbStream) Stream_Close(state->thumbStream);
  state->thumbStream = nullptr;
  // The null result pointer asks for the maker's work to be discarded. Both fields are cleared so
  // that a later call cannot close or finish the same object twice.
  ThumbMaker_Finish(state->thumbMaker, nullptr);
  state->thumbMaker = nullptr;
}

void ImxCamera_ReleaseState(ImxSessionData* data) {
  auto* state = static_cast<ImxCameraState*>(data->variant);
  if (!state) return;
  // Copied out because the state itself is the last block returned to this budget.
  MemBudget* budget = state->budget;
  MemBudget_SetLowMemoryHandler(budget, nullptr, nullptr, nullptr);
  ImxCameraPanorama_Leave(state);
  ImxCamera_DropThumbnail(state);
  ExifWriter_Destroy(state->exifWriter);
  FreeCaptureRecord(state);
  Color_FreeYCbCrTables(budget, state->ycbcr);
  MemBudget_Free(budget, state->targetPath);
  MemBudget_Free(budget, state->tempPath);
  MemBudget_Free(budget, state->preview);
  MemBudget_Free(budget, state);
  // With the pointer cleared, ImxCamera_State returns null and a late redraw stops at its first
  // check.
  data->variant = nullptr;
}

ResultCode ImxCamera_Redraw(ImxSessionData* data, intptr_t) {
  auto* state = data ? static_cast<ImxCameraState*>(data->variant) : nullptr;
  if (!state) return kResultBadArgument;
  ImxDocument* document = data->document;
  const ImxOutputWords& out = document->output;
  // Having nothing to draw counts as success, and so does a preview wider than the output, which
  // is skipped rather than cropped.
  if (!state->preview || !out.outputCopy || out.width < state->previewWidth) return kResultOk;
  // The right and bottom edges are the halved offset plus the full size, so the rectangle keeps
  // the preview's exact size. An output 801 wide with a 640 preview gives 161 >> 1 = 80 and 720,
  // the odd pixel staying on the right.
  const Rect rect = {(out.width - state->previewWidth) >> 1, (out.height - state->previewHeight) >> 1,
                     ((out.width - state->previewWidth) >> 1) + state->previewWidth,
                     ((out.height - state->previewHeight) >> 1) + state->previewHeight};
  const int64_t bytes = Image_RowStride(state->previewWidth, PixelFormat_BitsPerPixel(out.pixelFormat)) *
                        state->previewHeight;
  int32_t size = static_cast<int32_t>(bytes), value = 0;
  uint8_t* buffer = nullptr;
  ResultCode r = out.acquire(&buffer, &size, &value, &rect, out.outputCopy);
  if (r != kResultOk) return r;
  // The size is passed in as the request and read back as what was granted, so a short buffer is
  // caught before any row is written.
  if (!buffer || size < bytes) r = kResultNoMemory;
  if (r == kResultOk) r = FillOutput(state, buffer, out.pixelFormat);
  if (r == kResultOk && document->canvasMode != 0) r = out.present(buffer, &rect, out.outputCopy);
  // Once acquire has succeeded, release runs on every path, including a short buffer or a failed
  // fill, and gets back the value acquire supplied.
  out.release(buffer, out.outputCopy, value);
  return r;
}
