// Front end of the own JPEG decoder: opening and closing, queries, the
// alignment of rectangles to the MCU grid, buffer layouts and the entry
// points of the region decodes, whose loops live in jpeg_dec_engine.cpp.
#include <algorithm>
#include <cstdint>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_decoder.h"
#include "Pixolet/codec/jpeg_mem.h"
#include "Pixolet/framework/plat_alloc.h"

namespace {

// Rounds a quotient up, for a not negative and b above zero: CeilDiv(17, 8) is 24 / 8 = 3, and
// CeilDiv(0, 8) is 0.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }
// Next multiple of four, used for row strides: 5 becomes 8, while 8 stays 8.
int32_t Round4(int32_t n) { return (n + 3) & ~3; }

// A decoder filled with zeros counts as closed, so a fresh struct can be tested before
// JpegDec_Open has run on it.
bool IsOpen(const JpegDecoder* decoder) { return decoder && decoder->open && decoder->state; }

// The pointers are cleared because the decoder stays open after a failed decode:
// PrepareSampleDecode tests coefBlocks to see whether it must create the blocks again.
void FreeDecodeBuffers(JpegDecState* state) {
  CoefBlocks_Destroy(state->sampleBlocks);
  CoefBlocks_Destroy(state->coefBlocks);
  state->sampleBlocks = nullptr;
  state->coefBlocks = nullptr;
}

// Also takes a half-built state from a failed open. The state was allocated zero-filled, so
// members that were not reached are null. The state itself goes last, since all the other pointers
// are read from it.
void FreeState(JpegDecState* state) {
  if (!state) return;
  FreeDecodeBuffers(state);
  McuIndex_Destroy(state->mcuIndex);
  QuantMulTables_Destroy(state->multipliers);
  JpegDec_DestroyHuffState(state->huffState);
  // The colour record lies inside its own arena, so destroying the arena releases the record too.
  // The test is needed because the arena pointer is read out of the record.
  if (state->colorTables) JpegArena_Destroy(state->colorTables->arena);
  QuantTableSet_Destroy(state->tables.quant);
  JpegMem_FreeTableSet(state->tables.dc);
  JpegMem_FreeTableSet(state->tables.ac);
  JpegInBuffer_Destroy(state->input);
  JpegMem_Free(0, state->scratchBlock);
  JpegMem_Free(0, state);
}

// The arena is sized for this one record, and the record keeps the arena's pointer, so FreeState
// needs nothing else to release both.
JpegDecColorTables* CreateColorTables() {
  const int32_t bytes = JpegArena_Round(static_cast<int32_t>(sizeof(JpegDecColorTables)));
  JpegArena* arena = JpegArena_Create(bytes);
  if (!arena) return nullptr;
  auto* record = static_cast<JpegDecColorTables*>(JpegArena_Alloc(arena, bytes));
  record->arena = arena;
  return record;
}

// Step 3 of opening: scratch, input buffer, table sets, colour tables.
bool CreateWorkspace(JpegDecState* state) {
  // The work stack is set up inside the raw block, so scratch and scratchBlock hold the same
  // address: one is used for work, the other for freeing. It has to come first, because the table
  // sets below are created with it.
  state->scratchBlock = JpegMem_Alloc(kJpegMemZeroInit, kWorkStackBytes);
  if (!state->scratchBlock || !WorkStack_Init(state->scratchBlock, kWorkStackBytes)) return false;
  state->scratch = static_cast<WorkStack*>(state->scratchBlock);
  state->inputBufferSize = kJpegInBufferBytes;
  state->input = JpegInBuffer_Create(kJpegInBufferBytes);
  state->tables.dc = HuffTableSet_Create(kMaxHuffTables, state->scratch);
  state->tables.ac = HuffTableSet_Create(kMaxHuffTables, state->scratch);
  state->tables.quant = QuantTableSet_Create(kMaxQuantTables, state->scratch);
  // The back pointer lets a holder of the table group, as JpegDec_GetTables hands it out, reach
  // the state it belongs to.
  state->tables.state = state;
  state->colorTables = CreateColorTables();
  // The results are tested together at the end; whatever was created before a failure stays in the
  // state for FreeState.
  return state->input && state->tables.dc && state->tables.ac && state->tables.quant && state->colorTables;
}

// Step 8: the buffers of the scan.
bool CreateScanBuffers(JpegDecState* state, int32_t budget) {
  // Runs only after the markers and the MCU layout are known, because component counts, picture
  // size and sampling maxima set the sizes here.
  state->huffState = JpegDec_CreateHuffState(state->scanComponentCount);
  state->multipliers = QuantMulTables_Create(state->scanComponentCount, state->scratch);
  state->mcuIndex = McuIndex_Create(state->width, state->height, state->maxH, state->maxV, state->componentCount,
                                    budget, state->scratch);
  return state->huffState && state->multipliers && state->mcuIndex;
}

// Runs the steps of opening in their order of need and returns at the first failure without
// cleaning up: JpegDec_Open frees the state and resets the decoder fields that may already be set.
int32_t OpenState(JpegDecoder* decoder, JpegDecState* state, Stream* stream, const JpegInputOptions* options,
                  int32_t budget) {
  if (!CreateWorkspace(state)) return kJpegNoMemory;
  // Offsets in the file are absolute: read it from its first byte.
  if (JpegFile_Seek(stream, 0, kJpegSeekStart) != 0) return kJpegCannotOpen;
  if (!JpegStream_OpenInput(&state->input->stream, stream, options)) return kJpegCannotOpen;
  decoder->stream = stream;
  // A picture needs its scan: EOI before SOS leaves nothing to decode.
  if (!JpegDec_ReadMarkers(state) || state->scanCount == 0) return kJpegBadMarkers;
  // The layout gives the sampling maxima for the MCU index and the block-to-component map that
  // JpegDec_SetupHuffTables walks, so it precedes both.
  if (!JpegDec_SetupMcuLayout(state)) return kJpegCodingFailed;
  state->randomAccess = 1;
  if (!CreateScanBuffers(state, budget)) return kJpegNoMemory;
  // Fills the tables inside huffState, which CreateScanBuffers has just made.
  if (!JpegDec_SetupHuffTables(state)) return kJpegBadMarkers;
  // The start is a byte offset in the file; the entropy layer multiplies it by 8 when it goes back
  // to the beginning of the scan.
  McuIndex_SetScanStart(state->mcuIndex, state->scanDataStart);
  // Both fields must be set before JpegDec_SetScale, which returns kJpegNotOpen for a decoder that
  // fails IsOpen.
  decoder->open = 1;
  decoder->state = state;
  JpegDec_InitColorTables(state->colorTables);
  JpegSize scale = {1, 1};
  const int32_t result = JpegDec_SetScale(decoder, &scale);
  JpegDec_FillMultipliers(state);  // a missing table fails the decodes, not the open
  return result;
}

// Null arguments are reported before the open state is looked at, so a null buffer on a closed
// decoder gives kJpegBadArgument. When this returns false, the caller returns the code directly,
// as there may be no state to hand to Finish.
bool CheckDecode(JpegDecoder* decoder, const void* rect, const void* buffer, int32_t* result) {
  *result = !decoder || !rect || !buffer ? kJpegBadArgument : (!IsOpen(decoder) ? kJpegNotOpen : kJpegOk);
  return *result == kJpegOk;
}

// The callers pass the aligned region, not the rectangle that was asked for, so the buffer is
// measured against what will be written.
bool FitsRegion(const Rect& r, int32_t width, int32_t height) {
  return width >= r.right - r.left && height >= r.bottom - r.top;
}

// Coefficient and sample blocks for a planar or row decode at the scale.
int32_t PrepareSampleDecode(JpegDecState* state) {
  // Coefficient blocks are kept from one successful decode to the next, while the sample blocks
  // are replaced on every call.
  if (!state->coefBlocks) state->coefBlocks = CoefBlocks_Create(state->colorType, state->chromaLayout, state->scratch);
  CoefBlocks_Destroy(state->sampleBlocks);
  state->sampleBlocks = SampleBlocks_Create(state->blocksPerMcu, state->scratch);
  if (!state->coefBlocks || !state->sampleBlocks) return kJpegNoMemory;
  // This is where a quantisation table that was missing at open time becomes an error, since
  // JpegDec_Open ignores the same result.
  return JpegDec_FillMultipliers(state) ? kJpegOk : kJpegCodingFailed;
}

// Passes the result through, so an entry point can end in one expression. A failure drops the
// decode buffers but leaves the decoder open; a success keeps them for the next call.
int32_t Finish(JpegDecState* state, int32_t result) {
  if (result != kJpegOk) FreeDecodeBuffers(state);
  return result;
}

}  // namespace

