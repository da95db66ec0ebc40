/*
 * Builds the working records of the JPEG codec, each in one arena that holds its tables or blocks
 * first and the record itself last. The create functions check their counts, let CreateInArena
 * make the block, and then point the record's pointers into the content area. As the arena is
 * zeroed, whatever a create does not set starts as 0 or NULL. Because the record lies inside its
 * own arena, destroying the arena releases everything at once.
 */
#include "Pixolet/codec/jpeg_blocks.h"


#include "Pixolet/codec/jpeg_mem.h"

namespace {

// An arena of `content` bytes plus the header T, which is allocated last.
// Answers the header with its arena set; the content starts at
// arena->start.
template <typename T>
T* CreateInArena(int32_t content) {
  // Both sizes are rounded because the arena does not align its pieces; the header would otherwise
  // land on an odd address after odd content. The total is exact, so the two allocations below
  // cannot fail.
  const int32_t headerBytes = JpegArena_Round(static_cast<int32_t>(sizeof(T)));
  JpegArena* arena = JpegArena_Create(JpegArena_Round(content) + headerBytes);
  if (!arena) return nullptr;
  JpegArena_Alloc(arena, JpegArena_Round(content));
  auto* header = static_cast<T*>(JpegArena_Alloc(arena, headerBytes));
  header->arena = arena;
  return header;
}

// Records whose creation needs room on the scratch stack: the stack must
// hold more than `need` bytes, and a header-sized piece is taken and given
// back so that a stack too full for the header fails the create.
bool StackHasRoom(WorkStack* stack, int32_t need) { return stack && WorkStack_Available(stack) > need; }

// Rounds to the nearest 1/65536, for values of 0 or more only, which is why negative factors are
// negated after the call: 0.299 becomes 19595.
int32_t Fix16(double x) { return static_cast<int32_t>(x * 65536.0 + 0.5); }

struct RgbYccTable {
  int32_t entries[kRgbYccSections * 256];
  RgbYccTable() {
    // Each sum of three entries is shifted right by 16, and the half makes that shift round. The Y
    // factors 19595, 38470 and 7471 add up to 65536, so white gives exactly 255. For pure blue, Cb
    // is 255 * 32768 + 8388608 + 32767 = 16777215, which shifts to 255; one more would give 256.
    const int32_t half = 1 << (kRgbYccFractionBits - 1);
    const int32_t chromaOffset = 128 << kRgbYccFractionBits;
    for (int32_t i = 0; i < 256; ++i) {
      entries[kRgbYccRY * 256 + i] = Fix16(0.29900) * i;
      entries[kRgbYccGY * 256 + i] = Fix16(0.58700) * i;
      entries[kRgbYccBY * 256 + i] = Fix16(0.11400) * i + half;
      entries[kRgbYccRCb * 256 + i] = -Fix16(0.16874) * i;
      entries[kRgbYccGCb * 256 + i] = -Fix16(0.33126) * i;
      // Just below the half, so that Cb and Cr of 255 stay within a byte.
      entries[kRgbYccBCb * 256 + i] = Fix16(0.50000) * i + chromaOffset + half - 1;
      entries[kRgbYccGCr * 256 + i] = -Fix16(0.41869) * i;
      entries[kRgbYccBCr * 256 + i] = -Fix16(0.08131) * i;
    }
  }
};

}  // namespace

// The table is built on the first call and lasts until the program ends, so holders only borrow it
// and destroying a holder leaves it alone.
const int32_t* JpegColor_RgbToYccTable() {
  static const RgbYccTable table;
  return table.entries;
}

ColorTable* ColorTable_Create() { return CreateInArena<ColorTable>(0); }

void ColorTable_UseRgbToYcc(ColorTable* holder) {
  if (holder) holder->table = JpegColor_RgbToYccTable();
}

void ColorTable_Destroy(ColorTable* holder) {
  if (holder) JpegArena_Destroy(holder->arena);
}

