/*
 * Wraps the libjpeg decoder as a codec component that callers drive through a table of function
 * pointers. IjgDecoderComp_Create allocates the object and fills its table, and
 * IjgDecoderComp_Open probes the stream for the picture's size and depth, rewinds it and creates
 * the decoder. After that, properties can adjust the output size and IjgDecoderComp_ReadRows
 * delivers rows, until IjgDecoderComp_Release destroys the decoder and frees the object. The
 * decoder pointer doubles as the open flag: while it is null, setting properties, reading rows and
 * fetching the bitmap header are refused.
 */
#include "Pixolet/codec/ijg_decoder.h"

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/libjpeg_dec.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"

namespace {

// The codec answer for a component that has not been opened.
constexpr ResultCode kResultNotOpened = kResultDuplicate;
constexpr int32_t kGreyBits = 8;

struct IjgDecoderObject {
  CodecComponent head;      // table pointer, manager
  // Owned by this object: destroyed by Release or by the next Open.
  LibjpegDecoder* decoder;  // NULL until Open succeeds
  Stream* input;
  // Falls back to 0 on each Open, so it must be set again for a new stream.
  int32_t allowEnlarge;  // 0 or 1
  // Equal to the image size after Open; later replaced by the size that SetOutputSize settles on.
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t bitsPerPixel;  // 8 or 24 (from the frame header)
  // Held inside the object, and head points to it, so a bytewise copy of the object would still
  // refer to the table of the first one.
  CodecInterface table;
};

// The cast works only while head is the first member here and the component object is the first
// member of head.
IjgDecoderObject* ObjectOf(ComponentObject* self) { return reinterpret_cast<IjgDecoderObject*>(self); }

// Copies the bytes instead of dereferencing, so the caller's data needs no alignment. The index
// counts words: index 1 reads bytes 4 to 7.
int32_t WordOf(const void* data, int32_t index = 0) {
  int32_t value = 0;
  Plat_MemCpy(&value, static_cast<const uint8_t*>(data) + index * sizeof(int32_t), sizeof(value));
  return value;
}

// The size must match exactly, not just suffice: two words need 8, and with 4 or 12 nothing is
// written.
ResultCode PutWords(void* buffer, int32_t size, const int32_t* words, int32_t count) {
  if (size != static_cast<int32_t>(sizeof(int32_t)) * count) return kResultBadArgument;
  Plat_MemCpy(buffer, words, sizeof(int32_t) * static_cast<size_t>(count));
  return kResultOk;
}

ResultCode PutWord(void* buffer, int32_t size, int32_t word) { return PutWords(buffer, size, &word, 1); }

ResultCode SeekBack(Stream* stream, int32_t position) {
  return Stream_Seek(stream, kSeekBegin, position) == 0 ? kResultOk : kResultSeekFailed;
}

ResultCode GetBitmapHeader(IjgDecoderObject* object, void* buffer, int32_t size) {
  if (size != kCodecSizeBitmapHeader) return kResultBadArgument;
  if (object->decoder == nullptr) return kResultNotOpened;
  // Filled locally first, so the caller's buffer stays unchanged when the decoder reports an
  // error.
  BITMAPINFOHEADER header;
  ResultCode result = LibjpegDec_GetBitmapInfo(object->decoder, &header);
  if (result == kResultOk) Plat_MemCpy(buffer, &header, sizeof(header));
  return result;
}

// The caller's data is both input and output: it brings the wanted width and height and receives
// the pair the decoder call left in the two variables. On failure neither the data nor the stored
// output size changes.
ResultCode SetOutputSize(IjgDecoderObject* object, void* data, int32_t size) {
  if (size != kCodecSizeSize) return kResultBadArgument;
  int32_t width = WordOf(data, 0);
  int32_t height = WordOf(data, 1);
  ResultCode result = LibjpegDec_SetOutputSizeEx(object->decoder, &width, &height, object->allowEnlarge);
  if (result != kResultOk) return result;
  object->outputWidth = width;
  object->outputHeight = height;
  const int32_t words[2] = {width, height};
  Plat_MemCpy(data, words, sizeof(words));
  return kResultOk;
}

}  // namespace

ResultCode IjgDecoderComp_Create(ComponentManager* manager, ComponentObject** object) {
  if (manager == nullptr || object == nullptr) return kResultBadArgument;
  CodecComponent* codec = nullptr;
  ResultCode result = CodecComponent_Allocate(manager, sizeof(IjgDecoderObject), &codec);
  if (result != kResultOk) return result;
  IjgDecoderObject* self = reinterpret_cast<IjgDecoderObject*>(codec);
  self->table.component.Open = IjgDecoderComp_Open;
  self->table.component.Release = IjgDecoderComp_Release;
  self->table.component.GetComponentId = IjgDecoderComp_GetComponentId;
  self->table.component.GetVersion = JpegComp_GetVersion;
  self->table.GetProperty = IjgDecoderComp_GetProperty;
  self->table.SetProperty = IjgDecoderComp_SetProperty;
  self->table.ReadRows = IjgDecoderComp_ReadRows;
  self->head.object.table = &self->table.component;
  *object = &self->head.object;
  return kResultOk;
}

