/*
 * Decodes BMP, JPEG, GIF, PNG or WBMP streams into a newly allocated bitmap, one row at a time, in
 * 8-bit grey or one of the packed RGB formats. Dib_LoadFromStream rewinds the stream, opens a
 * decoder, sets its output size and then ends up in one of three row loops: LoadGeneral,
 * Dib_LoadTransparentIndexed or Dib_LoadWithAlpha. A DibLoad record carries the decoder,
 * allocator, picture size, frame count and progress state between them, and its width and height
 * must be filled in from the decoder before a loop starts. The loops pull rows through ReadRow,
 * report through ReportRow and hand the bitmap over only once the last row has succeeded.
 */
#include "Pixolet/imaging/dib_loader.h"

#include <algorithm>
#include <cstring>

#include "Pixolet/codec/pixel_buffer.h"
#include "Pixolet/codec/row_converter.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/palette.h"

namespace {

// File types (bit codes) and the decoder SUB_TYPE of each.
enum : uint32_t {
  kFileBmp = 1,
  kFileJpeg = 2,
  kFileGif = 4,
  kFilePng = 8,
  kFileWbmp = 32,
};
struct FileSubType {
  uint32_t fileType;
  CodecSubType subType;
};
// Dib_OpenDecoder searches this table; a file type without an entry here cannot be opened.
constexpr FileSubType kFileSubTypes[] = {
    {kFileBmp, kSubTypeBmp}, {kFileJpeg, kSubTypeJpeg}, {kFileGif, kSubTypeGif},
    {kFilePng, kSubTypePng}, {kFileWbmp, kSubTypeWbmp},
};

// The GIF decoder's transparency record (property 0x1305): 16-bit width
// and height, a 32-bit flag word and the transparent index, little-endian.
constexpr int32_t kGifRecordWidth = 4;
constexpr int32_t kGifRecordHeight = 6;
constexpr int32_t kGifRecordFlag = 24;
constexpr int32_t kGifRecordIndex = 28;

// The limit also keeps row sizes small: 65535 pixels of 32 bits take 262140 bytes, so the row
// strides fit the int32_t casts below.
constexpr int32_t kMaxSide = 65535;
constexpr int32_t kPaletteBytes = kPaletteMaxEntries * kPaletteEntryBytes;
constexpr int32_t kMaskCount = 4;
constexpr uint8_t kAlphaOpaque = 255;

ResultCode GetProperty(ComponentObject* decoder, uint32_t id, void* buffer, int32_t size) {
  return CodecComponent_Table(decoder)->GetProperty(decoder, id, buffer, size);
}
ResultCode SetProperty(ComponentObject* decoder, uint32_t id, void* data, int32_t size) {
  return CodecComponent_Table(decoder)->SetProperty(decoder, id, data, size);
}
void ReleaseDecoder(ComponentObject* decoder) {
  if (decoder) decoder->table->Release(decoder);
}

// The shift binds tighter than the OR, and widening p[1] first keeps the arithmetic unsigned.
// Bytes 0x34, 0x12 give 0x1234.
uint32_t Le16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Takes 64 bits so that signed and unsigned fields can be tested without narrowing; zero and
// negative sides fail.
bool ValidSide(int64_t v) { return v >= 1 && v <= kMaxSide; }
// The range test relies on formats 34 to 39 being consecutive, with kPixelFormatRgb24 first and
// kPixelFormatBgr565 last.
bool IsLoadableFormat(PixelFormat f) {
  return f == kPixelFormatGrey8 || (f >= kPixelFormatRgb24 && f <= kPixelFormatBgr565);
}
bool Is565(PixelFormat f) { return f == kPixelFormatRgb565 || f == kPixelFormatBgr565; }

// One decoded row into `row`; a decoder that delivers none has failed.
ResultCode ReadRow(DibLoad* load, uint8_t* row, int64_t stride) {
  // The decoder interface takes arrays of planes and strides; packed pixels need one of each.
  // `count` goes in as the number of rows wanted and is read back as the number delivered.
  uint8_t* planes[1] = {row};
  int32_t strides[1] = {static_cast<int32_t>(stride)};
  int32_t first = 0, count = 1;
  ResultCode r = CodecComponent_Table(load->decoder)->ReadRows(load->decoder, planes, strides, &first, &count);
  if (r != kResultOk) return r;
  return count >= 1 ? kResultOk : kResultFailed;
}

// Reports row `done` of `total`; 6 when the progress function cancels.
ResultCode ReportRow(DibLoad* load, int64_t done, int64_t total) {
  // Without a progress function a load cannot be cancelled.
  if (!load->progress) return kResultOk;
  // Calls are limited to changes of the whole percentage. With 300 rows, rows 3, 4 and 5 all give
  // 1, so only row 3 is reported. The product is 64-bit because `total` may span many frames.
  auto percent = static_cast<int32_t>(done * 100 / total);
  if (percent == load->lastPercent) return kResultOk;
  int32_t previous = load->lastPercent;
  load->lastPercent = percent;
  // The function receives the new percentage, the user pointer and the percentage before it; a
  // return of 0 means cancel.
  return load->progress(percent, load->user, previous) == 0 ? kResultCancelled : kResultOk;
}

// A zero-filled bitmap of the load's size; NULL when it is too large or
// memory fails.
uint8_t* AllocateBitmap(DibLoad* load, int32_t bitsPerPixel, int64_t* stride) {
  *stride = Image_RowStride(load->width, bitsPerPixel);
  // Computed in 64 bits: two sides that are each within kMaxSide can still multiply to far more
  // than the int32_t size Plat_Alloc is given.
  const int64_t bytes = *stride * load->height;
  if (bytes > INT32_MAX) return nullptr;
  auto* p = static_cast<uint8_t*>(Plat_Alloc(load->allocator, static_cast<int32_t>(bytes)));
  // The zero fill matters beyond the row padding: StoreAlphaRow, Dib_OverlayNonBlack24 and
  // Dib_PaletteToAlphaRow leave some pixels or bytes unwritten, and those must read as 0.
  if (p) std::memset(p, 0, static_cast<size_t>(bytes));
  return p;
}

// Maps the order in which rows are decoded to their place in the bitmap. With height 10 and
// bottomUp set, decoded row 0 lands in bitmap row 9 and decoded row 9 in row 0.
uint8_t* OutputRow(uint8_t* bitmap, int64_t stride, const DibLoad* load, int32_t row, bool bottomUp) {
  return bitmap + (bottomUp ? load->height - 1 - row : row) * stride;
}

// ---------------------------------------------------------------------------
// The general path: palette, grey and colour pictures of up to 24 bits.

struct GeneralPlan {
  int32_t sourceBits;
  // Implies a converter: PlanGeneral refuses an 8-bit destination for such pictures, and 16 bits
  // is not 24.
  bool grey16;   // 16-bit grey samples, cut to 8 bits and laid over the output
  bool toWords;  // destination 38 or 39: rows go through 24 bits into 5:6:5 words
  // NULL when the decoder's rows already have the needed depth. LoadGeneral destroys it.
  RowConverter* converter;
  uint8_t* sourceRow;  // a decoded row when it does not go straight to the output
  // Points into the block that starts at sourceRow, so it must not be freed by itself.
  uint8_t* wideRow;    // 24-bit row before words or the grey overlay
  int64_t sourceStride;
};

// The palette of the picture's rows, or none (0 entries).
ResultCode PreparePalette(DibLoad* load, int32_t bits, uint8_t* palette, int32_t* entries) {
  *entries = 0;
  const bool paletteBits = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  // An 8-bit JPEG has its palette built here rather than read from the decoder.
  if (load->fileType == kFileJpeg && bits == 8) {
    *entries = kPaletteMaxEntries;
    return Palette_Build(palette, *entries, 1);
  }
  // A BMP must supply its own palette, so a failed property read ends the load. The count comes
  // from the decoder and is clamped because the palette buffer holds kPaletteMaxEntries entries.
  if (load->fileType == kFileBmp && paletteBits) {
    ResultCode r = Dib_GetDecoderPalette(load->decoder, palette, entries);
    *entries = std::clamp(*entries, 0, kPaletteMaxEntries);
    return r;
  }
  // A PNG may lack a palette, so a failed read or a count of 0 falls through to a built one
  // instead of ending the load.
  if (load->fileType == kFilePng && (paletteBits || bits == 16)) {
    if (bits != 16 && Dib_GetDecoderPalette(load->decoder, palette, entries) == kResultOk && *entries > 0) {
      *entries = std::min(*entries, kPaletteMaxEntries);
      return kResultOk;
    }
    *entries = bits == 16 ? kPaletteMaxEntries : 1 << bits;
    // The built palette covers every value a sample can take: 2-bit samples get 1 << 2 = 4
    // entries. 16-bit samples get the full 256-value range of a byte because they are cut to 8
    // bits before the lookup.
    return Palette_Build(palette, *entries, 1);
  }
  return kResultOk;
}

// 3 for a pair of depths that the rows cannot be loaded as.
ResultCode PlanGeneral(DibLoad* load, int32_t sourceBits, GeneralPlan* plan) {
  const int32_t destinationBits = PixelFormat_BitsPerPixel(load->destinationFormat);
  plan->sourceBits = sourceBits;
  plan->grey16 = load->fileType == kFilePng && sourceBits == 16;
  plan->toWords = Is565(load->destinationFormat);
  if (sourceBits < 1 || sourceBits > 32) return kResultNotSupported;
  // An 8-bit destination receives the decoder's bytes unchanged, with no converter to alter the
  // depth, so the source must have 8 bits too.
  if (destinationBits == 8 && (sourceBits != 8 || plan->grey16)) return kResultNotSupported;
  return kResultOk;
}

ResultCode CreateConverter(DibLoad* load, GeneralPlan* plan, const uint8_t* palette, int32_t entries,
                           uint32_t compression) {
  // 24-bit rows are already B, G, R, and rows for an 8-bit destination are copied as they are.
  const bool needed = plan->sourceBits != 24 && PixelFormat_BitsPerPixel(load->destinationFormat) != 8;
  if (!needed) return kResultOk;
  // Conversion goes to 24 bits whatever the destination; 5:6:5 words and the other byte orders are
  // made from that later. A 16-bit grey row counts as 8-bit here because Dib_CompactBytes runs
  // before the converter.
  const uint32_t code = RowCode(plan->grey16 ? 8 : static_cast<uint32_t>(plan->sourceBits), 24);
  if (RowConverter_Create(code, 0, entries ? palette : nullptr, entries, nullptr, 0, &plan->converter) != kResultOk)
    return kResultNoMemory;
  // The channel masks of a bit-field BMP are known only to the decoder. If reading them fails, the
  // converter is already stored in the plan, so LoadGeneral still destroys it.
  if (load->fileType == kFileBmp && compression == BI_BITFIELDS) {
    uint32_t masks[kMaskCount] = {};
    ResultCode r = GetProperty(load->decoder, kCodecPropChannelMasks, masks, kCodecSizeMasks);
    if (r != kResultOk) return r;
    RowConverter_SetMasks(plan->converter, masks);
  }
  return kResultOk;
}

// Working rows: the decoded row (when it does not go to the output) and
// the 24-bit row, in one block.
ResultCode AllocateRows(DibLoad* load, GeneralPlan* plan) {
  plan->sourceStride = Image_RowStride(load->width, plan->sourceBits);
  const int64_t wide = Image_RowStride(load->width, 24);
  // Both rows share one allocation, so their sum has to fit its int32_t size.
  if (plan->sourceStride + wide > INT32_MAX) return kResultNoMemory;
  plan->sourceRow = static_cast<uint8_t*>(Plat_Alloc(load->allocator, static_cast<int32_t>(plan->sourceStride + wide)));
  if (!plan->sourceRow) return kResultNoMemory;
  plan->wideRow = plan->sourceRow + plan->sourceStride;
  return kResultOk;
}

// Takes one decoded row to its place in the output. Depending on the plan, it is read straight
// into `out`, converted from sourceRow to `out`, or passed through wideRow when words or the grey
// overlay need a 24-bit step in between.
ResultCode LoadGeneralRow(DibLoad* load, GeneralPlan* plan, uint8_t* out, int64_t outStride) {
  // Only a row that needs no further step is read straight into the bitmap.
  const bool viaSourceRow = plan->converter || plan->toWords;
  ResultCode r = viaSourceRow ? ReadRow(load, plan->sourceRow, plan->sourceStride) : ReadRow(load, out, outStride);
  if (r != kResultOk) return r;
  // Must come before the converter runs, since that was created for 8-bit input. The row is
  // shortened in place.
  if (plan->grey16) Dib_CompactBytes(plan->sourceRow, load->width);
  if (plan->toWords) {
    // A 24-bit source has no converter, so its decoded row already serves as the wide row.
    const uint8_t* wide = plan->sourceRow;
    if (plan->converter) {
      RowConverter_Run(plan->sourceRow, plan->wideRow, load->width, plan->converter);
      wide = plan->wideRow;
    }
    Dib_Bgr24To565(wide, out, load->width);
  } else if (plan->grey16) {
    RowConverter_Run(plan->sourceRow, plan->wideRow, load->width, plan->converter);
    // Black pixels leave the output alone, so in a picture with several frames the earlier frame
    // shows through them.
    Dib_OverlayNonBlack24(out, plan->wideRow, load->width);
  } else if (plan->converter) {
    RowConverter_Run(plan->sourceRow, out, load->width, plan->converter);
  }
  return kResultOk;
}

// Destinations 34, 36 and 37 were written as 35 and 39 as 38.
ResultCode FinishFormat(DibLoad* load, uint8_t* bitmap) {
  // The rows were written with blue first; this step turns the finished bitmap into the requested
  // byte or bit order.
  PixelFormat written;
  switch (load->destinationFormat) {
    case kPixelFormatRgb24:
    case kPixelFormat666High:
    case kPixelFormat666Low:
      written = kPixelFormatBgr24;
      break;
    case kPixelFormatBgr565:
      written = kPixelFormatRgb565;
      break;
    default:
      return kResultOk;
  }
  // Both sides use the same rectangle, size and row order, as in-place conversion requires. The
  // order itself does not matter here because pixels change within their own row.
  const Rect whole{0, 0, load->width, load->height};
  return Dib_ConvertRect(load->allocator, bitmap, bitmap, load->destinationFormat, written, load->width, load->height,
                         load->width, load->height, 1, 1, &whole, &whole);
}

// Owns the bitmap until every row and the final format step have succeeded; on failure it is freed
// here and *pixels is not touched.
ResultCode RunGeneral(DibLoad* load, GeneralPlan* plan, uint8_t** pixels) {
  int64_t stride;
  uint8_t* bitmap = AllocateBitmap(load, PixelFormat_BitsPerPixel(load->destinationFormat), &stride);
  if (!bitmap) return kResultNoMemory;
  const bool bottomUp = load->fileType == kFileBmp;
  // Each frame is a full set of rows decoded into the same bitmap. With height 100 and 3 frames
  // there are 300 rows, and `done` = 250 is row 50 of the third frame.
  const int64_t total = int64_t{load->height} * load->frames;
  ResultCode r = kResultOk;
  for (int64_t done = 0; r == kResultOk && done < total; ++done) {
    const auto row = static_cast<int32_t>(done % load->height);
    // The first row a BMP decoder delivers goes to the bottom of the bitmap, so the result is
    // top-down for all file types.
    r = LoadGeneralRow(load, plan, OutputRow(bitmap, stride, load, row, bottomUp), stride);
    if (r == kResultOk) r = ReportRow(load, done + 1, total);
  }
  if (r == kResultOk) r = FinishFormat(load, bitmap);
  if (r != kResultOk) {
    Plat_Free(load->allocator, bitmap);
    return r;
  }
  *pixels = bitmap;
  return kResultOk;
}

ResultCode LoadGeneral(DibLoad* load, int32_t sourceBits, uint8_t* palette, int32_t entries, uint32_t compression,
                       uint8_t** pixels) {
  // Starts zeroed so that the cleanup below can run after a failure at any step; it then receives
  // NULL for whatever was not made yet.
  GeneralPlan plan{};
  ResultCode r = PlanGeneral(load, sourceBits, &plan);
  if (r == kResultOk) r = CreateConverter(load, &plan, palette, entries, compression);
  if (r == kResultOk) r = AllocateRows(load, &plan);
  if (r == kResultOk) r = RunGeneral(load, &plan, pixels);
  RowConverter_Destroy(plan.converter);
  Plat_Free(load->allocator, plan.sourceRow);
  return r;
}

// ---------------------------------------------------------------------------
// GIF and the decoder's own bitmap header.

ResultCode LoadGif(DibLoad* load, int32_t* hasAlpha, uint8_t** pixels) {
  uint8_t record[kCodecSizePaletteInfo] = {};
  uint8_t palette[kPaletteBytes] = {};
  ResultCode r = GetProperty(load->decoder, kCodecPropTransparency, record, kCodecSizePaletteInfo);
  if (r != kResultOk) return r;
  load->width = static_cast<int32_t>(Le16(record + kGifRecordWidth));
  load->height = static_cast<int32_t>(Le16(record + kGifRecordHeight));
  // A 16-bit field cannot exceed kMaxSide, so in effect this rejects a width or height of 0.
  if (!ValidSide(load->width) || !ValidSide(load->height)) return kResultBadArgument;
  r = GetProperty(load->decoder, kCodecPropPalette, palette, kCodecSizePalette);
  if (r != kResultOk) return r;
  // A nonzero flag selects the alpha output, whose pixels are one byte larger. Otherwise the
  // picture loads as plain 8-bit indexes with a full palette.
  if (Le32(record + kGifRecordFlag) != 0) {
    *hasAlpha = 1;
    return Dib_LoadTransparentIndexed(load, palette, record[kGifRecordIndex], pixels);
  }
  return LoadGeneral(load, 8, palette, kPaletteMaxEntries, BI_RGB, pixels);
}

// Reads the picture's size and depth from the decoder's bitmap header, then sends 32-bit BMP and
// PNG pictures to Dib_LoadWithAlpha and the rest to LoadGeneral.
ResultCode LoadByHeader(DibLoad* load, int32_t* hasAlpha, uint8_t** pixels) {
  BITMAPINFOHEADER header{};
  ResultCode r = GetProperty(load->decoder, kCodecPropBitmapHeader, &header, kCodecSizeBitmapHeader);
  if (r != kResultOk) return r;
  // A negative height is refused here as well, so the row arithmetic further on can rely on
  // positive sides.
  if (!ValidSide(header.biWidth) || !ValidSide(header.biHeight)) return kResultBadArgument;
  load->width = header.biWidth;
  load->height = header.biHeight;
  const int32_t bits = header.biBitCount;
  if (load->fileType == kFilePng) {
    int32_t frames = 1;
    // `frames` may have been altered by a failed call, so it is set back to 1.
    if (GetProperty(load->decoder, kCodecPropFrameCount, &frames, kCodecSizeWord) != kResultOk) frames = 1;
    load->frames = std::max(frames, 1);  // a count of 0 still holds the one picture
  }
  // Only a PNG keeps its fourth byte as alpha; for a BMP that byte is dropped and the output has
  // the plain size of the format.
  if (bits == 32 && (load->fileType == kFilePng || load->fileType == kFileBmp)) {
    *hasAlpha = load->fileType == kFilePng ? 1 : 0;
    return Dib_LoadWithAlpha(load, *hasAlpha, pixels);
  }
  uint8_t palette[kPaletteBytes] = {};
  int32_t entries = 0;
  r = PreparePalette(load, bits, palette, &entries);
  if (r != kResultOk) return r;
  return LoadGeneral(load, bits, palette, entries, header.biCompression, pixels);
}

// ---------------------------------------------------------------------------
// 32-bit B, G, R, A rows.

void StoreColour(uint8_t* out, const uint8_t* bgra, PixelFormat format) {
  switch (format) {
    case kPixelFormatRgb24:
      out[0] = bgra[2];
      out[1] = bgra[1];
      out[2] = bgra[0];
      break;
    case kPixelFormatBgr24:
      std::memcpy(out, bgra, 3);
      break;
    case kPixelFormat666High:
    case kPixelFormat666Low:
      Dib_Pack666(out, bgra[0], bgra[1], bgra[2], format);
      break;
    // Reached for formats 38 and 39 only, since Dib_LoadWithAlpha refuses grey. The word is stored
    // low byte first: pure blue in format 38 is 0x001F, stored as 0x1F, 0x00.
    default: {
      const uint16_t w = Dib_Pack565(bgra[0], bgra[1], bgra[2], format);
      out[0] = static_cast<uint8_t>(w);
      out[1] = static_cast<uint8_t>(w >> 8);
    }
  }
}

// PNG: pixels whose four bytes are all 0 leave the output as it was.
void StoreAlphaRow(uint8_t* out, const uint8_t* source, int32_t n, PixelFormat format, int32_t outBytes,
                   bool keepAlpha) {
  // The alpha byte follows the colour bytes, at offset 2 after a 5:6:5 word.
  const int32_t colourBytes = PixelFormat_BitsPerPixel(format) / 8;
  for (int32_t i = 0; i < n; ++i, source += 4, out += outBytes) {
    // In the first frame a skipped pixel stays zero from the allocation; in later frames it keeps
    // what the earlier ones drew.
    if (keepAlpha && (source[0] | source[1] | source[2] | source[3]) == 0) continue;
    StoreColour(out, source, format);
    if (keepAlpha) out[colourBytes] = source[3];
  }
}

// ---------------------------------------------------------------------------
// Indexed rows with a transparent index.

void StoreIndexedWords(uint8_t* out, const uint8_t* indices, int32_t n, const uint16_t* words,
                       int32_t transparentIndex) {
  // Three bytes per pixel: the colour word, low byte first, then alpha. A transparent pixel still
  // gets its palette colour here, unlike in Dib_PaletteToAlphaRow, which writes only its alpha.
  for (int32_t i = 0; i < n; ++i, out += 3) {
    out[0] = static_cast<uint8_t>(words[indices[i]]);
    out[1] = static_cast<uint8_t>(words[indices[i]] >> 8);
    out[2] = indices[i] == transparentIndex ? 0 : kAlphaOpaque;
  }
}

}  // namespace

