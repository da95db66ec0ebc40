/*
 * Walks the destination MCU by MCU, finds the source MCU that lands there and rearranges its
 * blocks and coefficients on the way. One transform code steers this at three levels, so SourceMcu
 * (MCUs), BuildPermutation (blocks) and TransformBlock (coefficients) must agree on what each code
 * means. The two routes into an encoder copy the tables, settle the geometry, write the header and
 * then feed MCUs, with scratch space borrowed from the decoder's work stack. The buffer route
 * writes no header and takes from the encoder its block grids and progress callback.
 */
#include "Pixolet/codec/jpeg_transform.h"

#include <cstring>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/work_stack.h"

namespace {

// Coefficients are 16 bits wide, hence the factor 2.
constexpr int32_t kMcuBytes = kMaxMcuBlocks * kJpegBlockSize * 2;

bool Transposes(uint32_t code) { return code == 3 || code == 5 || code == 6 || code == 7; }
// The codes are those of MirrorsU, as TrimsHeight matches MirrorsV: a JPEG can have partial MCUs
// at its right and bottom edges only, and mirroring an axis would bring them to the left or top.
bool TrimsWidth(uint32_t code) { return code == 1 || code == 3 || code == 4 || code == 7; }
bool TrimsHeight(uint32_t code) { return code == 2 || code == 4 || code == 5 || code == 7; }
bool MirrorsU(uint32_t code) { return code == 1 || code == 3 || code == 4 || code == 7; }
bool MirrorsV(uint32_t code) { return code == 2 || code == 4 || code == 5 || code == 7; }

// Callers test the answer as a condition, which relies on kJpegOk being 0.
int32_t CheckPair(JpegDecoder* decoder, JpegEncoder* encoder) {
  if (!decoder || !encoder) return kJpegBadArgument;
  if (!decoder->open || !decoder->state || !encoder->started || !encoder->state) return kJpegNotOpen;
  return kJpegOk;
}

// The encoder must take MCUs of the decoder's blocks: one started from
// another picture would get blocks of the wrong components.
bool SameBlocks(const JpegDecState* source, const JpegEncState* state) {
  return state->blocksPerMcu == source->blocksPerMcu && state->componentCount == source->componentCount;
}

// Without a callback the answer is 0, which means carry on. A nonzero answer ends the work and
// becomes the result of the whole call.
int32_t Progress(JpegEncState* state, int32_t done, int32_t total) {
  return state->progress ? state->progress(done, total, state->progressUser) : 0;
}

// Transposes the picture geometry, sampling and quantisation tables of the
// encoder, then trims the edges that the code moves to the left or top.
void PrepareGeometry(const JpegDecState* source, JpegEncState* state, uint32_t code) {
  // Transposing a block moves each coefficient to another frequency position, so its quantiser
  // step must move with it. Mirrors only change signs and leave the tables alone.
  if (Transposes(code)) {
    const int32_t width = state->width;
    state->width = state->height;
    state->height = width;
    for (int32_t c = 0; c < state->componentCount; ++c) {
      JpegEncComponent& component = state->components[c];
      const int32_t h = component.h;
      component.h = component.v;
      component.v = h;
      component.mcuH = component.h;
      component.mcuV = component.v;
    }
    const int32_t maxH = state->maxH;
    state->maxH = state->maxV;
    state->maxV = maxH;
    // Every table the decoder holds is transposed, not only the first
    // `defined`: a file may define tables 0 and 2 and no table 1.
    const QuantTableSet* from = source->tables.quant;
    const int32_t count = from->count < state->quant->count ? from->count : state->quant->count;
    // Reads the decoder's tables rather than the encoder's copy, because an exchange in place
    // would read entries already overwritten: entry 1 becomes the source's entry 8.
    for (int32_t t = 0; t < count; ++t)
      for (int32_t v = 0; v < 8; ++v)
        for (int32_t u = 0; u < 8; ++u) state->quant->tables[t]->values[8 * v + u] = from->tables[t]->values[8 * u + v];
    state->quant->defined = from->defined;
    JpegEnc_PrepareQuant(state, state->exact);
  }
  // Must follow the exchange, since width and maxH have to be the output's. With maxH 2, a width
  // of 100 loses 100 % 16 = 4 and becomes 96; a width below 16 becomes 0.
  if (TrimsWidth(code)) state->width -= state->width % (8 * state->maxH);
  if (TrimsHeight(code)) state->height -= state->height % (8 * state->maxV);
}

// Where each source block of the MCU goes in the destination MCU; the
// destination grids are the encoder's (already exchanged for transposes).
void BuildPermutation(const JpegEncState* state, uint32_t code, int32_t* permutation) {
  // Blocks are numbered component by component, row by row within each. For 4:2:0 and code 3 the
  // luma blocks 0, 1, 2, 3 go to 1, 3, 0, 2, and the chroma blocks 4 and 5 stay.
  int32_t start = 0;
  for (int32_t c = 0; c < state->componentCount; ++c) {
    const int32_t dCols = state->components[c].h, dRows = state->components[c].v;
    const int32_t sCols = Transposes(code) ? dRows : dCols, sRows = Transposes(code) ? dCols : dRows;
    for (int32_t y = 0; y < sRows; ++y)
      for (int32_t x = 0; x < sCols; ++x) {
        int32_t dx = x, dy = y;
        switch (code) {
          case 1: dx = sCols - 1 - x; break;
          case 2: dy = sRows - 1 - y; break;
          case 3: dx = sRows - 1 - y; dy = x; break;
          case 4: dx = sCols - 1 - x; dy = sRows - 1 - y; break;
          case 5: dx = y; dy = sCols - 1 - x; break;
          case 6: dx = y; dy = x; break;
          case 7: dx = sRows - 1 - y; dy = sCols - 1 - x; break;
          default: break;
        }
        permutation[start + y * sCols + x] = start + dy * dCols + dx;
      }
    // Source and destination grids hold equally many blocks, so one running start serves both.
    start += dCols * dRows;
  }
}

// Mirroring the samples along an axis negates the coefficients of odd frequency on that axis,
// because those cosines are antisymmetric about the block's centre. A quarter turn is a transpose
// followed by one mirror. `from` and `to` may be the same block only when nothing is transposed.
void TransformBlock(const int16_t* from, int16_t* to, uint32_t code) {
  const bool transpose = Transposes(code), signU = MirrorsU(code), signV = MirrorsV(code);
  for (int32_t v = 0; v < 8; ++v)
    for (int32_t u = 0; u < 8; ++u) {
      int32_t value = transpose ? from[8 * u + v] : from[8 * v + u];
      // Two mirrors cancel where both frequencies are odd: under code 4, u = 1, v = 0 changes sign
      // while u = 1, v = 1 keeps it.
      if ((signU && (u & 1)) != (signV && (v & 1))) value = -value;
      to[8 * v + u] = static_cast<int16_t>(value);
    }
}

// Works in the opposite direction to BuildPermutation: from a destination MCU at row r, column c
// to the source MCU that fills it, n and m being the destination's columns and rows. With code 3
// and n = 3, the top left MCU comes from source column 0, row 2, the bottom left of the source.
void SourceMcu(uint32_t code, int32_t r, int32_t c, int32_t n, int32_t m, int32_t* column, int32_t* row) {
  switch (code) {
    case 1: *column = n - 1 - c; *row = r; break;
    case 2: *column = c; *row = m - 1 - r; break;
    case 3: *column = r; *row = n - 1 - c; break;
    case 4: *column = n - 1 - c; *row = m - 1 - r; break;
    case 5: *column = m - 1 - r; *row = c; break;
    case 6: *column = r; *row = c; break;
    case 7: *column = m - 1 - r; *row = n - 1 - c; break;
    default: *column = c; *row = r; break;
  }
}

int32_t RunTransform(JpegDecState* source, JpegEncState* state, uint32_t code, int16_t* from, int16_t* to) {
  int32_t permutation[kMaxMcuBlocks] = {};
  BuildPermutation(state, code, permutation);
  // Rounds up so that an untrimmed partial edge keeps its MCU: width 100 with maxH 2 gives 115 /
  // 16 = 7 columns.
  const int32_t n = (state->width + 8 * state->maxH - 1) / (8 * state->maxH);
  const int32_t m = (state->height + 8 * state->maxV - 1) / (8 * state->maxV);
  const int16_t* blocks[kMaxMcuBlocks];
  for (int32_t b = 0; b < kMaxMcuBlocks; ++b) blocks[b] = to + b * kJpegBlockSize;
  // The destination is produced in raster order, the order of a baseline scan, so the source is
  // the side read out of order.
  for (int32_t r = 0; r < m; ++r) {
    if (const int32_t stop = Progress(state, r, m)) return stop;
    for (int32_t c = 0; c < n; ++c) {
      int32_t column = 0, row = 0;
      SourceMcu(code, r, c, n, m, &column, &row);
      // Keeps coefficients of the previous MCU out of this one. `to` needs no clearing of its own,
      // as TransformBlock writes all 64 values of a block.
      std::memset(from, 0, kMcuBytes);
      if (!JpegDec_DecodeMcuAt(source, from, column, row)) return kJpegCodingFailed;
      for (int32_t b = 0; b < state->blocksPerMcu; ++b)
        TransformBlock(from + b * kJpegBlockSize, to + permutation[b] * kJpegBlockSize, code);
      if (!JpegEnc_EncodeMcu(state, blocks)) return kJpegCodingFailed;
    }
  }
  return Progress(state, 1, 1);
}

}  // namespace

