// The five exports of Pixolet. Each turns the library's ResultCode into 1
// (success) or 0; a handle lives from Init to Uninit, one per photo.
#include <cstring>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/convert_session.h"
#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/save_file.h"
#include "Pixolet/session/view_session.h"

namespace {

// The memory limit of the engine's budget (1,310,720 KiB) and the view
// session's key panning unit.
constexpr int32_t kHandleMemoryLimitKiB = 0x140000;
constexpr int32_t kHandleViewStep = 1;

// SaveFile's camera settings: room for the APP1 segment, the thumbnail
// limits, the preview the session keeps, and the thumbnail made from the
// file when no capture thumbnail went in.
constexpr int32_t kSaveExifRoom = 16384;
constexpr int32_t kSaveThumbMaxWidth = 240, kSaveThumbMaxHeight = 180;
constexpr int32_t kSavePreviewWidth = 160, kSavePreviewHeight = 120;
constexpr int32_t kSaveFallbackThumbWidth = 120, kSaveFallbackThumbHeight = 90;
// ResizeFile copies its source path into a buffer of this many WCHARs.
constexpr size_t kResizePathChars = 260;

struct Registration {
  uint32_t id, mainType, subType, priority;
  ComponentCreateFn creator;
};

// The two JPEG decoders share type, subtype and priority, as do the two encoders, so only their
// ids and their order here tell them apart. The exports below create their sessions by id.
constexpr Registration kRegistrations[] = {
    {kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority, JpegDecoderComp_Create},
    {kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority, JpegEncoderComp_Create},
    {kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority, IjgDecoderComp_Create},
    {kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority, IjgEncoderComp_Create},
    {kComponentJpegTransformer, kMainTypeTransformer, kSubTypeJpeg, kBuiltInCodecPriority, JpegTransformComp_Create},
    {kComponentCameraSession, kMainTypeSession, kSubTypeSession, 0, ImxCameraSession_Create},
    {kComponentViewSession, kMainTypeSession, kSubTypeSession, 0, ImxViewSession_Create},
    {kComponentConvertSession, kMainTypeSession, kSubTypeSession, 0, ImxConvertSession_Create},
};

// Also unwinds a half-built handle: manager is NULL only when its creation failed. The engine goes
// first because it is reached through the manager, and the handle's own block goes last because
// the engine was configured with a pointer to the settings inside it.
void DestroyHandle(PixHandle* handle) {
  if (handle->manager) {
    ImxEngine_Destroy(handle->manager);
    ComponentManager_Destroy(handle->manager);
  }
  Plat_Free(nullptr, handle);
}

// Steps 1-8 of SaveFile: the capture; the first failure ends them.
ResultCode Capture(ImxSession* s, const WCHAR* path, int width, int height, const void* pixels, PixelFormat format,
                   int quality, float zoom) {
  const ImxCameraTable* camera = ImxCamera_Table(s);
  ImxOpenRecord open;
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenPath;
  open.path = path;
  // Open comes first because the session has no data until it succeeds; each later call runs only
  // while r is still kResultOk.
  ResultCode r = s->table->Open(s, &open);
  if (r == kResultOk) r = camera->ThumbnailSet(s, kSaveExifRoom, 1, kSaveThumbMaxWidth, kSaveThumbMaxHeight);
  if (r == kResultOk) {
    const OutputDesc desc = {width,           height,          format,           nullptr, SaveFile_FillBuffer,
                             SaveFile_CopyOut, SaveFile_AllocBuffer, SaveFile_FreeBuffer, nullptr};
    r = s->table->SetOutput(s, &desc);
  }
  if (r == kResultOk) r = ImxCamera_ModeSetSlot(s)(s, kSavePreviewWidth, kSavePreviewHeight, format, kCameraModePlain, 0);
  int32_t thousandths = 0;
  if (r == kResultOk) r = SaveFile_ZoomToThousandths(zoom, &thousandths);
  if (r == kResultOk) r = camera->ZoomSet(s, thousandths);
  // q stands at function level because CaptureBeginFile takes its address; it stays alive until
  // CaptureEnd has run.
  const int32_t q = quality;
  if (r == kResultOk) r = camera->CaptureBeginFile(s, width, height, format, 1, path, &q);
  // All rows go in one call without a stride or byte count, so pixels must hold height complete
  // rows in the given format.
  if (r == kResultOk) r = camera->CaptureRowsWrite(s, height, static_cast<const uint8_t*>(pixels));
  if (r == kResultOk) r = camera->CaptureEnd(s);
  return r;
}

// Steps 9-11: the EXIF written into the finished photo.
ResultCode WriteExif(ImxSession* s, int width, int height) {
  ExifInfo info;
  char* make = nullptr;
  char* model = nullptr;
  SaveFile_BuildExif(&info, width, height, &make, &model);
  const ResultCode r = s->table->SetExif(s, &info, 1, kSaveFallbackThumbWidth, kSaveFallbackThumbHeight);
  // info.make and info.model may point into these blocks, so they are freed only after SetExif has
  // returned, whether or not it succeeded.
  SaveFile_FreeExifTexts(make, model);
  return r;
}

// Empties the handle's field before releasing, so the handle never names a released session. An
// empty field counts as success, which is how ResizeFile ends after an apply that used up its
// session.
ResultCode ReleaseCurrent(PixHandle* handle) {
  ImxSession* session = handle->currentSession;
  handle->currentSession = nullptr;
  return session ? session->table->Release(session) : kResultOk;
}

// The convert session's own signature of slot 40, which the shared table stores without argument
// types.
typedef ResultCode (*ImxConvertSetOutputSizeFn)(ImxSession* session, int32_t a, int32_t b, const int32_t* size);

}  // namespace

