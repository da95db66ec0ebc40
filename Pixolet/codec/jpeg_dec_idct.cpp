// Inverse transforms of the own JPEG decoder (integer forms of the IJG
// algorithms: accurate LLM and fast AAN 8 x 8, reduced 4 x 4 and 2 x 2,
// and DC only), the dequantisation multipliers and the constant colour
// and range-limit tables. Arithmetic is done in 64 bits so that extreme
// coefficients and 16-bit quantisers from a corrupt file cannot overflow.
#include <cstdint>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

using I64 = int64_t;

// The offset builds the level shift into the lookup: a result of 0 reads table[384], which holds
// 128, so no transform adds 128 itself.
constexpr int32_t kRangeOffsetIdct = 384;
// Ten bits are kept, so the index stays within 384 to 1407 whatever the value is and cannot leave
// the table. Results from -512 to 511 clamp correctly; beyond that they wrap, so 512 is looked up
// like -512 and gives 0.
constexpr int32_t kRangeMask = 0x3FF;
constexpr int32_t kWorkspaceBytes = 64 * 4;

// The runs are laid out for an index that wraps at 1024: zeros, the identity ramp, 255 for results
// too high, 0 for results too low, then the lower half of the ramp for small negative results. A
// result of -1 masks to 1023 and reads table[1407], which is 127.
struct RangeLimit {
  uint8_t table[1408];
  RangeLimit() {
    int32_t i = 0;
    for (int32_t k = 0; k < 256; ++k) table[i++] = 0;
    for (int32_t k = 0; k < 256; ++k) table[i++] = static_cast<uint8_t>(k);
    for (int32_t k = 0; k < 384; ++k) table[i++] = 255;
    for (int32_t k = 0; k < 384; ++k) table[i++] = 0;
    for (int32_t k = 0; k < 128; ++k) table[i++] = static_cast<uint8_t>(k);
  }
};

struct ColorTables {
  int32_t crToR[256], cbToB[256], crToG[256], cbToG[256];
  ColorTables() {
    for (int32_t c = 0; c < 256; ++c) {
      const int32_t x = c - 128;
      // Red and blue each depend on one chroma sample, so these entries are finished, rounded
      // offsets. For c = 255, x is 127 and (11668887 + 32768) >> 16 gives 178.
      crToR[c] = (91881 * x + 32768) >> 16;
      cbToB[c] = (116130 * x + 32768) >> 16;
      // Green needs both chroma samples, so its two entries stay scaled by 65536. Only cbToG
      // carries the rounding half; their sum can then be shifted down once and is rounded once.
      crToG[c] = -46802 * x;
      cbToG[c] = -22554 * x + 32768;
    }
  }
};
// The tables are built on the first call and live until the program ends, so pointers into them
// can be handed out freely.
const ColorTables& Colors() {
  static const ColorTables tables;
  return tables;
}

// The IJG aanscales table: cos-based factors in 14-bit fixed point.
constexpr int16_t kAanScales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

inline uint8_t Limit(const uint8_t* range, I64 value) {
  return range[kRangeOffsetIdct + (static_cast<int32_t>(value) & kRangeMask)];
}

// Workspace of one 8 x 8 transform from the scratch stack.
struct Workspace {
  WorkStack* stack;
  int32_t* ws;
  explicit Workspace(WorkStack* s) : stack(s), ws(nullptr) {
    // The comparison is strict: a stack with exactly 256 bytes left is refused. ws then stays
    // null, the transform answers false and JpegDec_ReconstructMcu returns 0.
    if (WorkStack_Available(stack) > kWorkspaceBytes) ws = static_cast<int32_t*>(WorkStack_Push(stack, kWorkspaceBytes));
  }
  // Releases the block on every way out of a transform, and only if the push took place.
  ~Workspace() {
    if (ws) WorkStack_Pop(stack, ws);
  }
};

// True when the entries rows[0..n) of a column (step 8) are all zero.
bool AcZero(const int16_t* in, int32_t step, const int32_t* rows, int32_t n) {
  // The caller lists just the rows its transform uses besides row 0, so a nonzero coefficient that
  // a reduced transform ignores does not cost it the shortcut.
  for (int32_t i = 0; i < n; ++i)
    if (in[rows[i] * step] != 0) return false;
  return true;
}

// ---- accurate 8 x 8 (LLM, 13-bit constants, 2 extra fraction bits) --------
constexpr int32_t kConstBits = 13, kPass1Bits = 2;

