// Stretch_Blit resizes a rectangle of one bitmap into a rectangle of
// another, by nearest pixels or smoothly (bilinear below a step of 2.0,
// box averaging from 2.0 on, each axis on its own). Pixels of 8, 24 or 32
// bits are treated as bytes, each scaled on its own, so the colour order
// does not matter. The position tables and row kernels here are shared
// with the LineScaler.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// One side of a stretch.
struct BitmapDesc {
  int32_t topDown;  // 1: row 0 at pixels; other values: bottom-up, row y at (height - 1 - y) x stride
  uint8_t* pixels;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 8, 24 or 32
  int32_t stride;        // bytes from one row to the next
  Rect rect;             // the part that takes part; right and bottom exclusive
};

// Sides of a stretch or a line scaler stay below this: the position
// tables hold 16-bit indexes.
inline constexpr int32_t kStretchMaxSide = 65535;

// Parameter of the horizontal row kernels.
struct StretchRowContext {
  int32_t destinationWidth;
  int32_t sourceWidth;
  double step;             // source width / destination width
  const uint16_t* index;   // per destination pixel; NULL when not needed
  const uint16_t* weight;  // 0..256 per destination pixel
  int32_t boxAllowed;      // box averaging for steps of 2.0 and more
};

// Mode of Stretch_Blit and the LineScaler.
inline constexpr int32_t kStretchSmooth = 1;

// Position tables for n destination pixels over `sourceCount` source pixels:
// p(i) = step x 0.5 - 0.5 + i x step (pixel centres onto pixel centres);
// p < 0 gives index 0, weight 0; otherwise index = trunc(p) (at most
// sourceCount - 1) and weight = trunc((p - index) x 256 + 0.5).
void Stretch_BuildPositions(double step, int32_t n, int32_t sourceCount, uint16_t* index, uint16_t* weight);
// Scales one row of 1, 3 or 4 bytes per pixel: bilinear through the
// tables when the step is below 2.0 or box averaging is not allowed, else
// box averaging.
void Stretch_ScaleRow(const StretchRowContext* context, const uint8_t* source, uint8_t* destination,
                      int32_t pixelBytes);
// mode 1 smooth, others nearest. Fills the destination rectangle and
// nothing else. 2 for a NULL descriptor or pixel pointer, an empty
// rectangle, a rectangle outside its bitmap or wider or higher than 65535,
// or a stride shorter than the bitmap's row; 3 for different or unknown
// depths; 4 when working memory fails (nothing written).
ResultCode Stretch_Blit(const BitmapDesc* destination, const BitmapDesc* source, int32_t mode);
