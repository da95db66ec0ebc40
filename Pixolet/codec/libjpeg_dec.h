// LibjpegDec: the decoder handle over libjpeg's decompressor, and a header
// probe. Rows come out top row first at a four-byte-aligned stride: 8-bit
// grey, or 24-bit B,G,R for colour pictures (CMYK and Adobe pictures too,
// converted by multiplying each channel with K).
//
// An output size is a box the picture is fitted into: libjpeg reduces it
// in the DCT domain by 1/2, 1/4 or 1/8, and a nearest-neighbour table
// resamples the reduced rows to the final size. That final size (W, H,
// each at least 1) is computed once by LibjpegDec_SetOutputSizeEx and is
// what GetBitmapInfo reports and ReadRows delivers.
//
// Results: 0; 1 libjpeg reported an error (the handle is then good only
// for LibjpegDec_Destroy); 2 bad argument; 3 unsupported; 4 no memory;
// 0x1005 / 0x1006 from the probe.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

struct LibjpegDecoder;

// Reads the header from the stream's current position.
ResultCode LibjpegDec_Create(Stream* stream, LibjpegDecoder** handle);
// LibjpegDec_SetOutputSizeEx without enlargement.
ResultCode LibjpegDec_SetOutputSize(LibjpegDecoder* handle, int32_t* width, int32_t* height);
// Fits the output into the box {*width, *height} and writes the size chosen
// back. Without allowEnlarge the box is first cut to the picture's size. A
// box of 0 or less in either direction selects the full size at scale 1.
// Before the first row is read (libjpeg refuses later: 1).
ResultCode LibjpegDec_SetOutputSizeEx(LibjpegDecoder* handle, int32_t* width, int32_t* height, int32_t allowEnlarge);
// The output as a BITMAPINFOHEADER (positive height, resolution from the
// JFIF density). Starts the decompression.
ResultCode LibjpegDec_GetBitmapInfo(LibjpegDecoder* handle, BITMAPINFOHEADER* header);
// Delivers up to n output rows into `rows`, each after the one before at
// ((bits x W + 31) / 32) x 4 bytes. *first: the index of the first row
// delivered; *done: the rows delivered (0 at the end). Starts the
// decompression at the first call; an output other than 1, 3 or 4
// components gives 3.
ResultCode LibjpegDec_ReadRows(LibjpegDecoder* handle, uint8_t* rows, int32_t n, int32_t* first, int32_t* done);
// Ends the decompression and frees everything in every case: 0 when every
// output row was delivered, 1 when the picture was not read to its end,
// when its data ended early or was corrupt (the rows delivered hold
// libjpeg's filling), or libjpeg failed. 2 for NULL.
ResultCode LibjpegDec_Destroy(LibjpegDecoder* handle);

// The frame of the JPEG at the stream's current position: the scan of
// FileType_ReadJpegInfo (3 not a JPEG, no frame before the scan, or a
// segment length below 2; 0x1005 seek failed; 0x1006 the data ended).
// baseline is 0 for progressive frames (C2, CA). Out-pointers may be NULL;
// the stream is left where the scan stopped.
ResultCode LibjpegDec_ProbeEx(Stream* stream, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                              int32_t* baseline);
ResultCode LibjpegDec_Probe(Stream* stream, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
