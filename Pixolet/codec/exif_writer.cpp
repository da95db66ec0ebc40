#include "Pixolet/codec/exif_writer.h"

#include <cstddef>

#include "Pixolet/codec/exif_tiff.h"
#include "Pixolet/codec/jpeg_stream_io.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

using namespace pixolet_tiff;

// Marker (2), length (2), "Exif" and two zero bytes (6): the TIFF header
// starts this far into the segment, and TIFF offsets count from there.
constexpr size_t kTiffStart = 10;
// IFD0 directly follows the 8-byte TIFF header.
constexpr uint32_t kIfd0Offset = 8;
// The TIFF magic number after the byte-order mark.
constexpr uint16_t kTiffMagic = 42;
// Zero bytes behind the thumbnail.
constexpr size_t kSpareBytes = 8;
// The UserComment's character code in front of its bytes.
constexpr uint8_t kAsciiCode[] = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
// Thumbnail directory values: JPEG compression, 72 pixels per inch.
constexpr uint16_t kCompressionJpeg = 6;
constexpr uint16_t kUnitInch = 2;
constexpr uint32_t kThumbnailDpi = 72;
// Largest segment: the length field counts all but the two marker bytes.
constexpr size_t kMaxSegmentBytes = pixolet_jpegio::kMaxSegmentLength + pixolet_jpegio::kMarkerBytes;
constexpr size_t kMaxEntries = 24;

constexpr bool kLittle = true;

// One directory entry as it will be written. A value of at most 4 bytes
// stands in `field`; a longer one goes to the data area, made of up to
// three pieces in this order: a rational, a prefix, a text.
struct Entry {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  uint8_t field[4];
  bool inData;
  uint8_t rational[8];
  size_t rationalBytes;
  const uint8_t* prefix;
  size_t prefixBytes;
  const uint8_t* text;
  size_t textBytes;

  size_t DataBytes() const { return inData ? rationalBytes + prefixBytes + textBytes : 0; }
};

struct Directory {
  Entry entries[kMaxEntries];
  size_t count = 0;

  Entry& Add(uint16_t tag, uint16_t type, uint32_t count_) {
    Entry& e = entries[count++];
    e = Entry{};
    e.tag = tag;
    e.type = type;
    e.count = count_;
    return e;
  }

  size_t DirectoryBytes() const { return kCountBytes + kEntryBytes * count + kNextOffsetBytes; }

  size_t DataBytes() const {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i) n += entries[i].DataBytes();
    return n;
  }

  size_t TotalBytes() const { return DirectoryBytes() + DataBytes(); }
};

void AddShort(Directory& d, uint16_t tag, uint16_t value) {
  Store16(d.Add(tag, kTypeShort, 1).field, value, kLittle);
}

// A SHORT entry whose value field holds a 32-bit record word.
void AddShortWord(Directory& d, uint16_t tag, uint32_t value) {
  Store32(d.Add(tag, kTypeShort, 1).field, value, kLittle);
}

Entry& AddLong(Directory& d, uint16_t tag, uint32_t value) {
  Entry& e = d.Add(tag, kTypeLong, 1);
  Store32(e.field, value, kLittle);
  return e;
}

// Rationals and signed rationals share the layout of two 32-bit words.
void AddRational(Directory& d, uint16_t tag, uint16_t type, uint32_t numerator, uint32_t denominator) {
  Entry& e = d.Add(tag, type, 1);
  e.inData = true;
  Store32(e.rational, numerator, kLittle);
  Store32(e.rational + 4, denominator, kLittle);
  e.rationalBytes = 8;
}

void AddRational(Directory& d, uint16_t tag, const ExifRatio& r) {
  AddRational(d, tag, kTypeRational, r.numerator, r.denominator);
}

void AddRational(Directory& d, uint16_t tag, const ExifSignedRatio& r) {
  AddRational(d, tag, kTypeSRational, static_cast<uint32_t>(r.numerator), static_cast<uint32_t>(r.denominator));
}

void AddBytes4(Directory& d, uint16_t tag, const uint8_t* bytes) {
  Plat_MemCpy(d.Add(tag, kTypeUndefined, kExifVersionBytes).field, bytes, kExifVersionBytes);
}

// Bytes of `type` with count = their length: inline when they fit the
// entry (unused bytes zero), else in the data area after `prefix`.
void AddBytes(Directory& d, uint16_t tag, uint16_t type, const uint8_t* prefix, size_t prefixBytes,
              const void* bytes, size_t length) {
  const size_t total = prefixBytes + length;
  Entry& e = d.Add(tag, type, static_cast<uint32_t>(total));
  if (total <= kInlineBytes) {
    Plat_MemCpy(e.field, bytes, length);
    return;
  }
  e.inData = true;
  e.prefix = prefix;
  e.prefixBytes = prefixBytes;
  e.text = static_cast<const uint8_t*>(bytes);
  e.textBytes = length;
}

