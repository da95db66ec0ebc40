// The renderer of deferred images: a current-frame region is mapped back
// into the source frame, decoded once at the smallest sufficient reduction
// on 16-pixel aligned bounds, and walked in the orientation's order into
// the caller's buffer, resampled when it is not a one-to-one copy.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/deferred_image.h"
#include "Pixolet/imaging/geometry.h"
#include "Pixolet/imaging/palette.h"
#include "Pixolet/imaging/resample.h"

namespace {

// These values index the four-element arrays below, and side % 2 gives the axis, 0 for left and
// right, 1 for top and bottom. StartOffsets depends on this numbering.
enum Side : int32_t { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
// How many steps a walk can take before it leaves the decoded block. Going right from L there are
// width - L pixels, going left from R - 1 there are R. The block's edge counts, not the wanted
// region's, so blending can use decoded pixels beside the region.
enum Limit : int32_t { kWidthFromL, kToR, kToB, kHeightFromT };

// How the decoded block is walked for one orientation: the first pixel's
// corner, the steps per destination pixel and row (P: along a decoded row,
// S: down a decoded column, with their signs), the sides where the two
// walks start, their limits, and which current-frame side lands on each
// decoded side (indexed by Side).
struct WalkPlan {
  bool atRight;
  bool atBottom;
  bool pixelAlongRow;  // the pixel step is +-P, the row step +-S; else exchanged
  int32_t pixelSign;
  int32_t rowSign;
  Side pixelSide;
  Side rowSide;
  Limit pixelLimit;
  Limit rowLimit;
  Side from[4];
};

// Indexed by the Orientation code. Drawing starts at the destination's bottom-left pixel, so in
// each entry pixelSide is the decoded side whose from is kLeft and rowSide the one whose from is
// kBottom. Entry 3, a clockwise quarter turn: the current left edge lies on the decoded bottom and
// the current bottom on the decoded right, so the walk starts at the bottom-right corner, goes up
// a column for pixels and one column left for each row.
constexpr WalkPlan kWalks[8] = {
    {false, true, true, +1, -1, kLeft, kBottom, kWidthFromL, kToB, {kLeft, kTop, kRight, kBottom}},
    {true, true, true, -1, -1, kRight, kBottom, kToR, kToB, {kRight, kTop, kLeft, kBottom}},
    {false, false, true, +1, +1, kLeft, kTop, kWidthFromL, kHeightFromT, {kLeft, kBottom, kRight, kTop}},
    {true, true, false, -1, -1, kBottom, kRight, kToB, kToR, {kTop, kRight, kBottom, kLeft}},
    {true, false, true, -1, +1, kRight, kTop, kToR, kHeightFromT, {kRight, kBottom, kLeft, kTop}},
    {false, false, false, +1, +1, kTop, kLeft, kHeightFromT, kWidthFromL, {kBottom, kLeft, kTop, kRight}},
    {true, false, false, +1, -1, kTop, kRight, kHeightFromT, kToR, {kTop, kLeft, kBottom, kRight}},
    {false, true, false, -1, +1, kBottom, kLeft, kToB, kWidthFromL, {kBottom, kRight, kTop, kLeft}},
};

// The decoded block of one render and what the walk needs of it.
struct Decoded {
  uint8_t* pixels;
  int32_t width;  // W
  int32_t height;  // H
  int32_t bits;
  int32_t stride;  // S
  int32_t reduction;  // r
  // Q15 keeps the part of a pixel that the reduction cuts: source distance 107 at reduction 4 is
  // 26.75, stored as 876544.
  int64_t q[4];  // wanted region in Q15 decoded pixels, by Side
  // The same region in whole decoded pixels, rounded down and kept inside the block; StartOffsets
  // adds the lost fractions back.
  int32_t L, T, R, B;
};

struct Region {
  Rect rect;  // current frame, clipped
  // Current-frame position sampled by the last destination column and row, before clipping.
  double lastX, lastY;
};

int32_t Trunc(double v) { return static_cast<int32_t>(v); }
// Halves go away from zero: 0.5 gives 1, -0.5 gives -1.
int32_t RoundAway(double v) { return static_cast<int32_t>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }
// C++ division cuts towards zero, so negative values are handled apart: FloorDiv(-5, 4) is -2,
// which makes CeilDiv(5, 4) 2. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

ResultCode SetProgress(CodecSession* decoder, CodecProgressFn fn, void* user) {
  CodecProgress progress{fn, user};
  return CodecSession_SetProperty(decoder, kCodecPropProgress, &progress, kCodecSizeProgress);
}

// The comparisons with 0 also fail for NaN. FindRegion and WalkDecoded divide by both scales, so a
// request has to pass here first.
bool RequestIsSound(const DeferredImage* d, const RenderRequest* q) {
  return q->buffer && std::isfinite(q->x) && std::isfinite(q->y) && q->scaleX > 0 && q->scaleY > 0 &&
         std::isfinite(q->scaleX) && std::isfinite(q->scaleY) &&
         Rect_IsValidIn(&q->destination, q->bufferWidth, q->bufferHeight) &&
         BlockPool_Stride(d->pool, q->bufferWidth, Format_Bits(q->format)) > 0;
}

// Step 2: the current-frame region the destination needs, with a margin of
// one source step on each side of a scaled axis for the interpolation.
ResultCode FindRegion(const DeferredImage* d, const RenderRequest* q, Region* out) {
  const int32_t dw = q->destination.right - q->destination.left;
  const int32_t dh = q->destination.bottom - q->destination.top;
  // The last pixel lies dw - 1 steps after the first. With x = 10, scaleX = 0.5 and dw = 100 it
  // samples 208; the region 10 ... 209 then grows by a margin of 2 to 8 ... 211.
  out->lastX = q->x + (dw - 1) / q->scaleX;
  out->lastY = q->y + (dh - 1) / q->scaleY;
  double l = std::trunc(q->x), t = std::trunc(q->y);
  double r = std::ceil(out->lastX) + 1, b = std::ceil(out->lastY) + 1;
  if (std::fabs(q->scaleX - 1) > 1e-7) {
    const int32_t mx = RoundAway(1 / q->scaleX);
    l -= mx;
    r += mx;
  }
  if (std::fabs(q->scaleY - 1) > 1e-7) {
    const int32_t my = RoundAway(1 / q->scaleY);
    t -= my;
    b += my;
  }
  // Clipping comes last so that the margin cannot leave the image. A region wholly outside the
  // picture ends up empty and is refused.
  out->rect = {Trunc(std::max(l, 0.0)), Trunc(std::max(t, 0.0)), Trunc(std::min<double>(r, d->width)),
               Trunc(std::min<double>(b, d->height))};
  return out->rect.right > out->rect.left && out->rect.bottom > out->rect.top ? kResultOk : kResultBadArgument;
}

ResultCode GetRect(CodecSession* s, uint32_t id, Rect* rect) { return CodecSession_GetProperty(s, id, rect, kCodecSizeRect); }

// Steps 5 and 6: asks the decoder for the aligned region at reduction r and
// decodes it into the work buffer, top row first.
ResultCode Decode(DeferredImage* d, const Rect& wanted, int32_t r, Decoded* out) {
  Rect aligned{};
  DeferredImage_AlignRegion(d->sourceWidth, d->sourceHeight, &wanted, &aligned);
  ResultCode res = CodecSession_SetProperty(d->decoder, kCodecPropSourceRect, &aligned, kCodecSizeRect);
  if (res != kResultOk) return res;
  // Multiples of 16 divide evenly by each reduction, so only a right or bottom edge clipped to the
  // source needs rounding up. From 96 to a source width of 1001 at reduction 8: 126 - 12 = 114
  // pixels.
  int32_t size[2] = {
      static_cast<int32_t>(std::max<int64_t>(1, CeilDiv(aligned.right, r) - FloorDiv(aligned.left, r))),
      static_cast<int32_t>(std::max<int64_t>(1, CeilDiv(aligned.bottom, r) - FloorDiv(aligned.top, r)))};
  if ((res = CodecSession_SetProperty(d->decoder, kCodecPropOutputSize, size, kCodecSizeSize)) != kResultOk) return res;
  // Read back after both are set, as the decoder may settle on another rectangle or size. The
  // rectangle is now taken in reduced pixels, which is why its sides are multiplied by r below.
  Rect decoded{};
  if ((res = GetRect(d->decoder, kCodecPropSourceRect, &decoded)) != kResultOk) return res;
  if ((res = CodecSession_GetProperty(d->decoder, kCodecPropOutputSize, size, kCodecSizeSize)) != kResultOk) return res;
  int32_t bits = 0;
  if ((res = CodecSession_GetProperty(d->decoder, kCodecPropBitsPerPixel, &bits, kCodecSizeWord)) != kResultOk) return res;
  // A decoder's answers size the buffer it writes into: they are checked.
  if ((bits != 8 && bits != 24) || size[0] < 1 || size[1] < 1 || size[0] >= kImageMaxSide || size[1] >= kImageMaxSide)
    return kResultFailed;
  const int64_t stride = Image_RowStride(size[0], bits), bytes = stride * size[1];
  if (bytes > 0x7FFFFFFF) return kResultNoMemory;
  if (!d->workBuffer || d->workBytes < bytes) {
    // workBytes drops to 0 before the allocation, so a failure leaves the image with a NULL buffer
    // of size 0 and the next render starts afresh.
    Plat_Free(nullptr, d->workBuffer);
    d->workBytes = 0;
    d->workBuffer = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(bytes)));
    if (!d->workBuffer) return kResultNoMemory;
    d->workBytes = static_cast<int32_t>(bytes);
  }
  PixelFormat format = Format_FromBits(bits, 0);
  CodecSession_SetProperty(d->decoder, kSessionPropFormat, &format, kCodecSizeWord);
  uint8_t* planes[3] = {d->workBuffer, nullptr, nullptr};
  int32_t strides[3] = {static_cast<int32_t>(stride), 0, 0};
  int32_t first = 0, count = 0;
  if ((res = CodecSession_ReadRows(d->decoder, planes, strides, &first, &count)) != kResultOk) return res;
  // The decoded rectangle in source pixels clips the wanted region.
  const int64_t dl = int64_t{decoded.left} * r, dt = int64_t{decoded.top} * r;
  // Wanted columns 100 ... 203 at reduction 4 with a decoded left of 24: dl is 96, the Q15 sides
  // stand for 1.0 and 26.75, and L and R become 1 and 26.
  const int64_t wl = std::max<int64_t>(wanted.left, dl), wt = std::max<int64_t>(wanted.top, dt);
  const int64_t wr = std::min<int64_t>(wanted.right, int64_t{decoded.right} * r);
  const int64_t wb = std::min<int64_t>(wanted.bottom, int64_t{decoded.bottom} * r);
  *out = {d->workBuffer, size[0], size[1], bits, static_cast<int32_t>(stride), r, {}, 0, 0, 0, 0};
  out->q[kLeft] = ((wl - dl) << 15) / r;
  out->q[kTop] = ((wt - dt) << 15) / r;
  out->q[kRight] = ((wr - dl) << 15) / r;
  out->q[kBottom] = ((wb - dt) << 15) / r;
  out->L = static_cast<int32_t>(std::max<int64_t>(0, out->q[kLeft] >> 15));
  out->T = static_cast<int32_t>(std::max<int64_t>(0, out->q[kTop] >> 15));
  out->R = static_cast<int32_t>(std::min<int64_t>(size[0], out->q[kRight] >> 15));
  out->B = static_cast<int32_t>(std::min<int64_t>(size[1], out->q[kBottom] >> 15));
  // WalkDecoded starts on pixel L or R - 1 and row T or B - 1, so a whole decoded pixel must
  // remain on each axis.
  return out->R > out->L && out->B > out->T ? kResultOk : kResultFailed;
}

