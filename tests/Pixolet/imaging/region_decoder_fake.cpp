/*
 * Plays the part of a JPEG decoder that can read a region at reduced size, with pixels computed
 * from their source coordinates instead of decoded. Installing it stores a script and registers
 * Create; Open then selects the whole picture, Set narrows it to a rectangle and a size, Get
 * reports the outcome and Read fills the rows. The script supplies size, depth and read result,
 * and collects counts, rectangles and reductions. The rectangle must be set before the output
 * size, because setting it puts the reduction back to 1.
 */
#include "region_decoder_fake.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/framework/component_manager.h"

namespace {

// Shared by all decoders and read at the time of each call, so another install also redirects
// decoders that already exist. The script must outlive them.
RegionDecoderScript* g_script = nullptr;

// The head must stay the first member: Create hands out a pointer to the object inside it, and Of
// casts that pointer straight back to the whole structure.
struct RegionDecoder {
  CodecComponent head;
  CodecInterface table;
  Rect rect;  // source pixels
  int32_t reduction;
};
RegionDecoder* Of(ComponentObject* o) { return reinterpret_cast<RegionDecoder*>(o); }

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }
// The left edge is rounded down and the right edge up, so partly covered blocks count: 5 to 13 at
// reduction 4 gives 4 - 1 = 3 pixels, not 8 / 4 = 2.
int32_t ReducedWidth(const Rect& r, int32_t k) { return CeilDiv(r.right, k) - r.left / k; }
int32_t ReducedHeight(const Rect& r, int32_t k) { return CeilDiv(r.bottom, k) - r.top / k; }

// The size must match exactly; on a mismatch the buffer is left alone.
ResultCode Put(void* buffer, int32_t size, const void* value, int32_t bytes) {
  if (size != bytes) return kResultBadArgument;
  std::memcpy(buffer, value, static_cast<size_t>(bytes));
  return kResultOk;
}

ResultCode Open(ComponentObject* o, void*) {
  g_script->opened++;
  Of(o)->rect = {0, 0, g_script->width, g_script->height};
  Of(o)->reduction = 1;
  return kResultOk;
}
ResultCode Release(ComponentObject* o) {
  g_script->released++;
  CodecComponent_Free(&Of(o)->head);
  return kResultOk;
}
ResultCode NoId(ComponentObject*, uint32_t* id) {
  *id = 0;
  return kResultOk;
}

ResultCode Get(ComponentObject* o, uint32_t id, void* buffer, int32_t size) {
  RegionDecoder* d = Of(o);
  const int32_t level = 4, format = g_script->bits == 8 ? 20 : 35;
  const int32_t k = d->reduction;
  const int32_t full[2] = {g_script->width, g_script->height};
  const int32_t out[2] = {ReducedWidth(d->rect, k), ReducedHeight(d->rect, k)};
  // The rectangle is reported in reduced pixels, although Set takes it in source pixels: 5 to 13
  // at reduction 4 reads back as 1 to 4.
  const Rect reduced = {d->rect.left / k, d->rect.top / k, CeilDiv(d->rect.right, k), CeilDiv(d->rect.bottom, k)};
  switch (id) {
    case kCodecPropRowMode: return Put(buffer, size, &level, 4);
    case kCodecPropImageSize: return Put(buffer, size, full, 8);
    case kCodecPropBitsPerPixel: return Put(buffer, size, &g_script->bits, 4);
    case kCodecPropOutputFormat: return Put(buffer, size, &format, 4);
    case kCodecPropOutputSize: return Put(buffer, size, out, 8);
    case kCodecPropSourceRect: return Put(buffer, size, &reduced, 16);
    default: return kResultNotSupported;
  }
}

