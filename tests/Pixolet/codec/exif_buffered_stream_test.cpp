// BufferedStream: the read buffer over a Stream, checked against the
// stream's own bytes and against its invariant.
#include "Pixolet/codec/buffered_stream.h"

#include <gtest/gtest.h>

#include <cstring>

#include "Pixolet/framework/arena.h"
#include "tests/Pixolet/codec/exif_test_support.h"

namespace {

using namespace exiftest;

// Fills streams with a byte pattern that depends on position and compares what a buffered reader
// returns with the bytes at the matching offset. The pattern adds i / 256 because i * 31 alone
// repeats after 256 bytes, which would hide a read that is off by 256. The tests also look into
// the reader's fields: base is the stream offset of the buffer's first byte, filled counts the
// bytes loaded, and position marks the next one to hand out. The stream belongs to the test and is
// closed after the reader over it.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 31 + i / 256);
  return b;
}

TEST(BufferedStream, OpenRoundsTheCapacityAndChecksArguments) {
  Stream* s = StreamOf(Pattern(300));
  Stream_Seek(s, kSeekBegin, 100);
  struct Case {
    int32_t size, capacity;
  };
  // The pairs fit a floor of 512 and then steps of 64: 1 becomes 512, 513 becomes 576 = 9 * 64,
  // and 1000 becomes 1024 = 16 * 64.
  for (const Case& c : {Case{1, 512}, Case{512, 512}, Case{513, 576}, Case{1000, 1024}, Case{4096, 4096}}) {
    BufferedStream* b = nullptr;
    ASSERT_EQ(BufferedStream_Open(s, kBufferedRead, nullptr, c.size, &b), 0);
    EXPECT_EQ(b->buffered, 1);
    EXPECT_EQ(b->capacity, c.capacity);
    // Opening and closing must leave the stream at 100, or the next round of the loop would find
    // another base.
    EXPECT_EQ(b->base, 100) << "the stream's position at opening";
    EXPECT_EQ(BufferedStream_Tell(b), 100);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(b->buffer) > reinterpret_cast<uint8_t*>(b), true);
    EXPECT_EQ(BufferedStream_Close(b), 0);
  }
  BufferedStream* b = nullptr;
  EXPECT_EQ(BufferedStream_Open(nullptr, 1, nullptr, 512, &b), 2);
  EXPECT_EQ(BufferedStream_Open(s, 1, nullptr, 512, nullptr), 2);
  EXPECT_EQ(BufferedStream_Open(s, 1, nullptr, 0, &b), 2);
  EXPECT_EQ(BufferedStream_Open(s, 3, nullptr, 512, &b), 2);
  EXPECT_EQ(BufferedStream_Tell(nullptr), -1);
  EXPECT_EQ(BufferedStream_Read(nullptr, &b, 1), 0);
  EXPECT_EQ(BufferedStream_Seek(nullptr, 0, 0), 1);
  Stream_Close(s);
}

TEST(BufferedStream, RefillsByAtLeast128Bytes) {
  const Bytes data = Pattern(2000);
  Stream* s = StreamOf(data);
  BufferedStream* b = nullptr;
  ASSERT_EQ(BufferedStream_Open(s, kBufferedRead, nullptr, 512, &b), 0);
  uint8_t two[2];
  ASSERT_EQ(BufferedStream_Read(b, two, 2), 2);
  EXPECT_EQ(b->filled, 128);
  EXPECT_EQ(Stream_Tell(s), 128) << "the stream stands at base + filled";
  EXPECT_EQ(BufferedStream_Tell(b), 2);
  // 126 bytes remain unread; a read of 200 refills by 200 behind them.
  Bytes got(200);
  // Only 74 bytes are missing here, yet the refill is by the whole request: 128 + 200 = 328.
  ASSERT_EQ(BufferedStream_Read(b, got.data(), 200), 200);
  EXPECT_EQ(Bytes(data.begin() + 2, data.begin() + 202), got);
  EXPECT_EQ(b->filled, 328);
  // Another 300 would overflow 512: the unread bytes move to the front.
  got.resize(300);
  // 328 + 300 is 628, more than the capacity. The 126 unread bytes start at offset 202, so base
  // becomes 202, filled becomes 126 + 300 = 426, and the stream stands at 628.
  ASSERT_EQ(BufferedStream_Read(b, got.data(), 300), 300);
  EXPECT_EQ(Bytes(data.begin() + 202, data.begin() + 502), got);
  EXPECT_EQ(b->base, 202);
  EXPECT_EQ(b->base + b->filled, Stream_Tell(s));
  BufferedStream_Close(b);
  Stream_Close(s);
}

