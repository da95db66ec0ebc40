// Blits: BitBlt, StretchBlt and StretchDIBits (SRCCOPY), between any two
// of the 16-, 24- and 32-bit layouts, scaled by nearest-pixel sampling.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/gdi/gdi.h"

namespace pl {

namespace {

constexpr long long kCoordLimit = 0x3FFFFFFF;

long long ClampCoord(long long v) { return std::clamp(v, -kCoordLimit, kCoordLimit); }

// One side of a blit: a rectangle given by corner and signed size.
struct Span {
  long long x, y, width, height;
};

// A blit after normalising: the destination rectangle (surface
// coordinates), the source rectangle's corner and size (positive), and
// whether it is mirrored.
struct Mapping {
  RECT dest;
  long long srcX, srcY, srcWidth, srcHeight;
  bool flipX, flipY;
};

bool Normalise(const Span& d, const Span& s, Mapping* m) {
  if (d.width == 0 || d.height == 0 || s.width == 0 || s.height == 0) return false;
  const long long dx = d.width < 0 ? d.x + d.width : d.x;
  const long long dy = d.height < 0 ? d.y + d.height : d.y;
  m->dest = Rect_Make(dx, dy, dx + std::llabs(d.width), dy + std::llabs(d.height));
  m->srcWidth = std::llabs(s.width);
  m->srcHeight = std::llabs(s.height);
  m->srcX = s.width < 0 ? s.x + s.width : s.x;
  m->srcY = s.height < 0 ? s.y + s.height : s.y;
  m->flipX = (d.width < 0) != (s.width < 0);
  m->flipY = (d.height < 0) != (s.height < 0);
  return !Rect_Empty(m->dest);
}

// The source index for destination index `i` of `n`, sampling at pixel
// centres: source pixel of (i + 0.5) * srcSize / n.
inline long long SourceIndex(long long i, long long n, long long srcStart, long long srcSize, bool flip) {
  const long long j = flip ? n - 1 - i : i;
  return srcStart + ((2 * j + 1) * srcSize) / (2 * n);
}

// Copies the in-bounds part of the source rectangle aside when source and
// destination share their pixels, so that overlapping blits read what was
// there before.
struct SourceCopy {
  std::vector<uint8_t> bits;
  Surface surface;
};

bool DetachSource(const Surface& src, Mapping* m, SourceCopy* copy) {
  const RECT area = Rect_And(Rect_Make(m->srcX, m->srcY, m->srcX + m->srcWidth, m->srcY + m->srcHeight), src.Bounds());
  if (Rect_Empty(area)) return false;
  const LONG w = area.right - area.left;
  const LONG h = area.bottom - area.top;
  copy->surface = Surface{nullptr, w, h, Layout_Stride(src.layout, w), false, src.layout};
  copy->bits.resize(copy->surface.stride * static_cast<size_t>(h));
  copy->surface.bits = copy->bits.data();
  const size_t rowBytes = static_cast<size_t>(w) * Layout_Bytes(src.layout);
  for (LONG y = 0; y < h; ++y)
    std::memcpy(copy->surface.Row(y), src.Row(area.top + y) + static_cast<size_t>(area.left) * Layout_Bytes(src.layout),
                rowBytes);
  m->srcX -= area.left;
  m->srcY -= area.top;
  return true;
}

// Writes the destination row `y` over [left, right): pixels whose source
// column lies outside the source are left alone.
void BlitRow(const Surface& dst, LONG srcWidth, const Mapping& m, LONG y, LONG left, LONG right,
             const std::vector<Rgb>& srcRow, std::vector<Rgb>* out) {
  const long long destWidth = m.dest.right - m.dest.left;
  LONG runStart = left;
  size_t runLength = 0;
  auto flush = [&](LONG next) {
    if (runLength) Surface_WriteRow(dst, y, runStart, static_cast<LONG>(runLength), out->data());
    runLength = 0;
    runStart = next;
  };
  for (LONG x = left; x < right; ++x) {
    const long long sx = SourceIndex(x - m.dest.left, destWidth, m.srcX, m.srcWidth, m.flipX);
    if (sx < 0 || sx >= srcWidth) {
      flush(x + 1);
      continue;
    }
    (*out)[runLength++] = srcRow[static_cast<size_t>(sx)];
  }
  flush(right);
}

// An unscaled, unmirrored copy between surfaces of one layout.
bool CopySameLayout(const Surface& dst, const Surface& src, const Mapping& m, const RECT& piece) {
  if (dst.layout != src.layout || m.flipX || m.flipY || m.srcWidth != m.dest.right - m.dest.left ||
      m.srcHeight != m.dest.bottom - m.dest.top)
    return false;
  const long long dx = m.srcX - m.dest.left;  // source column = x + dx
  const long long dy = m.srcY - m.dest.top;
  const RECT inSource = Rect_And(piece, Rect_Offset(src.Bounds(), -dx, -dy));
  const size_t bpp = static_cast<size_t>(Layout_Bytes(dst.layout));
  const size_t bytes = static_cast<size_t>(inSource.right - inSource.left) * bpp;
  for (LONG y = inSource.top; y < inSource.bottom; ++y)
    std::memcpy(dst.Row(y) + static_cast<size_t>(inSource.left) * bpp,
                src.Row(static_cast<LONG>(y + dy)) + static_cast<size_t>(inSource.left + dx) * bpp, bytes);
  return true;
}

void Blit(const Target& dst, const Surface& source, Mapping m) {
  SourceCopy copy;
  const Surface* src = &source;
  if (source.bits == dst.surface.bits) {
    if (!DetachSource(source, &m, &copy)) return;
    src = &copy.surface;
  }
  const long long destHeight = m.dest.bottom - m.dest.top;
  std::vector<Rgb> srcRow(static_cast<size_t>(src->width));
  std::vector<Rgb> out;
  for (const RECT& piece : dst.Clipped(m.dest)) {
    if (CopySameLayout(dst.surface, *src, m, piece)) continue;
    out.resize(static_cast<size_t>(piece.right - piece.left));
    long long rowRead = -1;  // the source row in srcRow
    for (LONG y = piece.top; y < piece.bottom; ++y) {
      const long long sy = SourceIndex(y - m.dest.top, destHeight, m.srcY, m.srcHeight, m.flipY);
      if (sy < 0 || sy >= src->height) continue;
      if (sy != rowRead) Surface_ReadRow(*src, static_cast<LONG>(sy), 0, src->width, srcRow.data());
      rowRead = sy;
      BlitRow(dst.surface, src->width, m, y, piece.left, piece.right, srcRow, &out);
    }
  }
}

// A rectangle as the caller gives it: corner and signed size, logical.
struct Area {
  int x, y, width, height;
};

Span ToSurface(const Target& t, const Area& a) {
  return Span{ClampCoord(static_cast<long long>(a.x) + t.origin.x), ClampCoord(static_cast<long long>(a.y) + t.origin.y),
              ClampCoord(a.width), ClampCoord(a.height)};
}

BOOL StretchBetween(HDC dest, const Area& d, HDC source, const Area& s, DWORD rop) {
  if (rop != SRCCOPY) return Gdi_Fail(ERROR_NOT_SUPPORTED, FALSE);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(dest);
  std::shared_ptr<DeviceContext> sc = Dc_GetLocked(source);
  if (!dc || !sc) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  DrawScope scope(*dc, sc.get());
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, FALSE);
  Mapping m;
  if (!Normalise(ToSurface(scope.Dest(), d), ToSurface(scope.Source(), s), &m)) return TRUE;
  Blit(scope.Dest(), scope.Source().surface, m);
  scope.Changed();
  return TRUE;
}

}  // namespace

}  // namespace pl

