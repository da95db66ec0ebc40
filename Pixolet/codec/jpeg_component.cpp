/*
 * Puts the JPEG decoder, encoder and transformer behind the component interface. Each Create fills
 * a function table kept inside the object and hands out the object's head, which later calls cast
 * back to the full record. Open has to succeed before pixels can move, properties then adjust the
 * work, and Release frees the record. The transformer pairs an embedded decoder with one encoder,
 * which either lives for a single TransformImage or CopyRegion call or, as the region encoder,
 * stays started across bands until Release. Internal codec codes are mapped to ResultCode before
 * they leave.
 */
#include "Pixolet/codec/jpeg_component.h"

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_enc_session.h"
#include "Pixolet/codec/jpeg_transform.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// The codec answer for a component that has not been opened.
constexpr ResultCode kResultNotOpened = kResultDuplicate;

// The codec is given the address of progress, so that field must stay at a fixed place for as long
// as the decoder lives. The three rectangles form a chain: requested is aligned to the MCU grid,
// and aligned is divided by scale to give output, whose size is outWidth by outHeight.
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

// The width given at Open is kept because WriteRows passes it with every band; the caller supplies
// no width there.
struct EncoderObject {
  CodecComponent head;
  JpegEncSession* session;  // NULL until opened
  Stream* output;
  int32_t width, height;
  CodecInterface table;
};

// This cast holds only while the ComponentObject handed out by Create sits at the very start of
// the record, so no field may be placed before head.
DecoderObject* DecoderOf(ComponentObject* self) { return reinterpret_cast<DecoderObject*>(self); }
EncoderObject* EncoderOf(ComponentObject* self) { return reinterpret_cast<EncoderObject*>(self); }

// Copying rather than dereferencing means data needs no particular alignment. Callers check that
// the size is one word before they come here.
int32_t WordOf(const void* data) {
  int32_t value = 0;
  Plat_MemCpy(&value, data, sizeof(value));
  return value;
}

// The size must match exactly; a larger buffer is refused as well as a smaller one, and nothing is
// written in either case.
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
  // The unsupported case comes back as an ordinary number. GetProperty stores it in the caller's
  // word and still answers kResultOk, so a caller has to look at the word itself.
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

// Changing output through this function keeps the stored size in step with it: {10, 5, 110, 85}
// gives 100 by 80. ReadRows passes all three to the decoder together.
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
  // A scale chosen earlier stays in force. At scale 2 an aligned rectangle of {16, 0, 48, 32}
  // gives an output of {8, 0, 24, 16}, which is 16 by 16.
  SetOutput(object, object->scale <= 1 ? aligned : JpegDecoderComp_ScaleRect(aligned, object->scale));
  return kResultOk;
}

// The first of 1, 2, 4, 8 that maps the requested rectangle onto the wanted
// size exactly; none puts the scale back to 1 and answers 3.
ResultCode SetOutputSize(DecoderObject* object, const void* data) {
  int32_t wanted[2];
  Plat_MemCpy(wanted, data, sizeof(wanted));
  // Divisors are tried from small to large, so when a tiny rectangle matches several of them the
  // least reduction wins.
  for (int32_t d = 1; d <= 8; d *= 2) {
    const Rect r = JpegDecoderComp_ScaleRect(object->requested, d);
    if (r.right - r.left != wanted[0] || r.bottom - r.top != wanted[1]) continue;
    JpegSize scale{d, d};
    if (JpegDec_SetScale(object->decoder, &scale) != kJpegOk) return kResultNotSupported;
    object->scale = d;
    // The output comes from the aligned rectangle, not the requested one, so it can be larger than
    // the wanted size; buffers must be sized from kCodecPropOutputSize read back afterwards.
    SetOutput(object, JpegDecoderComp_ScaleRect(object->aligned, d));
    return kResultOk;
  }
  // Decoder and object are both put back to full size, so they still agree if the caller carries
  // on after the refusal.
  JpegSize one{1, 1};
  JpegDec_SetScale(object->decoder, &one);
  object->scale = 1;
  SetOutput(object, object->aligned);
  return kResultNotSupported;
}

