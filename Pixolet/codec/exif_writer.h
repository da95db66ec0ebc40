// The EXIF writer: a complete APP1 "Exif" segment from an ExifInfo, always
// little-endian: IFD0, the EXIF IFD and, with a thumbnail, IFD1 followed by
// the thumbnail's JPEG bytes and 8 spare zero bytes.
//
// The layout is fixed byte for byte: entries in tag order under the
// conditions of each tag, values of at most 4 bytes inside their entry,
// longer ones in the data area behind their directory in entry order, texts
// without a terminating zero, no alignment padding.
#pragma once

#include <cstdint>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/framework/framework.h"

// Bytes of the placeholder thumbnail that Exif_BuildSegment reserves and
// Exif_InsertThumbnail (exif_edit.h) replaces.
inline constexpr int32_t kExifPlaceholderThumbnailBytes = 10;

// Builds the segment in a new buffer from Plat_Alloc (no arena) that the
// caller owns. With NULL thumbnail bytes no IFD1 is written. 0; 2 for a NULL
// record or output or a negative thumbnail length; 4 when memory runs out;
// 9 when the content would not fit the 16-bit length field (65,535).
ResultCode Exif_BuildApp1(const ExifInfo* record, const uint8_t* thumbnail, int32_t thumbnailLength,
                          uint8_t** segment, int32_t* size);

// Exif_BuildApp1 with a 10-byte zero placeholder as the thumbnail when
// withThumbnail is non-zero, else without IFD1.
ResultCode Exif_BuildSegment(const ExifInfo* record, int32_t withThumbnail, uint8_t** segment, int32_t* size);
