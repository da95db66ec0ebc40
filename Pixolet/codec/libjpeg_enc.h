// LibjpegEnc: the encoder handle over libjpeg's compressor. Baseline
// compression of 8-bit grey or 24-bit B,G,R rows with the standard tables,
// written to a Stream; the file starts with SOI followed either by the
// caller's header bytes verbatim or by a JFIF APP0 segment (1.01) with the
// resolution in dots per inch.
//
// Results: 0; 1 libjpeg reported an error (the handle is then good only
// for LibjpegEnc_Destroy) or the image has all its rows; 2 bad argument;
// 3 unsupported; 4 no memory.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

struct LibjpegEncoder;

// header: width, height (both above 0), bit count 8 or 24 (else 3) and the
// pels per metre; everything else is ignored. The quality stays at
// libjpeg's default (75) until LibjpegEnc_SetQuality.
ResultCode LibjpegEnc_Create(Stream* stream, const BITMAPINFOHEADER* header, LibjpegEncoder** handle);
// 0 ... 100 (0 encodes as 1, as libjpeg scales it); baseline tables forced.
// Before the first rows only: afterwards libjpeg refuses it (1).
ResultCode LibjpegEnc_SetQuality(LibjpegEncoder* handle, int32_t quality);
// Header bytes written right after SOI in place of the JFIF segment. Kept
// by reference: they must stay valid until the first LibjpegEnc_WriteRows.
// 1 once rows have been written (the header is out already).
ResultCode LibjpegEnc_SetHeaderData(LibjpegEncoder* handle, const uint8_t* bytes, int32_t length);
// 20 (grey) and 35 (B,G,R) stay; anything else becomes 35; 2 for NULL.
ResultCode LibjpegEnc_CheckPixelFormat(void* ignored, PixelFormat* format);
// Compresses up to n rows, top row first, each ((components x 8 x width
// + 31) / 32) x 4 bytes after the one before. The first call writes the
// file header. *written: the rows libjpeg took. When the image has all its
// rows already: *written = 0 and 1.
ResultCode LibjpegEnc_WriteRows(LibjpegEncoder* handle, void* ignored, int32_t n, const uint8_t* rows,
                                int32_t* written);
// Finishes the file (rows never written are left undefined, so a short
// image still makes a complete file; 1 when nothing was written at all or
// finishing fails) and frees everything in every case. 2 for NULL.
ResultCode LibjpegEnc_Destroy(LibjpegEncoder* handle);
