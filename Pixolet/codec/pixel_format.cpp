/*
 * Answers the format queries from one constant table, searched by format code. Each query makes
 * its own lookup and keeps no state, so calls need no order. A code that is not in the table gives
 * 0 from the counting queries and an error from the describing one.
 */
#include "Pixolet/codec/pixel_format.h"

#include <cstddef>

#include "Pixolet/framework/plat_string.h"

namespace {

// sampleBits is the storage size and descBits the depth given to the converters; they differ only
// for the 4:4:4 format, 16 against 12. Planar formats have 0 in both.
struct FormatEntry {
  PixelFormat code;
  int32_t sampleBits;
  int32_t planes;
  uint32_t kind;
  uint32_t descBits;  // the row converter's depth: 12 for the 4:4:4 words of 40
  uint32_t red, green, blue;
};

// The search stops at the first match, so each code may appear once. Formats of the RGB kind share
// that kind and are told apart by depth and masks: the two 5:6:5 rows differ only in red and blue
// being swapped.
constexpr FormatEntry kFormats[] = {
    {kPixelFormatIndex1, 1, 1, kPixelFormatIndex1, 1, 0xFF, 0xFF, 0xFF},
    {kPixelFormatIndex2, 2, 1, kPixelFormatIndex2, 2, 0xFF, 0xFF, 0xFF},
    {kPixelFormatIndex4, 4, 1, kPixelFormatIndex4, 4, 0xFF, 0xFF, 0xFF},
    {kPixelFormatIndex8, 8, 1, kPixelFormatIndex8, 8, 0xFF, 0xFF, 0xFF},
    {kPixelFormatGrey1, 1, 1, kPixelFormatGrey1, 1, 0, 0, 0},
    {kPixelFormatGrey2, 2, 1, kPixelFormatGrey2, 2, 0, 0, 0},
    {kPixelFormatGrey4, 4, 1, kPixelFormatGrey4, 4, 0, 0, 0},
    {kPixelFormatGrey8, 8, 1, kPixelFormatGrey8, 8, 0, 0, 0},
    {kPixelFormatGrey16, 16, 1, kPixelFormatGrey16, 16, 0, 0, 0},
    {kPixelFormat32, 32, 1, kPixelFormat32, 32, 0, 0, 0},
    {kPixelFormatRgb24, 24, 1, kDescKindRgb, 24, 0xFF, 0xFF00, 0xFF0000},
    {kPixelFormatBgr24, 24, 1, kDescKindRgb, 24, 0xFF0000, 0xFF00, 0xFF},
    {kPixelFormat666High, 24, 1, kDescKindRgb, 24, 0x3F000, 0xFC0, 0x3F},
    {kPixelFormat666Low, 24, 1, kDescKindRgb, 24, 0x3F, 0xFC0, 0x3F000},
    {kPixelFormatRgb565, 16, 1, kDescKindRgb, 16, 0xF800, 0x7E0, 0x1F},
    {kPixelFormatBgr565, 16, 1, kDescKindRgb, 16, 0x1F, 0x7E0, 0xF800},
    {kPixelFormat444, 16, 1, kPixelFormat444, 12, 0, 0, 0},
    {kPixelFormatYCbCr420Alt, 0, 3, kDescKindYCbCr420, 0, 0, 0, 0},
    {kPixelFormatYCbCr440, 0, 3, kDescKindYCbCr440, 0, 0, 0, 0},
    {kPixelFormatYCbCr422, 0, 3, kDescKindYCbCr422, 0, 0, 0, 0},
    {kPixelFormatYCbCr444, 0, 3, kDescKindYCbCr444, 0, 0, 0, 0},
    {kPixelFormatYCbCr420, 0, 3, kDescKindYCbCr420, 0, 0, 0, 0},
};

// The result points into the constant table, so it stays valid and is not freed.
const FormatEntry* FindFormat(PixelFormat code) {
  for (const FormatEntry& entry : kFormats) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

}  // namespace

int32_t PixelFormat_SampleBits(PixelFormat code) {
  const FormatEntry* entry = FindFormat(code);
  return entry != nullptr ? entry->sampleBits : 0;
}

int32_t PixelFormat_Planes(PixelFormat code) {
  const FormatEntry* entry = FindFormat(code);
  return entry != nullptr ? entry->planes : 0;
}

ResultCode PixelFormat_Describe(PixelFormat code, PixelFormatDesc* desc) {
  if (desc == nullptr) return kResultBadArgument;
  // Cleared before the lookup, so that an unknown code cannot leave the values of an earlier call
  // behind.
  Plat_MemSet(desc, 0, sizeof(*desc));
  const FormatEntry* entry = FindFormat(code);
  if (entry == nullptr) return kResultNotSupported;
  desc->kind = entry->kind;
  // The depth here picks the row function, so 4:4:4 words must report 12, not their 16 storage
  // bits.
  desc->bits = entry->descBits;
  desc->redMask = entry->red;
  desc->greenMask = entry->green;
  desc->blueMask = entry->blue;
  return kResultOk;
}
