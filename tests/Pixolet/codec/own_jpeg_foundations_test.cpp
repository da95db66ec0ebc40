// The memory objects and table sets of the own JPEG codec.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/codec/jpeg_arena.h"
#include "Pixolet/codec/jpeg_blocks.h"
#include "Pixolet/codec/jpeg_codec.h"
#include "Pixolet/codec/jpeg_tables.h"
#include "Pixolet/codec/mcu_index.h"
#include "Pixolet/codec/work_stack.h"

namespace {

// Aligned to 8, so that offsets into bytes are also aligned addresses and the tests can compare
// pieces of the stack with fixed positions. The array starts zeroed and must outlive whatever is
// pushed on it.
struct alignas(8) StackBlock {
  uint8_t bytes[kWorkStackBytes] = {};
  WorkStack* stack() { return reinterpret_cast<WorkStack*>(bytes); }
};

// Follows the free-byte count through pushes and pops. With top the lowest byte handed out and k
// the number of pieces, free = top - 4k - 12. The fresh block has 2048 - 12 = 2036. After the
// first push top is 2040 and k is 1, which gives 2024.
TEST(OwnJpegWorkStack, PushPopAndFreeBytes) {
  StackBlock block;
  ASSERT_EQ(WorkStack_Init(block.bytes, kWorkStackBytes), 1);
  WorkStack* stack = block.stack();
  EXPECT_EQ(WorkStack_Available(stack), 2036);
  void* first = WorkStack_Push(stack, 5);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(WorkStack_Available(stack), 2024);
  EXPECT_EQ(static_cast<uint8_t*>(first), block.bytes + 2040);  // 5 rounded up to 8, from the end down
  void* second = WorkStack_Push(stack, 100);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(WorkStack_Pop(stack, first), nullptr);  // not the most recent
  // Also shows that the refused pop changed nothing. Top is 2040 - 100 = 1940 with two pieces, so
  // 1940 - 8 - 12 = 1920.
  EXPECT_EQ(WorkStack_Available(stack), 2024 - 100 - 4);
  EXPECT_EQ(WorkStack_Pop(stack, second), second);
  EXPECT_EQ(WorkStack_Pop(stack, first), first);
  EXPECT_EQ(WorkStack_Pop(stack, first), nullptr);  // empty
  // The full 2036 is back, so the popped pieces returned their 4-byte offsets as well as their own
  // bytes.
  EXPECT_EQ(WorkStack_Available(stack), 2036);
}

TEST(OwnJpegWorkStack, LimitsAndMisalignedEnd) {
  StackBlock block;
  // A size of 7 is refused and must give 0, unlike the 64 bytes that follow.
  EXPECT_EQ(WorkStack_Init(block.bytes, 7), 0);
  ASSERT_EQ(WorkStack_Init(block.bytes, 64), 1);
  // 64 - 4k - 8 must reach n + 4: 52 bytes fit, 53 (56 rounded) do not.
  EXPECT_EQ(WorkStack_Push(block.stack(), 53), nullptr);
  // This takes the block to its limit: top becomes 64 - 52 = 12 and k becomes 1. Then 12 - 4 - 8 =
  // 0 bytes remain, which is why even an empty piece fails next.
  EXPECT_NE(WorkStack_Push(block.stack(), 52), nullptr);
  EXPECT_EQ(WorkStack_Push(block.stack(), 0), nullptr);  // no room left for its offset
  WorkStack_Reset(block.stack());
  // Reset drops the pushed piece without a pop: 64 - 12 = 52 bytes are free again.
  EXPECT_EQ(WorkStack_Available(block.stack()), 52);
  // A block whose end is not a multiple of 4 is cut to one that is.
  ASSERT_EQ(WorkStack_Init(block.bytes + 1, 64), 1);
  // The stack starts at an odd address, so it is reached by a cast of its own instead of through
  // stack(), which points at byte 0.
  auto* stack = reinterpret_cast<WorkStack*>(block.bytes + 1);
  void* piece = WorkStack_Push(stack, 4);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(piece) % 4, 0u);
  // The block covers offsets 1 to 64, so its end lies at offset 65 and is cut to 64. A 4-byte
  // piece then starts at 60.
  EXPECT_EQ(static_cast<uint8_t*>(piece), block.bytes + 60);
}

