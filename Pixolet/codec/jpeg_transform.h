// Lossless DCT-domain transforms of an open baseline JPEG: crop, mirror,
// rotate and transpose by moving the quantised coefficients of whole MCUs
// from a JpegDecoder to a JpegEncoder started with JpegEnc_StartFromDecoder.
// No sample is recomputed. Results are JpegCodecResult codes.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_decoder.h"
#include "Pixolet/codec/jpeg_enc_handle.h"

// The eight lossless geometric transforms.
enum Orientation : uint32_t {
  kOrientNone = 0,
  kOrientMirrorLeftRight = 1,
  kOrientMirrorTopBottom = 2,
  kOrientRotate90 = 3,
  kOrientRotate180 = 4,
  kOrientRotate270 = 5,
  kOrientTranspose = 6,
  kOrientTransverse = 7,
};

// Partial MCU columns or rows that a code would move to the left or top
// edge are dropped: 8 for a code outside 0..7.
int32_t JpegDec_GetTransformedSize(const JpegDecoder* decoder, JpegSize* out, uint32_t code);
int32_t JpegDec_TransformToEncoder(JpegDecoder* decoder, JpegEncoder* encoder, uint32_t code, const uint8_t* header,
                                   int32_t headerLength);
// rect: in scaled pixels; written back as the full-resolution rectangle
// copied (aligned to the block grid). An empty rectangle writes nothing.
int32_t JpegDec_CropToEncoder(JpegDecoder* decoder, JpegEncoder* encoder, Rect* rect, const uint8_t* header,
                              int32_t headerLength);
// The buffer form: the region {0, 0, width, height} of MCU rows in `source`
// moved into `destination` (same MCU-row stride, `stride` in pixels) with
// the block grids of the encoder's components, which the caller has set to
// the output's. Out sizes: width and height (exchanged for the transposes)
// and the stride. 8 for a missing buffer, a code outside 0..7, a stride
// narrower than either picture's MCU columns or block counts that differ.
int32_t JpegDec_TransformCoefficients(JpegDecoder* decoder, JpegEncoder* encoder, const int16_t* source,
                                      int16_t* destination, int32_t width, int32_t height, int32_t stride,
                                      int32_t* outWidth, int32_t* outHeight, int32_t* outStride, uint32_t code);
