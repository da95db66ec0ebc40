// Decode engine of the own JPEG decoder: colour conversion of one MCU
// into B,G,R rows, storing one MCU into planes, and the three region
// loops (rows, planes, coefficients). Every MCU is fetched on its own
// through JpegDec_DecodeMcuAt; scratch comes from the decoder's WorkStack
// and goes back before a loop returns.
#include <algorithm>
#include <cstdint>

#include "Pixolet/codec/jpeg_dec_state.h"
#include "Pixolet/codec/jpeg_mem.h"

namespace {

// Turns a rectangle into a range of MCUs and walks it row by row, delivering B,G,R rows, separate
// planes or raw coefficients. For rows and planes each MCU is decoded into the state's one
// coefficient block set, reconstructed into its one sample block set, and copied out before the
// next MCU overwrites both. Coefficients skip that path and are decoded straight into the caller's
// buffer. The loops answer 0 for success, an error code, or the non-zero answer of the progress
// function, while the two per-MCU writers answer 1 for success.
constexpr int32_t kRowPointers = 16;
// The loops fill one pointer per pixel row of an MCU, 8 * maxV / scale of them, so 16 is enough
// for maxV 2 at scale 1.
constexpr int32_t kRowPointerBytes = kRowPointers * static_cast<int32_t>(sizeof(uint8_t*));
// Colour sums can fall below 0 or rise above 255; starting this far into the range table keeps
// negative indices inside it.
constexpr int32_t kRangeOffsetColor = 256;

int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }

// Where luma block `block` of an MCU sits, in blocks.
void LumaPlace(int32_t layout, int32_t block, int32_t* bx, int32_t* by) {
  // Example for 4:2:0: block 3 gives bx 1, by 1, the lower right quarter of the MCU.
  switch (layout) {
    case kChroma420: *bx = block & 1; *by = block >> 1; return;
    case kChroma422: *bx = block; *by = 0; return;
    case kChroma440: *bx = 0; *by = block; return;
    default: *bx = 0; *by = 0; return;
  }
}

// The end values are exclusive.
struct McuRange {
  int32_t firstColumn, endColumn, firstRow, endRow;
};

// MCU columns and rows covering a rectangle of pixels at scale s.
McuRange CoveringMcus(const Rect& r, int32_t s, int32_t mw, int32_t mh) {
  // 64-bit products keep coordinate times scale from overflowing. Example: left 10, right 50,
  // scale 2, MCU width 16 gives first column 20 / 16 = 1 and end column (100 + 15) / 16 = 7. The
  // division truncates towards zero, so coordinates must not be negative.
  auto floorDiv = [](int64_t a, int64_t b) { return static_cast<int32_t>(a / b); };
  auto ceilDiv = [](int64_t a, int64_t b) { return static_cast<int32_t>((a + b - 1) / b); };
  return {floorDiv(int64_t{r.left} * s, mw), ceilDiv(int64_t{r.right} * s, mw), floorDiv(int64_t{r.top} * s, mh),
          ceilDiv(int64_t{r.bottom} * s, mh)};
}

// A non-zero answer makes the calling loop stop and return that same value.
int32_t Progress(const JpegDecState* state, int32_t done, int32_t total) {
  return state->progressFn ? state->progressFn(done, total, state->progressUser) : 0;
}

// Decodes and reconstructs MCU (column, row) into the sample blocks.
bool FetchSamples(JpegDecState* state, int32_t column, int32_t row) {
  int16_t* coefficients = state->coefBlocks->blocks[0];
  // The block set is reused, so it is cleared before every decode to keep the previous MCU's
  // coefficients out; the factor 2 is the size of a coefficient in bytes.
  JpegMem_Fill(coefficients, 0, state->blocksPerMcu * kJpegBlockSize * 2);
  if (!JpegDec_DecodeMcuAt(state, coefficients, column, row)) return false;
  return JpegDec_ReconstructMcu(state, coefficients, state->sampleBlocks->blocks[0]) != 0;
}