// The arena hands out consecutive bytes. Pieces of 3 and 7 use up all 10, and the second starts
// directly at a + 3, so callers get no padding for alignment.
TEST(OwnJpegArena, BumpsWithoutAlignmentAndRefusesOverrun) {
  EXPECT_EQ(JpegArena_Create(0), nullptr);
  JpegArena* arena = JpegArena_Create(10);
  ASSERT_NE(arena, nullptr);
  auto* a = static_cast<uint8_t*>(JpegArena_Alloc(arena, 3));
  auto* b = static_cast<uint8_t*>(JpegArena_Alloc(arena, 7));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b, a + 3);
  EXPECT_EQ(JpegArena_Alloc(arena, 1), nullptr);
  b[0] = 9;
  // Clear zeroes the contents. The old pointer b is still read afterwards, because the arena's
  // memory stays in place until Destroy.
  JpegArena_Clear(arena);
  EXPECT_EQ(b[0], 0);
  JpegArena_Destroy(arena);
}

// Creating a set may borrow stack space, but must give it back before returning. The tables and
// the header share one arena, with the tables at the lower addresses.
TEST(OwnJpegTables, SetsLiveInTheirArenaAndLeaveTheStackAsItWas) {
  StackBlock block;
  WorkStack_Init(block.bytes, kWorkStackBytes);
  QuantTableSet* quant = QuantTableSet_Create(3, block.stack());
  HuffTableSet* huff = HuffTableSet_Create(2, block.stack());
  ASSERT_NE(quant, nullptr);
  ASSERT_NE(huff, nullptr);
  EXPECT_EQ(WorkStack_Available(block.stack()), 2036);
  EXPECT_EQ(quant->count, 3);
  // The loop covers the whole pointer array, which is why the set is created with 3 tables: with
  // fewer, a slot could be null and the assertion would stop the test.
  for (QuantTable* table : quant->tables) {
    ASSERT_NE(table, nullptr);
    EXPECT_GE(reinterpret_cast<uint8_t*>(table), quant->arena->start);
    EXPECT_LT(reinterpret_cast<uint8_t*>(table), reinterpret_cast<uint8_t*>(quant));  // header last
  }
  EXPECT_EQ(huff->tables[1]->written, 0u);
  QuantTableSet_Destroy(quant);
  HuffTableSet_Destroy(huff);
}

// One fill level of the stack and which of the four creates should succeed at it.
struct CreateCase {
  const char* name;
  int32_t stackFree;  // bytes the stack still has
  bool expectQuant, expectHuff, expectMul, expectBlocks;
};

