/*
 * Sets up, runs and frees converters that turn a row of pixels into another bit depth; the pixel
 * work itself is done by row functions looked up by conversion code. Creation allocates the
 * palettes and the working table that the code calls for, fills what depends on the depth alone,
 * then derives the parts that depend on the palettes. Replacing a palette only marks those derived
 * parts as stale, and the next run rebuilds them before the row function reads them. The row
 * function is looked up once, at the first run, and an overlay can take its place before or after
 * that.
 */
#include "Pixolet/codec/row_converter.h"

#include "Pixolet/codec/row_conv.h"
#include "Pixolet/codec/row_palette.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// Both mask sets are in the order red, green, blue, the order in which kMaskRed, kMaskGreen and
// kMaskBlue index the masks field.
constexpr uint32_t kDefaultMasks16[3] = {0x7C00, 0x3E0, 0x1F};  // 5:5:5
constexpr uint32_t kDefaultMasks32[3] = {0xFF0000, 0xFF00, 0xFF};

// The whole code is compared, grey bit included, so a grey source needs its own entry beside the
// palette source of the same depths.
struct RowFunctionEntry {
  uint32_t code;
  RowFunction function;
};

// A pair missing here, such as equal depths or a 2-bit target, gets no function, and its runs
// write nothing.
constexpr RowFunctionEntry kRowFunctions[] = {
    {RowCode(1, 4), RowConv_1To4},       {RowCode(1, 8), RowConv_1To8},
    {RowCode(1, 12), RowConv_1To12},     {RowCode(1, 16), RowConv_1To16},
    {RowCode(1, 24), RowConv_1To24},     {RowCode(2, 24), RowConv_2To24},
    {RowCode(4, 1), RowConv_4To1},       {RowCode(4, 8), RowConv_4To8},
    {RowCode(4, 12), RowConv_4To12},     {RowCode(4, 16), RowConv_4To16},
    {RowCode(4, 24), RowConv_4To24},     {RowCode(8, 1), RowConv_8To1},
    {RowCode(8, 4), RowConv_8To4},       {RowCode(8, 12), RowConv_8To12},
    {RowCode(8, 16), RowConv_8To16},     {RowCode(8, 24), RowConv_8To24},
    {RowCode(12, 1), RowConv_12To1},     {RowCode(12, 4), RowConv_12To4},
    {RowCode(12, 8), RowConv_12To8},     {RowCode(12, 16), RowConv_12To16},
    {RowCode(12, 24), RowConv_12To24},   {RowCode(16, 1), RowConv_16To1},
    {RowCode(16, 4), RowConv_16To4},     {RowCode(16, 8), RowConv_16To8},
    {RowCode(16, 12), RowConv_16To12},   {RowCode(16, 24), RowConv_16To24},
    {RowCode(24, 1), RowConv_24To1},     {RowCode(24, 4), RowConv_24To4},
    {RowCode(24, 8), RowConv_24To8},     {RowCode(24, 12), RowConv_24To12},
    {RowCode(24, 16), RowConv_24To16},   {RowCode(32, 24), RowConv_32To24},
    {RowCode(1, 24, true), RowConv_Grey1To24}, {RowCode(2, 24, true), RowConv_Grey2To24},
    {RowCode(4, 24, true), RowConv_Grey4To24}, {RowCode(8, 24, true), RowConv_Grey8To24},
    {RowCode(16, 24, true), RowConv_Grey16To24},
};

// The targets are all 24-bit. Sources of 12 and 24 bits have no entry, so
// RowConverter_SelectOverlay answers kResultNotSupported for them.
constexpr RowFunctionEntry kOverlayFunctions[] = {
    {RowCode(1, 24), RowOverlay_1To24},   {RowCode(2, 24), RowOverlay_2To24},
    {RowCode(4, 24), RowOverlay_4To24},   {RowCode(8, 24), RowOverlay_8To24},
    {RowCode(16, 24), RowOverlay_16To24}, {RowCode(32, 24), RowOverlay_32To24},
    {RowCode(1, 24, true), RowOverlay_Grey1To24}, {RowCode(2, 24, true), RowOverlay_Grey2To24},
    {RowCode(4, 24, true), RowOverlay_Grey4To24}, {RowCode(8, 24, true), RowOverlay_Grey8To24},
    {RowCode(16, 24, true), RowOverlay_Grey16To24},
};

