// Forward DCT and quantisation of the own JPEG encoder: the AAN fast
// integer DCT with 8 fraction bits (products shifted right without
// rounding), rows first, then columns. Its outputs carry the AAN scale
// factors, which the divisors of JpegEnc_PrepareQuant take out again.
#include <cstdint>

#include "Pixolet/codec/jpeg_enc_state.h"

namespace {

constexpr int32_t kFix0_382683433 = 98;
constexpr int32_t kFix0_541196100 = 139;
constexpr int32_t kFix0_707106781 = 181;
constexpr int32_t kFix1_306562965 = 334;
constexpr int32_t kFractionBits = 8;
constexpr int32_t kCenter = 128;
constexpr int32_t kDcLevelShift = 8 * kCenter;  // a row's 8 samples less 128 each

inline int32_t Mul(int32_t value, int32_t constant) { return (value * constant) >> kFractionBits; }

// One 1-D pass over 8 values `step` apart, in place.
void Pass(int32_t* d, int32_t step, int32_t dcShift) {
  const int32_t tmp0 = d[0] + d[7 * step], tmp7 = d[0] - d[7 * step];
  const int32_t tmp1 = d[step] + d[6 * step], tmp6 = d[step] - d[6 * step];
  const int32_t tmp2 = d[2 * step] + d[5 * step], tmp5 = d[2 * step] - d[5 * step];
  const int32_t tmp3 = d[3 * step] + d[4 * step], tmp4 = d[3 * step] - d[4 * step];

  const int32_t even10 = tmp0 + tmp3, even13 = tmp0 - tmp3;
  const int32_t even11 = tmp1 + tmp2, even12 = tmp1 - tmp2;
  d[0] = even10 + even11 - dcShift;
  d[4 * step] = even10 - even11;
  const int32_t z1 = Mul(even12 + even13, kFix0_707106781);
  d[2 * step] = even13 + z1;
  d[6 * step] = even13 - z1;

  const int32_t odd10 = tmp4 + tmp5, odd11 = tmp5 + tmp6, odd12 = tmp6 + tmp7;
  const int32_t z5 = Mul(odd10 - odd12, kFix0_382683433);
  const int32_t z2 = Mul(odd10, kFix0_541196100) + z5;
  const int32_t z4 = Mul(odd12, kFix1_306562965) + z5;
  const int32_t z3 = Mul(odd11, kFix0_707106781);
  const int32_t z11 = tmp7 + z3, z13 = tmp7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

void Transform(int32_t* work, int32_t rowDcShift) {
  for (int32_t row = 0; row < 8; ++row) Pass(work + 8 * row, 1, rowDcShift);
  for (int32_t column = 0; column < 8; ++column) Pass(work + column, 8, 0);
}

}  // namespace

uint32_t JpegEnc_Reciprocal(int32_t divisor) {
  // ceil(2^32 / m): for a, m < 2^16 the product's error a (R m - 2^32)
  // stays below 2^32, so the upper half is exactly floor(a / m).
  if (divisor <= 1) return 0;
  const uint64_t m = static_cast<uint64_t>(divisor);
  return static_cast<uint32_t>(((uint64_t{1} << 32) + m - 1) / m);
}

void JpegEnc_ForwardDct(const uint8_t* samples, int32_t* work) {
  for (int32_t i = 0; i < kJpegBlockSize; ++i) work[i] = samples[i] - kCenter;
  Transform(work, 0);
}

void JpegEnc_ForwardDctQuantize(const uint8_t* samples, int32_t* work, const int32_t* divisors,
                                const int32_t* reciprocals, int16_t* out) {
  // The level shift only moves each row's DC term: fold it in there.
  for (int32_t i = 0; i < kJpegBlockSize; ++i) work[i] = samples[i];
  Transform(work, kDcLevelShift);
  JpegEnc_QuantizeFast(work, divisors, reciprocals, out);
}

void JpegEnc_QuantizeFast(const int32_t* work, const int32_t* divisors, const int32_t* reciprocals, int16_t* out) {
  for (int32_t i = 0; i < kJpegBlockSize; ++i) {
    const int32_t x = work[i];
    const int32_t m = divisors[i];
    const uint32_t a = static_cast<uint32_t>(x < 0 ? -x : x) + static_cast<uint32_t>(m >> 1);
    uint32_t q = 0;
    if (a >= static_cast<uint32_t>(m)) {
      const uint32_t r = static_cast<uint32_t>(reciprocals[i]);
      q = r == 0 ? a : static_cast<uint32_t>((static_cast<uint64_t>(a) * r) >> 32);
    }
    out[i] = static_cast<int16_t>(x < 0 ? -static_cast<int32_t>(q) : static_cast<int32_t>(q));
  }
}

void JpegEnc_QuantizeExact(const int32_t* work, const int32_t* divisors, int16_t* out) {
  for (int32_t i = 0; i < kJpegBlockSize; ++i) {
    const int32_t x = work[i];
    const int32_t half = divisors[i] >> 1;
    out[i] = static_cast<int16_t>(x >= 0 ? (x + half) / divisors[i] : -((half - x) / divisors[i]));
  }
}
