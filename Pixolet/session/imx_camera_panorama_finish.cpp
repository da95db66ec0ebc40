// The panorama's JPEG after stitching: the writer's small preview, the
// lossless crop and turn through the JPEG transformer, the trailer, and
// the replacement of the target.
#include <algorithm>
#include <cstring>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/jpeg_transform.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/session/imx_camera_panorama.h"
#include "Pixolet/session/jpeg_patch.h"
#include "platform/files/files.h"

namespace {

// Turns the stitched JPEG into the delivered panorama and prepares its thumbnail. While rows are
// being written, the writer opens a preview, samples rows into it and closes it, which hands the
// preview's memory stream to the camera state; this has to happen before ImxCameraPanorama_Finish
// for the thumbnail to follow the picture. Finish loads the picture into memory, crops it, turns
// it if the sweep was horizontal, appends the trailer and renames the temporary file. Each
// lossless step reads a memory copy and writes over the picture's own place, so load, write back
// and unload keep that order. One result code runs through the chain, and the first failure skips
// the steps after it.
constexpr int32_t kBgrBytes = 3;
// Rows of the largest baseline MCU: an encoder writes a band of rows only
// once it is complete, so the preview is padded up to it before it ends.
constexpr int32_t kMcuRows = 16;

// ---- Preview ---------------------------------------------------------------------

void DropPreview(ImxCameraWriter* writer) {
  // The encoder goes first because it was opened on previewStream and must not outlive it. Each
  // pointer is cleared after its release, so a second call finds neither encoder nor stream to
  // release again.
  if (writer->previewEncoder) writer->previewEncoder->table->Release(writer->previewEncoder);
  writer->previewEncoder = nullptr;
  if (writer->previewStream) Stream_Close(writer->previewStream);
  writer->previewStream = nullptr;
  Plat_Free(nullptr, writer->previewRow);
  writer->previewRow = nullptr;
}

// Encodes whatever previewRow holds and leaves that buffer unchanged, which is what lets
// PadPreview repeat the last row by calling this again. The 24-bit format needs one plane, so the
// other two stay null with stride 0.
ResultCode WritePreviewRow(ImxCameraWriter* writer) {
  const uint8_t* planes[3] = {writer->previewRow, nullptr, nullptr};
  const int32_t strides[3] = {static_cast<int32_t>(Image_RowStride(writer->previewWidth, 24)), 0, 0};
  // In: the number of rows offered; out: the number the encoder took. A success that took no row
  // still counts as a failure, otherwise previewRowsWritten would run ahead of the encoder.
  int32_t taken = 1;
  const ResultCode r = CodecComponent_Table(writer->previewEncoder)
                           ->WriteRows(writer->previewEncoder, planes, strides, &taken);
  if (r != kResultOk) return r;
  if (taken != 1) return kResultFailed;
  ++writer->previewRowsWritten;
  return kResultOk;
}

// The last band of rows completed with copies of the last row, within the
// height the encoder was given.
ResultCode PadPreview(ImxCameraWriter* writer) {
  const int32_t rows = writer->previewRowsWritten;
  // With 21 rows written and a preview height of 40 the band ends at (21 + 15) / 16 * 16 = 32, so
  // 11 copies are added. With a height of 25 it ends at 25, because the encoder was not promised
  // more rows.
  const int32_t band = std::min((rows + kMcuRows - 1) / kMcuRows * kMcuRows, writer->previewHeight);
  for (int32_t i = rows; i < band; ++i) {
    const ResultCode r = WritePreviewRow(writer);
    if (r != kResultOk) return r;
  }
  // WritePreviewRow counted the copies too; the count goes back to the real picture rows. After a
  // failed copy it stays raised, so a caller that needs the real number reads it beforehand.
  writer->previewRowsWritten = rows;
  return kResultOk;
}

// ---- Files and streams -------------------------------------------------------------

// Where the panorama is: the temporary file, or the caller's stream with
// the length of the panorama in it.
struct Picture {
  // Null selects the stream form: the helpers below test this pointer to decide whether they open
  // and close a file themselves or use the caller's stream, which they leave open.
  const WCHAR* path;
  Stream* stream;
  // Used by the stream form to know where the panorama ends. WriteBack updates it after each step,
  // since a stream may still hold older bytes behind a shorter result.
  int32_t length;
};

// A budget allocation owned by whoever called Load, to be returned through Unload with the same
// budget.
struct Block {
  uint8_t* bytes;
  int32_t size;
};

// The bytes are stored in `out` before the seek and the read, so after a failure there the block
// still owns memory and the caller has to unload it. A short read counts as a failure; no partial
// picture is passed on.
ResultCode ReadInto(MemBudget* budget, Stream* stream, int32_t size, Block* out) {
  if (size <= 0) return kResultReadFailed;
  out->bytes = static_cast<uint8_t*>(MemBudget_Alloc(budget, size, 0));
  if (!out->bytes) return kResultNoMemory;
  out->size = size;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  return Stream_Read(stream, out->bytes, size) == size ? kResultOk : kResultReadFailed;
}

// The whole picture into a budget block.
ResultCode Load(MemBudget* budget, const Picture& picture, Block* out) {
  *out = Block{};
  // The length limits the read here, not the stream's size: after the crop, bytes of the longer
  // uncropped picture may still follow the valid part.
  if (!picture.path) return ReadInto(budget, picture.stream, picture.length, out);
  Stream* file = Stream_OpenFile(picture.path, kOpenRead);
  if (!file) return kResultOpenFailed;
  const ResultCode r = ReadInto(budget, file, Stream_GetSize(file), out);
  Stream_Close(file);
  return r;
}

void Unload(MemBudget* budget, Block* block) {
  MemBudget_Free(budget, block->bytes);
  *block = Block{};
}

// The frame size of a JPEG in a stream, checked: 3 for anything that is
// not a JPEG with a positive size.
ResultCode FrameSize(Stream* stream, int32_t* width, int32_t* height) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  FileType type = kFileTypeUnknown;
  int32_t size[2] = {};
  // The size comes from the file's own header rather than from the stitcher. Callers divide by it
  // and clamp against it, which is why sizes below 1 are refused afterwards.
  const ResultCode r = FileType_GetInfo(stream, &type, size, nullptr);
  if (r != kResultOk) return r;
  if (type != kFileTypeJpeg || size[0] < 1 || size[1] < 1) return kResultNotSupported;
  *width = size[0];
  *height = size[1];
  return kResultOk;
}

