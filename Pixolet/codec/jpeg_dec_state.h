// The decoder state of the library's own baseline JPEG decoder and the
// internal operations that work on it: the marker and entropy layer (SOI
// up to the first SOS, Huffman decoding, restarts, random access to any
// MCU through the McuIndex) and the decode engine (inverse transforms at
// scale 1, 1/2, 1/4 and 1/8, colour conversion and the region loops).
//
// Internal functions answer 1 for done and 0 for failed; the loops answer
// JpegCodecResult codes.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_blocks.h"
#include "Pixolet/codec/jpeg_buffers.h"
#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/jpeg_codec.h"
#include "Pixolet/codec/mcu_index.h"

// Decode kinds of a region decode.
enum JpegDecodeKind : int32_t {
  kJpegDecodeRows = 0,
  kJpegDecodePlanes = 1,
  kJpegDecodeCoefficients = 2,
};

// Colour conversion tables indexed by the chroma sample (see
// jpeg_dec_idct.cpp): Cr to R, Cb to B, Cr to G, Cb to G.
struct JpegDecColorTables {
  const int32_t* crToR;
  const int32_t* cbToB;
  const int32_t* crToG;
  const int32_t* cbToG;
  JpegArena* arena;
};

// Bytes whose file offsets the bit reader remembers: the bit buffer never
// holds more than 4 of them.
inline constexpr int32_t kJpegDecOffsetRing = 8;

struct JpegDecState {
  int32_t width, height;
  int32_t maxH, maxV;
  int32_t scaleX, scaleY;
  int32_t pendingMarker;  // marker code found and not yet handled, 0 none
  int32_t soiSeen, sofSeen;
  int32_t nextRestart;      // 0..7
  int32_t restartInterval;  // MCUs, 0 for none
  int32_t colorType;        // 255 until SOF, then 1 or 4
  int32_t chromaLayout;
  int32_t precision;
  int32_t componentCount;
  int32_t scanComponentCount;
  int32_t blocksPerMcu;
  int32_t mcuColumn, mcuRow;  // MCU being decoded
  int32_t blockComponent[kMaxMcuBlocks];  // scan component of each MCU block
  JpegDecComponent* scanComponents[kMaxComponents];
  int32_t scanCount;
  JpegDecComponent components[kMaxComponents];
  JpegInBuffer* input;
  JpegDecColorTables* colorTables;
  JpegTableGroup tables;
  JpegDecHuffState* huffState;
  int32_t scanDataStart;
  McuIndex* mcuIndex;
  QuantMulTables* multipliers;  // one table per scan component
  int32_t decodeKind;
  CoefBlocks* coefBlocks;
  SampleBlocks* sampleBlocks;
  int32_t randomAccess;
  int32_t accurateIdct;
  JpegProgressFn progressFn;
  void* progressUser;
  WorkStack* scratch;  // over scratchBlock
  int32_t inputBufferSize;
  // Bit reader bookkeeping: file offsets of the bytes loaded into the bit
  // buffer (most recent at loads - 1), and the offset just past the last
  // data byte taken (a stuffed 0x00 counted with its 0xFF).
  int32_t loadedOffset[kJpegDecOffsetRing];
  uint32_t loads;
  int32_t dataEnd;
  uint32_t quantDefinedMask;  // bit i: DQT defined table i
  uint32_t dcDefinedMask, acDefinedMask;
  void* scratchBlock;
};

// ---- input ---------------------------------------------------------------
// The next input byte; FF D9 for ever once the data has ended.
int32_t JpegDec_GetByte(JpegDecState* state);
// File offset of the next input byte.
int32_t JpegDec_InputOffset(const JpegDecState* state);

// ---- markers (jpeg_dec_markers.cpp) ----------------------------------------
int32_t JpegDec_ReadMarkers(JpegDecState* state);
int32_t JpegDec_ReadSof(JpegDecState* state);
int32_t JpegDec_ReadSos(JpegDecState* state);
int32_t JpegDec_ReadDht(JpegDecState* state);
int32_t JpegDec_ReadDqt(JpegDecState* state);
int32_t JpegDec_ReadDri(JpegDecState* state);
int32_t JpegDec_SkipApp(JpegDecState* state);
int32_t JpegDec_NextMarker(JpegDecState* state);
int32_t JpegDec_SetupMcuLayout(JpegDecState* state);

// ---- entropy decoding and random access (jpeg_dec_huff.cpp) ----------------
int32_t JpegDec_BuildHuffTable(JpegDecState* state, int32_t dcFlag, int32_t index, HuffDecodeTable* table);
int32_t JpegDec_SetupHuffTables(JpegDecState* state);
// Loads bytes while 24 bits or fewer are buffered and no marker is
// pending; when fewer than `needed` bits result, zero bits fill to 25 and
// the insufficient-data flag is set.
int32_t JpegDec_FillBits(JpegDecState* state, int32_t needed);
// The symbol of a code longer than the lookahead, or one read with fewer
// than 8 bits at hand.
int32_t JpegDec_DecodeSlow(JpegDecState* state, const HuffDecodeTable* table, int32_t minLength);
int32_t JpegDec_ProcessRestart(JpegDecState* state);
int32_t JpegDec_ReadRestart(JpegDecState* state);
int32_t JpegDec_ResyncRestart(JpegDecState* state, int32_t expected);
// The MCU at the state's column and row from the current bit position;
// blocks: blocksPerMcu x 64 coefficients, or NULL to store nothing.
int32_t JpegDec_DecodeMcu(JpegDecState* state, int16_t* blocks);
int32_t JpegDec_DecodeMcuAt(JpegDecState* state, int16_t* blocks, int32_t column, int32_t row);
int32_t JpegDec_DecodeMcuSparse(JpegDecState* state, int16_t* blocks, int32_t mcu);

// ---- engine (jpeg_dec_idct.cpp, jpeg_dec_engine.cpp) ------------------------
// The IJG sample range-limit table (1408 bytes).
const uint8_t* JpegDec_RangeLimit();
void JpegDec_InitColorTables(JpegDecColorTables* record);
int32_t JpegDec_FillMultipliers(JpegDecState* state);
int32_t JpegDec_ReconstructMcu(JpegDecState* state, const int16_t* blocks, uint8_t* samples);
int32_t JpegDec_ConvertMcuToRows(JpegDecState* state, const uint8_t* samples, uint8_t* const* rowPointers,
                                 int32_t rows, int32_t columns);
int32_t JpegDec_StoreMcuPlanes(JpegDecState* state, const uint8_t* samples, uint8_t* const* const* rowPointers,
                               const int32_t* mcuRows, const int32_t* mcuColumns, const int32_t* rowsToWrite,
                               const int32_t* columnsToWrite);
int32_t JpegDec_RowLoop(JpegDecState* state, const Rect* rect, uint8_t* buffer, int32_t stride);
int32_t JpegDec_PlanarLoop(JpegDecState* state, const Rect* rect, uint8_t* const* planes, int32_t bufferWidth,
                           int32_t bufferHeight, const int32_t* strides);
int32_t JpegDec_CoefficientLoop(JpegDecState* state, const Rect* rect, int16_t* buffer, int32_t stride);

// Side of a sample block at the state's scale and the bytes it takes in
// the sample buffer (every block has 64 bytes).
inline int32_t JpegDec_BlockSide(const JpegDecState* state) { return 8 / state->scaleX; }
inline constexpr int32_t kJpegSampleBlockBytes = 64;
