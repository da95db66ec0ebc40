// The view renderer: requests, the pixel conversions into the display
// formats, the unscaled tile copy and the scaled (nearest or bilinear)
// drawing across tiles.
//
// Scaled drawing maps destination column j to picture column X[j] >> 8
// with fraction X[j] & 0xFF (24.8 fixed point, computed once per request),
// rows likewise with Y. Destination columns that map into one tile column
// form a run, rows likewise, so every tile's block is locked once.
#include "Pixolet/imaging/view_render.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/geometry.h"
#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/palette.h"
#include "Pixolet/imaging/tiled_image.h"

namespace {

// ---- Pixel conversions ---------------------------------------------------------

// Writes one destination pixel from blue, green and red (0..255). A grey
// source pixel g is written as b = g = r = g, which gives g in format 20
// because the grey weights add up to 255.
typedef void (*PixelWriter)(uint8_t* d, uint32_t b, uint32_t g, uint32_t r);

void Put3(uint8_t* d, uint32_t v) {
  d[0] = static_cast<uint8_t>(v);
  d[1] = static_cast<uint8_t>(v >> 8);
  d[2] = static_cast<uint8_t>(v >> 16);
}

void WriteGrey(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) { d[0] = Color_GreyOf(b, g, r); }
void WriteRgb24(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  d[0] = static_cast<uint8_t>(r), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(b);
}
void WriteBgr24(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  d[0] = static_cast<uint8_t>(b), d[1] = static_cast<uint8_t>(g), d[2] = static_cast<uint8_t>(r);
}
void Write666High(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) { Put3(d, b >> 2 | (g >> 2) << 6 | (r >> 2) << 12); }
void Write666Low(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) { Put3(d, r >> 2 | (g >> 2) << 6 | (b >> 2) << 12); }
uint32_t Rgb565(uint32_t b, uint32_t g, uint32_t r) { return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3; }
void WriteRgb565(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  const uint32_t v = Rgb565(b, g, r);
  d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8);
}
void WriteBgr565(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  const uint32_t v = Rgb565(r, g, b);
  d[0] = static_cast<uint8_t>(v), d[1] = static_cast<uint8_t>(v >> 8);
}
void WriteRgb565Swapped(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  const uint32_t v = Rgb565(b, g, r);
  d[0] = static_cast<uint8_t>(v >> 8), d[1] = static_cast<uint8_t>(v);
}

PixelWriter WriterFor(PixelFormat format) {
  switch (format) {
    case kPixelFormatGrey8:
      return WriteGrey;
    case kPixelFormatRgb24:
      return WriteRgb24;
    case kPixelFormatBgr24:
      return WriteBgr24;
    case kPixelFormat666High:
      return Write666High;
    case kPixelFormat666Low:
      return Write666Low;
    case kPixelFormatRgb565:
      return WriteRgb565;
    case kPixelFormatBgr565:
      return WriteBgr565;
    case kPixelFormatRgb565Swapped:
      return WriteRgb565Swapped;
    default:
      return nullptr;
  }
}

// Converts one source pixel (3 bytes B, G, R or 1 grey byte).
inline void Convert(PixelWriter write, uint8_t* d, const uint8_t* s, int32_t channels) {
  if (channels == 3)
    write(d, s[0], s[1], s[2]);
  else
    write(d, s[0], s[0], s[0]);
}

// ---- Request state -------------------------------------------------------------

// Everything a tiled drawing needs, derived once per request.
struct Drawing {
  TiledImage* image;
  int32_t channels;  // 1 (grey) or 3 (B, G, R)
  Rect target;
  uint8_t* buffer;
  int32_t bufferHeight;
  int32_t stride;      // destination row bytes
  int32_t pixelBytes;  // destination bytes per pixel
  int32_t topDown;
  int32_t smooth;
  PixelWriter write;
  ImageProgress progressFn;
  void* progressUser;
  int32_t tilesDone;
  int32_t tilesTotal;
};

// Destination pixel of buffer column x, buffer row y.
uint8_t* DestPixel(const Drawing& d, int32_t x, int32_t y) {
  const int32_t row = d.topDown ? y : d.bufferHeight - 1 - y;
  return d.buffer + static_cast<ptrdiff_t>(row) * d.stride + static_cast<ptrdiff_t>(x) * d.pixelBytes;
}

