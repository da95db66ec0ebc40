// Shared pieces of the library's own JPEG encoder and decoder: the
// internal result codes of their handle-level functions, the progress
// function, and the table group through which an encoder reuses a
// decoder's tables.
#pragma once

#include <cstdint>

#include "Pixolet/codec/jpeg_tables.h"
#include "Pixolet/framework/framework.h"

// JpegCodecResult: internal results, mapped to ResultCode only at the
// component boundary (JpegCodec_MapResult). A progress function's own
// non-zero answer passes through unchanged.
enum JpegCodecResult : int32_t {
  kJpegOk = 0,
  kJpegBadArgument = 1,
  kJpegNotOpen = 2,      // the decoder is not open / the encoder not started
  kJpegCannotOpen = 3,   // the stream cannot be opened
  kJpegNoMemory = 4,     // an allocation failed or the scratch stack is too small
  kJpegBadMarkers = 5,
  kJpegCodingFailed = 8,  // coding failure or bad geometry
  kJpegStopped = 11,
};

// Called before each MCU row with (rows done, rows to do) and once more
// with (1, 1) at the end; a non-zero answer stops the work and is its
// result.
typedef int32_t (*JpegProgressFn)(int32_t done, int32_t total, void* user);

// 0 -> 0; 1 -> 2; 4 -> 4; 11 -> 6; 12 -> 2; any other code from -1 to 14
// -> 3; codes outside -1..14 (a progress function's own) unchanged.
ResultCode JpegCodec_MapResult(int32_t code);

// A frame component as the decoder reads it from SOF and SOS.
struct JpegDecComponent {
  int32_t id;        // from SOF
  int32_t position;  // 0..2 in SOF
  int32_t h, v;      // sampling factors, 1 or 2
  int32_t quantId;   // 0..2
  int32_t dcId, acId;  // from SOS
  int32_t mcuH, mcuV, mcuBlocks;  // the component's blocks per MCU, set with the layout
  QuantTable* quant;
};

// What an open decoder hands out for an encoder to reuse: its tables and
// the components that select them. `components` is NULL until the frame
// is known; `state` refers back to the decoder for its own use.
struct JpegTableGroup {
  QuantTableSet* quant;  // 3 tables
  HuffTableSet* dc;      // 2 tables
  HuffTableSet* ac;      // 2 tables
  int32_t componentCount;
  const JpegDecComponent* components;
  void* state;
};
