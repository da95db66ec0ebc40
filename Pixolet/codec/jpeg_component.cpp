#include "Pixolet/codec/jpeg_component.h"

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/jpeg_enc_session.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// The codec answer for a component that has not been opened.
constexpr ResultCode kResultNotOpened = kResultDuplicate;

struct DecoderObject {
  CodecComponent head;  // table pointer, manager
  JpegDecoder* decoder;  // NULL until opened
  Stream* input;
  int32_t width, height, bitsPerPixel;
  int32_t outWidth, outHeight;
  Rect requested;  // full-resolution pixels
  Rect aligned;    // requested, outward to the MCU grid and clipped
  Rect output;     // aligned / scale
  int32_t scale;
  int32_t mcuWidth, mcuHeight;
  CodecProgress progress;
  JpegDecoder* engine;
  CodecInterface table;
};

struct EncoderObject {
  CodecComponent head;
  JpegEncSession* session;  // NULL until opened
  Stream* output;
  int32_t width, height;
  CodecInterface table;
};

DecoderObject* DecoderOf(ComponentObject* self) { return reinterpret_cast<DecoderObject*>(self); }
EncoderObject* EncoderOf(ComponentObject* self) { return reinterpret_cast<EncoderObject*>(self); }

int32_t WordOf(const void* data) {
  int32_t value = 0;
  Plat_MemCpy(&value, data, sizeof(value));
  return value;
}

ResultCode PutBytes(void* buffer, int32_t size, const void* value, int32_t valueSize) {
  if (size != valueSize) return kResultBadArgument;
  Plat_MemCpy(buffer, value, static_cast<size_t>(valueSize));
  return kResultOk;
}

ResultCode PutWord(void* buffer, int32_t size, int32_t value) {
  return PutBytes(buffer, size, &value, kCodecSizeWord);
}

// The planar format the decoder delivers, 3 for a one-component picture
// that is not grey.
int32_t OutputFormatOf(const JpegDecoder* decoder) {
  switch (JpegDec_GetChromaLayout(decoder)) {
    case kChromaGrey:
      return JpegDec_GetColorType(decoder) == kJpegColorGrey ? int32_t{kPixelFormatGrey8}
                                                             : int32_t{kResultNotSupported};
    case kChroma420: return kPixelFormatYCbCr420;
    case kChroma422: return kPixelFormatYCbCr422;
    case kChroma440: return kPixelFormatYCbCr440;
    case kChroma444: return kPixelFormatYCbCr444;
    default: return kResultNotSupported;
  }
}

void SetOutput(DecoderObject* object, const Rect& output) {
  object->output = output;
  object->outWidth = output.right - output.left;
  object->outHeight = output.bottom - output.top;
}

ResultCode SetSourceRect(DecoderObject* object, const void* data) {
  Plat_MemCpy(&object->requested, data, sizeof(Rect));
  Rect aligned{};
  const ResultCode result = JpegDec_AlignRect(object->decoder, &object->requested, &aligned);
  if (result != kResultOk) return result;
  object->aligned = aligned;
  SetOutput(object, object->scale <= 1 ? aligned : JpegDecoderComp_ScaleRect(aligned, object->scale));
  return kResultOk;
}

// The first of 1, 2, 4, 8 that maps the requested rectangle onto the wanted
// size exactly; none puts the scale back to 1 and answers 3.
ResultCode SetOutputSize(DecoderObject* object, const void* data) {
  int32_t wanted[2];
  Plat_MemCpy(wanted, data, sizeof(wanted));
  for (int32_t d = 1; d <= 8; d *= 2) {
    const Rect r = JpegDecoderComp_ScaleRect(object->requested, d);
    if (r.right - r.left != wanted[0] || r.bottom - r.top != wanted[1]) continue;
    JpegSize scale{d, d};
    if (JpegDec_SetScale(object->decoder, &scale) != kJpegOk) return kResultNotSupported;
    object->scale = d;
    SetOutput(object, JpegDecoderComp_ScaleRect(object->aligned, d));
    return kResultOk;
  }
  JpegSize one{1, 1};
  JpegDec_SetScale(object->decoder, &one);
  object->scale = 1;
  SetOutput(object, object->aligned);
  return kResultNotSupported;
}

