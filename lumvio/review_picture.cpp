// The review picture: nearest-neighbour sampling of the still frame through
// precomputed column and row offsets.
#include "lumvio/review_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "lumvio/dib.h"

namespace {

constexpr int kFrameBits = 16;
constexpr int kReviewBits = 24;
constexpr int kHeaderBytes = static_cast<int>(sizeof(BITMAPINFOHEADER));

// Bytes of one DIB row: padded to whole 32-bit words.
int64_t RowStride(int64_t width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Source index (column or row) for output index i of n at zoom z over a
// source extent `size`. Zoom 4 and 3 show the middle 2/7 and 10/27 (the
// camera's own zoom steps); any other zoom the middle 1/z. All divisions
// are integer divisions, taken in 64 bits so that no product can overflow.
int64_t SampleIndex(int64_t size, int64_t i, int64_t n, int64_t z) {
  switch (z) {
    case 4:
      return size * 5 / 14 + i * 2 * size / (7 * n);
    case 3:
      return size * 17 / 54 + i * 10 * size / (27 * n);
    default:
      return (z - 1) * size / (2 * z) + i * size / (z * n);
  }
}

// The 16-bit RGB565 value v as B, G, R bytes.
void Rgb565ToBgr(const BYTE* src, BYTE* out) {
  const unsigned v = static_cast<unsigned>(src[0]) | (static_cast<unsigned>(src[1]) << 8);
  out[0] = static_cast<BYTE>((v * 8) & 0xFF);
  out[1] = static_cast<BYTE>((v / 8) & 0xFC);
  out[2] = static_cast<BYTE>((v / 256) & 0xF8);
}

// The pixel at column `col` of a row of Y0 U Y1 V groups: its group is
// converted and the pixel's own half of the result is taken.
void YuvPixelToBgr(const BYTE* row, int64_t col, BYTE* out) {
  BYTE pair[6];
  YuvPairToRgb(row + (col & ~int64_t{1}) * 2, pair, 2);
  std::memcpy(out, pair + (col & 1) * 3, 3);
}

// Frame fields, checked: a 16-bit frame with a positive size whose block
// (biSizeImage, the whole block as the program's DIB blocks record it)
// holds every row behind the header.
struct FrameView {
  const BYTE* pixels;
  int64_t width;
  int64_t height;
  int64_t stride;
};

bool ReadFrame(const BITMAPINFOHEADER* frame, FrameView* view) {
  if (frame->biSize != static_cast<DWORD>(kHeaderBytes) || frame->biBitCount != kFrameBits) return false;
  if (frame->biWidth <= 0 || frame->biHeight <= 0) return false;
  view->width = frame->biWidth;
  view->height = frame->biHeight;
  view->stride = RowStride(view->width, kFrameBits);
  if (kHeaderBytes + view->stride * view->height > static_cast<int64_t>(frame->biSizeImage)) return false;
  view->pixels = reinterpret_cast<const BYTE*>(frame) + kHeaderBytes;
  return true;
}

}  // namespace

void ScaleFrameToRgb24(BITMAPINFOHEADER* dest, const BITMAPINFOHEADER* frame, int width, int height,
                       int destBits, int zoom, int colorFormat) {
  if (!dest || !frame || width <= 0 || height <= 0 || destBits != kReviewBits) return;
  FrameView src;
  if (!ReadFrame(frame, &src)) return;
  // The column map has room for kMaxReviewColumns offsets.
  width = std::min(width, kMaxReviewColumns);
  const int outW = (src.width <= width && src.height <= height) ? static_cast<int>(src.width) : width;
  const int outH = (src.width <= width && src.height <= height) ? static_cast<int>(src.height) : height;
  const int64_t z = std::max(zoom, 1);
  if (!InitDibHeader(dest, outW, outH, kReviewBits)) return;

  int64_t columns[kMaxReviewColumns];
  for (int i = 0; i < outW; ++i) columns[i] = SampleIndex(src.width, i, outW, z);

  BYTE* out = reinterpret_cast<BYTE*>(dest) + kHeaderBytes;
  const int64_t outStride = RowStride(outW, kReviewBits);
  // Memory row 0 is the bottom of the bottom-up picture; the frame holds
  // the top of the picture first, so it takes the last mapped row.
  for (int k = outH - 1; k >= 0; --k, out += outStride) {
    const BYTE* row = src.pixels + SampleIndex(src.height, k, outH, z) * src.stride;
    BYTE* px = out;
    for (int i = 0; i < outW; ++i, px += 3) {
      if (colorFormat == 0) {
        Rgb565ToBgr(row + columns[i] * 2, px);
      } else {
        YuvPixelToBgr(row, columns[i], px);
      }
    }
  }
}

namespace {

// Coefficients in fixed point, scaled by 2^38.
constexpr int kFixedShift = 38;
constexpr int64_t kFixedOne = int64_t{1} << kFixedShift;
constexpr int64_t Fixed(double c) { return static_cast<int64_t>(c * static_cast<double>(kFixedOne) + 0.5); }
constexpr int64_t kVToR = Fixed(1.402);
constexpr int64_t kUToG = Fixed(0.344);
constexpr int64_t kVToG = Fixed(0.714);
constexpr int64_t kUToB = Fixed(1.772);

// y plus an offset in fixed point, the offset truncated toward zero (C++
// integer division truncates), clamped to a byte.
BYTE AddOffset(int y, int64_t fixedOffset) {
  const int64_t v = y + fixedOffset / kFixedOne;
  return static_cast<BYTE>(std::clamp<int64_t>(v, 0, 255));
}

void YuvToBgr(int y, int64_t u, int64_t v, BYTE* out) {
  out[0] = AddOffset(y, kUToB * u);
  out[1] = AddOffset(y, -kUToG * u - kVToG * v);
  out[2] = AddOffset(y, kVToR * v);
}

}  // namespace

void YuvPairToRgb(const BYTE* src, BYTE* dest, int pixelCount) {
  if (!src || !dest || pixelCount <= 0) return;
  const int groups = pixelCount / 2 + pixelCount % 2;
  for (int g = 0; g < groups; ++g, src += 4, dest += 6) {
    const int64_t u = int64_t{src[1]} - 128;
    const int64_t v = int64_t{src[3]} - 128;
    YuvToBgr(src[0], u, v, dest);
    YuvToBgr(src[2], u, v, dest + 3);
  }
}
