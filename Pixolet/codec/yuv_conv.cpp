// The conversions of the YuvConverter.
//
// Every conversion walks the destination rectangle in unturned coordinates
// (the destination picture before its orientation) and writes through a
// pointer walk that applies the orientation; source positions come from
// the unturned coordinates and the Q15 steps. Positions are kept in 64
// bits so that large pictures cannot overflow them.
#include <bit>
#include <cstddef>

#include "Pixolet/codec/yuv_colour.h"
#include "Pixolet/codec/yuv_converter.h"

namespace {

constexpr int32_t kQ15Shift = 15;
constexpr int64_t kQ15One = 1 << kQ15Shift;
constexpr int64_t kQ15FractionMask = kQ15One - 1;

// Chroma subsampling of a planar kind: column = x >> hs, row = y >> vs.
int32_t HorizontalShift(uint32_t kind) { return kind == kDescKindYCbCr420 || kind == kDescKindYCbCr422 ? 1 : 0; }
int32_t VerticalShift(uint32_t kind) { return kind == kDescKindYCbCr420 || kind == kDescKindYCbCr440 ? 1 : 0; }

// ---- Destination walk.

struct Walk {
  Rect rect;      // the destination rectangle as stored (turned)
  Rect unturned;  // the same rectangle before the orientation
  bool transpose, mirror, flip;
  uint8_t* origin;   // the pixel of the unturned rectangle's first pixel
  ptrdiff_t alongX;  // pointer step for unturned x + 1
  ptrdiff_t alongY;  // pointer step for unturned y + 1
};

Rect Unturn(const Rect& r, const Rect& picture, bool transpose, bool mirror, bool flip) {
  Rect u = r;
  if (flip) {
    u.top = picture.bottom - r.bottom;
    u.bottom = picture.bottom - r.top;
  }
  if (mirror) {
    u.left = picture.right - r.right;
    u.right = picture.right - r.left;
  }
  if (transpose) u = {u.top, u.left, u.bottom, u.right};
  return u;
}

// Flip starts at the last row and goes up a stride; mirror starts at the
// row's last pixel and goes back; transpose exchanges the two steps.
Walk MakeWalk(const YuvConverter* c, uint8_t* plane, int32_t bytesPerPixel, int32_t stride) {
  Walk w;
  w.rect = c->destinationRect;
  w.transpose = (c->orientation & kYuvTranspose) != 0;
  w.mirror = (c->orientation & kYuvMirror) != 0;
  w.flip = (c->orientation & kYuvFlip) != 0;
  w.unturned = Unturn(w.rect, c->destinationPicture, w.transpose, w.mirror, w.flip);
  ptrdiff_t width = static_cast<ptrdiff_t>(w.rect.right) - w.rect.left;
  ptrdiff_t height = static_cast<ptrdiff_t>(w.rect.bottom) - w.rect.top;
  ptrdiff_t pixelStep = w.mirror ? -bytesPerPixel : bytesPerPixel;
  ptrdiff_t rowStep = w.flip ? -static_cast<ptrdiff_t>(stride) : stride;
  w.origin = plane + (w.mirror ? (width - 1) * bytesPerPixel : 0) + (w.flip ? (height - 1) * stride : 0);
  w.alongX = w.transpose ? rowStep : pixelStep;
  w.alongY = w.transpose ? pixelStep : rowStep;
  return w;
}

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Turned picture coordinates of the pixel at unturned offset (i, j).
void TurnedPosition(const Walk& w, int64_t i, int64_t j, int64_t* x, int64_t* y) {
  int64_t a = w.transpose ? j : i;
  int64_t b = w.transpose ? i : j;
  *x = w.mirror ? w.rect.right - 1 - a : w.rect.left + a;
  *y = w.flip ? w.rect.bottom - 1 - b : w.rect.top + b;
}

// ---- Source band.

struct Source {
  const uint8_t* planes[3];
  int32_t strides[3];
  Rect band;
  int32_t hs, vs;
  int64_t lastColumn;  // last column that may be read: of the picture and of the band
  int32_t bytesPerPixel;

