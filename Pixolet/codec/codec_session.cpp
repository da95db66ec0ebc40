/*
 * Wraps one decoder or encoder component so that its rows can be exchanged in a pixel format other
 * than its own. Opening finds a component and settles two formats, the session's and the
 * component's; while they agree, rows go straight to the component, otherwise they pass through a
 * line buffer and a PixelConverter. The buffer layout, and for reads the converter's masks and
 * palette, are set up on demand: layoutValid and converterPrepared tell whether they are current.
 * A failed open hands the half-built session to CodecSession_Destroy.
 */
#include "Pixolet/codec/codec_session.h"

#include <limits>

#include "Pixolet/codec/pixel_format.h"
#include "Pixolet/framework/component_lookup.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// The codec answer for a session without a component.
constexpr ResultCode kResultNoComponent = kResultDuplicate;
constexpr int32_t kPaletteBytes = kSessionPaletteEntries * kPaletteEntryBytes;
constexpr int32_t kMaxPlanes = 3;
// File types that no part of the system produces but that name JPEG.
constexpr FileType kFileTypeJpegAlt1 = 64;
constexpr FileType kFileTypeJpegAlt2 = 65538;
// Transparency record (0x1305): the bytes the session reads.
constexpr int32_t kTransparencyValue0 = 4;
constexpr int32_t kTransparencyValue1 = 6;
constexpr int32_t kTransparencyPaletteWord = 16;
constexpr int32_t kTransparencyFlagWord = 24;
constexpr int32_t kTransparencyIndexByte = 28;
constexpr int32_t kPaletteInfoCountWord = 8;  // 0x1302: the third word
constexpr uint8_t kWhite = 0xFF;
constexpr int32_t kOverlayDrawing = 1;

// ---- Component slots.

const CodecInterface* TableOf(const CodecSession* session) { return CodecComponent_Table(session->component); }

ResultCode GetComponentProperty(CodecSession* session, uint32_t id, void* buffer, int32_t size) {
  return TableOf(session)->GetProperty(session->component, id, buffer, size);
}

ResultCode GetComponentWord(CodecSession* session, uint32_t id, int32_t* value) {
  return GetComponentProperty(session, id, value, static_cast<int32_t>(sizeof(*value)));
}

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. The caller
// must have checked that four bytes exist there.
int32_t WordAt(const void* buffer, int32_t offset) {
  int32_t value = 0;
  Plat_MemCpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof(value));
  return value;
}

uint16_t HalfAt(const void* buffer, int32_t offset) {
  uint16_t value = 0;
  Plat_MemCpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof(value));
  return value;
}

// ---- Memory of the session's allocator.

void* AllocZero(CodecSession* session, int64_t bytes) {
  // Layout sizes are computed in 64 bits and narrowed only here; one that does not fit looks like
  // a failed allocation to the caller.
  if (bytes < 0 || bytes > std::numeric_limits<int32_t>::max()) return nullptr;
  void* block = Plat_Alloc(session->allocator, static_cast<int32_t>(bytes));
  if (block != nullptr) Plat_MemSet(block, 0, static_cast<size_t>(bytes));
  return block;
}

void FreeBlock(CodecSession* session, uint8_t** block) {
  Plat_Free(session->allocator, *block);
  *block = nullptr;
}

// Also forgets the layout, so the next call lays the buffer out afresh.
void DropLineBuffer(CodecSession* session) {
  FreeBlock(session, &session->lineBuffer);
  session->lineCapacity = 0;
  // The plane pointers point into the freed block, so they must be cleared together with it.
  for (int32_t i = 0; i < kMaxPlanes; ++i) {
    session->planes[i] = nullptr;
    session->strides[i] = 0;
  }
  session->layoutValid = 0;
}

// A palette block always holds 256 entries: property 0x1001 copies 1024
// bytes whatever the entry count is.
ResultCode FetchPalette(CodecSession* session, uint8_t** palette) {
  // An existing block is reused. The block stays in *palette even when the component refuses the
  // property, so the owner of that pointer must free it in either case.
  if (*palette == nullptr) {
    *palette = static_cast<uint8_t*>(AllocZero(session, kPaletteBytes));
    if (*palette == nullptr) return kResultNoMemory;
  }
  return GetComponentProperty(session, kCodecPropPalette, *palette, kPaletteBytes);
}

