/*
 * Checks an image cut into square tiles whose pixels live in blocks of a shared BlockPool. The
 * grid is tested first, then creation and its failures, filling, the search for tiles by point and
 * by rectangle, copies in and out, and locking. Tiles are numbered row by row, and tiles at the
 * right and lower edges may be smaller. Pixels are reached by locking a block, using the pointer
 * and unlocking it again; a block that is already locked refuses another lock. The pool must
 * outlive its images, so each test creates it first and it is destroyed last.
 */
#include "Pixolet/imaging/tiled_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct PoolDeleter {
  void operator()(BlockPool* p) const { BlockPool_Destroy(p); }
};
// The image is destroyed through its base type, which also hands its blocks back to the pool. That
// is why an ImagePtr has to go before the PoolPtr it was made from.
struct ImageDeleter {
  void operator()(TiledImage* i) const { Image_Destroy(TiledImage_AsImage(i)); }
};
using PoolPtr = std::unique_ptr<BlockPool, PoolDeleter>;
using ImagePtr = std::unique_ptr<TiledImage, ImageDeleter>;

PoolPtr MakePool() {
  BlockPool* pool = nullptr;
  // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be used
  // in a function that returns one.
  EXPECT_EQ(BlockPool_Create(&pool), kResultOk);
  return PoolPtr(pool);
}

ImagePtr MakeImage(BlockPool* pool, int32_t w, int32_t h, int32_t bits, int32_t tile) {
  TiledImage* image = nullptr;
  // The two values of 100 are the resolution, and the 1 after the tile size asks for a block per
  // tile at once.
  EXPECT_EQ(TiledImage_Create(pool, w, h, bits, 100, 100, tile, 1, &image), kResultOk);
  return ImagePtr(image);
}

// Row bytes rounded up to a multiple of 4: 5 pixels take 16 bytes at 24 bits and 8 bytes at 8
// bits.
int32_t DibStride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }

TEST(TiledImage, GridFollowsTheTileSize) {
  struct Case {
    int32_t width, height, tile, across, down, lastWidth, lastHeight;
  };
  // 300 x 200 in tiles of 128 needs 3 x 2, with 300 - 256 = 44 columns and 200 - 128 = 72 rows
  // left for the last ones. An exact fit such as 128 x 128 must not add an empty tile, and one
  // pixel more, 257, must add a tile of width 1.
  const Case cases[] = {
      {300, 200, 128, 3, 2, 44, 72}, {300, 200, 300, 1, 1, 300, 200}, {128, 128, 128, 1, 1, 128, 128},
      {257, 129, 128, 3, 2, 1, 1},   {1, 1, 64, 1, 1, 1, 1},          {100, 40, 16, 7, 3, 4, 8},
  };
  PoolPtr pool = MakePool();
  for (const Case& c : cases) {
    ImagePtr image = MakeImage(pool.get(), c.width, c.height, 24, c.tile);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->kind, kImageKindTiled);
    EXPECT_EQ(image->tilesAcross, c.across);
    EXPECT_EQ(image->tilesDown, c.down);
    for (int32_t r = 0; r < c.down; ++r) {
      for (int32_t col = 0; col < c.across; ++col) {
        const ImageTile* t = TiledImage_GetTile(image.get(), r, col);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t, &image->tiles[r * c.across + col]);
        EXPECT_EQ(t->x, col * c.tile);
        EXPECT_EQ(t->y, r * c.tile);
        EXPECT_EQ(t->width, col == c.across - 1 ? c.lastWidth : c.tile);
        EXPECT_EQ(t->height, r == c.down - 1 ? c.lastHeight : c.tile);
        ASSERT_NE(t->block, nullptr);
        // A block is sized for its own tile, not for the full tile size: the 44 x 72 corner tile
        // takes 72 x 132 bytes.
        EXPECT_EQ(t->block->byteSize, t->height * DibStride(t->width, 24));
      }
    }
    // Rows count from 0, so the number of rows is itself the first row outside the grid.
    EXPECT_EQ(TiledImage_GetTile(image.get(), c.down, 0), nullptr);
  }
}

