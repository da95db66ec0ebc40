// FileType probing: the kind of a picture from its file name's extension
// or from its first bytes, and its width, height and bits per pixel from
// the file header without decoding.
//
// The header readers take the stream where the picture starts (BMP, GIF
// and PNG readers address the header from byte 0 of the stream). Every
// out-pointer may be NULL. Lengths read from a file are checked before
// they move the stream: a JPEG segment length below 2 is corrupt (3).
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/file_type_sniff.h"  // FileType and its bits

// The FileType of a file name's extension (the text after its last "."),
// compared without case: bmp, gif, jpg/jpeg, png, swf, svg/svgz, wbmp.
// 0 for NULL, names of at most one character, a name whose only "." is its
// first character, and unknown or empty extensions.
FileType FileType_FromExtension(const WCHAR* path);
// The FileType of the four bytes at the stream's current position (the
// stream is left after them). 0 also for an unknown start (*type 0); 3 when
// the stream holds fewer than 4 bytes; 0x1006 when they cannot be read; 2
// for NULL.
ResultCode FileType_Detect(Stream* stream, FileType* type);
// Detects the type at the current position and puts the stream back; when
// size ({width, height}) or bits are asked for, reads them with the type's
// header reader (types without one: 3) and leaves the stream where the
// reader did. 2 for a NULL stream.
ResultCode FileType_GetInfo(Stream* stream, FileType* type, int32_t* size, int32_t* bits);
// The CodecSubType of the components for a FileType: BMP 1, JPEG 2, GIF 3,
// PNG 4, WBMP 5; 0 for types without codec components.
CodecSubType FileType_ToSubType(FileType type);

// BITMAPINFOHEADER (sizes 40 and 56) or the old 12-byte core header, from
// byte 14; the height is reported positive. The stream is left after the
// header.
ResultCode FileType_ReadBmpInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits);
// The 13-byte screen descriptor; bits = (flags & 7) + 1. The position is
// kept. 3 for fewer than 13 bytes.
ResultCode FileType_ReadGifInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits);
// The IHDR chunk; bits = depth x channels. The stream is rewound.
ResultCode FileType_ReadPngInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits);
// The first frame of a JPEG from the stream's current position (FF D8
// first, else 3); baseline 0 for progressive frames (C2, CA), else 1; bits
// = 8 x components with 4 counted as 3. 3 when EOI or SOS come first;
// 0x1005 a failed seek; 0x1006 the data ended.
ResultCode FileType_ReadJpegInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits,
                                 int32_t* baseline);
// Type 0 and fixed header 0, then width and height as multi-byte numbers
// of at most 3 bytes (7 bits each, high bit = more follow); bits 1. 3 for
// another start, a longer number or a zero size.
ResultCode FileType_ReadWbmpInfo(Stream* stream, int32_t* width, int32_t* height, int32_t* bits);
// The next two bytes as a big-endian number in *value; 0x1006 when they
// cannot be read (the value is then untouched), 2 for NULL.
ResultCode FileType_ReadBe16(Stream* stream, int32_t* value);
