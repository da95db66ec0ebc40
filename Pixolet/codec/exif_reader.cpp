#include "Pixolet/codec/exif_reader.h"

#include <cstddef>

#include "Pixolet/codec/exif_tiff.h"
#include "Pixolet/codec/jpeg_stream_io.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

using namespace pixolet_tiff;
using namespace pixolet_jpegio;

// "Exif" and two zero bytes open the body of an EXIF APP1 segment; the
// TIFF structure follows them.
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr int32_t kExifIdentifierBytes = sizeof kExifIdentifier;
// Length field plus identifier: what an APP1 length covers before the TIFF body.
constexpr int32_t kApp1Overhead = kLengthBytes + kExifIdentifierBytes;
// UserComment starts with an 8-byte character code.
constexpr uint64_t kCommentCodeBytes = 8;

constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagThumbnailOffset = 513;
constexpr uint16_t kTagThumbnailLength = 514;

// How a tag's value goes into the record.
enum class Kind {
  kText,         // owned text of size + 1 bytes; length word
  kDate,         // 20-byte text field; length word 20
  kRational,     // two 32-bit words (signed or not); presence word
  kShort,        // 16-bit field from the value word; presence word
  kWord,         // 32-bit field, the whole value word; presence word
  kBytes4,       // the value field's four bytes in file order; presence word
  kIsoSpeed,     // owned array of SHORTs; count word
  kMakerNote,    // owned bytes, zero-terminated; length word
  kUserComment,  // see ReadUserComment
  kExifPointer,  // IFD0's pointer to the EXIF IFD
};

struct TagRule {
  uint16_t tag;
  Kind kind;
  size_t field;  // offset of the record field
  size_t word;   // offset of the parse word
};

#define FIELD(f, w) offsetof(ExifInfo, f), offsetof(ExifInfo, parsed.w)

constexpr TagRule kIfd0Rules[] = {
    {270, Kind::kText, FIELD(imageDescription, imageDescriptionLength)},
    {305, Kind::kText, FIELD(software, softwareLength)},
    {33432, Kind::kText, FIELD(copyright, copyrightLength)},
    {271, Kind::kText, FIELD(make, makeLength)},
    {272, Kind::kText, FIELD(model, modelLength)},
    {274, Kind::kShort, FIELD(orientation, hasOrientation)},
    {531, Kind::kShort, FIELD(yCbCrPositioning, hasYCbCrPositioning)},
    {282, Kind::kRational, FIELD(xResolution, hasXResolution)},
    {283, Kind::kRational, FIELD(yResolution, hasYResolution)},
    {296, Kind::kWord, FIELD(resolutionUnit, hasResolutionUnit)},
    {306, Kind::kDate, FIELD(dateTime, dateTimeLength)},
    {kTagExifIfd, Kind::kExifPointer, 0, 0},
};

constexpr TagRule kExifRules[] = {
    {33434, Kind::kRational, FIELD(exposureTime, hasExposureTime)},
    {33437, Kind::kRational, FIELD(fNumber, hasFNumber)},
    {37122, Kind::kRational, FIELD(compressedBitsPerPixel, hasCompressedBitsPerPixel)},
    {37377, Kind::kRational, FIELD(shutterSpeedValue, hasShutterSpeedValue)},
    {37378, Kind::kRational, FIELD(apertureValue, hasApertureValue)},
    {37379, Kind::kRational, FIELD(brightnessValue, hasBrightnessValue)},
    {37380, Kind::kRational, FIELD(exposureBiasValue, hasExposureBiasValue)},
    {37381, Kind::kRational, FIELD(maxApertureValue, hasMaxApertureValue)},
    {37382, Kind::kRational, FIELD(subjectDistance, hasSubjectDistance)},
    {37386, Kind::kRational, FIELD(focalLength, hasFocalLength)},
    {41493, Kind::kRational, FIELD(exposureIndex, hasExposureIndex)},
    {37383, Kind::kWord, FIELD(meteringMode, hasMeteringMode)},
    {37384, Kind::kShort, FIELD(lightSource, hasLightSource)},
    {37385, Kind::kShort, FIELD(flash, hasFlash)},
    {34850, Kind::kShort, FIELD(exposureProgram, hasExposureProgram)},
    {40961, Kind::kShort, FIELD(colorSpace, hasColorSpace)},
    {40962, Kind::kShort, FIELD(pixelXDimension, hasPixelXDimension)},
    {40963, Kind::kShort, FIELD(pixelYDimension, hasPixelYDimension)},
    {36864, Kind::kBytes4, FIELD(exifVersion, hasExifVersion)},
    {37121, Kind::kBytes4, FIELD(componentsConfiguration, hasComponentsConfiguration)},
    {40960, Kind::kBytes4, FIELD(flashpixVersion, hasFlashpixVersion)},
    {36867, Kind::kDate, FIELD(dateTimeOriginal, dateTimeOriginalLength)},
    {36868, Kind::kDate, FIELD(dateTimeDigitized, dateTimeDigitizedLength)},
    {34855, Kind::kIsoSpeed, FIELD(isoSpeedRatings, isoSpeedRatingsCount)},
    {37500, Kind::kMakerNote, FIELD(makerNote, makerNoteLength)},
    {37510, Kind::kUserComment, FIELD(userComment, userCommentLength)},
};

