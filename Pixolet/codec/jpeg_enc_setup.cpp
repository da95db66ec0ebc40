// Parameters of the own JPEG encoder: quality scaling of the Annex K
// quantisation tables, sampling by ChromaLayout, the standard Huffman
// tables and their codes (Annex C), and the quantisation divisors of the
// fast integer DCT.
#include <algorithm>

#include "Pixolet/codec/jpeg_enc_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

// Scale factors of the AAN forward DCT (cos-based, 16384 = 1.0), natural
// order: the DCT leaves each coefficient multiplied by scale / 2048.
const int32_t kAanScales[kJpegBlockSize] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};
// Scales have 14 fractional bits, and the shift is 3 less because this DCT also leaves its output
// 8 times too large. A scale of 16384 thus turns a table value of 16 into the divisor 128.
constexpr int32_t kAanDescaleBits = 11;

constexpr int32_t kLumaTables = 0;
constexpr int32_t kChromaTables = 1;

HuffTableSet* TableSet(JpegEncState* state, int32_t dc) { return dc ? state->dcTables : state->acTables; }

// One number selects the quantisation, DC and AC table alike. The mcu fields and the quant pointer
// stay zero until MapBlocks fills them.
void SetComponent(JpegEncComponent* component, int32_t id, int32_t h, int32_t v, int32_t tables) {
  *component = {};
  component->id = id;
  component->h = h;
  component->v = v;
  component->quantId = component->dcId = component->acId = tables;
}

// The MCU block map and each component's share of the MCU.
void MapBlocks(JpegEncState* state) {
  // Blocks are numbered component by component: with 2 x 2 luma, blocks 0 to 3 map to component 0,
  // block 4 to 1 and block 5 to 2. CodeSampleBlocks picks its quantisation table through this map.
  int32_t block = 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    JpegEncComponent& component = state->components[c];
    component.mcuH = component.h;
    component.mcuV = component.v;
    component.mcuBlocks = component.h * component.v;
    component.quant = state->quant->tables[component.quantId];
    for (int32_t i = 0; i < component.mcuBlocks; ++i) state->blockComponent[block++] = c;
  }
}

}  // namespace

int32_t JpegEnc_SetParameters(JpegEncState* state, int32_t colorType, int32_t layout, int32_t quality) {
  // Two tables are required because JpegEnc_ScaleQuantTables writes tables 0 and 1 without
  // checking the count.
  if (!state || !state->quant || state->quant->count < 2) return 0;
  state->jfifMajor = 1;
  state->jfifMinor = 1;
  state->densityUnits = 0;
  state->xDensity = 1;
  state->yDensity = 1;
  JpegEnc_ScaleQuantTables(state, quality);
  // Sampling has to be settled before MapBlocks, which reads the component count, factors and
  // table ids set here.
  if (!JpegEnc_SetSampling(state, colorType, layout)) return 0;
  MapBlocks(state);
  return 1;
}

void JpegEnc_ScaleQuantTables(JpegEncState* state, int32_t quality) {
  quality = std::clamp(quality, 1, 100);
  // Quality 50 gives 100 percent, 25 gives 200 and 85 gives 30, so a standard entry of 16 becomes
  // 16, 32 and 5. At quality 100 the scale is 0 and the lower clamp turns every entry into 1; a
  // zero entry would be rejected by JpegEnc_PrepareQuant. The upper clamp keeps entries within the
  // one byte that DQT writes.
  const int32_t scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  for (int32_t t = kLumaTables; t <= kChromaTables; ++t) {
    QuantTable* table = state->quant->tables[t];
    for (int32_t i = 0; i < kJpegBlockSize; ++i)
      table->values[i] = static_cast<uint16_t>(std::clamp((kJpegStdQuant[t][i] * scale + 50) / 100, 1, 255));
    // The contents changed, so the table needs a new DQT segment.
    table->written = 0;
  }
  state->quant->defined = std::max(state->quant->defined, 2);
}

// Grey ignores the layout. An unsupported combination answers 0 before anything in the state is
// changed.
int32_t JpegEnc_SetSampling(JpegEncState* state, int32_t colorType, int32_t layout) {
  if (colorType == kJpegColorGrey) {
    state->componentCount = 1;
    SetComponent(&state->components[0], 1, 1, 1, kLumaTables);
    state->maxH = state->maxV = 1;
    state->blocksPerMcu = 1;
  } else if (colorType == kJpegColorYcc && layout >= kChroma420 && layout <= kChroma444) {
    const ChromaLayoutInfo* info = ChromaLayout_Info(layout);
    state->componentCount = 3;
    SetComponent(&state->components[0], 1, info->lumaH, info->lumaV, kLumaTables);
    SetComponent(&state->components[1], 2, 1, 1, kChromaTables);
    SetComponent(&state->components[2], 3, 1, 1, kChromaTables);
    // Chroma is 1 x 1 in each of these layouts, so the luma factors are also the maxima that fix
    // the MCU size.
    state->maxH = info->lumaH;
    state->maxV = info->lumaV;
    state->blocksPerMcu = info->blocksPerMcu;
  } else {
    return 0;
  }
  state->colorType = colorType;
  state->layout = layout;
  return 1;
}