// Each create needs some free stack space, and the amount differs by type. The fill levels lie
// around those limits, and every create must leave the free count as it found it, whether it
// succeeds or fails.
TEST(OwnJpegTables, CreatesNeedRoomOnTheStack) {
  const CreateCase cases[] = {
      {"plenty", 2036, true, true, true, true},
      {"24 bytes", 24, false, true, true, false},  // more than 24 needed for quant and blocks
      {"20 bytes", 20, false, false, true, false},
      {"12 bytes", 12, false, false, false, false},
  };
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.name);
    StackBlock block;
    WorkStack_Init(block.bytes, kWorkStackBytes);
    // Occupy all but c.stackFree bytes: free = top - 4k - 12.
    if (c.stackFree < 2036) {
      // The piece costs its own size plus a 4-byte offset. For 24 free bytes it is 2036 - 24 - 4 =
      // 2008 long: top is 40, and 40 - 4 - 12 = 24. The full stack is left out, since its size
      // would come to -4.
      ASSERT_NE(WorkStack_Push(block.stack(), 2036 - c.stackFree - 4), nullptr);
    }
    ASSERT_EQ(WorkStack_Available(block.stack()), c.stackFree);
    QuantTableSet* quant = QuantTableSet_Create(1, block.stack());
    HuffTableSet* huff = HuffTableSet_Create(1, block.stack());
    QuantMulTables* mul = QuantMulTables_Create(1, block.stack());
    SampleBlocks* samples = SampleBlocks_Create(6, block.stack());
    // The set's size depends on the pointer width of the platform, so the expectation also asks
    // whether the structure fits into the free bytes.
    EXPECT_EQ(quant != nullptr, c.expectQuant && sizeof(QuantTableSet) <= static_cast<size_t>(c.stackFree));
    EXPECT_EQ(huff != nullptr, c.expectHuff && sizeof(HuffTableSet) <= static_cast<size_t>(c.stackFree));
    EXPECT_EQ(mul != nullptr, c.expectMul);
    EXPECT_EQ(samples != nullptr, c.expectBlocks);
    EXPECT_EQ(WorkStack_Available(block.stack()), c.stackFree);
    // Failed creates leave null pointers here, so the test relies on the destroy functions
    // accepting null.
    QuantTableSet_Destroy(quant);
    HuffTableSet_Destroy(huff);
    QuantMulTables_Destroy(mul);
    CoefBlocks_Destroy(samples);
  }
}

// The accepted ranges end at the counts used elsewhere in these tests: 3 quantisation tables, 2
// Huffman tables and 6 sample blocks. One more than that is refused, and so is a colour type that
// does not go with the layout.
TEST(OwnJpegTables, BadCountsAreRefused) {
  StackBlock block;
  WorkStack_Init(block.bytes, kWorkStackBytes);
  EXPECT_EQ(QuantTableSet_Create(0, block.stack()), nullptr);
  EXPECT_EQ(QuantTableSet_Create(4, block.stack()), nullptr);
  EXPECT_EQ(HuffTableSet_Create(3, block.stack()), nullptr);
  EXPECT_EQ(QuantMulTables_Create(4, block.stack()), nullptr);
  EXPECT_EQ(SampleBlocks_Create(7, block.stack()), nullptr);
  EXPECT_EQ(CoefBlocks_Create(kJpegColorYcc, kChromaGrey, block.stack()), nullptr);
  EXPECT_EQ(CoefBlocks_Create(2, kChroma420, block.stack()), nullptr);
  EXPECT_EQ(JpegEnc_CreateHuffState(0), nullptr);
  EXPECT_EQ(JpegDec_CreateHuffState(4), nullptr);
}

// The block count is that of one MCU: luma blocks plus one for each chroma component. 4:2:0 has 4
// + 2 = 6, 4:2:2 and 4:4:0 have 2 + 2 = 4, and grey has a single block.
TEST(OwnJpegTables, CoefficientBlocksFollowTheLayout) {
  struct Case {
    int32_t colorType, layout, blocks;
  };
  const Case cases[] = {{kJpegColorGrey, kChroma444, 1}, {kJpegColorYcc, kChroma420, 6}, {kJpegColorYcc, kChroma422, 4},
                        {kJpegColorYcc, kChroma440, 4},  {kJpegColorYcc, kChroma444, 3}};
  for (const Case& c : cases) {
    StackBlock block;
    WorkStack_Init(block.bytes, kWorkStackBytes);
    CoefBlocks* blocks = CoefBlocks_Create(c.colorType, c.layout, block.stack());
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->count, c.blocks);
    for (int32_t i = 0; i < c.blocks; ++i) {
      for (int32_t k = 0; k < 64; ++k) blocks->blocks[i][k] = static_cast<int16_t>(-k);  // writable, in the arena
      if (i > 0) {
        // The blocks are contiguous, 64 coefficients each, so the whole MCU can be walked as one
        // array.
        EXPECT_EQ(blocks->blocks[i], blocks->blocks[i - 1] + 64);
      }
    }
    CoefBlocks_Destroy(blocks);
  }
}