  const uint8_t* At(int64_t row, int64_t column) const {
    return planes[0] + (row - band.top) * strides[0] + (column - band.left) * bytesPerPixel;
  }
  uint8_t Chroma(int32_t plane, int64_t row, int64_t column) const {
    int64_t r = (row >> vs) - (band.top >> vs);
    int64_t col = (column >> hs) - (band.left >> hs);
    return planes[plane][r * strides[plane] + col];
  }
};

Source MakeSource(const YuvConverter* c, int32_t bytesPerPixel) {
  Source s;
  for (int32_t i = 0; i < 3; ++i) {
    s.planes[i] = c->sourcePlanes[i];
    s.strides[i] = c->sourceStrides[i];
  }
  s.band = c->sourceBand;
  s.hs = HorizontalShift(c->sourceDesc.kind);
  s.vs = VerticalShift(c->sourceDesc.kind);
  int64_t last = c->sourcePicture.right < s.band.right ? c->sourcePicture.right : s.band.right;
  s.lastColumn = last - 1;
  s.bytesPerPixel = bytesPerPixel;
  return s;
}

// ---- Positions.

// Nearest: the source coordinate of destination coordinate d.
int64_t NearestPosition(int64_t d, int32_t step) { return (d * step) >> kQ15Shift; }

// Pixel centres: p = d x step + step / 2 - 16384, truncated toward zero
// (2p is exact in integers); a negative p gives index 0 and fraction 0.
struct Tap {
  int64_t index;
  int32_t fraction;  // Q15
};

Tap CentrePosition(int64_t d, int32_t step) {
  int64_t p = (2 * d * step + step - kQ15One) / 2;
  if (p < 0) return {0, 0};
  return {p >> kQ15Shift, static_cast<int32_t>(p & kQ15FractionMask)};
}

int32_t Lerp(int32_t a, int32_t b, int32_t fraction) {
  return static_cast<int32_t>((static_cast<int64_t>(a) * kQ15One + static_cast<int64_t>(b - a) * fraction) >>
                              kQ15Shift);
}

// The 2 x 2 neighbours of (row, column); at the last readable column and
// the band's last row the sample itself stands in for its neighbour.
struct Neighbours {
  int64_t row0, row1, column0, column1;
};

Neighbours NeighboursOf(const Source& s, const Tap& row, const Tap& column) {
  return {row.index, row.index + 1 < s.band.bottom ? row.index + 1 : row.index, column.index,
          column.index + 1 <= s.lastColumn ? column.index + 1 : column.index};
}

// Bilinear value of the samples that at(row, column) gives at the four
// neighbours.
template <typename SampleAt>
int32_t Bilinear(const Neighbours& n, const Tap& row, const Tap& column, SampleAt at) {
  int32_t h0 = Lerp(at(n.row0, n.column0), at(n.row0, n.column1), column.fraction);
  int32_t h1 = Lerp(at(n.row1, n.column0), at(n.row1, n.column1), column.fraction);
  return Lerp(h0, h1, row.fraction);
}

int32_t SmoothLuma(const Source& s, const Tap& row, const Tap& column) {
  return Bilinear(NeighboursOf(s, row, column), row, column,
                  [&s](int64_t r, int64_t col) { return static_cast<int32_t>(*s.At(r, col)); });
}

// ---- Colour and packing.

struct Rgb {
  uint32_t red, green, blue;
};

Rgb ToRgb(const YuvConverter* c, int32_t y, uint8_t cb, uint8_t cr) {
  const uint8_t* limit = c->rangeLimit + kRangeLimitZero;
  return {limit[y + c->crToR[cr]], limit[y + ((c->cbToG[cb] + c->crToG[cr]) >> 16)], limit[y + c->cbToB[cb]]};
}

struct MaskChannel {
  uint32_t mask;
  int32_t shift;
  int32_t width;
};

// A mask of 1 to 8 contiguous bits.
bool MakeMaskChannel(uint32_t mask, MaskChannel* channel) {
  if (mask == 0) return false;
  int32_t shift = std::countr_zero(mask);
  int32_t width = std::popcount(mask);
  if (width > 8 || (mask >> shift) != (1u << width) - 1) return false;
  *channel = {mask, shift, width};
  return true;
}

bool MakeMaskChannels(const PixelFormatDesc& desc, MaskChannel* channels) {
  return MakeMaskChannel(desc.redMask, &channels[0]) && MakeMaskChannel(desc.greenMask, &channels[1]) &&
         MakeMaskChannel(desc.blueMask, &channels[2]);
}

// Packs channel values v as (v >> (8 - width)) << shift into 16- or
// 24-bit pixels, stored low byte first.
struct Packer {
  MaskChannel channels[3];
  int32_t bytes;

