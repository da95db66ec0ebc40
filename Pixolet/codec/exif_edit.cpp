#include "Pixolet/codec/exif_edit.h"

#include "Pixolet/codec/exif_tiff.h"
#include "Pixolet/codec/jpeg_stream_io.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

using namespace pixolet_tiff;
using pixolet_jpegio::kMarkerApp1;
using pixolet_jpegio::kMarkerPrefix;
using pixolet_jpegio::kMaxSegmentLength;

// Marker and length in front of every segment.
constexpr uint64_t kSegmentHead = 4;
// The TIFF header lies 10 bytes into the segment, behind "Exif" and two
// zero bytes.
constexpr uint64_t kTiffStart = 10;
constexpr uint8_t kExifIdentifier[] = {'E', 'x', 'i', 'f', 0, 0};

constexpr uint16_t kTagExifIfd = 34665;
constexpr uint16_t kTagPixelX = 40962;
constexpr uint16_t kTagPixelY = 40963;
constexpr uint16_t kTagThumbnailOffset = 513;
constexpr uint16_t kTagThumbnailLength = 514;

uint64_t SegmentLength(const uint8_t* segment) { return static_cast<uint64_t>(segment[2] << 8 | segment[3]); }

// The first APP1 "Exif" segment of the buffer as a TIFF view bounded by the
// segment's end; false when the walk leaves the buffer, meets a segment
// that does not start with 0xFF, or the APP1 is not "Exif".
bool FindExifTiff(const uint8_t* bytes, uint64_t size, uint64_t* segment, TiffView* view) {
  uint64_t at = 0;
  while (at + kSegmentHead <= size) {
    if (bytes[at] != kMarkerPrefix) return false;
    if (bytes[at + 1] == kMarkerApp1) break;
    at += SegmentLength(bytes + at) + 2;
  }
  if (at + kSegmentHead > size) return false;
  uint64_t end = at + 2 + SegmentLength(bytes + at);
  if (end > size) end = size;
  if (end < at + kTiffStart + kHeaderBytes) return false;
  if (Plat_MemCmp(bytes + at + kSegmentHead, kExifIdentifier, sizeof kExifIdentifier) != 0) return false;
  *segment = at;
  *view = TiffView{bytes + at + kTiffStart, end - at - kTiffStart, IsLittleEndian(bytes + at + kTiffStart)};
  return true;
}

// IFD0's next-IFD offset (IFD1); 0 when IFD0 does not fit the view.
uint32_t Ifd1Offset(const TiffView& v) {
  const uint64_t ifd0 = v.Get32(4);
  if (!v.Holds(ifd0, kCountBytes)) return 0;
  const uint64_t next = ifd0 + kCountBytes + kEntryBytes * v.Get16(ifd0);
  return v.Holds(next, kNextOffsetBytes) ? v.Get32(next) : 0;
}

// Where IFD1 says the old thumbnail starts, and the 514 entry when there
// is one.
struct ThumbnailSlot {
  uint64_t start;     // TIFF offset of the old thumbnail
  uint64_t lengthAt;  // TIFF offset of the 514 entry; 0 when none
  uint16_t lengthType;
};

bool FindThumbnailSlot(const TiffView& v, ThumbnailSlot* slot) {
  const uint64_t ifd1 = Ifd1Offset(v);
  if (ifd1 == 0 || !v.Holds(ifd1, kCountBytes)) return false;
  const uint16_t count = v.Get16(ifd1);
  if (count == 0) return false;
  bool found = false;
  *slot = ThumbnailSlot{};
  for (uint16_t i = 0; i < count; ++i) {
    TiffEntry e;
    if (!ReadEntry(v, ifd1 + kCountBytes + kEntryBytes * i, &e)) return false;
    if (e.tag == kTagThumbnailOffset) {
      slot->start = ValueWord(v, e);
      found = true;
    } else if (e.tag == kTagThumbnailLength) {
      slot->lengthAt = e.at;
      slot->lengthType = e.type;
    }
  }
  // The old thumbnail lies behind IFD1 and inside the segment.
  const uint64_t ifd1End = ifd1 + kCountBytes + kEntryBytes * count + kNextOffsetBytes;
  return found && slot->start >= ifd1End && slot->start <= v.size;
}