TEST(TiledImage, CreateRefusesBadArguments) {
  PoolPtr pool = MakePool();
  // The odd start value shows that a refused call sets the output to null, so a caller cannot go
  // on with a stale pointer.
  TiledImage* image = reinterpret_cast<TiledImage*>(0x1);
  struct Case {
    int32_t width, height, bits, tile;
    ResultCode result;
  };
  // A size of 0, a side of 65536 and a tile size of 0 are bad arguments. A depth other than 8 or
  // 24 has its own result, and that includes 32 bits.
  const Case cases[] = {
      {0, 10, 24, 8, kResultBadArgument},      {10, 65536, 8, 8, kResultBadArgument},
      {10, 10, 24, 0, kResultBadArgument},     {10, 10, 16, 8, kResultNotSupported},
      {10, 10, 32, 8, kResultNotSupported},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TiledImage_Create(pool.get(), c.width, c.height, c.bits, 100, 100, c.tile, 1, &image), c.result);
    EXPECT_EQ(image, nullptr);
  }
  EXPECT_EQ(TiledImage_Create(nullptr, 10, 10, 8, 100, 100, 8, 1, &image), kResultBadArgument);
}

TEST(TiledImage, CreateWithoutBlocksLeavesTilesEmpty) {
  PoolPtr pool = MakePool();
  TiledImage* image = nullptr;
  ASSERT_EQ(TiledImage_Create(pool.get(), 40, 40, 8, 3780, 3780, 16, 0, &image), kResultOk);
  ImagePtr owned(image);
  EXPECT_EQ(image->xResolution, 3780);
  // 40 pixels in tiles of 16 make 3 x 3 tiles. They have their place in the grid but no memory
  // yet.
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(image->tiles[i].block, nullptr);
  // The pool makes its pages on demand, so creating it and an image without blocks leaves the
  // first page unmade.
  EXPECT_EQ(pool->pages[0], nullptr);
  uint8_t* pointers[3];
  // Locking needs a block in each tile of the row, so an image without blocks cannot give
  // pointers.
  EXPECT_NE(TiledImage_LockTileRow(image, 0, pointers), kResultOk);
}

TEST(TiledImage, FailedBlockAllocationLeavesNothingBehind) {
  PoolPtr pool = MakePool();
  TiledImage* image = reinterpret_cast<TiledImage*>(0x1);
  // 100 x 100 tiles need more than the pool's 8192 blocks.
  EXPECT_EQ(TiledImage_Create(pool.get(), 1000, 1000, 8, 100, 100, 10, 1, &image), kResultFailed);
  EXPECT_EQ(image, nullptr);
  // Every block made on the way went back.
  for (ImageBlock* page : pool->pages) {
    // Pages are taken from the front, so the first empty slot ends the search. Flags of 0 mark a
    // free block.
    if (!page) break;
    for (int i = 0; i < kPoolBlocksPerPage; ++i) EXPECT_EQ(page[i].flags, 0);
  }
}

