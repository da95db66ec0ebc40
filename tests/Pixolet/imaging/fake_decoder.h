// Decoder components for the loader's tests, registered in-process: each
// answers the properties and rows of a script and records what it was
// asked to set.
#pragma once

#include <cstdint>
#include <vector>

#include "Pixolet/codec/codec.h"

struct FakeScript {
  BITMAPINFOHEADER header{};        // property 0x1204
  std::vector<std::vector<uint8_t>> rows;  // delivered in turn, again from the first for a new frame
  int32_t rowLimit = 1 << 30;       // rows delivered before ReadRows gives none
  int32_t paletteCount = -1;        // property 0x1000; absent below 0
  std::vector<uint8_t> palette;     // property 0x1001 (1024 bytes); absent when empty
  int32_t frames = -1;              // property 0x1401; absent below 0
  std::vector<uint8_t> transparency;  // property 0x1305 (32 bytes); absent when empty
  std::vector<uint32_t> masks;      // property 0x1202 (4 words); absent when empty
  int32_t outputWidth = 0;          // answer of 0x1007; 0 echoes the box
  int32_t outputHeight = 0;
  ResultCode openResult = kResultOk;
  // What happened.
  int32_t created = 0, opened = 0, released = 0, rowsRead = 0;
  std::vector<uint32_t> setIds;     // property ids set, in order
  int32_t allowEnlarge = -1;
  int32_t boxWidth = -1, boxHeight = -1;
};

// Registers the decoder of `slot` (0 or 1) under id for 0x1000000 | subType.
ResultCode FakeDecoder_Register(ComponentManager* manager, int32_t slot, uint32_t id, uint32_t subType,
                                uint32_t priority, FakeScript* script);
