/*
 * Carries one picture from start to end on a borrowed stream. Start builds a complete state before
 * the handle takes it over, the write calls then feed rows, planes or blocks to the coding
 * functions through that state, and Finish flushes, ends and patches the picture and frees the
 * state. The block buffers double as a flag: while they exist, the kind of input is fixed, and a
 * write that fails while encoding or on its size checks drops them. Copying tables changes the
 * divisors, so it belongs before the first write.
 */
#include "Pixolet/codec/jpeg_enc_handle.h"

#include "Pixolet/codec/jpeg_mem.h"
#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_decoder.h"

namespace {

// The pointers are cleared because PrepareWrite reads a null coef as "no kind of input fixed yet",
// and because ReleaseState may come through here again later.
void ReleaseBlocks(JpegEncState* state) {
  CoefBlocks_Destroy(state->coef);
  CoefBlocks_Destroy(state->samples);
  state->coef = nullptr;
  state->samples = nullptr;
}

// Also runs on a half-built state, where members not yet created are still null from the zeroed
// allocation. The state goes last because it holds the pointers to everything else.
void ReleaseState(JpegEncState* state) {
  if (!state) return;
  ReleaseBlocks(state);
  QuantMulTables_Destroy(state->reciprocals);
  QuantMulTables_Destroy(state->divisors);
  JpegEncHuffState_Destroy(state->huff);
  HuffTableSet_Destroy(state->acTables);
  HuffTableSet_Destroy(state->dcTables);
  QuantTableSet_Destroy(state->quant);
  ColorTable_Destroy(state->color);
  JpegOutBuffer_Destroy(state->out);
  JpegMem_Free(0, state);
}

// The work stack must be set up before the table sets that are created on it. All creations are
// tried and then tested together; on a 0 the caller releases whichever succeeded.
int32_t CreateWorkObjects(JpegEncState* state) {
  WorkStack* stack = JpegEnc_Stack(state);
  if (!WorkStack_Init(state->stackBlock, kWorkStackBytes)) return 0;
  state->out = JpegOutBuffer_Create();
  state->color = ColorTable_Create();
  state->quant = QuantTableSet_Create(kMaxQuantTables, stack);
  state->dcTables = HuffTableSet_Create(kMaxHuffTables, stack);
  state->acTables = HuffTableSet_Create(kMaxHuffTables, stack);
  return state->out && state->color && state->quant && state->dcTables && state->acTables;
}

// Kept apart from CreateWorkObjects because the Huffman state is sized by componentCount, which is
// not set until JpegEnc_SetParameters has run.
int32_t CreateCodingObjects(JpegEncState* state) {
  state->huff = JpegEnc_CreateHuffState(state->componentCount);
  state->divisors = QuantMulTables_Create(kMaxQuantTables, JpegEnc_Stack(state));
  state->reciprocals = QuantMulTables_Create(kMaxQuantTables, JpegEnc_Stack(state));
  return state->huff && state->divisors && state->reciprocals;
}

// Builds the state; a failure answers its code and leaves *out NULL.
int32_t BuildState(Stream* stream, const JpegOutputOptions* options, int32_t expectedSize, int32_t width,
                   int32_t height, int32_t colorType, int32_t layout, int32_t quality, JpegEncState** out) {
  auto* state = static_cast<JpegEncState*>(JpegMem_Alloc(kJpegMemZeroInit, sizeof(JpegEncState)));
  if (!state) return kJpegNoMemory;
  // An unknown size is held as 0 with its flag set: a width of -1 gives width 0 and widthUnknown
  // 1.
  state->width = width > 0 ? width : 0;
  state->height = height > 0 ? height : 0;
  state->widthUnknown = width <= 0;
  state->heightUnknown = height <= 0;
  // The SOF offsets used by PatchSize count from the start of the picture, so a picture that
  // begins at byte 100 of the stream needs 100 added. A failed tell counts as 0.
  state->outputBase = Stream_Tell(stream) > 0 ? Stream_Tell(stream) : 0;
  int32_t result = kJpegOk;
  // Each step runs only when the ones before it succeeded, and the first failure picks the code.
  if (!CreateWorkObjects(state)) {
    result = kJpegNoMemory;
  } else if (!JpegStream_OpenOutput(&state->out->stream, stream, options, expectedSize)) {
    result = kJpegCannotOpen;
  } else if (!JpegEnc_SetParameters(state, colorType, layout, quality)) {
    result = kJpegCodingFailed;
  } else if (!CreateCodingObjects(state)) {
    result = kJpegNoMemory;
  } else if (!JpegEnc_SetStdHuffTables(state)) {
    result = kJpegCodingFailed;
  }
  if (result != kJpegOk) {
    ReleaseState(state);
    return result;
  }
  *out = state;
  return kJpegOk;
}

// 0 when the handle may take a write of `mode`; the first write creates
// the MCU's block buffers and fixes the kind of input.
int32_t PrepareWrite(JpegEncoder* handle, const void* data, int32_t mode) {
  if (!handle || !data) return kJpegBadArgument;
  if (!handle->started || !handle->state) return kJpegNotOpen;
  JpegEncState* state = handle->state;
  // A write of another kind is refused here, before AfterWrite can run, so the buffers of the
  // picture in progress stay.
  if (state->coef) return state->inputMode == mode ? kJpegOk : kJpegCodingFailed;
  state->coef = CoefBlocks_Create(state->colorType, state->layout, JpegEnc_Stack(state));
  state->samples = SampleBlocks_Create(state->blocksPerMcu, JpegEnc_Stack(state));
  if (!state->coef || !state->samples) {
    // One of the two may exist. Freeing both keeps the rule that a non-null coef means samples is
    // there too.
    ReleaseBlocks(state);
    return kJpegNoMemory;
  }
  state->inputMode = mode;
  return kJpegOk;
}

// Every write ends here once PrepareWrite has accepted it. After a failure the next write creates
// new buffers and may choose another kind of input.
int32_t AfterWrite(JpegEncState* state, int32_t result) {
  if (result != kJpegOk) ReleaseBlocks(state);
  return result;
}

// JPEG stores sizes high byte first: 600 is 0x0258 and goes out as 02 58.
int32_t PatchField(Stream* stream, int32_t offset, int32_t value) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return JpegFile_Seek(stream, offset, kJpegSeekStart) == 0 && JpegFile_Write(stream, 2, bytes) == 2;
}

