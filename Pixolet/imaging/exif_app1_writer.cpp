/*
 * Keeps one APP1 segment in memory and finally writes it into a JPEG stream. ExifWriter_BuildApp1
 * or ExifWriter_ScanJpeg supplies the segment, ExifWriter_InsertThumb may put a ready thumbnail
 * into it, and ExifWriter_Finish writes it out, first making a thumbnail from the file's own
 * picture when one is wanted and still absent. These calls share the thumbnailInserted flag: a new
 * segment clears it and a successful insertion sets it. The placeholder is a separate buffer that
 * the caller fetches; Finish never looks at it and goes by the hasApp1 flag alone.
 */
#include "Pixolet/imaging/exif_app1_writer.h"

#include <cstring>

#include "Pixolet/codec/exif_edit.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/imaging.h"

namespace {

constexpr uint8_t kApp1Marker[] = {0xFF, 0xE1};
constexpr int32_t kApp1HeadBytes = 4;  // marker and length field
// A thumbnail made from the file is saved by Image_Save, at its quality.
static_assert(kExifFileThumbnailQuality == kImageSaveQuality);

// Takes ownership of `bytes`, which must come from Plat_Alloc without an arena, since the next
// replacement or ExifWriter_Destroy frees them that way. Both callers get here only after their
// builder or reader succeeded, so a failure there leaves the old segment in place.
void ReplaceSegment(ExifWriter* writer, uint8_t* bytes, int32_t length) {
  Plat_Free(nullptr, writer->segment);
  writer->segment = bytes;
  writer->segmentLength = length;
}

// ---- A thumbnail made from the finished file -------------------------------

// The JPEG bytes of a memory stream that a picture was saved into: its
// position after saving is their length.
ResultCode TakeStreamBytes(Stream* memory, uint8_t** bytes, int32_t* length) {
  const int32_t size = Stream_Tell(memory);
  // An empty stream counts as a failure too, so the allocation below has a positive size.
  if (size <= 0 || Stream_Seek(memory, kSeekBegin, 0) != 0) return kResultSeekFailed;
  *bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, size));
  if (!*bytes) return kResultNoMemory;
  // After a short read *bytes goes back to null, because ExifWriter_Finish frees its thumbnail
  // pointer whatever the result and would otherwise free the buffer twice.
  if (Stream_Read(memory, *bytes, size) != size) {
    Plat_Free(nullptr, *bytes);
    *bytes = nullptr;
    return kResultReadFailed;
  }
  *length = size;
  return kResultOk;
}

// The finished file decoded into at most the wanted size and saved again
// as a JPEG (Image_Save: quality kExifFileThumbnailQuality).
ResultCode MakeThumbnailFromFile(ExifWriter* writer, Stream* stream, uint8_t** bytes, int32_t* length) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  // Image_Load receives the addresses of these copies, so whatever it stores there leaves the
  // writer's wanted size alone.
  int32_t width = writer->thumbnailWidth, height = writer->thumbnailHeight;
  Image image = nullptr;
  ResultCode r = Image_Load(writer->blockPool, stream, &width, &height, kImageDecodeTileSize, nullptr, nullptr, &image);
  if (r != kResultOk) return r;
  Stream* memory = Stream_OpenMemory(nullptr, kExifFileThumbnailStreamBytes);
  // A missing memory stream becomes an error code instead of an early return, so the image is
  // still destroyed below.
  r = memory ? Image_Save(image, memory, kFileTypeJpeg, nullptr, nullptr) : kResultOpenFailed;
  if (r == kResultOk) r = TakeStreamBytes(memory, bytes, length);
  // A decoder-backed image reads the file: it goes before the file is edited.
  Image_Destroy(image);
  if (memory) Stream_Close(memory);
  return r;
}

}  // namespace

ExifWriter* ExifWriter_Create(ComponentManager* manager, MemBudget* budget) {
  if (!budget) return nullptr;
  auto* writer = static_cast<ExifWriter*>(MemBudget_Alloc(budget, sizeof(ExifWriter), 0));
  if (!writer) return nullptr;
  // Zero-filling gives null buffers and cleared flags, the state in which ReplaceSegment,
  // ExifWriter_Finish and ExifWriter_Destroy expect a new writer.
  std::memset(writer, 0, sizeof(*writer));
  writer->budget = budget;
  if (BlockPool_CreateWithRegistry(manager, &writer->blockPool) != kResultOk) {
    MemBudget_Free(budget, writer);
    return nullptr;
  }
  return writer;
}

void ExifWriter_Destroy(ExifWriter* writer) {
  if (!writer) return;
  if (writer->blockPool) BlockPool_Destroy(writer->blockPool);
  Plat_Free(nullptr, writer->segment);
  Plat_Free(nullptr, writer->placeholder);
  // The budget is read from the record itself, so the record has to go last.
  MemBudget_Free(writer->budget, writer);
}

ResultCode ExifWriter_SetBuffer(ExifWriter* writer, int32_t length) {
  if (!writer || length < kApp1HeadBytes || length > kApp1MaxSegmentBytes) return kResultBadArgument;
  auto* bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, length));
  if (!bytes) return kResultNoMemory;
  std::memset(bytes, 0, length);
  std::memcpy(bytes, kApp1Marker, sizeof kApp1Marker);
  // The length field counts itself but not the marker: a length of 4 stores 00 02, and the
  // largest, 65537, stores FF FF.
  const int32_t field = length - 2;
  bytes[2] = static_cast<uint8_t>(field >> 8);
  bytes[3] = static_cast<uint8_t>(field);
  // The old placeholder goes only once the new one is complete. A pointer fetched earlier with
  // ExifWriter_GetBuffer is invalid from here on.
  Plat_Free(nullptr, writer->placeholder);
  writer->placeholder = bytes;
  writer->placeholderLength = length;
  return kResultOk;
}