#undef FIELD

// Writers that exchanged the two bytes of 40960-40963 give these numbers.
struct TagAlias {
  uint16_t seen;
  uint16_t meant;
};
constexpr TagAlias kExifAliases[] = {{160, 40960}, {416, 40961}, {672, 40962}, {928, 40963}};

// What a tag handler tells the directory walk.
enum class Step { kGoOn, kStop, kNoMemory };

struct Parser {
  TiffView view;
  ExifInfo* info;
  bool hasExifIfd;
  uint32_t exifIfd;
};

template <typename T>
T* FieldOf(ExifInfo* info, size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(info) + offset);
}

uint16_t LengthWord(uint64_t size) { return size > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(size); }

// A new zero-terminated copy of `size` bytes; NULL when memory runs out.
char* CopyText(const uint8_t* bytes, uint64_t size) {
  if (size >= static_cast<uint64_t>(INT32_MAX)) return nullptr;
  char* text = static_cast<char*>(Plat_Alloc(nullptr, static_cast<int32_t>(size + 1)));
  if (text == nullptr) return nullptr;
  Plat_MemCpy(text, bytes, static_cast<size_t>(size));
  text[size] = '\0';
  return text;
}

// Owned pointers are replaced, never leaked, when a tag comes twice.
template <typename T>
void Replace(T** slot, T* value) {
  Plat_Free(nullptr, *slot);
  *slot = value;
}

Step ReadText(const Parser& p, const TiffEntry& e, const TagRule& rule) {
  uint64_t at;
  if (!ValueAt(p.view, e, &at)) return Step::kStop;
  char* text = CopyText(p.view.bytes + at, e.size);
  if (text == nullptr) return Step::kNoMemory;
  Replace(FieldOf<char*>(p.info, rule.field), text);
  *FieldOf<uint16_t>(p.info, rule.word) = LengthWord(e.size);
  return Step::kGoOn;
}

// At most 19 bytes of the value, always zero-terminated inside the field.
Step ReadDate(const Parser& p, const TiffEntry& e, const TagRule& rule) {
  uint64_t at;
  if (!ValueAt(p.view, e, &at)) return Step::kStop;
  char* date = FieldOf<char>(p.info, rule.field);
  const uint64_t n = e.size < kExifDateBytes - 1 ? e.size : kExifDateBytes - 1;
  Plat_MemSet(date, 0, kExifDateBytes);
  Plat_MemCpy(date, p.view.bytes + at, static_cast<size_t>(n));
  *FieldOf<uint16_t>(p.info, rule.word) = kExifDateBytes;
  return Step::kGoOn;
}

// Numerator and denominator, each in the block's byte order. A value of
// fewer than 8 bytes holds no rational and is passed over.
Step ReadRational(const Parser& p, const TiffEntry& e, const TagRule& rule) {
  if (e.size < 8) return Step::kGoOn;
  uint64_t at;
  if (!ValueAt(p.view, e, &at)) return Step::kStop;
  uint32_t* words = FieldOf<uint32_t>(p.info, rule.field);
  words[0] = p.view.Get32(at);
  words[1] = p.view.Get32(at + 4);
  *FieldOf<uint16_t>(p.info, rule.word) = 1;
  return Step::kGoOn;
}

// Only SHORT values, copied one by one into an array of exactly count.
Step ReadIsoSpeed(const Parser& p, const TiffEntry& e, const TagRule& rule) {
  if (e.type != kTypeShort || e.count == 0) return Step::kGoOn;
  uint64_t at;
  if (!ValueAt(p.view, e, &at)) return Step::kStop;
  if (e.size >= static_cast<uint64_t>(INT32_MAX)) return Step::kStop;
  auto* values = static_cast<uint16_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(e.size)));
  if (values == nullptr) return Step::kNoMemory;
  for (uint32_t i = 0; i < e.count; ++i) values[i] = p.view.Get16(at + 2 * static_cast<uint64_t>(i));
  Replace(FieldOf<uint16_t*>(p.info, rule.field), values);
  *FieldOf<uint16_t>(p.info, rule.word) = LengthWord(e.count);
  return Step::kGoOn;
}