// Predicts the size PrepareGeometry arrives at, so the two must change together. For 100 x 60 in
// 4:2:0, wt is 96 and ht is 48, and code 3 answers 48 x 100.
int32_t JpegDec_GetTransformedSize(const JpegDecoder* decoder, JpegSize* out, uint32_t code) {
  if (!decoder || !out) return kJpegBadArgument;
  if (!decoder->open || !decoder->state) return kJpegNotOpen;
  if (code > 7) return kJpegCodingFailed;
  const JpegDecState* s = decoder->state;
  const int32_t w = s->width, h = s->height;
  const int32_t wt = w - w % (8 * s->maxH), ht = h - h % (8 * s->maxV);
  // The trim flags name the output's edges; under a transpose the output
  // width is the source height and its height the source width.
  if (Transposes(code)) {
    out->width = TrimsWidth(code) ? ht : h;
    out->height = TrimsHeight(code) ? wt : w;
  } else {
    out->width = TrimsWidth(code) ? wt : w;
    out->height = TrimsHeight(code) ? ht : h;
  }
  return kJpegOk;
}

int32_t JpegDec_TransformToEncoder(JpegDecoder* decoder, JpegEncoder* encoder, uint32_t code, const uint8_t* header,
                                   int32_t headerLength) {
  if (const int32_t result = CheckPair(decoder, encoder)) return result;
  // Returns before the encoder is touched, so kJpegOk for such a code means that nothing was
  // written.
  if (code > 7) return kJpegOk;
  JpegDecState* source = decoder->state;
  JpegEncState* state = encoder->state;
  if (!SameBlocks(source, state)) return kJpegCodingFailed;
  if (const int32_t result = JpegEnc_CopyTables(encoder, JpegDec_GetTables(decoder))) return result;
  // Comes after the table copy, whose quantisers it may replace, and before the header, which must
  // state the final size, sampling and tables.
  PrepareGeometry(source, state, code);
  if (const int32_t result = JpegEnc_WriteHeader(encoder, header, headerLength)) return result;
  WorkStack* stack = source->scratch;
  const int32_t need = code == 0 ? kMcuBytes : 2 * kMcuBytes + 72;
  if (!stack || WorkStack_Available(stack) <= need) return kJpegNoMemory;
  // The copy moves every block onto itself, so it needs only one MCU.
  auto* to = static_cast<int16_t*>(WorkStack_Push(stack, kMcuBytes));
  auto* from = code == 0 ? to : static_cast<int16_t*>(WorkStack_Push(stack, kMcuBytes));
  const int32_t result = (to && from) ? RunTransform(source, state, code, from, to) : kJpegNoMemory;
  // Popped in the reverse order of the pushes. For code 0 both pointers name one block, which must
  // be popped once.
  if (from && from != to) WorkStack_Pop(stack, from);
  if (to) WorkStack_Pop(stack, to);
  return result;
}

