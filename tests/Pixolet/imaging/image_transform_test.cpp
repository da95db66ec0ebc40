/*
 * These tests check turns, crops and mirrors of tiled images against a slow but plain reference. A
 * test builds a patterned picture, cuts it into tiles with Make, runs one operation and compares
 * what Read returns with the same picture remapped pixel by pixel. Read also checks the tile grid,
 * so a result that looks right but has misplaced tiles still fails. Progress callbacks serve both
 * to check the percentages and to stop an operation halfway. The last test covers the sine
 * function by itself.
 */
#include "Pixolet/imaging/image_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/imaging/tiled_image.h"

namespace {

// A picture as plain top-down rows of packed pixels: the reference against
// which the tiled results are checked.
struct Picture {
  // Rows are packed without padding, so the stride is width * bytes and need not be a multiple of
  // 4.
  int32_t width = 0, height = 0, bytes = 3;  // bytes per pixel
  std::vector<uint8_t> pixels;
  uint8_t* At(int32_t x, int32_t y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * bytes; }
  const uint8_t* At(int32_t x, int32_t y) const {
    return pixels.data() + (static_cast<size_t>(y) * width + x) * bytes;
  }
  bool operator==(const Picture& o) const {
    // The sizes are compared too, since a 2 x 3 and a 3 x 2 picture could hold the same bytes in
    // the same order.
    return width == o.width && height == o.height && bytes == o.bytes && pixels == o.pixels;
  }
};

Picture Blank(int32_t width, int32_t height, int32_t bytes) {
  return Picture{width, height, bytes, std::vector<uint8_t>(static_cast<size_t>(width) * height * bytes)};
}

// Every pixel distinct enough to show where it came from.
Picture Pattern(int32_t width, int32_t height, int32_t bytes) {
  Picture p = Blank(width, height, bytes);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      // With one byte per pixel just the first value is used. Two pixels then match where 7 * dx =
      // -3 * dy, which needs a row distance of 7, so a 7 x 5 picture still has no duplicates.
      // Larger pictures repeat values, as the sums also wrap at 256.
      const uint8_t v[3] = {static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>(y * 11 + 1),
                            static_cast<uint8_t>(x ^ (y << 3))};
      std::memcpy(p.At(x, y), v, static_cast<size_t>(bytes));
    }
  return p;
}

// The pixel (x, y) of the turned picture is the source pixel map(x, y).
template <typename Map>
Picture Remap(const Picture& source, int32_t width, int32_t height, Map map) {
  // Walking the output and asking for each source pixel leaves no holes and writes no pixel twice.
  // The map must return coordinates inside the source, as nothing here clamps them.
  Picture out = Blank(width, height, source.bytes);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      int32_t sx = 0, sy = 0;
      map(x, y, &sx, &sy);
      std::memcpy(out.At(x, y), source.At(sx, sy), static_cast<size_t>(source.bytes));
    }
  return out;
}

// Clockwise quarter turns on screen.
Picture Turned(const Picture& s, int32_t degrees) {
  const int32_t w = s.width, h = s.height;
  // For a 3 x 2 source, the output's (0, 0) is source (0, 1), the bottom left, at 90 degrees and
  // source (2, 0), the top right, at 270. Other angles return the source unchanged, so callers
  // must first reduce the angle to 0, 90, 180 or 270.
  switch (degrees) {
    case 90: return Remap(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = y, *sy = h - 1 - x; });
    case 180: return Remap(s, w, h, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = w - 1 - x, *sy = h - 1 - y; });
    case 270: return Remap(s, h, w, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = w - 1 - y, *sy = x; });
    default: return s;
  }
}

