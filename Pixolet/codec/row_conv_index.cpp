// Row functions of palette and grey sources. A palette source always has a
// source palette: the caller's, or the converter's grey ramp.
#include "Pixolet/codec/row_conv.h"
#include "Pixolet/codec/row_kernels.h"
#include "Pixolet/codec/row_palette.h"

namespace {

using rowk::Colour;
using rowk::Sample;

// All channel bits set in each layout: 8:8:8, 4:4:4 and 5:5:5. The unused top bits of the two
// words stay 0.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kWhite12 = 0x0FFF;
constexpr uint32_t kWhite555 = 0x7FFF;
// Grey 2 -> 24 levels 0, 85, 170, 255.
constexpr uint32_t kGrey2Step = 85;

// Gives a function from pixel position to sample value, 0 to 2^Bits - 1. It holds only the row
// pointer, so the row must stay in place while it is used.
template <int Bits>
auto Reader(const uint8_t* row) {
  return [row](int32_t i) { return Sample<Bits>(row, i); };
}

// The first byte of every two-byte grey sample.
auto Grey16Reader(const uint8_t* row) {
  // Pixel 3 reads byte 6 and skips byte 7, so the result is already an 8-bit level and needs no
  // scaling.
  return [row](int32_t i) { return static_cast<uint32_t>(row[2 * i]); };
}

uint32_t Identity(uint32_t v) { return v; }
// The overlays apply this to the raw sample, not to its colour: a non-zero index whose entry is
// black is still drawn.
uint32_t NotZero(uint32_t v) { return v != 0; }
uint32_t GreyColour(uint32_t level) { return Colour(level, level, level); }

auto PaletteColour(const RowConverter* converter) {
  // The pointer is fetched anew for every row, so a palette set between two rows takes effect with
  // the next one.
  const uint8_t* palette = converter->sourcePalette;
  return [palette](uint32_t index) { return rowk::EntryColour(palette, index); };
}

// 4:4:4 word of a palette entry: (R & 0xF0) << 4 | (G & 0xF0) | B >> 4.
auto PaletteWord12(const RowConverter* converter) {
  const uint8_t* palette = converter->sourcePalette;
  return [palette](uint32_t index) {
    // Entries are stored as B, G, R. R 0x12, G 0x34, B 0x56 give 0x100 | 0x30 | 0x5 = 0x135. The
    // index is used as it comes, so the palette must have an entry for every value in the row.
    const uint8_t* e = palette + index * kPaletteEntryBytes;
    return static_cast<uint32_t>(((e[2] & 0xF0) << 4) | (e[1] & 0xF0) | (e[0] >> 4));
  };
}

// 5:5:5 word of a palette entry: (R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3.
auto PaletteWord555(const RowConverter* converter) {
  const uint8_t* palette = converter->sourcePalette;
  return [palette](uint32_t index) {
    // The low three bits of each channel are cut, not rounded: R 0xFF, G 0x80, B 0x08 give 0x7C00
    // | 0x200 | 0x1 = 0x7E01.
    const uint8_t* e = palette + index * kPaletteEntryBytes;
    return static_cast<uint32_t>(((e[2] & 0xF8) << 7) | ((e[1] & 0xF8) << 2) | (e[0] >> 3));
  };
}

// The luminance test of an entry, computed once per converter and index.
auto CachedLuminance(RowConverter* converter) {
  // The working table serves as the cache here, so its entries must start as kLuminanceUnknown,
  // and results stay valid only for the palette they were computed from. Converting a row writes
  // to the converter, so two threads must not run it at once.
  uint8_t* cache = converter->table;
  const uint8_t* palette = converter->sourcePalette;
  return [cache, palette](uint32_t index) {
    if (cache[index] == kLuminanceUnknown) {
      cache[index] = RowPalette_PassesLuminance(palette + index * kPaletteEntryBytes) ? 1 : 0;
    }
    return static_cast<uint32_t>(cache[index]);
  };
}

}  // namespace

// The index is copied without a look at any palette, so entries 0 and 1 have to mean the same
// colours on both sides.
void RowConv_1To4(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::Out4>(d, n, Reader<1>(s), Identity);
}
void RowConv_1To8(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::Out8>(d, n, Reader<1>(s), Identity);
}
// Fixed colours: a clear bit gives 0 and a set bit gives white, whatever the source palette holds.
// Only the 24-bit target below looks the bit up.
void RowConv_1To12(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<1>(s), [](uint32_t bit) { return bit ? kWhite12 : 0; });
}
void RowConv_1To16(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<1>(s), [](uint32_t bit) { return bit ? kWhite555 : 0; });
}
void RowConv_1To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<1>(s), PaletteColour(c));
}
void RowConv_2To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<2>(s), PaletteColour(c));
}

