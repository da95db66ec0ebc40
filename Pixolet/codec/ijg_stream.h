// IjgStream: libjpeg's destination and source managers over the library's
// own Stream. Each works through a 4096-byte buffer that libjpeg's memory
// pools own (image pool for the destination, permanent pool for the
// source); write and read failures become libjpeg errors, so they end at
// the running glue function's recovery point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "Pixolet/framework/stream.h"

inline constexpr int32_t kIjgStreamBufferBytes = 4096;

// Installs the destination manager: each full buffer goes out with
// Stream_Write; termination writes the rest, flushes, and checks that the
// stream still has a position. A short write, a failed flush or a lost
// position raise libjpeg's file-write error.
void IjgStream_SetDestination(j_compress_ptr cinfo, Stream* stream);
// Hands `length` bytes to the destination verbatim, spilling full buffers
// as libjpeg itself does. Used between jpeg_start_compress (which wrote
// SOI) and the first scanline for header bytes that replace the JFIF APP0
// segment.
void IjgStream_WriteRaw(j_compress_ptr cinfo, const uint8_t* bytes, int32_t length);

// Installs the source manager: reads of up to 4096 bytes with Stream_Read.
// No data at the very start raises libjpeg's empty-input error; running
// out later supplies a fake EOI (FF D9) with libjpeg's end-of-file warning,
// so a truncated scan decodes with its missing part filled.
void IjgStream_SetSource(j_decompress_ptr cinfo, Stream* stream);
