// DIB blocks and DIB-section headers.
#include "lumvio/dib.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

// Checks the size, contents and reuse of memory blocks that hold a bitmap header, its colour table
// and its pixels in one piece, and the separate header for a DIB section. The block functions
// share one size calculation, whose 0 for refused dimensions goes with a null block or a FALSE
// result.
TEST(LumvioDib, BlockSizeAndHeader) {
  const struct {
    int width, height, bits;
    // In the sums ending in * 4 the unit is a dword and the 10 is the 40-byte header. For 10 x 10
    // at 8 bits: 256 colours + 10 rows of 3 + 10 = 296 dwords, or 1184 bytes.
    DWORD bytes;
    DWORD colours;
  } cases[] = {
      {1280, 1024, 16, 40 + 1280 * 1024 * 2, 0},  // the frame buffer
      {176, 144, 24, (144 * 132 + 10) * 4, 0},    // 528 bytes a row
      {3, 2, 24, (2 * 3 + 10) * 4, 0},            // rows padded to 12 bytes
      {10, 10, 8, (256 + 10 * 3 + 10) * 4, 256}, {33, 1, 1, (2 + 2 + 10) * 4, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DibBlockBytes(c.width, c.height, c.bits), c.bytes);
    BITMAPINFOHEADER* block = AllocDib(c.width, c.height, c.bits);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->biSize, 40u);
    EXPECT_EQ(block->biWidth, c.width);
    EXPECT_EQ(block->biHeight, c.height);
    EXPECT_EQ(block->biPlanes, 1);
    EXPECT_EQ(block->biBitCount, c.bits);
    EXPECT_EQ(block->biCompression, BI_RGB);
    // The whole block is counted here, header and colours included.
    EXPECT_EQ(block->biSizeImage, c.bytes);
    EXPECT_EQ(block->biXPelsPerMeter, 3780);
    EXPECT_EQ(block->biYPelsPerMeter, 3780);
    EXPECT_EQ(block->biClrUsed, c.colours);
    EXPECT_EQ(block->biClrImportant, 0u);
    const BYTE* rest = reinterpret_cast<const BYTE*>(block + 1);
    EXPECT_TRUE(std::all_of(rest, rest + (c.bytes - 40), [](BYTE b) { return b == 0; }));
    FreeDib(block);
  }
}

TEST(LumvioDib, RefusedSizes) {
  // The last case needs 2^34 bytes, more than a DWORD holds; it must be refused, not wrapped to a
  // small size.
  for (auto [w, h, bits] : {std::tuple{0, 10, 16},
                            {10, 0, 16},
                            {-1, 10, 16},
                            {10, -5, 24},
                            {10, 10, 0},
                            {10, 10, 33},
                            {65536, 65536, 32}}) {
    EXPECT_EQ(DibBlockBytes(w, h, bits), 0u);
    EXPECT_EQ(AllocDib(w, h, bits), nullptr);
  }
  FreeDib(nullptr);
}

TEST(LumvioDib, InitHeaderRewritesAndClearsOnlyTheSmallerBlock) {
  BITMAPINFOHEADER* block = AllocDib(1280, 1024, 16);
  ASSERT_NE(block, nullptr);
  BYTE* bytes = reinterpret_cast<BYTE*>(block);
  // A nonzero fill lets cleared bytes be told from untouched ones.
  std::memset(bytes + 40, 0x5A, DibBlockBytes(1280, 1024, 16) - 40);
  const DWORD small = DibBlockBytes(320, 240, 16);
  // No block size is passed, so the caller must know that the block is large enough. Here 40 + 320
  // * 240 * 2 = 153640 bytes are rewritten.
  ASSERT_TRUE(InitDibHeader(block, 320, 240, 16));
  EXPECT_EQ(block->biWidth, 320);
  EXPECT_EQ(block->biHeight, 240);
  EXPECT_EQ(block->biSizeImage, small);
  EXPECT_EQ(bytes[small - 1], 0);
  EXPECT_EQ(bytes[small], 0x5A);  // beyond the new size: untouched
  EXPECT_FALSE(InitDibHeader(block, 0, 240, 16));
  EXPECT_EQ(block->biWidth, 320);
  EXPECT_FALSE(InitDibHeader(nullptr, 1, 1, 16));
  FreeDib(block);
}

TEST(LumvioDib, SectionHeaderKeepsUnnamedFields) {
  BITMAPINFOHEADER h;
  std::memset(&h, 0, sizeof h);
  // Marks that must survive: the caller has to set these two fields, as the function leaves them
  // alone.
  h.biCompression = 7;
  h.biClrUsed = 9;
  FillBitmapInfoHeader(&h, 176, 220, 24);
  EXPECT_EQ(h.biSize, 40u);
  EXPECT_EQ(h.biWidth, 176);
  EXPECT_EQ(h.biHeight, 220);
  EXPECT_EQ(h.biPlanes, 1);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, 176u * 24 * 220 / 8);
  EXPECT_EQ(h.biXPelsPerMeter, 11811);
  EXPECT_EQ(h.biYPelsPerMeter, 11811);
  EXPECT_EQ(h.biCompression, 7u);
  EXPECT_EQ(h.biClrUsed, 9u);
}
