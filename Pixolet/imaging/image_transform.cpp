#include "Pixolet/imaging/image_transform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/geometry.h"
#include "Pixolet/imaging/tiled_image.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kRadiansPerDegree = 0.017453292519943295;

int32_t TileCount(const TiledImage* image) { return image->tilesAcross * image->tilesDown; }
int32_t PixelBytes(const TiledImage* image) { return image->bitsPerPixel / 8; }

// Row y (counted from the tile's top) of a bottom-up block.
uint8_t* BlockRow(uint8_t* pixels, int32_t stride, int32_t height, int32_t y) {
  return pixels + static_cast<ptrdiff_t>(height - 1 - y) * stride;
}

// Locks a tile's block after checking that it holds width x height rows
// at the pool's stride; 2 when it does not (or the tile has no block).
ResultCode LockBlock(TiledImage* image, ImageBlock* block, int32_t width, int32_t height, int32_t readOnly,
                     uint8_t** pixels, int32_t* stride) {
  *stride = BlockPool_Stride(image->pool, width, image->bitsPerPixel);
  if (!block || *stride == 0 || static_cast<int64_t>(*stride) * height > block->byteSize) return kResultBadArgument;
  return BlockPool_Lock(image->pool, block, readOnly, pixels);
}

ResultCode Report(ImageProgress progress, void* user, int32_t percent) {
  return progress && progress(percent, user) == 0 ? kResultCancelled : kResultOk;
}
ResultCode ReportRange(ProgressRange* range, int32_t percent) {
  return Progress_SubRange(percent, range) == 0 ? kResultCancelled : kResultOk;
}

// Every tile's x becomes the sum of the widths before it in its row and
// its y the sum of the heights of the tile rows above.
void LayOutPositions(TiledImage* image) {
  int32_t y = 0;
  for (int32_t r = 0; r < image->tilesDown; ++r) {
    ImageTile* row = &image->tiles[r * image->tilesAcross];
    int32_t x = 0;
    for (int32_t c = 0; c < image->tilesAcross; ++c) {
      row[c].x = x;
      row[c].y = y;
      x += row[c].width;
    }
    y += row[0].height;
  }
}

// ---- Crop -----------------------------------------------------------------

ResultCode CropOneTile(TiledImage* image, const Rect& rect) {
  ImageTile& tile = image->tiles[0];
  const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
  ImageBlock* made = nullptr;
  ResultCode r = BlockPool_Alloc(image->pool, width, height, image->bitsPerPixel, &made);
  if (r != kResultOk) return r;
  uint8_t *from = nullptr, *to = nullptr;
  int32_t fromStride = 0, toStride = 0;
  r = LockBlock(image, tile.block, tile.width, tile.height, 1, &from, &fromStride);
  if (r == kResultOk) {
    r = LockBlock(image, made, width, height, 0, &to, &toStride);
    if (r != kResultOk) BlockPool_Unlock(image->pool, tile.block);
  }
  if (r != kResultOk) {
    BlockPool_Free(image->pool, made);
    return r;
  }
  const int32_t pb = PixelBytes(image);
  for (int32_t y = rect.top; y < rect.bottom; ++y)
    std::memcpy(BlockRow(to, toStride, height, y - rect.top),
                BlockRow(from, fromStride, tile.height, y) + static_cast<ptrdiff_t>(rect.left) * pb,
                static_cast<size_t>(width) * pb);
  BlockPool_Unlock(image->pool, made);
  BlockPool_Unlock(image->pool, tile.block);
  BlockPool_Free(image->pool, tile.block);
  tile = ImageTile{0, 0, width, height, made};
  image->width = width;
  image->height = height;
  return kResultOk;
}