// The record lives in its arena, so only the arena is destroyed. Null is accepted and also returns
// 1.
int32_t JpegMem_FreeTableSet(HuffTableSet* record) {
  if (record) JpegArena_Destroy(record->arena);
  return 1;
}

// Allocates and opens a decoder that the caller later releases with JpegDec_Destroy. Once out
// itself is known to be valid, it is null on each failure, so it never points to a freed decoder.
ResultCode JpegDec_OpenStream(Stream* stream, JpegDecoder** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  if (!stream) return kResultBadArgument;
  auto* decoder = static_cast<JpegDecoder*>(Plat_Alloc(nullptr, sizeof(JpegDecoder)));
  if (!decoder) return kResultNoMemory;
  // JpegDec_Open returns at once when the open flag is set, so the fresh memory must read as
  // closed.
  JpegMem_Fill(decoder, 0, sizeof(JpegDecoder));
  const JpegInputOptions none = {};
  const int32_t result = JpegDec_Open(decoder, stream, &none, kJpegDecIndexBudget);
  // A failed JpegDec_Open has already freed its state, which leaves just the struct to free here.
  // After a success, JpegDec_Destroy has to be used instead.
  if (result != kJpegOk) {
    Plat_Free(nullptr, decoder);
    return JpegCodec_MapResult(result);
  }
  JpegDec_SetIdctMode(decoder, 1);
  const int32_t bits = JpegDec_GetBitsPerPixel(decoder);
  // Bits are components times precision: one component of 8 bits gives 8 and three give 24. Four
  // components give 32 and are refused.
  if (bits != 8 && bits != 24) {
    JpegDec_Destroy(decoder);
    return kResultNotSupported;
  }
  *out = decoder;
  return kResultOk;
}

