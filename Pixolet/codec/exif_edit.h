// Editing of an EXIF APP1 segment in memory: splicing a thumbnail into IFD1
// and patching the pixel dimensions of the EXIF IFD. Both work on a buffer
// of JPEG segments (from Exif_BuildSegment or Jpeg_GetHeaderSegments),
// walked by their length fields up to the first APP1; nothing outside the
// buffer, or outside that segment, is ever read or written.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Replaces the thumbnail that IFD1 of the first APP1 "Exif" segment in
// *buffer points to by `thumbnail`: a new buffer (Plat_Alloc, no arena)
// holds everything up to the old thumbnail's start, the new thumbnail, and
// the segments that follow the APP1; what followed the old thumbnail inside
// the segment is dropped. The segment's length field and tag 514 are set
// for the new thumbnail, *size is updated and the old buffer released.
// 0 when the thumbnail went in; otherwise the buffer is left as it was:
// 2 for a NULL argument or a negative length, 3 when there is no APP1
// "Exif" segment with an IFD1 that has tag 513 pointing behind IFD1 inside
// the segment, 4 when memory runs out, 9 when the segment would exceed the
// 16-bit length field.
ResultCode Exif_InsertThumbnail(uint8_t** buffer, int32_t* size, const uint8_t* thumbnail, int32_t thumbnailLength);

// Writes width and height into PixelXDimension (40962) and PixelYDimension
// (40963) of the EXIF IFD of the first APP1 "Exif" segment in the bytes, in
// the block's byte order and each entry's own type (SHORT or LONG). Bytes
// that do not start with 0xFF, or that hold no such segment or tags,
// are left as they were.
void Exif_SetPixelDimensions(uint8_t* bytes, int32_t length, int32_t width, int32_t height);
