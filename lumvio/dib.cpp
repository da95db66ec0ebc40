/*
 * Sizes and fills in bitmaps held as one block of header, palette and rows. DibBlockBytes acts as
 * the gate: allocation and in-place setup both take its 0 as a refusal before touching memory,
 * then clear the block and share one header writer. FillBitmapInfoHeader stands apart, with no
 * size check and its own resolution.
 */
#include "lumvio/dib.h"

#include <cstdint>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

constexpr DWORD kHeaderBytes = sizeof(BITMAPINFOHEADER);
constexpr LONG kBlockPixelsPerMetre = 3780;     // 96 dpi
constexpr LONG kSectionPixelsPerMetre = 11811;  // 300 dpi
constexpr int kMaxPaletteBits = 8;
constexpr int kMaxBits = 32;
constexpr int64_t kSpareWords = 10;  // the header's 40 bytes
constexpr int64_t kMaxBlockBytes = INT32_MAX;

// 8 bits give 256 entries; 24 bits give none.
int64_t PaletteEntries(int bits) { return bits <= kMaxPaletteBits ? int64_t{1} << bits : 0; }

void WriteHeader(BITMAPINFOHEADER* h, int width, int height, int bits, DWORD blockBytes) {
  h->biSize = kHeaderBytes;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bits);
  h->biCompression = BI_RGB;
  h->biSizeImage = blockBytes;
  h->biXPelsPerMeter = kBlockPixelsPerMetre;
  h->biYPelsPerMeter = kBlockPixelsPerMetre;
  h->biClrUsed = static_cast<DWORD>(PaletteEntries(bits));
  h->biClrImportant = 0;
}

}  // namespace

DWORD DibBlockBytes(int width, int height, int bits) {
  if (width <= 0 || height <= 0 || bits < 1 || bits > kMaxBits) return 0;
  // Rows are padded to whole 32-bit words: 3 pixels of 24 bits are 72 bits, hence 3 words.
  const int64_t rowWords = (int64_t{width} * bits + 31) / 32;
  // For 128 x 96 at 24 bits: (0 + 96 x 96 + 10) x 4 = 36904 bytes.
  const int64_t bytes = (PaletteEntries(bits) + int64_t{height} * rowWords + kSpareWords) * 4;
  // The allocator takes a signed 32-bit size, which sets this ceiling.
  return bytes > kMaxBlockBytes ? 0 : static_cast<DWORD>(bytes);
}

BITMAPINFOHEADER* AllocDib(int width, int height, int bits) {
  const DWORD bytes = DibBlockBytes(width, height, bits);
  if (bytes == 0) return nullptr;
  auto* block = static_cast<BITMAPINFOHEADER*>(Plat_Alloc(nullptr, static_cast<int32_t>(bytes)));
  if (!block) return nullptr;
  Plat_MemSet(block, 0, bytes);
  WriteHeader(block, width, height, bits, bytes);
  return block;
}

void FreeDib(BITMAPINFOHEADER* block) { Plat_Free(nullptr, block); }

BOOL InitDibHeader(BITMAPINFOHEADER* block, int width, int height, int bits) {
  const DWORD bytes = DibBlockBytes(width, height, bits);
  if (!block || bytes == 0) return FALSE;
  // Wipes palette and pixels too, so any earlier picture is lost; the header must be written
  // afterwards.
  Plat_MemSet(block, 0, bytes);
  WriteHeader(block, width, height, bits, bytes);
  return TRUE;
}

void FillBitmapInfoHeader(BITMAPINFOHEADER* h, int width, int height, int bits) {
  if (!h) return;
  h->biSize = kHeaderBytes;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<WORD>(bits);
  // Counts pixel bits alone, without header or palette, unlike the block's own header.
  h->biSizeImage = static_cast<DWORD>(int64_t{width} * bits * height / 8);
  h->biXPelsPerMeter = kSectionPixelsPerMetre;
  h->biYPelsPerMeter = kSectionPixelsPerMetre;
}
