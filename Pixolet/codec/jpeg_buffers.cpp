/*
 * Implements the buffers that sit between byte-level codec code and a JpegStream. Each record
 * shares one arena with its bytes, so both live and die together. On output, single bytes gather
 * until the buffer is full, a full buffer is written at once, and Finish writes the rest and
 * closes the stream. On input, Fill loads the next stretch and records its file offsets, which the
 * seeks use to move inside the buffer or to reload.
 */
#include "Pixolet/codec/jpeg_buffers.h"

#include <algorithm>

#include "Pixolet/codec/jpeg_mem.h"

namespace {

constexpr uint8_t kEoiBytes[2] = {0xFF, 0xD9};

template <typename T>
T* CreateBufferRecord(int32_t bufferBytes, uint8_t** buffer) {
  // The record size is rounded first so that the buffer starts on the arena's own boundary and the
  // sum matches what the two allocations take.
  const int32_t recordBytes = JpegArena_Round(static_cast<int32_t>(sizeof(T)));
  JpegArena* arena = JpegArena_Create(recordBytes + bufferBytes);
  if (!arena) return nullptr;
  auto* record = static_cast<T*>(JpegArena_Alloc(arena, recordBytes));
  *buffer = static_cast<uint8_t*>(JpegArena_Alloc(arena, bufferBytes));
  record->arena = arena;
  return record;
}

void EmptyOut(JpegOutBuffer* buffer) {
  buffer->next = buffer->start;
  buffer->free = kJpegOutBufferBytes;
}

// Makes [firstOffset + (target - first), end) current; target must be
// buffered.
void PointAt(JpegInBuffer* buffer, int32_t target) {
  buffer->next = buffer->start + (target - buffer->firstOffset);
  buffer->left = buffer->endOffset - target;
}

// After an EOI refill firstOffset equals endOffset, so no target counts as buffered and a seek
// goes back to the stream.
bool Buffered(const JpegInBuffer* buffer, int32_t target) {
  return buffer->firstOffset < target && target < buffer->endOffset;
}

// The stream moved to `target` (absolute) and the buffer refilled there.
int32_t ReloadAt(JpegInBuffer* buffer, int32_t target) {
  if (JpegStream_Seek(&buffer->stream, target, kJpegSeekStart) == 0) return 0;
  return JpegInBuffer_Fill(buffer);
}

}  // namespace

JpegOutBuffer* JpegOutBuffer_Create() {
  uint8_t* bytes = nullptr;
  auto* buffer = CreateBufferRecord<JpegOutBuffer>(kJpegOutBufferBytes, &bytes);
  if (!buffer) return nullptr;
  buffer->start = bytes;
  EmptyOut(buffer);
  return buffer;
}

// The stream and its cache lie inside the record, which lies in the arena, so the arena has to go
// last.
void JpegOutBuffer_Destroy(JpegOutBuffer* buffer) {
  if (!buffer) return;
  buffer->stream.cache.busy = 0;
  JpegChunkCache_Clear(&buffer->stream.cache);
  JpegArena_Destroy(buffer->arena);
}

int32_t JpegOutBuffer_PutByte(JpegOutBuffer* buffer, uint8_t byte) {
  if (!buffer || buffer->failed) return 0;
  *buffer->next++ = byte;
  // Flushing as soon as the last byte is filled keeps at least one free byte between calls, so the
  // store above needs no room check.
  if (--buffer->free == 0) return JpegOutBuffer_FlushFull(buffer);
  return 1;
}

int32_t JpegOutBuffer_PutBytes(JpegOutBuffer* buffer, const uint8_t* bytes, int32_t count) {
  for (int32_t i = 0; i < count; ++i)
    if (!JpegOutBuffer_PutByte(buffer, bytes[i])) return 0;
  return 1;
}

int32_t JpegOutBuffer_FlushFull(JpegOutBuffer* buffer) {
  if (!buffer || buffer->failed) return 0;
  const int32_t written = JpegStream_Write(&buffer->stream, buffer->start, kJpegOutBufferBytes);
  EmptyOut(buffer);
  if (written != kJpegOutBufferBytes) buffer->failed = 1;
  return buffer->failed ? 0 : 1;
}