bool IsUnicodeCode(const uint8_t* code) {
  static constexpr char kUnicode[] = "unicode";
  for (int i = 0; i < 7; ++i) {
    const uint8_t c = code[i] >= 'A' && code[i] <= 'Z' ? static_cast<uint8_t>(code[i] + ('a' - 'A')) : code[i];
    if (c != static_cast<uint8_t>(kUnicode[i])) return false;
  }
  return code[7] == 0;
}

// The length word gets the whole size; the text is what follows the 8-byte
// character code, unless that code is "Unicode" (in any case), whose text
// is not kept. A comment shorter than its code stores only its length.
Step ReadUserComment(const Parser& p, const TiffEntry& e, const TagRule& rule) {
  uint16_t* length = FieldOf<uint16_t>(p.info, rule.word);
  if (e.size < kCommentCodeBytes) {
    *length = LengthWord(e.size);
    return Step::kGoOn;
  }
  uint64_t at;
  if (!ValueAt(p.view, e, &at)) return Step::kStop;
  *length = LengthWord(e.size);
  const uint8_t* code = p.view.bytes + at;
  if (IsUnicodeCode(code)) return Step::kGoOn;
  char* text = CopyText(code + kCommentCodeBytes, e.size - kCommentCodeBytes);
  if (text == nullptr) return Step::kNoMemory;
  Replace(FieldOf<char*>(p.info, rule.field), text);
  return Step::kGoOn;
}

Step Apply(Parser* p, const TiffEntry& e, const TagRule& rule) {
  switch (rule.kind) {
    case Kind::kText:
    case Kind::kMakerNote: return ReadText(*p, e, rule);
    case Kind::kDate: return ReadDate(*p, e, rule);
    case Kind::kRational: return ReadRational(*p, e, rule);
    case Kind::kIsoSpeed: return ReadIsoSpeed(*p, e, rule);
    case Kind::kUserComment: return ReadUserComment(*p, e, rule);
    case Kind::kShort: *FieldOf<uint16_t>(p->info, rule.field) = static_cast<uint16_t>(ValueWord(p->view, e)); break;
    case Kind::kWord: *FieldOf<uint32_t>(p->info, rule.field) = ValueWord(p->view, e); break;
    case Kind::kBytes4: Plat_MemCpy(FieldOf<uint8_t>(p->info, rule.field), p->view.bytes + e.at + kValueFieldAt, 4); break;
    case Kind::kExifPointer:
      p->hasExifIfd = true;
      p->exifIfd = ValueWord(p->view, e);
      return Step::kGoOn;
  }
  *FieldOf<uint16_t>(p->info, rule.word) = 1;
  return Step::kGoOn;
}

template <size_t N>
const TagRule* FindRule(const TagRule (&rules)[N], uint16_t tag) {
  for (const TagRule& r : rules) {
    if (r.tag == tag) return &r;
  }
  return nullptr;
}

uint16_t ExifTag(uint16_t tag) {
  for (const TagAlias& a : kExifAliases) {
    if (a.seen == tag) return a.meant;
  }
  return tag;
}

// Walks one directory; *end gets the offset just after its last entry.
template <size_t N>
Step ReadIfd(Parser* p, uint64_t offset, const TagRule (&rules)[N], bool exifIfd, uint64_t* end) {
  if (!p->view.Holds(offset, kCountBytes)) return Step::kStop;
  const uint16_t count = p->view.Get16(offset);
  for (uint16_t i = 0; i < count; ++i) {
    TiffEntry e;
    if (!ReadEntry(p->view, offset + kCountBytes + kEntryBytes * i, &e)) return Step::kStop;
    const TagRule* rule = FindRule(rules, exifIfd ? ExifTag(e.tag) : e.tag);
    if (rule == nullptr) continue;
    const Step step = Apply(p, e, *rule);
    if (step != Step::kGoOn) return step;
  }
  *end = offset + kCountBytes + kEntryBytes * count;
  return Step::kGoOn;
}

Step ParseDirectories(Parser* p) {
  if (!p->view.Holds(0, kHeaderBytes)) return Step::kStop;
  uint64_t ifd0End = 0;
  const Step step = ReadIfd(p, p->view.Get32(4), kIfd0Rules, false, &ifd0End);
  if (step != Step::kGoOn) return step;
  // The EXIF IFD is followed only when IFD0's next-IFD field begins inside the body.
  if (!p->hasExifIfd || p->exifIfd == 0 || !p->view.Holds(ifd0End, 2)) return Step::kGoOn;
  uint64_t exifEnd = 0;
  return ReadIfd(p, p->exifIfd, kExifRules, true, &exifEnd);
}