ResultCode ExifWriter_GetBuffer(ExifWriter* writer, uint8_t** bytes, int32_t* length) {
  if (!writer || !bytes || !length) return kResultBadArgument;
  *bytes = writer->placeholder;
  *length = writer->placeholderLength;
  return kResultOk;
}

ResultCode ExifWriter_SetHasApp1(ExifWriter* writer, int32_t flag) {
  if (!writer) return kResultBadArgument;
  writer->hasApp1 = flag;
  return kResultOk;
}

ResultCode ExifWriter_BuildApp1(ExifWriter* writer, const ExifOutput* output) {
  if (!writer || !output || !output->record) return kResultBadArgument;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  const ResultCode r = Exif_BuildSegment(output->record, output->thumbnail, &bytes, &length);
  if (r != kResultOk) return r;
  ReplaceSegment(writer, bytes, length);
  // A fresh segment does not hold the thumbnail put into the previous one, so
  // ExifWriter_InsertThumb and ExifWriter_Finish may act again.
  writer->thumbnailInserted = 0;
  if (output->thumbnail) {
    writer->thumbnailWidth = output->thumbnailWidth;
    writer->thumbnailHeight = output->thumbnailHeight;
  }
  return kResultOk;
}

ResultCode ExifWriter_ScanJpeg(ExifWriter* writer, Stream* stream) {
  if (!writer || !stream) return kResultBadArgument;
  uint8_t* bytes = nullptr;
  int32_t length = 0;
  const ResultCode r = Jpeg_GetHeaderSegments(stream, &bytes, &length);
  if (r != kResultOk) return r;
  ReplaceSegment(writer, bytes, length);
  writer->thumbnailInserted = 0;
  int32_t width = 0, height = 0;
  // The order matters: Exif_SeekThumbnail moves the stream to the thumbnail, so that the frame
  // size read next is the thumbnail's and not the main picture's. When either step fails the
  // wanted size stays as it was and the scan still succeeds.
  if (length > 0 && Exif_SeekThumbnail(stream) == 1 &&
      Jpeg_GetFrameSize(stream, &width, &height, nullptr, nullptr) == kResultOk) {
    writer->thumbnailWidth = width;
    writer->thumbnailHeight = height;
  }
  return kResultOk;
}

ResultCode ExifWriter_InsertThumb(ExifWriter* writer, const uint8_t* bytes, int32_t length) {
  if (!writer || !writer->segment || !bytes || writer->thumbnailInserted) return kResultOk;
  // Pointer and length go in by address because the insertion may change both, so a segment
  // pointer obtained before this call must not be used after it.
  if (Exif_InsertThumbnail(&writer->segment, &writer->segmentLength, bytes, length) == kResultOk) {
    writer->thumbnailInserted = 1;
  }
  return kResultOk;
}

ResultCode ExifWriter_GetSegment(ExifWriter* writer, uint8_t** bytes, int32_t* length) {
  // The caller only borrows the segment; the writer goes on owning it and frees it on replacement
  // or destruction.
  if (!writer || !bytes || !length || !writer->thumbnailInserted) return kResultBadArgument;
  *bytes = writer->segment;
  *length = writer->segmentLength;
  return kResultOk;
}

void ExifWriter_SetDone(ExifWriter* writer) {
  if (writer) writer->done = 1;
}

ResultCode ExifWriter_Finish(ExifWriter* writer, Stream* stream) {
  if (!writer || !stream) return kResultBadArgument;
  if (writer->done) return kResultOk;
  // A wanted size of 0 in either direction skips this step, and the segment is then written as it
  // stands.
  if (!writer->thumbnailInserted && writer->thumbnailWidth > 0 && writer->thumbnailHeight > 0 && writer->segment) {
    uint8_t* thumbnail = nullptr;
    int32_t length = 0;
    ResultCode r = MakeThumbnailFromFile(writer, stream, &thumbnail, &length);
    if (r == kResultOk) {
      r = Exif_InsertThumbnail(&writer->segment, &writer->segmentLength, thumbnail, length);
      if (r == kResultOk) writer->thumbnailInserted = 1;
    }
    // Freed after a successful insertion as well, so the segment does not take over this buffer.
    Plat_Free(nullptr, thumbnail);
    // Returning here leaves the file without its EXIF edit, since the segment is written only
    // below.
    if (r != kResultOk) return r;
  }
  // ExifWriter_ScanJpeg can succeed with a length of 0, which leaves nothing to write.
  if (!writer->segment || writer->segmentLength == 0) return kResultOk;
  return writer->hasApp1 ? Jpeg_ReplaceExif(stream, writer->segment, writer->segmentLength)
                         : Jpeg_InsertExif(stream, writer->segment, writer->segmentLength);
}

int32_t ExifWriter_HasHeaderSegments(Stream* stream) {
  if (!stream) return 0;
  const int32_t position = Stream_Tell(stream);
  int32_t count = 0;
  const bool ok = Jpeg_GetHeaderSegments(stream, nullptr, &count) == kResultOk;
  // Reading the segments moves the stream, so the position is put back whether or not that worked,
  // unless Stream_Tell gave none.
  if (position >= 0) Stream_Seek(stream, kSeekBegin, position);
  return ok ? 1 : 0;
}