// Keeps the count within the palette block: 0 becomes 1 and 300 becomes 256.
int32_t ClampPaletteCount(int32_t count) {
  if (count < 1) return 1;
  return count > kSessionPaletteEntries ? kSessionPaletteEntries : count;
}

// ---- Open.

CodecSubType SubTypeOf(FileType type) {
  if (type == kFileTypeJpegAlt1 || type == kFileTypeJpegAlt2) return kSubTypeJpeg;
  return FileType_ToSubType(type);
}

ResultCode NewSession(ComponentManager* manager, int32_t decoder, CodecSession** session) {
  void* allocator = ComponentManager_GetAllocator(manager);
  CodecSession* s = static_cast<CodecSession*>(Plat_Alloc(allocator, sizeof(CodecSession)));
  if (s == nullptr) return kResultNoMemory;
  // The zero fill lets CodecSession_Destroy run after a failure at a later step, since null
  // pointers mark the parts that do not exist yet.
  Plat_MemSet(s, 0, sizeof(*s));
  s->manager = manager;
  s->allocator = allocator;
  s->decoder = decoder;
  *session = s;
  return kResultOk;
}

// The candidates of a lookup by type, best first; ids[] ends at a 0.
ResultCode FindCandidates(ComponentManager* manager, uint32_t mainType, FileType fileType, uint32_t* ids) {
  CodecSubType subType = SubTypeOf(fileType);
  // A file type that maps to no codec subtype ends here, before the lookup.
  if (subType == 0) return kResultNotSupported;
  if (ComponentLookup_FindByType(manager, mainType | subType, ids, kLookupMaxMatches) != kResultOk) {
    return kResultFailed;
  }
  return kResultOk;
}

// Creates and opens the candidates in turn until one opens.
ResultCode OpenFirstDecoder(CodecSession* session, Stream* stream, const uint32_t* ids) {
  // This is the answer when the list is empty.
  ResultCode last = kResultBadArgument;
  for (int32_t i = 0; i < kLookupMaxMatches && ids[i] != 0; ++i) {
    ComponentObject* component = nullptr;
    ResultCode result = ComponentManager_CreateComponent(session->manager, ids[i], &component);
    // A component that cannot be created ends the search, while one that only refuses the stream
    // gives way to the next candidate.
    if (result != kResultOk) return result;
    last = component->table->Open(component, stream);
    if (last == kResultOk) {
      session->component = component;
      return kResultOk;
    }
    // The refused component was never stored in the session, so it has to be released here;
    // CodecSession_Destroy would not find it.
    component->table->Release(component);
  }
  return last;
}

// 5:5:5 for 16-bit and 8:8:8 for 32-bit formats until the component says.
void SetDefaultMasks(CodecSession* session) {
  PixelFormatDesc desc;
  PixelFormat_Describe(session->componentFormat, &desc);
  if (desc.bits == 16) {
    // Red takes bits 10-14, green bits 5-9 and blue bits 0-4. These values hold until
    // CodecSession_GetProperty is asked for kCodecPropChannelMasks and copies the component's own
    // masks.
    session->masks[0] = 0x7C00;
    session->masks[1] = 0x3E0;
    session->masks[2] = 0x1F;
  } else if (desc.bits == 32) {
    session->masks[0] = 0xFF0000;
    session->masks[1] = 0xFF00;
    session->masks[2] = 0xFF;
  }
}

ResultCode ReadDecoderSetup(CodecSession* session) {
  int32_t frames = 0;
  // It is enough that the component answers this property; the number of frames itself is not
  // used.
  if (GetComponentWord(session, kCodecPropFrameCount, &frames) == kResultOk) session->multiFrame = 1;
  int32_t format = 0;
  ResultCode result = GetComponentWord(session, kCodecPropOutputFormat, &format);
  if (result != kResultOk) return result;
  session->componentFormat = static_cast<PixelFormat>(format);
  // Equal formats mean that no converter is needed, so reads go directly to the component until
  // SetSessionFormat chooses another format.
  session->sessionFormat = session->componentFormat;
  SetDefaultMasks(session);
  int32_t count = 0;
  // The palette count is optional and a refusal is no error. Once a count of at least 1 is
  // reported, however, a palette that cannot be fetched makes the open fail.
  if (GetComponentWord(session, kCodecPropPaletteCount, &count) == kResultOk && count >= 1) {
    session->paletteCount = ClampPaletteCount(count);
    return FetchPalette(session, &session->palette);
  }
  return kResultOk;
}

