// Edge maps of 4 x 4 cells and the offset search, on hand-made pictures
// and maps.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Pixolet/session/panorama_match.h"

namespace {

// A picture of 4 x 4 cells, each of one value in every byte (24-bit) or
// one word (16-bit).
struct CellPicture {
  int32_t cellsX, cellsY, bits, stride;
  std::vector<uint8_t> pixels;
  CellPicture(int32_t cx, int32_t cy, int32_t b)
      : cellsX(cx), cellsY(cy), bits(b), stride((cx * 4 * b + 31) / 32 * 4), pixels(static_cast<size_t>(stride) * cy * 4) {}
  void SetCell(int cx, int cy, uint16_t value) {
    for (int y = cy * 4; y < cy * 4 + 4; ++y)
      for (int x = cx * 4; x < cx * 4 + 4; ++x) {
        uint8_t* p = pixels.data() + static_cast<size_t>(y) * stride + x * (bits / 8);
        if (bits == 24) {
          p[0] = p[1] = p[2] = static_cast<uint8_t>(value);
        } else {
          p[0] = static_cast<uint8_t>(value);
          p[1] = static_cast<uint8_t>(value >> 8);
        }
      }
  }
  PanoLineView View() {
    return PanoLineView{pixels.data(), stride, bits / 8, bits, cellsY * 4, cellsX * 4};
  }
};

struct EdgeCase {
  const char* what;
  int32_t bits;
  uint16_t centre, up, down, left, right;
  uint16_t expected;  // the centre cell of the 3 x 3 map
};

// A 24-bit cell of byte v sums 16 x 3 x v = 48v; a 16-bit cell of the word
// 0x0841 (red 1, green 2, blue 1) sums 16 x (8 + 8 + 8) = 384.
const EdgeCase kEdgeCases[] = {
    {"flat", 24, 10, 10, 10, 10, 10, 32768},
    {"peak below its neighbours", 24, 10, 1, 2, 3, 4, 48 * (1 + 2 + 3 + 4) - 4 * 48 * 10 + 32768},
    // 4 x 48 x 255 + 32768 = 81728, kept modulo 65536.
    {"wraps modulo 65536", 24, 0, 255, 255, 255, 255, 16192},
    {"565 widened", 16, 0, 0x0841, 0x0841, 0x0841, 0x0841, 4 * 384 + 32768},
};

TEST(PanoramaEdgeMap, LaplacianOfCellSums) {
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.what);
    CellPicture picture(3, 3, c.bits);
    picture.SetCell(1, 1, c.centre);
    picture.SetCell(1, 0, c.up);
    picture.SetCell(1, 2, c.down);
    picture.SetCell(0, 1, c.left);
    picture.SetCell(2, 1, c.right);
    picture.SetCell(0, 0, 200);  // corners are no neighbours
    const PanoLineView view = picture.View();
    const Rect all = {0, 0, 12, 12};
    PanoEdgeMap map;
    ASSERT_EQ(PanoEdge_Make(&view, &all, &map), kResultOk);
    ASSERT_EQ(map.width, 3);
    ASSERT_EQ(map.height, 3);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(map.cells[i], i == 4 ? c.expected : 0) << "cell " << i;
    PanoEdge_Free(&map);
  }
}

