// Writing side of the JPEG segment code: moving file data and putting an
// EXIF segment block right after SOI.
#include <algorithm>

#include "Pixolet/codec/exif_edit.h"
#include "Pixolet/codec/jpeg_segments.h"
#include "Pixolet/codec/jpeg_stream_io.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

using namespace pixolet_jpegio;

// Marker and length of a segment.
constexpr int32_t kSegmentHead = kMarkerBytes + kLengthBytes;
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr int32_t kExifHeadBytes = kSegmentHead + static_cast<int32_t>(sizeof kExifIdentifier);

struct Bytes {
  uint8_t* data;
  int32_t size;
};

void Release(Bytes* b) {
  Plat_Free(nullptr, b->data);
  *b = Bytes{};
}

bool AllocCopyBuffer(Bytes* b, int32_t first) {
  for (int32_t size = first; size >= 1; size /= 2) {
    b->data = static_cast<uint8_t*>(Plat_Alloc(nullptr, size));
    if (b->data != nullptr) {
      b->size = size;
      return true;
    }
  }
  return false;
}

int32_t SegmentLength(const uint8_t* segment) { return segment[2] << 8 | segment[3]; }

// Cuts the first APP0 segment out of the block (up to the block's end when
// its length runs past it).
void CutFirstApp0(Bytes* block) {
  int64_t at = 0;
  while (at + kSegmentHead <= block->size) {
    const int64_t next = at + kMarkerBytes + SegmentLength(block->data + at);
    if (block->data[at] == kMarkerPrefix && block->data[at + 1] == kMarkerApp0) {
      const int64_t end = std::min<int64_t>(next, block->size);
      Plat_MemMove(block->data + at, block->data + end, static_cast<size_t>(block->size - end));
      block->size -= static_cast<int32_t>(end - at);
      return;
    }
    at = next;
  }
}

// A private copy of the caller's block, less the first APP0 when the file
// has its own APP0 before its DQT.
ResultCode PrepareBlock(Stream* stream, const uint8_t* bytes, int32_t length, Bytes* block) {
  block->data = static_cast<uint8_t*>(Plat_Alloc(nullptr, length));
  if (block->data == nullptr) return kResultNoMemory;
  Plat_MemCpy(block->data, bytes, static_cast<size_t>(length));
  block->size = length;
  if (Jpeg_HasApp0BeforeDqt(stream) == 1) CutFirstApp0(block);
  return kResultOk;
}

// Rewinds, reads the frame size and puts it into the block's EXIF IFD.
ResultCode PatchDimensions(Stream* stream, Bytes* block) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  int32_t width = 0, height = 0;
  const ResultCode rc = Jpeg_GetFrameSize(stream, &width, &height, nullptr, nullptr);
  if (rc == kResultOk) Exif_SetPixelDimensions(block->data, block->size, width, height);
  return rc;
}

ResultCode WriteAll(Stream* stream, const void* bytes, int32_t n) {
  return Stream_Write(stream, bytes, n) == n ? kResultOk : kResultWriteFailed;
}

ResultCode WriteZeros(Stream* stream, int64_t n, Bytes* scratch) {
  Plat_MemSet(scratch->data, 0, static_cast<size_t>(scratch->size));
  while (n > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(n, scratch->size));
    if (WriteAll(stream, scratch->data, piece) != kResultOk) return kResultWriteFailed;
    n -= piece;
  }
  return kResultOk;
}

// Lengthens the file by `growth` zero bytes and moves everything from
// `from` to its end up by as much; *end gets the new file size.
ResultCode OpenGap(Stream* stream, int64_t from, int64_t growth, int32_t copyBytes, int64_t* end) {
  if (Stream_Seek(stream, kSeekEnd, 0) != 0) return kResultSeekFailed;
  const int32_t size = Stream_Tell(stream);
  if (size < 0) return kResultSeekFailed;
  // A segment that runs past the end of the file: the data is cut short.
  if (size < from) return kResultReadFailed;
  if (!FitsOffset(size + growth)) return kResultWriteFailed;
  Bytes copy{};
  if (!AllocCopyBuffer(&copy, copyBytes)) return kResultNoMemory;
  ResultCode rc = WriteZeros(stream, growth, &copy);
  if (rc == kResultOk) {
    rc = Jpeg_ShiftFileData(stream, static_cast<int32_t>(from), static_cast<int32_t>(size - from),
                            static_cast<int32_t>(from + growth), copy.data, copy.size);
  }
  Release(&copy);
  *end = size + growth;
  return rc;
}

// A COM segment that fills `room` (>= 4) bytes with zeros.
ResultCode WriteFiller(Stream* stream, int32_t room) {
  const int32_t length = room - kMarkerBytes;
  const uint8_t head[kSegmentHead] = {kMarkerPrefix, kMarkerCom, static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length)};
  if (WriteAll(stream, head, kSegmentHead) != kResultOk) return kResultWriteFailed;
  static constexpr uint8_t kZeros[256] = {};
  for (int32_t left = room - kSegmentHead; left > 0;) {
    const int32_t piece = std::min<int32_t>(left, sizeof kZeros);
    if (WriteAll(stream, kZeros, piece) != kResultOk) return kResultWriteFailed;
    left -= piece;
  }
  return kResultOk;
}

// Exactly one APP1 segment whose body opens with "Exif" and two zero bytes.
bool IsOneExifSegment(const Bytes& b) {
  return b.size >= kExifHeadBytes && b.data[0] == kMarkerPrefix && b.data[1] == kMarkerApp1 &&
         kMarkerBytes + SegmentLength(b.data) == b.size &&
         Plat_MemCmp(b.data + kSegmentHead, kExifIdentifier, sizeof kExifIdentifier) == 0;
}

