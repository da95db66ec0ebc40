// ExifWriter: the small job that puts the EXIF APP1 segment of one output
// into the finished JPEG. It builds the segment from an ExifOutput (or takes
// the header segments of an existing JPEG), puts a thumbnail into it, and
// writes it over the placeholder APP1 that the encoder wrote right after
// SOI, or inserts it after SOI when the file has none.
//
// Segment and placeholder buffers come from Plat_Alloc without an arena,
// as every segment buffer of the EXIF writer and the segment editor.
#pragma once

#include <cstdint>

#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/exif_output.h"

// From a MemBudget, zero-filled.
struct ExifWriter {
  BlockPool* blockPool;  // knows the manager: finds the codecs of a thumbnail made from the file
  MemBudget* budget;
  uint8_t* segment;  // the APP1 segment (and any header segments after it)
  int32_t segmentLength;
  int32_t thumbnailWidth;  // wanted thumbnail size; 0 x 0: none is made from the file
  int32_t thumbnailHeight;
  int32_t thumbnailInserted;
  int32_t done;  // Finish does nothing once set
  uint8_t* placeholder;  // handed to an encoder as its header bytes
  int32_t placeholderLength;
  int32_t hasApp1;  // the output file carries the placeholder (or an APP1) right after SOI
};

// The APP1 segment's 16-bit length field counts itself and the data, not
// the two marker bytes, so one segment is at most this many bytes.
inline constexpr int32_t kApp1MaxSegmentBytes = 0xFFFF + 2;
// Quality of a thumbnail made from the finished file.
inline constexpr int32_t kExifFileThumbnailQuality = 94;
// Initial size of the memory stream that receives such a thumbnail.
inline constexpr int32_t kExifFileThumbnailStreamBytes = 0x8000;

// NULL for a NULL budget or when the record or its block pool cannot be had.
ExifWriter* ExifWriter_Create(ComponentManager* manager, MemBudget* budget);
// Destroys the block pool, frees segment, placeholder and record; NULL does
// nothing.
void ExifWriter_Destroy(ExifWriter* writer);

// Replaces the placeholder by `length` bytes FF E1, (length - 2) big-endian,
// then zeros: an APP1 segment that carries no data. 2 for a NULL writer or
// a length below 4 or above kApp1MaxSegmentBytes; 4 when the allocation
// fails (the old placeholder is kept).
ResultCode ExifWriter_SetBuffer(ExifWriter* writer, int32_t length);
// 2 for a NULL writer or out; else the placeholder (NULL without one).
ResultCode ExifWriter_GetBuffer(ExifWriter* writer, uint8_t** bytes, int32_t* length);
ResultCode ExifWriter_SetHasApp1(ExifWriter* writer, int32_t flag);

// Exif_BuildSegment of the output's record into the writer's segment (with
// a thumbnail directory and a 10-byte placeholder thumbnail when the
// output's flag is set; then the wanted thumbnail size is the output's). 2
// for NULL arguments; the builder's failure (the old segment is kept).
ResultCode ExifWriter_BuildApp1(ExifWriter* writer, const ExifOutput* output);
// The header segments of an existing JPEG become the writer's segment; when
// there are any and the EXIF holds a thumbnail, the thumbnail's frame size
// becomes the wanted size. The segment reader's failure is returned.
ResultCode ExifWriter_ScanJpeg(ExifWriter* writer, Stream* stream);
// Puts bytes into the segment's thumbnail directory when the writer has a
// segment, bytes are given and none was inserted yet; the inserted flag is
// set when that worked. Always 0: a thumbnail that does not go in is made
// from the file by Finish instead.
ResultCode ExifWriter_InsertThumb(ExifWriter* writer, const uint8_t* bytes, int32_t length);
// The segment, once a thumbnail is in it; 2 (outs unchanged) for a NULL
// writer or out, or when no thumbnail was inserted.
ResultCode ExifWriter_GetSegment(ExifWriter* writer, uint8_t** bytes, int32_t* length);
void ExifWriter_SetDone(ExifWriter* writer);
// Writes the segment into the finished JPEG (open for reading and writing):
// a thumbnail is made from the file first when none was inserted and a
// wanted size is set; then the segment replaces the file's first APP1
// (has-APP1 flag) or goes in after SOI. 0 without a segment or once done;
// 2 for NULL arguments; else the first failure.
ResultCode ExifWriter_Finish(ExifWriter* writer, Stream* stream);
// 1 when the stream's header segments can be read (whatever their count),
// else 0; the stream position is kept.
int32_t ExifWriter_HasHeaderSegments(Stream* stream);
