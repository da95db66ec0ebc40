/*
 * Scales and converts pixel rows in separate passes. A position table is built first; the bilinear
 * row kernel uses it to scale rows horizontally, and the blend kernel mixes two such rows and
 * stores the result in the output format. The picking kernel does nearest-pixel scaling and
 * conversion in one pass from the offsets alone. Blending and picking look up their store function
 * in one shared format table, and no state is kept between calls.
 */
#include "Pixolet/imaging/resample.h"

#include <cmath>

#include "Pixolet/imaging/imaging.h"

namespace {

// Runs f over 0..n-1, four pixels a step and the last zero to three after.
template <typename F>
inline void ForEachPixel(int32_t n, F f) {
  // A count of zero or less runs neither loop, so the kernels then write nothing.
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    f(i);
    f(i + 1);
    f(i + 2);
    f(i + 3);
  }
  for (; i < n; ++i) f(i);
}

// An entry keeps its index in 24 bits.
constexpr int32_t kMaxSourceLimit = 1 << (32 - kResampleFractionBits);

// Weight 0 gives a and 256 gives exactly b. The shift rounds down, also for falling values: 10 and
// 9 with weight 1 give 9.
inline uint8_t Lerp(int32_t a, int32_t b, int32_t weight) {
  return static_cast<uint8_t>(a + (((b - a) * weight) >> kResampleFractionBits));
}

