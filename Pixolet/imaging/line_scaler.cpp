/*
 * Turns a stream of source rows into resized destination rows, writing each one as soon as the
 * last source row it depends on arrives. Creation builds tables that give every destination column
 * and row its source position; each push then walks its rows against the y table. rowsIn names the
 * next source row, while rowsOut selects both the table entry and the slot in the band buffer, so
 * the two counters carry the state from push to push. Bilinear mode also keeps two scaled rows and
 * one unscaled row, because a destination row can need source rows from two different pushes.
 */
#include "Pixolet/imaging/line_scaler.h"

#include <cstring>
#include <utility>

#include "Pixolet/framework/plat_alloc.h"

namespace {

constexpr int32_t kWeightBits = 8;
// Both markers are negative, so a comparison with a real source row number never matches them.
constexpr int32_t kNoRowA = -2;
constexpr int32_t kNoRow = -1;

uint32_t PixelBytes(const LineScaler* s) { return s->bitsPerPixel / 8; }
size_t SourceRowBytes(const LineScaler* s) { return size_t{s->sourceWidth} * PixelBytes(s); }
size_t DestinationRowBytes(const LineScaler* s) { return size_t{s->destinationWidth} * PixelBytes(s); }

// Places all tables and row buffers in one block, so a single free releases them. A 100 x 50
// destination takes 400 + 200 table bytes, and the row buffers follow in smooth mode only. Mode,
// sizes and strides must already be set in the record.
bool AllocateTables(LineScaler* s) {
  const int64_t xBytes = int64_t{s->destinationWidth} * 2 * sizeof(uint16_t);
  const int64_t yBytes = int64_t{s->destinationHeight} * 2 * sizeof(uint16_t);
  const int64_t tableBytes = (xBytes + yBytes + 3) / 4 * 4;
  const int64_t rowBytes = s->mode == kStretchSmooth ? int64_t{s->sourceStride} + 2 * int64_t{s->destinationStride} : 0;
  // Strides have no upper limit of their own, so the total is summed in 64 bits and checked before
  // it is narrowed for the allocator.
  if (tableBytes + rowBytes > INT32_MAX) return false;
  s->tables = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(tableBytes + rowBytes)));
  if (!s->tables) return false;
  auto* t = reinterpret_cast<uint16_t*>(s->tables);
  s->xIndex = t;
  s->xWeight = t + s->destinationWidth;
  s->yIndex = t + 2 * size_t{s->destinationWidth};
  s->yWeight = s->yIndex + s->destinationHeight;
  if (s->mode == kStretchSmooth) {
    s->savedRow = s->tables + tableBytes;
    s->rowA = s->savedRow + s->sourceStride;
    s->rowB = s->rowA + s->destinationStride;
  }
  return true;
}

uint8_t* BandRow(LineScaler* s) {
  // The slot wraps around: with 4 band rows, destination row 6 goes to slot 2. The band function
  // must therefore have consumed a full band before the next row is made.
  return s->bandBuffer + size_t{s->rowsOut % s->bandRows} * s->destinationStride;
}

// Counts the row just written and calls the band function when the band
// is full or the picture complete.
int32_t FinishRow(LineScaler* s) {
  // Counting comes before the call, so a row whose band function stops the push still counts as
  // made.
  ++s->rowsOut;
  if (!s->bandFunction) return 0;
  const uint32_t inBand = s->rowsOut % s->bandRows;
  // Ten destination rows in bands of 4 give calls after rows 4, 8 and 10, holding 4, 4 and 2 rows.
  // A remainder of 0 means a full band.
  if (inBand != 0 && s->rowsOut != s->destinationHeight) return 0;
  return s->bandFunction(s->bandBuffer, static_cast<int32_t>(inBand == 0 ? s->bandRows : inBand), s->bandUser);
}

void ScaleInto(LineScaler* s, const uint8_t* sourceRow, uint8_t* into) {
  Stretch_ScaleRow(&s->rowContext, sourceRow, into, static_cast<int32_t>(PixelBytes(s)));
}

// Source row k: the saved row, or a row of this push (which begins at
// source row `first`).
const uint8_t* SourceRow(LineScaler* s, const uint8_t* rows, uint32_t first, uint32_t k) {
  // The saved row has to be tested first: it can lie before `first`, where the unsigned k - first
  // would wrap.
  if (s->savedRowIndex == static_cast<int32_t>(k)) return s->savedRow;
  return rows + size_t{k - first} * s->sourceStride;
}

