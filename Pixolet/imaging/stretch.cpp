/*
 * Resamples a rectangle of pixels one axis at a time. Stretch_Blit checks both descriptors, then
 * either copies whole pixels through StretchNearest or lets StretchSmooth choose bilinear or box
 * averaging for each axis. In the smooth path Stretch_ScaleRow first scales a source row across
 * into a work row, and the vertical pass then blends or sums such rows into the destination.
 * Position tables must be built before a bilinear pass reads them, and working memory is obtained
 * before the first destination byte is written.
 */
#include "Pixolet/imaging/stretch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/imaging.h"

namespace {

constexpr int32_t kWeightBits = 8;
constexpr int32_t kBoxShift = 16;
constexpr uint64_t kBoxUnit = uint64_t{1} << kBoxShift;
// ScaleRowAs and StretchSmooth must both switch at this value: StretchSmooth fills the tables just
// for steps below it, and the bilinear kernel would otherwise read tables that were not built.
constexpr double kBoxStep = 2.0;

// A weight of 0..256 keeps the result between a and b. The shift rounds down for falling values
// too: 200 to 100 at weight 128 gives 150, and 10 to 9 at weight 1 already gives 9.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t weight) {
  return static_cast<uint8_t>(a + (((b - a) * weight) >> kWeightBits));
}

// Box averaging: one running position q = step - 0.5, step, ... gives the
// last source pixel (or row) of each box; a box starts behind the last.
struct BoxWalk {
  // For 10 pixels into 4 the step is 2.5 and q runs 2.0, 4.5, 7.0, 9.5, so the boxes are 0..2,
  // 3..4, 5..7 and 8..9, without gap or overlap.
  double q;
  double step;
  int32_t next;   // first pixel of the coming box
  int32_t limit;  // pixels (or rows) of the source
  // The inclusive range of the next box, at least one pixel wide.
  std::pair<int32_t, int32_t> Take() {
    // Once the source is used up, the last pixel is repeated. This also keeps the lower bound of
    // the clamp from passing the upper one, which std::clamp requires.
    int32_t start = std::min(next, limit - 1);
    int32_t end = std::clamp(static_cast<int32_t>(q), start, limit - 1);
    q += step;
    next = end + 1;
    return {start, end};
  }
};

template <int32_t kPixelBytes>
void ScaleRowBilinear(const StretchRowContext* c, const uint8_t* source, uint8_t* destination) {
  const int32_t last = c->sourceWidth - 1;
  for (int32_t x = 0; x < c->destinationWidth; ++x) {
    int32_t ia = std::min<int32_t>(c->index[x], last);
    // The last pixel has no right neighbour, so it is blended with itself and nothing past the row
    // is read.
    int32_t ib = ia == last ? ia : ia + 1;
    const uint8_t* a = source + ia * kPixelBytes;
    const uint8_t* b = source + ib * kPixelBytes;
    uint8_t* out = destination + x * kPixelBytes;
    for (int32_t k = 0; k < kPixelBytes; ++k) out[k] = Lerp(a[k], b[k], c->weight[x]);
  }
}

template <int32_t kPixelBytes>
void ScaleRowBox(const StretchRowContext* c, const uint8_t* source, uint8_t* destination) {
  BoxWalk walk{c->step - 0.5, c->step, 0, c->sourceWidth};
  for (int32_t x = 0; x < c->destinationWidth; ++x) {
    auto [start, end] = walk.Take();
    uint32_t n = static_cast<uint32_t>(end - start + 1);
    uint8_t* out = destination + x * kPixelBytes;
    // The reciprocal is truncated, so it can give less than the division: three bytes of 255 make
    // 765 x 21845 >> 16 = 254, where an 8-bit row gets 255.
    for (int32_t k = 0; k < kPixelBytes; ++k) {
      uint64_t sum = 0;
      for (int32_t i = start; i <= end; ++i) sum += source[i * kPixelBytes + k];
      // 8-bit rows divide; wider pixels multiply by the reciprocal.
      out[k] = static_cast<uint8_t>(kPixelBytes == 1 ? sum / n : (sum * (kBoxUnit / n)) >> kBoxShift);
    }
  }
}