// Reports one more tile; 6 when the callback asks to stop.
ResultCode TileDone(Drawing& d) {
  ++d.tilesDone;
  if (d.progressFn && d.progressFn(d.tilesDone * 100 / d.tilesTotal, d.progressUser) == 0) return kResultCancelled;
  return kResultOk;
}

// A tile's block locked read-only for the time of a drawing step.
class TileLock {
 public:
  TileLock(BlockPool* pool, const ImageTile* tile, int32_t channels) : pool_(pool), tile_(tile), channels_(channels) {}
  ~TileLock() {
    if (pixels_) BlockPool_Unlock(pool_, tile_->block);
  }
  TileLock(const TileLock&) = delete;
  TileLock& operator=(const TileLock&) = delete;

  ResultCode Lock() {
    if (!tile_ || !tile_->block) return kResultBadArgument;
    const ResultCode r = BlockPool_Lock(pool_, tile_->block, 1, &pixels_);
    if (r != kResultOk) pixels_ = nullptr;
    stride_ = BlockPool_Stride(pool_, tile_->width, channels_ * 8);
    // The block must hold every row of the tile.
    if (r == kResultOk && static_cast<int64_t>(stride_) * tile_->height > tile_->block->byteSize)
      return kResultBadArgument;
    return r;
  }
  // Row y of the tile (0 = its top): tile rows are stored bottom-up.
  const uint8_t* Row(int32_t y) const { return pixels_ + static_cast<ptrdiff_t>(tile_->height - 1 - y) * stride_; }
  const ImageTile* tile() const { return tile_; }

 private:
  BlockPool* pool_;
  const ImageTile* tile_;
  int32_t channels_;
  uint8_t* pixels_ = nullptr;
  int32_t stride_ = 0;
};

// ---- Unscaled ------------------------------------------------------------------

// Copies the part of the picture rectangle `part` (picture pixels, inside
// the tile) to its place: picture (x, y) goes to buffer (x + dx, y + dy).
ResultCode View_CopyTile(Drawing& d, const ImageTile* tile, const Rect& part, int32_t dx, int32_t dy) {
  TileLock lock(d.image->pool, tile, d.channels);
  const ResultCode r = lock.Lock();
  if (r != kResultOk) return r;
  for (int32_t y = part.top; y < part.bottom; ++y) {
    const uint8_t* s = lock.Row(y - tile->y) + static_cast<ptrdiff_t>(part.left - tile->x) * d.channels;
    uint8_t* o = DestPixel(d, part.left + dx, y + dy);
    for (int32_t x = part.left; x < part.right; ++x, s += d.channels, o += d.pixelBytes)
      Convert(d.write, o, s, d.channels);
  }
  return kResultOk;
}

ResultCode View_DrawUnscaled(Drawing& d, const Rect& p) {
  int32_t first = 0, columns = 0, rows = 0;
  ResultCode r = TiledImage_TileRangeOfRect(d.image, &first, &columns, &rows, &p);
  if (r != kResultOk) return r;
  d.tilesTotal = columns * rows;
  const int32_t dx = d.target.left - p.left, dy = d.target.top - p.top;
  for (int32_t row = 0; row < rows; ++row) {
    for (int32_t column = 0; column < columns; ++column) {
      const ImageTile* tile = &d.image->tiles[first + row * d.image->tilesAcross + column];
      const Rect part{std::max(p.left, tile->x), std::max(p.top, tile->y), std::min(p.right, tile->x + tile->width),
                      std::min(p.bottom, tile->y + tile->height)};
      if ((r = View_CopyTile(d, tile, part, dx, dy)) != kResultOk) return r;
      if ((r = TileDone(d)) != kResultOk) return r;
    }
  }
  return kResultOk;
}

// ---- Scaled --------------------------------------------------------------------

// Destination columns (or rows) split into runs that map into one tile
// column (or row): run k covers start[k] ... start[k + 1] - 1 and lies in
// tile column (or row) tile[k].
struct Runs {
  int32_t* start;
  int32_t* tile;
  int32_t count;
};