// Finds a decoder for the file type, creates it and opens it on the stream. On success the caller
// owns the decoder and must release it; on failure *decoder is NULL, unless an argument was NULL.
ResultCode Dib_OpenDecoder(ComponentManager* manager, Stream* stream, ComponentObject** decoder, uint32_t fileType) {
  if (!manager || !stream || !decoder) return kResultBadArgument;
  *decoder = nullptr;
  const FileSubType* kind = nullptr;
  for (const FileSubType& f : kFileSubTypes)
    if (f.fileType == fileType) kind = &f;
  if (!kind) return kResultFailed;
  // Zeroed so that an entry without a match reads as 0, which is tested as "no decoder" below.
  uint32_t ids[kLookupMaxMatches] = {};
  if (ComponentLookup_FindByType(manager, kMainTypeDecoder | kind->subType, ids, kLookupMaxMatches) != kResultOk)
    return kResultFailed;
  // The libjpeg-backed decoder fits into boxes; the own one only divides.
  const uint32_t id = ids[0] == kComponentJpegDecoder ? ids[1] : ids[0];
  ComponentObject* made = nullptr;
  if (id == 0 || ComponentManager_CreateComponent(manager, id, &made) != kResultOk || !made) return kResultFailed;
  // A decoder that was created but cannot open the stream is still owned here and has to be
  // released.
  if (made->table->Open(made, stream) != kResultOk) {
    ReleaseDecoder(made);
    return kResultFailed;
  }
  *decoder = made;
  return kResultOk;
}