// Writes the sizes that were unknown when the SOF was written, then puts
// the stream back at the end of the picture.
int32_t PatchSize(JpegEncState* state, Stream* stream) {
  if (!state->heightUnknown && !state->widthUnknown) return 1;
  // Taken before the patches move the stream, as it is the position to return to.
  const int32_t end = Stream_Tell(stream);
  int32_t ok = 1;
  // The &= does not short-circuit, so a failed height patch still lets the width patch and the
  // seek back be tried.
  if (state->heightUnknown) ok &= PatchField(stream, state->outputBase + state->heightOffset, state->height);
  if (state->widthUnknown && state->out->stream.kind == kJpegStreamFile)
    ok &= PatchField(stream, state->outputBase + state->widthOffset, state->width);
  if (end < 0 || JpegFile_Seek(stream, end, kJpegSeekStart) != 0) ok = 0;
  return ok;
}

// One bad entry rejects the table: 255 passes, 0 and 256 do not.
bool QuantTableValid(const QuantTable* table) {
  for (uint16_t value : table->values)
    if (value < 1 || value > 255) return false;
  return true;
}

// The quantiser ids index the source's tables, hence its count as the limit. The Huffman ids must
// be 0 or 1, the same range JpegEnc_EncodeMcu insists on.
bool SelectorsValid(const JpegTableGroup* group, int32_t quantCount) {
  for (int32_t c = 0; c < group->componentCount; ++c) {
    const JpegDecComponent& from = group->components[c];
    if (from.quantId < 0 || from.quantId >= quantCount || from.dcId < 0 || from.dcId > 1 || from.acId < 0 ||
        from.acId > 1)
      return false;
  }
  return true;
}

}  // namespace