// Makes destination row rowsOut from source rows K (in A) and M (in B).
void MakeBilinearRow(LineScaler* s, const uint8_t* rows, uint32_t first, uint32_t k, uint32_t m, int32_t weight) {
  // Row K was often M for the previous destination row. Going from K 3, M 4 to K 4, M 5 swaps the
  // buffers and their row numbers together, so only row 5 has to be scaled.
  if (s->rowOfA != static_cast<int32_t>(k)) {
    if (s->rowOfB == static_cast<int32_t>(k)) {
      std::swap(s->rowA, s->rowB);
      std::swap(s->rowOfA, s->rowOfB);
    } else {
      ScaleInto(s, SourceRow(s, rows, first, k), s->rowA);
      s->rowOfA = static_cast<int32_t>(k);
    }
  }
  // With weight 0 row M adds nothing, so it is neither scaled nor recorded as being in B.
  if (weight != 0 && s->rowOfB != static_cast<int32_t>(m)) {
    ScaleInto(s, SourceRow(s, rows, first, m), s->rowB);
    s->rowOfB = static_cast<int32_t>(m);
  }
  uint8_t* out = BandRow(s);
  const size_t bytes = DestinationRowBytes(s);
  if (weight == 0) {
    std::memcpy(out, s->rowA, bytes);
    return;
  }
  // The difference is signed, so the blend works both ways: 100 and 200 with weight 64 give 125,
  // 200 and 100 give 175.
  for (size_t i = 0; i < bytes; ++i)
    out[i] = static_cast<uint8_t>(s->rowA[i] + (((s->rowB[i] - s->rowA[i]) * weight) >> kWeightBits));
}

// Destination row j needs source rows K = yIndex[j] and M = K + 1, or only
// K (weight 0) when K is the last source row; it is made when M arrives.
int32_t PushBilinear(LineScaler* s, const uint8_t* rows, uint32_t count) {
  // `first` stays fixed while rowsIn advances, because `rows` points at the row that was next when
  // the push began.
  const uint32_t first = s->rowsIn, lastSource = s->sourceHeight - 1;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t arriving = s->rowsIn;
    // When enlarging, one arriving row can complete several destination rows; when shrinking, it
    // may complete none.
    while (s->rowsOut < s->destinationHeight) {
      const uint32_t k = s->yIndex[s->rowsOut];
      const uint32_t m = k == lastSource ? k : k + 1;
      if (arriving != m) break;
      MakeBilinearRow(s, rows, first, k, m, k == lastSource ? 0 : s->yWeight[s->rowsOut]);
      if (int32_t stop = FinishRow(s)) return stop;
    }
    ++s->rowsIn;
    // Leaving here once the picture is complete keeps the yIndex read after the loop inside its
    // table.
    if (s->rowsOut == s->destinationHeight) return 0;
  }
  // The next destination row may start on this push's last row.
  const uint32_t last = s->rowsIn - 1;
  // That row is K, and its partner M comes with a later push, whose `rows` no longer reaches back
  // to K. Only the pixel bytes are copied, not the stride padding.
  if (s->yIndex[s->rowsOut] == last && s->savedRowIndex != static_cast<int32_t>(last)) {
    std::memcpy(s->savedRow, rows + size_t{count - 1} * s->sourceStride, SourceRowBytes(s));
    s->savedRowIndex = static_cast<int32_t>(last);
  }
  return 0;
}

// Destination row j is source row yIndex[j], picked through the x table.
int32_t PushNearest(LineScaler* s, const uint8_t* rows, uint32_t count) {
  const size_t pixelBytes = PixelBytes(s);
  for (uint32_t i = 0; i < count; ++i, ++s->rowsIn) {
    const uint8_t* source = rows + size_t{i} * s->sourceStride;
    // Source rows that the y table doesn't name are passed over, and one named several times is
    // written once for each.
    while (s->rowsOut < s->destinationHeight && s->yIndex[s->rowsOut] == s->rowsIn) {
      uint8_t* out = BandRow(s);
      if (s->sourceWidth == s->destinationWidth) {
        std::memcpy(out, source, DestinationRowBytes(s));
      } else {
        for (uint32_t x = 0; x < s->destinationWidth; ++x)
          std::memcpy(out + x * pixelBytes, source + s->xIndex[x] * pixelBytes, pixelBytes);
      }
      if (int32_t stop = FinishRow(s)) {
        // The return skips the loop's own increment, so the row is counted here.
        ++s->rowsIn;
        return stop;
      }
    }
    if (s->rowsOut == s->destinationHeight) {
      ++s->rowsIn;
      return 0;
    }
  }
  return 0;
}