// Opens into a struct the caller owns. A decoder that is already open is left as it is and reports
// success, so the stream and options of that call are ignored.
int32_t JpegDec_Open(JpegDecoder* decoder, Stream* stream, const JpegInputOptions* options, int32_t indexBudget) {
  if (!decoder || !stream || !options) return kJpegBadArgument;
  if (decoder->open) return kJpegOk;
  // Zero filling matters for more than defaults: FreeState relies on it when opening stops
  // halfway.
  auto* state = static_cast<JpegDecState*>(JpegMem_Alloc(kJpegMemZeroInit, sizeof(JpegDecState)));
  if (!state) return kJpegNoMemory;
  const int32_t result = OpenState(decoder, state, stream, options, indexBudget);
  if (result != kJpegOk) {
    FreeState(state);
    // OpenState may have set these fields before it failed, so they are reset to keep the decoder
    // from pointing at the freed state.
    decoder->open = 0;
    decoder->state = nullptr;
    decoder->stream = nullptr;
    return result;
  }
  // Accurate mode is the default after opening; JpegDec_SetIdctMode can change it later.
  state->accurateIdct = 1;
  return kJpegOk;
}

// Can be called twice: the zero fill clears the open flag, so the second call returns at the first
// test. The struct itself remains the caller's, and can be opened again.
int32_t JpegDec_Close(JpegDecoder* decoder) {
  if (!decoder || !decoder->open) return kJpegOk;
  FreeState(decoder->state);
  JpegMem_Fill(decoder, 0, sizeof(JpegDecoder));
  return kJpegOk;
}

// Closes the decoder and frees the struct with Plat_Free, so it fits structs that came from
// Plat_Alloc, as in JpegDec_OpenStream. For a struct held elsewhere, JpegDec_Close is the matching
// call.
void JpegDec_Destroy(JpegDecoder* decoder) {
  if (!decoder) return;
  JpegDec_Close(decoder);
  Plat_Free(nullptr, decoder);
}

// Returns the same pointer after checking that it is open; nothing is copied or counted, so there
// is still one decoder to destroy.
ResultCode JpegDec_GetHandle(JpegDecoder* decoder, JpegDecoder** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  if (!IsOpen(decoder)) return kResultBadArgument;
  *out = decoder;
  return kResultOk;
}

