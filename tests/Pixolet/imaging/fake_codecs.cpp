#include "fake_codecs.h"

#include <cstring>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"

namespace {

constexpr int32_t kDecoderSlots = 4;
FakeDecoderScript* g_decoders[kDecoderSlots] = {};
FakeTransformerScript* g_transformer = nullptr;

// Answers a property query with whole 32-bit words. The caller's size must match exactly, so 4
// bytes for one word and 8 for two; otherwise the buffer is left untouched.
ResultCode PutWords(void* buffer, int32_t size, const int32_t* words, int32_t count) {
  if (size != count * 4) return kResultBadArgument;
  std::memcpy(buffer, words, static_cast<size_t>(size));
  return kResultOk;
}

ResultCode NoId(ComponentObject*, uint32_t* id) {
  *id = 0;
  return kResultOk;
}

// ---- Decoder ----------------------------------------------------------------

struct FakeDecoder {
  // Has to stay the first member: the functions below get a ComponentObject pointer and cast it
  // straight back to the whole struct.
  CodecComponent head;
  CodecInterface table;
  FakeDecoderScript* script;
};
FakeDecoderScript* DecoderScript(ComponentObject* o) { return reinterpret_cast<FakeDecoder*>(o)->script; }

ResultCode DecoderOpen(ComponentObject* o, void* argument) {
  FakeDecoderScript* s = DecoderScript(o);
  auto* stream = static_cast<Stream*>(argument);
  s->opened++;
  // The position is noted before anything is read. Since opening then consumes bytes even when it
  // is scripted to fail, the next decoder's entry shows whether the caller moved the stream back
  // in between.
  s->openPositions.push_back(Stream_Tell(stream));
  uint8_t scratch[16];
  // The script's consume may be at most 16, the size of the scratch buffer.
  Stream_Read(stream, scratch, s->consume);
  return s->openResult;
}
ResultCode DecoderRelease(ComponentObject* o) {
  // Counted first, because the script is reached through the object that the next line frees.
  DecoderScript(o)->released++;
  CodecComponent_Free(&reinterpret_cast<FakeDecoder*>(o)->head);
  return kResultOk;
}
ResultCode DecoderGet(ComponentObject* o, uint32_t id, void* buffer, int32_t size) {
  FakeDecoderScript* s = DecoderScript(o);
  const int32_t format = static_cast<int32_t>(s->format), sizeWords[2] = {s->width, s->height};
  switch (id) {
    case kCodecPropRowMode: return PutWords(buffer, size, &s->level, 1);
    case kCodecPropImageSize: return PutWords(buffer, size, sizeWords, 2);
    // A negative depth in the script plays a decoder that does not know the property at all, as
    // opposed to one that reports a value.
    case kCodecPropBitsPerPixel: return s->bits < 0 ? kResultNotSupported : PutWords(buffer, size, &s->bits, 1);
    case kCodecPropOutputFormat: return PutWords(buffer, size, &format, 1);
    default: return kResultNotSupported;
  }
}
ResultCode DecoderSet(ComponentObject*, uint32_t, void*, int32_t) { return kResultNotSupported; }
ResultCode DecoderRead(ComponentObject*, uint8_t* const*, const int32_t*, int32_t*, int32_t* count) {
  *count = 0;
  return kResultNotSupported;
}

// A create function receives only the manager and the out pointer, so the slot number is built
// into the function itself, one instance for each slot.
template <int Slot>
ResultCode CreateDecoder(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  ResultCode r = CodecComponent_Allocate(manager, sizeof(FakeDecoder), &head);
  if (r != kResultOk) return r;
  auto* d = reinterpret_cast<FakeDecoder*>(head);
  d->table.component = {DecoderOpen, DecoderRelease, NoId, JpegComp_GetVersion};
  d->table.GetProperty = DecoderGet;
  d->table.SetProperty = DecoderSet;
  d->table.ReadRows = DecoderRead;
  // Taken at creation: installing another script in the slot later affects only decoders created
  // after that.
  d->script = g_decoders[Slot];
  // The table lives inside the object, so the object must stay at its address for as long as it is
  // used.
  head->object.table = &d->table.component;
  *out = &head->object;
  return kResultOk;
}
constexpr ComponentCreateFn kDecoderCreators[kDecoderSlots] = {CreateDecoder<0>, CreateDecoder<1>, CreateDecoder<2>,
                                                               CreateDecoder<3>};

// ---- Transformer ------------------------------------------------------------

struct FakeTransformer {
  CodecComponent head;
  TransformerInterface table;
  TransformOpenParams params;
  CodecProgress progress;
};
FakeTransformer* Transformer(ComponentObject* o) { return reinterpret_cast<FakeTransformer*>(o); }

ResultCode TransformerOpen(ComponentObject* o, void* argument) {
  // The parameters are copied, so the caller's struct may go after opening; the streams they point
  // to are still needed when the transform runs.
  Transformer(o)->params = *static_cast<TransformOpenParams*>(argument);
  g_transformer->memoryLimit = Transformer(o)->params.memoryLimit;
  return g_transformer->openResult;
}
ResultCode TransformerRelease(ComponentObject* o) {
  g_transformer->released++;
  CodecComponent_Free(&Transformer(o)->head);
  return kResultOk;
}
ResultCode TransformerGet(ComponentObject*, uint32_t, void*, int32_t) { return kResultNotSupported; }
// Takes two properties, each only with its exact size. The size check switch goes into the script
// for the test to see, the progress callback into the object for use during the run.
ResultCode TransformerSet(ComponentObject* o, uint32_t id, void* data, int32_t size) {
  if (id == kTransformPropSizeCheckOff && size == 4) {
    std::memcpy(&g_transformer->sizeCheckOff, data, 4);
    return kResultOk;
  }
  if (id == kTransformPropProgress && size == static_cast<int32_t>(sizeof(CodecProgress))) {
    std::memcpy(&Transformer(o)->progress, data, sizeof(CodecProgress));
    return kResultOk;
  }
  return kResultBadArgument;
}
// Notes orientation and source position first, so they are known even for a run that fails. A
// nonzero answer from the progress callback cancels before anything is written, and so does a
// scripted error.
ResultCode TransformerRun(ComponentObject* o, int32_t orientation) {
  FakeTransformer* t = Transformer(o);
  g_transformer->orientation = orientation;
  g_transformer->sourcePosition = Stream_Tell(t->params.source);
  if (g_transformer->reportProgress && t->progress.function) {
    g_transformer->progressAnswer = t->progress.function(50, t->progress.user);
    if (g_transformer->progressAnswer != 0) return kResultCancelled;
  }
  if (g_transformer->transformResult != kResultOk) return g_transformer->transformResult;
  uint8_t chunk[256];
  // Copies from the current position, not from the start. A source of 300 bytes goes over as 256
  // and 44, and the read that returns 0 ends the loop.
  for (int32_t n; (n = Stream_Read(t->params.source, chunk, sizeof(chunk))) > 0;) Stream_Write(t->params.output, chunk, n);
  return kResultOk;
}

ResultCode CreateTransformer(ComponentManager* manager, ComponentObject** out) {
  g_transformer->created++;
  // Plays a component that reports success but delivers no object; the attempt has already been
  // counted.
  if (g_transformer->handOutNull) {
    *out = nullptr;
    return kResultOk;
  }
  CodecComponent* head = nullptr;
  ResultCode r = CodecComponent_Allocate(manager, sizeof(FakeTransformer), &head);
  if (r != kResultOk) return r;
  auto* t = reinterpret_cast<FakeTransformer*>(head);
  t->table.component = {TransformerOpen, TransformerRelease, NoId, JpegComp_GetVersion};
  t->table.GetProperty = TransformerGet;
  t->table.SetProperty = TransformerSet;
  t->table.TransformImage = TransformerRun;
  head->object.table = &t->table.component;
  *out = &head->object;
  return kResultOk;
}

}  // namespace

// The slot must be 0 to 3 and picks both the script and the matching create function. Decoders
// that are to behave differently need different slots.
void FakeDecoder_Install(ComponentManager* manager, int32_t slot, uint32_t id, uint32_t subType, uint32_t priority,
                         FakeDecoderScript* script) {
  g_decoders[slot] = script;
  ComponentManager_Register(manager, id, kMainTypeDecoder, subType, priority, kDecoderCreators[slot]);
}

void FakeTransformer_Install(ComponentManager* manager, uint32_t id, uint32_t priority, FakeTransformerScript* script) {
  // There is one script for all transformers, looked up on each call, so a second install also
  // redirects objects that already exist.
  g_transformer = script;
  ComponentManager_Register(manager, id, kMainTypeTransformer, kSubTypeJpeg, priority, CreateTransformer);
}
