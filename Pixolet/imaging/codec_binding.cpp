/*
 * Turns a file type into an ordered list of decoder ids, tries them on the stream one after
 * another, and hands JPEG rewriting to a transformer component. Opening a decoder collects the ids
 * into a zero-filled array and walks it up to twice, first for region decoding and then for rows.
 * Every attempt depends on the stream standing at its entry position, so that position is saved
 * before the first candidate opens and restored after each refusal. Rewriting borrows its
 * component manager from the pool and releases the component on each path.
 */
#include "Pixolet/imaging/codec_binding.h"

#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"

namespace {

// The best `capacity` decoders of any sub type, highest PRIORITY first;
// equal priorities come out in the reverse of their enumeration order, as
// ComponentLookup_FindByType gives them for one sub type.
ResultCode FindAnyDecoders(ComponentManager* manager, uint32_t* ids, int32_t capacity) {
  ComponentIterator* it = nullptr;
  if (ComponentManager_BeginEnum(manager, &it) != kResultOk) return kResultBadArgument;
  ComponentInfo kept[kLookupMaxMatches];
  int32_t count = 0;
  ComponentInfo info{};
  // The count is tested before ComponentManager_Next, so a full array ends the loop without
  // fetching an entry that could not be kept.
  while (count < kLookupMaxMatches && ComponentManager_Next(manager, it, &info) == kResultOk)
    if ((info.mainType & kMainTypeMask) == kMainTypeDecoder) kept[count++] = info;
  ComponentManager_EndEnum(manager, it);
  // Insertion from the back: a later entry goes before earlier equals.
  int32_t written = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t best = -1;
    // Scanning from the back with a strict comparison lets the later of two equals win: priorities
    // 5, 7, 7 come out as the third entry, the second, then the first. An id of 0 marks an entry
    // already taken.
    for (int32_t j = count - 1; j >= 0; --j)
      if (kept[j].id != 0 && (best < 0 || kept[j].priority > kept[best].priority)) best = j;
    if (best < 0 || written >= capacity) break;
    ids[written++] = kept[best].id;
    kept[best].id = 0;
  }
  return kResultOk;
}

ResultCode FindDecoders(ComponentManager* manager, FileType fileType, uint32_t* ids) {
  CodecSubType sub = FileType_ToSubType(fileType);
  // A sub type of 0 means the file type names no decoder family, so the candidates come from all
  // decoders and the stream's content decides during the walk.
  if (sub == 0) return FindAnyDecoders(manager, ids, kLookupMaxMatches);
  return ComponentLookup_FindByType(manager, kMainTypeDecoder | sub, ids, kLookupMaxMatches);
}

// Walks the candidates, keeping the first session whose level has one of
// `levelBits`; every refused one is destroyed and the stream put back.
ResultCode WalkDecoders(ComponentManager* manager, Stream* stream, const uint32_t* ids, int32_t position,
                        int32_t levelBits, CodecSession** session) {
  ResultCode last = kResultNotSupported;
  // The list ends at the first 0 or at the array's end; a completely filled array has no
  // terminator, so both tests are needed.
  for (int32_t i = 0; i < kLookupMaxMatches && ids[i] != 0; ++i) {
    CodecSession* candidate = nullptr;
    last = CodecSession_OpenDecoder(manager, stream, ids[i], &candidate);
    int32_t level = 0;
    if (last == kResultOk) last = CodecSession_GetProperty(candidate, kCodecPropRowMode, &level, kCodecSizeWord);
    if (last == kResultOk) {
      // One common bit is enough: level 2 passes for rows (2 & 3 = 2), while level 4 is refused
      // for rows (4 & 3 = 0) and accepted for regions.
      if (level & levelBits) {
        *session = candidate;
        return kResultOk;
      }
      last = kResultFailed;  // opened, but not of the kind asked for
    }
    // Reached by sessions that opened but failed the property query or the level test. Destroying
    // comes before the seek, so the next candidate starts at the entry position wherever this one
    // left the stream.
    if (candidate) CodecSession_Destroy(candidate);
    Stream_Seek(stream, kSeekBegin, position);
  }
  return last;
}

}  // namespace