// Descriptors of both formats and a converter from `source` to
// `destination` over the two rectangles; NULL when none can be made.
PixelConverter* MakeConverter(CodecSession* session, PixelFormat destination, PixelFormat source, const Rect& rect,
                              PixelFormatDesc* destinationDesc, PixelFormatDesc* sourceDesc) {
  if (PixelFormat_Describe(destination, destinationDesc) != kResultOk ||
      PixelFormat_Describe(source, sourceDesc) != kResultOk) {
    return nullptr;
  }
  // Both sides get the same rectangle, so pixels map one to one without scaling. The destination
  // comes before the source in the argument list.
  return PixelConverter_Create(&session->options, &rect, destinationDesc, &rect, sourceDesc);
}

ResultCode OpenEncoderComponent(CodecSession* session, EncoderOpenParams* params, uint32_t id) {
  // The component goes straight into the session, so the failure paths below can simply return and
  // leave its release to CodecSession_Destroy.
  ResultCode result = ComponentManager_CreateComponent(session->manager, id, &session->component);
  if (result != kResultOk) return result;
  session->sessionFormat = params->format;
  session->componentFormat = params->format;
  PixelFormat accepted = params->format;
  // The format is offered before Open, and the component may write back one it prefers. If the
  // caller has kPixelFormatRgb565 rows and the answer is kPixelFormatBgr24, sessionFormat stays
  // 565, componentFormat and the caller's params become Bgr24, and a converter is made below. A
  // refusal keeps the requested format and leaves the decision to Open.
  if (TableOf(session)->SetProperty(session->component, kCodecPropInputFormat, &accepted,
                                    static_cast<int32_t>(sizeof(accepted))) == kResultOk) {
    session->componentFormat = accepted;
    params->format = accepted;
  }
  result = session->component->table->Open(session->component, params);
  if (result != kResultOk) return result;
  if (session->componentFormat == session->sessionFormat) return kResultOk;
  const Rect picture = {0, 0, params->width, params->height};
  // For an encoder the component's format is the destination and the caller's the source, the
  // reverse of SetSessionFormat.
  session->converter = MakeConverter(session, session->componentFormat, session->sessionFormat, picture,
                                     &session->componentDesc, &session->sessionDesc);
  return session->converter != nullptr ? kResultOk : kResultNotSupported;
}

// ---- Properties.

ResultCode GetPaletteInfo(CodecSession* session, void* buffer, int32_t size) {
  // The caller gets the component's description unchanged; the rest of the method brings the
  // session's own palette up to date with it.
  ResultCode result = GetComponentProperty(session, kCodecPropPaletteInfo, buffer, size);
  if (result != kResultOk || size < kPaletteInfoCountWord + 4) return result;
  const int32_t count = WordAt(buffer, kPaletteInfoCountWord);
  if (count == 0) return kResultOk;
  uint8_t* fresh = nullptr;
  result = FetchPalette(session, &fresh);
  // fresh is null only when its allocation failed, and then the old palette stays in use.
  if (fresh == nullptr) return result;
  FreeBlock(session, &session->palette);
  session->palette = fresh;
  session->paletteCount = ClampPaletteCount(count);
  // The converter still has the former palette, so the next converted read must hand over the new
  // one.
  session->converterPrepared = 0;
  return result;
}

ResultCode GetTransparency(CodecSession* session, void* buffer, int32_t size) {
  ResultCode result = GetComponentProperty(session, kCodecPropTransparency, buffer, size);
  // The furthest field read below is the byte at offset 28, so a record of 32 bytes covers them
  // all.
  if (result != kResultOk || size < kCodecSizePaletteInfo) return result;
  session->transparencyValues[0] = HalfAt(buffer, kTransparencyValue0);
  session->transparencyValues[1] = HalfAt(buffer, kTransparencyValue1);
  DropLineBuffer(session);
  session->transparent = WordAt(buffer, kTransparencyFlagWord);
  if (session->transparent != 0) {
    session->transparentIndex = static_cast<const uint8_t*>(buffer)[kTransparencyIndexByte];
  }
  session->converterPrepared = 0;
  // A zero here means that there is no separate transparency palette. Freeing the old one makes
  // PrepareConverter fall back to the session's palette.
  if (WordAt(buffer, kTransparencyPaletteWord) == 0) {
    FreeBlock(session, &session->transparencyPalette);
    return result;
  }
  return FetchPalette(session, &session->transparencyPalette);
}

