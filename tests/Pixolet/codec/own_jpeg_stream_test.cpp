// The byte streams and buffers of the own JPEG codec.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_buffers.h"
#include "Pixolet/codec/jpeg_stream.h"
#include "Pixolet/framework/stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is i * 7 plus i / 251, cut to 8 bits. The first term alone repeats after 256 bytes; the
// second shifts later stretches, so a read that lands a whole chunk or buffer off still shows.
// Byte 0 is 0 and byte 256 is 1, where i * 7 alone would give 0 for both.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  return bytes;
}

// A device file holding `bytes`, open for reading and writing.
Stream* FileWith(const Bytes& bytes) {
  // Every call opens the same path, so a test closes its stream before asking for another. The
  // caller owns the result.
  Stream* stream = Stream_OpenFile(u"\\jpeg_stream.bin", kOpenReadWriteCreate);
  EXPECT_NE(stream, nullptr);
  if (stream && !bytes.empty()) {
    EXPECT_EQ(Stream_Write(stream, bytes.data(), static_cast<int32_t>(bytes.size())),
              static_cast<int32_t>(bytes.size()));
  }
  // Writing leaves the position behind the last byte, while the tests count their offsets from 0.
  if (stream) Stream_Seek(stream, kSeekBegin, 0);
  return stream;
}

// Both positions are checked after each seek: the record's own, which stays within the data, and
// that of the stream beneath it.
TEST(OwnJpegStream, SeekOriginsMapOntoTheStreamsOwn) {
  // JpegStream: 0 start, 1 current, 2 end; Stream: 0 begin, 1 end, 2 current.
  struct Case {
    const char* name;
    int32_t offset, origin;
    int32_t position, streamPosition;
  };
  // Each case starts at position 10, after a read of 10 bytes. The last one asks for 10 + 150 =
  // 160: the record stops at the size, 100, while the stream goes to 160.
  const Case cases[] = {
      {"start", 30, kJpegSeekStart, 30, 30},
      {"current", 5, kJpegSeekCurrent, 15, 15},
      {"end", -4, kJpegSeekEnd, 96, 96},
      {"beyond the end: clamped, the stream moves unclamped", 150, kJpegSeekCurrent, 100, 160},
  };
  const Bytes data = Pattern(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Stream* file = FileWith(data);
    JpegStream record = {};
    const JpegInputOptions none = {};
    ASSERT_EQ(JpegStream_OpenInput(&record, file, &none), 1);
    uint8_t buffer[10];
    uint8_t* bytes = buffer;
    // Moves off the start, so that seeking from the current position differs from seeking from the
    // start.
    ASSERT_EQ(JpegStream_Read(&record, &bytes, 10), 10);
    EXPECT_EQ(JpegStream_Seek(&record, c.offset, c.origin), 1);
    EXPECT_EQ(JpegStream_Tell(&record), c.position);
    EXPECT_EQ(Stream_Tell(file), c.streamPosition);
    Stream_Close(file);
  }
  // An origin outside 0..2 is refused with 0. JpegFile_Seek reports a missing file with -1
  // instead, so the two failure values must not be mixed up.
  JpegStream record = {};
  EXPECT_EQ(JpegStream_Seek(&record, 0, 3), 0);
  EXPECT_EQ(JpegFile_Seek(nullptr, 0, 0), -1);
}

// The accepted sizes run from 1 up to, but not including, kJpegMaxInputBytes.
TEST(OwnJpegStream, InputSizeLimits) {
  JpegStream record = {};
  const JpegInputOptions none = {};
  Stream* empty = Stream_OpenMemory(nullptr, 0);
  EXPECT_EQ(JpegStream_OpenInput(&record, empty, &none), 0);
  Stream_Close(empty);
  Bytes one(1, 0x42);
  Stream* small = Stream_OpenMemory(one.data(), 1);
  EXPECT_EQ(JpegStream_OpenInput(&record, small, &none), 1);
  EXPECT_EQ(record.size, 1);
  Stream_Close(small);
  // Exactly the limit, which is already too large.
  Bytes huge(kJpegMaxInputBytes);
  Stream* big = Stream_OpenMemory(huge.data(), kJpegMaxInputBytes);
  EXPECT_EQ(JpegStream_OpenInput(&record, big, &none), 0);
  Stream_Close(big);
}