using LosslessStep = ResultCode (*)(ComponentManager*, Stream*, Stream*, const void*, const uint8_t*, int32_t);

// CropStep and TurnStep give both operations one signature, so that WriteBack and ReplaceThumbnail
// can run either. Here `arg` must point to a Rect in the coordinates of the source picture;
// TurnStep ignores its argument.
ResultCode CropStep(ComponentManager* m, Stream* in, Stream* out, const void* arg, const uint8_t* h, int32_t n) {
  return ImxCamera_PanoramaCrop(m, in, out, static_cast<const Rect*>(arg), h, n);
}

ResultCode TurnStep(ComponentManager* m, Stream* in, Stream* out, const void*, const uint8_t* h, int32_t n) {
  return ImxCamera_PanoramaRotate(m, in, out, kOrientRotate270, h, n);
}

// The block through one lossless step back into the picture's place,
// which then holds exactly the result.
ResultCode WriteBack(ComponentManager* manager, Picture* picture, const Block& block, LosslessStep step,
                     const void* arg, const uint8_t* header, int32_t headerLength) {
  // The source is the memory copy because the target is the very place the picture was read from.
  // The block must stay allocated until this stream is closed at the end.
  Stream* source = Stream_OpenMemory(block.bytes, block.size);
  if (!source) return kResultNoMemory;
  Stream* target = picture->path ? Stream_OpenFile(picture->path, kOpenReadWriteCreate) : picture->stream;
  ResultCode r = target ? kResultOk : kResultOpenFailed;
  if (r == kResultOk && !picture->path && Stream_Seek(target, kSeekBegin, 0) != 0) r = kResultSeekFailed;
  if (r == kResultOk) r = step(manager, source, target, arg, header, headerLength);
  if (r == kResultOk) {
    // The position after the step is the result's length. A step that reports success but wrote
    // nothing is turned into a write failure, so an empty picture never reaches the next step.
    picture->length = Stream_Tell(target);
    if (picture->length <= 0) r = kResultWriteFailed;
  }
  // The file is closed even when the step failed. A failing close may mean data that never reached
  // the disk, so it becomes a write failure, but it does not hide an earlier error.
  if (picture->path && target && !Stream_Close(target) && r == kResultOk) r = kResultWriteFailed;
  Stream_Close(source);
  return r;
}