  void Store(uint8_t* p, const Rgb& v) const {
    uint32_t values[3] = {v.red, v.green, v.blue};
    uint32_t pixel = 0;
    for (int32_t i = 0; i < 3; ++i) pixel |= (values[i] >> (8 - channels[i].width)) << channels[i].shift;
    for (int32_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(pixel >> (8 * i));
  }
};

// False for a destination that is not 16- or 24-bit packed RGB.
bool MakePacker(const PixelFormatDesc& desc, Packer* packer) {
  if (desc.kind != kDescKindRgb || (desc.bits != 16 && desc.bits != 24)) return false;
  packer->bytes = static_cast<int32_t>(desc.bits / 8);
  return MakeMaskChannels(desc, packer->channels);
}

// The channels of a 24-bit source pixel: masks inside the three bytes.
bool MakeSourceChannels(const PixelFormatDesc& desc, MaskChannel* channels) {
  return MakeMaskChannels(desc, channels) && ((desc.redMask | desc.greenMask | desc.blueMask) >> 24) == 0;
}

// A channel of the 24-bit pixel at p (low byte first) widened to 8 bits.
int32_t Channel24(const uint8_t* p, const MaskChannel& channel) {
  uint32_t pixel = p[0] | (p[1] << 8) | (p[2] << 16);
  return static_cast<int32_t>(((pixel & channel.mask) >> channel.shift) << (8 - channel.width));
}

bool RefusesOrientation(const YuvConverter* c) { return c->orientation == kYuvOrientationMask; }

}  // namespace

ResultCode YuvConv_ToRgb(YuvConverter* c) {
  Packer packer;
  if (!MakePacker(c->destinationDesc, &packer) || IsEmpty(c->destinationRect)) return kResultOk;
  Walk w = MakeWalk(c, c->destinationPlanes[0], packer.bytes, c->destinationStrides[0]);
  Source s = MakeSource(c, 1);
  for (int64_t y = w.unturned.top, j = 0; y < w.unturned.bottom; ++y, ++j) {
    int64_t row = NearestPosition(y, c->yStep);
    if (row >= s.band.bottom) break;
    if (row < s.band.top) continue;
    uint8_t* out = w.origin + j * w.alongY;
    for (int64_t x = w.unturned.left; x < w.unturned.right; ++x, out += w.alongX) {
      int64_t column = NearestPosition(x, c->xStep);
      if (column >= s.band.right) break;
      if (column < s.band.left) continue;
      packer.Store(out, ToRgb(c, *s.At(row, column), s.Chroma(1, row, column), s.Chroma(2, row, column)));
    }
  }
  return kResultOk;
}

ResultCode YuvConv_ToRgbSmooth(YuvConverter* c) {
  Packer packer;
  if (!MakePacker(c->destinationDesc, &packer) || IsEmpty(c->destinationRect)) return kResultOk;
  Walk w = MakeWalk(c, c->destinationPlanes[0], packer.bytes, c->destinationStrides[0]);
  Source s = MakeSource(c, 1);
  for (int64_t y = w.unturned.top, j = 0; y < w.unturned.bottom; ++y, ++j) {
    Tap row = CentrePosition(y, c->yStep);
    if (row.index >= s.band.bottom) break;
    if (row.index < s.band.top) continue;
    uint8_t* out = w.origin + j * w.alongY;
    for (int64_t x = w.unturned.left; x < w.unturned.right; ++x, out += w.alongX) {
      Tap column = CentrePosition(x, c->xStep);
      if (column.index >= s.band.right) break;
      if (column.index < s.band.left) continue;
      int32_t luma = SmoothLuma(s, row, column);
      packer.Store(out, ToRgb(c, luma, s.Chroma(1, row.index, column.index), s.Chroma(2, row.index, column.index)));
    }
  }
  return kResultOk;
}

ResultCode YuvConv_YuvToYuv(YuvConverter* c) {
  if (RefusesOrientation(c)) return kResultBadArgument;
  if (IsEmpty(c->destinationRect)) return kResultOk;
  Walk w = MakeWalk(c, c->destinationPlanes[0], 1, c->destinationStrides[0]);
  Source s = MakeSource(c, 1);
  int32_t hs = HorizontalShift(c->destinationDesc.kind);
  int32_t vs = VerticalShift(c->destinationDesc.kind);
  const Rect& rect = c->destinationRect;
  for (int64_t y = w.unturned.top, j = 0; y < w.unturned.bottom; ++y, ++j) {
    Tap row = CentrePosition(y, c->yStep);
    if (row.index >= s.band.bottom) break;
    if (row.index < s.band.top) continue;
    uint8_t* out = w.origin + j * w.alongY;
    int64_t i = 0;
    for (int64_t x = w.unturned.left; x < w.unturned.right; ++x, ++i, out += w.alongX) {
      Tap column = CentrePosition(x, c->xStep);
      if (column.index >= s.band.right) break;
      if (column.index < s.band.left) continue;
      *out = static_cast<uint8_t>(SmoothLuma(s, row, column));
      int64_t dx = 0, dy = 0;
      TurnedPosition(w, i, j, &dx, &dy);
      for (int32_t plane = 1; plane < 3; ++plane) {
        int64_t offset =
            ((dy >> vs) - (rect.top >> vs)) * c->destinationStrides[plane] + (dx >> hs) - (rect.left >> hs);
        c->destinationPlanes[plane][offset] = s.Chroma(plane, row.index, column.index);
      }
    }
  }
  return kResultOk;
}

ResultCode YuvConv_Rgb24To16(YuvConverter* c) {
  if (RefusesOrientation(c)) return kResultBadArgument;
  Packer packer;
  MaskChannel channels[3];
  if (!MakePacker(c->destinationDesc, &packer) || !MakeSourceChannels(c->sourceDesc, channels) ||
      IsEmpty(c->destinationRect)) {
    return kResultOk;
  }
  Walk w = MakeWalk(c, c->destinationPlanes[0], packer.bytes, c->destinationStrides[0]);
  Source s = MakeSource(c, 3);
  for (int64_t y = w.unturned.top, j = 0; y < w.unturned.bottom; ++y, ++j) {
    Tap row = CentrePosition(y, c->yStep);
    if (row.index >= s.band.bottom) break;
    if (row.index < s.band.top) continue;
    uint8_t* out = w.origin + j * w.alongY;
    for (int64_t x = w.unturned.left; x < w.unturned.right; ++x, out += w.alongX) {
      Tap column = CentrePosition(x, c->xStep);
      if (column.index >= s.band.right) break;
      if (column.index < s.band.left) continue;
      Neighbours n = NeighboursOf(s, row, column);
      uint32_t v[3];
      for (int32_t k = 0; k < 3; ++k) {
        const MaskChannel& channel = channels[k];
        v[k] = static_cast<uint32_t>(Bilinear(
            n, row, column, [&s, &channel](int64_t r, int64_t col) { return Channel24(s.At(r, col), channel); }));
      }
      packer.Store(out, {v[0], v[1], v[2]});
    }
  }
  return kResultOk;
}