// A new converter first: when it cannot be made the session stays as it was.
ResultCode SetSessionFormat(CodecSession* session, PixelFormat format) {
  PixelConverter* converter = nullptr;
  // MakeConverter fills these copies, and the session takes them over only after the converter
  // exists.
  PixelFormatDesc sessionDesc = session->sessionDesc;
  PixelFormatDesc componentDesc = session->componentDesc;
  // When the requested format is the component's own, converter stays null, which puts ReadRows
  // back on the direct path.
  if (format != session->componentFormat) {
    // The real rectangles come with each run.
    const Rect unit = {0, 0, 1, 1};
    converter = MakeConverter(session, format, session->componentFormat, unit, &sessionDesc, &componentDesc);
    if (converter == nullptr) return kResultNotSupported;
    PixelConverter_SetMasks(converter, session->masks);
    // The overlay mode may have been set while there was no converter, so the stored value is
    // applied to each new one.
    PixelConverter_SetMode(converter, session->overlayMode);
  }
  PixelConverter_Destroy(session->converter);
  session->converter = converter;
  session->sessionFormat = format;
  session->sessionDesc = sessionDesc;
  session->componentDesc = componentDesc;
  // The new converter has no palette yet; clearing this flag makes the next read supply it.
  session->converterPrepared = 0;
  // The number of session planes depends on the session format and is worked out again with the
  // layout.
  session->layoutValid = 0;
  return kResultOk;
}

// ---- Rows.

// At the first run of a converter: the masks, and the palette with its
// transparent entry made white. An index beyond the palette is ignored.
void PrepareConverter(CodecSession* session) {
  if (session->converterPrepared) return;
  PixelConverter_SetMasks(session->converter, session->masks);
  uint8_t* palette = session->transparencyPalette != nullptr ? session->transparencyPalette : session->palette;
  if (palette != nullptr) {
    // A count of 0 means that none was reported, so the whole block is offered.
    const int32_t entries = session->paletteCount > 0 ? session->paletteCount : kSessionPaletteEntries;
    if (session->transparent != 0 && session->transparentIndex < entries) {
      // Overwrites blue, green and red and leaves the fourth byte: index 5 changes bytes 20 to 22.
      // The change is made in the session's own copy and lasts until the palette is fetched again.
      Plat_MemSet(palette + session->transparentIndex * kPaletteEntryBytes, kWhite, 3);
    }
    PixelConverter_SetPalettes(session->converter, palette, entries, nullptr, 0);
  }
  session->converterPrepared = 1;
}

ResultCode EnsureLayout(CodecSession* session) {
  // One row is enough for the row-by-row paths; for a component that works on the whole region,
  // LayoutLines replaces the 1 with the region's height.
  return session->layoutValid ? kResultOk : CodecSession_LayoutLines(session, 1);
}

// Chroma rows of planar formats: plane row = picture row >> shift.
int32_t VerticalShiftOf(PixelFormat format, int32_t plane) {
  if (plane == 0) return 0;
  return format == kPixelFormatYCbCr420 || format == kPixelFormatYCbCr420Alt || format == kPixelFormatYCbCr440 ? 1
                                                                                                               : 0;
}

// The caller's planes at picture row `row`, when planes[] holds row `base`.
void PlanesAtRow(const CodecSession* session, const uint8_t* const* planes, const int32_t* strides, int32_t base,
                 int32_t row, const uint8_t** out) {
  const int32_t count = session->sessionPlanes > 1 ? session->sessionPlanes : 1;
  for (int32_t i = 0; i < kMaxPlanes; ++i) {
    if (i >= count) {
      out[i] = nullptr;
      continue;
    }
    const int32_t shift = VerticalShiftOf(session->sessionFormat, i);
    // Both rows are shifted before subtracting, because the distance depends on where the base
    // lies. For 4:2:0 with base 3 and row 6, luma moves 3 rows and chroma (6 >> 1) - (3 >> 1) = 2,
    // whereas (6 - 3) >> 1 would give 1.
    out[i] = planes[i] + static_cast<int64_t>((row >> shift) - (base >> shift)) * strides[i];
  }
}

