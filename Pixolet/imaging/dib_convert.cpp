/*
 * Converts uncompressed pixels between 24-bit, packed 6-6-6 and 16-bit 5-6-5 layouts, by rectangle
 * or by row. Dib_ConvertRect looks up a row function for the two formats in kPairs, works out
 * where each rectangle's rows lie in memory and runs the function row by row, without scaling.
 * When both buffers are the same it picks a row order and goes through a one-row copy so that no
 * source pixel is lost. The remaining functions work on single rows or pixels; the packing ones
 * also serve the table's row functions. Nothing is kept between calls.
 */
#include "Pixolet/imaging/dib_convert.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/geometry.h"
#include "Pixolet/imaging/imaging.h"

namespace {

constexpr uint8_t kAlphaOpaque = 255;
constexpr uint8_t kAlphaTransparent = 0;

// Read and written byte by byte, low byte first, so neither alignment nor the machine's byte order
// matters.
inline uint32_t Word(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
inline void PutWord(uint8_t* p, uint32_t w) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}
// The arguments arrive by value, so d may be the pixel they were read from. The casts drop higher
// bits, which the unpacking functions below rely on.
inline void PutBgr(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  d[0] = static_cast<uint8_t>(b);
  d[1] = static_cast<uint8_t>(g);
  d[2] = static_cast<uint8_t>(r);
}

// Row conversions of the pairs, n pixels each; result bytes keep their low
// 8 bits.
void SwapOuterBytes24(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 3) PutBgr(d, s[2], s[1], s[0]);
}
void Copy24(uint8_t* d, const uint8_t* s, int32_t n) { std::memmove(d, s, static_cast<size_t>(n) * 3); }
// Undoes Dib_Pack666. Each 6-bit value returns to the top of its byte with the two low bits 0, so
// 255 comes back as 252.
void From666High(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 3)
    PutBgr(d, uint32_t{s[0]} << 2, uint32_t{s[1]} << 4 | (s[0] >> 6) << 2, uint32_t{s[2]} << 6 | (s[1] >> 4) << 2);
}
void From666Low(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 3)
    PutBgr(d, uint32_t{s[2]} << 6 | (s[1] >> 4) << 2, uint32_t{s[1]} << 4 | (s[0] >> 6) << 2, uint32_t{s[0]} << 2);
}
// The low bits stay 0: 0xFFFF becomes 248, 252, 248. Blue needs no mask because PutBgr cuts w << 3
// to 8 bits.
void FromRgb565(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 2) {
    uint32_t w = Word(s);
    PutBgr(d, w << 3, (w >> 3) & 0xFC, (w >> 8) & 0xF8);
  }
}
void FromBgr565(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 2) {
    uint32_t w = Word(s);
    PutBgr(d, (w >> 8) & 0xF8, (w >> 3) & 0xFC, w << 3);
  }
}
void To666High(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 3) Dib_Pack666(d, s[0], s[1], s[2], kPixelFormat666High);
}
void To666Low(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 3, s += 3) Dib_Pack666(d, s[0], s[1], s[2], kPixelFormat666Low);
}
void ToRgb565(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 2, s += 3) PutWord(d, Dib_Pack565(s[0], s[1], s[2], kPixelFormatRgb565));
}
void ToBgr565(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 2, s += 3) PutWord(d, Dib_Pack565(s[0], s[1], s[2], kPixelFormatBgr565));
}
// Green stays in the middle while the outer fields trade places: 0xF800 becomes 0x001F. PutWord
// drops what w << 11 pushes past 16 bits.
void SwapRedBlue565(uint8_t* d, const uint8_t* s, int32_t n) {
  for (int32_t i = 0; i < n; ++i, d += 2, s += 2) {
    uint32_t w = Word(s);
    PutWord(d, (w & 0x7E0) | w >> 11 | w << 11);
  }
}

typedef void (*PairFn)(uint8_t* destination, const uint8_t* source, int32_t n);

struct ConvertPair {
  PixelFormat destination;
  PixelFormat source;
  PairFn convert;
  // True just for pairs with equally wide pixels; between 2 and 3 bytes a pixel the rows would not
  // line up in one buffer.
  bool inPlace;  // may run with destination == source
};

