// FileType_Sniff: the file type of a stream from its first four bytes, with
// the stream rewound before and after.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// FileType: a bit code of the picture formats the library tells apart; 0 is
// unknown.
typedef uint32_t FileType;
enum : FileType {
  kFileTypeUnknown = 0,
  kFileTypeBmp = 1,
  kFileTypeJpeg = 2,
  kFileTypeGif = 4,
  kFileTypePng = 8,
  kFileTypeTiff = 16,
  kFileTypeWbmp = 32,
  kFileTypeSwf = 128,
  kFileTypeSvg = 256,  // SVG or SVGZ
};

// *type is set to 0 first. 2 for a NULL argument; 3 when the stream holds
// fewer than 4 bytes; 0x1005 when it cannot be rewound; 0x1006 when the
// four bytes cannot be read; else 0 with *type from the first matching row
// of: FF D8 JPEG, "GIF", "BM", 89 "PNG", "II" or "MM" TIFF, 00 00 WBMP (any
// other start leaves 0). The stream stands at its start again on 0.
ResultCode FileType_Sniff(Stream* stream, FileType* type);