ResultCode Dib_FitDecoderOutput(ComponentObject* decoder, int32_t* width, int32_t* height, int32_t allowEnlarge,
                                uint32_t fileType) {
  if (!decoder || !width || !height) return kResultBadArgument;
  // Permission to enlarge is set before the size request it applies to, and only for JPEG.
  if (fileType == kFileJpeg) {
    int32_t allow = allowEnlarge;
    ResultCode r = SetProperty(decoder, kCodecPropAllowEnlarge, &allow, kCodecSizeWord);
    if (r != kResultOk) return r;
  }
  // The array is read back after the call, so the caller gets the size the decoder left in it. On
  // failure *width and *height keep their values.
  int32_t size[2] = {*width, *height};
  ResultCode r = SetProperty(decoder, kCodecPropOutputSize, size, kCodecSizeSize);
  if (r != kResultOk) return r;
  *width = size[0];
  *height = size[1];
  return kResultOk;
}

// `palette` must have room for kCodecSizePalette bytes whatever the count is. The count is passed
// on as the decoder gave it, so callers limit it themselves.
ResultCode Dib_GetDecoderPalette(ComponentObject* decoder, uint8_t* palette, int32_t* count) {
  if (!decoder || !palette || !count) return kResultBadArgument;
  ResultCode r = GetProperty(decoder, kCodecPropPaletteCount, count, kCodecSizeWord);
  if (r != kResultOk) return r;
  return GetProperty(decoder, kCodecPropPalette, palette, kCodecSizePalette);
}