int32_t JpegDec_CropToEncoder(JpegDecoder* decoder, JpegEncoder* encoder, Rect* rect, const uint8_t* header,
                              int32_t headerLength) {
  if (const int32_t result = CheckPair(decoder, encoder)) return result;
  if (!rect) return kJpegBadArgument;
  JpegDecState* source = decoder->state;
  JpegEncState* state = encoder->state;
  Rect full = {rect->left * decoder->scaleX, rect->top * decoder->scaleY, rect->right * decoder->scaleX,
               rect->bottom * decoder->scaleY};
  if (const int32_t result = JpegDec_AlignRectToBlocks(decoder, &full)) return result;
  *rect = full;
  // The caller's rectangle has been replaced by now, so it shows the aligned area even if nothing
  // is written or a later step fails.
  if (full.right <= full.left || full.bottom <= full.top) return kJpegOk;
  if (!SameBlocks(source, state)) return kJpegCodingFailed;
  if (const int32_t result = JpegEnc_CopyTables(encoder, JpegDec_GetTables(decoder))) return result;
  state->width = full.right - full.left;
  state->height = full.bottom - full.top;
  if (const int32_t result = JpegEnc_WriteHeader(encoder, header, headerLength)) return result;
  WorkStack* stack = source->scratch;
  if (!stack || WorkStack_Available(stack) <= kMcuBytes) return kJpegNoMemory;
  auto* mcu = static_cast<int16_t*>(WorkStack_Push(stack, kMcuBytes));
  if (!mcu) return kJpegNoMemory;
  const int32_t mw = 8 * source->maxH, mh = 8 * source->maxV;
  // Starts round down and ends round up, the ends being exclusive: with mw = 16, left 32 and right
  // 100 give columns 2 to 6.
  const int32_t c0 = full.left / mw, r0 = full.top / mh;
  const int32_t c1 = (full.right + mw - 1) / mw, r1 = (full.bottom + mh - 1) / mh;
  const int16_t* blocks[kMaxMcuBlocks];
  for (int32_t b = 0; b < kMaxMcuBlocks; ++b) blocks[b] = mcu + b * kJpegBlockSize;
  int32_t result = kJpegOk;
  // A failure or a stop leaves both loops through `result` instead of returning, so that the
  // scratch MCU is still popped below.
  for (int32_t r = r0; r < r1 && !result; ++r) {
    result = Progress(state, r, r1);
    for (int32_t c = c0; c < c1 && !result; ++c) {
      std::memset(mcu, 0, static_cast<size_t>(source->blocksPerMcu) * kJpegBlockSize * 2);
      if (!JpegDec_DecodeMcuAt(source, mcu, c, r) || !JpegEnc_EncodeMcu(state, blocks)) result = kJpegCodingFailed;
    }
  }
  if (!result) result = Progress(state, 1, 1);
  WorkStack_Pop(stack, mcu);
  return result;
}

