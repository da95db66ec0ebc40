// JpegEncState: the coding core of the library's own baseline JPEG
// encoder. It turns 24-bit B,G,R rows, 8-bit grey rows, separate component
// planes, or ready quantised coefficient blocks into a baseline sequential
// JPEG: SOF0, the standard Huffman tables, one interleaved scan.
//
// Internal functions answer 1 for success and 0 for failure; the main
// loops answer JpegCodecResult codes (0, 4 scratch exhausted, 8 coding
// failure) or the progress function's non-zero answer.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_blocks.h"
#include "Pixolet/codec/jpeg_buffers.h"
#include "Pixolet/codec/jpeg_codec.h"
#include "Pixolet/codec/jpeg_tables.h"
#include "Pixolet/codec/work_stack.h"

// The largest width or height a SOF segment can state.
inline constexpr int32_t kJpegMaxDimension = 65535;

enum JpegEncInputMode : int32_t {
  kJpegInputRows = 0,
  kJpegInputPlanes = 1,
  kJpegInputBlocks = 2,
};

struct JpegEncComponent {
  int32_t id;
  int32_t h, v;
  int32_t quantId, dcId, acId;
  int32_t mcuH, mcuV, mcuBlocks;  // blocks of the component in one MCU
  QuantTable* quant;
};

struct JpegEncState {
  int32_t width, height;  // pixels, 0 while unknown
  int32_t maxH, maxV;     // the MCU is 8 maxH x 8 maxV pixels
  int32_t componentCount;
  int32_t blocksPerMcu;
  int32_t exact;  // 0: reciprocal quantisation, else division
  int32_t jfif;   // write the JFIF APP0 segment
  uint8_t jfifMajor, jfifMinor, densityUnits;
  uint16_t xDensity, yDensity;
  int32_t blockComponent[kMaxMcuBlocks];  // component index of each MCU block
  JpegEncComponent components[kMaxComponents];
  int32_t colorType;  // kJpegColorGrey or kJpegColorYcc
  int32_t layout;     // ChromaLayout
  JpegOutBuffer* out;
  ColorTable* color;
  QuantTableSet* quant;     // 3 tables
  HuffTableSet* dcTables;   // 2 tables
  HuffTableSet* acTables;   // 2 tables
  JpegEncHuffState* huff;
  QuantMulTables* divisors;     // per quantisation table
  QuantMulTables* reciprocals;  // floor-free reciprocals of the divisors, see JpegEnc_Reciprocal
  int32_t inputMode;  // JpegEncInputMode of the writes
  CoefBlocks* coef;
  SampleBlocks* samples;
  int32_t widthUnknown, heightUnknown;
  int32_t widthOffset, heightOffset;  // offsets of the SOF size fields, from outputBase
  JpegProgressFn progress;
  void* progressUser;
  int32_t rowsDone;    // picture rows coded so far
  int32_t outputBase;  // the output Stream's offset when coding began
  alignas(8) uint8_t stackBlock[kWorkStackBytes];
};

inline WorkStack* JpegEnc_Stack(JpegEncState* state) { return reinterpret_cast<WorkStack*>(state->stackBlock); }

// Parameters (jpeg_enc_setup.cpp).
int32_t JpegEnc_SetParameters(JpegEncState* state, int32_t colorType, int32_t layout, int32_t quality);
void JpegEnc_ScaleQuantTables(JpegEncState* state, int32_t quality);
int32_t JpegEnc_SetSampling(JpegEncState* state, int32_t colorType, int32_t layout);
int32_t JpegEnc_SetStdHuffTables(JpegEncState* state);
void JpegEnc_AddHuffTable(JpegEncState* state, int32_t dc, int32_t index, const uint8_t bits[17],
                          const uint8_t* values);
int32_t JpegEnc_BuildHuffCodes(JpegEncState* state, int32_t dc, int32_t index, HuffCodeTable* codes);
int32_t JpegEnc_PrepareQuant(JpegEncState* state, int32_t exact);