// With the whole file in the cache, a read inside one chunk redirects the caller's pointer into
// that chunk; a read across a chunk edge has to be gathered in the caller's buffer.
TEST(OwnJpegStream, PreloadedCacheHandsOutChunkPointers) {
  const Bytes data = Pattern(100000);
  Stream* file = FileWith(data);
  JpegStream record = {};
  const JpegInputOptions options = {1, 1, 0};
  ASSERT_EQ(JpegStream_OpenInput(&record, file, &options), 1);
  EXPECT_EQ(record.cache.chunkSize, 12288);
  // Eight chunks hold 8 * 12288 = 98304 bytes; the ninth takes the remaining 1696.
  EXPECT_EQ(record.cache.count, 9);
  EXPECT_EQ(record.cache.loaded, 100000);
  EXPECT_EQ(record.cacheComplete, 1);

  uint8_t buffer[300] = {};
  uint8_t* bytes = buffer;
  // Offset 12298 lies 10 bytes into chunk 1, and the 100 bytes wanted end well before the next
  // chunk.
  ASSERT_EQ(JpegStream_Seek(&record, 12288 + 10, kJpegSeekStart), 1);
  ASSERT_EQ(JpegStream_Read(&record, &bytes, 100), 100);
  EXPECT_EQ(bytes, record.cache.chunks[1] + 10);  // no copy
  EXPECT_EQ(Bytes(bytes, bytes + 100), Bytes(data.begin() + 12298, data.begin() + 12398));

  // The read above left this pointing into the cache. Without the reset, the copying read below
  // would be handed a chunk address as its target.
  bytes = buffer;
  // Starts at 24526, so 50 bytes come from the end of chunk 1 and 250 from the start of chunk 2.
  ASSERT_EQ(JpegStream_Seek(&record, 2 * 12288 - 50, kJpegSeekStart), 1);
  ASSERT_EQ(JpegStream_Read(&record, &bytes, 300), 300);  // spans chunks 1 and 2: copied
  EXPECT_EQ(bytes, buffer);
  EXPECT_EQ(Bytes(buffer, buffer + 300), Bytes(data.begin() + 2 * 12288 - 50, data.begin() + 2 * 12288 + 250));

  ASSERT_EQ(JpegStream_Seek(&record, -10, kJpegSeekEnd), 1);
  bytes = buffer;
  EXPECT_EQ(JpegStream_Read(&record, &bytes, 300), 10);  // clipped to the data
  // The position now stands at the end of the data, where a read answers 0 and not an error.
  bytes = buffer;
  EXPECT_EQ(JpegStream_Read(&record, &bytes, 300), 0);
  JpegChunkCache_Clear(&record.cache);
  Stream_Close(file);
}

// Chunks can be loaded in file order alone: each load must start at cache.loaded and ask for no
// more than one chunk.
TEST(OwnJpegStream, ChunkCacheKeepsItsChunksInOrder) {
  const Bytes data = Pattern(9000);
  Stream* file = FileWith(data);
  JpegChunkCache cache = {};
  EXPECT_EQ(JpegChunkCache_Init(&cache, 0), 0);
  ASSERT_EQ(JpegChunkCache_Init(&cache, 4096), 1);
  EXPECT_EQ(JpegChunkCache_Load(&cache, file, 4096, 4096), 0);  // not where the loaded bytes end
  EXPECT_EQ(JpegChunkCache_Load(&cache, file, 0, 5000), 0);     // more than a chunk
  ASSERT_EQ(JpegChunkCache_Load(&cache, file, 0, 4096), 1);
  ASSERT_EQ(JpegChunkCache_Load(&cache, file, 4096, 4096), 1);
  ASSERT_EQ(JpegChunkCache_Load(&cache, file, 8192, 4096), 1);  // only 808 bytes there
  EXPECT_EQ(cache.loaded, 9000);
  // The offset is right this time, but the file has no bytes left there. The count below shows
  // that the failed load leaves no empty chunk behind.
  EXPECT_EQ(JpegChunkCache_Load(&cache, file, 9000, 100), 0);
  EXPECT_EQ(cache.count, 3);
  // A busy cache refuses to be cleared and has to be released first.
  cache.busy = 1;
  EXPECT_EQ(JpegChunkCache_Clear(&cache), 0);
  cache.busy = 0;
  EXPECT_EQ(JpegChunkCache_Clear(&cache), 1);
  EXPECT_EQ(cache.count, 0);
  // Clearing keeps the cache usable: chunks are added again without a second Init, up to
  // kJpegMaxChunks and no further.
  for (int i = 0; i < kJpegMaxChunks; ++i) ASSERT_EQ(JpegChunkCache_AddChunk(&cache), 1);
  EXPECT_EQ(JpegChunkCache_AddChunk(&cache), 0);
  JpegChunkCache_Clear(&cache);
  Stream_Close(file);
}