namespace {

// MCU geometry of one buffer transform, in MCUs.
struct BufferGrid {
  int32_t columns, rows;  // of the destination
  int32_t stride;         // MCUs from one MCU row to the next, both buffers
  int32_t mcuValues;      // coefficients of one MCU
};

// The buffers must not overlap: code 0 uses memcpy, and the other codes write destination MCUs
// before later source MCUs are read.
int32_t BufferLoop(JpegEncState* state, uint32_t code, const BufferGrid& grid, const int16_t* source,
                   int16_t* destination) {
  const int32_t n = grid.columns, m = grid.rows;
  // Answers an index in coefficients, not bytes, widened before multiplying so that large buffers
  // do not overflow 32 bits. With stride 10 and 384 values per MCU, column 2 of row 3 starts at 32
  // * 384 = 12288.
  const auto at = [&grid](int32_t column, int32_t row) {
    return (static_cast<size_t>(row) * grid.stride + column) * grid.mcuValues;
  };
  if (code == 0) {
    for (int32_t r = 0; r < m; ++r) {
      if (const int32_t stop = Progress(state, r, m)) return stop;
      std::memcpy(destination + at(0, r), source + at(0, r), static_cast<size_t>(n) * grid.mcuValues * 2);
    }
    return Progress(state, 1, 1);
  }
  int32_t permutation[kMaxMcuBlocks] = {};
  BuildPermutation(state, code, permutation);
  for (int32_t r = 0; r < m; ++r)
    for (int32_t c = 0; c < n; ++c) {
      if (const int32_t stop = Progress(state, r, m)) return stop;
      int32_t column = 0, row = 0;
      SourceMcu(code, r, c, n, m, &column, &row);
      const int16_t* from = source + at(column, row);
      int16_t* to = destination + at(c, r);
      for (int32_t b = 0; b < state->blocksPerMcu; ++b)
        TransformBlock(from + b * kJpegBlockSize, to + permutation[b] * kJpegBlockSize, code);
    }
  return Progress(state, 1, 1);
}

}  // namespace