ResultCode ReadWholeRegion(CodecSession* session, uint8_t* const* planes, const int32_t* strides, int32_t* firstRow,
                           int32_t* count) {
  // The caller's *count is not consulted on entry: its planes must have room for regionHeight
  // rows.
  int32_t rows = session->regionHeight;
  ResultCode result = TableOf(session)->ReadRows(session->component, session->planes, session->strides, firstRow, &rows);
  // Marked stale whether or not the read worked, so that the next call asks the component for its
  // region again and sees a changed source rectangle.
  session->layoutValid = 0;
  if (result != kResultOk) return result;
  const Rect rect = {0, 0, session->regionWidth, session->regionHeight};
  *count = rows;
  return PixelConverter_Run(session->converter, planes, &rect, strides, &rect, session->planes, session->strides);
}

void SwitchToOverlayOnSecondFrame(CodecSession* session, int32_t row) {
  if (!session->multiFrame || row != 0) return;
  // Row 0 marks the start of a frame. The first frame is drawn normally; the counter reaches 2 at
  // the second one, and since it only grows, the switch is made once per session.
  ++session->frameCounter;
  if (session->frameCounter == 2) PixelConverter_SetOverlay(session->converter, kOverlayDrawing);
}

ResultCode ReadRowByRow(CodecSession* session, uint8_t* const* planes, const int32_t* strides, int32_t* firstRow,
                        int32_t* count) {
  const int32_t wanted = *count;
  const int32_t planeCount = session->sessionPlanes > 1 ? session->sessionPlanes : 1;
  // The cursors are copies, so the caller's array of plane pointers stays as it was while they
  // advance.
  uint8_t* cursor[kMaxPlanes] = {planes[0], planeCount > 1 ? planes[1] : nullptr, planeCount > 2 ? planes[2] : nullptr};
  int32_t delivered = 0;
  ResultCode result = kResultOk;
  for (int32_t k = 0; k < wanted; ++k) {
    // Clears what the previous row left in the first plane, so that bytes the component does not
    // write read as 0.
    Plat_MemSet(session->planes[0], 0, static_cast<size_t>(session->strides[0]));
    int32_t first = 0;
    int32_t one = 1;
    result = TableOf(session)->ReadRows(session->component, session->planes, session->strides, &first, &one);
    // A component that succeeds without delivering a row ends the loop, and the caller sees a
    // success with a smaller *count.
    if (result != kResultOk || one <= 0) break;
    // *firstRow describes the first row of this call and stays untouched when none arrives.
    if (k == 0) *firstRow = first;
    // This comes before the conversion so that row 0 of the second frame is already drawn as an
    // overlay.
    SwitchToOverlayOnSecondFrame(session, first);
    const Rect rect = {0, 0, session->regionWidth, one};
    result = PixelConverter_Run(session->converter, cursor, &rect, strides, &rect, session->planes, session->strides);
    if (result != kResultOk) break;
    for (int32_t i = 0; i < planeCount; ++i) cursor[i] += static_cast<int64_t>(strides[i]) * one;
    delivered += one;
  }
  *count = delivered;
  return result;
}

ResultCode WriteWholeRegion(CodecSession* session, const uint8_t* const* planes, const int32_t* strides,
                            int32_t* count) {
  // The whole picture is converted at once, so the caller's planes must hold regionHeight rows
  // whatever *count says on entry.
  const Rect rect = {0, 0, session->regionWidth, session->regionHeight};
  ResultCode result =
      PixelConverter_Run(session->converter, session->planes, &rect, session->strides, &rect, planes, strides);
  session->layoutValid = 0;
  if (result != kResultOk) return result;
  int32_t rows = session->regionHeight;
  const uint8_t* const* linePlanes = session->planes;
  result = TableOf(session)->WriteRows(session->component, linePlanes, session->strides, &rows);
  *count = rows;
  return result;
}