TEST(PanoramaEdgeMap, RectangleSizesAndLimits) {
  CellPicture picture(5, 4, 24);
  picture.SetCell(2, 2, 100);
  const PanoLineView view = picture.View();
  PanoEdgeMap map;
  // Two cell rows: no Laplacian, all cells 0.
  const Rect twoRows = {0, 4, 20, 12};
  ASSERT_EQ(PanoEdge_Make(&view, &twoRows, &map), kResultOk);
  EXPECT_EQ(map.width, 5);
  EXPECT_EQ(map.height, 2);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(map.cells[i], 0);
  PanoEdge_Free(&map);
  // An offset rectangle whose size is not a multiple of 4: (15 - 2) / 4 = 3
  // by (16 - 1) / 4 = 3 cells, the centre one from (6, 5).
  const Rect odd = {2, 1, 15, 16};
  ASSERT_EQ(PanoEdge_Make(&view, &odd, &map), kResultOk);
  EXPECT_EQ(map.width, 3);
  EXPECT_EQ(map.height, 3);
  PanoEdge_Free(&map);
  const Rect outside[] = {{0, 0, 21, 16}, {-1, 0, 8, 8}, {0, 0, 8, 17}, {8, 0, 4, 8}};
  for (const Rect& r : outside) EXPECT_EQ(PanoEdge_Make(&view, &r, &map), kResultBadArgument);
  EXPECT_EQ(PanoEdge_Make(&view, &odd, nullptr), kResultBadArgument);
}

struct Map {
  std::vector<uint16_t> cells;
  PanoEdgeMap view;
  Map(int32_t w, int32_t h) : cells(static_cast<size_t>(w) * h), view{nullptr, w, h} { view.cells = cells.data(); }
  uint16_t& At(int x, int y) { return cells[static_cast<size_t>(y) * view.width + x]; }
};

uint16_t Pseudo(int x, int y) { return static_cast<uint16_t>((x * 7919 + y * 104729 + x * y * 31) % 50000); }

// Q is P seen from (dx, dy): Q(b + x, b + y) = P(dx + x, dy + y).
TEST(PanoramaSearch, FindsTheShiftOfAMap) {
  const int32_t band = 3, w = 20, h = 16;
  const struct {
    int32_t dx, dy;
  } shifts[] = {{3, 3}, {0, 0}, {6, 6}, {5, 1}, {0, 6}};
  for (const auto& s : shifts) {
    Map p(w, h), q(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) p.At(x, y) = Pseudo(x, y);
    for (int y = 0; y + band < h; ++y)
      for (int x = 0; x + band < w; ++x)
        if (s.dx + x < w && s.dy + y < h) q.At(band + x, band + y) = p.At(s.dx + x, s.dy + y);
    int32_t dx = -1, dy = -1;
    ASSERT_EQ(PanoMatch_Search(&p.view, &q.view, band, &dx, &dy), kResultOk);
    EXPECT_EQ(dx, s.dx);
    EXPECT_EQ(dy, s.dy);
  }
}

// P repeats every 3 cells across and every 4 down; Q sits at (4, 5), so
// (1, 1), (4, 1), (1, 5) and (4, 5) all match exactly: the smallest dy
// wins, then the smallest dx.
TEST(PanoramaSearch, TieGoesToSmallestDyThenDx) {
  const int32_t band = 3, w = 24, h = 24;
  Map p(w, h), q(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p.At(x, y) = Pseudo(x % 3, y % 4);
  for (int y = 0; y < h - 2 * band; ++y)
    for (int x = 0; x < w - 2 * band; ++x) q.At(band + x, band + y) = p.At(4 + x, 5 + y);
  int32_t dx = -1, dy = -1;
  ASSERT_EQ(PanoMatch_Search(&p.view, &q.view, band, &dx, &dy), kResultOk);
  EXPECT_EQ(dx, 1);
  EXPECT_EQ(dy, 1);
}

TEST(PanoramaSearch, NoSumBelowTheStartMeansNoOffset) {
  // 44 x 44 compared cells differing by 65535 each: 126,877,760 apiece.
  const int32_t band = 3;
  Map p(50, 50), q(50, 50);
  for (uint16_t& v : q.cells) v = 65535;
  int32_t dx = -1, dy = -1;
  ASSERT_EQ(PanoMatch_Search(&p.view, &q.view, band, &dx, &dy), kResultOk);
  EXPECT_EQ(dx, band);
  EXPECT_EQ(dy, band);
  Map other(50, 49);
  EXPECT_EQ(PanoMatch_Search(&p.view, &other.view, band, &dx, &dy), kResultBadArgument);
}

}  // namespace
