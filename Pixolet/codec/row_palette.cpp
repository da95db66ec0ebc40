/*
 * Does the palette arithmetic behind the row converters: ramps, luminance and grey tables,
 * reduction to 16 colours and nearest-colour lookup. The squared distance underlies both the
 * reduction and the nearest search, and that search in turn fills the reduction map and the colour
 * cells. The functions keep no state; results go into buffers owned by the caller, which must be
 * large enough for the depth or entry count.
 */
#include "Pixolet/codec/row_palette.h"

#include "Pixolet/codec/codec.h"
#include "Pixolet/framework/plat_string.h"

namespace {

constexpr int32_t kReducedEntries = 16;
constexpr int32_t kFullPaletteEntries = 256;

// Byte offsets within a palette entry; the fourth byte takes no part in distances.
enum : int32_t { kBlue = 0, kGreen = 1, kRed = 2 };

void SetEntry(uint8_t* entry, uint8_t blue, uint8_t green, uint8_t red) {
  entry[kBlue] = blue;
  entry[kGreen] = green;
  entry[kRed] = red;
  entry[3] = 0;
}

void SwapEntries(uint8_t* a, uint8_t* b) {
  for (int32_t i = 0; i < kPaletteEntryBytes; ++i) {
    uint8_t t = a[i];
    a[i] = b[i];
    b[i] = t;
  }
}

// The j in [first, entries) whose distance to some later entry is the
// largest (strictly greater wins, so the first of ties); `first` when no
// pair is apart.
int32_t FarthestPairStart(const uint8_t* palette, int32_t first, int32_t entries) {
  int32_t best = 0;
  int32_t chosen = first;
  // Compares every remaining pair, 32640 of them for 256 entries, and the reduction calls this up
  // to 16 times.
  for (int32_t j = first; j < entries; ++j) {
    for (int32_t k = j + 1; k < entries; ++k) {
      int32_t d = RowPalette_Distance(palette + j * kPaletteEntryBytes, palette + k * kPaletteEntryBytes);
      if (d > best) {
        best = d;
        chosen = j;
      }
    }
  }
  return chosen;
}

// Centre of a cell of `bits` bits in an 8-bit channel.
uint8_t CellCentre(uint32_t cell, int32_t bits) {
  // Adds half a cell to its lower edge: cell 5 of 3 bits covers 160 to 191 and gives 160 + 16 =
  // 176.
  return static_cast<uint8_t>((cell << (8 - bits)) | (1u << (7 - bits)));
}

}  // namespace

int32_t RowPalette_Distance(const uint8_t* a, const uint8_t* b) {
  int32_t db = a[kBlue] - b[kBlue];
  int32_t dg = a[kGreen] - b[kGreen];
  int32_t dr = a[kRed] - b[kRed];
  // At most 3 x 255 x 255 = 195075, well within 32 bits. No root is needed because distances are
  // only compared.
  return db * db + dg * dg + dr * dr;
}

void RowPalette_FillRamp(uint8_t* palette, int32_t bits) {
  int32_t entries = 1 << bits;
  for (int32_t i = 0; i < entries; ++i) {
    // 2 bits keep the quarter steps 0, 64, 128, 192; the others span 0-255.
    int32_t level = bits == 2 ? i * 64 : i * 255 / (entries - 1);
    uint8_t v = static_cast<uint8_t>(level);
    SetEntry(palette + i * kPaletteEntryBytes, v, v, v);
  }
}

bool RowPalette_PassesLuminance(const uint8_t* entry) {
  // Each term is rounded by itself, so merging the divisions could move the limit. Grey 128 gives
  // 75 + 38 + 15 = 128 and passes; grey 127 gives 75 + 38 + 14 = 127 and fails.
  int32_t sum = (entry[kGreen] * 150 + 127) / 255 + (entry[kRed] * 76 + 127) / 255 + (entry[kBlue] * 29 + 127) / 255;
  return sum >= 128;
}

int32_t RowPalette_GreyTableEntries(int32_t sourceBits) {
  switch (sourceBits) {
    case 12: return 16;
    case 16: return 32;
    case 24: return 256;
    default: return 0;
  }
}

// Half the number of levels. White sums to 15, 31 or 255 in the grey tables of 12-, 16- and 24-bit
// sources.
int32_t RowPalette_GreyThreshold(int32_t sourceBits) {
  switch (sourceBits) {
    case 12: return 8;
    case 16: return 16;
    default: return 128;
  }
}

