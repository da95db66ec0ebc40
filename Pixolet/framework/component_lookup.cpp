/*
 * Finds components by type: it enumerates the manager's components, keeps the matches, sorts them
 * by priority and writes their ids from the highest down. The enumeration is ended before sorting,
 * so an iterator once begun is given back whether or not anything matched.
 */
#include "Pixolet/framework/component_lookup.h"

#include <utility>

#include "Pixolet/framework/component_manager.h"

namespace {

// Partition step of the lookup's quicksort over an inclusive range; its
// tie order is part of the contract (see the header).
int32_t Partition(ComponentInfo* e, int32_t lo, int32_t hi) {
  // With priorities 5, 3, 8 the pivot is 5: the first pass swaps 3 to the front, and 5 ends at
  // index 1 between the two.
  const uint32_t pivot = e[lo].priority;
  while (lo < hi) {
    while (lo < hi && e[hi].priority >= pivot) --hi;
    std::swap(e[lo], e[hi]);
    while (lo < hi && e[lo].priority <= pivot) ++lo;
    std::swap(e[lo], e[hi]);
  }
  return lo;
}

// Ascending by priority (unsigned).
void Sort(ComponentInfo* e, int32_t lo, int32_t hi) {
  while (lo < hi) {
    const int32_t c = Partition(e, lo, hi);
    Sort(e, lo, c - 1);
    lo = c + 1;
  }
}

}  // namespace

ResultCode ComponentLookup_FindByType(ComponentManager* manager, ComponentType componentType, uint32_t* ids,
                                      int32_t capacity) {
  if (!manager || (!ids && capacity > 0)) return kResultBadArgument;
  const uint32_t mainType = componentType & kMainTypeMask;
  const uint32_t subType = componentType & kSubTypeMask;
  ComponentIterator* it = nullptr;
  if (ComponentManager_BeginEnum(manager, &it) != kResultOk) return kResultBadArgument;
  ComponentInfo kept[kLookupMaxMatches];
  int32_t count = 0;
  ComponentInfo info{};
  while (count < kLookupMaxMatches && ComponentManager_Next(manager, it, &info) == kResultOk)
    if (info.mainType == mainType && info.subType == subType) kept[count++] = info;
  ComponentManager_EndEnum(manager, it);
  // Without a match the range is 0 to -1, which Sort leaves alone.
  Sort(kept, 0, count - 1);
  for (int32_t i = 0; i < count && i < capacity; ++i) ids[i] = kept[count - 1 - i].id;
  return kResultOk;
}
