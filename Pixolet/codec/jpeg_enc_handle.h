// The encoder handle of the library's own JPEG encoder: starts a
// JpegEncState for one picture on an output Stream, writes the headers,
// takes pixels in pieces (rows, planes or coefficient blocks; one kind per
// picture) and at the end writes EOI and patches a size that was not known
// at the start into the SOF segment. Results are JpegCodecResult codes.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_codec.h"
#include "Pixolet/codec/jpeg_enc_state.h"
#include "Pixolet/codec/jpeg_stream.h"

struct JpegEncoder {
  int32_t started;  // 1 once started
  Stream* stream;   // borrowed
  int32_t reserved[3];
  JpegEncState* state;  // owned while started
};

// A width or height of 0 or less is unknown: the SOF gets 0 and Finish
// patches what the writes added up. Sizes above 65535 -> 1. An already
// started handle -> 0, unchanged.
int32_t JpegEnc_Start(JpegEncoder* handle, Stream* stream, const JpegOutputOptions* options, int32_t expectedSize,
                      int32_t width, int32_t height, int32_t colorType, int32_t layout, int32_t quality,
                      int32_t exact);
// 0, 1 for a NULL handle, 2 not started, 8 when the output failed.
int32_t JpegEnc_WriteHeader(JpegEncoder* handle, const uint8_t* header, int32_t length);
// Takes a decoder's quantisation tables and each component's table
// selectors; the Huffman tables stay the standard ones.
int32_t JpegEnc_CopyTables(JpegEncoder* handle, const JpegTableGroup* group);
// 24-bit B,G,R rows (8-bit for grey); strides in bytes, positive.
int32_t JpegEnc_WriteRows(JpegEncoder* handle, const uint8_t* pixels, int32_t width, int32_t rows, int32_t stride);
int32_t JpegEnc_WritePlanes(JpegEncoder* handle, const uint8_t* const* planes, int32_t width, int32_t rows,
                            const int32_t* strides);
int32_t JpegEnc_WriteBlocks(JpegEncoder* handle, const int16_t* blocks, int32_t width, int32_t rows, int32_t stride,
                            int32_t blocksPerMcu);
// JpegEnc_Start with the open decoder's width, height, colour type and
// chroma layout at quality 100: 1 for NULL or a size outside 1..65535, 2
// for a decoder that is not open.
struct JpegDecoder;
int32_t JpegEnc_StartFromDecoder(JpegEncoder* handle, JpegDecoder* decoder, Stream* stream,
                                 const JpegOutputOptions* options, int32_t expectedSize);
// Stores the progress function that the lossless transforms call: 8 for
// a missing decoder, encoder or fn, 2 for an encoder not started.
int32_t JpegEnc_SetProgress(JpegDecoder* decoder, JpegEncoder* handle, JpegProgressFn fn, void* user);
// EOI, the size patch, and the release of everything; 0, or 8 when
// writing failed. A handle not started answers 0.
int32_t JpegEnc_Finish(JpegEncoder* handle);