// Gives the full-resolution size whatever the scale is; JpegDec_GetScaledSize applies the scale.
// On failure out holds zeros.
int32_t JpegDec_GetSize(const JpegDecoder* decoder, JpegSize* out) {
  if (!out) return kJpegBadArgument;
  *out = {};
  if (!decoder) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  *out = {decoder->state->width, decoder->state->height};
  return kJpegOk;
}

// Each output may be null. Those given are zeroed first, so a failed call leaves no old values
// behind.
ResultCode JpegDec_GetInfo(const JpegDecoder* decoder, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (bitsPerPixel) *bitsPerPixel = 0;
  if (!IsOpen(decoder)) return kResultBadArgument;
  JpegSize size = {};
  const int32_t result = JpegDec_GetSize(decoder, &size);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  if (width) *width = size.width;
  if (height) *height = size.height;
  if (bitsPerPixel) *bitsPerPixel = JpegDec_GetBitsPerPixel(decoder);
  return kResultOk;
}

// Describes the coded picture, not an output buffer. Without a state the answer is -1, which the
// check in JpegDec_OpenStream would refuse as well.
int32_t JpegDec_GetBitsPerPixel(const JpegDecoder* decoder) {
  if (!decoder || !decoder->state) return -1;
  return decoder->state->componentCount * decoder->state->precision;
}

// 255 stands for "no state" here, while JpegDec_GetChromaLayout answers 0 in that case.
int32_t JpegDec_GetColorType(const JpegDecoder* decoder) {
  return decoder && decoder->state ? decoder->state->colorType : 255;
}

int32_t JpegDec_GetChromaLayout(const JpegDecoder* decoder) {
  return decoder && decoder->state ? decoder->state->chromaLayout : 0;
}

// An MCU spans 8 pixels per unit of the largest sampling factor: maxH 2 and maxV 1 give 16 by 8.
// The size is in full-resolution pixels.
int32_t JpegDec_GetMcuSize(const JpegDecoder* decoder, JpegSize* out) {
  if (!out) return kJpegBadArgument;
  *out = {};
  if (!decoder) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  const JpegDecState* state = decoder->state;
  if (state->maxH <= 0 || state->maxV <= 0) return kJpegCodingFailed;
  *out = {8 * state->maxH, 8 * state->maxV};
  return kJpegOk;
}

int32_t JpegDec_GetScale(const JpegDecoder* decoder, JpegSize* out) {
  if (!out) return kJpegBadArgument;
  *out = {};
  if (!decoder) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  *out = {decoder->scaleX, decoder->scaleY};
  return kJpegOk;
}

// The scale is a divisor, equal on both axes and limited to 1, 2, 4 or 8. It is stored twice: the
// queries and the alignment read the decoder's copy, and the state carries its own.
int32_t JpegDec_SetScale(JpegDecoder* decoder, JpegSize* scale) {
  if (!decoder || !scale) return kJpegBadArgument;
  const int32_t s = scale->width;
  if (s != scale->height || (s != 1 && s != 2 && s != 4 && s != 8)) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  decoder->scaleX = decoder->scaleY = s;
  decoder->state->scaleX = decoder->state->scaleY = s;
  return kJpegOk;
}

// Rounds up, so a partial last pixel still counts: a width of 1001 at scale 8 gives 1008 / 8 =
// 126.
int32_t JpegDec_GetScaledSize(const JpegDecoder* decoder, JpegSize* out) {
  if (!out) return kJpegBadArgument;
  *out = {};
  if (!decoder) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  if (decoder->scaleX <= 0 || decoder->scaleY <= 0) return kJpegCodingFailed;
  *out = {CeilDiv(decoder->state->width, decoder->scaleX), CeilDiv(decoder->state->height, decoder->scaleY)};
  return kJpegOk;
}

// The pointer leads into the state, so it is valid only until the decoder is closed.
JpegTableGroup* JpegDec_GetTables(JpegDecoder* decoder) { return IsOpen(decoder) ? &decoder->state->tables : nullptr; }

