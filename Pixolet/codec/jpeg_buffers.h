// The two buffers over a JpegStream: JpegOutBuffer, through which the own
// encoder writes (4096 bytes, always flushed whole until the end), and
// JpegInBuffer, from which the own decoder reads (refilled on demand, able
// to jump to any byte or bit offset, and supplying FF D9 for ever once the
// data has ended, so that a decoder running past the data meets EOI).
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_arena.h"
#include "Pixolet/codec/jpeg_stream.h"

inline constexpr int32_t kJpegOutBufferBytes = 4096;
// The decoder's input buffer size, and how far back a backward bit seek
// keeps bytes available.
inline constexpr int32_t kJpegInBufferBytes = 4096;
inline constexpr int32_t kJpegInBackKeep = 256;

struct JpegOutBuffer {
  JpegStream stream;
  uint8_t* next;  // next free byte
  int32_t free;   // free bytes left (4096 when empty)
  uint8_t* start;
  JpegArena* arena;  // holds this record and its buffer
  int32_t failed;    // a write of the buffer failed: no further byte is taken
};

JpegOutBuffer* JpegOutBuffer_Create();
void JpegOutBuffer_Destroy(JpegOutBuffer* buffer);
// 1, or 0 once the buffer has failed (the byte is not stored).
int32_t JpegOutBuffer_PutByte(JpegOutBuffer* buffer, uint8_t byte);
int32_t JpegOutBuffer_PutBytes(JpegOutBuffer* buffer, const uint8_t* bytes, int32_t count);
// Writes all 4096 bytes and empties the buffer; 0 (and failed) unless all
// were written.
int32_t JpegOutBuffer_FlushFull(JpegOutBuffer* buffer);
// Writes the bytes held, finishes the stream, empties the buffer; 0 when
// not every byte held was written or the buffer had failed.
int32_t JpegOutBuffer_Finish(JpegOutBuffer* buffer);
// Bytes already written plus bytes in the buffer: the output offset of the
// next byte.
int32_t JpegOutBuffer_Offset(const JpegOutBuffer* buffer);

struct JpegInBuffer {
  JpegStream stream;
  const uint8_t* next;  // next byte to read
  int32_t left;         // bytes left in the buffer
  const uint8_t* start;  // bytes buffered now: the own buffer or a cache chunk
  int32_t firstOffset;   // file offset of start[0]
  int32_t endOffset;     // file offset just past the last buffered byte
  int32_t capacity;      // requested size rounded up to a multiple of 4
  JpegArena* arena;
  uint8_t* own;
  int32_t flip;     // flips at each refill
  int32_t refills;  // counts refills, stops at 2
};

// NULL for size <= 0 or no memory.
JpegInBuffer* JpegInBuffer_Create(int32_t size);
void JpegInBuffer_Destroy(JpegInBuffer* buffer);
// Each answers 1, or 0 for a NULL buffer or a failed seek.
int32_t JpegInBuffer_Fill(JpegInBuffer* buffer);
int32_t JpegInBuffer_Skip(JpegInBuffer* buffer, int32_t count);
// bitOffset / 8 is the target byte; streamPosition is where the stream
// stands (the buffer re-reads from the target when it is not buffered).
int32_t JpegInBuffer_SeekByte(JpegInBuffer* buffer, int32_t bitOffset, int32_t streamPosition);
// As SeekByte, but a target before the buffered bytes reloads from
// capacity - 256 bytes before it, so that earlier bytes stay at hand.
int32_t JpegInBuffer_SeekBit(JpegInBuffer* buffer, int32_t bitOffset, int32_t streamPosition);