ResultCode IjgDecoderComp_Open(ComponentObject* self, void* argument) {
  if (self == nullptr || argument == nullptr) return kResultBadArgument;
  IjgDecoderObject* object = ObjectOf(self);
  // A second Open starts over on the new stream.
  if (object->decoder != nullptr) LibjpegDec_Destroy(object->decoder);
  // Cleared before any step that can fail, so a failed Open leaves a closed object and Release
  // does not destroy the old decoder a second time.
  object->decoder = nullptr;
  object->allowEnlarge = 0;
  Stream* stream = static_cast<Stream*>(argument);
  object->input = stream;
  const int32_t position = Stream_Tell(stream);
  if (position < 0) return kResultSeekFailed;
  ResultCode result = LibjpegDec_Probe(stream, &object->imageWidth, &object->imageHeight, &object->bitsPerPixel);
  if (result != kResultOk) {
    // The result of this seek is dropped on purpose of keeping the probe's error, which tells the
    // caller more.
    SeekBack(stream, position);
    return result;
  }
  object->outputWidth = object->imageWidth;
  object->outputHeight = object->imageHeight;
  // Probing moved the stream; the decoder has to start at the same first byte as the probe did.
  result = SeekBack(stream, position);
  if (result != kResultOk) return result;
  result = LibjpegDec_Create(stream, &object->decoder);
  if (result != kResultOk) SeekBack(stream, position);
  return result;
}

ResultCode IjgDecoderComp_Release(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  IjgDecoderObject* object = ObjectOf(self);
  // The outcome is kept and returned only after the object is freed, so a failing destroy does not
  // leak the object. The pointer is invalid afterwards in either case.
  ResultCode result = object->decoder != nullptr ? LibjpegDec_Destroy(object->decoder) : kResultOk;
  CodecComponent_Free(&object->head);
  return result;
}

ResultCode IjgDecoderComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentIjgDecoder;
  return kResultOk;
}

// Apart from the bitmap header, the answers come from constants or fields of the object, without
// calling the decoder.
ResultCode IjgDecoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (self == nullptr || buffer == nullptr) return kResultBadArgument;
  IjgDecoderObject* object = ObjectOf(self);
  switch (id) {
    case kCodecPropRowMode:
      return PutWord(buffer, size, kCodecRowModeAny);
    case kCodecPropImageSize: {
      const int32_t words[2] = {object->imageWidth, object->imageHeight};
      return PutWords(buffer, size, words, 2);
    }
    case kCodecPropProgress:
    case kCodecPropSourceRect:
    case kCodecPropUnused1501:
      return kResultNotSupported;
    case kCodecPropBitsPerPixel:
      return PutWord(buffer, size, object->bitsPerPixel);
    case kCodecPropOutputSize: {
      const int32_t words[2] = {object->outputWidth, object->outputHeight};
      return PutWords(buffer, size, words, 2);
    }
    case kCodecPropOutputFormat:
      return PutWord(buffer, size, object->bitsPerPixel == kGreyBits ? kPixelFormatGrey8 : kPixelFormatBgr24);
    case kCodecPropBitmapHeader:
      return GetBitmapHeader(object, buffer, size);
    case kCodecPropAllowEnlarge:
      return PutWord(buffer, size, object->allowEnlarge);
    default:
      return kResultBadArgument;
  }
}

ResultCode IjgDecoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  // Arguments are judged before the open state, so null data on a closed object gives
  // kResultBadArgument, not kResultNotOpened.
  if (self == nullptr || data == nullptr || size < kCodecSizeWord) return kResultBadArgument;
  IjgDecoderObject* object = ObjectOf(self);
  if (object->decoder == nullptr) return kResultNotOpened;
  switch (id) {
    case kCodecPropProgress:
    case kCodecPropSourceRect:
    case kCodecPropBitmapHeader:
    case kCodecPropUnused1501:
      return kResultNotSupported;
    case kCodecPropOutputSize:
      return SetOutputSize(object, data, size);
    case kCodecPropAllowEnlarge:
      // Any non-zero word becomes 1, so 5 reads back as 1. The flag takes effect at the next
      // change of the output size; a size already set stays.
      object->allowEnlarge = WordOf(data) != 0 ? 1 : 0;
      return kResultOk;
    default:
      return kResultBadArgument;
  }
}

// On entry count holds the number of rows wanted, on return the number delivered, which is written
// even when decoding fails. Only the first plane is used, and the unnamed parameter is ignored.
ResultCode IjgDecoderComp_ReadRows(ComponentObject* self, uint8_t* const* planes, const int32_t*, int32_t* firstRow,
                                   int32_t* count) {
  if (self == nullptr || ObjectOf(self)->decoder == nullptr) return kResultNotOpened;
  if (planes == nullptr || firstRow == nullptr || count == nullptr) return kResultBadArgument;
  int32_t done = 0;
  ResultCode result = LibjpegDec_ReadRows(ObjectOf(self)->decoder, planes[0], *count, firstRow, &done);
  *count = done;
  return result;
}