int32_t JpegDec_SetProgress(JpegDecoder* decoder, JpegProgressFn fn, void* user) {
  if (!decoder) return kJpegCodingFailed;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  decoder->state->progressFn = fn;
  decoder->state->progressUser = user;
  return kJpegOk;
}

// Any value other than zero is stored as 1.
int32_t JpegDec_SetIdctMode(JpegDecoder* decoder, int32_t accurate) {
  if (!IsOpen(decoder)) return kJpegBadArgument;
  decoder->state->accurateIdct = accurate ? 1 : 0;
  return kJpegOk;
}

// Grows the rectangle outwards to whole MCUs and clips it to the picture, in full-resolution
// pixels and without the scale. With MCUs 16 wide and a picture 100 wide, 20 to 50 becomes 16 to
// 64. JpegDec_AlignRectToMcu works the other way and moves the edges inwards.
ResultCode JpegDec_AlignRect(const JpegDecoder* decoder, const Rect* source, Rect* out) {
  if (!source || !out || !IsOpen(decoder)) return kResultBadArgument;
  const JpegDecState* state = decoder->state;
  const int32_t mw = 8 * state->maxH, mh = 8 * state->maxV;
  Rect r = *source;
  r.left -= r.left % mw;
  r.top -= r.top % mh;
  if (r.right % mw != 0) r.right += mw - r.right % mw;
  if (r.bottom % mh != 0) r.bottom += mh - r.bottom % mh;
  // Clipping comes after the rounding, which can step past the picture: a right edge of 97 rounds
  // to 112 and is cut back to 100.
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, state->width);
  r.bottom = std::min(r.bottom, state->height);
  *out = r;
  return kResultOk;
}

namespace {

// One axis of JpegDec_AlignRectToMcu: [lo, hi) scaled by s, in MCUs of m
// over a picture of size n, back in full-resolution pixels.
void AlignAxis(int32_t* lo, int32_t* hi, int32_t s, int32_t m, int32_t n) {
  // The products are formed in 64 bits, so a large coordinate times the scale cannot overflow
  // before it is capped at n.
  const int64_t low = std::min<int64_t>(int64_t{*lo} * s, n), high = std::min<int64_t>(int64_t{*hi} * s, n);
  // The start rounds up, so an MCU cut by the left or top edge is left out.
  const int64_t first = low <= 0 ? 0 : (low + m - 1) / m;
  const int64_t lastFull = int64_t{n / m} * m;
  // The end rounds down inside the picture, but up once it reaches the last whole MCU boundary, so
  // that a partial MCU at the border can still be had. With m 16 and n 100 that boundary is 96: an
  // end of 50 gives 3 MCUs or 48, an end of 98 gives 7, capped to 100 below.
  const int64_t end = high < 0 ? 0 : (high < lastFull ? high / m : (high + m - 1) / m);
  const int64_t a = std::min<int64_t>(first * m, n);
  // The end is never less than the start: 18 to 30 with m 16 would give 32 and 16, and becomes the
  // empty range 32 to 32.
  const int64_t b = std::max(std::min<int64_t>(end * m, n), a);
  *lo = static_cast<int32_t>(a);
  *hi = static_cast<int32_t>(b);
}

// Shared by both alignments: takes a rectangle in pixels scaled by s and leaves it in
// full-resolution pixels. The rectangle is changed only on success.
int32_t AlignToGrid(const JpegDecoder* decoder, Rect* rect, int32_t s) {
  if (!decoder || !rect) return kJpegBadArgument;
  if (!IsOpen(decoder)) return kJpegNotOpen;
  const JpegDecState* state = decoder->state;
  const int32_t mw = 8 * state->maxH, mh = 8 * state->maxV;
  if (mw <= 0 || mh <= 0 || s <= 0) return kJpegCodingFailed;
  AlignAxis(&rect->left, &rect->right, s, mw, state->width);
  AlignAxis(&rect->top, &rect->bottom, s, mh, state->height);
  return kJpegOk;
}

}  // namespace

