// Pixels and lines of the panorama stitcher. Shots and the strip hold
// 24-bit pixels (bytes B, G, R) or 16-bit 5:6:5 words (little-endian, red
// in the top bits); the stitcher works on 8-bit channels, widening 16-bit
// pixels by shifting each channel up (no low-bit replication) and packing
// back from the top bits.
//
// A PanoLineView walks an image by lines: the rows of a vertical sweep, or
// the columns of a horizontal one, whose pixels may run upward (negative
// pixel step) so that an output line of a horizontal sweep reads from the
// bottom row to the top.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kPanoWhite = 255;

struct PanoLineView {
  uint8_t* base;        // pixel 0 of line 0
  ptrdiff_t lineStep;   // bytes from a line to the next
  ptrdiff_t pixelStep;  // bytes from a pixel of a line to the next
  int32_t bitsPerPixel;  // 24 or 16
  int32_t lines;
  int32_t length;  // pixels in a line
};

inline uint8_t* PanoLine_Pixel(const PanoLineView* view, int32_t line, int32_t pixel) {
  return view->base + line * view->lineStep + pixel * view->pixelStep;
}

// The three channels B, G, R of a pixel, 16-bit pixels widened.
inline void PanoPixel_Read(const uint8_t* p, int32_t bits, uint8_t bgr[3]) {
  if (bits == 24) {
    bgr[0] = p[0];
    bgr[1] = p[1];
    bgr[2] = p[2];
    return;
  }
  const uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8);
  bgr[0] = static_cast<uint8_t>((v & 0x1F) << 3);
  bgr[1] = static_cast<uint8_t>((v >> 3) & 0xFC);
  bgr[2] = static_cast<uint8_t>((v >> 8) & 0xF8);
}

// Stores B, G, R; 16-bit pixels keep the top bits of each channel.
inline void PanoPixel_Write(uint8_t* p, int32_t bits, const uint8_t bgr[3]) {
  if (bits == 24) {
    p[0] = bgr[0];
    p[1] = bgr[1];
    p[2] = bgr[2];
    return;
  }
  const uint32_t v = ((bgr[2] >> 3) << 11) | ((bgr[1] >> 2) << 5) | (bgr[0] >> 3);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// All channels 255 (0xFFFF for 16-bit pixels).
inline void PanoPixel_WriteWhite(uint8_t* p, int32_t bits) {
  const uint8_t white[3] = {kPanoWhite, kPanoWhite, kPanoWhite};
  PanoPixel_Write(p, bits, white);
}

// Raw copy of one pixel in its own format.
inline void PanoPixel_Copy(uint8_t* target, const uint8_t* source, int32_t bits) {
  target[0] = source[0];
  target[1] = source[1];
  if (bits == 24) target[2] = source[2];
}