// A long scripted run of reads and seeks of every kind, compared with the
// data at the logical position.
TEST(BufferedStream, ReadsAndSeeksMatchTheStream) {
  const Bytes data = Pattern(6000);
  Stream* s = StreamOf(data);
  BufferedStream* b = nullptr;
  ASSERT_EQ(BufferedStream_Open(s, kBufferedRead, nullptr, 600, &b), 0);
  int64_t pos = 0;
  uint32_t seed = 1;
  // The fixed seed makes each run identical, so a traced step number is enough to reproduce a
  // failure. The shift drops the low bits, which have short cycles in this kind of generator.
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  Bytes got(2000);
  for (int step = 0; step < 3000; ++step) {
    SCOPED_TRACE(step);
    const uint32_t op = next(6);
    if (op <= 2) {
      // Three sizes of read: 1 to 4 bytes, 0 to 699 bytes, and 600 to 1999 bytes, the last
      // reaching well past the buffer's capacity.
      const int32_t count = op == 0 ? static_cast<int32_t>(1 + next(4)) : op == 1 ? static_cast<int32_t>(next(700))
                                                                                  : static_cast<int32_t>(600 + next(1400));
      const int32_t n = BufferedStream_Read(b, got.data(), count);
      const int64_t expect = std::min<int64_t>(count, static_cast<int64_t>(data.size()) - pos);
      ASSERT_EQ(n, std::max<int64_t>(expect, 0));
      ASSERT_EQ(std::memcmp(got.data(), data.data() + pos, static_cast<size_t>(n)), 0);
      pos += n;
    } else if (op == 3) {
      // Targets go up to 6099 in 6000 bytes of data. A seek past the end succeeds and stops at the
      // end, which the model copies by clamping pos.
      const int32_t target = static_cast<int32_t>(next(6100));
      ASSERT_EQ(BufferedStream_Seek(b, kSeekBegin, target), 0);
      pos = std::min<int64_t>(target, static_cast<int64_t>(data.size()));
    } else if (op == 4) {
      const int32_t delta = static_cast<int32_t>(next(1200)) - 600;
      if (pos + delta < 0) continue;
      ASSERT_EQ(BufferedStream_Seek(b, kSeekCurrent, delta), 0);
      pos = std::min<int64_t>(pos + delta, static_cast<int64_t>(data.size()));
    } else {
      const int32_t back = static_cast<int32_t>(next(800));
      ASSERT_EQ(BufferedStream_Seek(b, kSeekEnd, -back), 0);
      pos = static_cast<int64_t>(data.size()) - back;
    }
    ASSERT_EQ(BufferedStream_Tell(b), pos);
    ASSERT_LE(b->position, b->filled);
    ASSERT_EQ(Stream_Tell(s), b->base + b->filled);
  }
  BufferedStream_Close(b);
  Stream_Close(s);
}

TEST(BufferedStream, WriteModeAndFallbackPassStraightThrough) {
  const Bytes data = Pattern(1000);
  alignas(16) static uint8_t region[256];
  void* arena = Arena_Prepare(region, sizeof region);
  ASSERT_NE(arena, nullptr);
  struct Case {
    const char* name;
    int32_t mode;
    void* allocator;
    int32_t buffered;
  };
  // The 256-byte arena cannot supply a 512-byte buffer, so opening still succeeds but leaves
  // buffered at 0. Write mode keeps buffered at 1 and must nevertheless not read ahead.
  for (const Case& c : {Case{"write mode", kBufferedWrite, nullptr, 1}, Case{"arena too small", kBufferedRead, arena, 0}}) {
    SCOPED_TRACE(c.name);
    Stream* s = StreamOf(data);
    BufferedStream* b = nullptr;
    ASSERT_EQ(BufferedStream_Open(s, c.mode, c.allocator, 512, &b), 0);
    EXPECT_EQ(b->buffered, c.buffered);
    uint8_t three[3];
    ASSERT_EQ(BufferedStream_Read(b, three, 3), 3);
    EXPECT_EQ(Stream_Tell(s), 3) << "nothing read ahead";
    EXPECT_EQ(BufferedStream_Seek(b, kSeekCurrent, 10), 0);
    EXPECT_EQ(BufferedStream_Tell(b), 13);
    ASSERT_EQ(BufferedStream_Read(b, three, 3), 3);
    EXPECT_EQ(three[0], data[13]);
    BufferedStream_Close(b);
    Stream_Close(s);
  }
  // The fallback went back to the arena: a block of its size fits again.
  void* again = Arena_Alloc(arena, 200);
  EXPECT_NE(again, nullptr);
  Arena_Free(arena, again);
}

}  // namespace