void StoreValue(uint8_t* field, uint16_t type, uint32_t value, bool little) {
  if (type == kTypeShort) {
    Store16(field, static_cast<uint16_t>(value), little);
  } else if (type == kTypeLong) {
    Store32(field, value, little);
  }
}

}  // namespace

ResultCode Exif_InsertThumbnail(uint8_t** buffer, int32_t* size, const uint8_t* thumbnail, int32_t thumbnailLength) {
  if (buffer == nullptr || *buffer == nullptr || size == nullptr || *size < 0 || thumbnailLength < 0) {
    return kResultBadArgument;
  }
  if (thumbnail == nullptr && thumbnailLength != 0) return kResultBadArgument;
  const uint8_t* old = *buffer;
  const uint64_t oldSize = static_cast<uint64_t>(*size);
  uint64_t segment = 0;
  TiffView view{};
  ThumbnailSlot slot{};
  if (!FindExifTiff(old, oldSize, &segment, &view) || !FindThumbnailSlot(view, &slot)) return kResultNotSupported;
  const uint64_t tiff = segment + kTiffStart;
  const uint64_t head = tiff + slot.start;  // bytes kept in front of the thumbnail
  const uint64_t length = head - segment - 2 + static_cast<uint64_t>(thumbnailLength);
  if (length > kMaxSegmentLength) return kResultBufferTooSmall;
  const uint64_t tailAt = tiff + view.size;  // the segment's end (within the buffer)
  const uint64_t newSize = head + static_cast<uint64_t>(thumbnailLength) + (oldSize - tailAt);
  if (newSize > static_cast<uint64_t>(INT32_MAX)) return kResultBufferTooSmall;
  auto* out = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(newSize)));
  if (out == nullptr) return kResultNoMemory;
  Plat_MemCpy(out, old, head);
  if (thumbnailLength != 0) Plat_MemCpy(out + head, thumbnail, static_cast<size_t>(thumbnailLength));
  Plat_MemCpy(out + head + thumbnailLength, old + tailAt, oldSize - tailAt);
  out[segment + 2] = static_cast<uint8_t>(length >> 8);
  out[segment + 3] = static_cast<uint8_t>(length);
  if (slot.lengthAt != 0) {
    StoreValue(out + tiff + slot.lengthAt + kValueFieldAt, slot.lengthType, static_cast<uint32_t>(thumbnailLength), view.little);
  }
  Plat_Free(nullptr, *buffer);
  *buffer = out;
  *size = static_cast<int32_t>(newSize);
  return kResultOk;
}

void Exif_SetPixelDimensions(uint8_t* bytes, int32_t length, int32_t width, int32_t height) {
  if (bytes == nullptr || length <= 0 || bytes[0] != kMarkerPrefix) return;
  uint64_t segment = 0;
  TiffView view{};
  if (!FindExifTiff(bytes, static_cast<uint64_t>(length), &segment, &view)) return;
  uint8_t* tiff = bytes + segment + kTiffStart;
  const uint64_t ifd0 = view.Get32(4);
  if (!view.Holds(ifd0, kCountBytes)) return;
  uint32_t exifIfd = 0;
  for (uint16_t i = 0, n = view.Get16(ifd0); i < n; ++i) {
    TiffEntry e;
    if (!ReadEntry(view, ifd0 + kCountBytes + kEntryBytes * i, &e)) return;
    if (e.tag == kTagExifIfd) {
      exifIfd = ValueWord(view, e);
      break;
    }
  }
  if (exifIfd == 0 || !view.Holds(exifIfd, kCountBytes)) return;
  for (uint16_t i = 0, n = view.Get16(exifIfd); i < n; ++i) {
    TiffEntry e;
    if (!ReadEntry(view, exifIfd + kCountBytes + kEntryBytes * static_cast<uint64_t>(i), &e)) return;
    uint8_t* field = tiff + e.at + kValueFieldAt;
    if (e.tag == kTagPixelX) StoreValue(field, e.type, static_cast<uint32_t>(width), view.little);
    if (e.tag == kTagPixelY) StoreValue(field, e.type, static_cast<uint32_t>(height), view.little);
  }
}
