// JPEG segment editing: the header segments of a JPEG stream, its frame
// size, the first APP1, and putting an EXIF APP1 segment into a finished
// file right after SOI - over the segment that is there, or inserted with
// the rest of the file shifted towards its end.
//
// Marker lengths are big-endian 16-bit values that count themselves but not
// the two marker bytes; a length below 2 is malformed and ends a scan with
// 3. Results: 0 ok, 2 bad argument, 3 not a JPEG or the marker is missing,
// 4 no memory, 0x1005 seek failed, 0x1006 read failed, 0x1007 write failed.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// The run of APP0, APP1, APP2 and COM segments that directly follows SOI,
// as one block from the first of them up to the first other marker. *count
// gets its length (0 when another marker follows SOI); with `bytes` given,
// *bytes gets a new copy (Plat_Alloc, no arena, owned by the caller), or
// NULL for a count of 0. Rewinds first.
ResultCode Jpeg_GetHeaderSegments(Stream* stream, uint8_t** bytes, int32_t* count);

// The frame's size from the first SOFn marker, the stream standing at the
// file's start. bits = 8 x the component count (a count of 4 counting as
// 3); sequential = 0 for SOF2 and SOF10, else 1. Any out may be NULL. 3 when
// the file does not start FF D8 or EOI or SOS comes before any SOFn.
ResultCode Jpeg_GetFrameSize(Stream* stream, int32_t* width, int32_t* height, int32_t* bits, int32_t* sequential);

// Copies count bytes at `from` to `to` (> from) in pieces of at most
// bufferSize bytes, last piece first, so that overlapping ranges move
// intact.
ResultCode Jpeg_ShiftFileData(Stream* stream, int32_t from, int32_t count, int32_t to, uint8_t* buffer,
                              int32_t bufferSize);

// 0 with the stream standing just after the FF E1 of the first APP1
// segment; 3 when the file does not start FF D8 or EOI or SOS comes first;
// 0x1006 when the data ends; 2 for a NULL stream. Rewinds first.
ResultCode Jpeg_SeekApp1(Stream* stream);

// 1 when an APP0 segment comes before the first DQT, else 0 (also for a
// file that does not start FF D8, SOS or EOI before either, and any failed
// read or seek). Reads through a 1024-byte BufferedStream; the stream is
// put back to the position it had on entry.
int32_t Jpeg_HasApp0BeforeDqt(Stream* stream);

// Writes the segment block (an APP1 EXIF segment as Exif_BuildSegment
// makes it, or header segments) into the open JPEG file directly after
// SOI, for files that have no APP1. When the file has an APP0 before its
// DQT, the first APP0 of the given bytes is left out; nothing left means
// nothing to write (0). PixelXDimension and PixelYDimension of the written
// copy are set to the frame's size. The caller's bytes are not changed.
ResultCode Jpeg_InsertExif(Stream* stream, const uint8_t* bytes, int32_t length);

// Puts the segment block into the open JPEG file in place of its first
// APP1 segment (the APP0 rule and dimensions as Jpeg_InsertExif). One APP1
// "Exif" segment that fits the old room is written in place and keeps the
// old length field; any other block that fits is written whole and the
// rest of the room becomes a COM segment. What does not fit moves the rest
// of the file towards its end by the difference.
ResultCode Jpeg_ReplaceExif(Stream* stream, const uint8_t* bytes, int32_t length);

// The copy buffer that moves file data starts at this size and halves
// while it cannot be had.
inline constexpr int32_t kJpegCopyBufferBytes = 32768;

namespace pixolet_jpeg_edit {

// Jpeg_InsertExif and Jpeg_ReplaceExif with a copy buffer that starts at
// min(copyBufferBytes, kJpegCopyBufferBytes); 2 for a size <= 0. Small buffers
// move the file data in many overlapping pieces.
ResultCode InsertExif(Stream* stream, const uint8_t* bytes, int32_t length, int32_t copyBufferBytes);
ResultCode ReplaceExif(Stream* stream, const uint8_t* bytes, int32_t length, int32_t copyBufferBytes);

}  // namespace pixolet_jpeg_edit
