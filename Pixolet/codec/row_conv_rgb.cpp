// Row functions of 12-, 16-, 24- and 32-bit sources.
//
// 16- and 32-bit pixels are read through the converter's channel masks:
// a channel of w bits becomes the 8-bit value (pixel & mask) >> shift <<
// (8 - w), so 5:5:5 and 5:6:5 words give their bits in the top of a byte.
// Masks that do not describe such a layout make the row functions write
// nothing.
#include <bit>
#include <initializer_list>

#include "Pixolet/codec/row_conv.h"
#include "Pixolet/codec/row_kernels.h"
#include "Pixolet/codec/row_palette.h"

namespace {

using rowk::Blue;
using rowk::Colour;
using rowk::Green;
using rowk::Red;

struct Channel {
  uint32_t mask;
  int32_t shift;
  int32_t width;
};

struct MaskLayout {
  Channel red, green, blue;
  int32_t alphaShift;  // 32-bit pixels: the byte that holds alpha
};

// One run of 1 to 8 set bits inside the low `bits` bits.
bool MakeChannel(uint32_t mask, int32_t bits, Channel* channel) {
  if (mask == 0 || (bits < 32 && (mask >> bits) != 0)) return false;
  int32_t shift = std::countr_zero(mask);
  int32_t width = std::popcount(mask);
  if (width > 8 || (mask >> shift) != (1u << width) - 1) return false;
  *channel = {mask, shift, width};
  return true;
}

bool MakeLayout(const RowConverter* c, int32_t bits, MaskLayout* layout) {
  if (!MakeChannel(c->masks[kMaskRed], bits, &layout->red) ||
      !MakeChannel(c->masks[kMaskGreen], bits, &layout->green) ||
      !MakeChannel(c->masks[kMaskBlue], bits, &layout->blue)) {
    return false;
  }
  uint32_t r = layout->red.mask, g = layout->green.mask, b = layout->blue.mask;
  return (r & g) == 0 && (r & b) == 0 && (g & b) == 0;
}

// 32-bit pixels: three whole bytes for the colour, the fourth is alpha.
bool MakeLayout32(const RowConverter* c, MaskLayout* layout) {
  if (!MakeLayout(c, 32, layout)) return false;
  for (const Channel* ch : {&layout->red, &layout->green, &layout->blue}) {
    if (ch->width != 8 || ch->shift % 8 != 0) return false;
  }
  uint32_t alphaMask = ~(layout->red.mask | layout->green.mask | layout->blue.mask);
  layout->alphaShift = std::countr_zero(alphaMask);
  return true;
}

uint32_t Expand(const Channel& ch, uint32_t pixel) { return ((pixel & ch.mask) >> ch.shift) << (8 - ch.width); }

uint32_t MaskedColour(const MaskLayout& l, uint32_t pixel) {
  return Colour(Expand(l.red, pixel), Expand(l.green, pixel), Expand(l.blue, pixel));
}

// A 4:4:4 word (red in bits 8-11) as a colour of 4-bit channels.
uint32_t Nibble(uint32_t word, int32_t shift) { return (word >> shift) & 0xF; }

// Grey tables of 1-bit targets: the sum of the channels' table values
// against the depth's threshold.
auto GreyBit(const RowConverter* c, int32_t sourceBits) {
  const uint8_t* red = c->table;
  int32_t n = RowPalette_GreyTableEntries(sourceBits);
  int32_t threshold = RowPalette_GreyThreshold(sourceBits);
  return [red, n, threshold](uint32_t r, uint32_t g, uint32_t b) {
    return static_cast<uint32_t>(red[r] + red[n + g] + red[2 * n + b] >= threshold);
  };
}

auto WordReader(const uint8_t* row) {
  return [row](int32_t i) { return rowk::Word(row, i); };
}
auto BgrReader(const uint8_t* row) {
  return [row](int32_t i) { return rowk::Bgr(row, i); };
}

// 5:6:5 with rounding to the nearest step: each channel gets half a step
// added, saturating at 255, before it is cut.
uint32_t Round565(uint32_t colour) {
  auto up = [](uint32_t v, uint32_t half) { return v + half > 255 ? 255 : v + half; };
  return ((up(Red(colour), 4) & 0xF8) << 8) | ((up(Green(colour), 2) & 0xFC) << 3) | (up(Blue(colour), 4) >> 3);
}

// Alpha compositing over white. Opacity: 255 copies, 0 is white, else
// 255 + (((c - 255) x a) >> 8). Transparency: 0 copies, 255 is white, else
// c + (((255 - c) x a) >> 8). The shifts are arithmetic.
uint32_t Composite(uint32_t c, uint32_t alpha, bool opacity) {
  int32_t a = static_cast<int32_t>(alpha);
  int32_t v = static_cast<int32_t>(c);
  if (opacity) {
    if (a == 255) return c;
    if (a == 0) return 255;
    return static_cast<uint32_t>(255 + (((v - 255) * a) >> 8));
  }
  if (a == 0) return c;
  if (a == 255) return 255;
  return static_cast<uint32_t>(v + (((255 - v) * a) >> 8));
}

auto Composer(const MaskLayout& l, const RowConverter* c) {
  bool opacity = c->mode == kRowModeAlphaIsOpacity;
  return [l, opacity](uint32_t pixel) {
    uint32_t alpha = (pixel >> l.alphaShift) & 0xFF;
    return Colour(Composite((pixel >> l.red.shift) & 0xFF, alpha, opacity),
                  Composite((pixel >> l.green.shift) & 0xFF, alpha, opacity),
                  Composite((pixel >> l.blue.shift) & 0xFF, alpha, opacity));
  };
}

// Adaptive 24 -> 8: the exact entry, else a new entry while the palette
// has at most 254, else the nearest entry.
constexpr int32_t kAdaptiveGrowLimit = 254;

uint32_t AdaptiveIndex(RowConverter* c, uint32_t colour) {
  uint8_t* palette = c->destinationPalette;
  int32_t entries = c->destinationEntries;
  for (int32_t i = 0; i < entries; ++i) {
    if (rowk::EntryColour(palette, static_cast<uint32_t>(i)) == colour) return static_cast<uint32_t>(i);
  }
  if (entries <= kAdaptiveGrowLimit) {
    uint8_t* e = palette + entries * kPaletteEntryBytes;
    e[0] = static_cast<uint8_t>(Blue(colour));
    e[1] = static_cast<uint8_t>(Green(colour));
    e[2] = static_cast<uint8_t>(Red(colour));
    e[3] = 0;
    c->destinationEntries = entries + 1;
    return static_cast<uint32_t>(entries);
  }
  return static_cast<uint32_t>(RowPalette_Nearest(palette, entries, static_cast<uint8_t>(Blue(colour)),
                                                  static_cast<uint8_t>(Green(colour)),
                                                  static_cast<uint8_t>(Red(colour))));
}

}  // namespace