template <int32_t kPixelBytes>
void ScaleRowAs(const StretchRowContext* c, const uint8_t* source, uint8_t* destination) {
  if (c->step < kBoxStep || !c->boxAllowed)
    ScaleRowBilinear<kPixelBytes>(c, source, destination);
  else
    ScaleRowBox<kPixelBytes>(c, source, destination);
}

// Row y of a bitmap, at the rectangle's left edge.
uint8_t* RowOf(const BitmapDesc* d, int32_t y, int32_t pixelBytes) {
  // y counts from the top of the picture, not of the rectangle. In a bottom-up bitmap of 10 rows,
  // y = 0 is memory row 9.
  int64_t memoryRow = d->topDown == 1 ? y : static_cast<int64_t>(d->height) - 1 - y;
  return d->pixels + memoryRow * d->stride + static_cast<int64_t>(d->rect.left) * pixelBytes;
}

int32_t RectWidth(const Rect& r) { return r.right - r.left; }
int32_t RectHeight(const Rect& r) { return r.bottom - r.top; }

bool FitsBitmap(const BitmapDesc* d, int32_t pixelBytes) {
  const Rect& r = d->rect;
  return r.left >= 0 && r.top >= 0 && r.right <= d->width && r.bottom <= d->height &&
         RectWidth(r) <= kStretchMaxSide && RectHeight(r) <= kStretchMaxSide &&
         d->stride >= static_cast<int64_t>(d->width) * pixelBytes;
}

ResultCode StretchNearest(const BitmapDesc* dst, const BitmapDesc* src, int32_t pixelBytes) {
  const int32_t w = RectWidth(dst->rect), h = RectHeight(dst->rect);
  const int32_t W = RectWidth(src->rect), H = RectHeight(src->rect);
  // Holds byte offsets from the rectangle's left edge, worked out once for all rows.
  auto* columns = static_cast<int32_t*>(Plat_Alloc(nullptr, w * static_cast<int32_t>(sizeof(int32_t))));
  if (!columns) return kResultNoMemory;
  // Positions are aligned at the top-left corner, not at pixel centres.
  for (int32_t i = 0; i < w; ++i) columns[i] = static_cast<int32_t>(static_cast<int64_t>(i) * W / w) * pixelBytes;
  for (int32_t j = 0; j < h; ++j) {
    // For 10 rows into 4 this picks rows 0, 2, 5 and 7. The product needs 64 bits because two
    // sides near 65535 exceed 32.
    const uint8_t* s = RowOf(src, src->rect.top + static_cast<int32_t>(static_cast<int64_t>(j) * H / h), pixelBytes);
    uint8_t* d = RowOf(dst, dst->rect.top + j, pixelBytes);
    if (W == w) {
      std::memcpy(d, s, static_cast<size_t>(w) * pixelBytes);
      continue;
    }
    for (int32_t i = 0; i < w; ++i) std::memcpy(d + i * pixelBytes, s + columns[i], pixelBytes);
  }
  Plat_Free(nullptr, columns);
  return kResultOk;
}

// Working memory of a smooth stretch, one allocation.
struct SmoothWork {
  // Start of the allocation and the pointer to free, since rowA and rowB may be swapped during the
  // work.
  uint8_t* block;
  uint16_t* xIndex;
  uint16_t* xWeight;
  uint16_t* yIndex;
  uint16_t* yWeight;
  uint8_t* rowA;
  uint8_t* rowB;
  uint32_t* sums;  // vertical box: per destination byte
};