// One-dimensional 8-point pass used for both columns and rows. Its results are scaled by 2^13; the
// caller's functor shifts them down, by a different amount in each pass.
struct Llm {
  I64 t10, t11, t12, t13, t0, t1, t2, t3;
  // d: the 8 dequantised inputs; even part into t10..t13, odd into t0..t3.
  void Run(const I64* d) {
    I64 z2 = d[2], z3 = d[6];
    // The product is shared by both rotated terms, which saves one multiplication of the four a
    // plain rotation needs.
    I64 z1 = (z2 + z3) * 4433;
    const I64 e2 = z1 + z3 * -15137, e3 = z1 + z2 * 6270;
    // Inputs 0 and 4 have the factor one, so a shift brings them to the 13-bit scale of the
    // products they are combined with.
    const I64 e0 = (d[0] + d[4]) << kConstBits, e1 = (d[0] - d[4]) << kConstBits;
    t10 = e0 + e3;
    t13 = e0 - e3;
    t11 = e1 + e2;
    t12 = e1 - e2;
    I64 o0 = d[7], o1 = d[5], o2 = d[3], o3 = d[1];
    // These sums must be taken from the unscaled odd inputs, before o0 to o3 are multiplied in
    // place below.
    z1 = o0 + o3;
    z2 = o1 + o2;
    z3 = o0 + o2;
    I64 z4 = o1 + o3;
    const I64 z5 = (z3 + z4) * 9633;
    o0 *= 2446;
    o1 *= 16819;
    o2 *= 25172;
    o3 *= 12299;
    z1 *= -7373;
    z2 *= -20995;
    z3 *= -16069;
    z4 *= -3196;
    z3 += z5;
    z4 += z5;
    t0 = o0 + z1 + z3;
    t1 = o1 + z2 + z4;
    t2 = o2 + z2 + z3;
    t3 = o3 + z1 + z4;
  }
  template <typename Out>
  void Emit(Out out) const {
    // Outputs k and 7 - k use the same even and odd terms and differ only in the sign of the odd
    // one.
    out(0, t10 + t3);
    out(7, t10 - t3);
    out(1, t11 + t2);
    out(6, t11 - t2);
    out(2, t12 + t1);
    out(5, t12 - t1);
    out(3, t13 + t0);
    out(4, t13 - t0);
  }
};

// q must hold the plain quantisers, not the multipliers JpegDec_FillMultipliers prepares at scale
// 1, which carry the AAN factors. Columns are transformed into the workspace first, then rows into
// 64 packed samples.
bool IdctAccurate(WorkStack* stack, const int16_t* in, const int32_t* q, uint8_t* out, const uint8_t* range) {
  Workspace w(stack);
  if (!w.ws) return false;
  static const int32_t kAc[7] = {1, 2, 3, 4, 5, 6, 7};
  for (int32_t col = 0; col < 8; ++col) {
    int32_t* ws = w.ws + col;
    if (AcZero(in + col, 8, kAc, 7)) {
      // The shortcut is exact: the full pass would give ((dc << 13) + 1024) >> 11, which is dc <<
      // 2.
      const int32_t dc = static_cast<int32_t>((static_cast<I64>(in[col]) * q[col]) << kPass1Bits);
      for (int32_t r = 0; r < 8; ++r) ws[r * 8] = dc;
      continue;
    }
    I64 d[8];
    for (int32_t r = 0; r < 8; ++r) d[r] = static_cast<I64>(in[r * 8 + col]) * q[r * 8 + col];
    Llm llm;
    llm.Run(d);
    // Of the 13 constant bits 11 are removed, leaving the 2 extra fraction bits for the row pass;
    // 1024 is half of 2^11.
    llm.Emit([&](int32_t r, I64 v) { ws[r * 8] = static_cast<int32_t>((v + 1024) >> 11); });
  }
  for (int32_t row = 0; row < 8; ++row) {
    const int32_t* ws = w.ws + row * 8;
    uint8_t* o = out + row * 8;
    if (ws[1] == 0 && ws[2] == 0 &&
        ws[3] == 0 && ws[4] == 0 && ws[5] == 0 && ws[6] == 0 && ws[7] == 0) {
      // Removes the 2 fraction bits and the factor 8 of the two passes. A dequantised DC of 80 is
      // stored as 320, (320 + 16) >> 5 is 10, and Limit returns 138.
      const uint8_t v = Limit(range, (static_cast<I64>(ws[0]) + 16) >> 5);
      for (int32_t x = 0; x < 8; ++x) o[x] = v;
      continue;
    }
    I64 d[8];
    for (int32_t x = 0; x < 8; ++x) d[x] = ws[x];
    Llm llm;
    llm.Run(d);
    // The shift is 13 constant bits plus 2 fraction bits plus 3 for the division by 8, and 131072
    // is half of 2^18.
    llm.Emit([&](int32_t x, I64 v) { o[x] = Limit(range, (v + 131072) >> 18); });
  }
  return true;
}