int32_t LimitOf(Limit limit, const Decoded& k) {
  switch (limit) {
    case kWidthFromL: return k.width - k.L;
    case kToR: return k.R;
    case kToB: return k.B;
    default: return k.height - k.T;
  }
}

// Step 10: the sub-pixel start of the walk on each decoded side.
void StartOffsets(const WalkPlan& w, const Region& g, const RenderRequest& q, const Decoded& k, double* offset) {
  // How far inside the region's edges the first and last samples lie, in current-frame pixels.
  const double dist[4] = {std::max(0.0, q.x - g.rect.left), std::max(0.0, q.y - g.rect.top),
                          std::max(0.0, (g.rect.right - 1) - g.lastX), std::max(0.0, (g.rect.bottom - 1) - g.lastY)};
  const double across[2] = {(k.q[kRight] - k.q[kLeft]) / 32768.0, (k.q[kBottom] - k.q[kTop]) / 32768.0};
  const double current[2] = {static_cast<double>(g.rect.right - g.rect.left),
                             static_cast<double>(g.rect.bottom - g.rect.top)};
  for (int32_t side = 0; side < 4; ++side) {
    // Converts the distance to decoded pixels; in turned orientations the two axes differ. For x =
    // 10 and a region 8 ... 211 that decodes to 101.5 columns, the distance 2 becomes 2 * 101.5 /
    // 203 = 1.
    const Side source = w.from[side];
    offset[side] = dist[source] * across[side % 2] / current[source % 2];
  }
  // Adds the fractions lost by rounding down to L, T, R and B. Walks from the right or bottom run
  // backwards, hence the minus: an edge at 26.75 with R = 26 shifts the start by -0.75.
  offset[kLeft] += k.q[kLeft] / 32768.0 - k.L;
  offset[kTop] += k.q[kTop] / 32768.0 - k.T;
  offset[kRight] -= k.q[kRight] / 32768.0 - k.R;
  offset[kBottom] -= k.q[kBottom] / 32768.0 - k.B;
}

