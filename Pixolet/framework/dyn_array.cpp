/*
 * Implements a growable array of raw byte copies in pool memory, where a last index of -1 means
 * empty. Append grows the storage in steps through Reserve, and InsertAt appends first and then
 * moves the element into place, so both share one growth path. Elements are copied bytewise and
 * nothing is run on them at removal, so memory they point to must be freed by the array's user.
 * Storage sizes are computed in 64 bits and refused beyond the 32-bit range.
 */
#include "Pixolet/framework/dyn_array.h"

#include <cstring>
#include <iterator>
#include <limits>

#include "Pixolet/framework/plat_alloc.h"

namespace {

constexpr int32_t kCapacityQuantum = 8;

// Growth step by current capacity: smaller steps for very large arrays,
// whose reallocation costs the most.
struct GrowthStep {
  int32_t aboveCapacity;
  int32_t step;
};
// The first match wins, so the thresholds run from high to low, and the last one accepts any real
// capacity. From empty, appending gives capacities 32, 64, 96 and then 416, as 96 is the first
// above 64.
constexpr GrowthStep kGrowthSteps[] = {
    {204800, 32}, {20480, 128}, {5120, 512}, {1024, 1024}, {64, 320}, {std::numeric_limits<int32_t>::min(), 32},
};

int32_t GrowthStepFor(int32_t capacity) {
  for (const GrowthStep& g : kGrowthSteps)
    if (capacity > g.aboveCapacity) return g.step;
  return kGrowthSteps[std::size(kGrowthSteps) - 1].step;
}

char* ElementAt(const DynArray* a, int32_t index) {
  // The index may equal the count: Append asks for the slot just past the last element.
  return static_cast<char*>(a->data) + static_cast<size_t>(index) * static_cast<size_t>(a->elementSize);
}

int32_t Count(const DynArray* a) { return a->lastIndex + 1; }

void ReleaseStorage(DynArray* a) {
  Plat_Free(a->pool, a->data);
  a->data = nullptr;
  a->capacity = 0;
}

}  // namespace

ResultCode DynArray_Create(int32_t elementSize, void* pool, DynArray** array) {
  if (!array || elementSize <= 0 || elementSize % 4 != 0) return kResultBadArgument;
  *array = nullptr;
  auto* a = static_cast<DynArray*>(Plat_Alloc(pool, sizeof(DynArray)));
  if (!a) return kResultNoMemory;
  std::memset(a, 0, sizeof *a);
  a->lastIndex = -1;
  a->elementSize = elementSize;
  a->pool = pool;
  *array = a;
  return kResultOk;
}

ResultCode DynArray_Reserve(DynArray* array, int32_t n) {
  if (!array) return kResultBadArgument;
  if (array->lastIndex == -1 && n == 0) {
    ReleaseStorage(array);
    return kResultOk;
  }
  if (n <= 0 || n <= array->lastIndex) return kResultBadArgument;
  if (n > std::numeric_limits<int32_t>::max() - (kCapacityQuantum - 1)) return kResultNoMemory;
  // Rounds up: 9 gives (9 + 7) / 8 * 8 = 16. The check above keeps the sum within 32 bits.
  const int32_t capacity = (n + kCapacityQuantum - 1) / kCapacityQuantum * kCapacityQuantum;
  if (capacity <= Count(array) || capacity == array->capacity) return kResultOk;
  const int64_t bytes = static_cast<int64_t>(capacity) * array->elementSize;
  if (bytes > std::numeric_limits<int32_t>::max()) return kResultNoMemory;
  void* data = Plat_Realloc(array->pool, array->data, static_cast<int32_t>(bytes));
  if (!data) return kResultNoMemory;
  // The fields change only after success, so a failed call leaves data and capacity as they were.
  array->data = data;
  array->capacity = capacity;
  return kResultOk;
}