// Packs the overlap's rows to the front of the tile's own block at the
// stride of the overlap's width, lowest row first (bottom-up). The
// destination never passes the rows still to be read: the new stride is
// at most the old one and the overlap's lowest row lies at or above the
// block's first.
ResultCode CutTileInPlace(TiledImage* image, const ImageTile& tile, const Rect& overlap) {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  ResultCode r = LockBlock(image, tile.block, tile.width, tile.height, 0, &pixels, &stride);
  if (r != kResultOk) return r;
  const int32_t width = overlap.right - overlap.left, height = overlap.bottom - overlap.top;
  const int32_t newStride = BlockPool_Stride(image->pool, width, image->bitsPerPixel);
  const int32_t pb = PixelBytes(image);
  for (int32_t k = 0; k < height; ++k) {
    const int32_t y = overlap.bottom - 1 - k - tile.y;
    std::memmove(pixels + static_cast<ptrdiff_t>(k) * newStride,
                 BlockRow(pixels, stride, tile.height, y) + static_cast<ptrdiff_t>(overlap.left - tile.x) * pb,
                 static_cast<size_t>(width) * pb);
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

// Cuts every touched tile to its overlap and packs the records to the
// front of the tile array. A tile whose pixels cannot be moved still gets
// its overlap's size (its block is larger than that, so reads stay inside
// it) and the first such failure is answered; a stop request lets the crop
// finish, since the tiles cut so far cannot be restored, and answers 6.
ResultCode CropTiles(TiledImage* image, const Rect& rect, ImageProgress progress, void* user) {
  int32_t first = 0, columns = 0, rows = 0;
  ResultCode r = TiledImage_TileRangeOfRect(image, &first, &columns, &rows, &rect);
  if (r != kResultOk) return r;
  const int32_t row0 = first / image->tilesAcross, column0 = first % image->tilesAcross;
  ResultCode failure = kResultOk, stop = kResultOk;
  int32_t next = 0;
  for (int32_t tr = 0; tr < rows; ++tr) {
    for (int32_t tc = 0; tc < columns; ++tc) {
      const int32_t index = (row0 + tr) * image->tilesAcross + column0 + tc;
      ImageTile tile = image->tiles[index];
      const Rect overlap{std::max(rect.left, tile.x), std::max(rect.top, tile.y),
                         std::min(rect.right, tile.x + tile.width), std::min(rect.bottom, tile.y + tile.height)};
      const int32_t width = overlap.right - overlap.left, height = overlap.bottom - overlap.top;
      if (width != tile.width || height != tile.height) {
        ResultCode cut = CutTileInPlace(image, tile, overlap);
        if (failure == kResultOk) failure = cut;
      }
      if (next != index) {
        // The record at `next` is either an untouched tile or one already
        // moved on (its block cleared below), so only untouched blocks go.
        if (image->tiles[next].block) BlockPool_Free(image->pool, image->tiles[next].block);
        image->tiles[index].block = nullptr;
      }
      image->tiles[next++] = ImageTile{overlap.left - rect.left, overlap.top - rect.top, width, height, tile.block};
    }
    if (stop == kResultOk) stop = Report(progress, user, 100 * (tr + 1) / rows);
  }
  for (int32_t i = next; i < TileCount(image); ++i)
    if (image->tiles[i].block) BlockPool_Free(image->pool, image->tiles[i].block);
  image->width = rect.right - rect.left;
  image->height = rect.bottom - rect.top;
  image->tilesAcross = columns;
  image->tilesDown = rows;
  return failure != kResultOk ? failure : stop;
}

// ---- Quarter turns --------------------------------------------------------

bool ExchangesSides(int32_t degrees) { return degrees == 90 || degrees == 270; }

// New pixel (x, y) of a tile turned by degrees, from the old W x H tile.
void TurnedSource(int32_t degrees, int32_t w, int32_t h, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
  if (degrees == 90) {
    *sx = y;
    *sy = h - 1 - x;
  } else if (degrees == 180) {
    *sx = w - 1 - x;
    *sy = h - 1 - y;
  } else {
    *sx = w - 1 - y;
    *sy = x;
  }
}

// Turns one tile into a new block; the record changes only on success.
ResultCode TurnTile(TiledImage* image, ImageTile* tile, int32_t degrees) {
  const int32_t w = tile->width, h = tile->height;
  const int32_t nw = ExchangesSides(degrees) ? h : w, nh = ExchangesSides(degrees) ? w : h;
  ImageBlock* made = nullptr;
  ResultCode r = BlockPool_Alloc(image->pool, nw, nh, image->bitsPerPixel, &made);
  if (r != kResultOk) return r;
  uint8_t *from = nullptr, *to = nullptr;
  int32_t fromStride = 0, toStride = 0;
  r = LockBlock(image, tile->block, w, h, 1, &from, &fromStride);
  if (r == kResultOk) {
    r = LockBlock(image, made, nw, nh, 0, &to, &toStride);
    if (r != kResultOk) BlockPool_Unlock(image->pool, tile->block);
  }
  if (r != kResultOk) {
    BlockPool_Free(image->pool, made);
    return r;
  }
  const int32_t pb = PixelBytes(image);
  for (int32_t y = 0; y < nh; ++y) {
    uint8_t* row = BlockRow(to, toStride, nh, y);
    for (int32_t x = 0; x < nw; ++x) {
      int32_t sx = 0, sy = 0;
      TurnedSource(degrees, w, h, x, y, &sx, &sy);
      std::memcpy(row + static_cast<ptrdiff_t>(x) * pb, BlockRow(from, fromStride, h, sy) + static_cast<ptrdiff_t>(sx) * pb,
                  static_cast<size_t>(pb));
    }
  }
  BlockPool_Unlock(image->pool, made);
  BlockPool_Unlock(image->pool, tile->block);
  BlockPool_Free(image->pool, tile->block);
  *tile = ImageTile{tile->x, tile->y, nw, nh, made};
  return kResultOk;
}

// The turned grid: new tile (r, c) from the old grid of across x down.
void ArrangeTurnedGrid(const TiledImage* image, int32_t degrees, ImageTile* arranged) {
  const int32_t across = image->tilesAcross, down = image->tilesDown, count = across * down;
  if (degrees == 180) {
    for (int32_t i = 0; i < count; ++i) arranged[i] = image->tiles[count - 1 - i];
    return;
  }
  // The new grid is `down` tiles across and `across` tiles down.
  for (int32_t r = 0; r < across; ++r)
    for (int32_t c = 0; c < down; ++c)
      arranged[r * down + c] = degrees == 90 ? image->tiles[(down - 1 - c) * across + r]
                                             : image->tiles[c * across + (across - 1 - r)];
}

ResultCode RotateQuarter(TiledImage* image, int32_t degrees, ProgressRange* range) {
  const int32_t count = TileCount(image);
  auto* arranged = static_cast<ImageTile*>(Plat_Alloc(nullptr, static_cast<int32_t>(count * sizeof(ImageTile))));
  if (!arranged) return kResultNoImageMemory;
  ResultCode r = kResultOk;
  int32_t done = 0;
  while (done < count && r == kResultOk) {
    r = TurnTile(image, &image->tiles[done], degrees);
    if (r == kResultOk) r = ReportRange(range, 100 * ++done / count);
  }
  if (r != kResultOk) {
    // Turning the finished tiles back leaves the grid as it was.
    for (int32_t i = 0; i < done; ++i) TurnTile(image, &image->tiles[i], 360 - degrees);
    Plat_Free(nullptr, arranged);
    return r;
  }
  ArrangeTurnedGrid(image, degrees, arranged);
  Plat_Free(nullptr, image->tiles);
  image->tiles = arranged;
  if (ExchangesSides(degrees)) {
    std::swap(image->tilesAcross, image->tilesDown);
    std::swap(image->width, image->height);
  }
  LayOutPositions(image);
  return kResultOk;
}

// ---- Any-angle rotation ---------------------------------------------------

struct Turn {
  double c, s;
  int32_t minX, minY;
  const uint8_t* source;  // bottom-up rows of the old picture
  int32_t sourceStride, sourceWidth, sourceHeight;
  uint8_t background[3];  // B, G, R at 24 bits; grey in [0] at 8 bits
};

// Bounding box of the turned W x H picture from its four corners, each
// coordinate truncated; sides at least 1.
void TurnedBounds(Turn* turn, int32_t w, int32_t h, int32_t* width, int32_t* height) {
  const double c = turn->c, s = turn->s;
  const int32_t xs[4] = {0, static_cast<int32_t>(w * c), static_cast<int32_t>(-h * s), static_cast<int32_t>(w * c - h * s)};
  const int32_t ys[4] = {0, static_cast<int32_t>(w * s), static_cast<int32_t>(h * c), static_cast<int32_t>(w * s + h * c)};
  turn->minX = *std::min_element(xs, xs + 4);
  turn->minY = *std::min_element(ys, ys + 4);
  *width = std::max(1, *std::max_element(xs, xs + 4) - turn->minX);
  *height = std::max(1, *std::max_element(ys, ys + 4) - turn->minY);
}

ResultCode FillTurnedTile(TiledImage* image, const ImageTile& tile, const Turn& turn) {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  ResultCode r = LockBlock(image, tile.block, tile.width, tile.height, 0, &pixels, &stride);
  if (r != kResultOk) return r;
  const int32_t pb = PixelBytes(image);
  for (int32_t y = 0; y < tile.height; ++y) {
    uint8_t* out = BlockRow(pixels, stride, tile.height, y);
    const double Y = turn.minY + tile.y + y;
    for (int32_t x = 0; x < tile.width; ++x, out += pb) {
      const double X = turn.minX + tile.x + x;
      const int32_t sx = static_cast<int32_t>(X * turn.c + Y * turn.s - 0.5);
      const int32_t sy = static_cast<int32_t>(Y * turn.c - X * turn.s - 0.5);
      const bool inside = sx >= 0 && sx < turn.sourceWidth && sy >= 0 && sy < turn.sourceHeight;
      const uint8_t* from = inside ? turn.source + static_cast<ptrdiff_t>(turn.sourceHeight - 1 - sy) * turn.sourceStride +
                                         static_cast<ptrdiff_t>(sx) * pb
                                   : turn.background;
      std::memcpy(out, from, static_cast<size_t>(pb));
    }
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

// Samples the turned picture into a new TiledImage and hands its
// description to the caller's record. The old tiles are kept until the
// new picture is complete, so a failure or a stop leaves the picture as it
// was.
ResultCode FillTurnedImage(TiledImage* image, Turn* turn, ColorWord background, ProgressRange* range) {
  int32_t width = 0, height = 0;
  TurnedBounds(turn, image->width, image->height, &width, &height);
  TiledImage* made = nullptr;
  ResultCode r = TiledImage_Create(image->pool, width, height, image->bitsPerPixel, image->xResolution,
                                   image->yResolution, image->tileSize, 1, &made);
  if (r == kResultOk) r = ReportRange(range, 30);
  if (image->bitsPerPixel == 24) {
    turn->background[0] = Color_Blue(background);
    turn->background[1] = Color_Green(background);
    turn->background[2] = Color_Red(background);
  } else {
    turn->background[0] = Color_Grey(background);
  }
  const int32_t count = made ? TileCount(made) : 0;
  for (int32_t k = 0; k < count && r == kResultOk; ++k) {
    r = FillTurnedTile(made, made->tiles[k], *turn);
    if (r == kResultOk) r = ReportRange(range, 30 + 70 * k / count);
  }
  if (r == kResultOk) std::swap(*image, *made);
  TiledImage_Destroy(made);  // on success: the old tiles in the new record
  return r;
}

ResultCode RotateAnyAngle(TiledImage* image, int32_t degrees, ColorWord background, ProgressRange* range) {
  const double radians = degrees * kRadiansPerDegree;
  Turn turn{};
  turn.c = Math_Sin(radians + kHalfPi);
  turn.s = Math_Sin(radians);
  const int32_t stride = BlockPool_Stride(image->pool, image->width, image->bitsPerPixel);
  const int64_t bytes = static_cast<int64_t>(stride) * image->height;
  if (stride == 0 || bytes > INT32_MAX) return kResultNoMemory;
  auto* buffer = static_cast<uint8_t*>(Plat_LocalAlloc(nullptr, static_cast<uint32_t>(bytes)));
  if (!buffer) return kResultNoMemory;
  ResultCode r = ReportRange(range, 10);
  const Rect whole{0, 0, image->width, image->height};
  if (r == kResultOk) r = TiledImage_CopyRect(image, &whole, buffer, stride, 1, 0);
  if (r == kResultOk) r = ReportRange(range, 20);
  if (r == kResultOk) {
    turn.source = buffer;
    turn.sourceStride = stride;
    turn.sourceWidth = image->width;
    turn.sourceHeight = image->height;
    r = FillTurnedImage(image, &turn, background, range);
  }
  Plat_LocalFree(nullptr, buffer);
  return r;
}

// ---- Mirrors --------------------------------------------------------------

ResultCode ReverseTileColumns(TiledImage* image, const ImageTile& tile) {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  ResultCode r = LockBlock(image, tile.block, tile.width, tile.height, 0, &pixels, &stride);
  if (r != kResultOk) return r;
  const int32_t pb = PixelBytes(image);
  for (int32_t y = 0; y < tile.height; ++y) {
    uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * stride;
    for (int32_t k = 0; k < tile.width / 2; ++k)
      std::swap_ranges(row + k * pb, row + (k + 1) * pb, row + (tile.width - 1 - k) * pb);
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

// Mirrors one tile row left-right: its tiles' contents, then their order.
// Mirroring is its own inverse, so a tile that fails undoes the ones done.
ResultCode MirrorTileRow(TiledImage* image, int32_t tileRow) {
  ImageTile* row = &image->tiles[tileRow * image->tilesAcross];
  for (int32_t c = 0; c < image->tilesAcross; ++c) {
    ResultCode r = ReverseTileColumns(image, row[c]);
    if (r != kResultOk) {
      for (int32_t done = 0; done < c; ++done) ReverseTileColumns(image, row[done]);
      return r;
    }
  }
  std::reverse(row, row + image->tilesAcross);
  int32_t x = 0;
  for (int32_t c = 0; c < image->tilesAcross; ++c) {
    row[c].x = x;
    x += row[c].width;
  }
  return kResultOk;
}

ResultCode MirrorTilesHorizontal(TiledImage* image, ImageProgress progress, void* user) {
  for (int32_t tr = 0; tr < image->tilesDown; ++tr) {
    ResultCode r = MirrorTileRow(image, tr);
    if (r == kResultOk) r = Report(progress, user, 100 * (tr + 1) / image->tilesDown);
    if (r != kResultOk) {
      // Rows mirrored so far are mirrored back, keeping the grid whole.
      const int32_t done = r == kResultCancelled ? tr + 1 : tr;
      for (int32_t back = 0; back < done; ++back) MirrorTileRow(image, back);
      return r;
    }
  }
  return kResultOk;
}

ResultCode FlipTileRows(TiledImage* image, const ImageTile& tile, uint8_t* spare) {
  uint8_t* pixels = nullptr;
  int32_t stride = 0;
  ResultCode r = LockBlock(image, tile.block, tile.width, tile.height, 0, &pixels, &stride);
  if (r != kResultOk) return r;
  for (int32_t k = 0; k < tile.height / 2; ++k) {
    uint8_t* a = pixels + static_cast<ptrdiff_t>(k) * stride;
    uint8_t* b = pixels + static_cast<ptrdiff_t>(tile.height - 1 - k) * stride;
    std::memcpy(spare, a, static_cast<size_t>(stride));
    std::memcpy(a, b, static_cast<size_t>(stride));
    std::memcpy(b, spare, static_cast<size_t>(stride));
  }
  BlockPool_Unlock(image->pool, tile.block);
  return kResultOk;
}

ResultCode MirrorTilesVertical(TiledImage* image, ImageProgress progress, void* user) {
  // Every tile is at most tileSize wide, so one such row fits any tile's.
  const int32_t spareBytes = BlockPool_Stride(image->pool, image->tileSize, image->bitsPerPixel);
  uint8_t* spare = spareBytes > 0 ? static_cast<uint8_t*>(Plat_Alloc(nullptr, spareBytes)) : nullptr;
  if (!spare) return kResultNoMemory;
  const int32_t count = TileCount(image);
  ResultCode r = kResultOk;
  int32_t done = 0;
  while (done < count && r == kResultOk) {
    r = FlipTileRows(image, image->tiles[done], spare);
    if (r == kResultOk) r = Report(progress, user, 100 * ++done / count);
  }
  if (r != kResultOk) {
    for (int32_t i = 0; i < done; ++i) FlipTileRows(image, image->tiles[i], spare);
    Plat_Free(nullptr, spare);
    return r;
  }
  Plat_Free(nullptr, spare);
  for (int32_t c = 0; c < image->tilesAcross; ++c)
    for (int32_t r0 = 0, r1 = image->tilesDown - 1; r0 < r1; ++r0, --r1)
      std::swap(image->tiles[r0 * image->tilesAcross + c], image->tiles[r1 * image->tilesAcross + c]);
  LayOutPositions(image);
  return kResultOk;
}

// Decoder-backed pictures get their lazy operations from the deferred
// image module.
bool IsDeferred(Image image) { return Image_Kind(image) == kImageKindDeferred; }

}  // namespace

ResultCode Image_Crop(Image image, const Rect* rect, ImageProgress progress, void* user) {
  if (!image || !rect) return kResultBadArgument;
  if (IsDeferred(image)) return DeferredImage_Crop(image, rect->left, rect->top, rect->right, rect->bottom);
  TiledImage* tiled = TiledImage_FromImage(image);
  if (!tiled || !tiled->tiles) return kResultBadArgument;
  const Rect clamped{std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, tiled->width),
                     std::min(rect->bottom, tiled->height)};
  if (!Rect_IsValidIn(&clamped, tiled->width, tiled->height)) return kResultBadArgument;
  if (TileCount(tiled) == 1) return CropOneTile(tiled, clamped);
  return CropTiles(tiled, clamped, progress, user);
}

ResultCode Image_Rotate(Image image, int32_t degrees, ColorWord background, ImageProgress progress, void* user) {
  if (!image) return kResultBadArgument;
  // -d turns as 360 - (d mod 360); a whole turn is none.
  degrees = degrees < 0 ? (360 - static_cast<int32_t>(-static_cast<int64_t>(degrees) % 360)) % 360 : degrees % 360;
  if (IsDeferred(image) && degrees % 90 == 0) return DeferredImage_Rotate(image, degrees);
  if (IsDeferred(image)) {
    // Other angles need the pixels: the picture becomes a tiled one first.
    ProgressRange first{progress, user, 0, 50};
    ResultCode r = Image_Materialize(image, 0, nullptr, Progress_SubRange, &first);
    if (r != kResultOk) return r;
  }
  TiledImage* tiled = TiledImage_FromImage(image);
  if (!tiled || !tiled->tiles) return kResultBadArgument;
  if (degrees == 0) return kResultOk;
  ProgressRange range{progress, user, 50, 100};
  if (degrees % 90 == 0) return RotateQuarter(tiled, degrees, &range);
  return RotateAnyAngle(tiled, degrees, background, &range);
}

ResultCode Image_MirrorHorizontal(Image image, ImageProgress progress, void* user) {
  if (!image) return kResultBadArgument;
  if (IsDeferred(image)) return reinterpret_cast<DeferredImage*>(image)->width < 2
                                   ? kResultOk
                                   : DeferredImage_MirrorLeftRight(image);
  TiledImage* tiled = TiledImage_FromImage(image);
  if (!tiled || !tiled->tiles) return kResultBadArgument;
  if (tiled->width < 2) return kResultOk;
  return MirrorTilesHorizontal(tiled, progress, user);
}

ResultCode Image_MirrorVertical(Image image, ImageProgress progress, void* user) {
  if (!image) return kResultBadArgument;
  if (IsDeferred(image)) return reinterpret_cast<DeferredImage*>(image)->height < 2
                                   ? kResultOk
                                   : DeferredImage_MirrorTopBottom(image);
  TiledImage* tiled = TiledImage_FromImage(image);
  if (!tiled || !tiled->tiles) return kResultBadArgument;
  if (tiled->height < 2) return kResultOk;
  return MirrorTilesVertical(tiled, progress, user);
}

double Math_Sin(double x) {
  if (!std::isfinite(x)) return std::nan("");
  // Far arguments are brought near first: stepping by 2 pi alone would not
  // change them at all.
  if (std::fabs(x) > 1e6) x = std::fmod(x, kTwoPi);
  while (x < -kHalfPi) x += kTwoPi;
  while (x > 4.71238898038469) x -= kTwoPi;
  double sign = 1.0;
  if (x > kHalfPi) {
    x -= kPi;
    sign = -1.0;
  }
  const double t = x * 0.6366197723695659, u = t * t;
  return sign * t * ((((0.00015148419 * u - 0.00467376557) * u + 0.07968967928) * u - 0.64596371106) * u +
                     1.57079631847);
}