// Pointers of tables or sums not asked for are still set, but they have no room of their own and
// must not be used.
bool AllocateSmooth(SmoothWork* work, int32_t w, int32_t h, int32_t rowBytes, bool xTables, bool yTables,
                    bool yBox) {
  const int64_t xTable = xTables ? int64_t{w} * 2 : 0, yTable = yTables ? int64_t{h} * 2 : 0;
  const int64_t sums = yBox ? int64_t{rowBytes} * 4 : 0;
  // Tables of u16 first, then the rows and the sums at 4-byte boundaries.
  const int64_t tableBytes = (2 * xTable + 2 * yTable + 3) / 4 * 4;
  const int64_t total = tableBytes + 2 * int64_t{rowBytes} + sums;
  if (total > INT32_MAX) return false;
  work->block = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(total)));
  if (!work->block) return false;
  auto* t = reinterpret_cast<uint16_t*>(work->block);
  work->xIndex = t;
  // xTable and yTable are byte sizes while t counts 16-bit entries, so half a size steps over one
  // table and a whole size over two. With w = 100, h = 50 and both pairs, the tables start at
  // entries 0, 100, 200 and 250 and the rows at byte 600.
  work->xWeight = t + xTable / 2;
  work->yIndex = t + xTable;
  work->yWeight = t + xTable + yTable / 2;
  work->rowA = work->block + tableBytes;
  work->rowB = work->rowA + rowBytes;
  work->sums = reinterpret_cast<uint32_t*>(work->rowB + rowBytes);
  return true;
}

// At weight 0 row b is not read, and VerticalBilinear relies on that: it then leaves rowB stale or
// unfilled.
void BlendInto(uint8_t* out, const uint8_t* a, const uint8_t* b, int32_t bytes, int32_t weight) {
  if (weight == 0) {
    std::memcpy(out, a, static_cast<size_t>(bytes));
    return;
  }
  for (int32_t k = 0; k < bytes; ++k) out[k] = Lerp(a[k], b[k], weight);
}

void VerticalBilinear(const BitmapDesc* dst, const BitmapDesc* src, const StretchRowContext& row, SmoothWork& work,
                      int32_t pixelBytes) {
  const int32_t h = RectHeight(dst->rect), H = RectHeight(src->rect);
  const int32_t bytes = RectWidth(dst->rect) * pixelBytes;
  int32_t rowOfA = -1, rowOfB = -1;
  auto scale = [&](int32_t k, uint8_t* into) {
    Stretch_ScaleRow(&row, RowOf(src, src->rect.top + k, pixelBytes), into, pixelBytes);
  };
  for (int32_t j = 0; j < h; ++j) {
    int32_t k = std::min<int32_t>(work.yIndex[j], H - 1);
    // The last source row has nothing below it; weight 0 keeps row k + 1 from being fetched.
    int32_t weight = k == H - 1 ? 0 : work.yWeight[j];
    if (rowOfA != k) {
      // Moving down one row turns the old lower row into the upper one without scaling it again.
      // For 4 rows into 8 the positions start -0.25, 0.25, 0.75, 1.25: at the fourth, row 1 moves
      // over from rowB and just row 2 is scaled.
      if (rowOfB == k) {
        std::swap(work.rowA, work.rowB);
        std::swap(rowOfA, rowOfB);
      } else {
        scale(k, work.rowA);
        rowOfA = k;
      }
    }
    if (weight != 0 && rowOfB != k + 1) {
      scale(k + 1, work.rowB);
      rowOfB = k + 1;
    }
    BlendInto(RowOf(dst, dst->rect.top + j, pixelBytes), work.rowA, work.rowB, bytes, weight);
  }
}

// Every source row is read once, in order, and added to its box's sums.
void VerticalBox(const BitmapDesc* dst, const BitmapDesc* src, const StretchRowContext& row, SmoothWork& work,
                 double yStep, int32_t pixelBytes) {
  const int32_t h = RectHeight(dst->rect), H = RectHeight(src->rect);
  const int32_t bytes = RectWidth(dst->rect) * pixelBytes;
  BoxWalk walk{yStep - 0.5, yStep, 0, H};
  for (int32_t j = 0; j < h; ++j) {
    auto [start, end] = walk.Take();
    std::memset(work.sums, 0, static_cast<size_t>(bytes) * sizeof(uint32_t));
    for (int32_t k = start; k <= end; ++k) {
      Stretch_ScaleRow(&row, RowOf(src, src->rect.top + k, pixelBytes), work.rowA, pixelBytes);
      // A box has at most 65535 rows of at most 255 each, so a sum stays within 16711425 and fits
      // 32 bits.
      for (int32_t b = 0; b < bytes; ++b) work.sums[b] += work.rowA[b];
    }
    const uint64_t reciprocal = kBoxUnit / static_cast<uint32_t>(end - start + 1);
    uint8_t* out = RowOf(dst, dst->rect.top + j, pixelBytes);
    for (int32_t b = 0; b < bytes; ++b) out[b] = static_cast<uint8_t>((work.sums[b] * reciprocal) >> kBoxShift);
  }
}