class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(BlockPool_Create(&pool_), kResultOk); }
  void TearDown() override {
    // The tiles use blocks from the pool, so the image is destroyed before it.
    TiledImage_Destroy(image_);
    BlockPool_Destroy(pool_);
  }
  void Make(const Picture& p, int32_t tileSize) {
    ASSERT_EQ(TiledImage_Create(pool_, p.width, p.height, p.bytes * 8, 100, 100, tileSize, 1, &image_), kResultOk);
    Rect whole{0, 0, p.width, p.height};
    // TiledImage_CopyRect works in both directions and so takes a writable buffer. The 0 makes it
    // read from the buffer, which is why dropping the const is acceptable here.
    ASSERT_EQ(TiledImage_CopyRect(image_, &whole, const_cast<uint8_t*>(p.pixels.data()), p.width * p.bytes, 0, 1),
              kResultOk);
  }
  // The picture as it reads back, after checking that its tiles form a
  // grid that covers it and that each block holds its tile.
  Picture Read() {
    // EXPECT is used instead of ASSERT, because GoogleTest's fatal assertions cannot be used in a
    // function that returns a value.
    EXPECT_TRUE(GridIsWhole());
    // The size comes from the image after the operation, so a wrong width or height shows up in
    // the comparison.
    Picture p = Blank(image_->width, image_->height, image_->bitsPerPixel / 8);
    Rect whole{0, 0, p.width, p.height};
    EXPECT_EQ(TiledImage_CopyRect(image_, &whole, p.pixels.data(), p.width * p.bytes, 1, 1), kResultOk);
    return p;
  }
  // Tiles must follow each other without gaps or overlap: each column keeps the width of its top
  // tile and each row the height of its left tile. Ten pixels in columns of 3, 3, 3 and 1 start at
  // 0, 3, 6 and 9 and must end at 10.
  bool GridIsWhole() {
    int32_t y = 0;
    for (int32_t r = 0; r < image_->tilesDown; ++r) {
      int32_t x = 0;
      for (int32_t c = 0; c < image_->tilesAcross; ++c) {
        const ImageTile& t = image_->tiles[r * image_->tilesAcross + c];
        const ImageTile& top = image_->tiles[c];
        const ImageTile& left = image_->tiles[r * image_->tilesAcross];
        const int32_t stride = BlockPool_Stride(pool_, t.width, image_->bitsPerPixel);
        // The null check must come before the size check, which reads the block. A block may be
        // larger than its tile needs, and just one that is too small fails. The product is taken
        // in 64 bits to avoid overflow.
        if (t.x != x || t.y != y || t.width != top.width || t.height != left.height || !t.block ||
            static_cast<int64_t>(stride) * t.height > t.block->byteSize)
          return false;
        x += t.width;
      }
      if (x != image_->width) return false;
      y += image_->tiles[r * image_->tilesAcross].height;
    }
    return y == image_->height;
  }
  Image Handle() { return TiledImage_AsImage(image_); }

  BlockPool* pool_ = nullptr;
  TiledImage* image_ = nullptr;
};

// ---- Quarter turns ------------------------------------------------------

struct TurnCase {
  // effective is the angle reduced to a turn from 0 to 270, such as 270 for -90 and 90 for 450.
  // The reference is built from it, while degrees goes to the function under test.
  int32_t width, height, tileSize, bytes, degrees, effective;
};

class QuarterTurnTest : public TransformTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(QuarterTurnTest, MatchesTheReferenceTurn) {
  const TurnCase& c = GetParam();
  const Picture source = Pattern(c.width, c.height, c.bytes);
  Make(source, c.tileSize);
  std::vector<int32_t> percents;
  auto record = [](int32_t percent, void* user) {
    static_cast<std::vector<int32_t>*>(user)->push_back(percent);
    // A nonzero answer lets the operation go on; StopAt shows the other case.
    return 1;
  };
  ASSERT_EQ(Image_Rotate(Handle(), c.degrees, 0, record, &percents), kResultOk);
  EXPECT_TRUE(Read() == Turned(source, c.effective));
  // A turn by 0 or 360 degrees changes nothing, so no progress is required of it.
  if (c.effective != 0) {
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_GE(percents.front(), 50);  // the first half belongs to materialising
  }
}