// Everything the walk over the decoded block allocates.
struct WalkBuffers {
  // The destructor frees these on each return path of WalkDecoded. Pass the struct by reference
  // only: a copy would free the same memory twice.
  ResampleEntry* columns = nullptr;
  int32_t* offsets = nullptr;
  ResampleEntry* rows = nullptr;
  uint8_t* line[2] = {nullptr, nullptr};
  ~WalkBuffers() {
    Plat_Free(nullptr, columns);
    Plat_Free(nullptr, offsets);
    Plat_Free(nullptr, rows);
    Plat_Free(nullptr, line[0]);
    Plat_Free(nullptr, line[1]);
  }
};

template <typename T>
T* AllocArray(int64_t count) {
  // nullptr also when the byte count does not fit a signed 32-bit size. The elements are not
  // initialised.
  const int64_t bytes = count * static_cast<int64_t>(sizeof(T));
  return bytes > 0x7FFFFFFF ? nullptr : static_cast<T*>(Plat_Alloc(nullptr, static_cast<int32_t>(bytes)));
}

struct Walk {
  const uint8_t* first;  // the first pixel of the first walk row
  int32_t pixelStep;     // bytes
  int32_t rowStep;
  int32_t pixelLimit;
  int32_t rowLimit;
  // rowStep is negative for walks that go up or left.
  const uint8_t* RowAt(int32_t i) const { return first + static_cast<int64_t>(i) * rowStep; }
};

