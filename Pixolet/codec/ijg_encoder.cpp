/*
 * Presents a LibjpegEncoder as a codec component whose slots are called through a function table.
 * Create allocates one object, fills the table stored inside it and hands out a pointer to its
 * head; Open turns the caller's parameters into a bitmap header and creates the encoder from it.
 * Row writing and most settings are then passed on to that encoder, until Release finishes it and
 * frees the object. The encoder pointer is the shared state: while it is NULL, rows and all
 * settings but the input format are refused.
 */
#include "Pixolet/codec/ijg_encoder.h"

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/libjpeg_enc.h"
#include "Pixolet/codec/pixel_format.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// The codec answer for a component that has not been opened.
constexpr ResultCode kResultNotOpened = kResultDuplicate;

// The head must stay the first field, because ObjectOf and Create cast between this record and the
// component pointer. The table is a member, so it lives exactly as long as the object that points
// at it.
struct IjgEncoderObject {
  CodecComponent head;  // table pointer, manager
  LibjpegEncoder* encoder;  // NULL until Open succeeds
  Stream* output;
  int32_t width;
  int32_t height;
  CodecInterface table;
};

IjgEncoderObject* ObjectOf(ComponentObject* self) { return reinterpret_cast<IjgEncoderObject*>(self); }

// Copies the bytes out, so the caller's data needs no particular alignment; SetProperty has
// checked the size before calling this.
int32_t WordOf(const void* data) {
  int32_t value = 0;
  Plat_MemCpy(&value, data, sizeof(value));
  return value;
}

void PutWords(void* buffer, const int32_t* words, int32_t count) {
  Plat_MemCpy(buffer, words, sizeof(int32_t) * static_cast<size_t>(count));
}

// Clearing the header first leaves the fields that are not set below, such as biSizeImage and
// biClrUsed, at 0.
BITMAPINFOHEADER HeaderOf(const EncoderOpenParams& params) {
  BITMAPINFOHEADER header;
  Plat_MemSet(&header, 0, sizeof(header));
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = params.width;
  header.biHeight = params.height;
  header.biPlanes = 1;
  header.biBitCount = static_cast<WORD>(PixelFormat_SampleBits(params.format));
  header.biCompression = header.biBitCount == 16 ? BI_BITFIELDS : BI_RGB;
  header.biXPelsPerMeter = params.xPelsPerMeter;
  header.biYPelsPerMeter = params.yPelsPerMeter;
  return header;
}

}  // namespace

ResultCode IjgEncoderComp_Create(ComponentManager* manager, ComponentObject** object) {
  if (manager == nullptr || object == nullptr) return kResultBadArgument;
  CodecComponent* codec = nullptr;
  ResultCode result = CodecComponent_Allocate(manager, sizeof(IjgEncoderObject), &codec);
  if (result != kResultOk) return result;
  IjgEncoderObject* self = reinterpret_cast<IjgEncoderObject*>(codec);
  self->table.component.Open = IjgEncoderComp_Open;
  self->table.component.Release = IjgEncoderComp_Release;
  self->table.component.GetComponentId = IjgEncoderComp_GetComponentId;
  self->table.component.GetVersion = JpegComp_GetVersion;
  self->table.GetProperty = IjgEncoderComp_GetProperty;
  self->table.SetProperty = IjgEncoderComp_SetProperty;
  self->table.WriteRows = IjgEncoderComp_WriteRows;
  self->head.object.table = &self->table.component;
  *object = &self->head.object;
  return kResultOk;
}

ResultCode IjgEncoderComp_Open(ComponentObject* self, void* argument) {
  if (self == nullptr || argument == nullptr) return kResultBadArgument;
  IjgEncoderObject* object = ObjectOf(self);
  if (object->encoder != nullptr) return kResultFailed;  // opened once
  const EncoderOpenParams* params = static_cast<const EncoderOpenParams*>(argument);
  object->output = params->output;
  const BITMAPINFOHEADER header = HeaderOf(*params);
  ResultCode result = LibjpegEnc_Create(params->output, &header, &object->encoder);
  object->width = params->width;
  object->height = params->height;
  return result;
}