// Splits coord[0 .. n - 1] into runs over the tile edges edge[0 .. tiles -
// 1] (the first pixel of each tile column or row), from tile `from`.
void SplitRuns(const int32_t* coord, int32_t n, const int32_t* edge, int32_t tiles, int32_t from, Runs* runs) {
  int32_t t = from;
  runs->count = 0;
  for (int32_t j = 0; j < n; ++j) {
    bool moved = false;
    while (t + 1 < tiles && (coord[j] >> 8) >= edge[t + 1]) ++t, moved = true;
    if (j == 0 || moved) {
      runs->start[runs->count] = j;
      runs->tile[runs->count] = t;
      ++runs->count;
    }
  }
  runs->start[runs->count] = n;
}

// The working arrays of a scaled drawing, freed on every path.
struct ScaledTables {
  int32_t* x = nullptr;
  int32_t* y = nullptr;
  int32_t* columnEdges = nullptr;
  int32_t* rowEdges = nullptr;
  Runs columns{};
  Runs rows{};
  void* blocks[8] = {};

  ~ScaledTables() {
    for (void* b : blocks) Plat_Free(nullptr, b);
  }
  void* Take(int32_t index, int64_t entries) {
    if (entries > INT32_MAX / 4) return nullptr;
    return blocks[index] = Plat_Alloc(nullptr, static_cast<int32_t>(entries * 4));
  }
};

// Fills X and Y (each with two trailing copies of its last entry), the tile
// edges and the runs. 2 when (int(sx), int(sy)) lies in no tile.
ResultCode View_BuildTables(const Drawing& d, double sx, double sy, double zoomX, double zoomY, ScaledTables* t) {
  const int32_t tw = d.target.right - d.target.left, th = d.target.bottom - d.target.top;
  for (int32_t j = 0; j < tw; ++j) t->x[j] = static_cast<int32_t>((j / zoomX + sx) * 256);
  for (int32_t i = 0; i < th; ++i) t->y[i] = static_cast<int32_t>((i / zoomY + sy) * 256);
  t->x[tw] = t->x[tw + 1] = t->x[tw - 1];
  t->y[th] = t->y[th + 1] = t->y[th - 1];
  const TiledImage* image = d.image;
  for (int32_t c = 0; c < image->tilesAcross; ++c) t->columnEdges[c] = image->tiles[c].x;
  for (int32_t r = 0; r < image->tilesDown; ++r) t->rowEdges[r] = image->tiles[r * image->tilesAcross].y;
  int32_t x = static_cast<int32_t>(sx), y = static_cast<int32_t>(sy);
  const int32_t index = TiledImage_TileAtPoint(d.image, &x, &y);
  if (index < 0) return kResultBadArgument;
  SplitRuns(t->x, tw, t->columnEdges, image->tilesAcross, index % image->tilesAcross, &t->columns);
  SplitRuns(t->y, th, t->rowEdges, image->tilesDown, index / image->tilesAcross, &t->rows);
  return kResultOk;
}

// The tile and its right, lower and lower-right neighbours, locked when
// the part's sampling reaches them.
struct Neighbourhood {
  const TiledImage* image;
  const TileLock* locks[2][2];  // [below][right]; NULL when not needed

  // Pixel at picture (x, y) inside the tile or one step right of / below it.
  const uint8_t* Pixel(int32_t x, int32_t y, int32_t channels) const {
    const TileLock* base = locks[0][0];
    const int32_t below = y >= base->tile()->y + base->tile()->height ? 1 : 0;
    const int32_t right = x >= base->tile()->x + base->tile()->width ? 1 : 0;
    const TileLock* lock = locks[below][right];
    return lock->Row(y - lock->tile()->y) + static_cast<ptrdiff_t>(x - lock->tile()->x) * channels;
  }
};

