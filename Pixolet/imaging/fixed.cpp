#include "Pixolet/imaging/fixed.h"

namespace {

constexpr int64_t kHalf = int64_t{1} << (kQ15FractionBits - 1);

}  // namespace

Q15 Fixed_Mul(Q15 a, Q15 b) {
  // The arithmetic shift floors; the low 32 bits are the Q15 result.
  return static_cast<Q15>((static_cast<int64_t>(a) * b) >> kQ15FractionBits);
}

Q15 Fixed_Div(Q15 a, Q15 b) {
  if (b == 0) return kQ15DivByZero;
  uint64_t dividend = a < 0 ? -static_cast<int64_t>(a) : a;
  uint64_t divisor = b < 0 ? -static_cast<int64_t>(b) : b;
  uint64_t quotient = dividend / divisor;
  uint64_t rest = dividend % divisor;
  // Fifteen more quotient bits by binary long division of the remainder.
  uint64_t fraction = 0;
  for (int32_t i = 0; i < kQ15FractionBits; ++i) {
    rest <<= 1;
    fraction <<= 1;
    if (rest >= divisor) {
      fraction |= 1;
      rest -= divisor;
    }
  }
  auto result = static_cast<uint32_t>((quotient << kQ15FractionBits) + fraction);
  if (a != 0 && ((a < 0) != (b < 0))) result = 0u - result;
  return static_cast<Q15>(result);
}

int32_t Fixed_Round(Q15 x) {
  int64_t v = x;
  return static_cast<int32_t>(v >= 0 ? (v + kHalf) >> kQ15FractionBits : -((kHalf - v) >> kQ15FractionBits));
}