// A 3 x 2 picture in tiles of 8 is a single tile. A 7 x 5 picture in tiles of 3 has a last column
// 1 wide and a last row 2 high, so the turn has to deal with tiles of unequal size.
INSTANTIATE_TEST_SUITE_P(Cases, QuarterTurnTest,
                         ::testing::Values(TurnCase{3, 2, 8, 3, 90, 90}, TurnCase{3, 2, 8, 1, 270, 270},
                                           TurnCase{7, 5, 3, 3, 90, 90}, TurnCase{7, 5, 3, 3, 180, 180},
                                           TurnCase{7, 5, 3, 1, 270, 270}, TurnCase{7, 5, 3, 3, -90, 270},
                                           TurnCase{7, 5, 3, 3, -270, 90}, TurnCase{7, 5, 3, 3, 450, 90},
                                           TurnCase{7, 5, 3, 3, 360, 0}, TurnCase{7, 5, 3, 3, 0, 0},
                                           TurnCase{130, 70, 64, 3, 90, 90}),
                         [](const auto& info) {
                           const TurnCase& c = info.param;
                           // GoogleTest allows no minus sign in a test name, so a negative angle
                           // gets an m, as in W7H5T3B24Dm90.
                           return "W" + std::to_string(c.width) + "H" + std::to_string(c.height) + "T" +
                                  std::to_string(c.tileSize) + "B" + std::to_string(c.bytes * 8) + "D" +
                                  (c.degrees < 0 ? "m" + std::to_string(-c.degrees) : std::to_string(c.degrees));
                         });

TEST_F(TransformTest, QuarterTurnOfThreeByTwoPutsBottomLeftAtTopLeft) {
  Picture source = Pattern(3, 2, 3);
  Make(source, 8);
  ASSERT_EQ(Image_Rotate(Handle(), 90, 0, nullptr, nullptr), kResultOk);
  Picture turned = Read();
  EXPECT_EQ(turned.width, 2);
  EXPECT_EQ(turned.height, 3);
  // The pixel is named directly instead of through Turned, so this test does not depend on the
  // reference helper being right.
  EXPECT_EQ(0, std::memcmp(turned.At(0, 0), source.At(0, 1), 3));
}

TEST_F(TransformTest, QuarterTurnMovesWholeTiles) {
  Make(Pattern(7, 5, 3), 3);  // 3 x 2 tiles
  // The tile is copied by value, because the turn rearranges the tile array. It is 3 wide and 2
  // high, so the new top left tile must be 2 wide and 3 high.
  const ImageTile bottomLeft = *TiledImage_GetTile(image_, 1, 0);
  ASSERT_EQ(Image_Rotate(Handle(), 90, 0, nullptr, nullptr), kResultOk);
  EXPECT_EQ(image_->tilesAcross, 2);
  EXPECT_EQ(image_->tilesDown, 3);
  const ImageTile& topLeft = image_->tiles[0];
  EXPECT_EQ(topLeft.x, 0);
  EXPECT_EQ(topLeft.y, 0);
  EXPECT_EQ(topLeft.width, bottomLeft.height);
  EXPECT_EQ(topLeft.height, bottomLeft.width);
}

// Stops at the first report that reaches the limit, so a test need not know the exact percentages
// reported.
int32_t StopAt(int32_t percent, void* user) { return percent >= *static_cast<int32_t*>(user) ? 0 : 1; }

TEST_F(TransformTest, StoppedQuarterTurnLeavesThePictureAsItWas) {
  const Picture source = Pattern(7, 5, 3);
  Make(source, 3);
  // Reports of a turn start at 50 or later, so 75 stops it in the middle of the turning itself.
  int32_t stopAt = 75;
  EXPECT_EQ(Image_Rotate(Handle(), 90, 0, StopAt, &stopAt), kResultCancelled);
  EXPECT_TRUE(Read() == source);
}

// ---- Any angle ----------------------------------------------------------