bool ValidGeometry(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t destinationWidth,
                   uint32_t destinationHeight) {
  const uint32_t limit = kStretchMaxSide;
  return sourceWidth <= limit && sourceHeight <= limit && destinationWidth <= limit && destinationHeight <= limit;
}

}  // namespace

ResultCode LineScaler_Create(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride,
                             uint32_t destinationWidth, uint32_t destinationHeight, uint32_t destinationStride,
                             uint32_t bitsPerPixel, uint8_t* bandBuffer, uint32_t bandRows,
                             LineScalerBandFn bandFunction, void* bandUser, int32_t mode, LineScaler** scaler) {
  if (!scaler) return kResultBadArgument;
  *scaler = nullptr;
  // Without a band function the buffer must hold the whole picture, since wrapped rows would
  // overwrite earlier ones with nobody told.
  if (!sourceWidth || !sourceHeight || !sourceStride || !destinationWidth || !destinationHeight ||
      !destinationStride || !bandBuffer || !bandRows || (bandRows < destinationHeight && !bandFunction) ||
      !ValidGeometry(sourceWidth, sourceHeight, destinationWidth, destinationHeight))
    return kResultBadArgument;
  if (bitsPerPixel != 8 && bitsPerPixel != 24 && bitsPerPixel != 32) return kResultNotSupported;
  const uint64_t pixelBytes = bitsPerPixel / 8;
  // pixelBytes is 64 bits wide, so the products can't wrap.
  if (sourceStride < sourceWidth * pixelBytes || destinationStride < destinationWidth * pixelBytes)
    return kResultBadArgument;

  auto* s = static_cast<LineScaler*>(Plat_Alloc(nullptr, sizeof(LineScaler)));
  if (!s) return kResultNoMemory;
  // Zeroing also starts rowsIn and rowsOut at 0.
  std::memset(s, 0, sizeof(*s));
  s->sourceWidth = sourceWidth;
  s->sourceHeight = sourceHeight;
  s->sourceStride = sourceStride;
  s->destinationWidth = destinationWidth;
  s->destinationHeight = destinationHeight;
  s->destinationStride = destinationStride;
  s->bitsPerPixel = bitsPerPixel;
  s->bandBuffer = bandBuffer;
  s->bandRows = bandRows;
  s->bandFunction = bandFunction;
  s->bandUser = bandUser;
  s->mode = mode;
  if (!AllocateTables(s)) {
    Plat_Free(nullptr, s);
    return kResultNoMemory;
  }
  // The steps are source pixels per destination pixel: 640 to 320 gives 2.0.
  s->xStep = static_cast<double>(sourceWidth) / destinationWidth;
  s->yStep = static_cast<double>(sourceHeight) / destinationHeight;
  Stretch_BuildPositions(s->xStep, static_cast<int32_t>(destinationWidth), static_cast<int32_t>(sourceWidth),
                         s->xIndex, s->xWeight);
  Stretch_BuildPositions(s->yStep, static_cast<int32_t>(destinationHeight), static_cast<int32_t>(sourceHeight),
                         s->yIndex, s->yWeight);
  s->rowContext = StretchRowContext{static_cast<int32_t>(destinationWidth), static_cast<int32_t>(sourceWidth),
                                    s->xStep, s->xIndex, s->xWeight, 0};
  // The zeroed record would claim that row 0 is already held in all three buffers, so the markers
  // must be set before the first push.
  s->savedRowIndex = kNoRow;
  s->rowOfA = kNoRowA;
  s->rowOfB = kNoRow;
  *scaler = s;
  return kResultOk;
}

ResultCode LineScaler_PushRows(LineScaler* scaler, const uint8_t* rows, uint32_t count) {
  if (!scaler || !rows || count == 0) return kResultBadArgument;
  // The sum is taken in 64 bits so that a huge count can't wrap past the check.
  if (uint64_t{scaler->rowsIn} + count > scaler->sourceHeight) return kResultBadArgument;
  // The last destination row can be finished before the source ends; the remaining rows are then
  // accepted without work.
  if (scaler->rowsIn == scaler->sourceHeight || scaler->rowsOut == scaler->destinationHeight) return kResultOk;
  return scaler->mode == kStretchSmooth ? PushBilinear(scaler, rows, count) : PushNearest(scaler, rows, count);
}

ResultCode LineScaler_Destroy(LineScaler* scaler) {
  if (!scaler) return kResultBadArgument;
  // This frees the row buffers too. Only `tables` holds the start of the block; rowA and rowB
  // point inside it and may have been swapped.
  Plat_Free(nullptr, scaler->tables);
  Plat_Free(nullptr, scaler);
  return kResultOk;
}