JpegEncHuffState* JpegEnc_CreateHuffState(int32_t components) {
  if (components < 1 || components > kMaxComponents) return nullptr;
  constexpr int32_t kTableBytes = JpegArena_Round(static_cast<int32_t>(sizeof(HuffCodeTable)));
  // The DC tables come first and the AC tables follow from index kMaxHuffTables, so the 4 must be
  // kept in step with that constant. The component count is only checked and does not change the
  // size.
  auto* state = CreateInArena<JpegEncHuffState>(4 * kTableBytes);
  if (!state) return nullptr;
  uint8_t* content = state->arena->start;
  for (int32_t i = 0; i < kMaxHuffTables; ++i) {
    state->dc[i] = reinterpret_cast<HuffCodeTable*>(content + i * kTableBytes);
    state->ac[i] = reinterpret_cast<HuffCodeTable*>(content + (kMaxHuffTables + i) * kTableBytes);
  }
  return state;
}

void JpegEncHuffState_Destroy(JpegEncHuffState* state) {
  if (state) JpegArena_Destroy(state->arena);
}

JpegDecHuffState* JpegDec_CreateHuffState(int32_t components) {
  if (components < 1 || components > kMaxComponents) return nullptr;
  constexpr int32_t kTableBytes = JpegArena_Round(static_cast<int32_t>(sizeof(HuffDecodeTable)));
  auto* state = CreateInArena<JpegDecHuffState>(4 * kTableBytes);
  if (!state) return nullptr;
  uint8_t* content = state->arena->start;
  for (int32_t i = 0; i < kMaxHuffTables; ++i) {
    state->dc[i] = reinterpret_cast<HuffDecodeTable*>(content + i * kTableBytes);
    state->ac[i] = reinterpret_cast<HuffDecodeTable*>(content + (kMaxHuffTables + i) * kTableBytes);
  }
  return state;
}

void JpegDec_DestroyHuffState(JpegDecHuffState* state) {
  if (state) JpegArena_Destroy(state->arena);
}

QuantMulTables* QuantMulTables_Create(int32_t count, WorkStack* stack) {
  // The room must be greater than the need: with 12 bytes available the create fails, with 13 it
  // goes on.
  if (count < 1 || count > kMaxQuantTables || !StackHasRoom(stack, kQuantMulStackBytes)) return nullptr;
  constexpr int32_t kTableBytes = kJpegBlockSize * 4;
  auto* tables = CreateInArena<QuantMulTables>(count * kTableBytes);
  if (!tables) return nullptr;
  tables->count = count;
  for (int32_t i = 0; i < count; ++i)
    tables->tables[i] = reinterpret_cast<int32_t*>(tables->arena->start + i * kTableBytes);
  return tables;
}

void QuantMulTables_Destroy(QuantMulTables* tables) {
  if (tables) JpegArena_Destroy(tables->arena);
}

SampleBlocks* SampleBlocks_Create(int32_t count, WorkStack* stack) {
  if (count < 1 || count > kMaxMcuBlocks || !StackHasRoom(stack, kBlocksStackBytes)) return nullptr;
  auto* blocks = CreateInArena<SampleBlocks>(count * kJpegBlockSize);
  if (!blocks) return nullptr;
  blocks->count = count;
  for (int32_t i = 0; i < count; ++i) blocks->blocks[i] = blocks->arena->start + i * kJpegBlockSize;
  return blocks;
}

CoefBlocks* CoefBlocks_Create(int32_t colorType, int32_t layout, WorkStack* stack) {
  // A count still 0 after the choice marks an unsupported colour type or layout. Grey ignores the
  // layout. Colour type 4 with layout 1 has 6 blocks of 64 two-byte coefficients, so 768 bytes of
  // content.
  int32_t count = 0;
  if (colorType == kJpegColorGrey) {
    count = 1;
  } else if (colorType == kJpegColorYcc && layout >= kChroma420 && layout <= kChroma444) {
    count = ChromaLayout_Info(layout)->blocksPerMcu;
  }
  if (count == 0 || !StackHasRoom(stack, kBlocksStackBytes)) return nullptr;
  constexpr int32_t kBlockBytes = kJpegBlockSize * 2;
  auto* blocks = CreateInArena<CoefBlocks>(count * kBlockBytes);
  if (!blocks) return nullptr;
  blocks->count = count;
  for (int32_t i = 0; i < count; ++i)
    blocks->blocks[i] = reinterpret_cast<int16_t*>(blocks->arena->start + i * kBlockBytes);
  return blocks;
}

void CoefBlocks_Destroy(CoefBlocks* blocks) {
  if (blocks) JpegArena_Destroy(blocks->arena);
}

void CoefBlocks_Destroy(SampleBlocks* blocks) {
  if (blocks) JpegArena_Destroy(blocks->arena);
}