// ---- fast 8 x 8 (AAN, 8 fraction bits) ------------------------------------
inline I64 Mul8(I64 x, I64 c) { return (x * c + 128) >> 8; }

// Works only on inputs already multiplied by the AAN factors, which is why it needs so few
// multiplications. The results keep the scale of the inputs, because Mul8 removes its 8 bits at
// once.
template <typename Out>
void Aan(const I64* d, Out out) {
  I64 t10 = d[0] + d[4], t11 = d[0] - d[4];
  I64 t13 = d[2] + d[6], t12 = Mul8(d[2] - d[6], 362) - t13;
  // The even results are saved here because t10, t11 and t12 are reused for the odd part below.
  const I64 e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;
  const I64 z13 = d[5] + d[3], z10 = d[5] - d[3], z11 = d[1] + d[7], z12 = d[1] - d[7];
  const I64 o7 = z11 + z13;
  t11 = Mul8(z11 - z13, 362);
  const I64 z5 = Mul8(z10 + z12, 473);
  t10 = Mul8(z12, 277) - z5;
  t12 = Mul8(z10, -669) + z5;
  // Each odd term is built from the one before it, so the order o7, o6, o5, o4 is fixed.
  const I64 o6 = t12 - o7, o5 = t11 - o6, o4 = t10 + o5;
  out(0, e0 + o7);
  out(7, e0 - o7);
  out(1, e1 + o6);
  out(6, e1 - o6);
  out(2, e2 + o5);
  out(5, e2 - o5);
  // The sign is the reverse of the other pairs: output 4 takes the sum and output 3 the
  // difference.
  out(4, e3 + o4);
  out(3, e3 - o4);
}

bool IdctFast(WorkStack* stack, const int16_t* in, const int32_t* q, uint8_t* out, const uint8_t* range) {
  Workspace w(stack);
  if (!w.ws) return false;
  static const int32_t kAc[7] = {1, 2, 3, 4, 5, 6, 7};
  for (int32_t col = 0; col < 8; ++col) {
    int32_t* ws = w.ws + col;
    if (AcZero(in + col, 8, kAc, 7)) {
      // No shift is needed here, since the multipliers already bring the 2 fraction bits with
      // them.
      const int32_t dc = static_cast<int32_t>(static_cast<I64>(in[col]) * q[col]);
      for (int32_t r = 0; r < 8; ++r) ws[r * 8] = dc;
      continue;
    }
    I64 d[8];
    for (int32_t r = 0; r < 8; ++r) d[r] = static_cast<I64>(in[r * 8 + col]) * q[r * 8 + col];
    Aan(d, [&](int32_t r, I64 v) { ws[r * 8] = static_cast<int32_t>(v); });
  }
  for (int32_t row = 0; row < 8; ++row) {
    const int32_t* ws = w.ws + row * 8;
    uint8_t* o = out + row * 8;
    if (ws[1] == 0 && ws[2] == 0 && ws[3] == 0 && ws[4] == 0 && ws[5] == 0 && ws[6] == 0 && ws[7] == 0) {
      // The shift drops 2 fraction bits and the factor 8, without rounding. A coefficient of 20
      // with quantiser 16 has the multiplier 64: 1280 >> 5 is 40, stored as 168.
      const uint8_t v = Limit(range, static_cast<I64>(ws[0]) >> 5);
      for (int32_t x = 0; x < 8; ++x) o[x] = v;
      continue;
    }
    I64 d[8];
    for (int32_t x = 0; x < 8; ++x) d[x] = ws[x];
    Aan(d, [&](int32_t x, I64 v) { o[x] = Limit(range, v >> 5); });
  }
  return true;
}

// ---- reduced 4 x 4 ----------------------------------------------------------
struct Red4 {
  I64 t10, t12, t0, t2;
  // d0, d2, d6 even inputs, d1, d3, d5, d7 odd; dcShifted = d0 << 14.
  void Run(I64 dcShifted, I64 d1, I64 d2, I64 d3, I64 d5, I64 d6, I64 d7) {
    // The constants are twice their 13-bit values, so results carry 14 bits; the DC input has to
    // be shifted by 14 to match.
    const I64 e2 = d2 * 15137 + d6 * -6270;
    t10 = dcShifted + e2;
    t12 = dcShifted - e2;
    t0 = d7 * -1730 + d5 * 11893 + d3 * -17799 + d1 * 8697;
    t2 = d7 * -4176 + d5 * -4926 + d3 * 7373 + d1 * 20995;
  }
};

