// Q15: signed 32-bit fixed point with 15 fraction bits (0x8000 is 1.0),
// the numbers of the view geometry: scales, source rectangles, positions.
// Products are taken in 64 bits.
#pragma once

#include <cstdint>

typedef int32_t Q15;

inline constexpr Q15 kQ15One = 0x8000;
inline constexpr int32_t kQ15FractionBits = 15;
// What Fixed_Div answers for a division by 0.
inline constexpr Q15 kQ15DivByZero = 0x7FFFFFFF;

// floor(a x b / 32768).
Q15 Fixed_Mul(Q15 a, Q15 b);
// a / b in Q15, truncated toward zero; 0x7FFFFFFF for b = 0. Defined for
// |a / b| < 65536.
Q15 Fixed_Div(Q15 a, Q15 b);
// The nearest integer, halves away from zero: (x + 0x4000) >> 15 for
// x >= 0, -((0x4000 - x) >> 15) below.
int32_t Fixed_Round(Q15 x);