ResultCode Dib_LoadTransparentIndexed(DibLoad* load, const uint8_t* palette, int32_t transparentIndex,
                                      uint8_t** pixels) {
  if (!load || !palette || !pixels) return kResultBadArgument;
  const PixelFormat format = load->destinationFormat;
  if (!IsLoadableFormat(format) || format == kPixelFormatGrey8) return kResultNotSupported;
  const bool words = Is565(format);
  uint16_t table[kPaletteMaxEntries];
  // Packing the palette once turns the per-pixel work for 5:6:5 formats into a table lookup.
  for (int32_t i = 0; i < kPaletteMaxEntries; ++i) {
    const uint8_t* e = palette + i * kPaletteEntryBytes;
    table[i] = Dib_Pack565(e[0], e[1], e[2], format);
  }
  int64_t stride;
  // Alpha adds one byte to each pixel: 2 + 1 bytes for the word formats, 3 + 1 for the others.
  uint8_t* bitmap = AllocateBitmap(load, words ? 24 : 32, &stride);
  const int64_t indexStride = Image_RowStride(load->width, 8);
  auto* indices = static_cast<uint8_t*>(Plat_Alloc(load->allocator, static_cast<int32_t>(indexStride)));
  // If either allocation failed the loop is skipped, and the shared cleanup below frees the one
  // that succeeded.
  ResultCode r = bitmap && indices ? kResultOk : kResultNoMemory;
  for (int32_t row = 0; r == kResultOk && row < load->height; ++row) {
    r = ReadRow(load, indices, indexStride);
    if (r != kResultOk) break;
    uint8_t* out = OutputRow(bitmap, stride, load, row, false);
    // The format check at the top leaves only 34 to 37 for the second branch, all of which
    // Dib_PaletteToAlphaRow accepts, so its result is not tested.
    if (words)
      StoreIndexedWords(out, indices, load->width, table, transparentIndex);
    else
      Dib_PaletteToAlphaRow(out, indices, load->width, palette, format, transparentIndex);
    r = ReportRow(load, row + 1, load->height);
  }
  Plat_Free(load->allocator, indices);
  if (r != kResultOk) {
    Plat_Free(load->allocator, bitmap);
    return r;
  }
  *pixels = bitmap;
  return kResultOk;
}