// Destination row j counted from the destination's bottom.
struct Target {
  uint8_t* bottomRow;
  int64_t step;  // bytes from one destination row to the one above it
  uint8_t* Row(int32_t j) const { return bottomRow + step * j; }
};

ResultCode Progress(ImageProgress fn, void* user, int32_t j, int32_t dh) {
  // Reports about ten times, counted back from the last row so that it gives exactly 100. With 200
  // rows the step is 20, and row 19 reports 55.
  if (!fn || (dh - j - 1) % std::max(1, dh / 10) != 0) return kResultOk;
  return fn(50 + ((j + 1) * 50) / dh, user) == 0 ? kResultCancelled : kResultOk;
}

ResultCode DrawPicked(const Walk& w, const WalkBuffers& b, const Target& t, int32_t dw, int32_t dh, int32_t bits,
                      PixelFormat format, ImageProgress fn, void* user) {
  for (int32_t j = 0; j < dh; ++j) {
    // Only the whole part of the table entry is used. One-to-one copies take this path too, even
    // when smoothing is allowed.
    const uint8_t* row = w.RowAt(static_cast<int32_t>(b.rows[j] >> kResampleFractionBits));
    ResultCode r = bits == 24 ? Resample_PickRow24(t.Row(j), row, dw, b.offsets, format)
                              : Resample_PickRow8(t.Row(j), row, dw, b.offsets, format);
    if (r == kResultOk) r = Progress(fn, user, j, dh);
    if (r != kResultOk) return r;
  }
  return kResultOk;
}