// Row r of the picture: the converter reads band {0, r, width, r + 1} of
// the caller's planes and fills that row in the line buffer.
ResultCode WriteRowByRow(CodecSession* session, const uint8_t* const* planes, const int32_t* strides,
                         int32_t* count) {
  const int32_t wanted = *count;
  // encodedRows runs on across calls, and planes[] must begin at that row. After a call that took
  // 10 rows, the next one has to pass planes that start at picture row 10.
  const int32_t base = session->encodedRows;
  int32_t taken = 0;
  ResultCode result = kResultOk;
  for (int32_t k = 0; k < wanted; ++k) {
    const int32_t row = session->encodedRows;
    const Rect rect = {0, row, session->regionWidth, row + 1};
    const uint8_t* source[kMaxPlanes];
    PlanesAtRow(session, planes, strides, base, row, source);
    result = PixelConverter_Run(session->converter, session->planes, &rect, session->strides, &rect, source, strides);
    if (result != kResultOk) break;
    int32_t one = 1;
    const uint8_t* const* linePlanes = session->planes;
    result = TableOf(session)->WriteRows(session->component, linePlanes, session->strides, &one);
    // Rows the component did not take are not counted, so the same picture row comes up again in
    // the next call. *count is stored after an error too and tells how many rows went through
    // before it.
    if (result != kResultOk || one <= 0) break;
    taken += one;
    session->encodedRows += one;
  }
  *count = taken;
  return result;
}

int64_t LineStride(PixelFormat format, int32_t planes, int32_t width) {
  // Each plane of a planar format has one byte per sample and gets the full picture width, even
  // where its chroma is narrower.
  const int64_t bits = planes > 1 ? 8 : PixelFormat_SampleBits(format);
  // Rounds up to a multiple of four bytes: 24 bits at width 5 are 120 bits, (120 + 31) / 32 is 4,
  // and the stride is 16.
  return (bits * width + 31) / 32 * 4;
}

}  // namespace

ResultCode CodecSession_OpenDecoder(ComponentManager* manager, Stream* stream, uint32_t componentId,
                                    CodecSession** session) {
  if (manager == nullptr || stream == nullptr || session == nullptr) return kResultBadArgument;
  *session = nullptr;
  CodecSession* s = nullptr;
  ResultCode result = NewSession(manager, 1, &s);
  if (result != kResultOk) return result;
  // The remaining elements are zero, so a given id forms a list with a single candidate and the
  // loop in OpenFirstDecoder serves both cases.
  uint32_t ids[kLookupMaxMatches] = {componentId};
  if (componentId == 0) {
    FileType type = kFileTypeUnknown;
    result = FileType_GetInfo(stream, &type, nullptr, nullptr);
    if (result == kResultOk) result = FindCandidates(manager, kMainTypeDecoder, type, ids);
  }
  if (result == kResultOk) result = OpenFirstDecoder(s, stream, ids);
  if (result == kResultOk) result = ReadDecoderSetup(s);
  // Failures from the type detection to the setup meet here. The caller's pointer is still null,
  // and Destroy releases the component if one was opened.
  if (result != kResultOk) {
    CodecSession_Destroy(s);
    return result;
  }
  *session = s;
  return kResultOk;
}

ResultCode CodecSession_OpenEncoder(ComponentManager* manager, EncoderOpenParams* params, FileType fileType,
                                    uint32_t componentId, CodecSession** session) {
  if (manager == nullptr || params == nullptr || session == nullptr) return kResultBadArgument;
  *session = nullptr;
  CodecSession* s = nullptr;
  ResultCode result = NewSession(manager, 0, &s);
  if (result != kResultOk) return result;
  uint32_t ids[kLookupMaxMatches] = {componentId};
  if (componentId == 0) {
    result = FindCandidates(manager, kMainTypeEncoder, fileType, ids);
    // Only the first candidate is tried for an encoder, unlike for a decoder, so an empty list
    // must be caught before id 0 is used to create a component.
    if (result == kResultOk && ids[0] == 0) result = kResultNotSupported;
  }
  if (result == kResultOk) result = OpenEncoderComponent(s, params, ids[0]);
  if (result != kResultOk) {
    CodecSession_Destroy(s);
    return result;
  }
  *session = s;
  return kResultOk;
}

