/*
 * Computes each pixel of the test card from its position, packs it to 5:6:5 and stores it in rows
 * padded to 4 bytes; a second pass can widen such rows to 24-bit B, G, R. Both directions take
 * their row distance from Stride, so a buffer must be read with the same width it was made with.
 */
#include "test_card.h"

namespace test_card {
namespace {

struct Bgr {
  uint8_t b, g, r;
};

constexpr Bgr kBars[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                         {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
constexpr int32_t kBarCount = 8;

// The low 3, 2 and 3 bits are dropped: r 255, g 200, b 0 become 31, 50, 0 and the word 0xFE40.
uint16_t Pack(Bgr c) { return static_cast<uint16_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3); }

// Top third: colour bars; middle third: a grey ramp over a red-to-blue
// ramp; bottom third: a one-pixel checkerboard beside two-pixel stripes.
Bgr PixelAt(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t band = y * 3 / height;
  // As x stays below width, the index stays below 8; at width 1280 each bar is 160 pixels wide.
  if (band == 0) return kBars[x * kBarCount / width];
  if (band == 1) {
    // The ramp reaches 255 at the last column; a width of 1 divides by 1 instead of 0.
    const uint8_t ramp = static_cast<uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
    const bool upper = (y - height / 3) < height / 6;
    return upper ? Bgr{ramp, ramp, ramp} : Bgr{ramp, 64, static_cast<uint8_t>(255 - ramp)};
  }
  if (x < width / 2) return ((x + y) & 1) ? Bgr{255, 255, 255} : Bgr{0, 0, 0};
  return ((x >> 1) & 1) ? Bgr{0, 200, 255} : Bgr{128, 0, 0};
}

}  // namespace

std::vector<uint8_t> MakeRgb565(int32_t width, int32_t height) {
  const int64_t stride = Stride(width, 16);
  // The vector starts zeroed, so padding stays 0: three pixels fill 6 bytes of an 8-byte row.
  std::vector<uint8_t> rows(static_cast<size_t>(stride * height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t word = Pack(PixelAt(x, y, width, height));
      rows[y * stride + 2 * x] = static_cast<uint8_t>(word);
      rows[y * stride + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  return rows;
}

void Rgb565ToBgr(uint16_t word, uint8_t* bgr) {
  const uint32_t r = word >> 11 & 31, g = word >> 5 & 63, b = word & 31;
  bgr[0] = static_cast<uint8_t>(b << 3);
  bgr[1] = static_cast<uint8_t>(g << 2);
  bgr[2] = static_cast<uint8_t>(r << 3);
}

std::vector<uint8_t> ToBgr24(const std::vector<uint8_t>& rgb565, int32_t width, int32_t height) {
  const int64_t in = Stride(width, 16), out = Stride(width, 24);
  std::vector<uint8_t> rows(static_cast<size_t>(out * height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint16_t word = static_cast<uint16_t>(rgb565[y * in + 2 * x] | rgb565[y * in + 2 * x + 1] << 8);
      Rgb565ToBgr(word, &rows[y * out + 3 * x]);
    }
  }
  return rows;
}

}  // namespace test_card