// Step 13: each destination row blends two horizontally resampled walk
// rows; a walk row already resampled for the previous row is reused.
ResultCode DrawBilinear(const Walk& w, WalkBuffers& b, const Target& t, int32_t dw, int32_t dh, int32_t bits,
                        PixelFormat format, ImageProgress fn, void* user) {
  const int64_t lineBytes = Image_RowStride(dw, bits);
  for (uint8_t*& line : b.line)
    if (!(line = AllocArray<uint8_t>(lineBytes))) return kResultNoMemory;
  const ResampleRowContext context{dw, w.pixelLimit, w.pixelStep, b.columns, b.offsets};
  auto resample = [&](uint8_t* out, int32_t i) {
    return bits == 24 ? Resample_RowBilinear24(out, w.RowAt(i), &context)
                      : Resample_RowBilinear8(out, w.RowAt(i), &context);
  };
  // Numbers of the walk rows now in line[0] and line[1]; the start values stand for no row.
  int32_t held[2] = {-2, -1};
  for (int32_t j = 0; j < dh; ++j) {
    const int32_t i = static_cast<int32_t>(b.rows[j] >> kResampleFractionBits);
    int32_t weight = static_cast<int32_t>(b.rows[j] & 0xFF);
    // The walk's last row has no successor to blend with: weight 0 and line[0] used twice avoid
    // reading past the block.
    const bool second = i + 1 < w.rowLimit;
    if (!second) weight = 0;
    ResultCode r = kResultOk;
    // Moving on by one walk row turns the second line into the first. For rows 4, 4.5 and 5, the
    // first fills the lines with 4 and 5, the second resamples nothing, and the third swaps and
    // resamples only 6.
    if (held[1] == i && held[0] != i) {
      std::swap(b.line[0], b.line[1]);
      std::swap(held[0], held[1]);
    }
    if (held[0] != i) {
      if ((r = resample(b.line[0], i)) != kResultOk) return r;
      held[0] = i;
    }
    if (second && held[1] != i + 1) {
      if ((r = resample(b.line[1], i + 1)) != kResultOk) return r;
      held[1] = i + 1;
    }
    const uint8_t* lower = second ? b.line[1] : b.line[0];
    r = bits == 24 ? Resample_BlendRows24(t.Row(j), b.line[0], lower, dw, weight, format)
                   : Resample_BlendRows8(t.Row(j), b.line[0], lower, dw, weight, format);
    if (r == kResultOk) r = Progress(fn, user, j, dh);
    if (r != kResultOk) return r;
  }
  return kResultOk;
}