// The caller's structure is copied and the decoder gets the address of the copy, so the caller may
// discard its own. A null function removes the relay from the decoder instead of leaving one that
// has nothing to call.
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
  // Open and Release both test the decoder pointer although nothing here sets it, so the record
  // has to arrive zero-filled from CodecComponent_Allocate. The caller's pointer is written only
  // on success.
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
  // The position is remembered so that a failed Open can put the stream back where the caller had
  // it. A negative position means there is none to restore.
  const int32_t start = Stream_Tell(stream);
  JpegDecoder* decoder = nullptr;
  ResultCode result = JpegDec_OpenStream(stream, &decoder);
  if (result == kResultOk)
    result = JpegDec_GetInfo(decoder, &object->width, &object->height, &object->bitsPerPixel);
  JpegSize mcu{};
  if (result == kResultOk) result = JpegDec_GetHandle(decoder, &object->engine);
  // JpegDec_GetMcuSize answers with an internal code and needs mapping, while the calls before it
  // already answer with a ResultCode.
  if (result == kResultOk) result = JpegCodec_MapResult(JpegDec_GetMcuSize(decoder, &mcu));
  // One cleanup serves a failure at any step of the chain. The object's decoder field is still
  // NULL at this point, so the object continues to count as unopened.
  if (result != kResultOk) {
    if (decoder != nullptr) JpegDec_Destroy(decoder);
    object->engine = nullptr;
    if (start >= 0) Stream_Seek(stream, kSeekBegin, start);
    return result;
  }
  object->decoder = decoder;
  object->input = stream;
  // Until a property says otherwise the whole picture is delivered at full size. The full
  // rectangle needs no call to JpegDec_AlignRect, since alignment is clipped to the picture
  // anyway.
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
  // The decoder may hold the address of progress inside this record, so it is destroyed before the
  // record is freed.
  if (object->decoder != nullptr) JpegDec_Destroy(object->decoder);
  CodecComponent_Free(&object->head);
  return kResultOk;
}

ResultCode JpegDecoderComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentJpegDecoder;
  return kResultOk;
}

// Answers are chosen in stages: constants first, which need no picture, then rejection of unknown
// ids, then the open check. An unknown id therefore gives kResultBadArgument even on an unopened
// object.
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
  // The progress structure lives in the record itself, so it can be read before there is a
  // decoder.
  if (object->decoder == nullptr && id != kCodecPropProgress) return kResultNotOpened;
  switch (id) {
    case kCodecPropImageSize: {
      const int32_t words[2] = {object->width, object->height};
      return PutBytes(buffer, size, words, kCodecSizeSize);
    }
    case kCodecPropProgress: return PutBytes(buffer, size, &object->progress, kCodecSizeProgress);
    case kCodecPropBitsPerPixel: return PutWord(buffer, size, object->bitsPerPixel);
    // This returns the aligned and scaled rectangle, not the one that was set. With 16-pixel MCUs
    // and scale 2, setting {20, 20, 40, 40} aligns to {16, 16, 48, 48} and reads back as {8, 8,
    // 24, 24}.
    case kCodecPropSourceRect: return PutBytes(buffer, size, &object->output, kCodecSizeRect);
    case kCodecPropOutputSize: {
      const int32_t words[2] = {object->outWidth, object->outHeight};
      return PutBytes(buffer, size, words, kCodecSizeSize);
    }
    // Only kCodecPropOutputFormat can reach this branch, because the known test has removed the
    // rest. An id added to that test needs its own case above, or it would be answered with the
    // format.
    default: return PutWord(buffer, size, OutputFormatOf(object->decoder));
  }
}

// The open check comes before the checks of data and size, so an unopened object gives
// kResultNotOpened whatever else is passed. A settable id with the wrong size gives kResultFailed,
// whereas GetProperty answers a wrong size with kResultBadArgument.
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
    // These ids are recognised but cannot be set, which is kept apart from the unknown ids below
    // by a different answer.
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

// The whole output is delivered in one call. firstRow and count are results only: their incoming
// values are ignored, and they are filled in before decoding starts, so they are set even when
// decoding fails. The planes must have room for outWidth by outHeight, which alignment can make
// larger than the requested area.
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

// Left and top round down while right and bottom round up, so a partly covered output pixel is
// kept. {3, 3, 10, 10} at scale 4 becomes {0, 0, 3, 3}, since 10 + 3 = 13 and 13 / 4 = 3. A scale
// below 1 counts as 1, which also rules out division by zero.
Rect JpegDecoderComp_ScaleRect(const Rect& aligned, int32_t scale) {
  const int32_t d = scale < 1 ? 1 : scale;
  return Rect{aligned.left / d, aligned.top / d, (aligned.right + d - 1) / d, (aligned.bottom + d - 1) / d};
}

// Whatever non-zero answer the caller's function gives is reduced to kJpegStopped, which
// JpegCodec_MapResult later turns into kResultCancelled. Passing the raw answer on could make it
// look like one of the codec's own codes.
int32_t JpegDecoderComp_OnProgress(int32_t done, int32_t total, void* user) {
  if (user == nullptr) return kJpegOk;
  const CodecProgress* progress = static_cast<const CodecProgress*>(user);
  return CodecProgress_Report(progress, done, total) != 0 ? kJpegStopped : kJpegOk;
}

// ---- encoder -------------------------------------------------------------------