// Each channel contributes one entry from a 256-entry section of the table, scaled by 65536. The
// three are added and shifted down by 16. Pure red should give Y = 0.299 * 255 = 76.245, so 76.
TEST(OwnJpegTables, RgbToYccTableFollowsTheJfifFormulas) {
  const int32_t* t = JpegColor_RgbToYccTable();
  auto y = [t](int r, int g, int b) { return (t[kRgbYccRY * 256 + r] + t[kRgbYccGY * 256 + g] + t[kRgbYccBY * 256 + b]) >> 16; };
  // No 128 is added here, so the table entries must already contain the chroma offset as well as
  // the rounding.
  auto cb = [t](int r, int g, int b) {
    return (t[kRgbYccRCb * 256 + r] + t[kRgbYccGCb * 256 + g] + t[kRgbYccBCb * 256 + b]) >> 16;
  };
  auto cr = [t](int r, int g, int b) {
    return (t[kRgbYccRCr * 256 + r] + t[kRgbYccGCr * 256 + g] + t[kRgbYccBCr * 256 + b]) >> 16;
  };
  struct Case {
    int r, g, b;
  };
  for (const Case& c : {Case{0, 0, 0}, Case{255, 255, 255}, Case{255, 0, 0}, Case{0, 0, 255}, Case{12, 200, 77}}) {
    const double fy = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    const double fcb = -0.168736 * c.r - 0.331264 * c.g + 0.5 * c.b + 128;
    const double fcr = 0.5 * c.r - 0.418688 * c.g - 0.081312 * c.b + 128;
    // Rounding to the nearest integer is off by at most 0.5. The extra 0.01 leaves room for the
    // fixed-point error of the entries.
    EXPECT_NEAR(y(c.r, c.g, c.b), fy, 0.51);
    EXPECT_NEAR(cb(c.r, c.g, c.b), fcb, 0.51);
    EXPECT_NEAR(cr(c.r, c.g, c.b), fcr, 0.51);
    // Pure blue gives 127.5 + 128 = 255.5 for Cb, and pure red the same for Cr. Rounding up would
    // yield 256, which becomes 0 in a byte, so the table has to stay at 255.
    EXPECT_LE(cb(c.r, c.g, c.b), 255);
    EXPECT_LE(cr(c.r, c.g, c.b), 255);
  }
  ColorTable* holder = ColorTable_Create();
  ASSERT_NE(holder, nullptr);
  EXPECT_EQ(holder->table, nullptr);
  ColorTable_UseRgbToYcc(holder);
  // The holder points at the same table the accessor returned, not at a copy. Before the call it
  // has none.
  EXPECT_EQ(holder->table, t);
  ColorTable_Destroy(holder);
}

struct IndexCase {
  const char* name;
  int32_t width, height, maxH, maxV, components, budget;
  int32_t entries, interval;  // expected E and t
  bool arrays;
};