// Steps 8 to 14 over a decoded block.
ResultCode WalkDecoded(const DeferredImage* d, const RenderRequest& q, const Region& g, const Decoded& k,
                       ImageProgress fn, void* user) {
  const WalkPlan& plan = kWalks[d->orientation & 7];
  const int32_t P = k.bits / 8, S = k.stride;
  const int32_t column = plan.atRight ? k.R - 1 : k.L, row = plan.atBottom ? k.B - 1 : k.T;
  // When the directions are exchanged, a pixel step is a whole decoded row and a row step is one
  // pixel. This does the quarter turn without a turned copy of the block.
  Walk w{k.pixels + static_cast<int64_t>(row) * S + static_cast<int64_t>(column) * P,
         plan.pixelSign * (plan.pixelAlongRow ? P : S), plan.rowSign * (plan.pixelAlongRow ? S : P),
         LimitOf(plan.pixelLimit, k), LimitOf(plan.rowLimit, k)};
  if (w.pixelLimit < 1 || w.rowLimit < 1) return kResultFailed;
  const int32_t dw = q.destination.right - q.destination.left, dh = q.destination.bottom - q.destination.top;
  double offset[4];
  StartOffsets(plan, g, q, k, offset);
  WalkBuffers b;
  b.columns = AllocArray<ResampleEntry>(dw);
  b.offsets = AllocArray<int32_t>(dw);
  b.rows = AllocArray<ResampleEntry>(dh);
  if (!b.columns || !b.offsets || !b.rows) return kResultNoMemory;
  const double colStart = offset[plan.pixelSide], rowStart = offset[plan.rowSide];
  // RenderDecoded has already made the scales count per decoded pixel, so 1 / scale is the step
  // through the block. The row table needs no byte offsets because RowAt multiplies by rowStep.
  ResultCode r = Resample_BuildTable(colStart, 1 / q.scaleX, dw, w.pixelLimit, w.pixelStep, b.columns, b.offsets);
  if (r == kResultOk) r = Resample_BuildTable(rowStart, 1 / q.scaleY, dh, w.rowLimit, 0, b.rows, nullptr);
  if (r != kResultOk) return r;
  const int32_t stride = BlockPool_Stride(d->pool, q.bufferWidth, Format_Bits(q.format));
  const int64_t left = static_cast<int64_t>(q.destination.left) * Format_Bits(q.format) / 8;
  // Finds the destination's bottom row in either layout. With bufferHeight 100 and destination
  // rows 10 ... 30 it is memory row 29 top-down and 70 bottom-up; the step then leads to the row
  // above.
  Target t{q.topDown ? q.buffer + static_cast<int64_t>(q.destination.bottom - 1) * stride + left
                     : q.buffer + static_cast<int64_t>(q.bufferHeight - q.destination.bottom) * stride + left,
           q.topDown ? -int64_t{stride} : int64_t{stride}};
  // With starts at 0 and steps of 1 there is nothing to blend, so picking pixels is enough.
  const bool identity = std::fabs(colStart) <= 1e-7 && std::fabs(rowStart) <= 1e-7 &&
                        std::fabs(1 / q.scaleX - 1) <= 1e-7 && std::fabs(1 / q.scaleY - 1) <= 1e-7;
  if (q.smooth == 1 && !identity) return DrawBilinear(w, b, t, dw, dh, k.bits, q.format, fn, user);
  return DrawPicked(w, b, t, dw, dh, k.bits, q.format, fn, user);
}

ResultCode RenderDecoded(DeferredImage* d, RenderRequest* q, ImageProgress fn, void* user) {
  Region g{};
  ResultCode r = FindRegion(d, q, &g);
  if (r != kResultOk) return r;
  // Step 3: into the target frame through a cropped copy, then the source.
  DeferredImage copy = *d;
  // Cropping the copy leaves the image's own crop and size alone. The copy shares the decoder and
  // work buffer pointers and must not be destroyed; Decode gets d, so that a new work buffer is
  // recorded in the image itself.
  if ((r = DeferredImage_Crop(DeferredImage_AsImage(&copy), g.rect.left, g.rect.top, g.rect.right, g.rect.bottom)) !=
      kResultOk)
    return r;
  Rect wanted = copy.crop;
  // The larger scale picks the reduction, so the axis that needs more detail still gets it.
  const double s = q->scaleX > q->scaleY ? q->scaleX : q->scaleY;
  double perSource = s;
  DeferredImage_RegionToSource(d, &wanted, &perSource);
  Decoded k{};
  const int32_t reduction = DeferredImage_Reduction(perSource);
  if ((r = Decode(d, wanted, reduction, &k)) != kResultOk) return r;
  // Step 7: scales per decoded pixel.
  const double factor = reduction * perSource / s;
  // For a source four times as wide as the target, drawn at 0.5, perSource is 0.125. With
  // reduction 8 the factor is 8 * 0.125 / 0.5 = 2, and the scale becomes 1.
  q->scaleX *= factor;
  q->scaleY *= factor;
  return WalkDecoded(d, *q, g, k, fn, user);
}

}  // namespace