bool Idct4(WorkStack* stack, const int16_t* in, const int32_t* q, uint8_t* out, const uint8_t* range) {
  Workspace w(stack);
  if (!w.ws) return false;
  static const int32_t kAc[6] = {1, 2, 3, 5, 6, 7};
  for (int32_t col = 0; col < 8; ++col) {
    // Red4 has no input for frequency 4, so this column is never written. The row pass must not
    // read ws[4], and its zero test leaves it out.
    if (col == 4) continue;
    int32_t* ws = w.ws + col;
    if (AcZero(in + col, 8, kAc, 6)) {
      const int32_t dc = static_cast<int32_t>((static_cast<I64>(in[col]) * q[col]) << kPass1Bits);
      for (int32_t r = 0; r < 4; ++r) ws[r * 8] = dc;
      continue;
    }
    auto d = [&](int32_t r) { return static_cast<I64>(in[r * 8 + col]) * q[r * 8 + col]; };
    Red4 t;
    t.Run(d(0) << 14, d(1), d(2), d(3), d(5), d(6), d(7));
    // Shifting by 12 instead of 14 keeps 2 fraction bits; the row pass removes 14 + 2 + 3 = 19.
    ws[0] = static_cast<int32_t>((t.t10 + t.t2) >> 12);
    ws[24] = static_cast<int32_t>((t.t10 - t.t2) >> 12);
    ws[8] = static_cast<int32_t>((t.t12 + t.t0) >> 12);
    ws[16] = static_cast<int32_t>((t.t12 - t.t0) >> 12);
  }
  for (int32_t row = 0; row < 4; ++row) {
    const int32_t* ws = w.ws + row * 8;
    uint8_t* o = out + row * 4;
    if (ws[1] == 0 && ws[2] == 0 && ws[3] == 0 && ws[5] == 0 && ws[6] == 0 && ws[7] == 0) {
      const uint8_t v = Limit(range, static_cast<I64>(ws[0]) >> 5);
      for (int32_t x = 0; x < 4; ++x) o[x] = v;
      continue;
    }
    Red4 t;
    t.Run(static_cast<I64>(ws[0]) << 14, ws[1], ws[2], ws[3], ws[5], ws[6], ws[7]);
    o[0] = Limit(range, (t.t10 + t.t2) >> 19);
    o[3] = Limit(range, (t.t10 - t.t2) >> 19);
    o[1] = Limit(range, (t.t12 + t.t0) >> 19);
    o[2] = Limit(range, (t.t12 - t.t0) >> 19);
  }
  return true;
}

// ---- reduced 2 x 2 ----------------------------------------------------------
inline I64 Odd2(I64 d1, I64 d3, I64 d5, I64 d7) { return d7 * -5906 + d5 * 6967 + d3 * -10426 + d1 * 29692; }

bool Idct2(WorkStack* stack, const int16_t* in, const int32_t* q, uint8_t* out, const uint8_t* range) {
  Workspace w(stack);
  if (!w.ws) return false;
  static const int32_t kAc[4] = {1, 3, 5, 7};
  for (int32_t col = 0; col < 8; ++col) {
    // Besides DC only the odd frequencies enter the 2-point result, so these workspace columns
    // stay unset and are not read by the row pass.
    if (col == 2 || col == 4 || col == 6) continue;
    int32_t* ws = w.ws + col;
    if (AcZero(in + col, 8, kAc, 4)) {
      const int32_t dc = static_cast<int32_t>((static_cast<I64>(in[col]) * q[col]) << kPass1Bits);
      ws[0] = ws[8] = dc;
      continue;
    }
    auto d = [&](int32_t r) { return static_cast<I64>(in[r * 8 + col]) * q[r * 8 + col]; };
    // Odd2 works at 15 bits, hence this shift. The column pass drops 13 of them and keeps 2; the
    // row pass drops 15 + 2 + 3 = 20.
    const I64 t10 = d(0) << 15, t0 = Odd2(d(1), d(3), d(5), d(7));
    ws[0] = static_cast<int32_t>((t10 + t0) >> 13);
    ws[8] = static_cast<int32_t>((t10 - t0) >> 13);
  }
  for (int32_t row = 0; row < 2; ++row) {
    const int32_t* ws = w.ws + row * 8;
    uint8_t* o = out + row * 2;
    if (ws[1] == 0 && ws[3] == 0 && ws[5] == 0 && ws[7] == 0) {
      o[0] = o[1] = Limit(range, static_cast<I64>(ws[0]) >> 5);
      continue;
    }
    const I64 t10 = static_cast<I64>(ws[0]) << 15, t0 = Odd2(ws[1], ws[3], ws[5], ws[7]);
    o[0] = Limit(range, (t10 + t0) >> 20);
    o[1] = Limit(range, (t10 - t0) >> 20);
  }
  return true;
}