TEST_F(TransformTest, FortyFiveDegreesHoldsTheWholeTurnedPicture) {
  const Picture source = Pattern(100, 100, 3);
  Make(source, 64);
  const ColorWord background = 0x00123456;  // R 0x56, G 0x34, B 0x12
  ASSERT_EQ(Image_Rotate(Handle(), 45, background, nullptr, nullptr), kResultOk);
  const Picture turned = Read();
  ASSERT_EQ(turned.width, 140);  // corners (70, 70), (-70, 70), (0, 141)
  ASSERT_EQ(turned.height, 141);
  const uint8_t bgr[3] = {0x12, 0x34, 0x56};
  // The turned square touches the sides of the bounding box at single points, so all four corners
  // of the box must show the background.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{139, 0}, std::pair{0, 140}, std::pair{139, 140}})
    EXPECT_EQ(0, std::memcmp(turned.At(x, y), bgr, 3)) << x << "," << y;
  // Inverse map with the runtime's own trigonometry: pixels far from the
  // sampling boundaries must agree exactly.
  const double c = std::cos(M_PI / 4), s = std::sin(M_PI / 4);
  int32_t compared = 0;
  for (int32_t y = 0; y < turned.height; ++y)
    for (int32_t x = 0; x < turned.width; ++x) {
      // The leftmost corner lies 70 columns left of the turning point, hence x - 70. Output (70,
      // 0) gives u = v = -0.5, and the cast truncates toward zero, so it takes source pixel (0,
      // 0).
      const double X = x - 70, Y = y, u = X * c + Y * s - 0.5, v = Y * c - X * s - 0.5;
      // Close to a whole number, a tiny rounding difference between two sine functions could pick
      // the neighbouring pixel, so such points are left out.
      if (std::fabs(u - std::round(u)) < 1e-6 || std::fabs(v - std::round(v)) < 1e-6) continue;
      const int32_t sx = static_cast<int32_t>(u), sy = static_cast<int32_t>(v);
      const bool inside = sx >= 0 && sx < 100 && sy >= 0 && sy < 100;
      ASSERT_EQ(0, std::memcmp(turned.At(x, y), inside ? source.At(sx, sy) : bgr, 3)) << x << "," << y;
      ++compared;
    }
  // At least half of the 19740 pixels must really have been compared, or the exclusion above could
  // empty the test without notice.
  EXPECT_GT(compared, 140 * 141 / 2);
}

TEST_F(TransformTest, AnyAngleBackgroundIsGreyAtEightBits) {
  Make(Pattern(20, 10, 1), 8);
  ASSERT_EQ(Image_Rotate(Handle(), 30, 0x00FF0000, nullptr, nullptr), kResultOk);  // pure blue
  const Picture turned = Read();
  // Blue counts for 29 parts in 255 of the grey value, so pure blue becomes 29. Pixel (0, 0) lies
  // outside the turned picture and therefore shows the background.
  EXPECT_EQ(turned.At(0, 0)[0], 255 * 29 / 255);
}

TEST_F(TransformTest, StoppedAnyAngleLeavesThePictureAsItWas) {
  const Picture source = Pattern(30, 20, 3);
  Make(source, 8);
  // The image is not rebuilt between rounds, so damage from one stopped turn would also show in
  // the next.
  for (int32_t stopAt : {60, 70, 90}) {  // 10, 20 and 30 + of the turn's own range
    EXPECT_EQ(Image_Rotate(Handle(), 10, 0, StopAt, &stopAt), kResultCancelled) << stopAt;
    EXPECT_TRUE(Read() == source) << stopAt;
  }
}

// ---- Crop ---------------------------------------------------------------

struct CropCase {
  const char* name;
  int32_t width, height, tileSize;
  Rect rect;
  Rect expected;  // the clamped rectangle; empty when refused
};

class CropTest : public TransformTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CropTest, KeepsTheClampedRectangle) {
  const CropCase& c = GetParam();
  const Picture source = Pattern(c.width, c.height, 3);
  Make(source, c.tileSize);
  const Rect& e = c.expected;
  // An empty expected rectangle stands for a refusal, which must leave the picture untouched.
  if (e.right <= e.left) {
    EXPECT_EQ(Image_Crop(Handle(), &c.rect, nullptr, nullptr), kResultBadArgument);
    EXPECT_TRUE(Read() == source);
    return;
  }
  ASSERT_EQ(Image_Crop(Handle(), &c.rect, nullptr, nullptr), kResultOk);
  const Picture cropped = Read();
  EXPECT_TRUE(cropped == Remap(source, e.right - e.left, e.bottom - e.top, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = x + e.left, *sy = y + e.top;
  }));
}