int32_t JpegDec_AlignRectToMcu(const JpegDecoder* decoder, Rect* rect) {
  // A null decoder gives scale 0 here, but AlignToGrid rejects the null before it looks at s, so
  // the divisions below are reached only with a positive scale.
  const int32_t s = decoder ? decoder->scaleX : 0;
  const int32_t result = AlignToGrid(decoder, rect, s);
  if (result != kJpegOk) return result;
  // Back to scaled pixels. Edges on the MCU grid divide evenly, because the scale divides 8 and an
  // MCU side is a multiple of 8.
  rect->left /= s;
  rect->top /= s;
  rect->right /= s;
  rect->bottom /= s;
  return kJpegOk;
}

// Coefficients exist at full resolution only, so the decoder's scale is left out by passing 1.
int32_t JpegDec_AlignRectToBlocks(const JpegDecoder* decoder, Rect* rect) { return AlignToGrid(decoder, rect, 1); }

// Tells a caller how large the buffers for one kind of decode must be. Sizes follow from the
// aligned region, which can be smaller than the rectangle given; planar matters only for the
// planes kind.
int32_t JpegDec_GetBufferLayout(JpegDecoder* decoder, const Rect* rect, int32_t kind, int32_t planar,
                                DecodeLayout* out) {
  if (!decoder || !rect || !out) return kJpegBadArgument;
  *out = {};
  if (!IsOpen(decoder)) return kJpegNotOpen;
  const JpegDecState* state = decoder->state;
  // Aligns a copy, so the caller's rectangle is unchanged.
  Rect r = *rect;
  const int32_t result = kind == kJpegDecodeCoefficients ? JpegDec_AlignRectToBlocks(decoder, &r)
                                                         : JpegDec_AlignRectToMcu(decoder, &r);
  if (result != kJpegOk) return result;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  out->blocksPerMcu = state->blocksPerMcu;
  out->width = w;
  out->height = h;
  out->planeCount = 1;
  if (kind == kJpegDecodeCoefficients) {
    out->planar = 1;
    // For coefficients the plane is counted in MCUs, not in pixels, and a partial MCU at the
    // border takes a full place.
    out->planeWidth[0] = CeilDiv(w, 8 * state->maxH);
    out->planeHeight[0] = CeilDiv(h, 8 * state->maxV);
    // Bytes for one row of MCUs, at two bytes a coefficient: 6 blocks per MCU, 4 MCUs and 64
    // coefficients give 3072.
    out->planeStride[0] = state->blocksPerMcu * out->planeWidth[0] * kJpegBlockSize * 2;
  } else if (kind == kJpegDecodePlanes && planar) {
    out->planar = 1;
    out->planeWidth[0] = w;
    out->planeHeight[0] = h;
    if (state->colorType == kJpegColorYcc) {
      const int32_t layout = state->chromaLayout;
      // The range test relies on the layout constants lying between kChroma420 and kChroma444.
      if (layout < kChroma420 || layout > kChroma444) return kJpegBadArgument;
      out->planeCount = 3;
      // 4:2:0 halves both axes, 4:2:2 the width and 4:4:0 the height, rounding up: a 33 by 17
      // region has 17 by 9 chroma planes under 4:2:0.
      const int32_t cw = layout == kChroma420 || layout == kChroma422 ? CeilDiv(w, 2) : w;
      const int32_t chh = layout == kChroma420 || layout == kChroma440 ? CeilDiv(h, 2) : h;
      for (int32_t c = 1; c < 3; ++c) {
        out->planeWidth[c] = cw;
        out->planeHeight[c] = chh;
      }
    }
    for (int32_t c = 0; c < out->planeCount; ++c) out->planeStride[c] = Round4(out->planeWidth[c]);
  } else if (kind == kJpegDecodeRows) {
    const bool grey = state->colorType == kJpegColorGrey;
    out->planar = grey ? 1 : 0;
    out->planeWidth[0] = w;
    out->planeHeight[0] = h;
    // Interleaved colour takes three bytes a pixel before the rounding: 5 pixels make 15 bytes and
    // a stride of 16.
    out->planeStride[0] = Round4(grey ? w : 3 * w);
  } else {
    return kJpegBadArgument;
  }
  for (int32_t c = 0; c < out->planeCount; ++c) out->planeSize[c] = out->planeStride[c] * out->planeHeight[c];
  return kJpegOk;
}