// Loads 32-bit B, G, R, A rows. `keepAlpha` decides three things together: whether an alpha byte
// is stored, whether all-zero pixels are skipped, and the row order, which is bottom-up when it is
// 0.
ResultCode Dib_LoadWithAlpha(DibLoad* load, int32_t keepAlpha, uint8_t** pixels) {
  if (!load || !pixels) return kResultBadArgument;
  const PixelFormat format = load->destinationFormat;
  if (!IsLoadableFormat(format) || format == kPixelFormatGrey8) return kResultNotSupported;
  // Format 38 takes 16 / 8 = 2 bytes per pixel, or 3 with alpha.
  const int32_t outBytes = PixelFormat_BitsPerPixel(format) / 8 + (keepAlpha ? 1 : 0);
  // A PNG in 34 or 35 is decoded straight into the output rows.
  const bool straight = keepAlpha && (format == kPixelFormatRgb24 || format == kPixelFormatBgr24);
  int64_t stride;
  uint8_t* bitmap = AllocateBitmap(load, outBytes * 8, &stride);
  const int64_t sourceStride = Image_RowStride(load->width, 32);
  uint8_t* source = nullptr;
  if (!straight && sourceStride <= INT32_MAX)
    source = static_cast<uint8_t*>(Plat_Alloc(load->allocator, static_cast<int32_t>(sourceStride)));
  ResultCode r = bitmap && (straight || source) ? kResultOk : kResultNoMemory;
  const int64_t total = int64_t{load->height} * load->frames;
  for (int64_t done = 0; r == kResultOk && done < total; ++done) {
    uint8_t* out = OutputRow(bitmap, stride, load, static_cast<int32_t>(done % load->height), !keepAlpha);
    // Reading into `out` with sourceStride is right in the straight case because its output pixels
    // are also 4 bytes, which makes both strides equal.
    r = ReadRow(load, straight ? out : source, sourceStride);
    if (r != kResultOk) break;
    // The decoded order is B, G, R, A, which already matches format 35; format 34 needs red and
    // blue exchanged.
    if (straight && format == kPixelFormatRgb24) Dib_SwapRedBlue32(out, load->width);
    if (!straight) StoreAlphaRow(out, source, load->width, format, outBytes, keepAlpha != 0);
    r = ReportRow(load, done + 1, total);
  }
  Plat_Free(load->allocator, source);
  if (r != kResultOk) {
    Plat_Free(load->allocator, bitmap);
    return r;
  }
  *pixels = bitmap;
  return kResultOk;
}