TEST(OwnJpegStream, WriteAndAccess) {
  Stream* out = Stream_OpenMemory(nullptr, 0);
  JpegStream record = {};
  const JpegOutputOptions none = {};
  // The last argument must be positive; for a cached output it also determines the chunk size, as
  // checked below.
  EXPECT_EQ(JpegStream_OpenOutput(&record, out, &none, 0), 0);
  ASSERT_EQ(JpegStream_OpenOutput(&record, out, &none, 100), 1);
  const uint8_t bytes[3] = {1, 2, 3};
  EXPECT_EQ(JpegStream_Write(&record, bytes, 3), 3);
  EXPECT_EQ(JpegStream_Tell(&record), 3);
  EXPECT_EQ(record.size, 3);
  uint8_t buffer[4];
  uint8_t* p = buffer;
  // Reading an output record fails with -1, which differs from the 0 that a readable one gives at
  // the end of its data.
  EXPECT_EQ(JpegStream_Read(&record, &p, 1), -1);  // not readable
  const JpegOutputOptions cached = {1, 0};
  ASSERT_EQ(JpegStream_OpenOutput(&record, out, &cached, 100000), 1);
  EXPECT_EQ(record.cache.chunkSize, 20480);  // ceil(100000 / 5) rounded up to 4096
  Stream_Close(out);

  uint8_t fixed[2];
  // A memory stream over a fixed array cannot grow, so 2 of the 3 bytes would fit. The record
  // reports that as a failure, not as a count of 2.
  Stream* small = Stream_OpenMemory(fixed, 2);
  ASSERT_EQ(JpegStream_OpenOutput(&record, small, &none, 100), 1);
  EXPECT_EQ(JpegStream_Write(&record, bytes, 3), -1);  // short write
  Stream_Close(small);
}

// A memory stream over `data` behind a 4096-byte input buffer.
struct InputFixture {
  // The memory stream is opened over this storage, so the fixture holds it until the stream is
  // closed.
  Bytes data;
  Stream* stream = nullptr;
  JpegInBuffer* buffer = nullptr;
  // Opens the record inside the buffer but loads nothing; the first Take or an explicit Fill does
  // that.
  explicit InputFixture(Bytes bytes, int32_t size = kJpegInBufferBytes) : data(std::move(bytes)) {
    stream = Stream_OpenMemory(data.data(), static_cast<int32_t>(data.size()));
    buffer = JpegInBuffer_Create(size);
    const JpegInputOptions none = {};
    EXPECT_EQ(JpegStream_OpenInput(&buffer->stream, stream, &none), 1);
  }
  ~InputFixture() {
    // The record inside the buffer refers to the stream, so the buffer goes first.
    JpegInBuffer_Destroy(buffer);
    Stream_Close(stream);
  }
  // Consumes bytes through next and left, which have to move together. It relies on Fill leaving
  // at least one byte even at the end of the data; otherwise left would drop below zero.
  Bytes Take(int32_t count) {
    Bytes out;
    while (static_cast<int32_t>(out.size()) < count) {
      if (buffer->left == 0) JpegInBuffer_Fill(buffer);
      out.push_back(*buffer->next++);
      --buffer->left;
    }
    return out;
  }
};

TEST(OwnJpegInBuffer, EndOfDataSuppliesEoiForEver) {
  InputFixture input({0x11, 0x22, 0x33});
  EXPECT_EQ(input.buffer->capacity, 4096);
  EXPECT_EQ(input.Take(9), (Bytes{0x11, 0x22, 0x33, 0xFF, 0xD9, 0xFF, 0xD9, 0xFF, 0xD9}));
  // One refill brought the 3 data bytes and a single further one supplied all three EOI pairs.
  EXPECT_EQ(input.buffer->refills, 2);
  // The supplied EOI bytes are not counted as file bytes, so both offsets stay at the data size.
  EXPECT_EQ(input.buffer->firstOffset, 3);
  EXPECT_EQ(input.buffer->endOffset, 3);
  EXPECT_EQ(JpegInBuffer_Create(0), nullptr);
  EXPECT_EQ(JpegInBuffer_Create(4093)->capacity, 4096);  // rounded up to 4
}

