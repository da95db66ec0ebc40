// The capture writer: the encoder of one camera output and its stream.
#include <cstring>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/imx_camera_panorama.h"
#include "Pixolet/session/jpeg_patch.h"

namespace {

// Tears down a writer whose opening failed part way, so the encoder and the stream are each tested
// before use. The encoder goes before the stream because it was opened on that stream. A caller's
// stream is left open.
void Discard(ImxCameraWriter* writer) {
  ImxCameraPanorama_ClosePreview(writer, 0);
  if (writer->encoder) writer->encoder->table->Release(writer->encoder);
  if (writer->stream && !writer->callerStream) Stream_Close(writer->stream);
  Plat_Free(nullptr, writer);
}

ResultCode OpenEncoder(ImxCameraWriter* writer, int32_t width, int32_t height, int32_t quality) {
  ComponentManager* manager = writer->session->manager;
  ResultCode r = ComponentManager_CreateComponent(manager, ImxCamera_ChooseEncoder(manager), &writer->encoder);
  if (r != kResultOk) {
    // Cleared so that Discard does not release an encoder that was never made.
    writer->encoder = nullptr;
    return r;
  }
  EncoderOpenParams params = {writer->stream, width, height, kPixelFormatBgr24, kCameraPelsPerMeter,
                              kCameraPelsPerMeter};
  r = writer->encoder->table->Open(writer->encoder, &params);
  if (r != kResultOk) return r;
  // Quality is set once the encoder is open. If this fails, the open encoder stays in the writer
  // and OpenWriter hands both to Discard.
  return CodecComponent_Table(writer->encoder)->SetProperty(writer->encoder, kCodecPropQuality, &quality,
                                                            kCodecSizeWord);
}

// With callerStream 0 the stream belongs to this function from the call on: a failure closes it,
// here when memory runs out and in Discard later. With callerStream 1 a failure leaves the stream
// open for its owner.
ResultCode OpenWriter(Stream* stream, int32_t callerStream, int32_t width, int32_t height, int32_t quality,
                      ImxSession* session, ImxCameraWriter** out) {
  *out = nullptr;
  auto* writer = static_cast<ImxCameraWriter*>(Plat_Alloc(nullptr, sizeof(ImxCameraWriter)));
  if (!writer) {
    if (!callerStream) Stream_Close(stream);
    return kResultNoMemory;
  }
  // The zero fill is what lets Discard tell the parts that were made from those that were not.
  std::memset(writer, 0, sizeof(*writer));
  writer->stream = stream;
  writer->callerStream = callerStream;
  writer->session = session;
  writer->width = width;
  writer->stride = static_cast<int32_t>(Image_RowStride(width, 24));
  // The panorama's preview encoder comes first.
  ResultCode r = ImxCameraPanorama_OpenPreview(writer, width, height);
  if (r == kResultOk) r = OpenEncoder(writer, width, height, quality);
  if (r != kResultOk) {
    Discard(writer);
    return r;
  }
  *out = writer;
  return kResultOk;
}

// Reopens a finished file to write the height into it. Stream_Close answers nonzero on success,
// and a patch failure is reported ahead of a close failure.
ResultCode PatchFileHeight(const WCHAR* path, int32_t height) {
  Stream* file = Stream_OpenFile(path, kOpenReadWrite);
  if (!file) return kResultOpenFailed;
  const ResultCode r = Jpeg_PatchHeight(file, height);
  const int32_t closed = Stream_Close(file);
  return r != kResultOk ? r : closed ? kResultOk : kResultWriteFailed;
}

}  // namespace

ResultCode ImxCamera_OpenWriterFile(const WCHAR* path, int32_t width, int32_t height, int32_t quality,
                                    ImxSession* session, ImxCameraWriter** out) {
  if (!path || !session || !out) return kResultBadArgument;
  Stream* stream = Stream_OpenFile(path, kOpenReadWriteCreate);
  if (!stream) return kResultOpenFailed;
  // The 0 marks the stream as the writer's own, to be closed by Discard or ImxCamera_CloseWriter.
  return OpenWriter(stream, 0, width, height, quality, session, out);
}

ResultCode ImxCamera_OpenWriterStream(Stream* stream, int32_t width, int32_t height, int32_t quality,
                                      ImxSession* session, ImxCameraWriter** out) {
  if (!stream || !session || !out) return kResultBadArgument;
  return OpenWriter(stream, 1, width, height, quality, session, out);
}

ResultCode ImxCamera_WriterWrite(ImxCameraWriter* writer, const uint8_t* rows, int32_t count) {
  if (!writer || !writer->encoder || !rows) return kResultBadArgument;
  const uint8_t* planes[3] = {rows, nullptr, nullptr};
  const int32_t strides[3] = {writer->stride, 0, 0};
  // Goes in as the rows offered and comes back as the rows accepted. With 16 offered and 10 taken,
  // the preview gets 10 rows, rowsWritten grows by 10 and the call answers kResultFailed.
  int32_t taken = count;
  const ResultCode r = CodecComponent_Table(writer->encoder)->WriteRows(writer->encoder, planes, strides, &taken);
  if (r != kResultOk) return r;
  // Runs before rowsWritten is advanced, so the preview is told the index of this band's first
  // row.
  ImxCameraPanorama_PreviewRows(writer, rows, taken, writer->rowsWritten);
  writer->rowsWritten += taken;
  // An encoder that takes fewer rows than it was given has all it wants.
  return taken == count ? kResultOk : kResultFailed;
}

// Finishes the preview, then the encoder, then the stream, and patches the height last, when the
// number of rows written is final. Past the NULL check the writer is freed whatever the result, so
// the caller must drop its pointer even after a failure.
ResultCode ImxCamera_CloseWriter(const WCHAR* path, ImxCameraWriter* writer, int32_t patchHeight) {
  if (!writer) return kResultBadArgument;
  ImxCameraPanorama_ClosePreview(writer, patchHeight);
  ResultCode r = writer->encoder ? writer->encoder->table->Release(writer->encoder) : kResultOk;
  writer->encoder = nullptr;
  // Stream_Close stands before the test of r, so the stream is closed even when the encoder
  // failed; that earlier failure is then the one kept.
  if (writer->stream && !writer->callerStream && !Stream_Close(writer->stream) && r == kResultOk) {
    r = kResultWriteFailed;
  }
  // The caller's stream is still open: its height is patched in place.
  if (r == kResultOk && patchHeight) {
    // A path wins over the caller's stream. The writer's own stream is closed by now, so the file
    // can be opened again by name.
    if (path) {
      r = PatchFileHeight(path, writer->rowsWritten);
    } else if (writer->callerStream && writer->stream) {
      r = Jpeg_PatchHeight(writer->stream, writer->rowsWritten);
    }
  }
  writer->stream = nullptr;
  Plat_Free(nullptr, writer);
  return r;
}
