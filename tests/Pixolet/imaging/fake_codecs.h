// In-process stand-ins for codec components that the library cannot make
// yet (region decoders, the lossless transformer), behaving as the codec
// interface says: each follows a script and records what it was asked.
#pragma once

#include <cstdint>
#include <vector>

#include "Pixolet/codec/codec.h"

struct FakeDecoderScript {
  int32_t level = 2;  // property 1
  ResultCode openResult = kResultOk;
  int32_t width = 16, height = 8, bits = 24;  // properties 2 and 0x1005 (absent for bits < 0)
  PixelFormat format = 35;                    // property 0x1008
  int32_t consume = 3;  // bytes Open reads from the stream
  // What happened.
  int32_t opened = 0, released = 0;
  std::vector<int32_t> openPositions;  // the stream's position at each Open
};

struct FakeTransformerScript {
  ResultCode openResult = kResultOk;
  ResultCode transformResult = kResultOk;
  bool handOutNull = false;  // the creator answers 0 without an object
  bool reportProgress = true;  // TransformImage reports 50 before finishing
  // What happened.
  int32_t created = 0, released = 0;
  int32_t sizeCheckOff = -1, orientation = -1, sourcePosition = -1;
  int32_t progressAnswer = -1;
  uint32_t memoryLimit = 0;
};

// Registers decoder `slot` (0 ... 3) under id as 0x1000000 | subType.
void FakeDecoder_Install(ComponentManager* manager, int32_t slot, uint32_t id, uint32_t subType, uint32_t priority,
                         FakeDecoderScript* script);
// Registers the transformer under id as 0x4000002. TransformImage copies the
// source from its current position to the destination.
void FakeTransformer_Install(ComponentManager* manager, uint32_t id, uint32_t priority, FakeTransformerScript* script);
