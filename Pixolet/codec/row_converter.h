// RowConverter: converts one row of pixels of one bit depth into a row of
// another, for palette rows of 1, 2, 4 and 8 bits, 12-bit (4:4:4) and
// 16-bit words, 24-bit B, G, R, 32-bit pixels with alpha, and grey rows of
// 1 to 16 bits. A second set of row functions, the overlays, draws only the
// non-empty pixels of a row onto an existing 24-bit row.
//
// Rows start at a byte boundary; sub-byte pixels are packed most
// significant bits first. The caller loops over rows and owns the buffers.
// A converter is used by one caller on one thread.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Conversion code: source bits in bits 16-30, destination bits in bits
// 0-15, bit 31 for a grey source. 0x00180008 is 24 -> 8, 0x80080018 grey
// 8 -> 24.
inline constexpr uint32_t kRowCodeGreySource = 0x80000000u;
constexpr uint32_t RowCode(uint32_t sourceBits, uint32_t destinationBits, bool greySource = false) {
  return (greySource ? kRowCodeGreySource : 0) | (sourceBits << 16) | destinationBits;
}
constexpr uint32_t RowCode_SourceBits(uint32_t code) { return (code >> 16) & 0x7FFF; }
constexpr uint32_t RowCode_DestinationBits(uint32_t code) { return code & 0xFFFF; }
constexpr bool RowCode_IsGreySource(uint32_t code) { return (code & kRowCodeGreySource) != 0; }

// Mode byte of 32 -> 24: this value means the alpha byte is an opacity;
// any other value that it is a transparency.
inline constexpr uint8_t kRowModeAlphaIsOpacity = 255;

// Channel masks in RowConverter::masks.
enum : int32_t { kMaskRed = 0, kMaskGreen = 1, kMaskBlue = 2 };

struct RowConverter;
typedef void (*RowFunction)(const uint8_t* source, uint8_t* destination, int32_t pixelCount,
                            RowConverter* converter);

struct RowConverter {
  int32_t selected;  // 0 until the first run has chosen the row function
  uint32_t code;
  int32_t adaptive;  // 24 -> 8: search the destination palette, no cell table
  // Palette sources (1, 2, 4, 8 bits): 2^bits entries; a grey ramp when the
  // caller gave none (1 bit: black, white; 2 bits: 0, 64, 128, 192).
  uint8_t* sourcePalette;
  // Palette targets (1, 2, 4, 8 bits): 2^bits entries.
  uint8_t* destinationPalette;
  int32_t destinationEntries;  // entries of the destination palette in use
  uint8_t* table;              // working table of the pair
  uint32_t masks[3];           // red, green, blue mask of 16- and 32-bit sources
  RowFunction function;        // NULL for a pair without one
  uint8_t mode;                // alpha rule of 32 -> 24
  int32_t sourceEntries;       // entries of the source palette in use
  int32_t prepared;            // the parts made from the palettes are current
  int32_t overlay;             // the overlay function is wanted
};

// A new converter for `code`. Palettes are arrays of entries of 4 bytes
// (blue, green, red, unused), `entries` of them (at most 2^bits are taken,
// the rest of the converter's copy is zero); NULL leaves a palette to the
// converter's rules. 2 for a NULL out-pointer or a negative entry count;
// 4 when memory fails (nothing is left allocated).
ResultCode RowConverter_Create(uint32_t code, int32_t adaptive, const uint8_t* sourcePalette, int32_t sourceEntries,
                               const uint8_t* destinationPalette, int32_t destinationEntries,
                               RowConverter** converter);
// Replaces the source palette (palette sources) and the destination palette
// (palette targets) with copies of the given entries; NULL leaves that
// palette. The parts made from the palettes are made again at the next run.
// 2 for a NULL converter or a negative entry count; 0.
ResultCode RowConverter_SetPalettes(RowConverter* converter, const uint8_t* sourcePalette, int32_t sourceEntries,
                                    const uint8_t* destinationPalette, int32_t destinationEntries);
// Copies red, green and blue mask when both pointers are given.
void RowConverter_SetMasks(RowConverter* converter, const uint32_t* masks);
void RowConverter_SetMode(RowConverter* converter, uint8_t modeByte);
// Converts one row of pixelCount pixels; the first run chooses the row
// function. A pair without a row function writes nothing. 2 for a NULL
// converter, or NULL rows with pixels to convert; 0.
ResultCode RowConverter_Run(const uint8_t* source, uint8_t* destination, int32_t pixelCount,
                            RowConverter* converter);
// Mode 1 switches to the overlay function of the source depth (24-bit
// targets only), 3 when there is none; other modes change nothing and
// answer 0. May be called before or after the first run.
ResultCode RowConverter_SelectOverlay(RowConverter* converter, int32_t mode);
// Frees the palettes, the table and the record; NULL does nothing.
void RowConverter_Destroy(RowConverter* converter);