void AddText(Directory& d, uint16_t tag, const char* text) {
  AddBytes(d, tag, kTypeAscii, nullptr, 0, text, Plat_StrLen(text));
}

bool IsSet(const char* text) { return text != nullptr && text[0] != '\0'; }

bool AnyNonZero(const uint8_t* bytes) { return (bytes[0] | bytes[1] | bytes[2] | bytes[3]) != 0; }

// IFD0 in tag order; the EXIF IFD pointer's value is patched once the
// layout is known.
void BuildIfd0(const ExifInfo& r, Directory& d) {
  if (r.imageDescription != nullptr) AddText(d, 270, r.imageDescription);
  if (IsSet(r.make)) AddText(d, 271, r.make);
  if (IsSet(r.model)) AddText(d, 272, r.model);
  if (r.orientation != 0) AddShort(d, 274, r.orientation);
  AddRational(d, 282, r.xResolution);
  AddRational(d, 283, r.yResolution);
  if (r.resolutionUnit != 0) AddShortWord(d, 296, r.resolutionUnit);
  if (r.yCbCrPositioning != 0) AddShort(d, 531, r.yCbCrPositioning);
  if (r.copyright != nullptr) AddText(d, 33432, r.copyright);
  AddLong(d, 34665, 0);
}

// The EXIF IFD in tag order. Tags written "always" carry whatever the record
// holds, zero included.
void BuildExifIfd(const ExifInfo& r, Directory& d) {
  AddRational(d, 33434, r.exposureTime);
  AddRational(d, 33437, r.fNumber);
  AddBytes4(d, 36864, r.exifVersion);
  AddBytes(d, 36867, kTypeAscii, nullptr, 0, r.dateTimeOriginal, kExifDateBytes);
  AddBytes(d, 36868, kTypeAscii, nullptr, 0, r.dateTimeDigitized, kExifDateBytes);
  if (AnyNonZero(r.componentsConfiguration)) AddBytes4(d, 37121, r.componentsConfiguration);
  AddRational(d, 37122, r.compressedBitsPerPixel);
  AddRational(d, 37377, r.shutterSpeedValue);
  AddRational(d, 37378, r.apertureValue);
  AddRational(d, 37379, r.brightnessValue);
  AddRational(d, 37380, r.exposureBiasValue);
  AddRational(d, 37381, r.maxApertureValue);
  AddRational(d, 37382, r.subjectDistance);
  if (r.meteringMode != 0) AddShortWord(d, 37383, r.meteringMode);
  if (r.lightSource != 0) AddShort(d, 37384, r.lightSource);
  if (r.flash != 0) AddShort(d, 37385, r.flash);
  AddRational(d, 37386, r.focalLength);
  if (r.makerNote != nullptr) AddBytes(d, 37500, kTypeUndefined, nullptr, 0, r.makerNote, Plat_StrLen(r.makerNote));
  if (r.userComment != nullptr) {
    AddBytes(d, 37510, kTypeUndefined, kAsciiCode, sizeof kAsciiCode, r.userComment, Plat_StrLen(r.userComment));
  }
  AddBytes4(d, 40960, r.flashpixVersion);
  if (r.colorSpace != 0) AddShort(d, 40961, r.colorSpace);
  if (r.pixelXDimension != 0) AddShort(d, 40962, r.pixelXDimension);
  if (r.pixelYDimension != 0) AddShort(d, 40963, r.pixelYDimension);
}

// IFD1 at offset t: JPEG compression, 72 dpi, and where the thumbnail lies.
void BuildIfd1(uint32_t t, uint32_t thumbnailBytes, Directory& d) {
  AddShort(d, 259, kCompressionJpeg);
  AddRational(d, 282, kTypeRational, kThumbnailDpi, 1);
  AddRational(d, 283, kTypeRational, kThumbnailDpi, 1);
  AddShort(d, 296, kUnitInch);
  AddLong(d, 513, 0);
  AddLong(d, 514, thumbnailBytes);
  // The thumbnail follows the directory and its 16 data bytes.
  Store32(d.entries[4].field, t + static_cast<uint32_t>(d.TotalBytes()), kLittle);
}

Entry* FindEntry(Directory& d, uint16_t tag) {
  for (size_t i = 0; i < d.count; ++i) {
    if (d.entries[i].tag == tag) return &d.entries[i];
  }
  return nullptr;
}