ResultCode Codec_OpenDecoder(Stream* stream, FileType fileType, ComponentManager* manager, int32_t* choice,
                             CodecSession** session) {
  if (!stream || !manager || !choice || !session) return kResultBadArgument;
  *session = nullptr;
  uint32_t ids[kLookupMaxMatches] = {};
  if (FindDecoders(manager, fileType, ids) != kResultOk) return kResultNotSupported;
  const int32_t position = Stream_Tell(stream);
  ResultCode last = kResultNotSupported;
  // With both bits set, regions are tried over the whole list before rows, so a region decoder of
  // low priority beats a row decoder of high priority. The rows pass opens the candidates afresh,
  // and its result replaces that of the first pass.
  if (*choice & kDecoderChoiceRegion) {
    last = WalkDecoders(manager, stream, ids, position, kDecoderLevelRegion, session);
    if (last == kResultOk) {
      *choice = kDecoderChoiceRegion;
      return kResultOk;
    }
  }
  if (*choice & kDecoderChoiceRows) {
    last = WalkDecoders(manager, stream, ids, position, kDecoderLevelRows, session);
    if (last == kResultOk) {
      *choice = kDecoderChoiceRows;
      return kResultOk;
    }
  }
  return last == kResultFailed ? kResultNotSupported : last;
}

ResultCode Codec_GetDecodedInfo(CodecSession* session, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  if (!session) return kResultBadArgument;
  // Both properties go into locals first, so a failure of the second query leaves the caller's
  // variables untouched.
  int32_t size[2] = {};
  int32_t bits = 0;
  ResultCode r = CodecSession_GetProperty(session, kCodecPropImageSize, size, kCodecSizeSize);
  if (r != kResultOk) return r;
  r = CodecSession_GetProperty(session, kCodecPropBitsPerPixel, &bits, kCodecSizeWord);
  if (r != kResultOk) return r;
  if (width) *width = size[0];
  if (height) *height = size[1];
  if (bitsPerPixel) *bitsPerPixel = bits;
  return kResultOk;
}

uint32_t Codec_FindTransformer(ComponentManager* manager) {
  uint32_t ids[4] = {};
  // The array starts zeroed, so a successful lookup without matches also answers 0.
  if (!manager || ComponentLookup_FindByType(manager, kTransformerTypeJpeg, ids, 4) != kResultOk) return 0;
  return ids[0];
}

namespace {

// The order matters: Open binds the two streams, the properties must be set before the transform
// begins, and TransformImage does the work. `progress` and the caller's relay are stack objects
// that stay alive until TransformImage returns. The component is released by the caller, also
// after a failure here.
ResultCode RunTransformer(ComponentObject* component, Stream* source, Stream* destination, int32_t transformCode,
                          int32_t exact, ProgressRelay* relay) {
  const TransformerInterface* t = CodecComponent_TransformerTable(component);
  TransformOpenParams params{kRecodeMemoryLimit, source, destination};
  ResultCode r = t->component.Open(component, &params);
  if (r != kResultOk) return r;
  int32_t sizeCheckOff = exact ? 0 : 1;
  r = t->SetProperty(component, kTransformPropSizeCheckOff, &sizeCheckOff, kCodecSizeWord);
  if (r != kResultOk) return r;
  CodecProgress progress{Progress_Relay, relay};
  r = t->SetProperty(component, kTransformPropProgress, &progress, kCodecSizeProgress);
  if (r != kResultOk) return r;
  return t->TransformImage(component, transformCode);
}

}  // namespace

ResultCode Codec_RecodeJpeg(BlockPool* pool, Stream* source, Stream* destination, int32_t transformCode,
                            int32_t exact, ImageProgress progressFunction, void* progressUser) {
  if (!source || !destination) return kResultBadArgument;
  const int32_t position = Stream_Tell(source);
  Stream_Seek(source, kSeekBegin, 0);
  ComponentManager* manager = BlockPool_GetRegistry(pool);
  ComponentObject* component = nullptr;
  ResultCode r = ComponentManager_CreateComponent(manager, Codec_FindTransformer(manager), &component);
  // Success without an object is turned into an error here, because RunTransformer uses the
  // component's table unchecked.
  if (r == kResultOk && !component) r = kResultBadArgument;
  if (r == kResultOk) {
    ProgressRelay relay{progressFunction, progressUser};
    r = RunTransformer(component, source, destination, transformCode, exact, &relay);
  }
  // The component was opened on the source, so it is released before the source is put back;
  // nothing it does to the position can then survive the call.
  if (component) component->table->Release(component);
  Stream_Seek(source, kSeekBegin, position);
  return r;
}