// The test runs at most once for each of the 16 indexes; later pixels and rows take the stored 0
// or 1.
void RowConv_4To1(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::Out1>(d, n, Reader<4>(s), CachedLuminance(c));
}
// Only the storage widens: index 0xB becomes the byte 0x0B.
void RowConv_4To8(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::Out8>(d, n, Reader<4>(s), Identity);
}
void RowConv_4To12(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<4>(s), PaletteWord12(c));
}
// The 16-bit words written here are 5:5:5, not 5:6:5.
void RowConv_4To16(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<4>(s), PaletteWord555(c));
}
void RowConv_4To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<4>(s), PaletteColour(c));
}

void RowConv_8To1(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::Out1>(d, n, Reader<8>(s), CachedLuminance(c));
}
void RowConv_8To4(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  // For this conversion the table is a map from 8-bit index to 4-bit index, not a luminance cache.
  // It must be filled before the first row, since nothing is computed here.
  const uint8_t* map = c->table;
  rowk::Convert<rowk::Out4>(d, n, Reader<8>(s), [map](uint32_t index) { return static_cast<uint32_t>(map[index]); });
}
void RowConv_8To12(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<8>(s), PaletteWord12(c));
}
void RowConv_8To16(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutWord>(d, n, Reader<8>(s), PaletteWord555(c));
}
void RowConv_8To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<8>(s), PaletteColour(c));
}

void RowConv_Grey1To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<1>(s), [](uint32_t bit) { return bit ? kWhite : 0; });
}
void RowConv_Grey2To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  // Multiplying by 85 reaches full white: sample 2 gives 170 (0xAAAAAA) and sample 3 gives 255.
  rowk::Convert<rowk::OutBgr>(d, n, Reader<2>(s), [](uint32_t v) { return GreyColour(v * kGrey2Step); });
}
void RowConv_Grey4To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  // The sample becomes the high half of the level and the low half stays 0: 9 gives 0x90 and 15
  // gives 0xF0.
  rowk::Convert<rowk::OutBgr>(d, n, Reader<4>(s), [](uint32_t v) { return GreyColour(v << 4); });
}
void RowConv_Grey8To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutBgr>(d, n, Reader<8>(s), GreyColour);
}
void RowConv_Grey16To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Convert<rowk::OutBgr>(d, n, Grey16Reader(s), GreyColour);
}

// Index 0 leaves the destination pixel as it is, whatever colour entry 0 has, so a 1-bit overlay
// draws in the single colour of entry 1.
void RowOverlay_1To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Overlay(d, n, Reader<1>(s), NotZero, PaletteColour(c));
}
void RowOverlay_2To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Overlay(d, n, Reader<2>(s), NotZero, PaletteColour(c));
}
void RowOverlay_4To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Overlay(d, n, Reader<4>(s), NotZero, PaletteColour(c));
}
void RowOverlay_8To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter* c) {
  rowk::Overlay(d, n, Reader<8>(s), NotZero, PaletteColour(c));
}
void RowOverlay_Grey1To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  // Only set bits pass the test, so the colour function can ignore its argument.
  rowk::Overlay(d, n, Reader<1>(s), NotZero, [](uint32_t) { return kWhite; });
}
void RowOverlay_Grey2To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  // Zero is filtered out first, which leaves the levels 85, 170 and 255.
  rowk::Overlay(d, n, Reader<2>(s), NotZero, [](uint32_t v) { return GreyColour(v * kGrey2Step); });
}
void RowOverlay_Grey4To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Overlay(d, n, Reader<4>(s), NotZero, [](uint32_t v) { return GreyColour(v << 4); });
}
void RowOverlay_Grey8To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  rowk::Overlay(d, n, Reader<8>(s), NotZero, GreyColour);
}
void RowOverlay_Grey16To24(const uint8_t* s, uint8_t* d, int32_t n, RowConverter*) {
  // The test sees only the first byte of a sample, so a pixel counts as empty when that byte is 0,
  // whatever the second holds.
  rowk::Overlay(d, n, Grey16Reader(s), NotZero, GreyColour);
}