// Writes a directory at TIFF offset `at` with its data area behind it;
// answers the offset after the data.
size_t WriteDirectory(uint8_t* tiff, size_t at, const Directory& d, uint32_t next) {
  uint8_t* p = tiff + at;
  Store16(p, static_cast<uint16_t>(d.count), kLittle);
  size_t data = at + d.DirectoryBytes();
  for (size_t i = 0; i < d.count; ++i) {
    const Entry& e = d.entries[i];
    uint8_t* entry = p + kCountBytes + kEntryBytes * i;
    Store16(entry, e.tag, kLittle);
    Store16(entry + 2, e.type, kLittle);
    Store32(entry + 4, e.count, kLittle);
    if (!e.inData) {
      Plat_MemCpy(entry + kValueFieldAt, e.field, kInlineBytes);
      continue;
    }
    Store32(entry + kValueFieldAt, static_cast<uint32_t>(data), kLittle);
    Plat_MemCpy(tiff + data, e.rational, e.rationalBytes);
    data += e.rationalBytes;
    if (e.prefixBytes != 0) Plat_MemCpy(tiff + data, e.prefix, e.prefixBytes);
    data += e.prefixBytes;
    if (e.textBytes != 0) Plat_MemCpy(tiff + data, e.text, e.textBytes);
    data += e.textBytes;
  }
  Store32(p + kCountBytes + kEntryBytes * d.count, next, kLittle);
  return data;
}

struct Layout {
  Directory ifd0;
  Directory exif;
  Directory ifd1;
  size_t exifAt;   // E
  size_t ifd1At;   // T: the end of the EXIF data
  size_t segmentBytes;
};

// Counts and places everything; false when the segment would not fit its
// 16-bit length field.
bool PlanLayout(const ExifInfo& r, const uint8_t* thumbnail, size_t thumbnailBytes, Layout* l) {
  BuildIfd0(r, l->ifd0);
  BuildExifIfd(r, l->exif);
  l->exifAt = kIfd0Offset + l->ifd0.TotalBytes();
  l->ifd1At = l->exifAt + l->exif.TotalBytes();
  l->segmentBytes = kTiffStart + l->ifd1At;
  if (thumbnail != nullptr) {
    if (l->ifd1At > kMaxSegmentBytes) return false;
    BuildIfd1(static_cast<uint32_t>(l->ifd1At), static_cast<uint32_t>(thumbnailBytes), l->ifd1);
    l->segmentBytes += l->ifd1.TotalBytes() + thumbnailBytes + kSpareBytes;
  }
  if (l->segmentBytes > kMaxSegmentBytes) return false;
  Store32(FindEntry(l->ifd0, 34665)->field, static_cast<uint32_t>(l->exifAt), kLittle);
  return true;
}

void WriteSegment(const Layout& l, const uint8_t* thumbnail, size_t thumbnailBytes, uint8_t* out) {
  static constexpr uint8_t kHead[] = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'};
  Plat_MemCpy(out, kHead, sizeof kHead);
  const size_t length = l.segmentBytes - pixolet_jpegio::kMarkerBytes;
  out[2] = static_cast<uint8_t>(length >> 8);
  out[3] = static_cast<uint8_t>(length);
  uint8_t* tiff = out + kTiffStart;
  Store16(tiff + 2, kTiffMagic, kLittle);
  Store32(tiff + 4, kIfd0Offset, kLittle);
  const bool withThumbnail = thumbnail != nullptr;
  WriteDirectory(tiff, kIfd0Offset, l.ifd0, withThumbnail ? static_cast<uint32_t>(l.ifd1At) : 0);
  WriteDirectory(tiff, l.exifAt, l.exif, 0);
  if (!withThumbnail) return;
  const size_t at = WriteDirectory(tiff, l.ifd1At, l.ifd1, 0);
  if (thumbnailBytes != 0) Plat_MemCpy(tiff + at, thumbnail, thumbnailBytes);
}

}  // namespace

ResultCode Exif_BuildApp1(const ExifInfo* record, const uint8_t* thumbnail, int32_t thumbnailLength,
                          uint8_t** segment, int32_t* size) {
  if (record == nullptr || segment == nullptr || size == nullptr) return kResultBadArgument;
  if (thumbnail != nullptr && thumbnailLength < 0) return kResultBadArgument;
  *segment = nullptr;
  *size = 0;
  const size_t thumbnailBytes = thumbnail != nullptr ? static_cast<size_t>(thumbnailLength) : 0;
  Layout layout{};
  if (!PlanLayout(*record, thumbnail, thumbnailBytes, &layout)) return kResultBufferTooSmall;
  auto* out = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(layout.segmentBytes)));
  if (out == nullptr) return kResultNoMemory;
  // Zero first: unused inline bytes and the spare bytes stay 0.
  Plat_MemSet(out, 0, layout.segmentBytes);
  WriteSegment(layout, thumbnail, thumbnailBytes, out);
  *segment = out;
  *size = static_cast<int32_t>(layout.segmentBytes);
  return kResultOk;
}

ResultCode Exif_BuildSegment(const ExifInfo* record, int32_t withThumbnail, uint8_t** segment, int32_t* size) {
  static constexpr uint8_t kPlaceholder[kExifPlaceholderThumbnailBytes] = {};
  return Exif_BuildApp1(record, withThumbnail != 0 ? kPlaceholder : nullptr, withThumbnail != 0 ? kExifPlaceholderThumbnailBytes : 0,
                        segment, size);
}
