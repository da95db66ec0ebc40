// Palette work of the row converters: grey ramps for palette rows without
// a palette, the luminance test of palette entries, the grey tables of the
// 1-bit targets, the 16-colour palette reduction, nearest-colour search and
// the colour cell tables.
#pragma once

#include <cstdint>

// Squared RGB distance between two palette entries (blue, green, red, x).
int32_t RowPalette_Distance(const uint8_t* a, const uint8_t* b);
// The entries 2^bits of a grey ramp: 1 bit black and white, 2 bits 0, 64,
// 128, 192, 4 bits 0, 17, ..., 255, 8 bits 0 ... 255.
void RowPalette_FillRamp(uint8_t* palette, int32_t bits);
// (G x 150 + 127) / 255 + (R x 76 + 127) / 255 + (B x 29 + 127) / 255 >= 128.
bool RowPalette_PassesLuminance(const uint8_t* entry);

// Grey tables of a 12-, 16- or 24-bit source for a 1-bit target: three
// arrays (red, green, blue) of 16, 32 or 256 bytes.
int32_t RowPalette_GreyTableEntries(int32_t sourceBits);
void RowPalette_FillGreyTables(uint8_t* table, int32_t sourceBits);
// Sum that a 12-, 16- or 24-bit colour's grey table values must reach to
// give a set bit.
int32_t RowPalette_GreyThreshold(int32_t sourceBits);

// Reduces the first `entries` entries of a 256-entry palette to at most 16
// (the farthest-pair order) and maps all 256 entries to the nearest of
// them: destination receives 16 entries (unused ones zero), map 256
// indexes. Answers the number of reduced entries.
int32_t RowPalette_Reduce(const uint8_t* source, int32_t entries, uint8_t* destination, uint8_t* map);
// Index of the entry nearest to (blue, green, red), the first of equal
// distances; 0 for an empty palette.
int32_t RowPalette_Nearest(const uint8_t* palette, int32_t entries, uint8_t blue, uint8_t green, uint8_t red);

// Cell tables of 12-, 16- and 24-bit sources to palette targets: 512 cells
// of 3 bits a channel (R3 x 64 + G3 x 8 + B3) for 4-bit targets, 4096 of 4
// bits (B4 x 256 + G4 x 16 + R4) for 8-bit targets.
inline constexpr int32_t kCells3Bit = 512;
inline constexpr int32_t kCells4Bit = 4096;
constexpr int32_t RowPalette_Cell3(uint32_t r3, uint32_t g3, uint32_t b3) {
  return static_cast<int32_t>(r3 * 64 + g3 * 8 + b3);
}
constexpr int32_t RowPalette_Cell4(uint32_t r4, uint32_t g4, uint32_t b4) {
  return static_cast<int32_t>(b4 * 256 + g4 * 16 + r4);
}
// Fills every cell with the palette entry nearest to the centre colour of
// the cell; all zero for an empty palette. channelBits is 3 or 4.
void RowPalette_FillCells(uint8_t* cells, int32_t channelBits, const uint8_t* palette, int32_t entries);