// ---- 12 bits: red in bits 8-11, green 4-7, blue 0-3.

void RowConv_12To1(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  auto bit = GreyBit(c, 12);
  rowk::Convert<rowk::Out1>(d, n, WordReader(s),
                            [bit](uint32_t p) { return bit(Nibble(p, 8), Nibble(p, 4), Nibble(p, 0)); });
}
void RowConv_12To4(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  const uint8_t* cells = c->table;
  rowk::Convert<rowk::Out4>(d, n, WordReader(s), [cells](uint32_t p) {
    return static_cast<uint32_t>(cells[RowPalette_Cell3(Nibble(p, 8) >> 1, Nibble(p, 4) >> 1, Nibble(p, 0) >> 1)]);
  });
}
void RowConv_12To8(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  const uint8_t* cells = c->table;
  rowk::Convert<rowk::Out8>(d, n, WordReader(s), [cells](uint32_t p) {
    return static_cast<uint32_t>(cells[RowPalette_Cell4(Nibble(p, 8), Nibble(p, 4), Nibble(p, 0))]);
  });
}
void RowConv_12To16(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutWord>(d, n, WordReader(s),
                               [](uint32_t p) { return ((p & 0xF00) << 3) | ((p & 0xF0) << 2) | ((p & 0xF) << 1); });
}
void RowConv_12To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutBgr>(d, n, WordReader(s),
                              [](uint32_t p) { return Colour((p >> 4) & 0xF0, p & 0xF0, (p & 0xF) << 4); });
}

