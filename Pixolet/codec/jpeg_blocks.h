// Working objects of the library's own JPEG codec: the colour-table
// holder, the Huffman coding states, the quantisation divisor / multiplier
// tables and the block buffers of one MCU. Each lives in a JpegArena of its
// own, sized exactly for it, with its header record placed last and
// holding the arena as its last field; every create answers NULL and holds
// nothing when it fails.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_tables.h"

inline constexpr int32_t kMaxMcuBlocks = 6;
inline constexpr int32_t kMaxComponents = 3;

// Sections of the RGB-to-YCbCr table, 256 entries each, 16 fraction bits.
// The rounding half (and, for Cb and Cr, the offset of 128) is folded into
// kRgbYccBY and kRgbYccBCb; the B-to-Cb section doubles as R-to-Cr.
enum RgbYccSection : int32_t {
  kRgbYccRY = 0,
  kRgbYccGY = 1,
  kRgbYccBY = 2,
  kRgbYccRCb = 3,
  kRgbYccGCb = 4,
  kRgbYccBCb = 5,
  kRgbYccRCr = 5,
  kRgbYccGCr = 6,
  kRgbYccBCr = 7,
};
inline constexpr int32_t kRgbYccSections = 8;
inline constexpr int32_t kRgbYccFractionBits = 16;
// The 8 x 256 entries, built once.
const int32_t* JpegColor_RgbToYccTable();

struct ColorTable {
  const int32_t* table;  // kRgbYccSections x 256, or NULL
  JpegArena* arena;
};
ColorTable* ColorTable_Create();
void ColorTable_UseRgbToYcc(ColorTable* holder);
void ColorTable_Destroy(ColorTable* holder);

// Code table of the encoder: code and length of each symbol (length 0:
// the symbol has no code).
struct HuffCodeTable {
  uint32_t code[kMaxHuffSymbols];
  uint8_t length[kMaxHuffSymbols];
};

struct JpegEncHuffState {
  uint32_t bitBuffer;  // pending bits, left-aligned in the low 24 bits
  int32_t bitCount;    // pending bits, 0..7 between symbols
  int32_t lastDc[kMaxComponents];
  HuffCodeTable* dc[kMaxHuffTables];
  HuffCodeTable* ac[kMaxHuffTables];
  JpegArena* arena;
};
// Component count 1..3; released through JpegEncHuffState_Destroy.
JpegEncHuffState* JpegEnc_CreateHuffState(int32_t components);
void JpegEncHuffState_Destroy(JpegEncHuffState* state);

// Decoding table: maxcode[l] the largest code of length l (-1 none,
// maxcode[17] ends every search), valoffset[l] the index of the first
// symbol of length l less its code, and the 8-bit lookahead (length 0:
// the code is longer than 8 bits).
struct HuffDecodeTable {
  int32_t maxcode[18];
  int32_t valoffset[17];
  const HuffTable* source;
  int32_t lookLength[256];
  uint8_t lookSymbol[256];
};

struct JpegDecHuffState {
  int32_t insufficientData;
  int32_t bitBuffer;  // last bytes read, right-aligned
  int32_t bitCount;
  int32_t lastDc[kMaxComponents];
  int32_t restartsToGo;
  HuffDecodeTable* dc[kMaxHuffTables];
  HuffDecodeTable* ac[kMaxHuffTables];
  HuffDecodeTable* blockDc[kMaxMcuBlocks];
  HuffDecodeTable* blockAc[kMaxMcuBlocks];
  int32_t blockDcUsed[kMaxMcuBlocks];
  int32_t blockAcUsed[kMaxMcuBlocks];
  int32_t bitPosition;  // just after the last decoded MCU, bits from the file start
  JpegArena* arena;
};
JpegDecHuffState* JpegDec_CreateHuffState(int32_t components);
void JpegDec_DestroyHuffState(JpegDecHuffState* state);

// Encoder divisors or decoder multipliers: count tables of 64 values.
struct QuantMulTables {
  int32_t count;  // 1..3
  int32_t* tables[kMaxQuantTables];
  JpegArena* arena;
};
inline constexpr int32_t kQuantMulStackBytes = 12;
QuantMulTables* QuantMulTables_Create(int32_t count, WorkStack* stack);
void QuantMulTables_Destroy(QuantMulTables* tables);

// The block buffers of one MCU: 8 x 8 samples, or 64 coefficients in
// natural order.
struct SampleBlocks {
  int32_t count;  // 1..6
  uint8_t* blocks[kMaxMcuBlocks];
  JpegArena* arena;
};
struct CoefBlocks {
  int32_t count;
  int16_t* blocks[kMaxMcuBlocks];
  JpegArena* arena;
};
inline constexpr int32_t kBlocksStackBytes = 24;
SampleBlocks* SampleBlocks_Create(int32_t count, WorkStack* stack);
// 1 block for colour type 1; for colour type 4 the blocks of the layout
// (6, 4, 4, 3 for layouts 1-4).
CoefBlocks* CoefBlocks_Create(int32_t colorType, int32_t layout, WorkStack* stack);
void CoefBlocks_Destroy(CoefBlocks* blocks);
void CoefBlocks_Destroy(SampleBlocks* blocks);
