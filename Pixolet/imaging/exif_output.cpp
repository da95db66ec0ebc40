/*
 * Creates, fills and releases the EXIF data kept for an output, with all memory taken from a
 * MemBudget. ExifOutput_Create makes the record copy, ExifOutput_StoreThumbnail adds finished JPEG
 * bytes to the state around it, and ExifOutput_Release empties both.
 */
#include "Pixolet/imaging/exif_output.h"

#include "Pixolet/imaging/exif_record.h"

ResultCode ExifOutput_Create(MemBudget* budget, const ExifInfo* record, int32_t flag, int32_t width, int32_t height,
                             ExifOutput** out) {
  if (!budget || !record || !out) return kResultBadArgument;
  *out = nullptr;
  auto* made = static_cast<ExifOutput*>(MemBudget_Alloc(budget, sizeof(ExifOutput), 0));
  if (!made) return kResultNoMemory;
  *made = {nullptr, flag, width, height};
  const ResultCode r = Exif_CopyRecord(budget, record, &made->record);
  if (r != kResultOk) {
    // Only the outer struct needs freeing, because Exif_CopyRecord releases its own partial copy
    // when it fails.
    MemBudget_Free(budget, made);
    return r;
  }
  *out = made;
  return kResultOk;
}

void ExifOutput_Free(MemBudget* budget, ExifOutput* output) {
  if (!output) return;
  Exif_FreeRecord(budget, output->record);
  MemBudget_Free(budget, output);
}

// Frees through the `budget` argument and not through state->budget, so the two must be the same
// budget.
void ExifOutput_Release(MemBudget* budget, ExifOutputState* state) {
  if (!state) return;
  ExifOutput_Free(budget, state->output);
  state->output = nullptr;
  MemBudget_Free(budget, state->thumbnailBytes);
  state->thumbnailBytes = nullptr;
  state->thumbnailLength = 0;
}

void ExifOutput_FreeThumbnail(ExifOutputState* state) {
  if (!state) return;
  MemBudget_Free(state->budget, state->thumbnailBytes);
  state->thumbnailBytes = nullptr;
  state->thumbnailLength = 0;
}

ResultCode ExifOutput_StoreThumbnail(ExifOutputState* state, Stream* stream, int32_t width, int32_t height) {
  if (!state) return kResultBadArgument;
  if (!stream) return kResultOk;
  // Freeing first means the budget never holds the old and the new thumbnail together. Each later
  // failure therefore leaves the state with a null pointer and length 0.
  ExifOutput_FreeThumbnail(state);
  const int32_t size = Stream_GetSize(stream);
  if (size < 0 || Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  auto* bytes = static_cast<uint8_t*>(MemBudget_Alloc(state->budget, size, 0));
  if (!bytes) return kResultNoMemory;
  if (Stream_Read(stream, bytes, size) != size) {
    MemBudget_Free(state->budget, bytes);
    return kResultReadFailed;
  }
  // The state takes the buffer only after a full read, so it never points to partly filled bytes.
  state->thumbnailBytes = bytes;
  state->thumbnailLength = size;
  if (state->output) {
    state->output->thumbnailWidth = width;
    state->output->thumbnailHeight = height;
  }
  return kResultOk;
}
