/*
 * Keeps a picture as a grid of tiles and moves pixels between its pool blocks and plain buffers.
 * TiledImage_Create lays out the grid and, if asked, gives each tile a block; TiledImage_Destroy
 * releases them in reverse. Lookups by point or rectangle go through TiledImage_FindTile, which
 * needs just the first tile row and first tile column because the grid is regular.
 * TiledImage_CopyRect uses such a lookup to narrow the tiles, then clips and copies tile by tile.
 * Pixels are reached while a block is locked, and each successful lock is paired with an unlock.
 */
#include "Pixolet/imaging/tiled_image.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/geometry.h"

namespace {

int32_t TileCount(const TiledImage* image) { return image->tilesAcross * image->tilesDown; }

// Rounds up so that a partial tile covers the remainder: 1000 pixels at tile size 256 need 1255 /
// 256 = 4 tiles. The sum is 64-bit because tileSize has no upper limit here.
int32_t TilesFor(int32_t side, int32_t tileSize) {
  return static_cast<int32_t>((static_cast<int64_t>(side) + tileSize - 1) / tileSize);
}

void LayOutGrid(TiledImage* image) {
  for (int32_t r = 0; r < image->tilesDown; ++r) {
    for (int32_t c = 0; c < image->tilesAcross; ++c) {
      ImageTile& t = image->tiles[r * image->tilesAcross + c];
      t.x = c * image->tileSize;
      t.y = r * image->tileSize;
      // The last column takes what is left: at width 1000 and tile size 256 it starts at 768 and
      // is 232 wide.
      t.width = std::min(image->tileSize, image->width - t.x);
      t.height = std::min(image->tileSize, image->height - t.y);
      // The array comes uncleared from the allocator. TiledImage_Destroy frees blocks that are not
      // NULL, so this must be set before a block allocation can fail.
      t.block = nullptr;
    }
  }
}

ResultCode AllocateBlocks(TiledImage* image) {
  for (int32_t i = 0; i < TileCount(image); ++i) {
    ImageTile& t = image->tiles[i];
    ResultCode r = BlockPool_Alloc(image->pool, t.width, t.height, image->bitsPerPixel, &t.block);
    if (r != kResultOk) {
      // Whatever the failed call left here must not be freed later. Blocks made before it stay in
      // place for the caller to release through TiledImage_Destroy.
      t.block = nullptr;
      return r;
    }
  }
  return kResultOk;
}

// Stride of a tile's block rows; 0 when the block cannot hold the tile's
// rows at that stride (a tile without a block included).
int32_t TileStride(TiledImage* image, const ImageTile& tile) {
  int32_t stride = BlockPool_Stride(image->pool, tile.width, image->bitsPerPixel);
  if (!tile.block || stride == 0 || static_cast<int64_t>(stride) * tile.height > tile.block->byteSize) return 0;
  return stride;
}

// Index of the first tile whose [start, start + size) holds v, walking
// `count` tiles `step` records apart; -1 when none does.
int32_t FindAlong(const ImageTile* tiles, int32_t count, int32_t step, int32_t v, bool horizontal) {
  for (int32_t i = 0; i < count; ++i) {
    const ImageTile& t = tiles[i * step];
    int32_t start = horizontal ? t.x : t.y;
    int32_t size = horizontal ? t.width : t.height;
    // The difference is compared instead of start + size, so no sum can overflow; the first test
    // keeps it from being negative.
    if (v >= start && v - start < size) return i;
  }
  return -1;
}

// Copies the part of rect inside one tile, row by row.
ResultCode CopyTilePart(TiledImage* image, const ImageTile& tile, const Rect& rect, uint8_t* buffer,
                        int32_t bufferStride, int32_t toBuffer, int32_t bufferTopDown) {
  int32_t left = std::max(rect.left, tile.x), right = std::min(rect.right, tile.x + tile.width);
  int32_t top = std::max(rect.top, tile.y), bottom = std::min(rect.bottom, tile.y + tile.height);
  // Leaving before the stride check means that a tile outside the rectangle needs no block and is
  // not locked.
  if (right <= left || bottom <= top) return kResultOk;
  int32_t stride = TileStride(image, tile);
  if (stride == 0) return kResultBadArgument;
  uint8_t* pixels;
  // The 0 asks for read-write access, needed when the buffer is copied into the tile; the same
  // lock serves both directions.
  ResultCode r = BlockPool_Lock(image->pool, tile.block, 0, &pixels);
  if (r != kResultOk) return r;
  int32_t pixelBytes = image->bitsPerPixel / 8;
  size_t rowBytes = static_cast<size_t>(right - left) * pixelBytes;
  for (int32_t y = top; y < bottom; ++y) {
    // Block rows are bottom-up: the block's first row is the tile's last.
    uint8_t* tileRow = pixels + static_cast<ptrdiff_t>(tile.height - 1 - (y - tile.y)) * stride +
                       static_cast<ptrdiff_t>(left - tile.x) * pixelBytes;
    // For a rect with top 10 and bottom 14, image row 10 is buffer row 0 top-down and row 3
    // bottom-up.
    int64_t bufferRowIndex = bufferTopDown ? y - rect.top : rect.bottom - 1 - y;
    // Offsets count from the unclipped rect. With rect.left = -5, image column 0 lands 5 pixels
    // into the buffer row, and the buffer's pixels outside the image stay untouched.
    uint8_t* bufferRow = buffer + bufferRowIndex * bufferStride + static_cast<int64_t>(left - rect.left) * pixelBytes;
    if (toBuffer)
      std::memcpy(bufferRow, tileRow, rowBytes);
    else
      std::memcpy(tileRow, bufferRow, rowBytes);
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

}  // namespace

ResultCode TiledImage_Create(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel,
                             int32_t xResolution, int32_t yResolution, int32_t tileSize, int32_t allocate,
                             TiledImage** image) {
  if (!image) return kResultBadArgument;
  *image = nullptr;
  if (!pool || width < 1 || height < 1 || width >= kImageMaxSide || height >= kImageMaxSide || tileSize < 1)
    return kResultBadArgument;
  if (bitsPerPixel != 8 && bitsPerPixel != 24) return kResultNotSupported;
  int32_t across = TilesFor(width, tileSize), down = TilesFor(height, tileSize);
  // Bounding the byte size for the 32-bit allocator also keeps the tile count within int32_t,
  // which TileCount and the index arithmetic rely on. A tile size of 1 on the largest picture is
  // refused here.
  int64_t tileBytes = static_cast<int64_t>(across) * down * static_cast<int64_t>(sizeof(ImageTile));
  if (tileBytes > INT32_MAX) return kResultNoImageMemory;

  auto* made = static_cast<TiledImage*>(Plat_Alloc(nullptr, sizeof(TiledImage)));
  if (!made) return kResultNoImageMemory;
  std::memset(made, 0, sizeof(*made));
  made->kind = kImageKindTiled;
  made->pool = pool;
  made->width = width;
  made->height = height;
  made->bitsPerPixel = bitsPerPixel;
  made->xResolution = xResolution;
  made->yResolution = yResolution;
  made->tileSize = tileSize;
  made->tiles = static_cast<ImageTile*>(Plat_Alloc(nullptr, static_cast<int32_t>(tileBytes)));
  if (!made->tiles) {
    Plat_Free(nullptr, made);
    return kResultNoImageMemory;
  }
  made->tilesAcross = across;
  made->tilesDown = down;
  // Must come before AllocateBlocks, which takes each block's size from the grid.
  LayOutGrid(made);
  if (allocate) {
    ResultCode r = AllocateBlocks(made);
    if (r != kResultOk) {
      // Works on a half-built image: tiles that got no block still hold NULL and are skipped.
      TiledImage_Destroy(made);
      return r;
    }
  }
  *image = made;
  return kResultOk;
}

void TiledImage_Destroy(TiledImage* image) {
  if (!image) return;
  if (image->tiles) {
    // Blocks go first, since the array holds the pointers to them; the pool must still exist at
    // this point.
    for (int32_t i = 0; i < TileCount(image); ++i)
      if (image->tiles[i].block) BlockPool_Free(image->pool, image->tiles[i].block);
    Plat_Free(nullptr, image->tiles);
  }
  Plat_Free(nullptr, image);
}

ImageTile* TiledImage_GetTile(TiledImage* image, int32_t tileRow, int32_t tileColumn) {
  if (!image || !image->tiles || tileRow < 0 || tileRow >= image->tilesDown || tileColumn < 0 ||
      tileColumn >= image->tilesAcross)
    return nullptr;
  return &image->tiles[tileRow * image->tilesAcross + tileColumn];
}

// pointers needs room for tilesAcross entries. After success the caller owes one
// TiledImage_UnlockTileRow for the row; after a failure it owes none, and entries already written
// are no longer valid.
ResultCode TiledImage_LockTileRow(TiledImage* image, int32_t tileRow, uint8_t** pointers) {
  if (!image || !pointers || !TiledImage_GetTile(image, tileRow, 0)) return kResultBadArgument;
  ImageTile* row = TiledImage_GetTile(image, tileRow, 0);
  for (int32_t c = 0; c < image->tilesAcross; ++c) {
    ResultCode r = BlockPool_Lock(image->pool, row[c].block, 0, &pointers[c]);
    if (r != kResultOk) {
      for (int32_t done = 0; done < c; ++done) BlockPool_Unlock(image->pool, row[done].block);
      return r;
    }
  }
  return kResultOk;
}

void TiledImage_UnlockTileRow(TiledImage* image, int32_t tileRow) {
  ImageTile* row = TiledImage_GetTile(image, tileRow, 0);
  if (!row) return;
  for (int32_t c = 0; c < image->tilesAcross; ++c) BlockPool_Unlock(image->pool, row[c].block);
}

ResultCode TiledImage_FillTile(TiledImage* image, int32_t tileIndex, ColorWord colour) {
  if (!image || !image->tiles || tileIndex < 0 || tileIndex >= TileCount(image)) return kResultBadArgument;
  const ImageTile& tile = image->tiles[tileIndex];
  int32_t stride = TileStride(image, tile);
  if (stride == 0) return kResultBadArgument;
  uint8_t* pixels;
  ResultCode r = BlockPool_Lock(image->pool, tile.block, 0, &pixels);
  if (r != kResultOk) return r;
  if (image->bitsPerPixel == 24) {
    const uint8_t bgr[3] = {Color_Blue(colour), Color_Green(colour), Color_Red(colour)};
    for (int32_t y = 0; y < tile.height; ++y) {
      uint8_t* p = pixels + static_cast<ptrdiff_t>(y) * stride;
      for (int32_t x = 0; x < tile.width; ++x, p += 3) std::memcpy(p, bgr, 3);
    }
  } else if (image->bitsPerPixel == 8) {
    // TileStride has already shown that stride x height fits in the block, so filling the padding
    // too stays inside it.
    std::memset(pixels, Color_Grey(colour), static_cast<size_t>(stride) * tile.height);
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

ResultCode TiledImage_FindTile(TiledImage* image, int32_t x, int32_t y, int32_t* tileRow, int32_t* tileColumn) {
  if (!image || !image->tiles || !tileRow || !tileColumn) return kResultBadArgument;
  // Columns are searched along the first tile row, and rows down the first tile column by stepping
  // tilesAcross records. Finding nothing still answers success, so callers preset the outputs to
  // -1 to notice it.
  int32_t column = FindAlong(image->tiles, image->tilesAcross, 1, x, true);
  int32_t row = FindAlong(image->tiles, image->tilesDown, image->tilesAcross, y, false);
  if (column >= 0) *tileColumn = column;
  if (row >= 0) *tileRow = row;
  return kResultOk;
}

int32_t TiledImage_TileAtPoint(TiledImage* image, int32_t* x, int32_t* y) {
  if (!image || !x || !y || !image->tiles) return -1;
  if (*x < 0 || *x >= image->width || *y < 0 || *y >= image->height) return -1;
  int32_t row = -1, column = -1;
  TiledImage_FindTile(image, *x, *y, &row, &column);
  if (row < 0 || column < 0) return -1;
  // With width 1000, height 600 and tile size 256, point (700, 300) falls in row 1, column 2: it
  // becomes (188, 44) and the index is 1 x 4 + 2 = 6.
  const ImageTile* tile = TiledImage_GetTile(image, row, column);
  *x -= tile->x;
  *y -= tile->y;
  return row * image->tilesAcross + column;
}

ResultCode TiledImage_TileRangeOfRect(TiledImage* image, int32_t* firstTile, int32_t* tileColumns,
                                      int32_t* tileRows, const Rect* rect) {
  if (!image || !firstTile || !tileColumns || !tileRows || !image->tiles) return kResultBadArgument;
  if (!Rect_IsValidIn(rect, image->width, image->height)) return kResultBadArgument;
  int32_t row0 = -1, column0 = -1, row1 = -1, column1 = -1;
  TiledImage_FindTile(image, rect->left, rect->top, &row0, &column0);
  // right and bottom are exclusive, so the last pixel is one less: a rect ending at 256 with tiles
  // of 256 must not take in the next column.
  TiledImage_FindTile(image, rect->right - 1, rect->bottom - 1, &row1, &column1);
  if (row0 < 0 || column0 < 0 || row1 < 0 || column1 < 0) return kResultBadArgument;
  *firstTile = row0 * image->tilesAcross + column0;
  *tileColumns = column1 - column0 + 1;
  *tileRows = row1 - row0 + 1;
  return kResultOk;
}

ResultCode TiledImage_CopyRect(TiledImage* image, const Rect* rect, uint8_t* buffer, int32_t bufferStride,
                               int32_t toBuffer, int32_t bufferTopDown) {
  if (!image || !rect || !buffer || !image->tiles) return kResultBadArgument;
  // The whole grid is the starting range. It stays in force when the rect is not valid in the
  // image, and CopyTilePart then clips each tile, passing over those the rect does not touch.
  int32_t first = 0, columns = image->tilesAcross, rows = image->tilesDown;
  if (Rect_IsValidIn(rect, image->width, image->height))
    TiledImage_TileRangeOfRect(image, &first, &columns, &rows, rect);
  // Splits the index back into grid coordinates: tile 6 in a grid 4 across is row 1, column 2.
  int32_t row0 = first / image->tilesAcross, column0 = first % image->tilesAcross;
  for (int32_t r = row0; r < row0 + rows; ++r) {
    for (int32_t c = column0; c < column0 + columns; ++c) {
      ResultCode result = CopyTilePart(image, *TiledImage_GetTile(image, r, c), *rect, buffer, bufferStride,
                                       toBuffer, bufferTopDown);
      if (result != kResultOk) return result;
    }
  }
  return kResultOk;
}