// Row a of the picture resampled for the part's columns j0 .. j1 - 1 into
// out (channels bytes a pixel): ((256 - fx) x p + fx x q) >> 8 with q the
// next pixel, or p itself at the picture's last column.
void View_SampleRow(const Neighbourhood& n, int32_t a, int32_t j0, int32_t j1, const int32_t* x, int32_t channels,
                    uint8_t* out) {
  const int32_t width = n.image->width;
  for (int32_t j = j0; j < j1; ++j, out += channels) {
    const int32_t c = x[j] >> 8, fx = x[j] & 0xFF;
    const uint8_t* p = n.Pixel(c, a, channels);
    const uint8_t* q = c + 1 < width ? n.Pixel(c + 1, a, channels) : p;
    for (int32_t k = 0; k < channels; ++k) out[k] = static_cast<uint8_t>(((256 - fx) * p[k] + fx * q[k]) >> 8);
  }
}

// Nearest-neighbour drawing of the part from one tile.
void DrawNearest(const Drawing& d, const TileLock& lock, const Rect& part, const ScaledTables& t) {
  const ImageTile* tile = lock.tile();
  for (int32_t i = part.top; i < part.bottom; ++i) {
    const uint8_t* row = lock.Row((t.y[i] >> 8) - tile->y);
    uint8_t* o = DestPixel(d, d.target.left + part.left, d.target.top + i);
    for (int32_t j = part.left; j < part.right; ++j, o += d.pixelBytes)
      Convert(d.write, o, row + static_cast<ptrdiff_t>((t.x[j] >> 8) - tile->x) * d.channels, d.channels);
  }
}

// Bilinear drawing of the part; rows of the picture resampled for one
// destination row are kept for the next one.
ResultCode DrawBilinear(const Drawing& d, const Neighbourhood& n, const Rect& part, const ScaledTables& t) {
  const int32_t width = part.right - part.left;
  const int32_t rowBytes = static_cast<int32_t>(Image_RowStride(width, d.channels * 8));
  uint8_t* upper = static_cast<uint8_t*>(Plat_Alloc(nullptr, rowBytes));
  uint8_t* lower = static_cast<uint8_t*>(Plat_Alloc(nullptr, rowBytes));
  if (!upper || !lower) {
    Plat_Free(nullptr, upper);
    Plat_Free(nullptr, lower);
    return kResultNoMemory;
  }
  const int32_t height = d.image->height;
  int32_t lastV = -1, lastW = -1;
  for (int32_t i = part.top; i < part.bottom; ++i) {
    const int32_t v = t.y[i] >> 8;
    int32_t fy = t.y[i] & 0xFF, w = v + 1;
    if (w >= height) w = v, fy = 0;
    if (v != lastV) {
      if (v == lastW) {
        std::swap(upper, lower);
      } else {
        View_SampleRow(n, v, part.left, part.right, t.x, d.channels, upper);
      }
      View_SampleRow(n, w, part.left, part.right, t.x, d.channels, lower);
      lastV = v, lastW = w;
    }
    uint8_t* o = DestPixel(d, d.target.left + part.left, d.target.top + i);
    const uint8_t* up = upper;
    const uint8_t* lo = lower;
    uint8_t mixed[3];
    for (int32_t j = 0; j < width; ++j, o += d.pixelBytes, up += d.channels, lo += d.channels) {
      for (int32_t k = 0; k < d.channels; ++k) mixed[k] = static_cast<uint8_t>((fy * lo[k] + (256 - fy) * up[k]) >> 8);
      Convert(d.write, o, mixed, d.channels);
    }
  }
  Plat_Free(nullptr, upper);
  Plat_Free(nullptr, lower);
  return kResultOk;
}