ResultCode DeferredImage_Render(Image image, RenderRequest* request, ImageProgress progressFn, void* progressUser) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || !request || !d->decoder) return kResultBadArgument;
  if (Resample_FormatBytes(request->format) == 0) return kResultNotSupported;
  if (!RequestIsSound(d, request)) return kResultBadArgument;
  // The decoder reports 0 ... 50 of the caller's progress, the walk 50 ... 100.
  ProgressRange range{progressFn, progressUser, 0, 50};
  ProgressRelay relay{Progress_SubRange, &range};
  ResultCode r = progressFn ? SetProgress(d->decoder, Progress_Relay, &relay) : kResultOk;
  if (r == kResultOk) r = RenderDecoded(d, request, progressFn, progressUser);
  // relay and range live on this stack frame, so the decoder's pointer to them is replaced before
  // returning, after failures too.
  if (progressFn) SetProgress(d->decoder, Progress_Relay, nullptr);
  // A 24-bit block of 100 x 100 takes 30000 bytes and stays; one of 128 x 128 needs 49152 and is
  // freed.
  if (d->workBytes > kDeferredKeepBytes) {
    Plat_Free(nullptr, d->workBuffer);
    d->workBuffer = nullptr;
    d->workBytes = 0;
  }
  return r;
}

ResultCode DeferredImage_RenderTile(Image image, const ImageTile* tile, ImageProgress progressFn, void* progressUser) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || !tile || !tile->block) return kResultBadArgument;
  uint8_t* pixels = nullptr;
  ResultCode r = BlockPool_Lock(d->pool, tile->block, 0, &pixels);
  if (r != kResultOk) return r;
  RenderRequest q{static_cast<double>(tile->x), static_cast<double>(tile->y), 1.0, 1.0, {0, 0, tile->width, tile->height},
                  pixels, tile->width, tile->height, Format_FromBits(d->bitsPerPixel, 0), 0, 1};
  r = DeferredImage_Render(image, &q, progressFn, progressUser);
  const ResultCode u = BlockPool_Unlock(d->pool, tile->block);
  // A render failure outranks one from unlocking.
  return r != kResultOk ? r : u;
}

ResultCode DeferredImage_RenderRows(Image image, int32_t y, int32_t count, uint8_t* buffer) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || !buffer || y < 0 || y >= d->height || count < 1) return kResultBadArgument;
  // Comparing with height - y avoids the overflow that y + count could have.
  count = std::min(count, d->height - y);
  RenderRequest q{0.0, static_cast<double>(y), 1.0, 1.0, {0, 0, d->width, count}, buffer, d->width, count,
                  Format_FromBits(d->bitsPerPixel, 0), 1, 1};
  return DeferredImage_Render(image, &q, nullptr, nullptr);
}

namespace {

// The next band height when the band does not fit: about half, rounded to
// whole 16-row steps while it is large.
int32_t NextBand(int32_t band) {
  // The result is smaller than any band above 1, so the loop in RenderBands ends. From 100 the
  // tries are 64, 48, 32, 16, 8, 4, 2 and 1.
  const int32_t h = (band + 1) / 2, m = h & ~15;
  if (m + 16 < band) return m + 16;
  return h > 16 ? m : h;
}

ResultCode RenderBands(Image image, const RenderRequest& whole, const Rect& region, double s, ImageProgress fn,
                       void* user) {
  const DeferredImage* d = DeferredImage_FromImage(image);
  int32_t band = region.bottom - region.top;
  for (;;) {
    const Rect cut{region.left, region.top, region.right, region.top + band};
    // A single row is drawn even when it does not fit.
    if (band <= 1 || DeferredImage_FitsMemory(d, &cut, s)) break;
    band = NextBand(band);
  }
  // band counts current-frame rows, F destination rows. For band 48 and scaleY 0.3, 14.4 becomes
  // 14; y then advances by 14 / 0.3 = 46.67 rather than 48, so the next band continues where this
  // one ended.
  const int32_t F = std::max(1, Trunc(band * whole.scaleY));
  const int32_t top = whole.destination.top, bottom = whole.destination.bottom, dh = bottom - top;
  double y = whole.y;
  for (int32_t g = top; g < bottom; g += F, y += F / whole.scaleY) {
    // Each band needs a fresh copy because DeferredImage_Render changes the scales in its request.
    RenderRequest q = whole;
    q.y = y;
    q.destination.top = g;
    q.destination.bottom = std::min(g + F, bottom);
    ResultCode r = DeferredImage_Render(image, &q, nullptr, nullptr);
    if (r != kResultOk) return r;
    if (fn && fn((q.destination.bottom - top) * 100 / dh, user) == 0) return kResultCancelled;
  }
  return kResultOk;
}

}  // namespace