int32_t JpegEnc_Start(JpegEncoder* handle, Stream* stream, const JpegOutputOptions* options, int32_t expectedSize,
                      int32_t width, int32_t height, int32_t colorType, int32_t layout, int32_t quality,
                      int32_t exact) {
  if (!handle || !stream || !options) return kJpegBadArgument;
  // A second start answers success without looking at the new arguments.
  if (handle->started) return kJpegOk;
  if (width > kJpegMaxDimension || height > kJpegMaxDimension) return kJpegBadArgument;
  JpegEncState* state = nullptr;
  if (const int32_t result =
          BuildState(stream, options, expectedSize, width, height, colorType, layout, quality, &state))
    return result;
  ColorTable_UseRgbToYcc(state->color);
  // The handle does not own the state yet, so it has to be released here.
  if (!JpegEnc_PrepareQuant(state, exact)) {
    ReleaseState(state);
    return kJpegCodingFailed;
  }
  // The handle changes only after everything has succeeded; a failed start leaves it as it was.
  handle->stream = stream;
  handle->state = state;
  handle->started = 1;
  return kJpegOk;
}

int32_t JpegEnc_WriteHeader(JpegEncoder* handle, const uint8_t* header, int32_t length) {
  if (!handle) return kJpegBadArgument;
  if (!handle->started || !handle->state) return kJpegNotOpen;
  return JpegEnc_WriteHeaders(handle->state, header, length) ? kJpegOk : kJpegCodingFailed;
}

int32_t JpegEnc_CopyTables(JpegEncoder* handle, const JpegTableGroup* group) {
  if (!handle || !group) return kJpegBadArgument;
  if (!handle->started || !handle->state) return kJpegNotOpen;
  const QuantTableSet* source = group->quant;
  JpegEncState* state = handle->state;
  if (!source || source->count < 1 || source->count > kMaxQuantTables) return kJpegBadArgument;
  // With a different number of components, such as a colour source for a grey picture, the
  // selectors cannot be matched and the encoder keeps its own.
  const bool selectors = group->components && group->componentCount == state->componentCount;
  if (selectors && !SelectorsValid(group, source->count)) return kJpegBadArgument;
  // Every table that will be used must be writable as one byte an entry
  // and usable as a divisor; nothing is copied otherwise.
  for (int32_t c = 0; c < state->componentCount; ++c) {
    // The id tested is the one that will be in force afterwards: the source's, or the encoder's
    // own when selectors are not taken.
    const int32_t id = selectors ? group->components[c].quantId : state->components[c].quantId;
    if (id >= source->count || !QuantTableValid(source->tables[id])) return kJpegBadArgument;
  }
  state->quant->defined = source->defined;
  // Tables from source->count upward keep their values.
  for (int32_t t = 0; t < source->count; ++t) {
    JpegMem_Copy(state->quant->tables[t]->values, source->tables[t]->values, sizeof(QuantTable::values));
    state->quant->tables[t]->written = 0;
  }
  if (!selectors) {
    // The divisors follow the copied tables, so that what the DQT states
    // is what the coefficients were divided by.
    JpegEnc_PrepareQuant(state, state->exact);
    // Unlike the earlier error returns, this one comes after the tables were replaced; it reports
    // that the selectors were not taken.
    return kJpegBadArgument;
  }
  for (int32_t c = 0; c < state->componentCount; ++c) {
    JpegEncComponent& to = state->components[c];
    to.quantId = group->components[c].quantId;
    to.dcId = group->components[c].dcId;
    to.acId = group->components[c].acId;
  }
  return JpegEnc_PrepareQuant(state, 0) ? kJpegOk : kJpegCodingFailed;
}

int32_t JpegEnc_WriteRows(JpegEncoder* handle, const uint8_t* pixels, int32_t width, int32_t rows, int32_t stride) {
  if (const int32_t result = PrepareWrite(handle, pixels, kJpegInputRows)) return result;
  JpegEncState* state = handle->state;
  // In 64 bits, since a large width times 3 would overflow 32. A B,G,R row of 5 pixels needs 15
  // bytes.
  const int64_t rowBytes = static_cast<int64_t>(width) * (state->colorType == kJpegColorGrey ? 1 : 3);
  // A single row never steps by the stride, so its value is not checked then.
  if (rows > 1 && stride < rowBytes) return AfterWrite(state, kJpegBadArgument);
  return AfterWrite(state, JpegEnc_EncodeRows(state, pixels, width, rows, stride));
}