ResultCode JpegEncoderComp_Create(ComponentManager* manager, ComponentObject** object) {
  // As with the decoder, the session pointer must start out NULL, because SetProperty uses it to
  // tell an unopened encoder from an open one, and the input format may be asked about before
  // Open.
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
  // The session takes the format as it stands in the parameters, so a caller unsure of its format
  // should first run it through SetProperty with kCodecPropInputFormat and use the corrected word.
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
    // These ids can be set, or are at least recognised, but have no value to read back, so they
    // answer differently from ids the encoder does not know.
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

// For kCodecPropInputFormat data is both input and output: the format that will really be used is
// written back over the caller's word. The other accepted ids only read from data and need an open
// session.
ResultCode JpegEncoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  if (self == nullptr || data == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (id == kCodecPropInputFormat) {
    if (size != kCodecSizeWord) return kResultBadArgument;
    // The codec session asks before Open; the word is only corrected then.
    if (object->session == nullptr) {
      // An unlisted format is replaced by kPixelFormatYCbCr420 and still answered with kResultOk,
      // so the caller learns of the change only by reading the word again.
      const PixelFormat format = NormalizedInput(static_cast<PixelFormat>(WordOf(data)));
      Plat_MemCpy(data, &format, sizeof(format));
      return kResultOk;
    }
    PixelFormat format = static_cast<PixelFormat>(WordOf(data));
    // Once a session exists it decides for itself, and its choice is written back whether or not
    // the call succeeds.
    const ResultCode result = JpegEnc_NormalizeFormat(object->session, &format);
    Plat_MemCpy(data, &format, sizeof(format));
    return result;
  }
  // This switch only sorts ids and checks for a session; the work follows below it. An id added
  // here also needs a branch below, because the last return treats whatever is left as
  // kCodecPropHeaderBytes.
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
  // Here data is itself the JpegTableGroup, such as one handed out by an open decoder, and it goes
  // to the session as a pointer without being copied at this level.
  if (id == kCodecPropEncoderPalette)
    return JpegEnc_SetSourceTables(object->session, static_cast<const JpegTableGroup*>(data));
  if (id == kCodecPropQuality) {
    if (size != kCodecSizeWord) return kResultBadArgument;
    return JpegEnc_SetQuality(object->session, WordOf(data));
  }
  return JpegEnc_SetAppData(object->session, static_cast<const uint8_t*>(data), size);
}

// count is read as the number of rows in this band and is not changed. The session's answer is
// already a ResultCode, so it is returned without mapping.
ResultCode JpegEncoderComp_WriteRows(ComponentObject* self, const uint8_t* const* planes, const int32_t* strides,
                                     int32_t* count) {
  if (self == nullptr || planes == nullptr || strides == nullptr || count == nullptr) return kResultBadArgument;
  EncoderObject* object = EncoderOf(self);
  if (object->session == nullptr) return kResultNotOpened;
  return JpegEnc_SessionWriteRows(object->session, planes, object->width, *count, strides);
}

// ---- transformer -----------------------------------------------------------------

namespace {

// The output stream only needs a positive size hint: no output cache.
constexpr int32_t kTransformExpectedBytes = 0x10000;
constexpr JpegOutputOptions kNoOutputOptions = {};
constexpr JpegInputOptions kNoInputOptions = {};
// Bytes of one coefficient block (64 signed 16-bit values).
constexpr int32_t kBlockBytes = kJpegBlockSize * 2;

// Decoder and encoder are embedded rather than pointed to, so Release closes and finishes them
// instead of destroying them. The single encoder serves both uses, and regionStarted tells them
// apart: while it is set, the output stream belongs to the region encoder and calls that need
// their own encoder are refused.
struct TransformerObject {
  CodecComponent head;
  Stream* source;
  Stream* output;
  JpegDecoder decoder;     // embedded; open after a successful Open
  JpegEncoder encoder;     // started only inside a slot or as the region encoder
  uint32_t memoryLimit;    // the decoder's index budget
  int32_t quality;         // of the region encoder
  int32_t targetWidth, targetHeight;  // of the region encoder
  int32_t regionStarted;   // the region encoder holds the output stream
  int32_t regionTransposed;  // its quantisation tables are the source's transposed
  int32_t blocksPerMcu;    // -1 until computed
  int32_t sizeCheck;       // 1: refuse transforms that change the size
  CodecProgress progress;
  int32_t outputLayout;    // ChromaLayout of the region encoder
  const uint8_t* header;   // bytes after SOI, borrowed
  int32_t headerLength;
  TransformerInterface table;
};

TransformerObject* TransformerOf(ComponentObject* self) { return reinterpret_cast<TransformerObject*>(self); }

// Serves both as the guard against a second Open and, through CheckOpen, as the precondition of
// the methods that work on the picture.
bool IsOpen(const TransformerObject* object) { return object->decoder.open && object->decoder.state; }

// 0 when the slot may run: the object exists and has been opened.
ResultCode CheckOpen(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  return IsOpen(TransformerOf(self)) ? kResultOk : kResultNotOpened;
}

// The count is found by asking for the coefficient layout of a one-pixel rectangle, then
// remembered. If the query fails the value stays at -1, so the next call asks again. A 4:2:0
// colour picture has 4 + 1 + 1 = 6 blocks per MCU.
int32_t BlocksPerMcu(TransformerObject* object) {
  if (object->blocksPerMcu < 0) {
    const Rect one = {0, 0, 1, 1};
    DecodeLayout layout{};
    if (JpegDec_GetBufferLayout(&object->decoder, &one, kJpegDecodeCoefficients, 1, &layout) == kJpegOk)
      object->blocksPerMcu = layout.blocksPerMcu;
  }
  return object->blocksPerMcu;
}

// The planar format of the source picture; 3 for a one-component picture
// that is not grey (there is no format to name it).
ResultCode SourceFormat(const JpegDecoder* decoder, int32_t* format) {
  // Unlike OutputFormatOf, an unsupported layout is reported as the result, and the caller's
  // format is left untouched.
  switch (JpegDec_GetChromaLayout(decoder)) {
    case kChromaGrey:
      if (JpegDec_GetColorType(decoder) != kJpegColorGrey) return kResultNotSupported;
      *format = kPixelFormatGrey8;
      return kResultOk;
    case kChroma420: *format = kPixelFormatYCbCr420; return kResultOk;
    case kChroma422: *format = kPixelFormatYCbCr422; return kResultOk;
    case kChroma440: *format = kPixelFormatYCbCr440; return kResultOk;
    case kChroma444: *format = kPixelFormatYCbCr444; return kResultOk;
    default: return kResultNotSupported;
  }
}

ResultCode SetOutputFormat(TransformerObject* object, void* data) {
  // Only the stored layout changes here. It is read when the region encoder starts, so a format
  // set after the first band no longer affects the output.
  switch (WordOf(data)) {
    case kPixelFormatYCbCr440: object->outputLayout = kChroma440; return kResultOk;
    case kPixelFormatYCbCr422: object->outputLayout = kChroma422; return kResultOk;
    case kPixelFormatYCbCr444: object->outputLayout = kChroma444; return kResultOk;
    case kPixelFormatYCbCr420: object->outputLayout = kChroma420; return kResultOk;
    default: break;
  }
  // For a grey source any other requested word is turned into kPixelFormatGrey8 and written back,
  // so the caller sees the substitution. A colour source gets a refusal instead.
  if (JpegDec_GetColorType(&object->decoder) != kJpegColorGrey) return kResultNotSupported;
  const int32_t grey = kPixelFormatGrey8;
  Plat_MemCpy(data, &grey, sizeof(grey));
  object->outputLayout = kChromaGrey;
  return kResultOk;
}

// The scale in force afterwards is written back even when the request was refused. targetWidth and
// targetHeight are left alone, so the region encoder's size has to be set separately if it should
// follow the new scale.
ResultCode SetScale(TransformerObject* object, void* data) {
  JpegSize scale{};
  Plat_MemCpy(&scale, data, sizeof(scale));
  const int32_t result = JpegDec_SetScale(&object->decoder, &scale);
  JpegSize accepted{};
  JpegDec_GetScale(&object->decoder, &accepted);
  Plat_MemCpy(data, &accepted, sizeof(accepted));
  return JpegCodec_MapResult(result);
}

// Starts the slot encoder from the decoder with the progress relay; the
// caller finishes it.
int32_t StartFromSource(TransformerObject* object) {
  int32_t result = JpegEnc_StartFromDecoder(&object->encoder, &object->decoder, object->output, &kNoOutputOptions,
                                            kTransformExpectedBytes);
  // The relay is attached only to a started encoder. A failure in either step still goes to
  // FinishSlotEncoder in the callers, which ends the encoder in every case.
  if (result == kJpegOk)
    result = JpegEnc_SetProgress(&object->decoder, &object->encoder, JpegTransformComp_OnProgress, &object->progress);
  return result;
}

// The result of a slot encoder's work with its finish folded in: the first
// failure wins.
ResultCode FinishSlotEncoder(TransformerObject* object, int32_t result) {
  // Finishing is not skipped after a failure, since the same embedded encoder must be free for the
  // next call. If the work gave 11 and the finish gave 0, the caller receives the mapped 11.
  const int32_t finished = JpegEnc_Finish(&object->encoder);
  return JpegCodec_MapResult(result != kJpegOk ? result : finished);
}

// Swapped sides count as the same size: for a 640 by 480 source, 480 by 640 passes and 640 by 472
// does not. A size that cannot be determined is treated as changed, so the transform is refused.
bool KeepsSize(const TransformerObject* object, uint32_t code) {
  JpegSize source{}, transformed{};
  if (JpegDec_GetSize(&object->decoder, &source) != kJpegOk ||
      JpegDec_GetTransformedSize(&object->decoder, &transformed, code) != kJpegOk)
    return false;
  return (transformed.width == source.width && transformed.height == source.height) ||
         (transformed.width == source.height && transformed.height == source.width);
}

// This list has to agree with the codes for which the coefficient transform swaps rows and
// columns, because TransformBlocks picks the quantisation tables by it.
bool Transposes(uint32_t code) { return code == 3 || code == 5 || code == 6 || code == 7; }

// Transposed coefficients keep their meaning only with transposed
// quantisation tables: entry (v, u) of each copied table from (u, v).
int32_t TransposeQuantTables(TransformerObject* object) {
  // With v = 0 and u = 1, entry 1 of the encoder's table takes entry 8 of the source's. Reading
  // from the decoder's tables and writing to the encoder's avoids overwriting values still needed,
  // and JpegEnc_PrepareQuant runs afterwards so that it works from the transposed values.
  JpegEncState* state = object->encoder.state;
  const QuantTableSet* source = JpegDec_GetTables(&object->decoder)->quant;
  for (int32_t t = 0; t < source->count && t < state->quant->count; ++t)
    for (int32_t v = 0; v < 8; ++v)
      for (int32_t u = 0; u < 8; ++u)
        state->quant->tables[t]->values[8 * v + u] = source->tables[t]->values[8 * u + v];
  return JpegEnc_PrepareQuant(state, 0) ? kJpegOk : kJpegCodingFailed;
}

// The region encoder: the target size, the source's colour type and
// tables (transposed for blocks of a transposing transform), the output
// layout, started once and finished by Release.
int32_t OpenRegionEncoder(TransformerObject* object, bool transposedTables) {
  // Once started, the encoder keeps its size, layout and tables, and transposedTables is ignored
  // on later calls. A caller that depends on the table direction must therefore compare
  // regionTransposed first, as TransformBlocks does.
  if (object->regionStarted) return kJpegOk;
  int32_t result = JpegEnc_Start(&object->encoder, object->output, &kNoOutputOptions, kTransformExpectedBytes,
                                 object->targetWidth, object->targetHeight, JpegDec_GetColorType(&object->decoder),
                                 object->outputLayout, object->quality, 0);
  if (result != kJpegOk) return result;
  // The order matters: the source's tables replace the encoder's own, are transposed if needed,
  // and only then go out with the header. A header written earlier would describe tables other
  // than those the coefficients use.
  result = JpegEnc_CopyTables(&object->encoder, JpegDec_GetTables(&object->decoder));
  if (result == kJpegOk && transposedTables) result = TransposeQuantTables(object);
  if (result == kJpegOk) result = JpegEnc_WriteHeader(&object->encoder, object->header, object->headerLength);
  // The encoder is finished here so that it is not left started, and regionStarted stays 0.
  if (result != kJpegOk) {
    JpegEnc_Finish(&object->encoder);
    return result;
  }
  object->regionStarted = 1;
  object->regionTransposed = transposedTables ? 1 : 0;
  return kJpegOk;
}

bool KnownKind(int32_t kind) { return kind == kRegionRows || kind == kRegionPlanes || kind == kRegionBlocks; }

}  // namespace

ResultCode JpegTransformComp_Create(ComponentManager* manager, ComponentObject** object) {
  if (manager == nullptr || object == nullptr) return kResultBadArgument;
  CodecComponent* codec = nullptr;
  const ResultCode result = CodecComponent_Allocate(manager, sizeof(TransformerObject), &codec);
  if (result != kResultOk) return result;
  TransformerObject* self = reinterpret_cast<TransformerObject*>(codec);
  self->table.component.Open = JpegTransformComp_Open;
  self->table.component.Release = JpegTransformComp_Release;
  self->table.component.GetComponentId = JpegTransformComp_GetComponentId;
  self->table.component.GetVersion = JpegComp_GetVersion;
  self->table.GetProperty = JpegTransformComp_GetProperty;
  self->table.SetProperty = JpegTransformComp_SetProperty;
  self->table.TransformImage = JpegTransformComp_TransformImage;
  self->table.TransformBlocks = JpegTransformComp_TransformBlocks;
  self->table.CopyRegion = JpegTransformComp_CopyRegion;
  self->table.QueryLayout = JpegTransformComp_QueryLayout;
  self->table.DecodeRegion = JpegTransformComp_DecodeRegion;
  self->table.EncodeRegion = JpegTransformComp_EncodeRegion;
  // Zero would look like a computed count, so this field needs an explicit mark for not yet known.
  self->blocksPerMcu = -1;
  self->sizeCheck = 1;
  self->quality = kTransformRegionQuality;
  self->head.object.table = &self->table.component;
  *object = &self->head.object;
  return kResultOk;
}

ResultCode JpegTransformComp_Open(ComponentObject* self, void* argument) {
  if (self == nullptr || argument == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  if (IsOpen(object)) return kResultFailed;  // opened once
  const TransformOpenParams* params = static_cast<const TransformOpenParams*>(argument);
  if (params->source == nullptr || params->output == nullptr) return kResultBadArgument;
  object->source = params->source;
  object->output = params->output;
  object->memoryLimit = params->memoryLimit;
  // Open puts these settings back to their defaults, so a size check turned off before Open is on
  // again afterwards, and the target size is likewise replaced below. Header bytes and progress
  // set before Open are kept.
  object->quality = kTransformRegionQuality;
  object->regionStarted = 0;
  object->blocksPerMcu = -1;
  object->sizeCheck = 1;
  // The limit is unsigned but the decoder takes a signed budget, so 0xFFFFFFFF is cut to
  // 0x7FFFFFFF instead of turning negative.
  const int32_t budget = params->memoryLimit > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(params->memoryLimit);
  const int32_t result = JpegDec_Open(&object->decoder, object->source, &kNoInputOptions, budget);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  JpegDec_SetIdctMode(&object->decoder, 1);
  // Layout and target size follow the source, so regions can be encoded without any property being
  // set first.
  object->outputLayout = JpegDec_GetChromaLayout(&object->decoder);
  JpegSize scaled{};
  JpegDec_GetScaledSize(&object->decoder, &scaled);
  object->targetWidth = scaled.width;
  object->targetHeight = scaled.height;
  return kResultOk;
}

ResultCode JpegTransformComp_Release(ComponentObject* self) {
  if (self == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  // A region output is complete only after this finish, and its failure can be learned only from
  // the answer of Release. The record is freed whatever that answer is, so the object must not be
  // used again even after an error.
  const int32_t finished = object->encoder.started ? JpegEnc_Finish(&object->encoder) : kJpegOk;
  JpegDec_Close(&object->decoder);
  CodecComponent_Free(&object->head);
  return JpegCodec_MapResult(finished);
}

ResultCode JpegTransformComp_GetComponentId(ComponentObject*, uint32_t* id) {
  if (id == nullptr) return kResultBadArgument;
  *id = kComponentJpegTransformer;
  return kResultOk;
}

ResultCode JpegTransformComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size) {
  if (self == nullptr || buffer == nullptr || size < 1) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  switch (id) {
    case kTransformPropHeaderBytes:
    case kTransformPropScale: return kResultNotSupported;
    case kTransformPropProgress: return PutBytes(buffer, size, &object->progress, kCodecSizeProgress);
    // The property states that the check is off while the field states that it is on, so the value
    // is inverted here and again in SetProperty.
    case kTransformPropSizeCheckOff: return PutWord(buffer, size, object->sizeCheck ? 0 : 1);
    case kTransformPropFixed1008:
    case kTransformPropFixed1009: return PutWord(buffer, size, 1);
    case kTransformPropOutputFormat:
    case kTransformPropTargetSize:
    case kTransformPropMcuSize: break;
    default: return kResultBadArgument;
  }
  // The picture's own values exist only once it is open.
  if (!IsOpen(object)) return kResultNotOpened;
  JpegSize value{};
  if (id == kTransformPropOutputFormat) {
    if (size != kCodecSizeWord) return kResultBadArgument;
    int32_t format = 0;
    const ResultCode result = SourceFormat(&object->decoder, &format);
    return result == kResultOk ? PutWord(buffer, size, format) : result;
  }
  // Both sizes come from the decoder. The target size read here is the source at the decoder's
  // current scale, so it follows kTransformPropScale.
  const int32_t result = id == kTransformPropTargetSize ? JpegDec_GetScaledSize(&object->decoder, &value)
                                                        : JpegDec_GetMcuSize(&object->decoder, &value);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  const int32_t words[2] = {value.width, value.height};
  return PutBytes(buffer, size, words, kCodecSizeSize);
}

ResultCode JpegTransformComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size) {
  if (self == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  // Handled before the null check because this is the one property for which null data is valid: a
  // size of 0 removes the header bytes.
  if (id == kTransformPropHeaderBytes) {
    if (size < 0 || (size > 0 && data == nullptr)) return kResultBadArgument;
    // Only the pointer is kept, so the caller's bytes must stay valid until TransformImage,
    // CopyRegion or the start of the region encoder has written them.
    object->header = size > 0 ? static_cast<const uint8_t*>(data) : nullptr;
    object->headerLength = size;
    return kResultOk;
  }
  if (data == nullptr) return kResultBadArgument;
  switch (id) {
    case kTransformPropOutputFormat:
      if (size != kCodecSizeWord) return kResultBadArgument;
      return IsOpen(object) ? SetOutputFormat(object, data) : kResultNotOpened;
    case kTransformPropTargetSize: {
      if (size != kCodecSizeSize) return kResultBadArgument;
      int32_t words[2];
      Plat_MemCpy(words, data, sizeof(words));
      // The size is used when the region encoder starts, so it must be set after Open, which
      // overwrites it, and before the first band.
      object->targetWidth = words[0];
      object->targetHeight = words[1];
      return kResultOk;
    }
    case kTransformPropScale:
      if (size != kCodecSizeSize) return kResultBadArgument;
      return IsOpen(object) ? SetScale(object, data) : kResultNotOpened;
    case kTransformPropProgress:
      if (size != kCodecSizeProgress) return kResultBadArgument;
      // The copy is what slot encoders are given the address of, so a function set here applies to
      // the next TransformImage or CopyRegion.
      Plat_MemCpy(&object->progress, data, sizeof(CodecProgress));
      return kResultOk;
    case kTransformPropSizeCheckOff:
      if (size != kCodecSizeWord) return kResultBadArgument;
      object->sizeCheck = WordOf(data) == 0 ? 1 : 0;
      return kResultOk;
    default:
      return kResultBadArgument;
  }
}

ResultCode JpegTransformComp_TransformImage(ComponentObject* self, int32_t orientation) {
  if (const ResultCode result = CheckOpen(self)) return result;
  TransformerObject* object = TransformerOf(self);
  // The region encoder already holds the output stream, and a second picture started now would
  // land in the middle of its data.
  if (object->regionStarted) return kResultNotOpened;
  // An orientation outside 1 to 7 is not an error but becomes code 0, so 9 is handled exactly like
  // 0.
  const uint32_t code = orientation >= 1 && orientation <= 7 ? static_cast<uint32_t>(orientation) : 0u;
  // Checked before the encoder starts, so a refused transform writes nothing.
  if (object->sizeCheck && !KeepsSize(object, code)) return kResultNotSupported;
  // The source stream is left where the decoder has it: the decoder reads
  // on from its own position, and a stream moved under it would hand it
  // the wrong bytes once its input buffer refills.
  int32_t result = StartFromSource(object);
  if (result == kJpegOk)
    result = JpegDec_TransformToEncoder(&object->decoder, &object->encoder, code, object->header,
                                        object->headerLength);
  return FinishSlotEncoder(object, result);
}

// Turns one band of coefficient blocks into another buffer; writing them out is left to
// EncodeRegion. The usual path is DecodeRegion with kRegionBlocks, then this call, then
// EncodeRegion on the destination.
ResultCode JpegTransformComp_TransformBlocks(ComponentObject* self, RegionBuffer* source, RegionBuffer* destination,
                                             int32_t orientation) {
  if (const ResultCode result = CheckOpen(self)) return result;
  if (source == nullptr || destination == nullptr) return kResultBadArgument;
  if (source->kind != kRegionBlocks || destination->kind != kRegionBlocks) return kResultNotSupported;
  if (source->data == nullptr || destination->data == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  // Buffer strides are bytes of whole MCUs; the transform counts pixels.
  const int32_t mcuBytes = BlocksPerMcu(object) * kBlockBytes;
  JpegSize mcu{};
  if (mcuBytes <= 0 || JpegDec_GetMcuSize(&object->decoder, &mcu) != kJpegOk) return kResultNotSupported;
  // A stride must cover whole MCUs to be convertible. In 4:2:0 an MCU takes 6 * 128 = 768 bytes
  // and is 16 pixels wide, so a stride of 7680 bytes is 10 MCUs, or 160 pixels. The product is
  // formed in 64 bits and checked before it is narrowed.
  if (source->stride <= 0 || source->stride % mcuBytes != 0) return kResultBadArgument;
  const int64_t stridePixels = int64_t{source->stride / mcuBytes} * mcu.width;
  if (stridePixels > 0x7FFFFFFF) return kResultBadArgument;
  const uint32_t code = orientation >= 1 && orientation <= 7 ? static_cast<uint32_t>(orientation) : 0u;
  // The tables in the header written must suit every band: bands of
  // transposing and of other codes cannot share one output.
  if (object->regionStarted && object->regionTransposed != (Transposes(code) ? 1 : 0)) return kResultNotSupported;
  // The first band starts the region encoder and so fixes the table direction. For a transposing
  // code this call has to precede the first EncodeRegion, which would start the encoder with
  // untransposed tables and cause later transposing bands to be refused.
  if (const int32_t result = OpenRegionEncoder(object, Transposes(code))) return JpegCodec_MapResult(result);
  int32_t width = 0, height = 0, stride = 0;
  const int32_t result = JpegDec_TransformCoefficients(
      &object->decoder, &object->encoder, static_cast<const int16_t*>(source->data),
      static_cast<int16_t*>(destination->data), source->width, source->height, static_cast<int32_t>(stridePixels),
      &width, &height, &stride, code);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  // The destination's dimensions are the transformed ones and are written only on success, so
  // EncodeRegion can use them directly.
  destination->width = width;
  destination->height = height;
  destination->stride = source->stride;
  return kResultOk;
}

ResultCode JpegTransformComp_CopyRegion(ComponentObject* self, const Rect* rect) {
  if (const ResultCode result = CheckOpen(self)) return result;
  if (rect == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  if (object->regionStarted) return kResultNotOpened;
  // The crop of an empty aligned rectangle writes nothing, not even the
  // end marker that finishing a started encoder would add.
  const int64_t sx = object->decoder.scaleX, sy = object->decoder.scaleY;
  // The rectangle is in scaled pixels and is brought back to full resolution here: at scale 2, {8,
  // 0, 24, 16} becomes {16, 0, 48, 32}. The products are 64-bit so that the range check can run
  // before they are narrowed for alignment.
  const int64_t scaled[4] = {rect->left * sx, rect->top * sy, rect->right * sx, rect->bottom * sy};
  for (int64_t edge : scaled)
    if (edge < -0x7FFFFFFFLL || edge > 0x7FFFFFFFLL) return kResultBadArgument;
  Rect full = {static_cast<int32_t>(scaled[0]), static_cast<int32_t>(scaled[1]), static_cast<int32_t>(scaled[2]),
               static_cast<int32_t>(scaled[3])};
  if (const int32_t result = JpegDec_AlignRectToBlocks(&object->decoder, &full)) return JpegCodec_MapResult(result);
  if (full.right <= full.left || full.bottom <= full.top) return kResultOk;
  // The full-resolution rectangle served only for the emptiness test. The crop receives a copy of
  // the caller's scaled rectangle, because it takes a modifiable pointer and rect is const.
  Rect crop = *rect;
  int32_t result = StartFromSource(object);
  if (result == kJpegOk)
    result = JpegDec_CropToEncoder(&object->decoder, &object->encoder, &crop, object->header, object->headerLength);
  return FinishSlotEncoder(object, result);
}

// values[0] is the input that names the region kind, and the results go after it. Planes need 12
// entries, the other kinds only 4.
ResultCode JpegTransformComp_QueryLayout(ComponentObject* self, const Rect* rect, int32_t* values) {
  if (const ResultCode result = CheckOpen(self)) return result;
  if (rect == nullptr || values == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  const int32_t kind = values[0];
  if (!KnownKind(kind)) return kResultNotSupported;
  const int32_t decodeKind =
      kind == kRegionRows ? kJpegDecodeRows : (kind == kRegionPlanes ? kJpegDecodePlanes : kJpegDecodeCoefficients);
  DecodeLayout layout{};
  const int32_t result = JpegDec_GetBufferLayout(&object->decoder, rect, decodeKind, 1, &layout);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  if (kind == kRegionPlanes) {
    // Widths go to entries 1 to 3, heights to 5 to 7 and strides to 9 to 11; entries 4 and 8 are
    // not written.
    for (int32_t i = 0; i < 3; ++i) {
      values[1 + i] = layout.planeWidth[i];
      values[5 + i] = layout.planeHeight[i];
      values[9 + i] = layout.planeStride[i];
    }
    return kResultOk;
  }
  values[1] = layout.width;
  values[2] = layout.height;
  values[3] = layout.planeStride[0];
  return kResultOk;
}

// The caller supplies the buffer with its dimensions and strides already set, for which
// QueryLayout gives the values. The kind decides which fields are read: data and stride for rows
// and blocks, planes and planeStrides for planes.
ResultCode JpegTransformComp_DecodeRegion(ComponentObject* self, const Rect* rect, RegionBuffer* buffer) {
  if (const ResultCode result = CheckOpen(self)) return result;
  if (rect == nullptr || buffer == nullptr) return kResultBadArgument;
  TransformerObject* object = TransformerOf(self);
  JpegDecoder* decoder = &object->decoder;
  int32_t result = kJpegOk;
  switch (buffer->kind) {
    case kRegionRows:
      result = JpegDec_DecodeRgb(decoder, rect, static_cast<uint8_t*>(buffer->data), buffer->width, buffer->height,
                                 buffer->stride);
      break;
    case kRegionPlanes:
      result = JpegDec_DecodeYuv(decoder, rect, buffer->planes, buffer->width, buffer->height, buffer->planeStrides);
      break;
    case kRegionBlocks:
      result = JpegDec_DecodeCoefficients(decoder, rect, static_cast<int16_t*>(buffer->data), buffer->width,
                                          buffer->height, buffer->stride, BlocksPerMcu(object));
      break;
    default:
      return kResultNotSupported;
  }
  return JpegCodec_MapResult(result);
}

// Appends one band to the region output, starting the encoder on the first call. The height comes
// from rows and not from the buffer, so a last band shorter than the buffer can be written without
// changing it.
ResultCode JpegTransformComp_EncodeRegion(ComponentObject* self, RegionBuffer* buffer, int32_t rows) {
  if (const ResultCode result = CheckOpen(self)) return result;
  if (buffer == nullptr) return kResultBadArgument;
  // The kind is checked before the encoder is opened, so an unsupported buffer does not cause a
  // header to be written.
  if (!KnownKind(buffer->kind)) return kResultNotSupported;
  TransformerObject* object = TransformerOf(self);
  if (const int32_t result = OpenRegionEncoder(object, false)) return JpegCodec_MapResult(result);
  JpegEncoder* encoder = &object->encoder;
  int32_t result = kJpegOk;
  if (buffer->kind == kRegionRows)
    result = JpegEnc_WriteRows(encoder, static_cast<const uint8_t*>(buffer->data), buffer->width, rows,
                               buffer->stride);
  else if (buffer->kind == kRegionPlanes)
    result = JpegEnc_WritePlanes(encoder, buffer->planes, buffer->width, rows, buffer->planeStrides);
  else
    result = JpegEnc_WriteBlocks(encoder, static_cast<const int16_t*>(buffer->data), buffer->width, rows,
                                 buffer->stride, BlocksPerMcu(object));
  return JpegCodec_MapResult(result);
}

// The user pointer is the progress copy inside the transformer's record, the same type the
// decoder's relay expects, so stopping works alike in both components.
int32_t JpegTransformComp_OnProgress(int32_t done, int32_t total, void* user) {
  return JpegDecoderComp_OnProgress(done, total, user);
}