// Draws the part (destination columns and rows relative to the target)
// from the tile in tile row `row`, tile column `column`.
ResultCode View_DrawTileScaled(const Drawing& d, int32_t row, int32_t column, const Rect& part, const ScaledTables& t) {
  TiledImage* image = d.image;
  TileLock own(image->pool, TiledImage_GetTile(image, row, column), d.channels);
  ResultCode r = own.Lock();
  if (r != kResultOk) return r;
  if (!d.smooth) {
    DrawNearest(d, own, part, t);
    return kResultOk;
  }
  // Sampling reaches one column right of the part's last picture column and
  // one row below its last picture row, where the picture has them.
  const ImageTile* tile = own.tile();
  const int32_t lastColumn = (t.x[part.right - 1] >> 8) + 1, lastRow = (t.y[part.bottom - 1] >> 8) + 1;
  const bool right = lastColumn < image->width && lastColumn >= tile->x + tile->width;
  const bool below = lastRow < image->height && lastRow >= tile->y + tile->height;
  TileLock rightLock(image->pool, right ? TiledImage_GetTile(image, row, column + 1) : tile, d.channels);
  TileLock belowLock(image->pool, below ? TiledImage_GetTile(image, row + 1, column) : tile, d.channels);
  TileLock cornerLock(image->pool, right && below ? TiledImage_GetTile(image, row + 1, column + 1) : tile, d.channels);
  if (right && (r = rightLock.Lock()) != kResultOk) return r;
  if (below && (r = belowLock.Lock()) != kResultOk) return r;
  if (right && below && (r = cornerLock.Lock()) != kResultOk) return r;
  const Neighbourhood n{
      image,
      {{&own, right ? &rightLock : nullptr}, {below ? &belowLock : nullptr, right && below ? &cornerLock : nullptr}}};
  return DrawBilinear(d, n, part, t);
}

ResultCode View_DrawScaled(Drawing& d, double sx, double sy, double zoomX, double zoomY) {
  const int32_t tw = d.target.right - d.target.left, th = d.target.bottom - d.target.top;
  const TiledImage* image = d.image;
  ScaledTables t;
  t.x = static_cast<int32_t*>(t.Take(0, int64_t{tw} + 2));
  t.y = static_cast<int32_t*>(t.Take(1, int64_t{th} + 2));
  t.columnEdges = static_cast<int32_t*>(t.Take(2, image->tilesAcross));
  t.rowEdges = static_cast<int32_t*>(t.Take(3, image->tilesDown));
  t.columns.start = static_cast<int32_t*>(t.Take(4, int64_t{image->tilesAcross} + 2));
  t.columns.tile = static_cast<int32_t*>(t.Take(5, int64_t{image->tilesAcross} + 2));
  t.rows.start = static_cast<int32_t*>(t.Take(6, int64_t{image->tilesDown} + 2));
  t.rows.tile = static_cast<int32_t*>(t.Take(7, int64_t{image->tilesDown} + 2));
  for (void* b : t.blocks)
    if (!b) return kResultNoMemory;
  ResultCode r = View_BuildTables(d, sx, sy, zoomX, zoomY, &t);
  if (r != kResultOk) return r;
  d.tilesTotal = t.columns.count * t.rows.count;
  for (int32_t rr = 0; rr < t.rows.count; ++rr) {
    for (int32_t cr = 0; cr < t.columns.count; ++cr) {
      const Rect part{t.columns.start[cr], t.rows.start[rr], t.columns.start[cr + 1], t.rows.start[rr + 1]};
      if ((r = View_DrawTileScaled(d, t.rows.tile[rr], t.columns.tile[cr], part, t)) != kResultOk) return r;
      if ((r = TileDone(d)) != kResultOk) return r;
    }
  }
  return kResultOk;
}

// ---- Entry points --------------------------------------------------------------

// The request's derived values: the first picture position, the zoom in
// destination pixels per picture pixel, and the picture pixels touched.
struct Working {
  double sx, sy, zoomX, zoomY;
  Rect picture;
};

ResultCode Derive(const ViewRequest* q, int32_t width, int32_t height, Working* w) {
  const int32_t tw = q->target.right - q->target.left, th = q->target.bottom - q->target.top;
  // An empty or inverted region has no zoom and would sample outside it.
  if (q->source[2] <= q->source[0] || q->source[3] <= q->source[1]) return kResultBadArgument;
  w->sx = q->source[0] / 32768.0;
  w->sy = q->source[1] / 32768.0;
  w->zoomX = tw / ((static_cast<double>(q->source[2]) - q->source[0]) / 32768.0);
  w->zoomY = th / ((static_cast<double>(q->source[3]) - q->source[1]) / 32768.0);
  const double right = (tw - 1) / w->zoomX + w->sx, bottom = (th - 1) / w->zoomY + w->sy;
  if (w->sx < 0 || w->sy < 0 || right >= width || bottom >= height) return kResultBadArgument;
  w->picture = {static_cast<int32_t>(w->sx), static_cast<int32_t>(w->sy), static_cast<int32_t>(right) + 1,
                static_cast<int32_t>(bottom) + 1};
  return kResultOk;
}