ResultCode Set(ComponentObject* o, uint32_t id, void* data, int32_t size) {
  RegionDecoder* d = Of(o);
  if (id == kCodecPropSourceRect && size == 16) {
    std::memcpy(&d->rect, data, 16);
    d->reduction = 1;
    return kResultOk;
  }
  if (id == kCodecPropOutputSize && size == 8) {
    int32_t want[2];
    std::memcpy(want, data, 8);
    // The smallest reduction whose output fits the size asked for.
    d->reduction = 8;
    for (int32_t k : {1, 2, 4, 8}) {
      if (ReducedWidth(d->rect, k) <= want[0] && ReducedHeight(d->rect, k) <= want[1]) {
        d->reduction = k;
        break;
      }
    }
    const int32_t got[2] = {ReducedWidth(d->rect, d->reduction), ReducedHeight(d->rect, d->reduction)};
    // The caller's buffer is overwritten with the size really produced, which can exceed the
    // wanted one if even 8 does not fit.
    std::memcpy(data, got, 8);
    return kResultOk;
  }
  if (id == kCodecPropProgress && size == static_cast<int32_t>(sizeof(CodecProgress))) {
    // A progress record with a user pointer counts as set, one without as cleared, so a test can
    // check that the two are paired.
    std::memcpy(&g_script->progress, data, sizeof(CodecProgress));
    (g_script->progress.user ? g_script->progressSets : g_script->progressClears)++;
    return kResultOk;
  }
  return kResultNotSupported;
}

ResultCode Read(ComponentObject* o, uint8_t* const* planes, const int32_t* strides, int32_t* first, int32_t* count) {
  RegionDecoder* d = Of(o);
  g_script->reads++;
  // Logged before anything can fail, so cancelled and failing reads appear in the script too.
  g_script->rects.push_back(d->rect);
  g_script->reductions.push_back(d->reduction);
  // Progress is reported once, at 50, and a nonzero answer cancels. This comes before the scripted
  // result, so a cancel wins over it.
  if (g_script->progress.function && g_script->progress.user &&
      g_script->progress.function(50, g_script->progress.user) != 0)
    return kResultCancelled;
  if (g_script->readResult != kResultOk) return g_script->readResult;
  const int32_t k = d->reduction, w = ReducedWidth(d->rect, k), h = ReducedHeight(d->rect, k);
  const int32_t bytes = g_script->bits / 8;
  for (int32_t v = 0; v < h; ++v) {
    for (int32_t u = 0; u < w; ++u) {
      // Takes the first source pixel of each block: with left 5 and reduction 4, column 0 reads x
      // = 4. The whole region is delivered in this one call.
      const int32_t x = std::min((d->rect.left / k + u) * k, g_script->width - 1);
      const int32_t y = std::min((d->rect.top / k + v) * k, g_script->height - 1);
      RegionDecoder_SourcePixel(g_script->bits, x, y, planes[0] + static_cast<int64_t>(v) * strides[0] + u * bytes);
    }
  }
  *first = 0;
  *count = h;
  return kResultOk;
}

ResultCode Create(ComponentManager* manager, ComponentObject** out) {
  CodecComponent* head = nullptr;
  ResultCode r = CodecComponent_Allocate(manager, sizeof(RegionDecoder), &head);
  if (r != kResultOk) return r;
  auto* d = reinterpret_cast<RegionDecoder*>(head);
  // The function table lives inside the object, so the pointer stored below stays good as long as
  // the object does. The rectangle and the reduction get their values only in Open.
  d->table.component = {Open, Release, NoId, JpegComp_GetVersion};
  d->table.GetProperty = Get;
  d->table.SetProperty = Set;
  d->table.ReadRows = Read;
  head->object.table = &d->table.component;
  *out = &head->object;
  return kResultOk;
}

}  // namespace

// The expected pixel can be computed from its coordinates alone, by the decoder and by a test.
// With 8 bits the sum wraps: x = 200, y = 40 gives 280 - 256 = 24.
void RegionDecoder_SourcePixel(int32_t bits, int32_t x, int32_t y, uint8_t* out) {
  if (bits == 8) {
    out[0] = static_cast<uint8_t>(x + 2 * y);
    return;
  }
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(y);
  // Holds the high parts of both coordinates, so positions past 255 stay distinct: x = 300, y =
  // 520 gives 44, 8 and (1 << 4) | 2 = 18.
  out[2] = static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8));
}

// The pointer is kept, not a copy, so the test can change the script between calls and read its
// counters afterwards.
void RegionDecoder_Install(ComponentManager* manager, uint32_t id, uint32_t priority, RegionDecoderScript* script) {
  g_script = script;
  ComponentManager_Register(manager, id, kMainTypeDecoder, kSubTypeJpeg, priority, Create);
}