ResultCode Dib_LoadFromStream(ComponentManager* manager, Stream* stream, uint32_t fileType, int32_t* width,
                              int32_t* height, PixelFormat destinationFormat, int32_t* hasAlpha, uint8_t** pixels,
                              DibProgressFn progress, void* user) {
  if (!stream) return kResultOpenFailed;
  if (!manager || !width || !height || !hasAlpha || !pixels) return kResultBadArgument;
  *pixels = nullptr;
  *hasAlpha = 0;
  if (!IsLoadableFormat(destinationFormat)) return kResultNotSupported;
  // The decoder reads from the current position, so the stream is rewound before it is opened.
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  DibLoad load{};
  load.allocator = ComponentManager_GetAllocator(manager);
  load.fileType = fileType;
  load.frames = 1;
  load.destinationFormat = destinationFormat;
  load.progress = progress;
  load.user = user;
  ResultCode r = Dib_OpenDecoder(manager, stream, &load.decoder, fileType);
  if (r != kResultOk) return r;
  // Copies keep the caller's width and height unchanged if the load fails. The final size is taken
  // from the decoder's own record or header, not from this box.
  int32_t boxWidth = *width, boxHeight = *height;
  r = Dib_FitDecoderOutput(load.decoder, &boxWidth, &boxHeight, 1, fileType);
  if (r == kResultOk)
    r = fileType == kFileGif ? LoadGif(&load, hasAlpha, pixels) : LoadByHeader(&load, hasAlpha, pixels);
  ReleaseDecoder(load.decoder);
  // LoadGif and LoadByHeader set *hasAlpha before their rows are read, so a later failure has to
  // clear it again.
  if (r != kResultOk) {
    *pixels = nullptr;
    *hasAlpha = 0;
    return r;
  }
  *width = load.width;
  *height = load.height;
  return kResultOk;
}