ResultCode AppendTrailer(const Picture& picture) {
  Stream* target = picture.path ? Stream_OpenFile(picture.path, kOpenReadWrite) : picture.stream;
  if (!target) return kResultOpenFailed;
  // A file is extended at its end. A stream is positioned at the tracked length instead, as its
  // real end may lie further on; after the write its position is just behind the trailer.
  ResultCode r = Stream_Seek(target, picture.path ? kSeekEnd : kSeekBegin, picture.path ? 0 : picture.length) == 0
                     ? kResultOk
                     : kResultSeekFailed;
  if (r == kResultOk && Stream_Write(target, kPanoramaTrailer, kPanoramaTrailerBytes) != kPanoramaTrailerBytes) {
    r = kResultWriteFailed;
  }
  if (picture.path && !Stream_Close(target) && r == kResultOk) r = kResultWriteFailed;
  return r;
}

// ---- Thumbnail ----------------------------------------------------------------------

void DropThumbStream(ImxCameraState* state) {
  if (state->thumbStream) Stream_Close(state->thumbStream);
  state->thumbStream = nullptr;
}

// The kept preview through one lossless step into a new memory stream that
// replaces it. The preview is only the thumbnail: one that cannot be made
// is dropped, and the EXIF step makes its thumbnail from the file.
void ReplaceThumbnail(ImxCameraState* state, LosslessStep step, const void* arg) {
  // The old preview is dropped whether or not the step works: once the picture is cropped or
  // turned, an unchanged thumbnail would no longer match it. Failures stay inside this function
  // and do not fail the panorama.
  Stream* source = state->thumbStream;
  if (!source) return;
  Stream* out = Stream_OpenMemory(nullptr, 0);
  ResultCode r = out ? kResultOk : kResultNoMemory;
  if (r == kResultOk && Stream_Seek(source, kSeekBegin, 0) != 0) r = kResultSeekFailed;
  if (r == kResultOk) r = step(state->manager, source, out, arg, nullptr, 0);
  if (r == kResultOk && Stream_Tell(out) <= 0) r = kResultWriteFailed;
  DropThumbStream(state);
  if (r == kResultOk) {
    state->thumbStream = out;  // its position is its size
  } else if (out) {
    Stream_Close(out);
  }
}

// The picture's crop scaled to the preview's size.
void CropThumbnail(ImxCameraState* state, const Rect& crop, int32_t width, int32_t height) {
  int32_t tw = 0, th = 0;
  if (!state->thumbStream || FrameSize(state->thumbStream, &tw, &th) != kResultOk) {
    DropThumbStream(state);
    return;
  }
  // Each edge is scaled by preview size over picture size and rounded down. For a picture 5000
  // wide and a preview 156 wide, left 320 gives 9 and right 4800 gives 149. The products are
  // formed in 64 bits so that large pictures do not overflow, and the caller has already made sure
  // that width and height are positive.
  const Rect rect = {static_cast<int32_t>(int64_t{crop.left} * tw / width),
                     static_cast<int32_t>(int64_t{crop.top} * th / height),
                     static_cast<int32_t>(int64_t{crop.right} * tw / width),
                     static_cast<int32_t>(int64_t{crop.bottom} * th / height)};
  // Rounding can close up a very narrow crop, for example left 10 and right 30 both become 0 at
  // that scale. Such a thumbnail is dropped, since an empty rectangle cannot be cropped.
  if (rect.right <= rect.left || rect.bottom <= rect.top) {
    DropThumbStream(state);
    return;
  }
  ReplaceThumbnail(state, CropStep, &rect);
}

