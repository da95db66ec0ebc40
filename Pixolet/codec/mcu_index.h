// McuIndex: makes every MCU of a picture reachable without decoding the
// ones before it. An entry is kept for MCU 0, t, 2t, ...: the bit offset
// in the file of the MCU's first bit and the DC predictor of each
// component at that point.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_arena.h"
#include "Pixolet/codec/work_stack.h"

inline constexpr int32_t kMcuIndexMaxComponents = 3;

struct McuIndex {
  int32_t scanStart;    // byte offset of the first entropy-coded byte
  int32_t mcusPerRow;   // ceil(width / (8 maxH))
  int32_t mcuRows;      // ceil(height / (8 maxV))
  int32_t entryCount;   // E
  int32_t components;   // 1..3
  int32_t currentMcu;   // the MCU that currentBit starts
  int32_t interval;     // t
  int32_t currentBit;   // bit offset in the file of currentMcu's first bit
  int32_t lastEntry;    // index of the last entry holding data
  int32_t currentDc[kMcuIndexMaxComponents];
  int32_t* bitPositions;                        // E entries, NULL when E < 2
  int16_t* dcPredictors[kMcuIndexMaxComponents];  // E entries per component, NULL when E < 2
  JpegArena* arena;
};

// What the budget counts for the record itself, whatever its host size.
inline constexpr int32_t kMcuIndexRecordBytes = 68;
inline constexpr int32_t kMcuIndexStackBytes = 64;

// Bytes one entry costs for `components` components.
inline constexpr int32_t McuIndex_EntryBytes(int32_t components) { return 4 + ((2 * components + 3) & ~3); }

// NULL for a size that is not positive, a component count outside 1..3,
// a picture of more MCUs than an int32 counts, 64 bytes or fewer free on
// the stack, or no memory.
McuIndex* McuIndex_Create(int32_t width, int32_t height, int32_t maxH, int32_t maxV, int32_t components,
                          int32_t budget, WorkStack* stack);
// Scan start = offset; current bit = offset x 8, and so is entry 0.
void McuIndex_SetScanStart(McuIndex* index, int32_t byteOffset);
void McuIndex_Destroy(McuIndex* index);