PIXOLET_EXPORT PixHandle* Pixolet_Init() {
  auto* handle = static_cast<PixHandle*>(Plat_Alloc(nullptr, sizeof(PixHandle)));
  if (!handle) return nullptr;
  std::memset(handle, 0, sizeof(*handle));
  if (ComponentManager_Create(nullptr, &handle->manager) != kResultOk) {
    handle->manager = nullptr;
    DestroyHandle(handle);
    return nullptr;
  }
  for (const Registration& r : kRegistrations) {
    ComponentManager_Register(handle->manager, r.id, r.mainType, r.subType, r.priority, r.creator);
  }
  // The engine is handed the address of these settings, so they are filled before Configure and
  // the handle must stay in place until the engine is gone.
  handle->settings = {kHandleMemoryLimitKiB, kHandleViewStep};
  if (ImxEngine_Create(handle->manager) != kResultOk ||
      ImxEngine_Configure(handle->manager, &handle->settings) != kResultOk) {
    DestroyHandle(handle);
    return nullptr;
  }
  return handle;
}

// Runs capture, then EXIF, then release, and answers 1 only when all three succeed. The session is
// parked in the handle, which has room for one, so calls on the same handle must not overlap. The
// unnamed module argument is ignored.
PIXOLET_EXPORT BOOL Pixolet_SaveFile(PixHandle* handle, const WCHAR* path, int width, int height, const void* pixels,
                                     int pixelFormat, int quality, HMODULE, float zoom) {
  if (!handle || !path || !pixels) return 0;
  ComponentObject* object = nullptr;
  if (ComponentManager_CreateComponent(handle->manager, kComponentCameraSession, &object) != kResultOk) return 0;
  handle->currentSession = reinterpret_cast<ImxSession*>(object);
  ImxSession* s = handle->currentSession;
  ResultCode r = Capture(s, path, width, height, pixels, static_cast<PixelFormat>(pixelFormat), quality, zoom);
  if (r == kResultOk) r = WriteExif(s, width, height);
  // Runs after a failure too, since the session was created here; a failing release turns a good
  // save into 0.
  const ResultCode released = ReleaseCurrent(handle);
  return r == kResultOk && released == kResultOk ? 1 : 0;
}

PIXOLET_EXPORT BOOL Pixolet_ResizeFile(PixHandle* handle, const WCHAR* sourcePath, const WCHAR* targetPath, int width,
                                       int height, int quality) {
  // The limit counts the terminator: 259 characters still fit source, 260 are refused.
  if (!handle || !sourcePath || !targetPath || Plat_WcsLen(sourcePath) >= kResizePathChars) return 0;
  WCHAR source[kResizePathChars];
  Plat_WcsCpy(source, sourcePath);
  ComponentObject* object = nullptr;
  if (ComponentManager_CreateComponent(handle->manager, kComponentConvertSession, &object) != kResultOk) return 0;
  handle->currentSession = reinterpret_cast<ImxSession*>(object);
  ImxSession* s = handle->currentSession;
  ImxOpenRecord open;
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenPath;
  open.path = source;
  ResultCode r = s->table->Open(s, &open);
  const int32_t size[2] = {width, height};
  // The slot has to be cast back to its own type before the call. The size is set before Apply,
  // which writes the target.
  if (r == kResultOk) r = reinterpret_cast<ImxConvertSetOutputSizeFn>(s->table->slot40)(s, 1, 2, size);
  if (r == kResultOk) {
    const int32_t q = quality;
    ImxSession* result = nullptr;
    r = s->table->Apply(s, kImxTargetPath, const_cast<WCHAR*>(targetPath), &q, 0, nullptr, nullptr, &result);
    // A successful apply without a target kind released the session; on
    // failure it names the session that survives.
    handle->currentSession = result;
  }
  // When Open or the size step failed, the field still holds s and it is released here.
  const ResultCode released = ReleaseCurrent(handle);
  return r == kResultOk && released == kResultOk ? 1 : 0;
}

PIXOLET_EXPORT void Pixolet_Uninit(PixHandle* handle) {
  if (handle) DestroyHandle(handle);
}

// Needs no handle. The two outputs are written only on success, so after a 0 they keep what the
// caller had in them.
PIXOLET_EXPORT BOOL Pixelet_GetExifInfo(const WCHAR* path, uint16_t* pixelX, uint16_t* pixelY) {
  if (!path || !pixelX || !pixelY) return 0;
  Stream* stream = Stream_OpenFile(path, kOpenRead);
  if (!stream) return 0;
  ExifInfo* record = nullptr;
  const ResultCode r = Exif_ReadFromJpeg(stream, &record, 1);
  // Closed before the result is looked at, so every path past the open closes the stream.
  Stream_Close(stream);
  if (r != kResultOk || !record) return 0;
  *pixelX = record->pixelXDimension;
  *pixelY = record->pixelYDimension;
  Exif_Free(record);
  return 1;
}
