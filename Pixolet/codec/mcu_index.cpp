/*
 * Sizes and allocates a sparse table of entry points into a JPEG scan, fitting as many evenly
 * spaced entries as a byte budget allows. The arrays and the record itself share one arena, so
 * destruction is a single release. The scan start has to be set after creation, as that gives
 * entry 0 its position.
 */
#include "Pixolet/codec/mcu_index.h"

#include <algorithm>
#include <climits>

#include "Pixolet/codec/jpeg_mem.h"

namespace {

struct IndexSizing {
  int32_t entries;   // E
  int32_t interval;  // t
};

// The entries the budget allows, spread evenly over the N MCUs.
IndexSizing SizeIndex(int64_t mcus, int32_t components, int32_t budget) {
  // Three components cost 12 bytes an entry, so a budget of 1268 allows (1268 - 68) / 12 = 100.
  const int64_t allowed = budget < kMcuIndexRecordBytes ? 0 : (budget - kMcuIndexRecordBytes) / McuIndex_EntryBytes(components);
  const int64_t wanted = std::min(mcus + 1, allowed);
  // Too few entries to be useful: an interval beyond the last MCU leaves MCU 0 as the only
  // multiple, and no arrays are made.
  if (wanted < 2) return {static_cast<int32_t>(wanted), static_cast<int32_t>(mcus + 2)};
  if (wanted == mcus + 1) return {static_cast<int32_t>(mcus + 1), 1};
  // Rounded up so the entries never exceed the allowance: 1000 MCUs and 100 entries give 999 / 99
  // + 1 = 11, hence 1000 / 11 + 1 = 91 entries.
  const int64_t interval = (mcus - 1) / (wanted - 1) + 1;
  return {static_cast<int32_t>(mcus / interval + 1), static_cast<int32_t>(interval)};
}

int64_t CeilDiv(int64_t a, int64_t b) { return (a + b - 1) / b; }

}  // namespace

McuIndex* McuIndex_Create(int32_t width, int32_t height, int32_t maxH, int32_t maxV, int32_t components,
                          int32_t budget, WorkStack* stack) {
  if (width <= 0 || height <= 0 || maxH <= 0 || maxV <= 0) return nullptr;
  if (components < 1 || components > kMcuIndexMaxComponents) return nullptr;
  if (!stack || WorkStack_Available(stack) <= kMcuIndexStackBytes) return nullptr;
  // Partial MCUs at the edge count as whole: width 100 with maxH 2 gives (100 + 15) / 16 = 7.
  const int64_t perRow = CeilDiv(width, 8 * static_cast<int64_t>(maxH));
  const int64_t rows = CeilDiv(height, 8 * static_cast<int64_t>(maxV));
  // Leaves room for the mcus + 1 and mcus + 2 that SizeIndex narrows to int32.
  if (perRow * rows > INT_MAX - 2) return nullptr;
  const IndexSizing sizing = SizeIndex(perRow * rows, components, budget);
  const bool hasArrays = sizing.entries >= 2;
  const int32_t dcBytes = JpegArena_Round(2 * sizing.entries);
  const int32_t positionBytes = JpegArena_Round(4 * sizing.entries);
  const int32_t headerBytes = JpegArena_Round(static_cast<int32_t>(sizeof(McuIndex)));
  const int32_t arrayBytes = hasArrays ? positionBytes + components * dcBytes : 0;
  // The size is the exact sum of the rounded requests below; another array has to be added to
  // both.
  JpegArena* arena = JpegArena_Create(arrayBytes + headerBytes);
  if (!arena) return nullptr;
  int32_t* positions = hasArrays ? static_cast<int32_t*>(JpegArena_Alloc(arena, positionBytes)) : nullptr;
  int16_t* predictors[kMcuIndexMaxComponents] = {};
  for (int32_t c = 0; hasArrays && c < components; ++c)
    predictors[c] = static_cast<int16_t*>(JpegArena_Alloc(arena, dcBytes));
  auto* index = static_cast<McuIndex*>(JpegArena_Alloc(arena, headerBytes));
  index->mcusPerRow = static_cast<int32_t>(perRow);
  index->mcuRows = static_cast<int32_t>(rows);
  index->entryCount = sizing.entries;
  index->components = components;
  index->interval = sizing.interval;
  index->bitPositions = positions;
  for (int32_t c = 0; c < kMcuIndexMaxComponents; ++c) index->dcPredictors[c] = predictors[c];
  index->arena = arena;
  return index;
}

void McuIndex_SetScanStart(McuIndex* index, int32_t byteOffset) {
  if (!index) return;
  index->scanStart = byteOffset;
  index->currentBit = byteOffset * 8;
  // Without arrays, currentBit alone holds the start.
  if (index->bitPositions) index->bitPositions[0] = index->currentBit;
}

// The record lies inside the arena, so index is invalid afterwards.
void McuIndex_Destroy(McuIndex* index) {
  if (index) JpegArena_Destroy(index->arena);
}
