// The EXIF reader: finds the APP1 "Exif" segment of a JPEG stream, fills an
// ExifInfo from its TIFF structure (IFD0 and the EXIF IFD, either byte
// order), releases records, and positions a stream at the EXIF thumbnail.
//
// Files come from anywhere: every count, offset and extent taken from them
// is checked against the TIFF body before it is used, and a malformed
// directory never fails a read - the parse stops at the first directory,
// entry or value outside the body and keeps the tags before it.
#pragma once

#include <cstdint>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/framework/framework.h"

// The reader's answer when a stream has no usable EXIF segment: no SOI, a
// DQT before the EXIF APP1, a first APP1 that is not "Exif", an empty or
// unreadable body, no memory for the body or a text, or a parse flag not 1.
inline constexpr ResultCode kExifNone = -1;

// Creates an ExifInfo and fills it from the first EXIF APP1 segment of the
// stream. parseFlag must be 1; any other value reads the segment and then
// answers kExifNone. 0 with *record owned by the caller (released with
// Exif_Free); on every other answer *record is NULL: 2 for a NULL argument,
// 4 without memory for the record, 0x1005 when a seek fails, 0x1006 when
// the data ends, or kExifNone. The stream is left where reading stopped.
ResultCode Exif_ReadFromJpeg(Stream* stream, ExifInfo** record, int32_t parseFlag);

// Fills *record from the TIFF structure at bytes (the segment body after
// "Exif" and its two zero bytes). The record is zeroed first (texts it held
// are not released) and its valid word set to 1. 0, also for malformed
// data; kExifNone only when memory for a text runs out; 2 for a NULL record.
ResultCode Exif_ParseTiff(const uint8_t* bytes, int32_t length, ExifInfo* record);

// Releases a record from Exif_ReadFromJpeg with its owned texts and arrays.
// A NULL record, or one whose valid word is not 1, is left alone.
void Exif_Free(ExifInfo* record);

// 1 when the stream now stands at the first byte of the JPEG thumbnail that
// IFD1 of its EXIF segment points to; 0 when there is none, and also when
// the stream cannot be rewound or reading fails.
int32_t Exif_SeekThumbnail(Stream* stream);