int32_t JpegEnc_WritePlanes(JpegEncoder* handle, const uint8_t* const* planes, int32_t width, int32_t rows,
                            const int32_t* strides) {
  // Tested before PrepareWrite, so a missing array does not cost the buffers already in use.
  if (!strides) return kJpegBadArgument;
  if (const int32_t result = PrepareWrite(handle, planes, kJpegInputPlanes)) return result;
  JpegEncState* state = handle->state;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    // Rounds the subsampled width up: for width 5, h 1 and maxH 2 it is (5 + 1) / 2 = 3 samples.
    const int64_t planeWidth = (static_cast<int64_t>(width) * component.h + state->maxH - 1) / state->maxH;
    if (!planes[c] || (rows > 1 && strides[c] < planeWidth)) return AfterWrite(state, kJpegBadArgument);
  }
  if (!JpegEnc_PrepareQuant(state, state->exact)) return AfterWrite(state, kJpegCodingFailed);
  return AfterWrite(state, JpegEnc_EncodePlanar(state, planes, width, rows, strides));
}

int32_t JpegEnc_WriteBlocks(JpegEncoder* handle, const int16_t* blocks, int32_t width, int32_t rows, int32_t stride,
                            int32_t blocksPerMcu) {
  if (const int32_t result = PrepareWrite(handle, blocks, kJpegInputBlocks)) return result;
  JpegEncState* state = handle->state;
  // Counts the MCUs across the whole picture, not across the width argument. Width 100 with maxH 2
  // gives 115 / 16 = 7 MCUs; at 6 blocks each a row takes 7 * 6 * 64 * 2 = 5376 bytes.
  const int64_t mcuColumns = (static_cast<int64_t>(state->width) + 8 * state->maxH - 1) / (8 * state->maxH);
  const int64_t rowBytes = mcuColumns * state->blocksPerMcu * kJpegBlockSize * 2;
  // The stride leads from one MCU row to the next, so it matters only above 8 * maxV rows.
  if (width < 0 || rows < 0 || width > state->width || rows > state->height || blocksPerMcu != state->blocksPerMcu ||
      (rows > 8 * state->maxV && stride < rowBytes))
    return AfterWrite(state, kJpegCodingFailed);
  return AfterWrite(state, JpegEnc_EncodeCoefficients(state, blocks, width, rows, stride));
}

int32_t JpegEnc_Finish(JpegEncoder* handle) {
  if (!handle || !handle->started || !handle->state) return kJpegOk;
  JpegEncState* state = handle->state;
  // The order is fixed: pending bits go out before the EOI marker, and the buffer is emptied
  // before PatchSize seeks in the stream. Each call stands left of "&& ok", so it runs even after
  // an earlier failure.
  int32_t ok = JpegEnc_FlushBits(state);
  ok = JpegEnc_WriteEoi(state) && ok;
  ok = JpegOutBuffer_Finish(state->out) && ok;
  if (ok) ok = PatchSize(state, handle->stream);
  // Released on failure too, so the handle can be started again either way.
  ReleaseState(state);
  handle->state = nullptr;
  handle->stream = nullptr;
  handle->started = 0;
  return ok ? kJpegOk : kJpegCodingFailed;
}

// ---- starting from an open decoder (lossless transforms) -------------------
int32_t JpegEnc_StartFromDecoder(JpegEncoder* handle, JpegDecoder* decoder, Stream* stream,
                                 const JpegOutputOptions* options, int32_t expectedSize) {
  if (!handle || !decoder || !stream || !options) return kJpegBadArgument;
  if (!decoder->open || !decoder->state) return kJpegNotOpen;
  const JpegDecState* source = decoder->state;
  // Checked here because JpegEnc_Start would take a size of 0 or less as unknown instead of
  // refusing it.
  if (source->width < 1 || source->width > kJpegMaxDimension || source->height < 1 ||
      source->height > kJpegMaxDimension)
    return kJpegBadArgument;
  return JpegEnc_Start(handle, stream, options, expectedSize, source->width, source->height, source->colorType,
                       source->chromaLayout, 100, 0);
}

int32_t JpegEnc_SetProgress(JpegDecoder* decoder, JpegEncoder* handle, JpegProgressFn fn, void* user) {
  // The decoder is only tested for null. A null fn is refused, so a stored function cannot be
  // removed this way.
  if (!decoder || !handle || !fn) return kJpegCodingFailed;
  if (!handle->started || !handle->state) return kJpegNotOpen;
  handle->state->progress = fn;
  handle->state->progressUser = user;
  return kJpegOk;
}