ResultCode SetProgress(DecoderObject* object, const void* data) {
  Plat_MemCpy(&object->progress, data, sizeof(CodecProgress));
  if (object->progress.function != nullptr)
    JpegDec_SetProgress(object->decoder, JpegDecoderComp_OnProgress, &object->progress);
  else
    JpegDec_SetProgress(object->decoder, nullptr, nullptr);
  return kResultOk;
}

}  // namespace

// ---- decoder -------------------------------------------------------------------

ResultCode JpegDecoderComp_Create(ComponentManager* manager, ComponentObject** object) {
  if (manager == nullptr || object == nullptr) return kResultBadArgument;
  CodecComponent* codec = nullptr;
  const ResultCode result = CodecComponent_Allocate(manager, sizeof(DecoderObject), &codec);
  if (result != kResultOk) return result;
  DecoderObject* self = reinterpret_cast<DecoderObject*>(codec);
  self->table.component.Open = JpegDecoderComp_Open;
  self->table.component.Release = JpegDecoderComp_Release;
  self->table.component.GetComponentId = JpegDecoderComp_GetComponentId;
  self->table.component.GetVersion = JpegComp_GetVersion;
  self->table.GetProperty = JpegDecoderComp_GetProperty;
  self->table.SetProperty = JpegDecoderComp_SetProperty;
  self->table.ReadRows = JpegDecoderComp_ReadRows;
  self->head.object.table = &self->table.component;
  *object = &self->head.object;
  return kResultOk;
}

ResultCode JpegDecoderComp_Open(ComponentObject* self, void* argument) {
  if (self == nullptr || argument == nullptr) return kResultBadArgument;
  DecoderObject* object = DecoderOf(self);
  if (object->decoder != nullptr) return kResultFailed;  // opened once
  Stream* stream = static_cast<Stream*>(argument);
  const int32_t start = Stream_Tell(stream);
  JpegDecoder* decoder = nullptr;
  ResultCode result = JpegDec_OpenStream(stream, &decoder);
  if (result == kResultOk)
    result = JpegDec_GetInfo(decoder, &object->width, &object->height, &object->bitsPerPixel);
  JpegSize mcu{};
  if (result == kResultOk) result = JpegDec_GetHandle(decoder, &object->engine);
  if (result == kResultOk) result = JpegCodec_MapResult(JpegDec_GetMcuSize(decoder, &mcu));
  if (result != kResultOk) {
    if (decoder != nullptr) JpegDec_Destroy(decoder);
    object->engine = nullptr;
    if (start >= 0) Stream_Seek(stream, kSeekBegin, start);
    return result;
  }
  object->decoder = decoder;
  object->input = stream;
  object->requested = object->aligned = Rect{0, 0, object->width, object->height};
  SetOutput(object, object->aligned);
  object->scale = 1;
  object->mcuWidth = mcu.width;
  object->mcuHeight = mcu.height;
  return kResultOk;
}

ResultCode JpegDecoderComp_Release(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  DecoderObject* object = DecoderOf(self);
  if (object->decoder != nullptr) JpegDec_Destroy(object->decoder);
  CodecComponent_Free(&object->head);
  return kResultOk;
}

ResultCode JpegDecoderComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentJpegDecoder;
  return kResultOk;
}

