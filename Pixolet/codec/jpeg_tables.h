// Table sets of the library's own JPEG codec: the sampling code
// ChromaLayout, the quantisation and Huffman table sets, and the standard
// material they are filled from (ITU-T T.81 Annex K.1 and K.3, the zigzag
// order of Figure A.6). Each set lives in a JpegArena of its own, sized
// exactly for it, with its header record placed last and owning the arena.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_arena.h"
#include "Pixolet/codec/work_stack.h"

// Sampling of a picture in this codec.
enum ChromaLayout : int32_t {
  kChromaGrey = 0,
  kChroma420 = 1,
  kChroma422 = 2,
  kChroma440 = 3,
  kChroma444 = 4,
};

// Colour types: one grey component, or three YCbCr components.
inline constexpr int32_t kJpegColorGrey = 1;
inline constexpr int32_t kJpegColorYcc = 4;

struct ChromaLayoutInfo {
  int32_t components;
  int32_t lumaH, lumaV;  // sampling of component 1; components 2 and 3 are 1 x 1
  int32_t blocksPerMcu;
};
// Row `layout` of the layout table; NULL outside 0..4.
const ChromaLayoutInfo* ChromaLayout_Info(int32_t layout);

inline constexpr int32_t kJpegBlockSize = 64;
inline constexpr int32_t kMaxQuantTables = 3;
inline constexpr int32_t kMaxHuffTables = 2;
inline constexpr int32_t kMaxHuffSymbols = 256;

struct QuantTable {
  uint16_t values[kJpegBlockSize];  // natural (row-major) order
  uint32_t written;                 // its DQT segment has been written
};

struct QuantTableSet {
  int32_t count;    // tables in the arena, 1..3
  int32_t defined;  // tables defined so far
  QuantTable* tables[kMaxQuantTables];
  JpegArena* arena;
};

struct HuffTable {
  uint8_t bits[17];  // bits[i] = codes of length i; bits[0] unused
  uint8_t values[kMaxHuffSymbols];
  uint32_t written;  // its DHT segment has been written
};

struct HuffTableSet {
  int32_t count;  // 1 or 2
  int32_t defined;
  HuffTable* tables[kMaxHuffTables];
  JpegArena* arena;
};

// The stack must have more than this many bytes free for a set's header.
inline constexpr int32_t kQuantSetStackBytes = 24;
inline constexpr int32_t kHuffSetStackBytes = 20;

QuantTableSet* QuantTableSet_Create(int32_t count, WorkStack* stack);
void QuantTableSet_Destroy(QuantTableSet* set);
HuffTableSet* HuffTableSet_Create(int32_t count, WorkStack* stack);
void HuffTableSet_Destroy(HuffTableSet* set);

// Sum of bits[1..16]: the number of codes of a table.
int32_t HuffTable_CodeCount(const uint8_t bits[17]);

// Zigzag position -> natural index.
extern const uint8_t kJpegNaturalOrder[kJpegBlockSize];
// Annex K.1 tables (natural order): 0 luminance, 1 chrominance.
extern const uint16_t kJpegStdQuant[2][kJpegBlockSize];
// Annex K.3 tables: index 0 luminance, 1 chrominance.
struct StdHuffTable {
  uint8_t bits[17];
  const uint8_t* values;
};
extern const StdHuffTable kJpegStdDc[2];
extern const StdHuffTable kJpegStdAc[2];