// Aligns the region, checks the buffer against it, prepares the blocks and then runs the row loop.
// Grey pictures write one byte a pixel, others three. Errors found after the argument check go
// through Finish, which frees the decode buffers.
int32_t JpegDec_DecodeRgb(JpegDecoder* decoder, const Rect* rect, uint8_t* buffer, int32_t bufferWidth,
                          int32_t bufferHeight, int32_t stride) {
  int32_t result = kJpegOk;
  if (!CheckDecode(decoder, rect, buffer, &result)) return result;
  JpegDecState* state = decoder->state;
  Rect r = *rect;
  if ((result = JpegDec_AlignRectToMcu(decoder, &r)) != kJpegOk) return Finish(state, result);
  const int32_t pixelBytes = state->colorType == kJpegColorGrey ? 1 : 3;
  // Rows of the buffer must not overlap: each holds bufferWidth pixels.
  if (!FitsRegion(r, bufferWidth, bufferHeight) || int64_t{stride} < int64_t{bufferWidth} * pixelBytes)
    return Finish(state, kJpegCodingFailed);
  if ((result = PrepareSampleDecode(state)) != kJpegOk) return Finish(state, result);
  state->decodeKind = kJpegDecodeRows;
  return Finish(state, JpegDec_RowLoop(state, &r, buffer, stride));
}

// Expects one plane pointer and one stride for each component of the scan, so a grey picture needs
// just the first.
int32_t JpegDec_DecodeYuv(JpegDecoder* decoder, const Rect* rect, uint8_t* const* planes, int32_t bufferWidth,
                          int32_t bufferHeight, const int32_t* strides) {
  int32_t result = kJpegOk;
  if (!CheckDecode(decoder, rect, planes, &result)) return result;
  if (!strides) return kJpegBadArgument;
  JpegDecState* state = decoder->state;
  for (int32_t c = 0; c < state->scanComponentCount; ++c)
    if (!planes[c]) return kJpegBadArgument;
  Rect r = *rect;
  if ((result = JpegDec_AlignRectToMcu(decoder, &r)) != kJpegOk) return Finish(state, result);
  if (!FitsRegion(r, bufferWidth, bufferHeight)) return Finish(state, kJpegCodingFailed);
  for (int32_t c = 0; c < state->scanComponentCount; ++c) {
    // The stride must cover the component's share of the buffer width: h 1 under maxH 2 with a
    // width of 33 needs 17 bytes.
    const int32_t planeWidth = CeilDiv(state->scanComponents[c]->h * bufferWidth, state->maxH);
    if (strides[c] < planeWidth) return Finish(state, kJpegCodingFailed);
  }
  if ((result = PrepareSampleDecode(state)) != kJpegOk) return Finish(state, result);
  state->decodeKind = kJpegDecodePlanes;
  return Finish(state, JpegDec_PlanarLoop(state, &r, planes, bufferWidth, bufferHeight, strides));
}

// Hands out coefficients without turning them into samples, so it skips PrepareSampleDecode and
// needs neither its blocks nor the multipliers.
int32_t JpegDec_DecodeCoefficients(JpegDecoder* decoder, const Rect* rect, int16_t* buffer, int32_t bufferWidth,
                                   int32_t bufferHeight, int32_t stride, int32_t blocksPerMcu) {
  int32_t result = kJpegOk;
  if (!CheckDecode(decoder, rect, buffer, &result)) return result;
  JpegDecState* state = decoder->state;
  Rect r = *rect;
  if ((result = JpegDec_AlignRectToBlocks(decoder, &r)) != kJpegOk) return Finish(state, result);
  const int32_t columns = CeilDiv(r.right - r.left, 8 * state->maxH);
  // One row of MCUs must fit the stride in bytes, the same measure JpegDec_GetBufferLayout
  // returns. The product is taken in 64 bits to keep it from overflowing.
  const bool strideFits = int64_t{stride} >= int64_t{columns} * state->blocksPerMcu * kJpegBlockSize * 2;
  // Width and height are still given in pixels here. The block count must match exactly, since it
  // fixes where each MCU starts in a row.
  if (!FitsRegion(r, bufferWidth, bufferHeight) || blocksPerMcu != state->blocksPerMcu || !strideFits)
    return Finish(state, kJpegCodingFailed);
  state->decodeKind = kJpegDecodeCoefficients;
  return Finish(state, JpegDec_CoefficientLoop(state, &r, buffer, stride));
}
