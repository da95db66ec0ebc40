// BitBlt, StretchBlt and StretchDIBits: format conversion, scaling,
// mirroring, overlap and the parts outside the source.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

// Sets one pixel through FillRect. The right and bottom edges of a RECT are exclusive, hence x + 1
// and y + 1. Going through the device context leaves row order and pixel format to the drawing
// code, so y = 0 is the top row of either kind of bitmap.
void Put(const Dib& dib, int x, int y, Rgb c) {
  HBRUSH b = CreateSolidBrush(Ref(c));
  const RECT r{x, y, x + 1, y + 1};
  FillRect(dib.Dc(), &r, b);
  DeleteObject(b);
}

struct ConvertCase {
  const char* name;
  Format from, to;
  Rgb drawn;     // filled into the source
  Rgb expected;  // read back from the destination
};

// 16-bit channels widen by repeating their top bits; 8-bit channels narrow
// by dropping their low bits.
const ConvertCase kConvertCases[] = {
    {"565 -> 24 white", Format::k565, Format::k24, 0xFFFFFF, 0xFFFFFF},
    {"565 -> 24", Format::k565, Format::k24, 0x12345A, 0x10345A},
    {"555 -> 24", Format::k555, Format::k24, 0x12345A, 0x10315A},
    {"555 -> 565", Format::k555, Format::k565, 0xF0F0F0, 0xF7F7F7},
    {"24 -> 565", Format::k24, Format::k565, 0x12345A, 0x10345A},
    {"24 -> 32", Format::k24, Format::k32, 0x12345A, 0x12345A},
    {"32 -> 24", Format::k32, Format::k24, 0xABCDEF, 0xABCDEF},
    {"32 -> 555", Format::k32, Format::k555, 0x0F0F0F, 0x080808},
};

// Worked through for 555 -> 24 with 0x12345A: red 0x12 >> 3 = 2 widens to 0x10, green 0x34 >> 3 =
// 6 widens to (6 << 3) | (6 >> 2) = 0x31, and blue 0x5A >> 3 = 11 widens to 0x5A, giving 0x10315A.
TEST(GdiBlit, ConvertsBetweenLayouts) {
  for (const ConvertCase& c : kConvertCases) {
    SCOPED_TRACE(c.name);
    Dib src(c.from, 3, 2);
    // The destination is top-down and the source bottom-up, so each conversion also crosses row
    // orders. A width of 3 makes 16-bit and 24-bit rows end in padding.
    Dib dst(c.to, 3, 2, true);
    src.Fill(c.drawn);
    ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 3, 2, src.Dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dst.At(0, 0), c.expected);
    // The opposite corner shows that the last column and row were converted too.
    EXPECT_EQ(dst.At(2, 1), c.expected);
  }
}

TEST(GdiBlit, KeepsThePictureUprightBetweenBottomUpAndTopDown) {
  // The two marks sit in opposite corners, so a copy that flipped the picture would put them in
  // the wrong rows.
  Dib src(Format::k565, 2, 3, false);
  Dib dst(Format::k24, 2, 3, true);
  Put(src, 0, 0, 0xFF0000);  // top left
  Put(src, 1, 2, 0x0000FF);  // bottom right
  ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 2, 3, src.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(1, 2), 0x0000FFu);
  // The top row of a top-down DIB is first in memory.
  EXPECT_EQ(dst.Bits()[2], 0xFF);
}

TEST(GdiBlit, LeavesTheDestinationWhereTheSourceHasNoPixels) {
  Dib src(Format::k24, 2, 2);
  Dib dst(Format::k24, 4, 4);
  src.Fill(0xFFFFFF);
  dst.Fill(0x112233);
  // With the source origin at (-1, -1), destination (x, y) reads source (x - 1, y - 1). The 2 x 2
  // source therefore lands on columns and rows 1 to 2, while (0, 0) would need (-1, -1) and (3, 3)
  // would need (2, 2), neither of which exists.
  ASSERT_TRUE(BitBlt(dst.Dc(), 0, 0, 4, 4, src.Dc(), -1, -1, SRCCOPY));
  const Rgb expected[4][4] = {
      {0x112233, 0x112233, 0x112233, 0x112233},
      {0x112233, 0xFFFFFF, 0xFFFFFF, 0x112233},
      {0x112233, 0xFFFFFF, 0xFFFFFF, 0x112233},
      {0x112233, 0x112233, 0x112233, 0x112233},
  };
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.At(x, y), expected[y][x]) << x << "," << y;
}