ResultCode JpegDecoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (self == nullptr || buffer == nullptr) return kResultBadArgument;
  DecoderObject* object = DecoderOf(self);
  switch (id) {
    case kCodecPropRowMode: return PutWord(buffer, size, kCodecRowModeWhole);
    case kCodecPropUnused1501: return kResultNotSupported;
    case kCodecPropUnused1503: return PutWord(buffer, size, 1);
    default: break;
  }
  // The picture's own values exist only once it is open.
  const bool known = id == kCodecPropImageSize || id == kCodecPropProgress || id == kCodecPropBitsPerPixel ||
                     id == kCodecPropSourceRect || id == kCodecPropOutputSize || id == kCodecPropOutputFormat;
  if (!known) return kResultBadArgument;
  if (object->decoder == nullptr && id != kCodecPropProgress) return kResultNotOpened;
  switch (id) {
    case kCodecPropImageSize: {
      const int32_t words[2] = {object->width, object->height};
      return PutBytes(buffer, size, words, kCodecSizeSize);
    }
    case kCodecPropProgress: return PutBytes(buffer, size, &object->progress, kCodecSizeProgress);
    case kCodecPropBitsPerPixel: return PutWord(buffer, size, object->bitsPerPixel);
    case kCodecPropSourceRect: return PutBytes(buffer, size, &object->output, kCodecSizeRect);
    case kCodecPropOutputSize: {
      const int32_t words[2] = {object->outWidth, object->outHeight};
      return PutBytes(buffer, size, words, kCodecSizeSize);
    }
    default: return PutWord(buffer, size, OutputFormatOf(object->decoder));
  }
}

ResultCode JpegDecoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  if (self == nullptr) return kResultBadArgument;
  DecoderObject* object = DecoderOf(self);
  if (object->decoder == nullptr) return kResultNotOpened;
  if (size <= 3 || data == nullptr) return kResultBadArgument;
  switch (id) {
    case kCodecPropSourceRect:
      return size == kCodecSizeRect ? SetSourceRect(object, data) : kResultFailed;
    case kCodecPropOutputSize:
      return size == kCodecSizeSize ? SetOutputSize(object, data) : kResultFailed;
    case kCodecPropProgress:
      return size == kCodecSizeProgress ? SetProgress(object, data) : kResultFailed;
    case kCodecPropBitsPerPixel:
    case kCodecPropOutputFormat:
    case kCodecPropUnused1501:
    case kCodecPropRowMode:
    case kCodecPropImageSize:
      return kResultNotSupported;
    default:
      return kResultBadArgument;
  }
}

ResultCode JpegDecoderComp_ReadRows(ComponentObject* self, uint8_t* const* planes, const int32_t* strides,
                                    int32_t* firstRow, int32_t* count) {
  if (self == nullptr || planes == nullptr || strides == nullptr || firstRow == nullptr || count == nullptr)
    return kResultBadArgument;
  DecoderObject* object = DecoderOf(self);
  if (object->decoder == nullptr) return kResultNotOpened;
  *firstRow = object->requested.top;
  *count = object->outHeight;
  return JpegCodec_MapResult(JpegDec_DecodeYuv(object->decoder, &object->output, planes, object->outWidth,
                                               object->outHeight, strides));
}

Rect JpegDecoderComp_ScaleRect(const Rect& aligned, int32_t scale) {
  const int32_t d = scale < 1 ? 1 : scale;
  return Rect{aligned.left / d, aligned.top / d, (aligned.right + d - 1) / d, (aligned.bottom + d - 1) / d};
}

int32_t JpegDecoderComp_OnProgress(int32_t done, int32_t total, void* user) {
  if (user == nullptr) return kJpegOk;
  const CodecProgress* progress = static_cast<const CodecProgress*>(user);
  return CodecProgress_Report(progress, done, total) != 0 ? kJpegStopped : kJpegOk;
}

// ---- encoder -------------------------------------------------------------------

ResultCode JpegEncoderComp_Create(ComponentManager* manager, ComponentObject** object) {
  if (manager == nullptr || object == nullptr) return kResultBadArgument;
  CodecComponent* codec = nullptr;
  const ResultCode result = CodecComponent_Allocate(manager, sizeof(EncoderObject), &codec);
  if (result != kResultOk) return result;
  EncoderObject* self = reinterpret_cast<EncoderObject*>(codec);
  self->table.component.Open = JpegEncoderComp_Open;
  self->table.component.Release = JpegEncoderComp_Release;
  self->table.component.GetComponentId = JpegEncoderComp_GetComponentId;
  self->table.component.GetVersion = JpegComp_GetVersion;
  self->table.GetProperty = JpegEncoderComp_GetProperty;
  self->table.SetProperty = JpegEncoderComp_SetProperty;
  self->table.WriteRows = JpegEncoderComp_WriteRows;
  self->head.object.table = &self->table.component;
  *object = &self->head.object;
  return kResultOk;
}