// The expected values fit t = MCUs / (A - 1) rounded up and E = MCUs / t + 1. For 2048 x 1536 in
// 4:2:0 there are 128 * 96 = 12,288 MCUs. Dividing by 4,089 gives just over 3, so t = 4 and E =
// 3,073.
TEST(OwnJpegMcuIndex, SizingFollowsTheBudget) {
  // Three components: an entry costs 4 + 8 = 12 bytes, A = (budget - 68) / 12.
  // 49,152 bytes: A = 4,090.
  const IndexCase cases[] = {
      {"budget 91: one entry at most", 64, 64, 1, 1, 3, 91, 1, 66, false},
      {"budget 92: two entries", 64, 64, 1, 1, 3, 92, 2, 64, true},
      {"budget below the record", 64, 64, 1, 1, 3, 20, 0, 66, false},
      {"A - 1 MCUs: every MCU", 8 * 4089, 8, 1, 1, 3, 49152, 4090, 1, true},
      {"A MCUs: t = 2", 8 * 4090, 8, 1, 1, 3, 49152, 2046, 2, true},
      {"2048 x 1536 in 4:2:0", 2048, 1536, 2, 2, 3, 49152, 3073, 4, true},
      {"one component, 8 bytes an entry", 80, 8, 1, 1, 1, 68 + 8 * 11, 11, 1, true},
      {"partial MCUs round up", 17, 9, 2, 2, 3, 49152, 3, 1, true},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE(c.name);
    StackBlock block;
    WorkStack_Init(block.bytes, kWorkStackBytes);
    McuIndex* index = McuIndex_Create(c.width, c.height, c.maxH, c.maxV, c.components, c.budget, block.stack());
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->entryCount, c.entries);
    EXPECT_EQ(index->interval, c.interval);
    // With room for fewer than two entries the index still exists, but without arrays. Its
    // interval is then 64 + 2 = 66, larger than the MCU count.
    EXPECT_EQ(index->bitPositions != nullptr, c.arrays);
    for (int32_t k = 0; k < c.components; ++k) EXPECT_EQ(index->dcPredictors[k] != nullptr, c.arrays);
    if (c.arrays) {
      // The last entry's arrays are writable (inside the arena).
      index->bitPositions[c.entries - 1] = 7;
      for (int32_t k = 0; k < c.components; ++k) index->dcPredictors[k][c.entries - 1] = -3;
    }
    McuIndex_SetScanStart(index, 623);
    EXPECT_EQ(index->scanStart, 623);
    // Positions are kept in bits, so byte 623 becomes bit 4,984. Entry 0 takes the same value, as
    // the first MCU begins where the scan does.
    EXPECT_EQ(index->currentBit, 623 * 8);
    if (c.arrays) {
      EXPECT_EQ(index->bitPositions[0], 623 * 8);
    }
    McuIndex_Destroy(index);
  }
}

TEST(OwnJpegMcuIndex, BadArgumentsGiveNothing) {
  StackBlock block;
  WorkStack_Init(block.bytes, kWorkStackBytes);
  EXPECT_EQ(McuIndex_Create(0, 8, 1, 1, 1, 1000, block.stack()), nullptr);
  EXPECT_EQ(McuIndex_Create(8, 8, 0, 1, 1, 1000, block.stack()), nullptr);
  EXPECT_EQ(McuIndex_Create(8, 8, 1, 1, 4, 1000, block.stack()), nullptr);
  EXPECT_EQ(McuIndex_Create(8, 8, 1, 1, 1, 1000, nullptr), nullptr);
  // The piece takes 1,968 bytes and its offset 4, which leaves 64. The arguments of the next call
  // are valid, so its failure comes from the stack alone.
  ASSERT_NE(WorkStack_Push(block.stack(), 2036 - 64 - 4), nullptr);  // 64 bytes free: not enough
  EXPECT_EQ(McuIndex_Create(8, 8, 1, 1, 1, 1000, block.stack()), nullptr);
}

// Codes -1 and 14 are still translated, while their outer neighbours -2 and 15 come back
// unchanged. Several codes share one result, so the mapping cannot be reversed.
TEST(OwnJpegCodec, ResultMapping) {
  struct Case {
    int32_t code;
    ResultCode mapped;
  };
  const Case cases[] = {{0, kResultOk},      {1, kResultBadArgument}, {2, kResultNotSupported}, {3, kResultNotSupported},
                        {4, kResultNoMemory}, {5, kResultNotSupported}, {8, kResultNotSupported}, {11, kResultCancelled},
                        {12, kResultBadArgument}, {-1, kResultNotSupported}, {14, kResultNotSupported},
                        {15, 15},            {-2, -2},                {0x7777, 0x7777}};
  for (const Case& c : cases) EXPECT_EQ(JpegCodec_MapResult(c.code), c.mapped) << c.code;
}

}  // namespace