// The stream is finished even after a failed write. With free at 4090, held is 6 and just those 6
// bytes are written.
int32_t JpegOutBuffer_Finish(JpegOutBuffer* buffer) {
  if (!buffer) return 0;
  const int32_t held = kJpegOutBufferBytes - buffer->free;
  bool ok = !buffer->failed;
  if (ok && held > 0) ok = JpegStream_Write(&buffer->stream, buffer->start, held) == held;
  JpegStream_Finish(&buffer->stream);
  EmptyOut(buffer);
  if (!ok) buffer->failed = 1;
  return ok ? 1 : 0;
}

int32_t JpegOutBuffer_Offset(const JpegOutBuffer* buffer) {
  return buffer ? JpegStream_Tell(&buffer->stream) + kJpegOutBufferBytes - buffer->free : 0;
}

JpegInBuffer* JpegInBuffer_Create(int32_t size) {
  if (size <= 0 || size > 0x7FFFFF00) return nullptr;
  // Rounds up to a multiple of 4, so 4097 becomes 4100; the limit above keeps the addition from
  // overflowing.
  const int32_t capacity = (size + 3) & ~3;
  uint8_t* bytes = nullptr;
  auto* buffer = CreateBufferRecord<JpegInBuffer>(capacity, &bytes);
  if (!buffer) return nullptr;
  buffer->own = bytes;
  buffer->start = bytes;
  buffer->capacity = capacity;
  return buffer;
}

void JpegInBuffer_Destroy(JpegInBuffer* buffer) {
  if (!buffer) return;
  buffer->stream.cache.busy = 0;
  JpegChunkCache_Clear(&buffer->stream.cache);
  JpegArena_Destroy(buffer->arena);
}

// The read may redirect bytes to memory other than own, which is why start is set again on both
// paths.
int32_t JpegInBuffer_Fill(JpegInBuffer* buffer) {
  if (!buffer) return 0;
  const int32_t at = JpegStream_Tell(&buffer->stream);
  uint8_t* bytes = buffer->own;
  const int32_t n = JpegStream_Read(&buffer->stream, &bytes, buffer->capacity);
  if (n > 0) {
    buffer->start = bytes;
    buffer->firstOffset = at;
    buffer->endOffset = at + n;
    buffer->left = n;
  } else {
    // The data has ended: hand out an EOI marker, as often as asked.
    JpegMem_Copy(buffer->own, kEoiBytes, 2);
    buffer->start = buffer->own;
    buffer->firstOffset = buffer->endOffset = JpegStream_Tell(&buffer->stream);
    buffer->left = 2;
  }
  buffer->next = buffer->start;
  buffer->flip ^= 1;
  buffer->refills = std::min(buffer->refills + 1, 2);
  return 1;
}

int32_t JpegInBuffer_Skip(JpegInBuffer* buffer, int32_t count) {
  if (!buffer) return 0;
  // With 10 bytes left and a count of 25, the refill leaves 15 to skip in the new bytes. A count
  // equal to left stops with left at 0 and no refill.
  while (buffer->left < count) {
    count -= buffer->left;
    buffer->left = 0;
    if (!JpegInBuffer_Fill(buffer)) return 0;
  }
  if (count > 0) {
    buffer->next += count;
    buffer->left -= count;
  }
  return 1;
}

int32_t JpegInBuffer_SeekByte(JpegInBuffer* buffer, int32_t bitOffset, int32_t) {
  if (!buffer || bitOffset < 0) return 0;
  const int32_t target = bitOffset / 8;
  if (Buffered(buffer, target)) {
    PointAt(buffer, target);
    return 1;
  }
  return ReloadAt(buffer, target);
}

int32_t JpegInBuffer_SeekBit(JpegInBuffer* buffer, int32_t bitOffset, int32_t streamPosition) {
  if (!buffer || bitOffset < 0) return 0;
  const int32_t target = bitOffset / 8;
  if (Buffered(buffer, target)) {
    PointAt(buffer, target);
    return 1;
  }
  if (target <= buffer->firstOffset && target < buffer->endOffset) {
    // With capacity 4096 and target 10000, reading restarts at 6160, so a full read ends at 10256
    // and keeps 3840 bytes before the target.
    const int32_t from = std::max(target - buffer->capacity + kJpegInBackKeep, 0);
    if (!ReloadAt(buffer, from)) return 0;
    if (target >= buffer->firstOffset && target < buffer->endOffset) {
      PointAt(buffer, target);
      return 1;
    }
  }
  return JpegInBuffer_SeekByte(buffer, bitOffset, streamPosition);
}