TEST(TiledImage, FillWritesColourPixelsOrGreyBytes) {
  PoolPtr pool = MakePool();
  // 24 bits: B, G, R per pixel; the padding of each row stays as it was.
  ImagePtr colour = MakeImage(pool.get(), 5, 3, 24, 8);  // stride 16, 1 padding byte
  uint8_t* p = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), colour->tiles[0].block, 0, &p), kResultOk);
  std::memset(p, 0xAA, 48);
  // Given back at once, because the same block is locked again below and a held block would refuse
  // that.
  BlockPool_Unlock(pool.get(), colour->tiles[0].block);
  // The colour word keeps red in its lowest byte, while the pixel stores blue first, so 0xFF must
  // arrive in the third byte.
  ASSERT_EQ(TiledImage_FillTile(colour.get(), 0, 0x000000FF), kResultOk);
  ASSERT_EQ(BlockPool_Lock(pool.get(), colour->tiles[0].block, 1, &p), kResultOk);
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(p[row * 16 + 3 * x], 0x00);
      EXPECT_EQ(p[row * 16 + 3 * x + 1], 0x00);
      EXPECT_EQ(p[row * 16 + 3 * x + 2], 0xFF);
    }
    // Five pixels fill bytes 0 to 14 of a 16-byte row. Byte 15 is padding and must still hold the
    // 0xAA written before the fill.
    EXPECT_EQ(p[row * 16 + 15], 0xAA);
  }
  BlockPool_Unlock(pool.get(), colour->tiles[0].block);

  // 8 bits: the whole block, padding included, gets the grey value.
  struct Case {
    ColorWord colour;
    uint8_t grey;
  };
  // The grey value weighs green most and blue least. 0x00102030 reads as R 48, G 32, B 16 and
  // gives 34, so a fill that swapped red and blue would not pass.
  const Case greys[] = {{0x000000FF, 76}, {0x0000FF00, 150}, {0x00FF0000, 29}, {0x00FFFFFF, 255}, {0x00102030, 34}};
  ImagePtr grey = MakeImage(pool.get(), 5, 3, 8, 8);  // stride 8
  for (const Case& c : greys) {
    ASSERT_EQ(TiledImage_FillTile(grey.get(), 0, c.colour), kResultOk);
    ASSERT_EQ(BlockPool_Lock(pool.get(), grey->tiles[0].block, 1, &p), kResultOk);
    for (int32_t i = 0; i < 24; ++i) ASSERT_EQ(p[i], c.grey) << std::hex << c.colour << " byte " << i;
    BlockPool_Unlock(pool.get(), grey->tiles[0].block);
  }
  // The image has a single tile, so index 1 is the first one outside.
  EXPECT_EQ(TiledImage_FillTile(grey.get(), 1, 0), kResultBadArgument);
}

// The coordinates are both input and output: on a hit they become relative to the tile. (130, 140)
// is in column 1 of row 1, so the index is 1 x 3 + 1 = 4 and the point becomes (2, 12). Outside
// the image the result is -1 and the point is left as it was.
TEST(TiledImage, TileAtPointGivesTheIndexAndTileCoordinates) {
  PoolPtr pool = MakePool();
  ImagePtr image = MakeImage(pool.get(), 300, 200, 8, 128);
  struct Case {
    int32_t x, y, index, relX, relY;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},     {127, 127, 0, 127, 127}, {128, 0, 1, 0, 0},     {130, 140, 4, 2, 12},
      {299, 199, 5, 43, 71}, {300, 0, -1, 300, 0},  {0, 200, -1, 0, 200}, {-1, 5, -1, -1, 5},
  };
  for (const Case& c : cases) {
    int32_t x = c.x, y = c.y;
    EXPECT_EQ(TiledImage_TileAtPoint(image.get(), &x, &y), c.index) << c.x << "," << c.y;
    EXPECT_EQ(x, c.relX);
    EXPECT_EQ(y, c.relY);
  }
  int32_t x = 0;
  EXPECT_EQ(TiledImage_TileAtPoint(image.get(), &x, nullptr), -1);
}

TEST(TiledImage, FindTileLeavesOutputsOutsideTheGridUnchanged) {
  PoolPtr pool = MakePool();
  ImagePtr image = MakeImage(pool.get(), 300, 200, 8, 128);
  // 77 is no valid row or column here, so it shows which output was left alone.
  int32_t row = 77, column = 77;
  // Row and column are searched separately, and a miss in one is still a success. 150 lies in row
  // 1, but 500 is right of the grid, so only the row is written. A caller must preset both outputs
  // to notice a miss.
  ASSERT_EQ(TiledImage_FindTile(image.get(), 500, 150, &row, &column), kResultOk);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 77);
  ASSERT_EQ(TiledImage_FindTile(image.get(), 129, -3, &row, &column), kResultOk);
  // -3 is above the grid, so this 1 is still the row found by the call before.
  EXPECT_EQ(row, 1);
  EXPECT_EQ(column, 1);
}