// Taking the table by reference lets N follow from its length, so a new entry needs no separate
// count.
template <size_t N>
RowFunction FindFunction(const RowFunctionEntry (&table)[N], uint32_t code) {
  for (const RowFunctionEntry& entry : table) {
    if (entry.code == code) return entry.function;
  }
  return nullptr;
}

bool IsIndexDepth(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }
bool IsTrueColourDepth(uint32_t bits) { return bits == 12 || bits == 16 || bits == 24; }

uint32_t SourceBits(const RowConverter* c) { return RowCode_SourceBits(c->code); }
uint32_t DestinationBits(const RowConverter* c) { return RowCode_DestinationBits(c->code); }
// A grey row holds levels, not palette indexes, so it has no source palette even at 1 to 8 bits.
bool HasPaletteSource(const RowConverter* c) {
  return !RowCode_IsGreySource(c->code) && IsIndexDepth(SourceBits(c));
}
// The grey bit describes the source only and plays no part here.
bool HasPaletteTarget(const RowConverter* c) { return IsIndexDepth(DestinationBits(c)); }
int32_t Entries(uint32_t bits) { return 1 << bits; }
size_t PaletteBytes(uint32_t bits) { return static_cast<size_t>(Entries(bits)) * kPaletteEntryBytes; }

// Cells per channel of a true-colour source to a palette target: 3 bits
// for 4-bit targets, 4 bits for 8-bit targets; 0 without a cell table.
int32_t CellChannelBits(const RowConverter* c) {
  if (RowCode_IsGreySource(c->code) || !IsTrueColourDepth(SourceBits(c))) return 0;
  if (DestinationBits(c) == 4) return 3;
  // An adaptive 24 -> 8 converter gets no cells and therefore no table; 12- and 16-bit sources
  // keep their 4-bit cells whatever adaptive holds.
  if (DestinationBits(c) == 8 && !(SourceBits(c) == 24 && c->adaptive != 0)) return 4;
  return 0;
}

// Bytes of the working table of the pair (see row_conv.h for its users).
int32_t TableBytes(const RowConverter* c) {
  if (RowCode_IsGreySource(c->code)) return 0;
  uint32_t src = SourceBits(c), dst = DestinationBits(c);
  if (dst == 1 && (src == 2 || src == 4 || src == 8)) return Entries(src);  // luminance cache
  // One byte per channel level, for example 3 x 32 = 96 bytes for 16 -> 1.
  if (dst == 1 && IsTrueColourDepth(src)) return 3 * RowPalette_GreyTableEntries(static_cast<int32_t>(src));
  if (src == 8 && dst == 4) return 256;  // reduction map
  int32_t cellBits = CellChannelBits(c);
  if (cellBits == 3) return kCells3Bit;
  if (cellBits == 4) return kCells4Bit;
  return 0;
}

// Copies min(entries, 2^bits) entries and zeroes the rest.
void CopyPalette(uint8_t* target, uint32_t bits, const uint8_t* palette, int32_t entries) {
  // For 4 bits and 5 entries, 64 bytes are cleared and 20 copied; for 8 bits a count of 300 is cut
  // to 256. The count must not be negative, since the cast to size_t would make it huge; the
  // public functions reject such counts first.
  int32_t n = entries < Entries(bits) ? entries : Entries(bits);
  Plat_MemSet(target, 0, PaletteBytes(bits));
  Plat_MemCpy(target, palette, static_cast<size_t>(n) * kPaletteEntryBytes);
}

void SetSourcePalette(RowConverter* c, const uint8_t* palette, int32_t entries) {
  uint32_t bits = SourceBits(c);
  // Reached from RowConverter_Create only, because RowConverter_SetPalettes skips a null source
  // palette. The ramp fills the whole palette, so every entry counts as in use.
  if (palette == nullptr) {
    RowPalette_FillRamp(c->sourcePalette, static_cast<int32_t>(bits));
    c->sourceEntries = Entries(bits);
    return;
  }
  CopyPalette(c->sourcePalette, bits, palette, entries);
  c->sourceEntries = entries < Entries(bits) ? entries : Entries(bits);
}

void SetDestinationPalette(RowConverter* c, const uint8_t* palette, int32_t entries) {
  uint32_t bits = DestinationBits(c);
  CopyPalette(c->destinationPalette, bits, palette, entries);
  c->destinationEntries = entries < Entries(bits) ? entries : Entries(bits);
}