// Markers (jpeg_enc_markers.cpp). Each answers 1, or 0 once the output
// has failed.
int32_t JpegEnc_WriteHeaders(JpegEncState* state, const uint8_t* header, int32_t length);
int32_t JpegEnc_WriteMarker(JpegEncState* state, uint8_t code);
int32_t JpegEnc_Write16(JpegEncState* state, int32_t value);
int32_t JpegEnc_WriteBytes(JpegEncState* state, const uint8_t* bytes, int32_t length);
int32_t JpegEnc_WriteDqt(JpegEncState* state, int32_t tableId);
int32_t JpegEnc_WriteDht(JpegEncState* state, int32_t index, int32_t ac);
int32_t JpegEnc_WriteSof(JpegEncState* state, uint8_t code);
int32_t JpegEnc_WriteSos(JpegEncState* state);
int32_t JpegEnc_WriteJfif(JpegEncState* state);
int32_t JpegEnc_WriteEoi(JpegEncState* state);

// Forward DCT and quantisation (jpeg_enc_fdct.cpp). Coefficients come out
// 16-bit, natural order.
// The reciprocal that makes (a x R) >> 32 == a / m for every a < 2^16; 0
// stands for m = 1.
uint32_t JpegEnc_Reciprocal(int32_t divisor);
void JpegEnc_ForwardDct(const uint8_t* samples, int32_t* work);
void JpegEnc_ForwardDctQuantize(const uint8_t* samples, int32_t* work, const int32_t* divisors,
                                const int32_t* reciprocals, int16_t* out);
void JpegEnc_QuantizeFast(const int32_t* work, const int32_t* divisors, const int32_t* reciprocals, int16_t* out);
void JpegEnc_QuantizeExact(const int32_t* work, const int32_t* divisors, int16_t* out);

// Huffman coding (jpeg_enc_huff.cpp).
int32_t JpegEnc_EncodeMcu(JpegEncState* state, const int16_t* const* blocks);
int32_t JpegEnc_EncodeBlock(JpegEncHuffState* coding, JpegOutBuffer* out, const int16_t* block, int32_t* lastDc,
                            const HuffCodeTable* dc, const HuffCodeTable* ac);
int32_t JpegEnc_EmitBits(JpegEncHuffState* coding, JpegOutBuffer* out, uint32_t code, int32_t size);
int32_t JpegEnc_FlushBits(JpegEncState* state);

// Block fetching (jpeg_enc_fetch.cpp): one MCU whose valid part is w x h
// pixels, into the state's sample blocks.
void JpegEnc_ConvertBgrBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h);
void JpegEnc_FetchGreyBlocks(JpegEncState* state, const uint8_t* pixels, int32_t stride, int32_t w, int32_t h);
// The component planes of one call: plane widths and rows are those of
// the call, at each component's sampling.
struct JpegPlaneSet {
  const uint8_t* planes[kMaxComponents];
  int32_t strides[kMaxComponents];
  int32_t widths[kMaxComponents];
  int32_t rows[kMaxComponents];
};
void JpegEnc_GatherBlocks(JpegEncState* state, const JpegPlaneSet* planes, int32_t mcuX, int32_t mcuY);
void JpegEnc_GatherEdgeBlocks(JpegEncState* state, const JpegPlaneSet* planes, int32_t mcuX, int32_t mcuY);

// Main loops (jpeg_enc_loops.cpp).
int32_t JpegEnc_EncodeRows(JpegEncState* state, const uint8_t* pixels, int32_t width, int32_t rows, int32_t stride);
int32_t JpegEnc_EncodePlanar(JpegEncState* state, const uint8_t* const* planes, int32_t width, int32_t rows,
                             const int32_t* strides);
int32_t JpegEnc_EncodeCoefficients(JpegEncState* state, const int16_t* blocks, int32_t width, int32_t rows,
                                   int32_t stride);
