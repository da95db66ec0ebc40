// Main loops of the own JPEG encoder: one call codes a band of MCU rows
// from rows, planes or coefficient blocks, clipped to the picture, and
// reports progress before each MCU row.
#include <algorithm>

#include "Pixolet/codec/jpeg_enc_state.h"

namespace {

constexpr int32_t kBlockSide = 8;

struct CallGeometry {
  int32_t mcuColumns;
  int32_t mcuRows;
  int32_t width;  // picture columns coded
  int32_t rows;   // picture rows of this call
  int32_t mcuWidth, mcuHeight;
};

// Settles the picture rows of a call. An unknown width grows to the
// widest write, an unknown height by the rows of every write. A write
// narrower than the picture would leave MCUs uncoded: refused with 8.
int32_t PrepareCall(JpegEncState* state, int32_t width, int32_t rows, CallGeometry* call) {
  if (width <= 0 || rows < 0) return kJpegCodingFailed;
  if (state->widthUnknown) state->width = std::max(state->width, width);
  if (width < state->width) return kJpegCodingFailed;
  const int64_t remaining = state->heightUnknown ? rows : static_cast<int64_t>(state->height) - state->rowsDone;
  if (state->heightUnknown) {
    if (rows > kJpegMaxDimension - state->height) return kJpegCodingFailed;
    state->height += rows;
  }
  call->mcuWidth = kBlockSide * state->maxH;
  call->mcuHeight = kBlockSide * state->maxV;
  call->width = state->width;
  call->rows = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(rows, remaining), 0, rows));
  // Only the band that ends the picture may stop inside an MCU row: a
  // part row in the middle would add an MCU row the frame does not have.
  if (!state->heightUnknown && call->rows % call->mcuHeight != 0 && call->rows < remaining) return kJpegCodingFailed;
  call->mcuColumns = (call->width + call->mcuWidth - 1) / call->mcuWidth;
  call->mcuRows = (call->rows + call->mcuHeight - 1) / call->mcuHeight;
  return kJpegOk;
}

int32_t Progress(JpegEncState* state, int32_t done, int32_t total) {
  return state->progress ? state->progress(done, total, state->progressUser) : 0;
}

// DCT, quantisation and coding of the MCU in the sample blocks.
int32_t CodeSampleBlocks(JpegEncState* state, int32_t* work) {
  int16_t* coefficients[kMaxMcuBlocks];
  for (int32_t b = 0; b < state->blocksPerMcu; ++b) {
    const int32_t id = state->components[state->blockComponent[b]].quantId;
    const int32_t* divisors = state->divisors->tables[id];
    coefficients[b] = state->coef->blocks[b];
    if (state->exact) {
      JpegEnc_ForwardDct(state->samples->blocks[b], work);
      JpegEnc_QuantizeExact(work, divisors, coefficients[b]);
    } else {
      JpegEnc_ForwardDctQuantize(state->samples->blocks[b], work, divisors, state->reciprocals->tables[id],
                                 coefficients[b]);
    }
  }
  return JpegEnc_EncodeMcu(state, coefficients) ? kJpegOk : kJpegCodingFailed;
}

// Runs `codeMcu(mcuX, mcuY, validWidth, validRows)` over the MCUs of a
// call with progress, then advances the picture rows.
template <typename CodeMcu>
int32_t RunMcus(JpegEncState* state, const CallGeometry& call, CodeMcu codeMcu) {
  for (int32_t my = 0; my < call.mcuRows; ++my) {
    if (const int32_t stop = Progress(state, my, call.mcuRows)) return stop;
    const int32_t h = std::min(call.mcuHeight, call.rows - my * call.mcuHeight);
    for (int32_t mx = 0; mx < call.mcuColumns; ++mx) {
      const int32_t w = std::min(call.mcuWidth, call.width - mx * call.mcuWidth);
      if (const int32_t result = codeMcu(mx, my, w, h)) return result;
    }
    state->rowsDone += h;
  }
  return Progress(state, 1, 1);
}

// Scratch of a call: the DCT workspace on the state's stack.
int32_t* PushWork(JpegEncState* state) {
  return static_cast<int32_t*>(WorkStack_Push(JpegEnc_Stack(state), kJpegBlockSize * 4));
}

}  // namespace

int32_t JpegEnc_EncodeRows(JpegEncState* state, const uint8_t* pixels, int32_t width, int32_t rows, int32_t stride) {
  CallGeometry call;
  if (const int32_t result = PrepareCall(state, width, rows, &call)) return result;
  int32_t* work = PushWork(state);
  if (!work) return kJpegNoMemory;
  const bool grey = state->colorType == kJpegColorGrey;
  const int32_t bytes = grey ? 1 : 3;
  const int32_t result = RunMcus(state, call, [&](int32_t mx, int32_t my, int32_t w, int32_t h) {
    const uint8_t* origin =
        pixels + static_cast<intptr_t>(my) * call.mcuHeight * stride + static_cast<intptr_t>(mx) * call.mcuWidth * bytes;
    if (grey) {
      JpegEnc_FetchGreyBlocks(state, origin, stride, w, h);
    } else {
      JpegEnc_ConvertBgrBlocks(state, origin, stride, w, h);
    }
    return CodeSampleBlocks(state, work);
  });
  WorkStack_Pop(JpegEnc_Stack(state), work);
  return result;
}

int32_t JpegEnc_EncodePlanar(JpegEncState* state, const uint8_t* const* planes, int32_t width, int32_t rows,
                             const int32_t* strides) {
  CallGeometry call;
  if (const int32_t result = PrepareCall(state, width, rows, &call)) return result;
  JpegPlaneSet set = {};
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const JpegEncComponent& component = state->components[c];
    set.planes[c] = planes[c];
    set.strides[c] = strides[c];
    set.widths[c] = (call.width * component.h + state->maxH - 1) / state->maxH;
    set.rows[c] = (call.rows * component.v + state->maxV - 1) / state->maxV;
  }
  int32_t* work = PushWork(state);
  if (!work) return kJpegNoMemory;
  const int32_t result = RunMcus(state, call, [&](int32_t mx, int32_t my, int32_t w, int32_t h) {
    if (w == call.mcuWidth && h == call.mcuHeight && (my + 1) * call.mcuHeight <= call.rows) {
      JpegEnc_GatherBlocks(state, &set, mx, my);
    } else {
      JpegEnc_GatherEdgeBlocks(state, &set, mx, my);
    }
    return CodeSampleBlocks(state, work);
  });
  WorkStack_Pop(JpegEnc_Stack(state), work);
  return result;
}

int32_t JpegEnc_EncodeCoefficients(JpegEncState* state, const int16_t* blocks, int32_t width, int32_t rows,
                                   int32_t stride) {
  CallGeometry call;
  if (const int32_t result = PrepareCall(state, width, rows, &call)) return result;
  const auto* base = reinterpret_cast<const uint8_t*>(blocks);
  return RunMcus(state, call, [&](int32_t mx, int32_t my, int32_t, int32_t) {
    const auto* mcu = reinterpret_cast<const int16_t*>(base + static_cast<intptr_t>(my) * stride) +
                      static_cast<intptr_t>(mx) * state->blocksPerMcu * kJpegBlockSize;
    const int16_t* pointers[kMaxMcuBlocks];
    for (int32_t b = 0; b < state->blocksPerMcu; ++b) pointers[b] = mcu + b * kJpegBlockSize;
    return JpegEnc_EncodeMcu(state, pointers) ? kJpegOk : kJpegCodingFailed;
  });
}