ResultCode JpegEncoderComp_Open(ComponentObject* self, void* argument) {
  if (self == nullptr || argument == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (object->session != nullptr) return kResultFailed;  // opened once
  const EncoderOpenParams* params = static_cast<const EncoderOpenParams*>(argument);
  const ResultCode result = JpegEnc_CreateSession(params->output, params->width, params->height, params->format,
                                                  params->xPelsPerMeter, params->yPelsPerMeter, &object->session);
  if (result != kResultOk) return result;
  object->output = params->output;
  object->width = params->width;
  object->height = params->height;
  return kResultOk;
}

ResultCode JpegEncoderComp_Release(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (object->session != nullptr) JpegEnc_DestroySession(object->session);
  CodecComponent_Free(&object->head);
  return kResultOk;
}

ResultCode JpegEncoderComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentJpegEncoder;
  return kResultOk;
}

ResultCode JpegEncoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (self == nullptr || buffer == nullptr) return kResultBadArgument;
  const EncoderObject* object = EncoderOf(self);
  switch (id) {
    case kCodecPropRowMode: return PutWord(buffer, size, kCodecRowModeWhole);
    case kCodecPropImageSize: {
      const int32_t words[2] = {object->width, object->height};
      return PutBytes(buffer, size, words, kCodecSizeSize);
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

// The formats the own encoder takes; any other becomes 4:2:0.
static PixelFormat NormalizedInput(PixelFormat format) {
  switch (format) {
    case kPixelFormatYCbCr440:
    case kPixelFormatYCbCr422:
    case kPixelFormatYCbCr444:
    case kPixelFormatYCbCr420:
    case kPixelFormatBgr24:
    case kPixelFormatGrey8:
      return format;
    default:
      return kPixelFormatYCbCr420;
  }
}

ResultCode JpegEncoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  if (self == nullptr || data == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (id == kCodecPropInputFormat) {
    if (size != kCodecSizeWord) return kResultBadArgument;
    // The codec session asks before Open; the word is only corrected then.
    if (object->session == nullptr) {
      const PixelFormat format = NormalizedInput(static_cast<PixelFormat>(WordOf(data)));
      Plat_MemCpy(data, &format, sizeof(format));
      return kResultOk;
    }
    PixelFormat format = static_cast<PixelFormat>(WordOf(data));
    const ResultCode result = JpegEnc_NormalizeFormat(object->session, &format);
    Plat_MemCpy(data, &format, sizeof(format));
    return result;
  }
  switch (id) {
    case kCodecPropEncoderPalette:
    case kCodecPropQuality:
    case kCodecPropHeaderBytes:
      if (object->session == nullptr) return kResultNotOpened;
      break;
    case kCodecPropUnused2003:
      return kResultNotSupported;
    default:
      return kResultBadArgument;
  }
  if (id == kCodecPropEncoderPalette)
    return JpegEnc_SetSourceTables(object->session, static_cast<const JpegTableGroup*>(data));
  if (id == kCodecPropQuality) {
    if (size != kCodecSizeWord) return kResultBadArgument;
    return JpegEnc_SetQuality(object->session, WordOf(data));
  }
  return JpegEnc_SetAppData(object->session, static_cast<const uint8_t*>(data), size);
}

ResultCode JpegEncoderComp_WriteRows(ComponentObject* self, const uint8_t* const* planes, const int32_t* strides,
                                     int32_t* count) {
  if (self == nullptr || planes == nullptr || strides == nullptr || count == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (object->session == nullptr) return kResultNotOpened;
  return JpegEnc_SessionWriteRows(object->session, planes, object->width, *count, strides);
}
