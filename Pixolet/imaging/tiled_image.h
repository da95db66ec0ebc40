// TiledImage: a picture in memory as a grid of tiles, each tile's pixels
// in one block of a BlockPool.
//
// The tiles always form a grid: every tile of a tile column has the same
// width, every tile of a tile row the same height, and a tile's x and y
// are the sums of the widths to its left and the heights above it. Inside
// a tile's block the rows are padded to BlockPool_Stride for the tile's
// width and stored bottom-up: the block's first row is the tile's last.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/imaging.h"

struct ImageTile {
  int32_t x;  // the tile's top-left pixel in the image
  int32_t y;
  int32_t width;
  int32_t height;
  ImageBlock* block;  // NULL when the image was made without blocks
};

struct TiledImage {
  int32_t kind;  // kImageKindTiled
  BlockPool* pool;  // not owned; must outlive the image
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;  // 8 (grey, format 20) or 24 (B, G, R, format 35)
  int32_t xResolution;   // pixels per metre
  int32_t yResolution;
  int32_t tileSize;  // side of a full tile
  int32_t tilesAcross;
  int32_t tilesDown;
  ImageTile* tiles;  // owned; row by row from the top
};

// Default resolution of an image not derived from another, pixels per metre.
inline constexpr int32_t kImageDefaultResolution = 100;
// Picture sides stay below this.
inline constexpr int32_t kImageMaxSide = 65536;

inline Image TiledImage_AsImage(TiledImage* image) { return reinterpret_cast<Image>(image); }
// The TiledImage behind an image of kind 48; NULL for NULL or another kind.
inline TiledImage* TiledImage_FromImage(Image image) {
  return image && Image_Kind(image) == kImageKindTiled ? reinterpret_cast<TiledImage*>(image) : nullptr;
}

// Builds the record and the grid: column c at x = c x tileSize, row r at
// y = r x tileSize, each min(tileSize, what remains) wide or high. With
// allocate non-zero every tile gets a block of its own size, in tile
// order (pixels undefined). 6 when the record or the tile array cannot be
// allocated; the first failing block allocation's result; 2 for NULL
// arguments, sides outside 1..65535 or a tile size below 1; 3 for a depth
// other than 8 or 24. On failure nothing is left and *image is NULL.
ResultCode TiledImage_Create(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel,
                             int32_t xResolution, int32_t yResolution, int32_t tileSize, int32_t allocate,
                             TiledImage** image);
// What Image_Destroy does for kind 48: frees every tile's block (a locked
// one stays allocated until its pool is destroyed), the tile array and the
// record. NULL does nothing.
void TiledImage_Destroy(TiledImage* image);
// The tile at tileRow x tilesAcross + tileColumn; NULL out of range.
ImageTile* TiledImage_GetTile(TiledImage* image, int32_t tileRow, int32_t tileColumn);
// Locks the blocks of one tile row read-write, left to right, into
// pointers[column]. At the first failure the tiles locked so far are
// unlocked and the failure is answered; 2 for a row out of range.
ResultCode TiledImage_LockTileRow(TiledImage* image, int32_t tileRow, uint8_t** pointers);
void TiledImage_UnlockTileRow(TiledImage* image, int32_t tileRow);
// Fills a tile with a colour word: at 24 bits every pixel gets B, G, R and
// the row padding stays; at 8 bits the whole block, padding included, gets
// the colour's grey. 0, the lock's failure, or 2 for an index out of range.
ResultCode TiledImage_FillTile(TiledImage* image, int32_t tileIndex, ColorWord colour);
// tileColumn: the first column of tile row 0 that contains x; tileRow: the
// first tile row whose first tile contains y. An output whose coordinate
// lies in no tile is left unchanged. 2 for NULL arguments.
ResultCode TiledImage_FindTile(TiledImage* image, int32_t x, int32_t y, int32_t* tileRow, int32_t* tileColumn);
// The index of the tile that holds pixel (x, y), with x and y made relative
// to that tile; -1 (x, y unchanged) for NULL arguments, no tile array or a
// point outside the image.
int32_t TiledImage_TileAtPoint(TiledImage* image, int32_t* x, int32_t* y);
// The tiles between those holding rect's top-left and bottom-right pixels:
// the first one's index and the numbers of columns and rows, both ends
// included. 2 unless Rect_IsValidIn(rect, width, height).
ResultCode TiledImage_TileRangeOfRect(TiledImage* image, int32_t* firstTile, int32_t* tileColumns,
                                      int32_t* tileRows, const Rect* rect);
// Copies rect's pixels between the image and a buffer whose first pixel is
// rect's top-left: into the buffer when toBuffer is non-zero, else into
// the image. Buffer row of image row y: y - rect.top when bufferTopDown is
// non-zero, else rect.bottom - 1 - y. A rect not valid in the image is
// clipped to it. 0, or the first lock failure (tiles done stay done); 2
// for NULL arguments or a tile whose block is smaller than its rows.
ResultCode TiledImage_CopyRect(TiledImage* image, const Rect* rect, uint8_t* buffer, int32_t bufferStride,
                               int32_t toBuffer, int32_t bufferTopDown);