ResultCode IjgEncoderComp_Release(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  IjgEncoderObject* object = ObjectOf(self);
  // The encoder is finished before the object that holds its pointer is freed. The object goes
  // even when finishing fails, so self must not be used again after an error.
  ResultCode result = object->encoder != nullptr ? LibjpegEnc_Destroy(object->encoder) : kResultOk;
  CodecComponent_Free(&object->head);
  return result;
}

ResultCode IjgEncoderComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentIjgEncoder;
  return kResultOk;
}

// Works without an open encoder and wants the exact size for each readable id. Known ids with
// nothing to read answer kResultNotSupported, unknown ones kResultBadArgument, so a caller can
// tell them apart.
ResultCode IjgEncoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (self == nullptr || buffer == nullptr) return kResultBadArgument;
  const IjgEncoderObject* object = ObjectOf(self);
  switch (id) {
    case kCodecPropRowMode: {
      if (size != kCodecSizeWord) return kResultBadArgument;
      const int32_t mode = kCodecRowModeAny;
      PutWords(buffer, &mode, 1);
      return kResultOk;
    }
    case kCodecPropImageSize: {
      if (size != kCodecSizeSize) return kResultBadArgument;
      const int32_t words[2] = {object->width, object->height};
      PutWords(buffer, words, 2);
      return kResultOk;
    }
    case kCodecPropEncoderPalette:
    case kCodecPropInputFormat:
    case kCodecPropUnused2003:
    case kCodecPropQuality:
    case kCodecPropHeaderBytes:
      return kResultNotSupported;
    default:
      return kResultBadArgument;
  }
}

ResultCode IjgEncoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  if (self == nullptr) return kResultBadArgument;
  IjgEncoderObject* object = ObjectOf(self);
  // The input format is also taken before Open: a codec session learns the
  // component's format that way and opens it with that format.
  if (object->encoder == nullptr && id != kCodecPropInputFormat) return kResultNotOpened;
  // This minimum holds for every id, so WordOf can read a whole word; header bytes shorter than
  // that are refused too.
  if (data == nullptr || size < kCodecSizeWord) return kResultBadArgument;
  switch (id) {
    case kCodecPropEncoderPalette:
    case kCodecPropUnused2003:
      return kResultNotSupported;
    case kCodecPropInputFormat: {
      if (size != kCodecSizeWord) return kResultBadArgument;
      PixelFormat format = static_cast<PixelFormat>(WordOf(data));
      // The encoder argument is NULL because this may run before Open. The format is changed in
      // place: 20 stays 20, while 16 comes back as 35. Both cases answer kResultOk, so the caller
      // must read the word again to learn which format to supply.
      LibjpegEnc_CheckPixelFormat(nullptr, &format);
      Plat_MemCpy(data, &format, sizeof(format));
      return kResultOk;
    }
    case kCodecPropQuality:
      return LibjpegEnc_SetQuality(object->encoder, WordOf(data));
    case kCodecPropHeaderBytes:
      return LibjpegEnc_SetHeaderData(object->encoder, static_cast<const uint8_t*>(data), size);
    default:
      return kResultBadArgument;
  }
}

ResultCode IjgEncoderComp_WriteRows(ComponentObject* self, const uint8_t* const* planes, const int32_t*,
                                    int32_t* count) {
  if (self == nullptr) return kResultBadArgument;
  IjgEncoderObject* object = ObjectOf(self);
  if (object->encoder == nullptr) return kResultNotOpened;
  if (planes == nullptr || count == nullptr) return kResultBadArgument;
  // Starts at 0 so that *count has a defined value even if no row is taken: with 16 rows offered
  // and 10 reported, it becomes 10. The early returns above leave *count as it was.
  int32_t written = 0;
  ResultCode result = LibjpegEnc_WriteRows(object->encoder, nullptr, *count, planes[0], &written);
  *count = written;
  return result;
}