// Bytes the block needs in place of an old segment of c bytes: the block
// itself, or the block and a filler COM segment of at least 4 bytes.
int64_t RoomFor(int64_t blockSize, int64_t c) {
  if (c == blockSize || c >= blockSize + kSegmentHead) return std::max(c, blockSize);
  return c < blockSize ? blockSize : blockSize + kSegmentHead;
}

ResultCode InsertBlock(Stream* stream, Bytes* block, int32_t copyBytes) {
  ResultCode rc = PatchDimensions(stream, block);
  if (rc != kResultOk) return rc;
  int64_t end = 0;
  rc = OpenGap(stream, kMarkerBytes, block->size, copyBytes, &end);
  if (rc != kResultOk) return rc;
  if (!SeekTo(stream, kMarkerBytes)) return kResultSeekFailed;
  if (WriteAll(stream, block->data, block->size) != kResultOk) return kResultWriteFailed;
  return SeekTo(stream, end) ? kResultOk : kResultSeekFailed;
}

// The old segment starts at `start` and takes c bytes; the stream stands
// right after its length field.
ResultCode PlaceBlock(Stream* stream, const Bytes& block, int64_t start, int64_t c, int32_t copyBytes) {
  if (IsOneExifSegment(block) && c >= block.size) {
    // In place: the old length field stays, so nothing after the segment
    // moves. A short write of the body answers 3.
    const int32_t body = block.size - kSegmentHead;
    return Stream_Write(stream, block.data + kSegmentHead, body) == body ? kResultOk : kResultNotSupported;
  }
  const int64_t room = RoomFor(block.size, c);
  int64_t end = -1;
  if (room > c) {
    const ResultCode rc = OpenGap(stream, start + c, room - c, copyBytes, &end);
    if (rc != kResultOk) return rc;
  }
  if (!SeekTo(stream, start)) return kResultSeekFailed;
  if (WriteAll(stream, block.data, block.size) != kResultOk) return kResultWriteFailed;
  if (room > block.size && WriteFiller(stream, static_cast<int32_t>(room - block.size)) != kResultOk) {
    return kResultWriteFailed;
  }
  return end < 0 || SeekTo(stream, end) ? kResultOk : kResultSeekFailed;
}

ResultCode ReplaceBlock(Stream* stream, Bytes* block, int32_t copyBytes) {
  ResultCode rc = PatchDimensions(stream, block);
  if (rc == kResultOk) rc = Jpeg_SeekApp1(stream);
  if (rc != kResultOk) return rc;
  const int32_t afterMarker = Stream_Tell(stream);
  int32_t length;
  if (afterMarker < kMarkerBytes) return kResultSeekFailed;
  if (!ReadBe16(stream, &length)) return kResultReadFailed;
  if (length < kMinSegmentLength) return kResultNotSupported;
  // An old segment that runs past the end of the file: the data is cut short.
  const int64_t start = afterMarker - kMarkerBytes, c = kMarkerBytes + length;
  if (start + c > Stream_GetSize(stream)) return kResultReadFailed;
  return PlaceBlock(stream, *block, start, c, copyBytes);
}

using BlockWriter = ResultCode (*)(Stream*, Bytes*, int32_t);

ResultCode WriteExif(Stream* stream, const uint8_t* bytes, int32_t length, int32_t copyBytes, BlockWriter writer) {
  if (stream == nullptr || bytes == nullptr || length <= 0 || copyBytes <= 0) return kResultBadArgument;
  Bytes block{};
  ResultCode rc = PrepareBlock(stream, bytes, length, &block);
  if (rc == kResultOk && block.size > 0) rc = writer(stream, &block, std::min(copyBytes, kJpegCopyBufferBytes));
  Release(&block);
  return rc;
}

}  // namespace

ResultCode Jpeg_ShiftFileData(Stream* stream, int32_t from, int32_t count, int32_t to, uint8_t* buffer,
                              int32_t bufferSize) {
  if (stream == nullptr || buffer == nullptr || bufferSize <= 0) return kResultBadArgument;
  if (from < 0 || count < 0 || to <= from || !FitsOffset(static_cast<int64_t>(to) + count)) return kResultBadArgument;
  for (int32_t left = count; left > 0;) {
    const int32_t piece = std::min(left, bufferSize);
    left -= piece;
    if (Stream_Seek(stream, kSeekBegin, from + left) != 0) return kResultSeekFailed;
    if (Stream_Read(stream, buffer, piece) != piece) return kResultReadFailed;
    if (Stream_Seek(stream, kSeekBegin, to + left) != 0) return kResultSeekFailed;
    if (Stream_Write(stream, buffer, piece) != piece) return kResultWriteFailed;
  }
  return kResultOk;
}

ResultCode Jpeg_InsertExif(Stream* stream, const uint8_t* bytes, int32_t length) {
  return WriteExif(stream, bytes, length, kJpegCopyBufferBytes, InsertBlock);
}

ResultCode Jpeg_ReplaceExif(Stream* stream, const uint8_t* bytes, int32_t length) {
  return WriteExif(stream, bytes, length, kJpegCopyBufferBytes, ReplaceBlock);
}

namespace pixolet_jpeg_edit {

ResultCode InsertExif(Stream* stream, const uint8_t* bytes, int32_t length, int32_t copyBufferBytes) {
  return WriteExif(stream, bytes, length, copyBufferBytes, InsertBlock);
}

ResultCode ReplaceExif(Stream* stream, const uint8_t* bytes, int32_t length, int32_t copyBufferBytes) {
  return WriteExif(stream, bytes, length, copyBufferBytes, ReplaceBlock);
}

}  // namespace pixolet_jpeg_edit