ResultCode StretchSmooth(const BitmapDesc* dst, const BitmapDesc* src, int32_t pixelBytes) {
  const int32_t w = RectWidth(dst->rect), h = RectHeight(dst->rect);
  const int32_t W = RectWidth(src->rect), H = RectHeight(src->rect);
  // The axes are judged apart: 300 x 100 into 100 x 100 averages boxes of three across and runs
  // bilinear down at step 1.0.
  const double xStep = static_cast<double>(W) / w, yStep = static_cast<double>(H) / h;
  const bool xBilinear = xStep < kBoxStep, yBilinear = yStep < kBoxStep;
  const int32_t rowBytes = static_cast<int32_t>(Image_RowStride(w, pixelBytes * 8));
  SmoothWork work{};
  if (!AllocateSmooth(&work, w, h, rowBytes, xBilinear, yBilinear, !yBilinear)) return kResultNoMemory;
  if (xBilinear) Stretch_BuildPositions(xStep, w, W, work.xIndex, work.xWeight);
  if (yBilinear) Stretch_BuildPositions(yStep, h, H, work.yIndex, work.yWeight);
  const StretchRowContext row{w, W, xStep, work.xIndex, work.xWeight, 1};
  if (yBilinear)
    VerticalBilinear(dst, src, row, work, pixelBytes);
  else
    VerticalBox(dst, src, row, work, yStep, pixelBytes);
  Plat_Free(nullptr, work.block);
  return kResultOk;
}

}  // namespace

void Stretch_BuildPositions(double step, int32_t n, int32_t sourceCount, uint16_t* index, uint16_t* weight) {
  const int32_t last = std::max(0, sourceCount - 1);
  double p = step * 0.5 - 0.5;
  for (int32_t i = 0; i < n; ++i, p += step) {
    // Truncation would turn such a position into 0 and leave a negative fraction, so the first
    // pixel is taken unblended.
    if (p < 0) {
      index[i] = 0;
      weight[i] = 0;
      continue;
    }
    auto at = static_cast<int32_t>(p);
    // Beyond the last pixel the index is held while the weight still follows p; the kernels give
    // that pixel no second neighbour, so the weight has no effect.
    index[i] = static_cast<uint16_t>(std::min(at, last));
    // A fraction of 0.25 gives 64, and 0.999 rounds up to 256, which would not fit a byte.
    weight[i] = static_cast<uint16_t>((p - at) * 256 + 0.5);
  }
}

void Stretch_ScaleRow(const StretchRowContext* context, const uint8_t* source, uint8_t* destination,
                      int32_t pixelBytes) {
  switch (pixelBytes) {
    case 1:
      ScaleRowAs<1>(context, source, destination);
      break;
    case 3:
      ScaleRowAs<3>(context, source, destination);
      break;
    case 4:
      ScaleRowAs<4>(context, source, destination);
      break;
    default:
      break;
  }
}

ResultCode Stretch_Blit(const BitmapDesc* destination, const BitmapDesc* source, int32_t mode) {
  if (!destination || !source || !destination->pixels || !source->pixels) return kResultBadArgument;
  // Widths and heights become divisors in both stretch paths, so empty rectangles must be turned
  // away first.
  if (RectWidth(destination->rect) < 1 || RectHeight(destination->rect) < 1 || RectWidth(source->rect) < 1 ||
      RectHeight(source->rect) < 1)
    return kResultBadArgument;
  const int32_t bits = source->bitsPerPixel;
  if (destination->bitsPerPixel != bits || (bits != 8 && bits != 24 && bits != 32)) return kResultNotSupported;
  const int32_t pixelBytes = bits / 8;
  if (!FitsBitmap(destination, pixelBytes) || !FitsBitmap(source, pixelBytes)) return kResultBadArgument;
  return mode == kStretchSmooth ? StretchSmooth(destination, source, pixelBytes)
                                : StretchNearest(destination, source, pixelBytes);
}
