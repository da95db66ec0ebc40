// Small stream helpers of the EXIF and JPEG segment code: exact reads,
// big-endian marker lengths, and seeks whose targets are computed in 64
// bits and refused when they do not fit the stream's 32-bit offsets.
#pragma once

#include <cstdint>
#include <limits>

#include "Pixolet/framework/stream.h"

namespace pixolet_jpegio {

// JPEG markers as the byte that follows 0xFF.
enum : uint8_t {
  kMarkerPrefix = 0xFF,
  kMarkerSoi = 0xD8,
  kMarkerEoi = 0xD9,
  kMarkerSos = 0xDA,
  kMarkerDqt = 0xDB,
  kMarkerApp0 = 0xE0,
  kMarkerApp1 = 0xE1,
  kMarkerApp2 = 0xE2,
  kMarkerApp15 = 0xEF,
  kMarkerCom = 0xFE,
};

// A marker segment's 16-bit length counts itself but not the two marker
// bytes, so a well-formed length is at least 2.
inline constexpr int32_t kMarkerBytes = 2;
inline constexpr int32_t kLengthBytes = 2;
inline constexpr int32_t kMinSegmentLength = kLengthBytes;
// The largest value of the length field.
inline constexpr int32_t kMaxSegmentLength = 0xFFFF;

inline bool ReadExact(Stream* stream, void* bytes, int32_t n) { return Stream_Read(stream, bytes, n) == n; }

inline bool ReadByte(Stream* stream, uint8_t* byte) { return ReadExact(stream, byte, 1); }

inline bool ReadBe16(Stream* stream, int32_t* value) {
  uint8_t b[2];
  if (!ReadExact(stream, b, 2)) return false;
  *value = b[0] << 8 | b[1];
  return true;
}

inline bool FitsOffset(int64_t value) { return value >= 0 && value <= std::numeric_limits<int32_t>::max(); }

inline bool SeekTo(Stream* stream, int64_t position) {
  return FitsOffset(position) && Stream_Seek(stream, kSeekBegin, static_cast<int32_t>(position)) == 0;
}

inline bool SeekBy(Stream* stream, int64_t delta) {
  if (delta < std::numeric_limits<int32_t>::min() || delta > std::numeric_limits<int32_t>::max()) return false;
  return Stream_Seek(stream, kSeekCurrent, static_cast<int32_t>(delta)) == 0;
}

// APPn (E0-EF) or COM.
inline bool IsAppOrCom(uint8_t marker) {
  return (marker >= kMarkerApp0 && marker <= kMarkerApp15) || marker == kMarkerCom;
}

// Markers without a length field: stuffing 00, TEM, RST0-7 and SOI.
inline bool IsStandalone(uint8_t marker) { return marker <= 0x01 || (marker >= 0xD0 && marker <= kMarkerSoi); }

}  // namespace pixolet_jpegio