// Writes the low byte first, one byte at a time, so `out` needs no alignment.
void StoreWord(uint8_t* out, uint32_t v, int32_t bytes) {
  for (int32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

void StoreGrey(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) { out[0] = Color_GreyOf(b, g, r); }
void StoreRgb(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
}
void StoreBgr(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  out[0] = b;
  out[1] = g;
  out[2] = r;
}
// Packs six bits per channel into the low 18 bits, red on top. Pure red is 0x3F000, stored as 00
// F0 03.
void Store666High(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  StoreWord(out, (uint32_t{r} >> 2) << 12 | (uint32_t{g} >> 2) << 6 | (uint32_t{b} >> 2), 3);
}
// The same packing with red and blue exchanged.
void Store666Low(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  StoreWord(out, (uint32_t{b} >> 2) << 12 | (uint32_t{g} >> 2) << 6 | (uint32_t{r} >> 2), 3);
}
// The caller chooses which channel goes on top; a full high channel alone gives 0xF800.
uint32_t Word565(uint8_t high, uint8_t g, uint8_t low) {
  return (uint32_t{high} >> 3) << 11 | (uint32_t{g} >> 2) << 5 | (uint32_t{low} >> 3);
}
void StoreRgb565(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) { StoreWord(out, Word565(r, g, b), 2); }
void StoreBgr565(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) { StoreWord(out, Word565(b, g, r), 2); }
// High byte first: pure red is stored as F8 00, where StoreRgb565 writes 00 F8.
void StoreRgb565Swapped(uint8_t* out, uint8_t b, uint8_t g, uint8_t r) {
  uint32_t v = Word565(r, g, b);
  out[0] = static_cast<uint8_t>(v >> 8);
  out[1] = static_cast<uint8_t>(v);
}

// `bytes` must equal what `store` writes, because the kernels advance the output by it for each
// pixel.
struct FormatWriter {
  PixelFormat format;
  int32_t bytes;
  void (*store)(uint8_t* out, uint8_t b, uint8_t g, uint8_t r);
};

// Output formats of the vertical and picking kernels. A grey source pixel g
// is stored as B = G = R = g, whose grey is g itself.
constexpr FormatWriter kWriters[] = {
    {kPixelFormatGrey8, 1, StoreGrey},         {kPixelFormatRgb24, 3, StoreRgb},
    {kPixelFormatBgr24, 3, StoreBgr},          {kPixelFormat666High, 3, Store666High},
    {kPixelFormat666Low, 3, Store666Low},      {kPixelFormatRgb565, 2, StoreRgb565},
    {kPixelFormatBgr565, 2, StoreBgr565},      {kPixelFormatRgb565Swapped, 2, StoreRgb565Swapped},
};

const FormatWriter* FindWriter(PixelFormat format) {
  for (const FormatWriter& w : kWriters)
    if (w.format == format) return &w;
  return nullptr;
}

// The pixel size is a template parameter, so the 24-bit and 8-bit kernels share one body with a
// fixed inner loop.
template <int32_t kPixelBytes>
ResultCode RowBilinear(uint8_t* output, const uint8_t* sourceRow, const ResampleRowContext* c) {
  if (!output || !sourceRow || !c || !c->entries || !c->offsets) return kResultBadArgument;
  // A width below 1 gives 0 here, so no entry counts as having a neighbour.
  uint32_t lastIndex = c->sourceWidth > 0 ? static_cast<uint32_t>(c->sourceWidth - 1) : 0;
  ForEachPixel(c->outputCount, [&](int32_t i) {
    // Entry 0x0280 means index 2 and fraction 128, halfway to the next pixel. The neighbour test
    // uses this index and not the byte offset, so it also holds when the offsets run backwards
    // through the row.
    ResampleEntry e = c->entries[i];
    const uint8_t* a = sourceRow + c->offsets[i];
    // The last source pixel has no neighbour to blend with.
    const uint8_t* b = (e >> kResampleFractionBits) < lastIndex ? a + c->neighbourStep : a;
    int32_t fraction = static_cast<int32_t>(e & 0xFF);
    uint8_t* out = output + i * kPixelBytes;
    for (int32_t k = 0; k < kPixelBytes; ++k) out[k] = Lerp(a[k], b[k], fraction);
  });
  return kResultOk;
}

// Both rows must already have the output width, since pixel i is read at the same place in each.
template <int32_t kPixelBytes>
ResultCode BlendRows(uint8_t* output, const uint8_t* upper, const uint8_t* lower, int32_t count, int32_t weight,
                     PixelFormat format) {
  // The format is checked before the pointers, so an unknown format is answered as not supported
  // even when a row is NULL.
  const FormatWriter* w = FindWriter(format);
  if (!w) return kResultNotSupported;
  if (!output || !upper || !lower) return kResultBadArgument;
  ForEachPixel(count, [&](int32_t i) {
    const uint8_t* u = upper + i * kPixelBytes;
    const uint8_t* l = lower + i * kPixelBytes;
    // Input and output advance differently: 24-bit rows stored as 565 read 3 bytes and write 2 for
    // each pixel.
    uint8_t* out = output + i * w->bytes;
    if constexpr (kPixelBytes == 3) {
      w->store(out, Lerp(u[0], l[0], weight), Lerp(u[1], l[1], weight), Lerp(u[2], l[2], weight));
    } else {
      uint8_t g = Lerp(u[0], l[0], weight);
      w->store(out, g, g, g);
    }
  });
  return kResultOk;
}

// The offsets already include the source pixel size, so kPixelBytes only decides whether three
// channels are read or one is used for all three.
template <int32_t kPixelBytes>
ResultCode PickRow(uint8_t* output, const uint8_t* sourceRow, int32_t count, const int32_t* offsets,
                   PixelFormat format) {
  const FormatWriter* w = FindWriter(format);
  if (!w) return kResultNotSupported;
  if (!output || !sourceRow || !offsets) return kResultBadArgument;
  ForEachPixel(count, [&](int32_t i) {
    const uint8_t* s = sourceRow + offsets[i];
    uint8_t* out = output + i * w->bytes;
    if constexpr (kPixelBytes == 3)
      w->store(out, s[0], s[1], s[2]);
    else
      w->store(out, s[0], s[0], s[0]);
  });
  return kResultOk;
}

}  // namespace

ResultCode Resample_BuildTable(double position, double step, int32_t count, int32_t sourceLimit, int32_t unit,
                               ResampleEntry* entries, int32_t* offsets) {
  // The limit keeps the index within 24 bits; a larger one would be shifted out of the entry.
  if (!entries || count < 0 || sourceLimit < 1 || sourceLimit > kMaxSourceLimit) return kResultBadArgument;
  const ResampleEntry last = static_cast<ResampleEntry>(sourceLimit - 1) << kResampleFractionBits;
  // The position is advanced by repeated addition, so each entry depends on the steps before it.
  for (int32_t i = 0; i < count; ++i, position += step) {
    ResampleEntry e;
    // Written as a negated test so that a NaN position also ends up at entry 0. Otherwise 2.5
    // becomes 640, index 2 with fraction 128, and with limit 10 a position of 10 or more becomes 9
    // << 8.
    if (!(position > 0))
      e = 0;
    else if (std::trunc(position) < sourceLimit)
      e = static_cast<ResampleEntry>(std::trunc(position * (1 << kResampleFractionBits)));
    else
      e = last;
    entries[i] = e;
    // A negative unit gives a mirrored walk: with -3, index 2 is 6 bytes before the row pointer,
    // which must then point at the last source pixel.
    if (offsets) offsets[i] = static_cast<int32_t>(e >> kResampleFractionBits) * unit;
  }
  return kResultOk;
}

ResultCode Resample_RowBilinear24(uint8_t* output, const uint8_t* sourceRow, const ResampleRowContext* context) {
  return RowBilinear<3>(output, sourceRow, context);
}

ResultCode Resample_RowBilinear8(uint8_t* output, const uint8_t* sourceRow, const ResampleRowContext* context) {
  return RowBilinear<1>(output, sourceRow, context);
}

ResultCode Resample_BlendRows24(uint8_t* output, const uint8_t* upperRow, const uint8_t* lowerRow, int32_t count,
                                int32_t weight, PixelFormat format) {
  return BlendRows<3>(output, upperRow, lowerRow, count, weight, format);
}

ResultCode Resample_BlendRows8(uint8_t* output, const uint8_t* upperRow, const uint8_t* lowerRow, int32_t count,
                               int32_t weight, PixelFormat format) {
  return BlendRows<1>(output, upperRow, lowerRow, count, weight, format);
}

ResultCode Resample_PickRow24(uint8_t* output, const uint8_t* sourceRow, int32_t count, const int32_t* offsets,
                              PixelFormat format) {
  return PickRow<3>(output, sourceRow, count, offsets, format);
}

ResultCode Resample_PickRow8(uint8_t* output, const uint8_t* sourceRow, int32_t count, const int32_t* offsets,
                             PixelFormat format) {
  return PickRow<1>(output, sourceRow, count, offsets, format);
}

// Reads the same table the kernels store through, so a buffer sized with it matches what they
// write.
int32_t Resample_FormatBytes(PixelFormat format) {
  const FormatWriter* w = FindWriter(format);
  return w ? w->bytes : 0;
}