// The APP1 placeholder of the ExifWriter as header bytes (none when the
// EXIF room is not reserved); the writer then knows the file carries it.
void Placeholder(ImxCameraState* state, const ImxThumbnailSettings& thumbnails, uint8_t** bytes, int32_t* length) {
  *bytes = nullptr;
  *length = 0;
  if (!state->exifWriter || !thumbnails.enabled || thumbnails.exifRoom == 0) return;
  // Failing to get the placeholder is no error: the panorama is then written without a header.
  if (ExifWriter_GetBuffer(state->exifWriter, bytes, length) != kResultOk || !*bytes) {
    *bytes = nullptr;
    *length = 0;
    return;
  }
  ExifWriter_SetHasApp1(state->exifWriter, 1);
}

// ---- Transformer ------------------------------------------------------------------------

ResultCode OpenTransformer(ComponentManager* manager, Stream* source, Stream* destination, const uint8_t* header,
                           int32_t headerLength, ComponentObject** out) {
  *out = nullptr;
  uint32_t ids[kLookupMaxMatches] = {};
  if (!manager || !source || !destination) return kResultBadArgument;
  ResultCode r = ComponentLookup_FindByType(manager, kMainTypeTransformer | kSubTypeJpeg, ids, kLookupMaxMatches);
  if (r != kResultOk) return r;
  if (ids[0] == 0) return kResultNotSupported;
  ComponentObject* transformer = nullptr;
  r = ComponentManager_CreateComponent(manager, ids[0], &transformer);
  if (r != kResultOk) return r;
  if (!transformer) return kResultNotSupported;
  *out = transformer;
  const TransformerInterface* t = CodecComponent_TransformerTable(transformer);
  TransformOpenParams params = {kPanoramaTransformMemory, source, destination};
  // The component is already in `out` at this point, so callers release it after a failed Open or
  // SetProperty as well. The properties are set on the opened transformer, before the caller
  // starts the actual step.
  r = t->component.Open(transformer, &params);
  // The crop and the turn change the picture's size.
  int32_t sizeCheckOff = 1;
  if (r == kResultOk) r = t->SetProperty(transformer, kTransformPropSizeCheckOff, &sizeCheckOff, kCodecSizeWord);
  if (r == kResultOk && header && headerLength > 0) {
    r = t->SetProperty(transformer, kTransformPropHeaderBytes, const_cast<uint8_t*>(header), headerLength);
  }
  return r;
}

}  // namespace

// ---- Preview ---------------------------------------------------------------------------

ResultCode ImxCameraPanorama_OpenPreview(ImxCameraWriter* writer, int32_t width, int32_t height) {
  ImxCameraState* state = ImxCamera_State(writer->session);
  if (!state || state->mode != kCameraModePanorama) return kResultOk;
  const ImxThumbnailSettings& thumbnails = writer->session->data->thumbnails;
  // The width limit must be at least 1: with a negative one the halving loop below would never
  // end, because a width of 0 still exceeds it.
  if (!thumbnails.enabled || !thumbnails.wanted || thumbnails.maxWidth < 1) return kResultOk;
  int32_t factor = 1, w = width, h = height;
  // A width of 5000 with a limit of 160 is halved five times to 156, so the factor is 32. Halving
  // rounds down, which keeps the last sampled pixel, 155 * 32 = 4960, inside the row.
  while (w > thumbnails.maxWidth) {
    factor *= 2;
    w /= 2;
    h /= 2;
  }
  // A wide but very low picture can lose its height here: 20 rows divided by 32 leave none, and
  // the preview is skipped without an error.
  if (w < 1 || h < 1) return kResultOk;
  writer->previewStream = Stream_OpenMemory(nullptr, kPanoramaPreviewStreamBytes);
  writer->previewRow = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(Image_RowStride(w, 24))));
  if (!writer->previewStream || !writer->previewRow) {
    DropPreview(writer);  // no preview; the panorama goes on
    return kResultOk;
  }
  ComponentManager* manager = writer->session->manager;
  ComponentObject* encoder = nullptr;
  ResultCode r = ComponentManager_CreateComponent(manager, ImxCamera_ChooseEncoder(manager), &encoder);
  if (r != kResultOk) encoder = nullptr;
  if (r == kResultOk && !encoder) r = kResultNotSupported;
  // Stored before Open, so that DropPreview also releases an encoder whose Open failed.
  writer->previewEncoder = encoder;
  EncoderOpenParams params = {writer->previewStream, w, h, kPixelFormatBgr24, kCameraPelsPerMeter,
                              kCameraPelsPerMeter};
  if (r == kResultOk) r = encoder->table->Open(encoder, &params);
  if (r != kResultOk) {
    DropPreview(writer);
    return r;
  }
  writer->previewFactor = factor;
  writer->previewWidth = w;
  writer->previewHeight = h;
  writer->previewRowsWritten = 0;
  return kResultOk;
}