constexpr ConvertPair kPairs[] = {
    {kPixelFormatRgb24, kPixelFormatBgr24, SwapOuterBytes24, true},
    {kPixelFormatBgr24, kPixelFormatRgb24, SwapOuterBytes24, true},
    {kPixelFormatBgr24, kPixelFormatBgr24, Copy24, true},
    {kPixelFormatBgr24, kPixelFormat666High, From666High, true},
    {kPixelFormatBgr24, kPixelFormat666Low, From666Low, true},
    {kPixelFormatBgr24, kPixelFormatRgb565, FromRgb565, false},
    {kPixelFormatBgr24, kPixelFormatBgr565, FromBgr565, false},
    {kPixelFormat666High, kPixelFormatBgr24, To666High, true},
    {kPixelFormat666Low, kPixelFormatBgr24, To666Low, true},
    {kPixelFormatRgb565, kPixelFormatBgr24, ToRgb565, false},
    {kPixelFormatBgr565, kPixelFormatBgr24, ToBgr565, false},
    {kPixelFormatBgr565, kPixelFormatRgb565, SwapRedBlue565, true},
};

// nullptr for a pair that is not listed. Equal formats are no exception: only BGR 24 to itself has
// an entry.
const ConvertPair* FindPair(PixelFormat destination, PixelFormat source) {
  for (const ConvertPair& p : kPairs)
    if (p.destination == destination && p.source == source) return &p;
  return nullptr;
}

// Where the rows of a rectangle lie in memory: the first one's index and
// the direction the picture's rows go (+1 top-down, -1 bottom-up).
struct RowWalk {
  int64_t firstRow;
  int64_t direction;
};

// In a buffer of height 100 a rectangle with top 10 starts at memory row 10 top-down, or at row 89
// bottom-up and then goes down in memory.
RowWalk WalkOf(const Rect& rect, int32_t height, int32_t topDown) {
  return topDown ? RowWalk{rect.top, 1} : RowWalk{static_cast<int64_t>(height) - rect.top - 1, -1};
}

}  // namespace

ResultCode Dib_ConvertRect(void* allocator, uint8_t* destination, const uint8_t* source, PixelFormat destinationFormat,
                           PixelFormat sourceFormat, int32_t destinationWidth, int32_t destinationHeight,
                           int32_t sourceWidth, int32_t sourceHeight, int32_t destinationTopDown,
                           int32_t sourceTopDown, const Rect* destinationRect, const Rect* sourceRect) {
  if (!destination || !source || !destinationRect || !sourceRect) return kResultBadArgument;
  const ConvertPair* pair = FindPair(destinationFormat, sourceFormat);
  // Only equal pointers count as in place. Buffers that overlap in another way get neither the row
  // order nor the row copy below, so they must not be passed.
  const bool inPlace = destination == source;
  if (!pair || (inPlace && !pair->inPlace)) return kResultNotSupported;
  if (!Rect_IsValidIn(destinationRect, destinationWidth, destinationHeight) ||
      !Rect_IsValidIn(sourceRect, sourceWidth, sourceHeight))
    return kResultBadArgument;

  const int32_t sb = PixelFormat_BitsPerPixel(sourceFormat), db = PixelFormat_BitsPerPixel(destinationFormat);
  const int64_t ss = Image_RowStride(sourceWidth, sb), ds = Image_RowStride(destinationWidth, db);
  // Rectangles of different size are not scaled: the smaller height and width are converted,
  // starting at both top-left corners.
  const int32_t rows = std::min(sourceRect->bottom - sourceRect->top, destinationRect->bottom - destinationRect->top);
  const int32_t pixels = std::min(sourceRect->right - sourceRect->left, destinationRect->right - destinationRect->left);
  const RowWalk sw = WalkOf(*sourceRect, sourceHeight, sourceTopDown);
  const RowWalk dw = WalkOf(*destinationRect, destinationHeight, destinationTopDown);

  // In place, a row may be written only where no later source row lies:
  // rows are then walked from the end when the destination runs ahead.
  bool backwards = false;
  uint8_t* temp = nullptr;
  if (inPlace) {
    if (ss != ds || sw.direction != dw.direction) return kResultNotSupported;
    // Moving rows from top 0 to top 5 of the same picture, a forward walk would overwrite row 5
    // before reading it, so the last row goes first. Multiplying by the direction gives the same
    // answer for bottom-up pictures, where the memory rows run the other way.
    backwards = (dw.firstRow - sw.firstRow) * dw.direction > 0;
    temp = static_cast<uint8_t*>(Plat_Alloc(allocator, static_cast<int32_t>(std::max(ss, ds))));
    if (!temp) return kResultNoMemory;
  }
  const int64_t sourceLeft = int64_t{sb / 8} * sourceRect->left, destinationLeft = int64_t{db / 8} * destinationRect->left;
  for (int32_t k = 0; k < rows; ++k) {
    const int32_t i = backwards ? rows - 1 - k : k;
    const uint8_t* s = source + (sw.firstRow + i * sw.direction) * ss + sourceLeft;
    uint8_t* d = destination + (dw.firstRow + i * dw.direction) * ds + destinationLeft;
    // Source and destination pixels may overlap within one row when the rectangles differ in left,
    // so the row is copied out before it is converted.
    if (temp) {
      std::memcpy(temp, s, static_cast<size_t>(pixels) * (sb / 8));
      s = temp;
    }
    pair->convert(d, s, pixels);
  }
  Plat_Free(allocator, temp);
  return kResultOk;
}