TEST(TiledImage, TileRangeOfRectCoversBothCorners) {
  PoolPtr pool = MakePool();
  ImagePtr image = MakeImage(pool.get(), 300, 200, 8, 128);
  struct Case {
    Rect rect;
    ResultCode result;
    int32_t first, columns, rows;
  };
  // Right and bottom are exclusive: {128, 128, 256, 200} ends at column 255 and stays within tile
  // 4, while {127, 0, 129, 1} is two pixels wide and touches two tiles. A rectangle beyond the
  // image is refused here, whereas TiledImage_CopyRect clips it.
  const Case cases[] = {
      {{0, 0, 300, 200}, kResultOk, 0, 3, 2},     {{100, 100, 260, 150}, kResultOk, 0, 3, 2},
      {{128, 128, 256, 200}, kResultOk, 4, 1, 1}, {{127, 0, 129, 1}, kResultOk, 0, 2, 1},
      {{0, 0, 301, 10}, kResultBadArgument, 0, 0, 0}, {{5, 5, 5, 10}, kResultBadArgument, 0, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t first = -1, columns = -1, rows = -1;
    EXPECT_EQ(TiledImage_TileRangeOfRect(image.get(), &first, &columns, &rows, &c.rect), c.result);
    // The outputs are meaningful only after success, so they are not looked at for a refused
    // rectangle.
    if (c.result != kResultOk) continue;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(columns, c.columns);
    EXPECT_EQ(rows, c.rows);
  }
}

// A picture of `bits` per pixel as top-down rows of width x bytes, with a
// reference copy to compare every copy against.
struct Picture {
  int32_t width, height, bytes;
  std::vector<uint8_t> pixels;
  // Rows follow each other without padding, so the stride is width x bytes and not the padded
  // stride of a block.
  const uint8_t* At(int32_t x, int32_t y) const { return &pixels[(static_cast<size_t>(y) * width + x) * bytes]; }
};

Picture RandomPicture(int32_t width, int32_t height, int32_t bits, unsigned seed) {
  Picture p{width, height, bits / 8, {}};
  p.pixels.resize(static_cast<size_t>(width) * height * p.bytes);
  std::mt19937 rng(seed);
  for (uint8_t& b : p.pixels) b = static_cast<uint8_t>(rng());
  return p;
}

// 70 x 45 in tiles of 16 gives 5 x 3 tiles with a narrow last column and a low last row. The
// picture goes in whole and comes back in parts, which are compared row by row with the reference.
TEST(TiledImage, CopyRectMatchesTheReferenceAcrossTileBorders) {
  PoolPtr pool = MakePool();
  for (int32_t bits : {8, 24}) {
    const Picture ref = RandomPicture(70, 45, bits, 7u + bits);
    ImagePtr image = MakeImage(pool.get(), 70, 45, bits, 16);
    const int32_t rowBytes = 70 * ref.bytes;
    // The copy function takes one writable buffer for both directions, so the constant reference
    // is duplicated first.
    std::vector<uint8_t> whole(ref.pixels);
    const Rect all{0, 0, 70, 45};
    // The argument 0 after the stride copies from the buffer into the image and 1 copies out of
    // it; the last argument says whether the buffer's rows run top-down.
    ASSERT_EQ(TiledImage_CopyRect(image.get(), &all, whole.data(), rowBytes, 0, 1), kResultOk);

    // Inside a block the rows are bottom-up: block row 0 is the tile's last.
    const ImageTile& t = image->tiles[1 * image->tilesAcross + 2];
    uint8_t* p = nullptr;
    ASSERT_EQ(BlockPool_Lock(pool.get(), t.block, 1, &p), kResultOk);
    // This is tile (1, 2), covering picture rows 16 to 31, so its first block row must equal
    // picture row 31. It reads the block directly, since copying in and back out would hide a
    // wrong row order in the blocks.
    EXPECT_EQ(0, std::memcmp(p, ref.At(t.x, t.y + t.height - 1), static_cast<size_t>(t.width) * ref.bytes));
    BlockPool_Unlock(pool.get(), t.block);

    // {15, 15, 17, 17} takes one pixel from each of four tiles that meet in a corner. {64, 32, 70,
    // 45} is exactly the small corner tile, and the last rectangle is a single pixel.
    const Rect rects[] = {{0, 0, 70, 45}, {15, 15, 17, 17}, {10, 3, 61, 40}, {64, 32, 70, 45}, {5, 20, 6, 21}};
    for (const Rect& r : rects) {
      for (int32_t topDown : {1, 0}) {
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        const int32_t stride = w * ref.bytes + 5;  // an odd stride of the caller's own
        std::vector<uint8_t> out(static_cast<size_t>(stride) * h, 0xEE);
        ASSERT_EQ(TiledImage_CopyRect(image.get(), &r, out.data(), stride, 1, topDown), kResultOk);
        for (int32_t y = r.top; y < r.bottom; ++y) {
          // In a bottom-up buffer, row 0 holds the last picture row of the rectangle, r.bottom -
          // 1.
          const int32_t row = topDown ? y - r.top : r.bottom - 1 - y;
          ASSERT_EQ(0, std::memcmp(&out[static_cast<size_t>(row) * stride], ref.At(r.left, y),
                                   static_cast<size_t>(w) * ref.bytes))
              << "bits " << bits << " rect " << r.left << "," << r.top << " row " << y << " topDown " << topDown;
          // The byte after the row's pixels belongs to the caller and must survive, so rows may
          // not be padded or copied by whole strides.
          EXPECT_EQ(out[static_cast<size_t>(row) * stride + w * ref.bytes], 0xEE);
        }
      }
    }
  }
}

TEST(TiledImage, CopyRectIntoTheImageChangesOnlyTheRect) {
  PoolPtr pool = MakePool();
  Picture ref = RandomPicture(40, 30, 24, 3);
  ImagePtr image = MakeImage(pool.get(), 40, 30, 24, 16);
  const Rect all{0, 0, 40, 30};
  ASSERT_EQ(TiledImage_CopyRect(image.get(), &all, ref.pixels.data(), 120, 0, 1), kResultOk);
  // A bottom-up patch across four tiles.
  const Rect patch{12, 10, 21, 19};
  std::vector<uint8_t> rows(9 * 27);
  // 243 bytes with 243 different values, so a shifted or swapped row cannot match by chance.
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i);
  // The patch covers columns 12 to 20 and rows 10 to 18, which crosses the tile borders at 16 both
  // ways. Its 9 pixels per row take 27 bytes.
  ASSERT_EQ(TiledImage_CopyRect(image.get(), &patch, rows.data(), 27, 0, 0), kResultOk);
  // The reference gets the same patch, turned over: buffer row 0 goes to picture row 18. Comparing
  // the whole image afterwards also shows that nothing around the patch changed.
  for (int32_t y = patch.top; y < patch.bottom; ++y)
    std::memcpy(&ref.pixels[(y * 40 + patch.left) * 3], &rows[(patch.bottom - 1 - y) * 27], 27);
  std::vector<uint8_t> out(ref.pixels.size());
  ASSERT_EQ(TiledImage_CopyRect(image.get(), &all, out.data(), 120, 1, 1), kResultOk);
  EXPECT_EQ(out, ref.pixels);
}