using namespace pl;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop) {
  if (width <= 0 || height <= 0) return rop == SRCCOPY ? TRUE : Gdi_Fail(ERROR_NOT_SUPPORTED, FALSE);
  return StretchBetween(dest, Area{x, y, width, height}, source, Area{sourceX, sourceY, width, height}, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, int sourceWidth,
                int sourceHeight, DWORD rop) {
  return StretchBetween(dest, Area{x, y, width, height}, source, Area{sourceX, sourceY, sourceWidth, sourceHeight},
                        rop);
}

int StretchDIBits(HDC dest, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
                  int sourceHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
  if (rop != SRCCOPY) return Gdi_Fail(ERROR_NOT_SUPPORTED, 0);
  if (!bits || usage != DIB_RGB_COLORS) return Gdi_Fail(ERROR_INVALID_PARAMETER, 0);
  DibFormat f;
  if (!Dib_Describe(info, &f)) return 0;
  const Surface src = Dib_Surface(f, bits);
  GdiLock g(Gdi_Mutex());
  std::shared_ptr<DeviceContext> dc = Dc_GetLocked(dest);
  if (!dc) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  DrawScope scope(*dc);
  if (!scope.Ok()) return Gdi_Fail(ERROR_INVALID_HANDLE, 0);
  const Target& dt = scope.Dest();
  // DIB coordinates count rows from the bottom of a bottom-up picture.
  const long long top = f.bottomUp ? static_cast<long long>(f.height) - sourceY - sourceHeight : sourceY;
  Mapping m;
  if (Normalise(ToSurface(dt, Area{x, y, width, height}), Span{ClampCoord(sourceX), ClampCoord(top), ClampCoord(sourceWidth),
                                                        ClampCoord(sourceHeight)},
                &m)) {
    Blit(dt, src, m);
    scope.Changed();
  }
  return static_cast<int>(f.height);
}