// The destination palette made from the pair: black and white for 1-bit
// targets; the source's entries for 4- and 8-bit targets of 1- and 4-bit
// sources; the 16 reduced colours of 8 -> 4.
void MakeDestinationPalette(RowConverter* c) {
  // For the pairs handled below, the made palette overwrites one supplied by the caller.
  if (!HasPaletteTarget(c)) return;
  uint32_t src = SourceBits(c), dst = DestinationBits(c);
  uint8_t* palette = c->destinationPalette;
  if (dst == 1) {
    Plat_MemSet(palette, 0, PaletteBytes(1));
    // Entry 1 becomes white; its fourth byte stays zero.
    Plat_MemSet(palette + kPaletteEntryBytes, 0xFF, 3);
    c->destinationEntries = 2;
    return;
  }
  // True-colour and grey sources keep the palette as supplied, or a zeroed one with 0 entries in
  // use.
  if (!HasPaletteSource(c) || (dst != 4 && dst != 8)) return;
  if (src == 1 || src == 4) {
    CopyPalette(palette, dst, c->sourcePalette, Entries(src));
    // The zero padding counts as in use too: 4 -> 8 copies 16 entries and leaves 240 black ones.
    c->destinationEntries = Entries(dst);
  } else if (src == 8 && dst == 4) {
    // One call writes both the palette and the index map in the table, so the two stay in step.
    c->destinationEntries = RowPalette_Reduce(c->sourcePalette, c->sourceEntries, palette, c->table);
  }
}

// Everything that depends on the palettes: the made destination palette,
// the reduction map, the luminance cache and the cell table.
void Prepare(RowConverter* c) {
  MakeDestinationPalette(c);
  uint32_t src = SourceBits(c);
  // The cached results belong to the former palette and must be dropped. The palette source test
  // matters: true-colour sources with a 1-bit target keep their grey tables in the same field, and
  // those are filled only once. A 1 -> 1 code has no table at all, hence the null test.
  if (DestinationBits(c) == 1 && HasPaletteSource(c) && c->table != nullptr) {
    Plat_MemSet(c->table, kLuminanceUnknown, static_cast<size_t>(Entries(src)));
  }
  int32_t cellBits = CellChannelBits(c);
  // Cells hold indexes into the destination palette, so a new palette makes them stale. With 0
  // entries in use every cell becomes 0.
  if (cellBits != 0) RowPalette_FillCells(c->table, cellBits, c->destinationPalette, c->destinationEntries);
  c->prepared = 1;
}

void SetDefaultMasks(RowConverter* c) {
  if (RowCode_IsGreySource(c->code)) return;
  if (SourceBits(c) == 16) RowConverter_SetMasks(c, kDefaultMasks16);
  if (SourceBits(c) == 32) RowConverter_SetMasks(c, kDefaultMasks32);
}

void* AllocZero(size_t bytes) {
  void* block = Plat_Alloc(nullptr, static_cast<int32_t>(bytes));
  if (block != nullptr) Plat_MemSet(block, 0, bytes);
  return block;
}

// The palettes and the working table; false when memory fails.
bool AllocateParts(RowConverter* c) {
  if (HasPaletteSource(c)) {
    c->sourcePalette = static_cast<uint8_t*>(AllocZero(PaletteBytes(SourceBits(c))));
    // Parts already allocated stay in the record, where RowConverter_Create releases them through
    // RowConverter_Destroy.
    if (c->sourcePalette == nullptr) return false;
  }
  if (HasPaletteTarget(c)) {
    c->destinationPalette = static_cast<uint8_t*>(AllocZero(PaletteBytes(DestinationBits(c))));
    if (c->destinationPalette == nullptr) return false;
  }
  int32_t tableBytes = TableBytes(c);
  if (tableBytes > 0) {
    c->table = static_cast<uint8_t*>(AllocZero(static_cast<size_t>(tableBytes)));
    if (c->table == nullptr) return false;
  }
  return true;
}

// The grey tables depend on the source depth alone, so they are filled once at creation and not in
// Prepare.
void FillFixedTables(RowConverter* c) {
  uint32_t src = SourceBits(c);
  if (DestinationBits(c) == 1 && !RowCode_IsGreySource(c->code) && IsTrueColourDepth(src)) {
    RowPalette_FillGreyTables(c->table, static_cast<int32_t>(src));
  }
}

void SelectFunction(RowConverter* c) {
  c->function = c->overlay != 0 ? FindFunction(kOverlayFunctions, c->code) : FindFunction(kRowFunctions, c->code);
  // Set even when no function was found, so that later runs do not search again.
  c->selected = 1;
}

}  // namespace