bool IdctDc(const int16_t* in, const int32_t* q, uint8_t* out, const uint8_t* range) {
  // One eighth of the dequantised DC is the mean of the block, so a single sample results and no
  // workspace is needed.
  out[0] = Limit(range, (static_cast<I64>(in[0]) * q[0]) >> 3);
  return true;
}

// The table the accurate transform uses for block `block`: by block
// position, table 1 for the chroma blocks of a colour picture whose file
// did not define three tables (when table 1 exists at all).
int32_t AccurateTableIndex(const JpegDecState* state, int32_t block) {
  // This is the position in the scan, not a component id or a quantId.
  const int32_t component = state->blockComponent[block];
  if (state->colorType != kJpegColorYcc || component == 0) return component;
  if (state->tables.quant->defined == kMaxQuantTables) return component;
  // With table 1 undefined the component's own quantId is used, the one whose definition
  // JpegDec_FillMultipliers checks.
  if ((state->quantDefinedMask & 2u) == 0) return state->scanComponents[component]->quantId;
  return 1;
}

}  // namespace

const uint8_t* JpegDec_RangeLimit() {
  static const RangeLimit table;
  return table.table;
}

// Only the four table pointers are set. They refer to shared constants, so the record does not own
// them and must not free them.
void JpegDec_InitColorTables(JpegDecColorTables* record) {
  if (!record) return;
  const ColorTables& t = Colors();
  record->crToR = t.crToR;
  record->cbToB = t.cbToB;
  record->crToG = t.crToG;
  record->cbToG = t.cbToG;
}

// Needs the quant pointers set by JpegDec_SetupMcuLayout and the final scaleX; a change of scale
// between 1 and another value makes the multipliers invalid. Tables are filled by scan position,
// the index that blockComponent holds.
int32_t JpegDec_FillMultipliers(JpegDecState* state) {
  if (!state || !state->multipliers) return 0;
  for (int32_t c = 0; c < state->scanComponentCount; ++c) {
    const JpegDecComponent* component = state->scanComponents[c];
    if (!component->quant || (state->quantDefinedMask & (1u << component->quantId)) == 0) return 0;
    int32_t* m = state->multipliers->tables[c];
    for (int32_t i = 0; i < kJpegBlockSize; ++i) {
      const int32_t q = component->quant->values[i];
      // At scale 1 the 14-bit AAN factor is reduced by 12, leaving 2 fraction bits: quantiser 16
      // at index 0 gives 64. The largest product, 65535 * 31521, still fits in 32 bits. The
      // reduced transforms take the plain quantiser.
      m[i] = state->scaleX == 1 ? (q * kAanScales[i] + 2048) >> 12 : q;
    }
  }
  return 1;
}

int32_t JpegDec_ReconstructMcu(JpegDecState* state, const int16_t* blocks, uint8_t* samples) {
  const uint8_t* range = JpegDec_RangeLimit();
  int32_t accurateTable[kJpegBlockSize];
  for (int32_t b = 0; b < state->blocksPerMcu; ++b) {
    const int16_t* in = blocks + b * kJpegBlockSize;
    // Every block has a 64-byte slot at any scale; at scaleX 4 just the first 4 bytes of it are
    // written.
    uint8_t* out = samples + b * kJpegSampleBlockBytes;
    const int32_t* q = state->multipliers->tables[state->blockComponent[b]];
    bool ok = false;
    switch (state->scaleX) {
      case 1:
        if (state->accurateIdct) {
          const QuantTable* table = state->tables.quant->tables[AccurateTableIndex(state, b)];
          // The multipliers at scale 1 contain the AAN factors, so the accurate transform gets a
          // fresh copy of the plain values.
          for (int32_t i = 0; i < kJpegBlockSize; ++i) accurateTable[i] = table->values[i];
          ok = IdctAccurate(state->scratch, in, accurateTable, out, range);
        } else {
          ok = IdctFast(state->scratch, in, q, out, range);
        }
        break;
      case 2: ok = Idct4(state->scratch, in, q, out, range); break;
      case 4: ok = Idct2(state->scratch, in, q, out, range); break;
      case 8: ok = IdctDc(in, q, out, range); break;
      default: break;
    }
    // An unknown scale or a full scratch stack ends the MCU here; samples of earlier blocks have
    // already been written.
    if (!ok) return 0;
  }
  return 1;
}