ResultCode CodecSession_GetProperty(CodecSession* session, uint32_t id, void* buffer, int32_t size) {
  if (session == nullptr || buffer == nullptr || size <= 3) return kResultBadArgument;
  // Answered by the session, because the component knows only its own format.
  if (id == kSessionPropFormat) {
    Plat_MemCpy(buffer, &session->sessionFormat, sizeof(session->sessionFormat));
    return kResultOk;
  }
  if (session->component == nullptr) return kResultBadArgument;
  switch (id) {
    case kCodecPropPaletteInfo:
      return GetPaletteInfo(session, buffer, size);
    case kCodecPropTransparency:
      return GetTransparency(session, buffer, size);
    case kCodecPropChannelMasks: {
      ResultCode result = GetComponentProperty(session, id, buffer, size);
      // The masks are kept as well as returned, and the next converted read passes them on.
      // Palette and transparency queries likewise refresh the session's copies, so these reads do
      // change state.
      if (result == kResultOk && session->decoder && size >= kCodecSizeMasks) {
        Plat_MemCpy(session->masks, buffer, sizeof(session->masks));
        session->converterPrepared = 0;
      }
      return result;
    }
    default:
      return GetComponentProperty(session, id, buffer, size);
  }
}

ResultCode CodecSession_SetProperty(CodecSession* session, uint32_t id, void* data, int32_t size) {
  if (session == nullptr || size <= 0) return kResultBadArgument;
  // A missing component is reported ahead of missing data, with a code of its own.
  if (session->component == nullptr) return kResultNoComponent;
  if (data == nullptr) return kResultBadArgument;
  switch (id) {
    case kSessionPropFormat:
      if (!session->decoder) return kResultNotSupported;
      if (size < kCodecSizeWord) return kResultBadArgument;
      return SetSessionFormat(session, static_cast<PixelFormat>(WordAt(data, 0)));
    case kSessionPropOverlayMode:
      if (size != 1) return kResultBadArgument;
      // The mode is stored even without a converter; SetSessionFormat passes it to the one it
      // creates later.
      session->overlayMode = *static_cast<const uint8_t*>(data);
      if (session->converter != nullptr) PixelConverter_SetMode(session->converter, session->overlayMode);
      return kResultOk;
    default:
      // The component may write a corrected value back into data, so the caller's buffer must be
      // writable.
      return TableOf(session)->SetProperty(session->component, id, data, size);
  }
}

// Works out the region size from the component, then cuts one block into equally large planes for
// rows lines. It must run again after a format change, which clears layoutValid.
ResultCode CodecSession_LayoutLines(CodecSession* session, int32_t rows) {
  if (session == nullptr || session->component == nullptr) return kResultBadArgument;
  session->componentPlanes = PixelFormat_Planes(session->componentFormat);
  session->sessionPlanes = PixelFormat_Planes(session->sessionFormat);
  int32_t mode = 0;
  // A component that does not answer the row mode is treated as working row by row.
  const bool whole = GetComponentWord(session, kCodecPropRowMode, &mode) == kResultOk && mode == kCodecRowModeWhole;
  int32_t size[2] = {0, 0};
  ResultCode result = kResultOk;
  if (session->decoder && whole) {
    Rect region = {0, 0, 0, 0};
    // A whole-region decoder is measured by its source rectangle; other decoders are measured by
    // the output size, or by the image size when they have no output size.
    result = GetComponentProperty(session, kCodecPropSourceRect, &region, kCodecSizeRect);
    size[0] = region.right - region.left;
    size[1] = region.bottom - region.top;
  } else if (session->decoder) {
    result = GetComponentProperty(session, kCodecPropOutputSize, size, kCodecSizeSize);
    if (result != kResultOk) result = GetComponentProperty(session, kCodecPropImageSize, size, kCodecSizeSize);
  } else {
    result = GetComponentProperty(session, kCodecPropImageSize, size, kCodecSizeSize);
  }
  if (result != kResultOk) return result;
  session->regionWidth = size[0];
  session->regionHeight = size[1];
  session->wholeRegion = whole ? 1 : 0;
  // The requested row count matters only for row-by-row components.
  if (whole) rows = session->regionHeight;
  if (rows < 1) rows = 1;
  const int32_t planes = session->componentPlanes > 1 ? session->componentPlanes : 1;
  const int64_t stride = LineStride(session->componentFormat, session->componentPlanes, session->regionWidth);
  // Three planes of 100 samples and 50 rows have a stride of 100 and take 15000 bytes, with the
  // planes starting at 0, 5000 and 10000.
  const int64_t bytes = static_cast<int64_t>(planes) * rows * stride;
  // Refused before the old buffer is touched. Strides, the capacity and the allocation size are
  // kept in 32 bits.
  if (stride < 0 || stride > std::numeric_limits<int32_t>::max() || bytes > std::numeric_limits<int32_t>::max()) {
    return kResultNoMemory;
  }
  // The block only grows here: a smaller layout reuses the existing one, with its old contents.
  if (session->lineCapacity < bytes || session->lineBuffer == nullptr) {
    DropLineBuffer(session);
    // An empty region still gets one byte, so a null lineBuffer can only mean that there is no
    // buffer.
    session->lineBuffer = static_cast<uint8_t*>(AllocZero(session, bytes > 0 ? bytes : 1));
    if (session->lineBuffer == nullptr) return kResultNoMemory;
    session->lineCapacity = static_cast<int32_t>(bytes);
  }
  for (int32_t i = 0; i < kMaxPlanes; ++i) {
    session->planes[i] = i < planes ? session->lineBuffer + i * rows * stride : nullptr;
    session->strides[i] = i < planes ? static_cast<int32_t>(stride) : 0;
  }
  session->layoutValid = 1;
  return kResultOk;
}