// Right and bottom are exclusive, so a rectangle that ends at 0 covers no pixel. {-5, -5, 4, 30}
// on a 10 x 6 picture is clamped to {0, 0, 4, 6}. Tiles of 16 hold the whole picture in one tile,
// and tiles of 3 split it into four columns and three rows.
INSTANTIATE_TEST_SUITE_P(
    Cases, CropTest,
    ::testing::Values(CropCase{"OneTile", 10, 6, 16, {2, 1, 7, 5}, {2, 1, 7, 5}},
                      CropCase{"ManyTiles", 10, 7, 3, {2, 1, 8, 6}, {2, 1, 8, 6}},
                      CropCase{"RightColumnsOnly", 10, 7, 3, {4, 0, 10, 7}, {4, 0, 10, 7}},
                      CropCase{"ClampedOneTile", 10, 6, 16, {-5, -5, 4, 30}, {0, 0, 4, 6}},
                      CropCase{"ClampedManyTiles", 10, 7, 3, {5, 2, 99, 99}, {5, 2, 10, 7}},
                      CropCase{"WholePicture", 10, 7, 3, {0, 0, 10, 7}, {0, 0, 10, 7}},
                      CropCase{"OutsideOneTile", 10, 6, 16, {12, 0, 20, 6}, {0, 0, 0, 0}},
                      CropCase{"OutsideManyTiles", 10, 7, 3, {-9, -9, 0, 0}, {0, 0, 0, 0}}),
    [](const auto& info) { return info.param.name; });

TEST_F(TransformTest, CropOfExactlyOneTileLeavesOneTileAtTheOrigin) {
  Make(Pattern(10, 7, 3), 3);
  // Tile (1, 1) covers 3 to 6 in both directions, exactly the rectangle cropped below. Just the
  // address of its block is kept, for comparison afterwards.
  const ImageBlock* middle = TiledImage_GetTile(image_, 1, 1)->block;
  const Rect rect{3, 3, 6, 6};
  ASSERT_EQ(Image_Crop(Handle(), &rect, nullptr, nullptr), kResultOk);
  ASSERT_EQ(image_->tilesAcross * image_->tilesDown, 1);
  EXPECT_EQ(image_->tiles[0].block, middle);  // moved, not copied
  EXPECT_EQ(image_->tiles[0].x, 0);
  EXPECT_EQ(image_->tiles[0].y, 0);
  EXPECT_TRUE(GridIsWhole());
}

TEST_F(TransformTest, StoppedCropStillCompletes) {
  const Picture source = Pattern(10, 7, 3);
  Make(source, 3);
  const Rect rect{1, 1, 9, 7};
  int32_t stopAt = 30;
  // Unlike a stopped turn or mirror, a stopped crop returns kResultCancelled and still leaves the
  // cropped picture. A caller must not take this result to mean that the image is unchanged.
  EXPECT_EQ(Image_Crop(Handle(), &rect, StopAt, &stopAt), kResultCancelled);
  EXPECT_TRUE(Read() == Remap(source, 8, 6, [](int32_t x, int32_t y, int32_t* sx, int32_t* sy) { *sx = x + 1, *sy = y + 1; }));
}

// ---- Mirrors ------------------------------------------------------------

struct MirrorCase {
  int32_t width, height, tileSize, bytes;
  bool horizontal;
};

class MirrorTest : public TransformTest, public ::testing::WithParamInterface<MirrorCase> {};