ResultCode DynArray_Append(DynArray* array, const void* element, int32_t* index) {
  if (index) *index = -1;
  if (!array || !element) return kResultBadArgument;
  if (Count(array) >= array->capacity) {
    const int64_t grown = static_cast<int64_t>(array->capacity) + GrowthStepFor(array->capacity);
    if (grown > std::numeric_limits<int32_t>::max()) return kResultNoMemory;
    const ResultCode rc = DynArray_Reserve(array, static_cast<int32_t>(grown));
    if (rc != kResultOk) return rc;
  }
  // Growing may have moved the storage, so element must not point into this array.
  std::memcpy(ElementAt(array, Count(array)), element, static_cast<size_t>(array->elementSize));
  ++array->lastIndex;
  if (index) *index = array->lastIndex;
  return kResultOk;
}

ResultCode DynArray_InsertAt(DynArray* array, int32_t index, const void* element) {
  if (!array || !element || index < 0 || index > Count(array)) return kResultBadArgument;
  int32_t last = -1;
  const ResultCode rc = DynArray_Append(array, element, &last);
  if (rc != kResultOk) return rc;
  // The element is in place at the end already, and Move would refuse two equal indices.
  if (index == last) return kResultFailed;
  int32_t moved = 0;
  if (DynArray_Move(array, last, index, &moved) != kResultOk || !moved) {
    // Leave the array as it was, so that a sorted table stays sorted.
    --array->lastIndex;
    return kResultNoMemory;
  }
  return kResultOk;
}

ResultCode DynArray_Remove(DynArray* array, int32_t index, int32_t n) {
  if (!array) return kResultBadArgument;
  // Comparing n with what is left after index avoids an overflow of index + n.
  if (index < 0 || index > array->lastIndex || n <= 0 || n > Count(array) - index) return kResultBadArgument;
  const int32_t after = Count(array) - index - n;
  // Of five elements, removing two at index 1 moves the last two down to index 1.
  if (after > 0)
    std::memmove(ElementAt(array, index), ElementAt(array, index + n),
                 static_cast<size_t>(after) * static_cast<size_t>(array->elementSize));
  array->lastIndex -= n;
  return kResultOk;
}

ResultCode DynArray_Move(DynArray* array, int32_t from, int32_t to, int32_t* moved) {
  if (moved) *moved = 0;
  if (!array || from == to || from < 0 || to < 0 || from > array->lastIndex || to > array->lastIndex)
    return kResultBadArgument;
  const size_t size = static_cast<size_t>(array->elementSize);
  // The shift overwrites the source slot, so the element waits in a temporary block. For A B C D,
  // moving 3 to 1 shifts B and C up and gives A D B C.
  void* saved = Plat_Alloc(array->pool, array->elementSize);
  if (!saved) return kResultNoMemory;
  std::memcpy(saved, ElementAt(array, from), size);
  if (from < to)
    std::memmove(ElementAt(array, from), ElementAt(array, from + 1), static_cast<size_t>(to - from) * size);
  else
    std::memmove(ElementAt(array, to + 1), ElementAt(array, to), static_cast<size_t>(from - to) * size);
  std::memcpy(ElementAt(array, to), saved, size);
  Plat_Free(array->pool, saved);
  if (moved) *moved = 1;
  return kResultOk;
}

ResultCode DynArray_IsValidIndex(const DynArray* array, int32_t index, int32_t* valid) {
  if (!array || !valid) return kResultBadArgument;
  *valid = index >= 0 && index <= array->lastIndex;
  return kResultOk;
}

ResultCode DynArray_GetLastIndex(const DynArray* array, int32_t* last) {
  if (!array || !last) return kResultBadArgument;
  *last = array->lastIndex;
  return kResultOk;
}

ResultCode DynArray_GetCount(const DynArray* array, int32_t* count) {
  if (!array || !count) return kResultBadArgument;
  *count = Count(array);
  return kResultOk;
}

ResultCode DynArray_GetAt(const DynArray* array, int32_t index, void** element) {
  if (!array || !element) return kResultBadArgument;
  *element = index >= 0 && index <= array->lastIndex ? ElementAt(array, index) : nullptr;
  return kResultOk;
}

ResultCode DynArray_Destroy(DynArray* array) {
  if (!array) return kResultBadArgument;
  array->lastIndex = -1;
  ReleaseStorage(array);
  // The record goes last, since its pool is needed to free the storage.
  Plat_Free(array->pool, array);
  return kResultOk;
}