// Keeps every second byte, starting with the first; n counts the bytes kept. Working in place is
// possible because the read position never falls behind the write position.
void Dib_CompactBytes(uint8_t* row, int32_t n) {
  for (int32_t i = 0; i < n; ++i) row[i] = row[2 * i];
}

// The source comes first here, the reverse of the row functions above.
void Dib_Bgr24To565(const uint8_t* source, uint8_t* destination, int32_t n) { ToRgb565(destination, source, n); }

void Dib_Bgr24To565Row(const uint8_t* source, uint8_t* destination, int32_t n) { ToRgb565(destination, source, n); }

void Dib_SwapRedBlue32(uint8_t* row, int32_t n) {
  for (int32_t i = 0; i < n; ++i, row += 4) std::swap(row[0], row[2]);
}

// Pure black acts as the see-through colour: a pixel is skipped only when all three bytes are 0,
// so 0, 0, 1 is still copied.
void Dib_OverlayNonBlack24(uint8_t* destination, const uint8_t* source, int32_t n) {
  for (int32_t i = 0; i < n; ++i, destination += 3, source += 3)
    if (source[0] | source[1] | source[2]) std::memcpy(destination, source, 3);
}

// The value is stored low byte first. Blue 255, green 128, red 64 in the High format give 16 << 12
// | 32 << 6 | 63 = 0x1083F, stored as 3F 08 01. A format other than High puts blue on top.
void Dib_Pack666(uint8_t* out, uint8_t blue, uint8_t green, uint8_t red, PixelFormat format) {
  const uint8_t high = format == kPixelFormat666High ? red : blue;
  const uint8_t low = format == kPixelFormat666High ? blue : red;
  const uint32_t v = (uint32_t{high} >> 2) << 12 | (uint32_t{green} >> 2) << 6 | (uint32_t{low} >> 2);
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
  out[2] = static_cast<uint8_t>(v >> 16);
}

// The same colour as RGB 565 gives 8 << 11 | 32 << 5 | 31 = 0x441F. Other formats are packed with
// blue on top.
uint16_t Dib_Pack565(uint8_t blue, uint8_t green, uint8_t red, PixelFormat format) {
  const uint8_t high = format == kPixelFormatRgb565 ? red : blue;
  const uint8_t low = format == kPixelFormatRgb565 ? blue : red;
  return static_cast<uint16_t>((uint32_t{high} >> 3) << 11 | (uint32_t{green} >> 2) << 5 | (uint32_t{low} >> 3));
}

ResultCode Dib_PaletteToAlphaRow(uint8_t* destination, const uint8_t* indices, int32_t n, const uint8_t* palette,
                                 PixelFormat format, int32_t transparentIndex) {
  if (format != kPixelFormatRgb24 && format != kPixelFormatBgr24 && format != kPixelFormat666High &&
      format != kPixelFormat666Low)
    return kResultNotSupported;
  if (!destination || !indices || !palette) return kResultBadArgument;
  for (int32_t i = 0; i < n; ++i, destination += 4) {
    // A transparent pixel gets only its alpha byte; its colour bytes keep what the buffer held. An
    // index outside 0 ... 255, such as -1, matches nothing and leaves the whole row opaque.
    if (indices[i] == transparentIndex) {
      destination[3] = kAlphaTransparent;
      continue;
    }
    // Entries hold blue, green, red in that order. Indices are not checked against the palette's
    // length, so it must cover each index used in the row.
    const uint8_t* e = palette + indices[i] * kPaletteEntryBytes;
    if (format == kPixelFormatRgb24)
      PutBgr(destination, e[2], e[1], e[0]);
    else if (format == kPixelFormatBgr24)
      PutBgr(destination, e[0], e[1], e[2]);
    else
      Dib_Pack666(destination, e[0], e[1], e[2], format);
    destination[3] = kAlphaOpaque;
  }
  return kResultOk;
}
