// A synthetic camera frame: an RGB565 test card with colour bars, smooth
// gradients and fine detail, rows top first, as the still sink delivers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_card {

// Rows of ((16 x width + 31) / 32) x 4 bytes, little-endian 5:6:5 words
// with red in the top bits (pixel format 38).
std::vector<uint8_t> MakeRgb565(int32_t width, int32_t height);

// The 8-bit B, G, R of a 5:6:5 word as the device's converters widen it:
// each channel's bits at the top of its byte, the low bits 0.
void Rgb565ToBgr(uint16_t word, uint8_t* bgr);

// Rows of ((24 x width + 31) / 32) x 4 bytes of B, G, R: the card widened.
std::vector<uint8_t> ToBgr24(const std::vector<uint8_t>& rgb565, int32_t width, int32_t height);

inline int64_t Stride(int32_t width, int32_t bits) { return (int64_t{width} * bits + 31) / 32 * 4; }

}  // namespace test_card
