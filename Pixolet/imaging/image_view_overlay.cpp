// ImageView: the overlay block a JPEG may carry between its image data and
// its final FF D9. The block is read backwards from the end of the stream:
//
//   end - (L + 24)  tag A, 10 bytes
//   end - (L + 14)  u16 width, u16 height, u16 palette count N
//   end - (L + 8)   N x u32 palette, then the 2-bit pixel rows
//   end - 14        u16 L (bytes from the end of tag A to this field)
//   end - 12        tag B, 10 bytes: 255 minus the tag A byte at each place
//   end - 2         FF D9
//
// Everything in the block is outside input: every length is checked
// against the stream's size and against what the pixel rows need before
// anything is allocated or read.
#include <cstring>

#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_internal.h"

namespace {

// Byte counts of the fixed fields between tag A and the palette.
constexpr int32_t kOverlayHeaderBytes = 6;
// Bytes from the end of the stream to the end of tag A when L is 0.
constexpr int32_t kOverlayFixedBytes = 2 * kOverlayTagBytes + 2 + 2;  // tags, L, FF D9
// Palette entries always allocated, so that values 0-2 index real entries.
constexpr int32_t kOverlayMinPalette = 3;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool ReadExact(Stream* stream, void* buffer, int32_t n) { return Stream_Read(stream, buffer, n) == n; }

bool ReadAt(Stream* stream, int32_t position, void* buffer, int32_t n) {
  return Stream_Seek(stream, kSeekBegin, position) == 0 && ReadExact(stream, buffer, n);
}

// What the trailer at the end says, checked against the stream's size.
struct Trailer {
  int32_t blockStart;  // position of tag A
  int32_t bodyBytes;   // L
};

// Tag B, L and tag A read into scratch (2 x 10 bytes) and compared.
ResultCode ReadTrailer(Stream* stream, int32_t size, uint8_t* scratch, Trailer* trailer) {
  uint8_t eoi[2];
  if (size < kOverlayFixedBytes + kOverlayHeaderBytes) return kResultOpenFailed;
  if (!ReadAt(stream, size - 2, eoi, 2)) return kResultReadFailed;
  if (eoi[0] != 0xFF || eoi[1] != 0xD9) return kResultOpenFailed;
  uint8_t* tagA = scratch;
  uint8_t* tagB = scratch + kOverlayTagBytes;
  uint8_t length[2];
  if (!ReadAt(stream, size - kOverlayTrailerBytes, tagB, kOverlayTagBytes) ||
      !ReadAt(stream, size - kOverlayTrailerBytes - 2, length, 2))
    return kResultReadFailed;
  const int32_t body = Le16(length);
  // The block with its header must lie inside the stream.
  if (body < kOverlayHeaderBytes || body > size - kOverlayFixedBytes) return kResultOpenFailed;
  const int32_t start = size - (body + kOverlayFixedBytes);
  if (!ReadAt(stream, start, tagA, kOverlayTagBytes)) return kResultReadFailed;
  for (int32_t i = 0; i < kOverlayTagBytes; ++i)
    if (tagA[i] + tagB[i] != 255) return kResultOpenFailed;
  *trailer = {start, body};
  return kResultOk;
}

// Header, palette and pixels from just after tag A.
ResultCode ReadBody(ImageView* view, Stream* stream, const Trailer& trailer, ViewOverlay* overlay) {
  uint8_t header[kOverlayHeaderBytes];
  if (!ReadExact(stream, header, kOverlayHeaderBytes)) return kResultReadFailed;
  const int32_t width = Le16(header), height = Le16(header + 2), count = Le16(header + 4);
  const int32_t pixelBytes = trailer.bodyBytes - kOverlayHeaderBytes - 4 * count;
  // The rows a width x height overlay needs must all be there.
  if (width == 0 || height == 0 || pixelBytes < 0 || pixelBytes < int64_t{Overlay_RowBytes(width)} * height)
    return kResultOpenFailed;
  const int32_t entries = count > kOverlayMinPalette ? count : kOverlayMinPalette;
  overlay->palette = static_cast<uint32_t*>(MemBudget_Alloc(view->budget, 4 * entries, 0));
  if (!overlay->palette) return kResultNoMemory;
  std::memset(overlay->palette, 0, 4 * static_cast<size_t>(entries));
  uint8_t entry[4];
  for (int32_t i = 0; i < count; ++i) {
    if (!ReadExact(stream, entry, 4)) return kResultReadFailed;
    overlay->palette[i] = static_cast<uint32_t>(entry[0] | entry[1] << 8 | entry[2] << 16) | uint32_t{entry[3]} << 24;
  }
  overlay->pixels = static_cast<uint8_t*>(MemBudget_Alloc(view->budget, pixelBytes, 0));
  if (!overlay->pixels) return kResultNoMemory;
  if (!ReadExact(stream, overlay->pixels, pixelBytes)) return kResultReadFailed;
  overlay->width = width;
  overlay->height = height;
  overlay->paletteCount = count;
  overlay->pixelBytes = pixelBytes;
  return kResultOk;
}

}  // namespace

ResultCode ImageView_ReadOverlay(ImageView* view, Stream* stream, ViewOverlay* overlay) {
  if (!view || !stream || !overlay) return kResultBadArgument;
  auto* scratch = static_cast<uint8_t*>(MemBudget_Alloc(view->budget, 2 * kOverlayTagBytes, 0));
  if (!scratch) return kResultNoMemory;
  const int32_t size = Stream_GetSize(stream);
  ResultCode r = size < 0 ? kResultReadFailed : kResultOk;
  Trailer trailer{};
  if (r == kResultOk) r = ReadTrailer(stream, size, scratch, &trailer);
  if (r == kResultOk && Stream_Seek(stream, kSeekBegin, trailer.blockStart + kOverlayTagBytes) != 0)
    r = kResultSeekFailed;
  if (r == kResultOk) r = ReadBody(view, stream, trailer, overlay);
  if (size >= 0) Stream_Seek(stream, kSeekBegin, size);
  if (r != kResultOk) pl::View_FreeOverlayParts(view, overlay);
  MemBudget_Free(view->budget, scratch);
  return r;
}