void RowPalette_FillGreyTables(uint8_t* table, int32_t sourceBits) {
  int32_t n = RowPalette_GreyTableEntries(sourceBits);
  uint8_t* red = table;
  uint8_t* green = table + n;
  uint8_t* blue = table + 2 * n;
  for (int32_t i = 0; i < n; ++i) {
    // trunc((i x w + half) / levels) in exact integers, so that no
    // rounding of the decimal weights can move a truncation:
    // trunc((i x 4.47 + 7) / 15) = (i x 447 + 700) / 1500.
    switch (sourceBits) {
      case 12:
        red[i] = static_cast<uint8_t>((i * 447 + 700) / 1500);
        green[i] = static_cast<uint8_t>((i * 8823 + 7000) / 15000);
        blue[i] = static_cast<uint8_t>((i * 1705 + 7000) / 15000);
        break;
      case 16:
        red[i] = static_cast<uint8_t>((i * 9239 + 15000) / 31000);
        green[i] = static_cast<uint8_t>((i * 18235 + 15000) / 31000);
        blue[i] = static_cast<uint8_t>((i * 3525 + 15000) / 31000);
        break;
      default:
        red[i] = static_cast<uint8_t>((127 + 76 * i) / 255);
        green[i] = static_cast<uint8_t>((127 + 150 * i) / 255);
        blue[i] = static_cast<uint8_t>((127 + 29 * i) / 255);
        break;
    }
  }
}

int32_t RowPalette_Reduce(const uint8_t* source, int32_t entries, uint8_t* destination, uint8_t* map) {
  // Keeps the copy within the 256 entries of the work buffer.
  if (entries > kFullPaletteEntries) entries = kFullPaletteEntries;
  if (entries < 0) entries = 0;
  uint8_t work[kFullPaletteEntries * kPaletteEntryBytes];
  // The swaps work on a copy, because the map below needs the source in its original order.
  Plat_MemCpy(work, source, static_cast<size_t>(entries) * kPaletteEntryBytes);
  int32_t reduced = entries < kReducedEntries ? entries : kReducedEntries;
  for (int32_t i = 0; i < reduced; ++i) {
    // Positions before i are settled. For greys 100, 0, 255 the first step finds 0 and 255
    // farthest apart and moves 0 to the front, giving 0, 100, 255.
    int32_t j = FarthestPairStart(work, i, entries);
    if (j != i) SwapEntries(work + i * kPaletteEntryBytes, work + j * kPaletteEntryBytes);
  }
  Plat_MemSet(destination, 0, kReducedEntries * kPaletteEntryBytes);
  Plat_MemCpy(destination, work, static_cast<size_t>(reduced) * kPaletteEntryBytes);
  // Runs over all 256 indexes whatever the count, so the source must hold 256 entries and pixels
  // beyond the used ones still map to a valid index.
  for (int32_t i = 0; i < kFullPaletteEntries; ++i) {
    const uint8_t* e = source + i * kPaletteEntryBytes;
    map[i] = static_cast<uint8_t>(RowPalette_Nearest(destination, reduced, e[kBlue], e[kGreen], e[kRed]));
  }
  return reduced;
}

int32_t RowPalette_Nearest(const uint8_t* palette, int32_t entries, uint8_t blue, uint8_t green, uint8_t red) {
  uint8_t colour[kPaletteEntryBytes];
  SetEntry(colour, blue, green, red);
  int32_t best = 0;
  // Larger than any possible distance, so the first entry is always taken; later ones must be
  // strictly nearer.
  int32_t bestDistance = 0x7FFFFFFF;
  for (int32_t i = 0; i < entries; ++i) {
    int32_t d = RowPalette_Distance(palette + i * kPaletteEntryBytes, colour);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

void RowPalette_FillCells(uint8_t* cells, int32_t channelBits, const uint8_t* palette, int32_t entries) {
  uint32_t levels = 1u << channelBits;
  for (uint32_t r = 0; r < levels; ++r) {
    for (uint32_t g = 0; g < levels; ++g) {
      for (uint32_t b = 0; b < levels; ++b) {
        // The two layouts order the channels differently: r 1, g 2, b 3 is cell 64 + 16 + 3 = 83
        // with 3 bits, but 768 + 32 + 1 = 801 with 4 bits. Readers must use the same function.
        int32_t cell = channelBits == 3 ? RowPalette_Cell3(r, g, b) : RowPalette_Cell4(r, g, b);
        int32_t index = RowPalette_Nearest(palette, entries, CellCentre(b, channelBits), CellCentre(g, channelBits),
                                           CellCentre(r, channelBits));
        cells[cell] = static_cast<uint8_t>(index);
      }
    }
  }
}