void ImxCameraPanorama_PreviewRows(ImxCameraWriter* writer, const uint8_t* rows, int32_t count, int32_t first) {
  if (!writer->previewEncoder) return;
  const int32_t f = writer->previewFactor;
  for (int32_t i = 0; i < count; ++i) {
    // The test uses the absolute row index, so the choice does not depend on how the rows are
    // split into calls. With f = 8, first = 20 and count = 10 only row 24 is taken.
    if ((first + i) % f != 0) continue;
    // One more row can qualify than the encoder expects: 100 rows with f = 8 give a preview height
    // of 12, but rows 0 to 96 are 13 candidates. The surplus one is left out.
    if (writer->previewRowsWritten >= writer->previewHeight) return;
    const uint8_t* row = rows + int64_t{i} * writer->stride;
    for (int32_t x = 0; x < writer->previewWidth; ++x) {
      std::memcpy(writer->previewRow + x * kBgrBytes, row + int64_t{x} * f * kBgrBytes, kBgrBytes);
    }
    if (WritePreviewRow(writer) != kResultOk) {
      DropPreview(writer);
      return;
    }
  }
}

void ImxCameraPanorama_ClosePreview(ImxCameraWriter* writer, int32_t keep) {
  if (!writer->previewStream) return;
  ImxCameraState* state = ImxCamera_State(writer->session);
  // Taken before padding, because this is the height of real picture rows that the JPEG has to
  // state at the end.
  const int32_t rows = writer->previewRowsWritten;
  // The conditions run from left to right, so the padding is encoded only for a preview that is
  // wanted, has a state to receive it and holds at least one row.
  bool kept = keep && state && rows > 0 && writer->previewEncoder && PadPreview(writer) == kResultOk;
  // The encoder is released before the stream is patched, so nothing else is working on the stream
  // by then. A release that reports a failure makes the preview unusable.
  if (writer->previewEncoder && writer->previewEncoder->table->Release(writer->previewEncoder) != kResultOk) {
    kept = false;
  }
  writer->previewEncoder = nullptr;
  Stream* stream = writer->previewStream;
  writer->previewStream = nullptr;
  // The encoder was opened with the planned height; if that was 40 and only 21 rows arrived, the
  // header must say 21 or the padding would show.
  if (kept) kept = Jpeg_PatchHeight(stream, rows) == kResultOk;
  const int32_t size = Stream_GetSize(stream);
  if (kept) kept = size > 0 && Stream_Seek(stream, kSeekBegin, size) == 0;
  if (kept) {
    DropThumbStream(state);
    state->thumbStream = stream;  // its position is its size
  } else {
    Stream_Close(stream);
  }
  // Encoder and stream pointers are already null here, so this only frees the row buffer and
  // leaves the kept stream alone.
  DropPreview(writer);
}

// ---- Lossless steps -----------------------------------------------------------------------