// Releases the owned pointers of a record and the record itself.
void FreeRecord(ExifInfo* r) {
  char* texts[] = {r->make,     r->model,    r->userComment,      r->extraText[0], r->extraText[1],
                   r->extraText[2], r->software, r->imageDescription, r->copyright,    r->makerNote};
  for (char* t : texts) Plat_Free(nullptr, t);
  Plat_Free(nullptr, r->isoSpeedRatings);
  Plat_Free(nullptr, r);
}

// Step 2 of the search: the byte-wise scan up to an APP1. Other APPn and
// COM segments are skipped by their length; DQT ends the search, as does
// any 0xDB byte met outside a marker. Bytes after 0xFF that are no APPn or
// COM marker are not taken as markers.
ResultCode FindApp1(Stream* stream) {
  for (;;) {
    uint8_t b;
    if (!ReadByte(stream, &b)) return kResultReadFailed;
    if (b == kMarkerDqt) return kExifNone;
    if (b != kMarkerPrefix) continue;
    if (!ReadByte(stream, &b)) return kResultReadFailed;
    if (b == kMarkerDqt) return kExifNone;
    if (b == kMarkerApp1) return kResultOk;
    if (!IsAppOrCom(b)) continue;
    int32_t length;
    if (!ReadBe16(stream, &length)) return kResultReadFailed;
    if (length < kMinSegmentLength) return kExifNone;
    if (!SeekBy(stream, length - kLengthBytes)) return kResultSeekFailed;
  }
}

// The APP1 at the stream: its body must open with the EXIF identifier.
ResultCode ReadApp1Body(Stream* stream, ExifInfo* info, int32_t parseFlag) {
  int32_t length;
  uint8_t identifier[kExifIdentifierBytes];
  if (!ReadBe16(stream, &length) || !ReadExact(stream, identifier, kExifIdentifierBytes)) return kResultReadFailed;
  if (Plat_MemCmp(identifier, kExifIdentifier, kExifIdentifierBytes) != 0) return kExifNone;
  if (length <= kApp1Overhead) return kExifNone;
  const int32_t bodyBytes = length - kApp1Overhead;
  auto* body = static_cast<uint8_t*>(Plat_Alloc(nullptr, bodyBytes));
  if (body == nullptr) return kExifNone;
  ResultCode rc = kExifNone;
  if (ReadExact(stream, body, bodyBytes) && parseFlag == 1) rc = Exif_ParseTiff(body, bodyBytes, info);
  Plat_Free(nullptr, body);
  return rc;
}