// ---- 16 bits, through the masks.

void RowConv_16To1(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  auto bit = GreyBit(c, 16);
  rowk::Convert<rowk::Out1>(d, n, WordReader(s), [l, bit](uint32_t p) {
    return bit(Expand(l.red, p) >> 3, Expand(l.green, p) >> 3, Expand(l.blue, p) >> 3);
  });
}
void RowConv_16To4(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  const uint8_t* cells = c->table;
  rowk::Convert<rowk::Out4>(d, n, WordReader(s), [l, cells](uint32_t p) {
    return static_cast<uint32_t>(
        cells[RowPalette_Cell3(Expand(l.red, p) >> 5, Expand(l.green, p) >> 5, Expand(l.blue, p) >> 5)]);
  });
}
void RowConv_16To8(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  const uint8_t* cells = c->table;
  rowk::Convert<rowk::Out8>(d, n, WordReader(s), [l, cells](uint32_t p) {
    return static_cast<uint32_t>(
        cells[RowPalette_Cell4(Expand(l.red, p) >> 4, Expand(l.green, p) >> 4, Expand(l.blue, p) >> 4)]);
  });
}
void RowConv_16To12(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  rowk::Convert<rowk::OutWord>(d, n, WordReader(s), [l](uint32_t p) {
    return ((Expand(l.red, p) >> 4) << 8) | (Expand(l.green, p) & 0xF0) | (Expand(l.blue, p) >> 4);
  });
}
void RowConv_16To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  rowk::Convert<rowk::OutBgr>(d, n, WordReader(s), [l](uint32_t p) { return MaskedColour(l, p); });
}
void RowOverlay_16To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout(c, 16, &l)) return;
  rowk::Overlay(
      d, n, WordReader(s), [](uint32_t p) { return p != 0; }, [l](uint32_t p) { return MaskedColour(l, p); });
}

// ---- 24 bits: bytes B, G, R.

void RowConv_24To1(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  auto bit = GreyBit(c, 24);
  rowk::Convert<rowk::Out1>(d, n, BgrReader(s),
                            [bit](uint32_t colour) { return bit(Red(colour), Green(colour), Blue(colour)); });
}
void RowConv_24To4(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  const uint8_t* cells = c->table;
  rowk::Convert<rowk::Out4>(d, n, BgrReader(s), [cells](uint32_t colour) {
    return static_cast<uint32_t>(cells[RowPalette_Cell3(Red(colour) >> 5, Green(colour) >> 5, Blue(colour) >> 5)]);
  });
}
void RowConv_24To8(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  if (c->adaptive == 0) {
    const uint8_t* cells = c->table;
    rowk::Convert<rowk::Out8>(d, n, BgrReader(s), [cells](uint32_t colour) {
      return static_cast<uint32_t>(cells[RowPalette_Cell4(Red(colour) >> 4, Green(colour) >> 4, Blue(colour) >> 4)]);
    });
    return;
  }
  // A run of equal pixels reuses the index of its first pixel.
  uint32_t previous = 0;
  uint32_t index = 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t colour = rowk::Bgr(s, i);
    if (i == 0 || colour != previous) index = AdaptiveIndex(c, colour);
    previous = colour;
    d[i] = static_cast<uint8_t>(index);
  }
}
void RowConv_24To12(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutWord>(d, n, BgrReader(s), [](uint32_t colour) {
    return ((Red(colour) >> 4) << 8) | (Green(colour) & 0xF0) | (Blue(colour) >> 4);
  });
}
void RowConv_24To16(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutWord>(d, n, BgrReader(s), Round565);
}

// ---- 32 bits: three colour bytes and alpha by the masks.

void RowConv_32To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout32(c, &l)) return;
  rowk::Convert<rowk::OutBgr>(
      d, n, [s](int32_t i) { return rowk::Dword(s, i); }, Composer(l, c));
}
void RowOverlay_32To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  MaskLayout l;
  if (!MakeLayout32(c, &l)) return;
  uint32_t colourMask = l.red.mask | l.green.mask | l.blue.mask;
  rowk::Overlay(
      d, n, [s](int32_t i) { return rowk::Dword(s, i); }, [colourMask](uint32_t p) { return (p & colourMask) != 0; },
      Composer(l, c));
}
