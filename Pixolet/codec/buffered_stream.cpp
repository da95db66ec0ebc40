/*
 * Serves small reads from memory that is filled ahead from a Stream, or passes calls straight
 * through when the record has no buffer or is in write mode. Open settles which form a record
 * takes; Read, Seek and Tell ask Passes first and otherwise work on the logical position. The
 * stream itself stands ahead of that position by the unread bytes, so moving the stream directly
 * between two calls upsets the bookkeeping.
 */
#include "Pixolet/codec/buffered_stream.h"

#include <algorithm>
#include <limits>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "Pixolet/framework/stream.h"

namespace {

// The record is padded so that the buffer behind it starts aligned.
constexpr int32_t kRecordBytes = (static_cast<int32_t>(sizeof(BufferedStream)) + 15) & ~15;

bool Passes(const BufferedStream* b) { return b->buffered == 0 || b->mode != kBufferedRead; }

// Empties the buffer at the stream's current position.
void Restart(BufferedStream* b) {
  b->base = Stream_Tell(b->stream);
  b->filled = 0;
  b->position = 0;
}

// Makes at least need unread bytes available when the stream has them.
void Refill(BufferedStream* b, int32_t need) {
  // With capacity 512, filled 500, position 480 and need 128, the 20 unread bytes move to the
  // front and base grows by 480, which keeps base + position unchanged. The two ranges can
  // overlap, hence a move and not a copy.
  if (b->filled + need > b->capacity) {
    const int32_t unread = b->filled - b->position;
    Plat_MemMove(b->buffer, b->buffer + b->position, static_cast<size_t>(unread));
    b->base += b->position;
    b->filled = unread;
    b->position = 0;
  }
  const int32_t room = std::min(need, b->capacity - b->filled);
  const int32_t got = Stream_Read(b->stream, b->buffer + b->filled, room);
  if (got > 0) b->filled += got;
}

// A read larger than the buffer goes straight into the caller's bytes.
int32_t ReadDirect(BufferedStream* b, void* bytes, int32_t count) {
  // The stream has already run past the unread buffer bytes, so it goes back to the logical
  // position first. Those bytes are then read again as part of the large read.
  if (Stream_Seek(b->stream, kSeekBegin, b->base + b->position) != 0) return 0;
  const int32_t got = Stream_Read(b->stream, bytes, count);
  Restart(b);
  return std::max(got, 0);
}

}  // namespace

ResultCode BufferedStream_Open(Stream* stream, int32_t mode, void* allocator, int32_t size, BufferedStream** record) {
  if (stream == nullptr || record == nullptr || size <= 0) return kResultBadArgument;
  if (mode != kBufferedRead && mode != kBufferedWrite) return kResultBadArgument;
  *record = nullptr;
  // A size of 600 becomes 640; a size of 100 rounds to 128 and is then raised to 512.
  const int64_t rounded = (static_cast<int64_t>(size) + kBufferedGranule - 1) / kBufferedGranule * kBufferedGranule;
  const int64_t capacity = std::max<int64_t>(rounded, kBufferedMinCapacity);
  const int32_t base = Stream_Tell(stream);
  void* block = nullptr;
  // A stream that cannot tell its position, or a total beyond 32 bits, leaves block null and so
  // selects the unbuffered record.
  if (base >= 0 && capacity <= std::numeric_limits<int32_t>::max() - kRecordBytes) {
    block = Plat_Alloc(allocator, kRecordBytes + static_cast<int32_t>(capacity));
  }
  auto* b = static_cast<BufferedStream*>(block != nullptr ? block : Plat_Alloc(allocator, sizeof(BufferedStream)));
  if (b == nullptr) return kResultNoMemory;
  Plat_MemSet(b, 0, sizeof *b);
  b->stream = stream;
  b->allocator = allocator;
  if (block != nullptr) {
    b->buffered = 1;
    b->mode = mode;
    b->buffer = static_cast<uint8_t*>(block) + kRecordBytes;
    b->capacity = static_cast<int32_t>(capacity);
    b->base = base;
  }
  *record = b;
  return kResultOk;
}

int32_t BufferedStream_Read(BufferedStream* b, void* bytes, int32_t count) {
  if (b == nullptr || bytes == nullptr || count <= 0) return 0;
  if (Passes(b)) return std::max(Stream_Read(b->stream, bytes, count), 0);
  if (count > b->capacity) return ReadDirect(b, bytes, count);
  // The buffer is topped up once fewer than 128 unread bytes remain, even if count alone could be
  // met. need cannot exceed the capacity: larger counts have left above, and the smallest buffer
  // is 512 bytes.
  const int32_t need = std::max(count, kBufferedMinRefill);
  if (b->filled - b->position < need) Refill(b, need);
  const int32_t n = std::min(count, b->filled - b->position);
  Plat_MemCpy(bytes, b->buffer + b->position, static_cast<size_t>(n));
  b->position += n;
  return n;
}

int32_t BufferedStream_Seek(BufferedStream* b, int32_t origin, int32_t offset) {
  if (b == nullptr) return 1;
  if (Passes(b)) return Stream_Seek(b->stream, origin, offset) == 0 ? 0 : 1;
  if (origin == kSeekBegin && offset >= b->base && offset - b->base < b->filled) {
    b->position = offset - b->base;
    return 0;
  }
  // Counted from the start of the buffer, in 64 bits so that a large offset cannot overflow. A
  // target equal to filled is outside the buffer and takes the real seek.
  const int64_t moved = static_cast<int64_t>(b->position) + offset;
  if (origin == kSeekCurrent && moved >= 0 && moved < b->filled) {
    b->position = static_cast<int32_t>(moved);
    return 0;
  }
  // Anywhere else: the stream goes to the logical target and the buffer
  // restarts there. A relative target counts from the logical position,
  // not from where the stream stands.
  if (origin == kSeekCurrent) {
    const int64_t target = static_cast<int64_t>(b->base) + moved;
    if (target < 0 || target > std::numeric_limits<int32_t>::max()) return 1;
    origin = kSeekBegin;
    offset = static_cast<int32_t>(target);
  }
  if (Stream_Seek(b->stream, origin, offset) != 0) return 1;
  Restart(b);
  return 0;
}

int32_t BufferedStream_Tell(BufferedStream* b) {
  if (b == nullptr) return -1;
  if (Passes(b)) return Stream_Tell(b->stream);
  return b->base + b->position;
}

int32_t BufferedStream_Close(BufferedStream* b) {
  if (b != nullptr) Plat_Free(b->allocator, b);
  return 0;
}