int32_t JpegEnc_SetStdHuffTables(JpegEncState* state) {
  if (!state || !state->dcTables || !state->acTables || !state->huff) return 0;
  for (int32_t i = 0; i < kMaxHuffTables; ++i) {
    JpegEnc_AddHuffTable(state, 1, i, kJpegStdDc[i].bits, kJpegStdDc[i].values);
    JpegEnc_AddHuffTable(state, 0, i, kJpegStdAc[i].bits, kJpegStdAc[i].values);
  }
  // Codes for both selectors of each class, so that any component may use
  // either table (tables copied from a decoder choose their own).
  for (int32_t i = 0; i < kMaxHuffTables; ++i) {
    if (!JpegEnc_BuildHuffCodes(state, 1, i, state->huff->dc[i])) return 0;
    if (!JpegEnc_BuildHuffCodes(state, 0, i, state->huff->ac[i])) return 0;
  }
  JpegEncHuffState* huff = state->huff;
  // Coding starts with an empty bit buffer and DC predictions of 0, as a decoder expects at the
  // start of a scan.
  huff->bitBuffer = 0;
  huff->bitCount = 0;
  for (int32_t& dc : huff->lastDc) dc = 0;
  return 1;
}

void JpegEnc_AddHuffTable(JpegEncState* state, int32_t dc, int32_t index, const uint8_t bits[17],
                          const uint8_t* values) {
  HuffTableSet* set = state ? TableSet(state, dc) : nullptr;
  // Bad input is dropped without a result, leaving the earlier table in place.
  if (!set || !bits || !values || index < 0 || index >= set->count) return;
  const int32_t total = HuffTable_CodeCount(bits);
  if (total < 1 || total > kMaxHuffSymbols) return;
  HuffTable* table = set->tables[index];
  JpegMem_Copy(table->bits, bits, 17);
  JpegMem_Copy(table->values, values, total);
  table->written = 0;
  // Counts accepted calls, not distinct indices, and stops at the size of the set.
  set->defined = std::min(set->defined + 1, set->count);
}

// Works in three passes: expand the length counts into one size per code, assign canonical codes
// in that order, then index code and length by symbol for the encoder. A 0 from the last pass
// leaves *codes partly filled, so it must not be used then.
int32_t JpegEnc_BuildHuffCodes(JpegEncState* state, int32_t dc, int32_t index, HuffCodeTable* codes) {
  HuffTableSet* set = state ? TableSet(state, dc) : nullptr;
  if (!set || !codes || index < 0 || index > 1 || index >= set->count) return 0;
  const HuffTable* table = set->tables[index];
  uint8_t sizes[kMaxHuffSymbols + 1];
  int32_t count = 0;
  for (int32_t length = 1; length <= 16; ++length) {
    for (int32_t i = 0; i < table->bits[length]; ++i) {
      if (count >= kMaxHuffSymbols) return 0;
      sizes[count++] = static_cast<uint8_t>(length);
    }
  }
  sizes[count] = 0;
  uint32_t assigned[kMaxHuffSymbols];
  uint32_t code = 0;
  int32_t length = count > 0 ? sizes[0] : 0;
  // Codes count up within a length and double on the step to the next. One code of 2 bits and two
  // of 3 bits give 00, then 010 and 011. A length without codes only shifts.
  for (int32_t p = 0; p < count;) {
    while (p < count && sizes[p] == length) assigned[p++] = code++;
    if (code > (1u << length)) return 0;  // the codes of this length overflow it
    code <<= 1;
    ++length;
  }
  JpegMem_Fill(codes, 0, sizeof(HuffCodeTable));
  // DC symbols are bit-size categories, which fit in four bits; AC symbols use the whole byte for
  // run and size.
  const int32_t maxSymbol = dc ? 15 : 255;
  for (int32_t p = 0; p < count; ++p) {
    const int32_t symbol = table->values[p];
    // Length 0 marks a symbol without a code, so a non-zero length here means the table lists the
    // symbol twice.
    if (symbol > maxSymbol || codes->length[symbol] != 0) return 0;
    codes->code[symbol] = assigned[p];
    codes->length[symbol] = sizes[p];
  }
  return 1;
}

// Divisors and reciprocals are derived copies, so this has to run again after any change to the
// quantisation tables. Components sharing a table just compute the same values again.
int32_t JpegEnc_PrepareQuant(JpegEncState* state, int32_t exact) {
  if (!state || !state->quant || !state->divisors || !state->reciprocals) return 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const int32_t id = state->components[c].quantId;
    if (id < 0 || id >= kMaxQuantTables || id >= state->quant->count || id >= state->divisors->count) return 0;
    const QuantTable* table = state->quant->tables[id];
    int32_t* divisors = state->divisors->tables[id];
    int32_t* reciprocals = state->reciprocals->tables[id];
    for (int32_t j = 0; j < kJpegBlockSize; ++j) {
      if (table->values[j] == 0) return 0;  // a missing table
      // Rounds to nearest: value 16 at scale 22725 gives 363600 / 2048 = 177.5, stored as 178. The
      // rounding also keeps the divisor above 0: value 1 at the smallest scale, 1247, would shift
      // to 0 but becomes 1 with the added 1024.
      divisors[j] = (kAanScales[j] * table->values[j] + (1 << (kAanDescaleBits - 1))) >> kAanDescaleBits;
      reciprocals[j] = static_cast<int32_t>(JpegEnc_Reciprocal(divisors[j]));
    }
    state->components[c].quant = state->quant->tables[id];
  }
  // Reciprocals are filled in either mode; the flag only decides which quantiser CodeSampleBlocks
  // calls.
  state->exact = exact;
  return 1;
}
