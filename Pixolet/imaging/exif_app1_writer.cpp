#include "Pixolet/imaging/exif_app1_writer.h"

#include <cstring>

#include "Pixolet/codec/exif_edit.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "Pixolet/imaging/imaging.h"

namespace {

constexpr uint8_t kApp1Marker[] = {0xFF, 0xE1};
constexpr int32_t kApp1HeadBytes = 4;  // marker and length field
// Resolution written into a thumbnail made from the file: 300 dots per inch.
constexpr int32_t kThumbnailPelsPerMeter = 11811;

void ReplaceSegment(ExifWriter* writer, uint8_t* bytes, int32_t length) {
  Plat_Free(nullptr, writer->segment);
  writer->segment = bytes;
  writer->segmentLength = length;
}

// ---- A thumbnail made from the finished file -------------------------------

// The first component of `type` that can be created and opened with
// `argument`, best first; NULL when none can.
ComponentObject* OpenFirstCodec(ComponentManager* manager, ComponentType type, void* argument) {
  uint32_t ids[kLookupMaxMatches] = {};
  if (ComponentLookup_FindByType(manager, type, ids, kLookupMaxMatches) != kResultOk) return nullptr;
  for (uint32_t id : ids) {
    ComponentObject* codec = nullptr;
    if (id == 0 || ComponentManager_CreateComponent(manager, id, &codec) != kResultOk) continue;
    if (codec->table->Open(codec, argument) == kResultOk) return codec;
    codec->table->Release(codec);
  }
  return nullptr;
}

// Decoded rows of the file, fitted into the box, re-encoded into `memory`.
ResultCode CopyRows(ComponentObject* decoder, ComponentObject* encoder, int32_t width, int32_t height, PixelFormat format) {
  const int32_t bits = format == kPixelFormatGrey8 ? 8 : 24;
  const int64_t stride = Image_RowStride(width, bits);
  auto* row = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(stride)));
  if (!row) return kResultNoMemory;
  const CodecInterface* in = CodecComponent_Table(decoder);
  const CodecInterface* out = CodecComponent_Table(encoder);
  const int32_t strides[3] = {static_cast<int32_t>(stride), 0, 0};
  ResultCode r = kResultOk;
  for (int32_t y = 0; y < height && r == kResultOk; ++y) {
    uint8_t* planes[3] = {row, nullptr, nullptr};
    int32_t first = 0, count = 1;
    r = in->ReadRows(decoder, planes, strides, &first, &count);
    if (r == kResultOk && count != 1) r = kResultReadFailed;
    const uint8_t* source[3] = {row, nullptr, nullptr};
    if (r == kResultOk) r = out->WriteRows(encoder, source, strides, &count);
  }
  Plat_Free(nullptr, row);
  return r;
}

// The JPEG bytes of a memory stream that an encoder has finished.
ResultCode TakeStreamBytes(Stream* memory, uint8_t** bytes, int32_t* length) {
  const int32_t size = Stream_Tell(memory);
  if (size <= 0 || Stream_Seek(memory, kSeekBegin, 0) != 0) return kResultSeekFailed;
  *bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, size));
  if (!*bytes) return kResultNoMemory;
  if (Stream_Read(memory, *bytes, size) != size) {
    Plat_Free(nullptr, *bytes);
    *bytes = nullptr;
    return kResultReadFailed;
  }
  *length = size;
  return kResultOk;
}

// Encodes the decoder's picture, fitted into the wanted box, as a JPEG.
ResultCode EncodeFitted(ComponentManager* manager, ComponentObject* decoder, int32_t box[2], uint8_t** bytes,
                        int32_t* length) {
  const CodecInterface* in = CodecComponent_Table(decoder);
  PixelFormat format = kPixelFormatBgr24;
  ResultCode r = in->SetProperty(decoder, kCodecPropOutputSize, box, kCodecSizeSize);
  if (r == kResultOk) r = in->GetProperty(decoder, kCodecPropOutputFormat, &format, kCodecSizeWord);
  if (r != kResultOk) return r;
  Stream* memory = Stream_OpenMemory(nullptr, kExifFileThumbnailStreamBytes);
  if (!memory) return kResultOpenFailed;
  EncoderOpenParams params = {memory, box[0], box[1], format, kThumbnailPelsPerMeter, kThumbnailPelsPerMeter};
  ComponentObject* encoder = OpenFirstCodec(manager, kMainTypeEncoder | kSubTypeJpeg, &params);
  if (!encoder) r = kResultNotSupported;
  int32_t quality = kExifFileThumbnailQuality;
  if (r == kResultOk) r = CodecComponent_Table(encoder)->SetProperty(encoder, kCodecPropQuality, &quality, kCodecSizeWord);
  if (r == kResultOk) r = CopyRows(decoder, encoder, box[0], box[1], format);
  if (encoder) {
    const ResultCode finished = encoder->table->Release(encoder);
    if (r == kResultOk) r = finished;
  }
  if (r == kResultOk) r = TakeStreamBytes(memory, bytes, length);
  Stream_Close(memory);
  return r;
}