TEST(GdiBlit, AnOverlappingCopyWithinOneBitmapReadsTheOldPixels) {
  Dib dib(Format::k24, 4, 1);
  for (int x = 0; x < 4; ++x) Put(dib, x, 0, 0x010101u * static_cast<Rgb>(x + 1));
  // The pixels 1 2 3 4 must become 1 1 2 3. A plain left-to-right copy in place would read back
  // what it had just written and give 1 1 1 1.
  ASSERT_TRUE(BitBlt(dib.Dc(), 1, 0, 3, 1, dib.Dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(dib.At(0, 0), 0x010101u);
  EXPECT_EQ(dib.At(1, 0), 0x010101u);
  EXPECT_EQ(dib.At(2, 0), 0x020202u);
  EXPECT_EQ(dib.At(3, 0), 0x030303u);
}

TEST(GdiStretch, DoublingMakesEachPixelATwoByTwoBlockAndHalvingTakesPixelCentres) {
  Dib small(Format::k565, 2, 2);
  Put(small, 0, 0, 0xFF0000);
  Put(small, 1, 0, 0x00FF00);
  Put(small, 0, 1, 0x0000FF);
  Put(small, 1, 1, 0xFFFFFF);
  Dib big(Format::k24, 4, 4);
  ASSERT_TRUE(StretchBlt(big.Dc(), 0, 0, 4, 4, small.Dc(), 0, 0, 2, 2, SRCCOPY));
  // Destination columns 0 and 1 read source column 0, and 2 and 3 read column 1; rows work the
  // same way. The channels are all 0x00 or 0xFF, which 565 holds without loss.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(big.At(x, y), small.At(x / 2, y / 2)) << x << "," << y;

  Dib stripes(Format::k24, 4, 1);
  for (int x = 0; x < 4; ++x) Put(stripes, x, 0, 0x101010u * static_cast<Rgb>(x + 1));
  Dib half(Format::k24, 2, 1);
  // The centre of destination pixel x lies at (x + 0.5) * 2 in the source: 1.0 picks pixel 1 and
  // 3.0 picks pixel 3. Averaging would give 0x181818 for the first, and taking left edges would
  // give 0x101010.
  ASSERT_TRUE(StretchBlt(half.Dc(), 0, 0, 2, 1, stripes.Dc(), 0, 0, 4, 1, SRCCOPY));
  EXPECT_EQ(half.At(0, 0), 0x202020u);  // centre 1.0 of pixels 0-1
  EXPECT_EQ(half.At(1, 0), 0x404040u);
}

TEST(GdiStretch, ANegativeWidthOnOneSideMirrors) {
  Dib src(Format::k24, 3, 1);
  for (int x = 0; x < 3; ++x) Put(src, x, 0, 0x0A0A0Au * static_cast<Rgb>(x + 1));
  Dib dst(Format::k24, 3, 1);
  // Starting at x = 3 with width -3 covers the columns 2 down to 0, so the first source pixel
  // lands in column 2 and the last, 3 * 0x0A = 0x1E, in column 0.
  ASSERT_TRUE(StretchBlt(dst.Dc(), 3, 0, -3, 1, src.Dc(), 0, 0, 3, 1, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 0x1E1E1Eu);
  EXPECT_EQ(dst.At(2, 0), 0x0A0A0Au);
  // Mirrored on both sides: upright again.
  ASSERT_TRUE(StretchBlt(dst.Dc(), 3, 0, -3, 1, src.Dc(), 3, 0, -3, 1, SRCCOPY));
  EXPECT_EQ(dst.At(0, 0), 0x0A0A0Au);
}

TEST(GdiStretch, StretchDIBitsDrawsABottomUpPictureUprightAndCountsRowsFromTheBottom) {
  // A 24-bit bottom-up picture of 2 x 3: the first row in memory is the
  // bottom row.
  const int stride = 8;
  // Two 24-bit pixels take 6 bytes, and DIB rows are padded to a multiple of 4, hence the stride
  // of 8.
  uint8_t pixels[stride * 3] = {};
  // Writes blue, green, red, the byte order of 24-bit DIBs. The row is counted in memory order,
  // not from the top of the picture.
  auto set = [&](int x, int memoryRow, Rgb c) {
    uint8_t* p = pixels + memoryRow * stride + x * 3;
    p[0] = c & 0xFF;
    p[1] = (c >> 8) & 0xFF;
    p[2] = (c >> 16) & 0xFF;
  };
  set(0, 0, 0x0000FF);  // bottom left
  set(1, 2, 0xFF0000);  // top right
  DibInfo info = MakeInfo(Format::k24, 2, 3, false);
  Dib dst(Format::k24, 2, 3);
  const auto* bmi = reinterpret_cast<const BITMAPINFO*>(&info);
  // The result is a count of scan lines, here the picture's 3 rows.
  EXPECT_EQ(StretchDIBits(dst.Dc(), 0, 0, 2, 3, 0, 0, 2, 3, pixels, bmi, DIB_RGB_COLORS, SRCCOPY), 3);
  EXPECT_EQ(dst.At(1, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(0, 2), 0x0000FFu);
  // sourceY 2 of a bottom-up picture is its top row.
  Dib one(Format::k24, 2, 1);
  // One row is drawn, yet the expected result is still 3, the height of the picture.
  EXPECT_EQ(StretchDIBits(one.Dc(), 0, 0, 2, 1, 0, 2, 2, 1, pixels, bmi, DIB_RGB_COLORS, SRCCOPY), 3);
  EXPECT_EQ(one.At(1, 0), 0xFF0000u);
  EXPECT_EQ(StretchDIBits(one.Dc(), 0, 0, 2, 1, 0, 0, 2, 1, nullptr, bmi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiBlit, OnlySourceCopyIsCarriedOut) {
  Dib src(Format::k24, 1, 1);
  Dib dst(Format::k24, 1, 1);
  src.Fill(0xFFFFFF);
  EXPECT_FALSE(BitBlt(dst.Dc(), 0, 0, 1, 1, src.Dc(), 0, 0, 0x00EE0086 /* SRCPAINT */));
  // SRCPAINT ORs source into destination and would have turned this black pixel white, so the 0
  // shows that the refused call drew nothing.
  EXPECT_EQ(dst.At(0, 0), 0u);
  EXPECT_FALSE(BitBlt(dst.Dc(), 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

}  // namespace