ResultCode ImxCamera_PanoramaCrop(ComponentManager* manager, Stream* source, Stream* destination, const Rect* rect,
                                  const uint8_t* header, int32_t headerLength) {
  if (!rect) return kResultBadArgument;
  ComponentObject* transformer = nullptr;
  ResultCode r = OpenTransformer(manager, source, destination, header, headerLength, &transformer);
  if (r == kResultOk) r = CodecComponent_TransformerTable(transformer)->CopyRegion(transformer, rect);
  // Released after failures too, as OpenTransformer may hand back a component together with an
  // error.
  if (transformer) transformer->table->Release(transformer);
  return r;
}

ResultCode ImxCamera_PanoramaRotate(ComponentManager* manager, Stream* source, Stream* destination, uint32_t code,
                                    const uint8_t* header, int32_t headerLength) {
  ComponentObject* transformer = nullptr;
  ResultCode r = OpenTransformer(manager, source, destination, header, headerLength, &transformer);
  if (r == kResultOk) {
    r = CodecComponent_TransformerTable(transformer)->TransformImage(transformer, static_cast<int32_t>(code));
  }
  if (transformer) transformer->table->Release(transformer);
  return r;
}

// ---- Finishing -------------------------------------------------------------------------------

ResultCode ImxCameraPanorama_Finish(ImxSession* session, ImxCameraState* state, Rect crop) {
  // A non-empty target path selects the file form; otherwise the caller's stream is both source
  // and destination of the lossless steps.
  const bool toFile = state->targetPath && state->targetPath[0];
  Picture picture = {toFile ? state->tempPath : nullptr, toFile ? nullptr : state->callerStream, 0};
  if (!toFile) {
    if (!picture.stream) return kResultBadArgument;
    picture.length = Stream_GetSize(picture.stream);
  }
  const ImxThumbnailSettings& thumbnails = session->data->thumbnails;
  const bool vertical = state->panorama->direction == kPanoramaVertical;
  Block block = {};
  ResultCode r = Load(state->budget, picture, &block);
  int32_t width = 0, height = 0;
  // A temporary view of the loaded bytes, just to read the frame size; it is closed before the
  // block is used again or freed.
  Stream* view = r == kResultOk ? Stream_OpenMemory(block.bytes, block.size) : nullptr;
  if (r == kResultOk) r = view ? FrameSize(view, &width, &height) : kResultNoMemory;
  if (view) Stream_Close(view);
  // The rectangle comes from the stitcher, the size from the file: the
  // crop stays inside the picture and is never empty.
  crop = {std::max(crop.left, 0), std::max(crop.top, 0), std::min(crop.right, width), std::min(crop.bottom, height)};
  if (r == kResultOk && (crop.right <= crop.left || crop.bottom <= crop.top)) r = kResultStitchFailed;
  if (r == kResultOk) CropThumbnail(state, crop, width, height);
  uint8_t* header = nullptr;
  int32_t headerLength = 0;
  // The header goes into the last lossless step only: the crop for a vertical sweep, the turn for
  // a horizontal one, whose crop therefore runs with no header.
  if (r == kResultOk && vertical) Placeholder(state, thumbnails, &header, &headerLength);
  if (r == kResultOk) r = WriteBack(state->manager, &picture, block, CropStep, &crop, header, headerLength);
  Unload(state->budget, &block);
  // A horizontal sweep was written as columns: turned upright now.
  if (r == kResultOk && !vertical) {
    ReplaceThumbnail(state, TurnStep, nullptr);
    Placeholder(state, thumbnails, &header, &headerLength);
    // The cropped result is read again, since the first block still held the uncropped picture and
    // has been freed. The turn swaps the sides: a crop of 1200 x 7978 becomes 7978 x 1200.
    r = Load(state->budget, picture, &block);
    if (r == kResultOk) r = WriteBack(state->manager, &picture, block, TurnStep, nullptr, header, headerLength);
    Unload(state->budget, &block);
  }
  // Appended after the last lossless step, because each step rewrites the picture from its start.
  if (r == kResultOk) r = AppendTrailer(picture);
  // The finished file replaces the target in one step.
  if (r == kResultOk && toFile &&
      !MoveFileExW(state->tempPath, state->targetPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    r = kResultRenameFailed;
  }
  return r;
}