ResultCode DeferredImage_RenderView(Image image, const DeferredViewRequest* view, ImageProgress progressFn,
                                    void* progressUser) {
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d || !view) return kResultBadArgument;
  // Filled by position from a struct with another field order, so a change to RenderRequest's
  // fields must be repeated here and in the tile and row renderers.
  RenderRequest q{view->x,      view->y,           view->scaleX,       view->scaleY, view->destination, view->buffer,
                  view->bufferWidth, view->bufferHeight, view->format, view->topDown, view->smooth};
  const int32_t dw = q.destination.right - q.destination.left, dh = q.destination.bottom - q.destination.top;
  // Tested before RequestIsSound so that an empty destination gets its own answer.
  if (dw <= 0 || dh <= 0) return kResultFailed;
  if (!RequestIsSound(d, &q)) return kResultBadArgument;
  const double lastX = q.x + dw / q.scaleX, lastY = q.y + dh / q.scaleY;
  const double s = q.scaleX > q.scaleY ? q.scaleX : q.scaleY;
  // Serves the memory test and the first band height; DeferredImage_Render works out the exact
  // region itself.
  const Rect region{Trunc(q.x), Trunc(q.y), Trunc(lastX) + 1, Trunc(lastY) + 1};
  if (DeferredImage_FitsMemory(d, &region, s)) return DeferredImage_Render(image, &q, progressFn, progressUser);
  return RenderBands(image, q, region, s, progressFn, progressUser);
}

ResultCode Image_Materialize(Image image, int32_t tileSize, TiledImage** tiled, ImageProgress progressFn,
                             void* progressUser) {
  if (tiled) *tiled = nullptr;
  if (!image) return kResultBadArgument;
  if (TiledImage_FromImage(image)) return kResultOk;
  DeferredImage* d = DeferredImage_FromImage(image);
  if (!d) return kResultBadArgument;
  TiledImage* made = nullptr;
  ResultCode r = TiledImage_Create(d->pool, d->width, d->height, d->bitsPerPixel, kImageDefaultResolution,
                                   kImageDefaultResolution, tileSize > 0 ? tileSize : 128, 1, &made);
  if (r != kResultOk) return r;
  const int32_t count = made->tilesAcross * made->tilesDown;
  // A single tile passes the callback on and shows the render's own progress; several tiles report
  // once after each.
  if (count == 1) r = DeferredImage_RenderTile(image, &made->tiles[0], progressFn, progressUser);
  for (int32_t i = 0; count > 1 && i < count && r == kResultOk; ++i) {
    r = DeferredImage_RenderTile(image, &made->tiles[i], nullptr, nullptr);
    if (r == kResultOk && progressFn && progressFn((i + 1) * 100 / count, progressUser) == 0) r = kResultCancelled;
  }
  if (r != kResultOk) {
    // The deferred image still has its decoder and stays usable; only the new image is dropped.
    TiledImage_Destroy(made);
    return r;
  }
  if (tiled) {
    *tiled = made;
    return kResultOk;
  }
  // The caller's handle becomes the TiledImage; the stream stays open.
  CodecSession_Destroy(d->decoder);
  Plat_Free(nullptr, d->workBuffer);
  std::memset(d, 0, sizeof(DeferredImage));
  // Overwriting the record keeps the caller's pointer valid, and needs a TiledImage no larger than
  // a DeferredImage. The tiles now belong to d, so only the record of made is freed, without
  // TiledImage_Destroy.
  std::memcpy(static_cast<void*>(d), made, sizeof(TiledImage));
  Plat_Free(nullptr, made);
  return kResultOk;
}
