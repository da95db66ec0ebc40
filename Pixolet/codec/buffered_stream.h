// BufferedStream: a read buffer over a Stream, for parsers that read a few
// bytes at a time. The buffer lies in the same allocation right behind the
// record; when that allocation fails, an unbuffered record passes every
// call straight to the stream.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

enum BufferedStreamMode : int32_t {
  kBufferedRead = 1,
  kBufferedWrite = 2,  // accepted; reads and seeks then go straight to the stream
};

// Invariant of the buffered read form: the logical position is base +
// position, and the underlying stream stands at base + filled.
struct BufferedStream {
  Stream* stream;   // borrowed
  void* allocator;  // arena of this record for Plat_Alloc (NULL: heap)
  int32_t buffered;  // 1 buffered, 0 the unbuffered fallback
  int32_t mode;      // BufferedStreamMode
  uint8_t* buffer;   // directly after the record
  int32_t capacity;  // bytes
  int32_t filled;    // buffer bytes that hold stream data
  int32_t base;      // stream offset of the buffer's first byte
  int32_t position;  // next byte to hand out, 0 <= position <= filled
};

// The smallest buffer and the granule its size is rounded up to.
inline constexpr int32_t kBufferedMinCapacity = 512;
inline constexpr int32_t kBufferedGranule = 64;
// A refill fetches at least this many bytes.
inline constexpr int32_t kBufferedMinRefill = 128;

// 0 with *record; 2 for a NULL stream or out, size <= 0 or a mode not 1 or
// 2; 4 when not even the unbuffered fallback can be allocated.
ResultCode BufferedStream_Open(Stream* stream, int32_t mode, void* allocator, int32_t size, BufferedStream** record);
// Bytes read into `bytes` (0 for a NULL record or a count <= 0).
int32_t BufferedStream_Read(BufferedStream* record, void* bytes, int32_t count);
// Origins as Stream_Seek (0 begin, 1 end, 2 current). 0, or 1 when the
// stream refuses the seek (and for a NULL record).
int32_t BufferedStream_Seek(BufferedStream* record, int32_t origin, int32_t offset);
// The logical position; -1 for a NULL record.
int32_t BufferedStream_Tell(BufferedStream* record);
// Releases the record (never the stream); 0.
int32_t BufferedStream_Close(BufferedStream* record);
