/*
 * A scripted decoder that lets tests drive the library's component interface without real image
 * data. Registration parks a script pointer in a slot, and the creator made for that slot copies
 * the pointer into each decoder it builds. From then on the decoder answers from the script and
 * writes its counters back into it, so the script must outlive the decoders. The row position
 * belongs to the decoder, while the counters add up over all decoders that share a script.
 */
#include "fake_decoder.h"

#include <cstring>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/framework/component_manager.h"

namespace {

constexpr int32_t kSlots = 2;
FakeScript* g_scripts[kSlots] = {};

// The callbacks receive a ComponentObject pointer and cast it straight to this struct, so head
// must stay the first member.
struct FakeDecoder {
  CodecComponent head;
  CodecInterface table;
  FakeScript* script;
  int32_t nextRow;
};

FakeDecoder* Self(ComponentObject* o) { return reinterpret_cast<FakeDecoder*>(o); }

// Size is checked before presence, so a wrong size gives kResultBadArgument even for an absent
// property. The presence check must precede the copy, because an empty vector's data() may be
// null.
ResultCode Copy(void* buffer, int32_t size, const void* value, int32_t valueSize, bool present) {
  if (size != valueSize) return kResultBadArgument;
  if (!present) return kResultNotSupported;
  std::memcpy(buffer, value, static_cast<size_t>(size));
  return kResultOk;
}

ResultCode Open(ComponentObject* o, void*) {
  Self(o)->script->opened++;
  return Self(o)->script->openResult;
}
ResultCode Release(ComponentObject* o) {
  Self(o)->script->released++;
  CodecComponent_Free(&Self(o)->head);
  return kResultOk;
}
ResultCode GetId(ComponentObject*, uint32_t* id) {
  *id = 0;
  return kResultOk;
}

ResultCode GetProperty(ComponentObject* o, uint32_t id, void* buffer, int32_t size) {
  FakeScript* s = Self(o)->script;
  switch (id) {
    case kCodecPropBitmapHeader:
      return Copy(buffer, size, &s->header, sizeof(s->header), true);
    case kCodecPropPaletteCount:
      return Copy(buffer, size, &s->paletteCount, 4, s->paletteCount >= 0);
    case kCodecPropPalette:
      // The copy length is the fixed property size and not the vector's, so a palette that is not
      // empty must hold at least kCodecSizePalette bytes. The same holds for transparency and
      // masks.
      return Copy(buffer, size, s->palette.data(), kCodecSizePalette, !s->palette.empty());
    case kCodecPropFrameCount:
      return Copy(buffer, size, &s->frames, 4, s->frames >= 0);
    case kCodecPropTransparency:
      return Copy(buffer, size, s->transparency.data(), kCodecSizePaletteInfo, !s->transparency.empty());
    case kCodecPropChannelMasks:
      return Copy(buffer, size, s->masks.data(), kCodecSizeMasks, !s->masks.empty());
    default:
      return kResultBadArgument;
  }
}

ResultCode SetProperty(ComponentObject* o, uint32_t id, void* data, int32_t size) {
  FakeScript* s = Self(o)->script;
  // Logged before any check, so refused properties appear in setIds too.
  s->setIds.push_back(id);
  auto* words = static_cast<int32_t*>(data);
  if (id == kCodecPropAllowEnlarge && size == kCodecSizeWord) {
    s->allowEnlarge = words[0];
    return kResultOk;
  }
  if (id == kCodecPropOutputSize && size == kCodecSizeSize) {
    s->boxWidth = words[0];
    s->boxHeight = words[1];
    // The caller's buffer is both input and answer. With a box of 160 x 160 and a script of width
    // 0 and height 120, the caller reads back 160 x 120.
    if (s->outputWidth) words[0] = s->outputWidth;
    if (s->outputHeight) words[1] = s->outputHeight;
    return kResultOk;
  }
  return kResultBadArgument;
}

ResultCode ReadRows(ComponentObject* o, uint8_t* const* planes, const int32_t* strides, int32_t* firstRow,
                    int32_t* count) {
  FakeDecoder* d = Self(o);
  FakeScript* s = d->script;
  *firstRow = d->nextRow;
  // Running out is not an error: the result is kResultOk with a count of 0. Otherwise one row is
  // delivered, however many were asked for.
  if (*count < 1 || d->nextRow >= s->rowLimit || s->rows.empty()) {
    *count = 0;
    return kResultOk;
  }
  // Rows repeat: with two scripted rows, nextRow 2 delivers row 0 again.
  const std::vector<uint8_t>& row = s->rows[d->nextRow % s->rows.size()];
  if (static_cast<int32_t>(row.size()) > strides[0]) return kResultBadArgument;
  std::memcpy(planes[0], row.data(), row.size());
  d->nextRow++;
  s->rowsRead++;
  *count = 1;
  return kResultOk;
}

// Creators take no user argument, so the slot number is compiled into a separate function for each
// slot.
template <int32_t kSlot>
ResultCode Create(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  ResultCode r = CodecComponent_Allocate(manager, sizeof(FakeDecoder), &head);
  if (r != kResultOk) return r;
  FakeDecoder* d = reinterpret_cast<FakeDecoder*>(head);
  d->table.component = ComponentInterface{Open, Release, GetId, JpegComp_GetVersion};
  d->table.GetProperty = GetProperty;
  d->table.SetProperty = SetProperty;
  d->table.ReadRows = ReadRows;
  d->head.object.table = &d->table.component;
  d->script = g_scripts[kSlot];
  d->script->created++;
  *out = &d->head.object;
  return kResultOk;
}

constexpr ComponentCreateFn kCreators[kSlots] = {Create<0>, Create<1>};

}  // namespace

ResultCode FakeDecoder_Register(ComponentManager* manager, int32_t slot, uint32_t id, uint32_t subType,
                                uint32_t priority, FakeScript* script) {
  g_scripts[slot] = script;
  return ComponentManager_Register(manager, id, kMainTypeDecoder, subType, priority, kCreators[slot]);
}