ResultCode ReadExif(Stream* stream, ExifInfo* info, int32_t parseFlag) {
  if (Stream_Seek(stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  uint8_t soi[2];
  if (!ReadExact(stream, soi, 2)) return kResultReadFailed;
  if (soi[0] != kMarkerPrefix || soi[1] != kMarkerSoi) return kExifNone;
  const ResultCode rc = FindApp1(stream);
  return rc != kResultOk ? rc : ReadApp1Body(stream, info, parseFlag);
}

// --- thumbnail locator -------------------------------------------------------

// Past the APPn segments that precede the first APP1 (fill bytes allowed
// between them); false when another marker comes first or reading fails.
bool SkipToApp1(Stream* stream) {
  uint8_t head[4];
  if (!ReadExact(stream, head, 4)) return false;
  if (head[0] != kMarkerPrefix || head[1] != kMarkerSoi || head[2] != kMarkerPrefix) return false;
  uint8_t marker = head[3];
  while (marker != kMarkerApp1) {
    if (marker < kMarkerApp0 || marker > kMarkerApp15) return false;
    int32_t length;
    if (!ReadBe16(stream, &length) || length < kMinSegmentLength) return false;
    if (!SeekBy(stream, length - kLengthBytes)) return false;
    uint8_t b;
    if (!ReadByte(stream, &b) || b != kMarkerPrefix) return false;
    while (b == kMarkerPrefix) {
      if (!ReadByte(stream, &b)) return false;
    }
    marker = b;
  }
  return true;
}

struct SegmentTiff {
  int64_t base;    // stream offset of the TIFF header
  uint64_t size;   // bytes of the TIFF body inside the segment
  bool little;
};

// IFD0's next-IFD field: the offset of IFD1 (0 when there is none or the
// structure does not fit the segment).
uint32_t ReadIfd1Offset(Stream* stream, const SegmentTiff& t) {
  uint8_t header[kHeaderBytes];
  if (!ReadExact(stream, header, kHeaderBytes)) return 0;
  const uint64_t ifd0 = Load32(header + 4, t.little);
  uint8_t bytes[4];
  if (ifd0 + kCountBytes > t.size || !SeekTo(stream, t.base + static_cast<int64_t>(ifd0))) return 0;
  if (!ReadExact(stream, bytes, kCountBytes)) return 0;
  const uint64_t entries = Load16(bytes, t.little);
  if (ifd0 + kCountBytes + kEntryBytes * entries + kNextOffsetBytes > t.size) return 0;
  if (!SeekBy(stream, static_cast<int64_t>(kEntryBytes * entries))) return 0;
  if (!ReadExact(stream, bytes, kNextOffsetBytes)) return 0;
  return Load32(bytes, t.little);
}

// The thumbnail offset from IFD1's entries: 513 sets it, a later 514 of
// value 0 cancels it.
bool FindThumbnailOffset(Stream* stream, const SegmentTiff& t, uint64_t ifd1, uint32_t* offset) {
  uint8_t bytes[kEntryBytes];
  if (!SeekTo(stream, t.base + static_cast<int64_t>(ifd1)) || !ReadExact(stream, bytes, kCountBytes)) return false;
  const uint16_t count = Load16(bytes, t.little);
  bool found = false;
  for (uint16_t i = 0; i < count; ++i) {
    if (!ReadExact(stream, bytes, kEntryBytes)) return false;
    const TiffView entryView{bytes, kEntryBytes, t.little};
    TiffEntry e;
    ReadEntry(entryView, 0, &e);
    const uint32_t value = ValueWord(entryView, e);
    if (e.tag == kTagThumbnailOffset) {
      *offset = value;
      found = true;
    } else if (e.tag == kTagThumbnailLength && value == 0) {
      found = false;
    }
  }
  return found;
}

}  // namespace

ResultCode Exif_ParseTiff(const uint8_t* bytes, int32_t length, ExifInfo* record) {
  if (record == nullptr) return kResultBadArgument;
  Plat_MemSet(record, 0, sizeof *record);
  record->valid = 1;
  Parser p{{bytes, bytes != nullptr && length > 0 ? static_cast<uint64_t>(length) : 0, false}, record, false, 0};
  if (p.view.size >= 2) p.view.little = IsLittleEndian(bytes);
  return ParseDirectories(&p) == Step::kNoMemory ? kExifNone : kResultOk;
}

ResultCode Exif_ReadFromJpeg(Stream* stream, ExifInfo** record, int32_t parseFlag) {
  if (record == nullptr) return kResultBadArgument;
  *record = nullptr;
  if (stream == nullptr) return kResultBadArgument;
  auto* info = static_cast<ExifInfo*>(Plat_Alloc(nullptr, sizeof(ExifInfo)));
  if (info == nullptr) return kResultNoMemory;
  Plat_MemSet(info, 0, sizeof *info);
  const ResultCode rc = ReadExif(stream, info, parseFlag);
  if (rc != kResultOk) {
    FreeRecord(info);
    return rc;
  }
  *record = info;
  return kResultOk;
}

void Exif_Free(ExifInfo* record) {
  if (record == nullptr || record->valid != 1) return;
  FreeRecord(record);
}

int32_t Exif_SeekThumbnail(Stream* stream) {
  if (stream == nullptr || Stream_Seek(stream, kSeekBegin, 0) != 0 || !SkipToApp1(stream)) return 0;
  int32_t length;
  uint8_t identifier[kExifIdentifierBytes];
  if (!ReadBe16(stream, &length) || !ReadExact(stream, identifier, kExifIdentifierBytes)) return 0;
  if (Plat_MemCmp(identifier, kExifIdentifier, kExifIdentifierBytes) != 0 || length <= kApp1Overhead) return 0;
  SegmentTiff t{Stream_Tell(stream), static_cast<uint64_t>(length - kApp1Overhead), false};
  uint8_t order[2];
  if (t.base < 0 || !ReadExact(stream, order, 2) || !SeekTo(stream, t.base)) return 0;
  t.little = IsLittleEndian(order);
  const uint32_t ifd1 = ReadIfd1Offset(stream, t);
  if (ifd1 == 0 || ifd1 >= t.size) return 0;
  uint32_t offset = 0;
  if (!FindThumbnailOffset(stream, t, ifd1, &offset)) return 0;
  // The thumbnail must start inside the segment's TIFF body.
  if (offset >= t.size) return 0;
  return SeekTo(stream, t.base + offset) ? 1 : 0;
}