// Rows within a sample block lie b bytes apart, so a reduced block is packed at its start.
void ConvertGrey(const uint8_t* samples, int32_t b, uint8_t* const* rows, int32_t nRows, int32_t nColumns) {
  for (int32_t y = 0; y < nRows; ++y) JpegMem_Copy(rows[y], samples + y * b, nColumns);
}

void ConvertColor(const JpegDecState* state, const uint8_t* samples, uint8_t* const* rows, int32_t nRows,
                  int32_t nColumns) {
  const int32_t b = JpegDec_BlockSide(state);
  // The last two blocks of the MCU are Cb and Cr, and all before them are luma.
  const int32_t lumaBlocks = state->blocksPerMcu - 2;
  const uint8_t* cb = samples + lumaBlocks * kJpegSampleBlockBytes;
  const uint8_t* cr = cb + kJpegSampleBlockBytes;
  const int32_t sx = state->maxH, sy = state->maxV;
  const JpegDecColorTables* t = state->colorTables;
  const uint8_t* limit = JpegDec_RangeLimit() + kRangeOffsetColor;
  for (int32_t block = 0; block < lumaBlocks; ++block) {
    int32_t bx = 0, by = 0;
    LumaPlace(state->chromaLayout, block, &bx, &by);
    const int32_t x0 = bx * b, y0 = by * b;
    // Skips luma blocks wholly outside the clipped area, which also keeps w and h positive below.
    if (x0 >= nColumns || y0 >= nRows) continue;
    const int32_t w = std::min(b, nColumns - x0), h = std::min(b, nRows - y0);
    const uint8_t* luma = samples + block * kJpegSampleBlockBytes;
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* out = rows[y0 + y] + 3 * x0;
      const int32_t cy = (y0 + y) / sy;
      for (int32_t x = 0; x < w; ++x) {
        // Chroma is enlarged by repeating samples. In 4:2:0 with b = 8, pixel x 5, y 2 of block 3
        // lies at 13, 10 in the MCU and uses chroma sample 6, 5.
        const int32_t cx = (x0 + x) / sx;
        const int32_t Y = luma[y * b + x], u = cb[cy * b + cx], v = cr[cy * b + cx];
        out[3 * x + 0] = limit[Y + t->cbToB[u]];
        // Both green terms carry 16 fraction bits and are summed before the shift, so the fraction
        // is dropped only once.
        out[3 * x + 1] = limit[Y + ((t->crToG[v] + t->cbToG[u]) >> 16)];
        out[3 * x + 2] = limit[Y + t->crToR[v]];
      }
    }
  }
}

// Gives the WorkStack allocations of a loop back on every exit.
struct StackPiece {
  // Must not be copied, since each copy would pop the same piece. A failed push leaves piece null,
  // which callers test and the destructor skips.
  WorkStack* stack;
  void* piece;
  StackPiece(WorkStack* s, int32_t bytes) : stack(s), piece(WorkStack_Push(s, bytes)) {}
  ~StackPiece() {
    if (piece) WorkStack_Pop(stack, piece);
  }
};

}  // namespace

int32_t JpegDec_ConvertMcuToRows(JpegDecState* state, const uint8_t* samples, uint8_t* const* rowPointers,
                                 int32_t rows, int32_t columns) {
  const int32_t s = state->scaleX;
  // Accepts at most one scaled MCU, for example 8 by 8 pixels for 4:2:0 at scale 2. Zero rows or
  // columns are valid and write nothing.
  if (rows < 0 || columns < 0 || rows > 8 * state->maxV / s || columns > 8 * state->maxH / s) return 0;
  if (state->colorType == kJpegColorGrey)
    ConvertGrey(samples, JpegDec_BlockSide(state), rowPointers, rows, columns);
  else
    ConvertColor(state, samples, rowPointers, rows, columns);
  return 1;
}