ResultCode RowConverter_Create(uint32_t code, int32_t adaptive, const uint8_t* sourcePalette, int32_t sourceEntries,
                               const uint8_t* destinationPalette, int32_t destinationEntries,
                               RowConverter** converter) {
  // Negative counts are refused even when their palette is null. Past this check, a failure leaves
  // the caller's pointer null.
  if (converter == nullptr || sourceEntries < 0 || destinationEntries < 0) return kResultBadArgument;
  *converter = nullptr;
  // The zeroed record matters: after a partial failure, the parts not reached are null pointers,
  // and the flags start as not selected, not prepared and no overlay.
  RowConverter* c = static_cast<RowConverter*>(AllocZero(sizeof(RowConverter)));
  if (c == nullptr) return kResultNoMemory;
  c->code = code;
  c->adaptive = adaptive;
  if (!AllocateParts(c)) {
    RowConverter_Destroy(c);
    return kResultNoMemory;
  }
  if (HasPaletteSource(c)) SetSourcePalette(c, sourcePalette, sourceEntries);
  if (HasPaletteTarget(c) && destinationPalette != nullptr) {
    SetDestinationPalette(c, destinationPalette, destinationEntries);
  }
  FillFixedTables(c);
  SetDefaultMasks(c);
  // Must come after the palettes are stored, because the reduction and the cells are computed from
  // them.
  Prepare(c);
  *converter = c;
  return kResultOk;
}

// Only clears the prepared flag, so replacing both palettes costs one rebuild. Until the next run,
// the made palette and the table still reflect the earlier palettes.
ResultCode RowConverter_SetPalettes(RowConverter* converter, const uint8_t* sourcePalette, int32_t sourceEntries,
                                    const uint8_t* destinationPalette, int32_t destinationEntries) {
  if (converter == nullptr || sourceEntries < 0 || destinationEntries < 0) return kResultBadArgument;
  if (sourcePalette != nullptr && HasPaletteSource(converter)) {
    SetSourcePalette(converter, sourcePalette, sourceEntries);
    converter->prepared = 0;
  }
  if (destinationPalette != nullptr && HasPaletteTarget(converter)) {
    SetDestinationPalette(converter, destinationPalette, destinationEntries);
    converter->prepared = 0;
  }
  return kResultOk;
}

// The prepared flag is left alone because nothing Prepare builds depends on the masks.
void RowConverter_SetMasks(RowConverter* converter, const uint32_t* masks) {
  if (converter == nullptr || masks == nullptr) return;
  for (int32_t i = 0; i < 3; ++i) converter->masks[i] = masks[i];
}

void RowConverter_SetMode(RowConverter* converter, uint8_t modeByte) {
  if (converter != nullptr) converter->mode = modeByte;
}

ResultCode RowConverter_Run(const uint8_t* source, uint8_t* destination, int32_t pixelCount,
                            RowConverter* converter) {
  if (converter == nullptr) return kResultBadArgument;
  // Tested before the row pointers, so an empty row may come with null buffers.
  if (pixelCount <= 0) return kResultOk;
  if (source == nullptr || destination == nullptr) return kResultBadArgument;
  // Has to precede the row function, which is handed the converter and its table.
  if (converter->prepared == 0) Prepare(converter);
  if (converter->selected == 0) SelectFunction(converter);
  if (converter->function != nullptr) converter->function(source, destination, pixelCount, converter);
  return kResultOk;
}

ResultCode RowConverter_SelectOverlay(RowConverter* converter, int32_t mode) {
  if (converter == nullptr) return kResultBadArgument;
  if (mode != 1) return kResultOk;
  RowFunction overlay = FindFunction(kOverlayFunctions, converter->code);
  // Leaves before any field changes, so the converter goes on with its ordinary row function.
  if (overlay == nullptr) return kResultNotSupported;
  converter->overlay = 1;
  // Before the first run the overlay flag is enough, as SelectFunction reads it; afterwards the
  // lookup is not repeated and the function must be replaced here.
  if (converter->selected != 0) converter->function = overlay;
  return kResultOk;
}

// Also serves a half-built converter from RowConverter_Create. The record goes last because it
// holds the other pointers.
void RowConverter_Destroy(RowConverter* converter) {
  if (converter == nullptr) return;
  Plat_Free(nullptr, converter->sourcePalette);
  Plat_Free(nullptr, converter->destinationPalette);
  Plat_Free(nullptr, converter->table);
  Plat_Free(nullptr, converter);
}
