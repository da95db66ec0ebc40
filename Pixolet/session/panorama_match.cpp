// Edge maps and the offset search of the panorama stitcher.
#include "Pixolet/session/panorama_match.h"

#include <cstdlib>

#include "Pixolet/framework/plat_alloc.h"

namespace {

// Finds how far two equally sized image bands are displaced, by reducing each to a map of local
// contrast and sliding one map over the other. PanoEdge_Make sums blocks of pixels into cells and
// turns the sums into a map. PanoMatch_Search takes two such maps, scores every offset of up to
// `band` cells either way with Difference and keeps the lowest. The caller owns the maps between
// the two steps and releases them with PanoEdge_Free.
constexpr int32_t kEdgeBias = 32768;
constexpr int32_t kMinCellRows = 3;

bool RectInside(const PanoLineView* image, const Rect* r) {
  return r->left >= 0 && r->top >= 0 && r->left <= r->right && r->top <= r->bottom && r->right <= image->length &&
         r->bottom <= image->lines;
}

// Sum of the channels of the 4 x 4 pixels from (x, y); at most 16 x 765.
int32_t CellSum(const PanoLineView* image, int32_t x, int32_t y) {
  int32_t sum = 0;
  for (int32_t row = y; row < y + kPanoCellSide; ++row) {
    for (int32_t col = x; col < x + kPanoCellSide; ++col) {
      uint8_t bgr[3];
      PanoPixel_Read(PanoLine_Pixel(image, row, col), image->bitsPerPixel, bgr);
      sum += bgr[0] + bgr[1] + bgr[2];
    }
  }
  return sum;
}

void Laplacian(const uint16_t* sums, PanoEdgeMap* map) {
  const int32_t w = map->width;
  for (int32_t y = 0; y < map->height; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint16_t value = 0;
      // A cell on the rim lacks a neighbour, so it stays 0 and no read leaves the array.
      if (x > 0 && y > 0 && x < w - 1 && y < map->height - 1) {
        const int32_t i = y * w + x;
        const int32_t around = sums[i - w] + sums[i + w] + sums[i - 1] + sums[i + 1];
        // A cell of 100 among four of 120 gives 480 - 400 + 32768 = 32848. Even brightness gives
        // exactly 32768, so a shot that is lighter by the same amount throughout yields the same
        // map.
        value = static_cast<uint16_t>(around - 4 * sums[i] + kEdgeBias);
      }
      map->cells[y * w + x] = value;
    }
  }
}

}  // namespace

ResultCode PanoEdge_Make(const PanoLineView* image, const Rect* rect, PanoEdgeMap* out) {
  if (!out) return kResultBadArgument;
  *out = PanoEdgeMap{};
  if (!image || !rect || !RectInside(image, rect)) return kResultBadArgument;
  // The division drops pixels that do not fill a cell: 150 rows give 37 cell rows and the last 2
  // rows are not read.
  PanoEdgeMap map = {nullptr, (rect->right - rect->left) / kPanoCellSide, (rect->bottom - rect->top) / kPanoCellSide};
  const int32_t count = map.width * map.height;
  map.cells = static_cast<uint16_t*>(Plat_Alloc(nullptr, count * int32_t{sizeof(uint16_t)}));
  auto* sums = static_cast<uint16_t*>(Plat_Alloc(nullptr, count * int32_t{sizeof(uint16_t)}));
  if (!map.cells || !sums) {
    Plat_Free(nullptr, map.cells);
    Plat_Free(nullptr, sums);
    return kResultNoMemory;
  }
  for (int32_t i = 0; i < count; ++i) map.cells[i] = 0;
  // With fewer rows every cell lies on the rim, so the zeros set above are already the result.
  if (map.height >= kMinCellRows) {
    for (int32_t y = 0; y < map.height; ++y) {
      for (int32_t x = 0; x < map.width; ++x) {
        const int32_t sum = CellSum(image, rect->left + x * kPanoCellSide, rect->top + y * kPanoCellSide);
        sums[y * map.width + x] = static_cast<uint16_t>(sum);
      }
    }
    Laplacian(sums, &map);
  }
  Plat_Free(nullptr, sums);
  *out = map;
  return kResultOk;
}

void PanoEdge_Free(PanoEdgeMap* map) {
  if (!map) return;
  Plat_Free(nullptr, map->cells);
  *map = PanoEdgeMap{};
}

namespace {

// The window of Q stays `band` cells in from each side while that of P starts at (dx, dy). At 2 x
// band it ends on P's last column or row, which is why the search goes no further.
int64_t Difference(const PanoEdgeMap* p, const PanoEdgeMap* q, int32_t band, int32_t dx, int32_t dy) {
  const int32_t columns = p->width - 2 * band;
  const int32_t rows = p->height - 2 * band;
  // A cell can differ by up to 65535, so 32 bits would overflow once more than 32768 cells are
  // summed.
  int64_t sum = 0;
  for (int32_t y = 0; y < rows; ++y) {
    const uint16_t* pRow = p->cells + (dy + y) * p->width + dx;
    const uint16_t* qRow = q->cells + (band + y) * q->width + band;
    for (int32_t x = 0; x < columns; ++x) sum += std::abs(int32_t{pRow[x]} - int32_t{qRow[x]});
  }
  return sum;
}

}  // namespace

ResultCode PanoMatch_Search(const PanoEdgeMap* p, const PanoEdgeMap* q, int32_t band, int32_t* outDx,
                            int32_t* outDy) {
  if (!p || !q || !outDx || !outDy || band < 0) return kResultBadArgument;
  if (p->width != q->width || p->height != q->height) return kResultBadArgument;
  int64_t best = kPanoSearchStart;
  int32_t bestDx = band;
  int32_t bestDy = band;
  for (int32_t dy = 0; dy <= 2 * band; ++dy) {
    for (int32_t dx = 0; dx <= 2 * band; ++dx) {
      const int64_t sum = Difference(p, q, band, dx, dy);
      // Strictly less, so the earliest offset survives a tie. Results count from the window's
      // corner: with band 16, a dx of 18 means the match lies 2 cells to the right.
      if (sum < best) {
        best = sum;
        bestDx = dx;
        bestDy = dy;
      }
    }
  }
  *outDx = bestDx;
  *outDy = bestDy;
  return kResultOk;
}
