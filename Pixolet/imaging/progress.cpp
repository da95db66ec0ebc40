/*
 * Adapts progress callbacks, rescaling an inner step's percentage or translating the answer that
 * means stop.
 */
#include "Pixolet/imaging/progress.h"

#include "Pixolet/framework/framework.h"

int32_t Progress_SubRange(int32_t percent, void* range) {
  auto* r = static_cast<const ProgressRange*>(range);
  if (!r || !r->fn) return 1;
  // Halfway through a 20..60 range reports 20 + 50 x 40 / 100 = 40.
  int64_t mapped = r->lo + static_cast<int64_t>(percent) * (static_cast<int64_t>(r->hi) - r->lo) / 100;
  return r->fn(static_cast<int32_t>(mapped), r->user);
}

int32_t Progress_Relay(int32_t percent, void* relay) {
  auto* r = static_cast<const ProgressRelay*>(relay);
  if (!r || !r->fn) return kResultOk;
  return r->fn(percent, r->user) == 0 ? kResultCancelled : kResultOk;
}