ResultCode RenderDeferred(Image image, const ViewRequest* q, const Working& w, ImageProgress fn, void* user) {
  const DeferredViewRequest view{w.sx,     w.sy,      q->target,      w.zoomX,    w.zoomY,  q->buffer,
                                 q->width, q->height, q->pixelFormat, q->topDown, q->smooth};
  return DeferredImage_RenderView(image, &view, fn, user);
}

ResultCode RenderTiled(TiledImage* image, const ViewRequest* q, const Working& w, ImageProgress fn, void* user) {
  const int32_t bits = Format_Bits(q->pixelFormat);
  Drawing d{image,     image->bitsPerPixel / 8,
            q->target, q->buffer,
            q->height, BlockPool_Stride(image->pool, q->width, bits),
            bits / 8,  q->topDown,
            q->smooth, WriterFor(q->pixelFormat),
            fn,        user,
            0,         1};
  if (d.stride <= 0) return kResultBadArgument;
  if (w.zoomX == 1.0 && w.zoomY == 1.0) return View_DrawUnscaled(d, w.picture);
  return View_DrawScaled(d, w.sx, w.sy, w.zoomX, w.zoomY);
}

ResultCode Draw(Image image, const Rect* source, const Rect* target, uint8_t* buffer, int32_t width, int32_t height,
                PixelFormat pixelFormat, int32_t topDown, int32_t smooth, ImageProgress fn, void* user) {
  if (!source || !target) return kResultBadArgument;
  auto* q = static_cast<ViewRequest*>(Plat_Alloc(nullptr, sizeof(ViewRequest)));
  if (!q) return kResultNoMemory;
  *q = {{source->left, source->top, source->right, source->bottom},
        *target,
        buffer,
        width,
        height,
        pixelFormat,
        topDown,
        smooth};
  const ResultCode r = View_Render(image, q, fn, user);
  Plat_Free(nullptr, q);
  return r;
}

}  // namespace

ResultCode View_Draw(Image image, const Rect* source, const Rect* target, uint8_t* buffer, int32_t width,
                     int32_t height, PixelFormat pixelFormat, int32_t topDown, ImageProgress progressFn,
                     void* progressUser) {
  return Draw(image, source, target, buffer, width, height, pixelFormat, topDown, 0, progressFn, progressUser);
}

ResultCode View_DrawSmooth(Image image, const Rect* source, const Rect* target, uint8_t* buffer, int32_t width,
                           int32_t height, PixelFormat pixelFormat, int32_t topDown, ImageProgress progressFn,
                           void* progressUser) {
  return Draw(image, source, target, buffer, width, height, pixelFormat, topDown, 1, progressFn, progressUser);
}

ResultCode View_Render(Image image, const ViewRequest* request, ImageProgress progressFn, void* progressUser) {
  if (!request) return kResultBadArgument;
  auto* w = static_cast<Working*>(Plat_Alloc(nullptr, sizeof(Working)));
  if (!w) return kResultNoMemory;
  ResultCode r = kResultOk;
  int32_t width = 0, height = 0, bits = 0;
  if (!image || !request->buffer || request->width < 1 || request->height < 1 ||
      !Rect_IsValidIn(&request->target, request->width, request->height))
    r = kResultBadArgument;
  else if (Image_GetSize(image, &width, &height, &bits) != kResultOk || (bits != 24 && bits != 8))
    r = kResultNotSupported;
  else if (!WriterFor(request->pixelFormat))
    r = kResultNotSupported;
  else
    r = Derive(request, width, height, w);
  if (r == kResultOk) {
    if (Image_IsDeferred(image))
      r = RenderDeferred(image, request, *w, progressFn, progressUser);
    else if (TiledImage* tiled = TiledImage_FromImage(image))
      r = RenderTiled(tiled, request, *w, progressFn, progressUser);
    else
      r = kResultNotSupported;
  }
  Plat_Free(nullptr, w);
  return r;
}