int32_t JpegDec_StoreMcuPlanes(JpegDecState* state, const uint8_t* samples, uint8_t* const* const* rowPointers,
                               const int32_t* mcuRows, const int32_t* mcuColumns, const int32_t* rowsToWrite,
                               const int32_t* columnsToWrite) {
  const int32_t b = JpegDec_BlockSide(state);
  for (int32_t block = 0; block < state->blocksPerMcu; ++block) {
    const int32_t c = state->blockComponent[block];
    int32_t bx = 0, by = 0;
    // Only component 0 can have several blocks in an MCU; the others stay at the origin and are
    // stored without enlarging.
    if (c == 0) LumaPlace(state->chromaLayout, block, &bx, &by);
    const int32_t x0 = bx * b, y0 = by * b;
    // Clipping can make w or h zero or negative, and the copy loop then does nothing. With b = 8
    // and 10 luma columns to write, block 1 at x0 = 8 stores 2 columns.
    const int32_t w = std::min({b, columnsToWrite[c] - x0, mcuColumns[c] - x0});
    const int32_t h = std::min({b, rowsToWrite[c] - y0, mcuRows[c] - y0});
    const uint8_t* in = samples + block * kJpegSampleBlockBytes;
    for (int32_t y = 0; y < h && w > 0; ++y) JpegMem_Copy(rowPointers[c][y0 + y] + x0, in + y * b, w);
  }
  return 1;
}

// Buffer row 0 and column 0 correspond to the corner of the first covering MCU, not to the
// rectangle's own corner. Output is clipped to the scaled picture but not to the rectangle, so the
// buffer must hold whole covering MCUs up to the picture's edge.
int32_t JpegDec_RowLoop(JpegDecState* state, const Rect* rect, uint8_t* buffer, int32_t stride) {
  const int32_t s = state->scaleX, mw = 8 * state->maxH, mh = 8 * state->maxV;
  if (mw <= 0 || mh <= 0 || s <= 0) return kJpegCodingFailed;
  const int32_t bw = mw / s, bh = mh / s;
  if (WorkStack_Available(state->scratch) < kRowPointerBytes + 1) return kJpegNoMemory;
  StackPiece pointers(state->scratch, kRowPointerBytes);
  if (!pointers.piece) return kJpegNoMemory;
  auto** rows = static_cast<uint8_t**>(pointers.piece);
  const McuRange range = CoveringMcus(*rect, s, mw, mh);
  const int32_t pixelBytes = state->colorType == kJpegColorGrey ? 1 : 3;
  const int32_t rowCount = range.endRow - range.firstRow;
  for (int32_t r = range.firstRow, k = 0; r < range.endRow; ++r, ++k) {
    if (const int32_t answer = Progress(state, k, rowCount)) return answer;
    // Rebuilt for each MCU row because the column loop moves the pointers to the right.
    for (int32_t i = 0; i < bh; ++i) rows[i] = buffer + static_cast<int64_t>(stride) * (k * bh + i);
    // With height 100, scale 1 and bh 16, MCU row 6 has 100 - 96 = 4 rows left to write.
    const int32_t rowsToWrite = std::min(state->height / s - r * bh, bh);
    int32_t columnsLeft = state->width / s - range.firstColumn * bw;
    for (int32_t column = range.firstColumn; column < range.endColumn; ++column) {
      if (!FetchSamples(state, column, r)) return kJpegCodingFailed;
      const int32_t columns = std::max(0, std::min(columnsLeft, bw));
      if (!JpegDec_ConvertMcuToRows(state, state->sampleBlocks->blocks[0], rows, std::max(rowsToWrite, 0), columns))
        return kJpegCodingFailed;
      for (int32_t i = 0; i < bh; ++i) rows[i] += bw * pixelBytes;
      columnsLeft -= bw;
    }
  }
  // The closing report can still turn a finished loop into a stop, because its answer is the
  // result.
  return Progress(state, 1, 1);
}

