// The library's own baseline JPEG decoder: the handle, opening a JPEG held
// in a Stream, queries on the open picture, the alignment of rectangles to
// the MCU grid, buffer layouts and the three region decodes (24-bit B,G,R
// rows, planar YCbCr, quantised DCT coefficients) at scale 1, 1/2, 1/4 or
// 1/8. Any MCU is decoded on its own through an index of bit positions, so
// a region decode visits only the MCUs that cover it.
//
// Results are JpegCodecResult codes unless a function says ResultCode.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/jpeg_codec.h"
#include "Pixolet/codec/jpeg_stream.h"
#include "Pixolet/framework/stream.h"

struct JpegDecState;

struct JpegDecoder {
  int32_t open;    // 0 closed, 1 open
  Stream* stream;  // borrowed; must stay open (and unread by others) while open
  int32_t scaleX, scaleY;
  JpegDecState* state;  // owned while open
};

// Bytes the McuIndex of JpegDec_OpenStream may take.
inline constexpr int32_t kJpegDecIndexBudget = 0xC000;

struct JpegSize {
  int32_t width, height;
};

struct DecodeLayout {
  int32_t planar;  // 1 planes or coefficient blocks, 0 interleaved rows
  int32_t planeCount;
  int32_t blocksPerMcu;
  int32_t width, height;  // the aligned region
  int32_t planeWidth[3];
  int32_t planeHeight[3];
  int32_t planeStride[3];  // bytes
  int32_t planeSize[3];    // bytes
};

// ---- opening and closing ----------------------------------------------------
ResultCode JpegDec_OpenStream(Stream* stream, JpegDecoder** out);
int32_t JpegDec_Open(JpegDecoder* decoder, Stream* stream, const JpegInputOptions* options, int32_t indexBudget);
int32_t JpegDec_Close(JpegDecoder* decoder);
void JpegDec_Destroy(JpegDecoder* decoder);
ResultCode JpegDec_GetHandle(JpegDecoder* decoder, JpegDecoder** out);

// ---- queries ------------------------------------------------------------------
int32_t JpegDec_GetSize(const JpegDecoder* decoder, JpegSize* out);
ResultCode JpegDec_GetInfo(const JpegDecoder* decoder, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
int32_t JpegDec_GetBitsPerPixel(const JpegDecoder* decoder);
int32_t JpegDec_GetColorType(const JpegDecoder* decoder);
int32_t JpegDec_GetChromaLayout(const JpegDecoder* decoder);
int32_t JpegDec_GetMcuSize(const JpegDecoder* decoder, JpegSize* out);
int32_t JpegDec_GetScale(const JpegDecoder* decoder, JpegSize* out);
int32_t JpegDec_SetScale(JpegDecoder* decoder, JpegSize* scale);
int32_t JpegDec_GetScaledSize(const JpegDecoder* decoder, JpegSize* out);
JpegTableGroup* JpegDec_GetTables(JpegDecoder* decoder);
int32_t JpegDec_SetProgress(JpegDecoder* decoder, JpegProgressFn fn, void* user);
int32_t JpegDec_SetIdctMode(JpegDecoder* decoder, int32_t accurate);

// ---- rectangles (right and bottom exclusive) ---------------------------------
// Outward to the MCU grid, clipped to the picture (full-resolution pixels).
ResultCode JpegDec_AlignRect(const JpegDecoder* decoder, const Rect* source, Rect* out);
// Whole MCUs that a planar or row decode covers, in scaled pixels.
int32_t JpegDec_AlignRectToMcu(const JpegDecoder* decoder, Rect* rect);
// The same in full-resolution pixels (coefficient decoding).
int32_t JpegDec_AlignRectToBlocks(const JpegDecoder* decoder, Rect* rect);

// ---- region decoding ----------------------------------------------------------
// kind: 0 rows, 1 planes (with planar set), 2 coefficients.
int32_t JpegDec_GetBufferLayout(JpegDecoder* decoder, const Rect* rect, int32_t kind, int32_t planar,
                                DecodeLayout* out);
int32_t JpegDec_DecodeRgb(JpegDecoder* decoder, const Rect* rect, uint8_t* buffer, int32_t bufferWidth,
                          int32_t bufferHeight, int32_t stride);
int32_t JpegDec_DecodeYuv(JpegDecoder* decoder, const Rect* rect, uint8_t* const* planes, int32_t bufferWidth,
                          int32_t bufferHeight, const int32_t* strides);
int32_t JpegDec_DecodeCoefficients(JpegDecoder* decoder, const Rect* rect, int16_t* buffer, int32_t bufferWidth,
                                   int32_t bufferHeight, int32_t stride, int32_t blocksPerMcu);

// ---- helpers shared with the encoder side -----------------------------------
// Frees a pooled record that ends with its JpegArena (a HuffTableSet, the
// colour-table record); 1, nothing for NULL.
int32_t JpegMem_FreeTableSet(HuffTableSet* record);