TEST_P(MirrorTest, MatchesTheReferenceMirror) {
  const MirrorCase& c = GetParam();
  const Picture source = Pattern(c.width, c.height, c.bytes);
  Make(source, c.tileSize);
  const int32_t w = c.width, h = c.height;
  const ResultCode r = c.horizontal ? Image_MirrorHorizontal(Handle(), nullptr, nullptr)
                                    : Image_MirrorVertical(Handle(), nullptr, nullptr);
  ASSERT_EQ(r, kResultOk);
  // The reference flips one axis and keeps the other: at width 7, column 0 comes from column 6 and
  // column 3 stays in place.
  EXPECT_TRUE(Read() == Remap(source, w, h, [&](int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = c.horizontal ? w - 1 - x : x;
    *sy = c.horizontal ? y : h - 1 - y;
  }));
}

// Pictures one pixel wide or one pixel high are their own mirror image along that axis and cover
// the smallest case. The 7 x 5 pictures have a narrow last column and a short last row, so
// opposite tiles differ in size.
INSTANTIATE_TEST_SUITE_P(Cases, MirrorTest,
                         ::testing::Values(MirrorCase{5, 3, 8, 3, true}, MirrorCase{7, 5, 3, 3, true},
                                           MirrorCase{7, 5, 3, 1, true}, MirrorCase{1, 5, 3, 3, true},
                                           MirrorCase{5, 3, 8, 3, false}, MirrorCase{7, 5, 3, 3, false},
                                           MirrorCase{7, 5, 3, 1, false}, MirrorCase{5, 1, 3, 3, false}),
                         [](const auto& info) {
                           const MirrorCase& c = info.param;
                           return std::string(c.horizontal ? "LeftRight" : "TopBottom") + "W" + std::to_string(c.width) +
                                  "H" + std::to_string(c.height) + "T" + std::to_string(c.tileSize) + "B" +
                                  std::to_string(c.bytes * 8);
                         });

TEST_F(TransformTest, StoppedMirrorsLeaveThePictureAsItWas) {
  const Picture source = Pattern(7, 5, 3);
  Make(source, 3);
  int32_t stopAt = 40;
  EXPECT_EQ(Image_MirrorHorizontal(Handle(), StopAt, &stopAt), kResultCancelled);
  EXPECT_TRUE(Read() == source);
  // This runs on the picture that the stopped horizontal mirror left behind, so it depends on that
  // one having restored it.
  EXPECT_EQ(Image_MirrorVertical(Handle(), StopAt, &stopAt), kResultCancelled);
  EXPECT_TRUE(Read() == source);
}

TEST_F(TransformTest, NullArgumentsAreRefused) {
  // A real image is needed so that the missing rectangle is the sole reason for the second
  // refusal.
  Make(Pattern(4, 4, 3), 8);
  const Rect rect{0, 0, 2, 2};
  EXPECT_EQ(Image_Crop(nullptr, &rect, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(Image_Crop(Handle(), nullptr, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(Image_Rotate(nullptr, 90, 0, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(Image_MirrorHorizontal(nullptr, nullptr, nullptr), kResultBadArgument);
  EXPECT_EQ(Image_MirrorVertical(nullptr, nullptr, nullptr), kResultBadArgument);
}

// ---- Math_Sin -----------------------------------------------------------

TEST(MathSinTest, MatchesTheSineWithinItsPrecision) {
  struct Case {
    double x, expected;
  };
  for (const Case& c : {Case{0, 0}, Case{1.5707963267948966, 1}, Case{3.141592653589793, 0},
                        Case{-1.5707963267948966, -1}, Case{4.71238898038469, -1}, Case{-3.141592653589793, 0},
                        Case{7.853981633974483, 1}, Case{0.5235987755982988, 0.5}})
    EXPECT_NEAR(Math_Sin(c.x), c.expected, 1e-8) << c.x;
  EXPECT_EQ(Math_Sin(0.0), 0.0);
  // The range covers more than three full periods on each side of zero. Rounding errors that build
  // up in x do no harm, as both functions get the same value.
  for (double x = -20; x < 20; x += 0.001) ASSERT_NEAR(Math_Sin(x), std::sin(x), 1e-8) << x;
  // At this size just the bound and the return itself are checked, not the accuracy.
  EXPECT_LE(std::fabs(Math_Sin(1e12)), 1.0);  // far arguments end
  EXPECT_TRUE(std::isnan(Math_Sin(INFINITY)));
}

}  // namespace