// A thumbnail of at most the wanted size decoded from the finished file and
// encoded again; the stream is rewound first.
ResultCode MakeThumbnailFromFile(ExifWriter* writer, Stream* stream, uint8_t** bytes, int32_t* length) {
  ComponentManager* manager = BlockPool_GetRegistry(writer->blockPool);
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  ComponentObject* decoder = OpenFirstCodec(manager, kMainTypeDecoder | kSubTypeJpeg, stream);
  if (!decoder) return kResultNotSupported;
  int32_t box[2] = {writer->thumbnailWidth, writer->thumbnailHeight};
  const ResultCode r = EncodeFitted(manager, decoder, box, bytes, length);
  // Releasing a decoder that did not read to the end reports 1; the rows
  // wanted were all read.
  decoder->table->Release(decoder);
  return r;
}

}  // namespace

ExifWriter* ExifWriter_Create(ComponentManager* manager, MemBudget* budget) {
  if (!budget) return nullptr;
  auto* writer = static_cast<ExifWriter*>(MemBudget_Alloc(budget, sizeof(ExifWriter), 0));
  if (!writer) return nullptr;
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
  MemBudget_Free(writer->budget, writer);
}

ResultCode ExifWriter_SetBuffer(ExifWriter* writer, int32_t length) {
  if (!writer || length < kApp1HeadBytes || length > kApp1MaxSegmentBytes) return kResultBadArgument;
  auto* bytes = static_cast<uint8_t*>(Plat_Alloc(nullptr, length));
  if (!bytes) return kResultNoMemory;
  std::memset(bytes, 0, length);
  std::memcpy(bytes, kApp1Marker, sizeof kApp1Marker);
  const int32_t field = length - 2;
  bytes[2] = static_cast<uint8_t>(field >> 8);
  bytes[3] = static_cast<uint8_t>(field);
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
  if (length > 0 && Exif_SeekThumbnail(stream) == 1 &&
      Jpeg_GetFrameSize(stream, &width, &height, nullptr, nullptr) == kResultOk) {
    writer->thumbnailWidth = width;
    writer->thumbnailHeight = height;
  }
  return kResultOk;
}

ResultCode ExifWriter_InsertThumb(ExifWriter* writer, const uint8_t* bytes, int32_t length) {
  if (!writer || !writer->segment || !bytes || writer->thumbnailInserted) return kResultOk;
  if (Exif_InsertThumbnail(&writer->segment, &writer->segmentLength, bytes, length) == kResultOk) {
    writer->thumbnailInserted = 1;
  }
  return kResultOk;
}

ResultCode ExifWriter_GetSegment(ExifWriter* writer, uint8_t** bytes, int32_t* length) {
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
  if (!writer->thumbnailInserted && writer->thumbnailWidth > 0 && writer->thumbnailHeight > 0 && writer->segment) {
    uint8_t* thumbnail = nullptr;
    int32_t length = 0;
    ResultCode r = MakeThumbnailFromFile(writer, stream, &thumbnail, &length);
    if (r == kResultOk) {
      r = Exif_InsertThumbnail(&writer->segment, &writer->segmentLength, thumbnail, length);
      if (r == kResultOk) writer->thumbnailInserted = 1;
    }
    Plat_Free(nullptr, thumbnail);
    if (r != kResultOk) return r;
  }
  if (!writer->segment || writer->segmentLength == 0) return kResultOk;
  return writer->hasApp1 ? Jpeg_ReplaceExif(stream, writer->segment, writer->segmentLength)
                         : Jpeg_InsertExif(stream, writer->segment, writer->segmentLength);
}

int32_t ExifWriter_HasHeaderSegments(Stream* stream) {
  if (!stream) return 0;
  const int32_t position = Stream_Tell(stream);
  int32_t count = 0;
  const bool ok = Jpeg_GetHeaderSegments(stream, nullptr, &count) == kResultOk;
  if (position >= 0) Stream_Seek(stream, kSeekBegin, position);
  return ok ? 1 : 0;
}