// Unlike the row loop, this one clips to the buffer's size, counted from the first covering MCU,
// and not to the picture's.
int32_t JpegDec_PlanarLoop(JpegDecState* state, const Rect* rect, uint8_t* const* planes, int32_t bufferWidth,
                           int32_t bufferHeight, const int32_t* strides) {
  const int32_t s = state->scaleX, mw = 8 * state->maxH, mh = 8 * state->maxV;
  if (mw <= 0 || mh <= 0 || s <= 0) return kJpegCodingFailed;
  if (WorkStack_Available(state->scratch) <= 3 * kRowPointerBytes) return kJpegNoMemory;
  StackPiece pointers(state->scratch, 3 * kRowPointerBytes);
  if (!pointers.piece) return kJpegNoMemory;
  auto** all = static_cast<uint8_t**>(pointers.piece);
  uint8_t** rows[3] = {all, all + kRowPointers, all + 2 * kRowPointers};
  const McuRange range = CoveringMcus(*rect, s, mw, mh);
  const int32_t n = state->scanComponentCount;
  int32_t cw[3] = {}, ch[3] = {}, planeW[3] = {}, planeH[3] = {};
  for (int32_t c = 0; c < n; ++c) {
    const JpegDecComponent* component = state->scanComponents[c];
    cw[c] = 8 * component->h / s;
    ch[c] = 8 * component->v / s;
    // Rounded up so that an odd size keeps its last chroma sample: width 101 at half sampling
    // gives 51.
    planeW[c] = CeilDiv(component->h * bufferWidth, state->maxH);
    planeH[c] = CeilDiv(component->v * bufferHeight, state->maxV);
  }
  const int32_t rowCount = range.endRow - range.firstRow;
  for (int32_t r = range.firstRow, k = 0; r < range.endRow; ++r, ++k) {
    if (const int32_t answer = Progress(state, k, rowCount)) return answer;
    int32_t rowsToWrite[3] = {}, columnsLeft[3] = {};
    for (int32_t c = 0; c < n; ++c) {
      rowsToWrite[c] = std::max(0, std::min(ch[c], planeH[c] - k * ch[c]));
      // Only the rows to be written get a pointer; the rest stay unset, and JpegDec_StoreMcuPlanes
      // never reaches them because it clips to the same count.
      for (int32_t i = 0; i < rowsToWrite[c]; ++i)
        rows[c][i] = planes[c] + static_cast<int64_t>(strides[c]) * (k * ch[c] + i);
      columnsLeft[c] = planeW[c];
    }
    for (int32_t column = range.firstColumn; column < range.endColumn; ++column) {
      int32_t columns[3] = {};
      for (int32_t c = 0; c < n; ++c) columns[c] = std::max(0, std::min(cw[c], columnsLeft[c]));
      if (!FetchSamples(state, column, r)) return kJpegCodingFailed;
      if (!JpegDec_StoreMcuPlanes(state, state->sampleBlocks->blocks[0], rows, ch, cw, rowsToWrite, columns))
        return kJpegCodingFailed;
      for (int32_t c = 0; c < n; ++c) {
        for (int32_t i = 0; i < rowsToWrite[c]; ++i) rows[c][i] += cw[c];
        columnsLeft[c] -= cw[c];
      }
    }
  }
  return Progress(state, 1, 1);
}

// The rectangle is in unscaled pixels. MCUs are written whole, even at the picture's edge, so each
// buffer row needs blocksPerMcu * 128 bytes per covering column, which is 768 for the six blocks
// of 4:2:0.
int32_t JpegDec_CoefficientLoop(JpegDecState* state, const Rect* rect, int16_t* buffer, int32_t stride) {
  if (state->maxH <= 0 || state->maxV <= 0) return kJpegCodingFailed;
  const McuRange range = CoveringMcus(*rect, 1, 8 * state->maxH, 8 * state->maxV);
  const int32_t mcuValues = state->blocksPerMcu * kJpegBlockSize;
  const int32_t rowCount = range.endRow - range.firstRow;
  auto* base = reinterpret_cast<uint8_t*>(buffer);
  for (int32_t r = range.firstRow, k = 0; r < range.endRow; ++r, ++k) {
    if (const int32_t answer = Progress(state, k, rowCount)) return answer;
    // The stride is in bytes, so the row offset is taken on the byte pointer before returning to
    // 16-bit values.
    auto* out = reinterpret_cast<int16_t*>(base + static_cast<int64_t>(stride) * k);
    for (int32_t column = range.firstColumn; column < range.endColumn; ++column, out += mcuValues) {
      JpegMem_Fill(out, 0, mcuValues * 2);
      if (!JpegDec_DecodeMcuAt(state, out, column, r)) return kJpegCodingFailed;
    }
  }
  return Progress(state, 1, 1);
}