ResultCode CodecSession_ReadRows(CodecSession* session, uint8_t* const* planes, const int32_t* strides,
                                 int32_t* firstRow, int32_t* count) {
  if (session == nullptr || session->component == nullptr) return kResultNoComponent;
  if (session->converter == nullptr) {
    // Without a converter the arguments go to the component as they are; the null checks below
    // protect only the converting path.
    return TableOf(session)->ReadRows(session->component, planes, strides, firstRow, count);
  }
  if (planes == nullptr || strides == nullptr || firstRow == nullptr || count == nullptr) return kResultBadArgument;
  PrepareConverter(session);
  ResultCode result = EnsureLayout(session);
  if (result == kResultOk) {
    result = session->wholeRegion ? ReadWholeRegion(session, planes, strides, firstRow, count)
                                  : ReadRowByRow(session, planes, strides, firstRow, count);
  }
  // Large buffers are given back after each call, also after a failed one. Dropping them clears
  // layoutValid, so the next call builds the layout anew.
  if (session->lineCapacity > kSessionLineBufferKeepBytes) DropLineBuffer(session);
  return result;
}

ResultCode CodecSession_WriteRows(CodecSession* session, const uint8_t* const* planes, const int32_t* strides,
                                  int32_t* count) {
  if (session == nullptr || session->component == nullptr) return kResultBadArgument;
  if (session->converter == nullptr) {
    ResultCode result = TableOf(session)->WriteRows(session->component, planes, strides, count);
    // The direct path counts rows as well, which keeps encodedRows equal to the number of rows the
    // component has accepted.
    if (result == kResultOk && count != nullptr) session->encodedRows += *count;
    return result;
  }
  if (planes == nullptr || strides == nullptr || count == nullptr) return kResultBadArgument;
  // Each row path needs valid planes and strides, and wholeRegion itself is set by the layout, so
  // this has to precede the choice below.
  ResultCode result = EnsureLayout(session);
  if (result != kResultOk) return result;
  return session->wholeRegion ? WriteWholeRegion(session, planes, strides, count)
                              : WriteRowByRow(session, planes, strides, count);
}

ResultCode CodecSession_Destroy(CodecSession* session) {
  if (session == nullptr) return kResultBadArgument;
  ResultCode result = kResultOk;
  if (session->component != nullptr) {
    ResultCode released = session->component->table->Release(session->component);
    // The release result of an encoder becomes the answer, while that of a decoder is dropped. The
    // session's memory is freed in both cases.
    if (!session->decoder) result = released;
  }
  PixelConverter_Destroy(session->converter);
  DropLineBuffer(session);
  FreeBlock(session, &session->palette);
  FreeBlock(session, &session->transparencyPalette);
  // The record goes last, because the steps above still read their pointers and the allocator from
  // it.
  Plat_Free(session->allocator, session);
  return result;
}
