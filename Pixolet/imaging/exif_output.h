// ExifOutput: what a session keeps for the EXIF of its next output - a
// deep copy of an ExifInfo and the wanted thumbnail - and the EXIF output
// state of a session's data that holds it with the thumbnail's JPEG bytes.
#pragma once

#include <cstdint>

#include "Pixolet/codec/exif_info.h"
#include "Pixolet/framework/mem_budget.h"
#include "Pixolet/framework/stream.h"

// From the budget; owns `record` (Exif_CopyRecord).
struct ExifOutput {
  ExifInfo* record;
  int32_t thumbnail;  // 1: the output gets a thumbnail directory
  int32_t thumbnailWidth;
  int32_t thumbnailHeight;
};

// The four EXIF fields of a session's data. The budget is the document's;
// thumbnailBytes (owned, from the budget) is a finished thumbnail JPEG.
struct ExifOutputState {
  MemBudget* budget;
  ExifOutput* output;
  uint8_t* thumbnailBytes;
  int32_t thumbnailLength;
};

// *out = {deep copy of record, flag, width, height}. 2 for NULL arguments;
// 4 when an allocation fails (nothing is kept, *out is NULL).
ResultCode ExifOutput_Create(MemBudget* budget, const ExifInfo* record, int32_t flag, int32_t width, int32_t height,
                             ExifOutput** out);
// Frees the copy and the record; NULL does nothing.
void ExifOutput_Free(MemBudget* budget, ExifOutput* output);
// Frees the state's ExifOutput and thumbnail bytes, emptying both.
void ExifOutput_Release(MemBudget* budget, ExifOutputState* state);
// Frees the thumbnail bytes (from the state's budget), emptying them.
void ExifOutput_FreeThumbnail(ExifOutputState* state);
// With a stream: replaces the thumbnail bytes by the whole stream, read
// from its start (Stream_GetSize bytes), and sets the ExifOutput's
// thumbnail size when there is one. 4 when the bytes cannot be had, 0x1005
// or 0x1006 when the stream cannot be rewound or read (the old bytes are
// gone in every case). Without a stream 0; 2 for a NULL state.
ResultCode ExifOutput_StoreThumbnail(ExifOutputState* state, Stream* stream, int32_t width, int32_t height);