// Offsets handed to the seeks are in bits, while the buffer works in bytes.
TEST(OwnJpegInBuffer, SkipAndSeeks) {
  const Bytes data = Pattern(20000);
  InputFixture input(data);
  JpegInBuffer* b = input.buffer;
  ASSERT_EQ(JpegInBuffer_Fill(b), 1);
  // The first fill covers bytes 0 to 4095, so byte 5000 stands 904 bytes into the second.
  ASSERT_EQ(JpegInBuffer_Skip(b, 5000), 1);  // crosses a refill
  EXPECT_EQ(*b->next, data[5000]);
  EXPECT_EQ(b->firstOffset, 4096);

  struct Case {
    const char* name;
    bool bit;
    int32_t target;      // byte
    int32_t firstAfter;  // first buffered offset afterwards
  };
  // The cases run in order on one buffer and each depends on where the last one left it. After the
  // reload at 15000, for example, going back to 14000 by bit loads from 14000 - 3840 = 10160,
  // which keeps earlier bytes at hand; for target 100 the same sum is negative and becomes 0.
  const Case cases[] = {
      {"inside the buffer", true, 6000, 4096},
      {"ahead: reload from the target", false, 15000, 15000},
      {"back by bit: target stands capacity - 256 into the buffer", true, 14000, 14000 - 4096 + 256},
      {"back near the start: from 0", true, 100, 0},
      {"ahead by bit", true, 19990, 19990},
      {"back by byte: reload from the target", false, 3000, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t position = JpegStream_Tell(&b->stream);
    // The 3 extra bits must not move the byte: 6000 * 8 + 3 = 48003, and 48003 / 8 is still 6000.
    ASSERT_EQ(c.bit ? JpegInBuffer_SeekBit(b, c.target * 8 + 3, position)
                    : JpegInBuffer_SeekByte(b, c.target * 8 + 3, position),
              1);
    EXPECT_EQ(b->firstOffset, c.firstAfter);
    EXPECT_EQ(*b->next, data[c.target]);
    // endOffset is exclusive. At target 19990 it is 20000, so 10 bytes are left.
    EXPECT_EQ(b->left, b->endOffset - c.target);
  }
  // Beyond the data: EOI.
  ASSERT_EQ(JpegInBuffer_SeekByte(b, 30000 * 8, JpegStream_Tell(&b->stream)), 1);
  EXPECT_EQ(input.Take(2), (Bytes{0xFF, 0xD9}));
}

TEST(OwnJpegOutBuffer, FlushesWholeBuffersAndStopsAfterAFailedWrite) {
  struct Case {
    const char* name;
    int32_t room;   // bytes the target stream takes
    int32_t bytes;  // bytes put
    bool putsOk, finishOk;
  };
  // The buffer is written out at 4096 bytes. With room for 4100 that first write fits and the
  // remaining 904 bytes fail in Finish; with room for 4000 the first write itself fails, during a
  // put.
  const Case cases[] = {
      {"fits", 10000, 5000, true, true},
      {"exactly one buffer", 4096, 4096, true, true},
      {"finish falls short", 4100, 5000, true, false},
      {"the full buffer falls short", 4000, 5000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes target(static_cast<size_t>(c.room));
    Stream* stream = Stream_OpenMemory(target.data(), c.room);
    JpegOutBuffer* out = JpegOutBuffer_Create();
    ASSERT_NE(out, nullptr);
    const JpegOutputOptions none = {};
    ASSERT_EQ(JpegStream_OpenOutput(&out->stream, stream, &none, 100), 1);
    bool putsOk = true;
    // The put stands before the && so that it is still called after a failure; the flag, once
    // false, stays false.
    for (int32_t i = 0; i < c.bytes; ++i) putsOk = JpegOutBuffer_PutByte(out, static_cast<uint8_t>(i)) && putsOk;
    EXPECT_EQ(putsOk, c.putsOk);
    if (c.putsOk) {
      // The offset counts written and still buffered bytes together: 4096 + 904 = 5000 in the
      // first case.
      EXPECT_EQ(JpegOutBuffer_Offset(out), c.bytes);
    }
    EXPECT_EQ(JpegOutBuffer_Finish(out) == 1, c.finishOk);
    if (c.finishOk) {
      for (int32_t i = 0; i < c.bytes; ++i) ASSERT_EQ(target[i], static_cast<uint8_t>(i)) << i;
    }
    JpegOutBuffer_Destroy(out);
    Stream_Close(stream);
  }
}

}  // namespace
