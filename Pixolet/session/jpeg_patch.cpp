#include "Pixolet/session/jpeg_patch.h"

#include "Pixolet/framework/stream.h"

namespace {

constexpr uint8_t kPrefix = 0xFF, kSoi = 0xD8, kEoi = 0xD9, kSos = 0xDA;
// A segment's length counts its own two bytes.
constexpr int32_t kLengthBytes = 2;
// Length (2) and sample precision (1) come before the frame's height.
constexpr int32_t kSofHeightOffset = 3;

// Start-of-frame markers: C0-C3, C5-C7, C9-CB, CD-CF (C4 DHT, C8 JPG and CC
// DAC are not frames).
bool IsFrame(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

bool ReadByte(Stream* stream, uint8_t* byte) { return Stream_Read(stream, byte, 1) == 1; }

// The byte after the next 0xFF (fill bytes skipped); false at the end.
bool NextMarker(Stream* stream, uint8_t* marker) {
  uint8_t byte = 0;
  while (ReadByte(stream, &byte) && byte != kPrefix) {
  }
  if (byte != kPrefix) return false;
  while (ReadByte(stream, marker)) {
    if (*marker != kPrefix) return true;
  }
  return false;
}

bool ReadLength(Stream* stream, int32_t* length) {
  uint8_t b[2];
  if (Stream_Read(stream, b, 2) != 2) return false;
  *length = b[0] << 8 | b[1];
  return true;
}

ResultCode WriteHeight(Stream* stream, int32_t height) {
  if (Stream_Seek(stream, kSeekCurrent, kSofHeightOffset) != 0) return kResultFailed;
  const uint8_t bytes[2] = {static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height)};
  return Stream_Write(stream, bytes, 2) == 2 ? kResultOk : kResultWriteFailed;
}

}  // namespace

ResultCode Jpeg_PatchHeight(Stream* stream, int32_t height) {
  if (!stream) return kResultBadArgument;
  uint8_t soi[2] = {};
  if (Stream_Seek(stream, kSeekBegin, 0) != 0 || Stream_Read(stream, soi, 2) != 2) return kResultNotSupported;
  if (soi[0] != kPrefix || soi[1] != kSoi) return kResultNotSupported;
  for (;;) {
    uint8_t marker = 0;
    if (!NextMarker(stream, &marker)) return kResultFailed;
    if (IsFrame(marker)) return WriteHeight(stream, height);
    if (marker == kEoi || marker == kSos) return kResultOk;
    int32_t length = 0;
    if (!ReadLength(stream, &length) || length < kLengthBytes) return kResultFailed;
    if (Stream_Seek(stream, kSeekCurrent, length - kLengthBytes) != 0) return kResultFailed;
  }
}
