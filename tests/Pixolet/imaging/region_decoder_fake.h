// A region decoder for the deferred-image tests: it "decodes" a synthetic
// picture whose every pixel is known (SourcePixel), delivering any source
// rectangle at 1/1, 1/2, 1/4 or 1/8 size by taking every r-th pixel, in
// one ReadRows call. It records every request, so that tests can check
// what the renderer asked for as well as what it drew.
#pragma once

#include <cstdint>
#include <vector>

#include "Pixolet/codec/codec.h"

struct RegionDecoderScript {
  int32_t width = 64, height = 32, bits = 24;
  ResultCode readResult = kResultOk;
  // What happened.
  int32_t opened = 0, released = 0, reads = 0;
  std::vector<Rect> rects;             // aligned source rectangle of each read
  std::vector<int32_t> reductions;     // its reduction
  int32_t progressSets = 0, progressClears = 0;
  CodecProgress progress{};
};

// Pixel (x, y) of the synthetic source: 24 bits B = x, G = y (low bytes),
// R = high nibbles of both; 8 bits (x + 2 y) & 0xFF.
void RegionDecoder_SourcePixel(int32_t bits, int32_t x, int32_t y, uint8_t* out);

// Registers the decoder under id as 0x1000002 (JPEG) with level 4.
void RegionDecoder_Install(ComponentManager* manager, uint32_t id, uint32_t priority, RegionDecoderScript* script);