TEST(TiledImage, CopyRectClipsARectThatLeavesTheImage) {
  PoolPtr pool = MakePool();
  const Picture ref = RandomPicture(20, 20, 8, 11);
  ImagePtr image = MakeImage(pool.get(), 20, 20, 8, 8);
  const Rect all{0, 0, 20, 20};
  std::vector<uint8_t> in(ref.pixels);
  ASSERT_EQ(TiledImage_CopyRect(image.get(), &all, in.data(), 20, 0, 1), kResultOk);
  // {-2, -2, 4, 4}: buffer pixel (2, 2) is image pixel (0, 0); the rest stays.
  const Rect r{-2, -2, 4, 4};
  std::vector<uint8_t> out(36, 0xEE);
  // The rectangle is 6 x 6, and the buffer keeps that layout even though only 4 x 4 pixels exist.
  // Clipping must therefore move the start in the buffer along with the start in the image, not
  // pack the pixels at its beginning.
  ASSERT_EQ(TiledImage_CopyRect(image.get(), &r, out.data(), 6, 1, 1), kResultOk);
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 6; ++x)
      EXPECT_EQ(out[y * 6 + x], x >= 2 && y >= 2 ? *ref.At(x - 2, y - 2) : 0xEE) << x << "," << y;
}

TEST(TiledImage, LockTileRowLeavesNothingLockedOnFailure) {
  PoolPtr pool = MakePool();
  ImagePtr image = MakeImage(pool.get(), 48, 32, 8, 16);  // 3 x 2 tiles
  // The caller supplies one pointer for each tile across the image.
  uint8_t* pointers[3] = {};
  ASSERT_EQ(TiledImage_LockTileRow(image.get(), 1, pointers), kResultOk);
  for (int32_t c = 0; c < 3; ++c) {
    // Row 1 starts at tile 3, after the three tiles of row 0, and the pointers come in column
    // order.
    EXPECT_EQ(pointers[c], image->tiles[3 + c].block->lockedPixels);
    EXPECT_NE(pointers[c], nullptr);
  }
  TiledImage_UnlockTileRow(image.get(), 1);
  for (int32_t c = 0; c < 3; ++c) EXPECT_EQ(image->tiles[3 + c].block->flags & kBlockLocked, 0);

  // The last tile of row 0 is locked elsewhere: the row lock fails and
  // undoes its own locks, not that one.
  uint8_t* held = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), image->tiles[2].block, 0, &held), kResultOk);
  // Tiles 0 and 1 are locked before the failure at tile 2 and must be released again; otherwise
  // the caller, told that the call failed, would never unlock them.
  EXPECT_EQ(TiledImage_LockTileRow(image.get(), 0, pointers), kResultFailed);
  EXPECT_EQ(image->tiles[0].block->flags & kBlockLocked, 0);
  EXPECT_EQ(image->tiles[1].block->flags & kBlockLocked, 0);
  EXPECT_EQ(image->tiles[2].block->flags & kBlockLocked, kBlockLocked);
  // Unlocked before the image goes, because destroying an image does not free a block that is
  // still locked.
  BlockPool_Unlock(pool.get(), image->tiles[2].block);
  EXPECT_EQ(TiledImage_LockTileRow(image.get(), 2, pointers), kResultBadArgument);
}

// The image is held by a plain pointer because the test destroys it itself; an ImagePtr would
// destroy it a second time.
TEST(Image, DestroyFreesBlocksButKeepsLockedOnesForThePool) {
  PoolPtr pool = MakePool();
  TiledImage* image = nullptr;
  ASSERT_EQ(TiledImage_Create(pool.get(), 32, 16, 24, 100, 100, 16, 1, &image), kResultOk);
  // The blocks live in the pool's pages and not in the image, so these pointers can still be read
  // after the image is gone.
  ImageBlock* first = image->tiles[0].block;
  ImageBlock* second = image->tiles[1].block;
  uint8_t* p = nullptr;
  ASSERT_EQ(BlockPool_Lock(pool.get(), second, 0, &p), kResultOk);
  // The second block is still locked at this point, so someone may be using its pixels. It stays
  // in use until the pool is destroyed, while the unlocked first block becomes free at once.
  Image_Destroy(TiledImage_AsImage(image));
  EXPECT_EQ(first->flags, 0);
  EXPECT_EQ(second->flags & kBlockInUse, kBlockInUse);  // released with the pool
  // Destroying null does nothing, so cleanup code needs no test of its own.
  Image_Destroy(nullptr);
}

}  // namespace
