// Reading side of the JPEG segment code: header segments, frame size, the
// first APP1, and the APP0 test.
#include "Pixolet/codec/jpeg_segments.h"

#include "Pixolet/codec/buffered_stream.h"
#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/jpeg_stream_io.h"
#include "Pixolet/framework/plat_alloc.h"

namespace {

using namespace pixolet_jpegio;

// The APP0 test reads through a buffer of this size.
constexpr int32_t kApp0ScanBuffer = 1024;

bool IsHeaderSegment(uint8_t marker) {
  return marker == kMarkerApp0 || marker == kMarkerApp1 || marker == kMarkerApp2 || marker == kMarkerCom;
}

ResultCode ExpectSoi(Stream* stream) {
  uint8_t soi[2];
  if (!ReadExact(stream, soi, 2)) return kResultReadFailed;
  return soi[0] == kMarkerPrefix && soi[1] == kMarkerSoi ? kResultOk : kResultNotSupported;
}

// The next marker byte: bytes up to a 0xFF are passed over, and so are the
// fill bytes 0xFF after it.
ResultCode NextMarker(Stream* stream, uint8_t* marker) {
  uint8_t b = 0;
  do {
    if (!ReadByte(stream, &b)) return kResultReadFailed;
  } while (b != kMarkerPrefix);
  do {
    if (!ReadByte(stream, &b)) return kResultReadFailed;
  } while (b == kMarkerPrefix);
  *marker = b;
  return kResultOk;
}

// Skips the segment whose length field is next in the stream.
ResultCode SkipSegment(Stream* stream) {
  int32_t length;
  if (!ReadBe16(stream, &length)) return kResultReadFailed;
  if (length < kMinSegmentLength) return kResultNotSupported;
  return SeekBy(stream, length - kLengthBytes) ? kResultOk : kResultSeekFailed;
}

// Offset of the first marker after SOI that is no header segment.
ResultCode MeasureHeaderSegments(Stream* stream, int64_t* end) {
  int64_t at = kMarkerBytes;
  for (;;) {
    uint8_t marker[2];
    if (!ReadExact(stream, marker, 2)) return kResultReadFailed;
    if (marker[0] != kMarkerPrefix || !IsHeaderSegment(marker[1])) break;
    int32_t length;
    if (!ReadBe16(stream, &length)) return kResultReadFailed;
    if (length < kMinSegmentLength) return kResultNotSupported;
    if (!SeekBy(stream, length - kLengthBytes)) return kResultSeekFailed;
    at += kMarkerBytes + length;
    if (!FitsOffset(at)) return kResultNotSupported;
  }
  *end = at;
  return kResultOk;
}

// Two bytes at a time after SOI: FF E0 answers 1, FF DB (and SOS or EOI,
// behind which no header comes) 0, any other marker is skipped by its length.
int32_t ScanForApp0(BufferedStream* b) {
  uint8_t two[2];
  if (BufferedStream_Seek(b, kSeekBegin, 0) != 0) return 0;
  if (BufferedStream_Read(b, two, 2) != 2 || two[0] != kMarkerPrefix || two[1] != kMarkerSoi) return 0;
  for (;;) {
    if (BufferedStream_Read(b, two, 2) != 2) return 0;
    if (two[0] == kMarkerPrefix && two[1] == kMarkerApp0) return 1;
    if (two[0] == kMarkerPrefix && (two[1] == kMarkerDqt || two[1] == kMarkerSos || two[1] == kMarkerEoi)) return 0;
    if (BufferedStream_Read(b, two, 2) != 2) return 0;
    const int32_t length = two[0] << 8 | two[1];
    if (length < kMinSegmentLength) return 0;
    if (BufferedStream_Seek(b, kSeekCurrent, length - kLengthBytes) != 0) return 0;
  }
}

}  // namespace

ResultCode Jpeg_GetHeaderSegments(Stream* stream, uint8_t** bytes, int32_t* count) {
  if (stream == nullptr || count == nullptr) return kResultBadArgument;
  *count = 0;
  if (bytes != nullptr) *bytes = nullptr;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  ResultCode rc = ExpectSoi(stream);
  int64_t end = 0;
  if (rc == kResultOk) rc = MeasureHeaderSegments(stream, &end);
  if (rc != kResultOk) return rc;
  const int32_t n = static_cast<int32_t>(end - kMarkerBytes);
  if (n == 0 || bytes == nullptr) {
    *count = n;
    return kResultOk;
  }
  auto* copy = static_cast<uint8_t*>(Plat_Alloc(nullptr, n));
  if (copy == nullptr) return kResultNoMemory;
  if (!SeekTo(stream, kMarkerBytes)) {
    Plat_Free(nullptr, copy);
    return kResultSeekFailed;
  }
  if (!ReadExact(stream, copy, n)) {
    Plat_Free(nullptr, copy);
    return kResultReadFailed;
  }
  *bytes = copy;
  *count = n;
  return kResultOk;
}

ResultCode Jpeg_GetFrameSize(Stream* stream, int32_t* width, int32_t* height, int32_t* bits, int32_t* sequential) {
  // The SOF scan of the file-type probe; its baseline flag is the sequential flag.
  return FileType_ReadJpegInfo(stream, width, height, bits, sequential);
}

ResultCode Jpeg_SeekApp1(Stream* stream) {
  if (stream == nullptr) return kResultBadArgument;
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  ResultCode rc = ExpectSoi(stream);
  while (rc == kResultOk) {
    uint8_t marker;
    rc = NextMarker(stream, &marker);
    if (rc != kResultOk) break;
    if (marker == kMarkerApp1) return kResultOk;
    if (marker == kMarkerEoi || marker == kMarkerSos) return kResultNotSupported;
    if (!IsStandalone(marker)) rc = SkipSegment(stream);
  }
  return rc;
}

int32_t Jpeg_HasApp0BeforeDqt(Stream* stream) {
  if (stream == nullptr) return 0;
  // The buffered reader leaves the stream ahead of its logical position, so
  // the entry position is restored on the stream itself.
  const int32_t entry = Stream_Tell(stream);
  BufferedStream* b = nullptr;
  if (BufferedStream_Open(stream, kBufferedRead, nullptr, kApp0ScanBuffer, &b) != kResultOk) return 0;
  const int32_t answer = ScanForApp0(b);
  BufferedStream_Close(b);
  if (entry >= 0) Stream_Seek(stream, kSeekBegin, entry);
  return answer;
}
