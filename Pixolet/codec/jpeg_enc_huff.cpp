// Huffman coding of the own JPEG encoder (T.81 Annex F.1.2): DC
// differences and AC run/size symbols in zigzag order, with byte stuffing
// (a 0x00 after every 0xFF of entropy-coded data).
#include "Pixolet/codec/jpeg_enc_state.h"

namespace {

// Pending bits sit at the top of a 24-bit window. At most 7 wait between calls, so a 16-bit code
// still fits.
constexpr int32_t kBufferBits = 24;
constexpr int32_t kMaxDcCategory = 11;
constexpr int32_t kMaxAcCategory = 10;
constexpr uint8_t kSymbolEob = 0x00;
constexpr uint8_t kSymbolZrl = 0xF0;
constexpr int32_t kZrlRun = 16;

// The number of bits in the magnitude: 0 gives 0, and both 5 and -5 give 3.
int32_t Category(int32_t value) {
  uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
  int32_t bits = 0;
  while (magnitude) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

// The low `category` bits of the value (value - 1 when negative).
uint32_t ValueBits(int32_t value, int32_t category) {
  // 5 in category 3 gives 101; -5 becomes -6, whose low three bits are 010. A leading 0 thus marks
  // a negative value.
  const int32_t bits = value < 0 ? value - 1 : value;
  return static_cast<uint32_t>(bits) & ((1u << category) - 1);
}

int32_t EmitSymbol(JpegEncHuffState* coding, JpegOutBuffer* out, const HuffCodeTable* table, int32_t symbol) {
  const int32_t length = table->length[symbol];
  if (length == 0) return 0;  // the table has no code for it
  return JpegEnc_EmitBits(coding, out, table->code[symbol], length);
}

}  // namespace

int32_t JpegEnc_EmitBits(JpegEncHuffState* coding, JpegOutBuffer* out, uint32_t code, int32_t size) {
  // Category 0 has no value bits, so an empty request counts as success.
  if (size <= 0) return 1;
  uint32_t buffer = coding->bitBuffer;
  int32_t count = coding->bitCount + size;
  // Places the code right below the pending bits. With 3 pending and 6 new, count is 9 and the
  // shift 15; one byte leaves and 1 bit stays.
  buffer |= (code & ((1u << size) - 1)) << (kBufferBits - count);
  while (count >= 8) {
    const uint8_t byte = static_cast<uint8_t>(buffer >> (kBufferBits - 8));
    if (!JpegOutBuffer_PutByte(out, byte)) return 0;
    if (byte == 0xFF && !JpegOutBuffer_PutByte(out, 0x00)) return 0;
    buffer = (buffer << 8) & ((1u << kBufferBits) - 1);
    count -= 8;
  }
  coding->bitBuffer = buffer;
  coding->bitCount = count;
  return 1;
}

int32_t JpegEnc_EncodeBlock(JpegEncHuffState* coding, JpegOutBuffer* out, const int16_t* block, int32_t* lastDc,
                            const HuffCodeTable* dc, const HuffCodeTable* ac) {
  const int32_t diff = block[0] - *lastDc;
  const int32_t dcCategory = Category(diff);
  if (dcCategory > kMaxDcCategory || !EmitSymbol(coding, out, dc, dcCategory)) return 0;
  if (!JpegEnc_EmitBits(coding, out, ValueBits(diff, dcCategory), dcCategory)) return 0;
  int32_t run = 0;
  for (int32_t k = 1; k < kJpegBlockSize; ++k) {
    const int32_t value = block[kJpegNaturalOrder[k]];
    if (value == 0) {
      ++run;
      continue;
    }
    // Runs only ahead of a nonzero value: 35 zeros give two ZRL symbols and leave run 3, so a
    // category 2 value is coded as 3 * 16 + 2 = 0x32.
    for (; run >= kZrlRun; run -= kZrlRun)
      if (!EmitSymbol(coding, out, ac, kSymbolZrl)) return 0;
    const int32_t category = Category(value);
    if (category > kMaxAcCategory || !EmitSymbol(coding, out, ac, run * 16 + category)) return 0;
    if (!JpegEnc_EmitBits(coding, out, ValueBits(value, category), category)) return 0;
    run = 0;
  }
  // Covers trailing zeros of any number; a block whose last coefficient is nonzero gets no EOB.
  if (run > 0 && !EmitSymbol(coding, out, ac, kSymbolEob)) return 0;
  *lastDc = block[0];
  return 1;
}

int32_t JpegEnc_EncodeMcu(JpegEncState* state, const int16_t* const* blocks) {
  // Coded on a copy: the state moves on only when the whole MCU succeeded.
  JpegEncHuffState coding = *state->huff;
  for (int32_t b = 0; b < state->blocksPerMcu; ++b) {
    // Each component predicts its DC from its own previous block, so lastDc is picked by
    // component.
    const int32_t c = state->blockComponent[b];
    const JpegEncComponent& component = state->components[c];
    if (component.dcId < 0 || component.dcId > 1 || component.acId < 0 || component.acId > 1) return 0;
    if (!JpegEnc_EncodeBlock(&coding, state->out, blocks[b], &coding.lastDc[c], coding.dc[component.dcId],
                             coding.ac[component.acId]))
      return 0;
  }
  *state->huff = coding;
  return 1;
}

int32_t JpegEnc_FlushBits(JpegEncState* state) {
  // Pads the last byte with 1-bits.
  const int32_t ok = JpegEnc_EmitBits(state->huff, state->out, 0x7F, 7);
  state->huff->bitBuffer = 0;
  state->huff->bitCount = 0;
  return ok;
}
