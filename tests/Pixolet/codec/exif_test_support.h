// Test helpers of the EXIF and JPEG segment tests: an independent TIFF
// builder (either byte order), segment and JPEG framing, hex literals, and
// memory streams over byte vectors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/framework/stream.h"

namespace exiftest {

using Bytes = std::vector<uint8_t>;

// "FF E1 01 b3 ..." -> bytes; blanks and line breaks are ignored.
Bytes Hex(const std::string& text);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& s);

// One entry of the test builder. For ASCII, BYTE and UNDEFINED entries the
// value is `bytes` (count = its length unless count is given); for SHORT
// and LONG it is `numbers`; for RATIONAL and SRATIONAL `numbers` holds
// numerator, denominator pairs. A `count` other than -1 is written as it
// stands, whatever the value (to make malformed entries); `rawOffset`
// (when not -1) is written as the value field instead of the computed one.
struct Entry {
  uint16_t tag;
  uint16_t type;
  std::vector<uint32_t> numbers = {};
  Bytes bytes = {};
  int64_t count = -1;
  int64_t rawOffset = -1;
};

// A TIFF body: header, IFD0 (with a 34665 pointer appended when `exif` is
// not empty), its data, then the EXIF IFD and its data. Values of at most 4
// bytes stand in their entry.
Bytes BuildTiff(bool little, const std::vector<Entry>& ifd0, const std::vector<Entry>& exif);

// FF E1, the big-endian length, "Exif\0\0", the body.
Bytes App1(const Bytes& tiffBody);
// Any segment: FF marker, length, body.
Bytes Segment(uint8_t marker, const Bytes& body);
// A small JPEG marker skeleton: SOI, the given segments, DQT, SOF0 of the
// given size with 3 components, DHT, SOS, a few data bytes, EOI.
Bytes JpegFile(const std::vector<Bytes>& segments, int width = 64, int height = 48);

// A growable memory stream holding `bytes`, rewound.
Stream* StreamOf(const Bytes& bytes);
// The whole content of a stream (its position is changed).
Bytes ContentOf(Stream* stream);

// The camera's record as the library's save path fills it.
ExifInfo CameraRecord();

uint16_t Le16(const uint8_t* p);
uint32_t Le32(const uint8_t* p);
uint16_t Be16(const uint8_t* p);

}  // namespace exiftest