int32_t JpegDec_TransformCoefficients(JpegDecoder* decoder, JpegEncoder* encoder, const int16_t* source,
                                      int16_t* destination, int32_t width, int32_t height, int32_t stride,
                                      int32_t* outWidth, int32_t* outHeight, int32_t* outStride, uint32_t code) {
  if (!decoder || !encoder || !outWidth || !outHeight || !outStride) return kJpegBadArgument;
  if (!encoder->started || !encoder->state) return kJpegNotOpen;
  Rect region = {0, 0, width, height};
  if (const int32_t result = JpegDec_AlignRectToBlocks(decoder, &region)) return result;
  if (!source || !destination || code > 7) return kJpegCodingFailed;
  const JpegDecState* picture = decoder->state;
  JpegEncState* state = encoder->state;
  *outWidth = Transposes(code) ? height : width;
  *outHeight = Transposes(code) ? width : height;
  *outStride = stride;
  const int32_t mw = 8 * picture->maxH, mh = 8 * picture->maxV;
  // Nothing is trimmed on this route: the counts round up, and a partial edge MCU moves like a
  // whole one.
  const int32_t sourceColumns = (region.right - region.left + mw - 1) / mw;
  const int32_t sourceRows = (region.bottom - region.top + mh - 1) / mh;
  BufferGrid grid = {};
  grid.columns = Transposes(code) ? sourceRows : sourceColumns;
  grid.rows = Transposes(code) ? sourceColumns : sourceRows;
  // Stride 100 with mw = 16 becomes 7 MCUs. Zero or less becomes 0, which the check below refuses
  // once either picture has a column.
  grid.stride = stride > 0 ? (stride + mw - 1) / mw : 0;
  grid.mcuValues = state->blocksPerMcu * kJpegBlockSize;
  // Both buffers are laid out with one stride: it must hold a row of
  // either picture, or MCU rows would overlap.
  if (grid.stride < sourceColumns || grid.stride < grid.columns) return kJpegCodingFailed;
  // grid.mcuValues comes from the encoder but sets the step through both buffers, so the counts
  // must match.
  if (state->blocksPerMcu != picture->blocksPerMcu) return kJpegCodingFailed;
  return BufferLoop(state, code, grid, source, destination);
}
