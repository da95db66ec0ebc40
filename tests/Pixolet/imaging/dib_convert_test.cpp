/*
 * Checks Dib_ConvertRect and the per-row helpers against pixel bytes worked out by hand. Several
 * tests fill the destination with 0xEE, convert, and then compare both the result code and the
 * memory, so bytes that were left alone can be told from written ones. Together they pin the
 * channel order of the format numbers, the handling of two rectangles of unequal size, the row
 * direction given by the two flags (destination first, then source, 1 for top-down), and what is
 * allowed when source and destination are one buffer. The tests share no state and can run in any
 * order.
 */
#include "Pixolet/imaging/dib_convert.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Rounds a row up to whole 32-bit words, as in a Windows DIB. One pixel at 24 bits takes (24 + 31)
// / 32 * 4 = 4 bytes, and 90 pixels at 16 bits take 180.
int32_t Stride(int32_t width, int32_t bits) { return (width * bits + 31) / 32 * 4; }
// Any format other than 38 and 39 counts as three bytes per pixel, so a destination format of
// another size has to be added here before ConvertPixel can check it.
int32_t BitsOf(PixelFormat f) { return f == 38 || f == 39 ? 16 : 24; }

// Converts one pixel given as bytes.
Bytes ConvertPixel(PixelFormat to, PixelFormat from, const Bytes& pixel) {
  // Four bytes hold a padded one-pixel row at 16 as well as at 24 bits, so the same buffers serve
  // each pair.
  Bytes source(4, 0), destination(4, 0xEE);
  std::copy(pixel.begin(), pixel.end(), source.begin());
  const Rect one{0, 0, 1, 1};
  EXPECT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), to, from, 1, 1, 1, 1, 1, 1, &one, &one),
            kResultOk);
  // Cuts off what follows the pixel, so that the comparison sees two bytes for a word format and
  // three otherwise.
  destination.resize(BitsOf(to) / 8);
  return destination;
}

// Low byte first, as the words lie in memory: 0xF810 becomes 0x10, 0xF8.
Bytes Word(uint32_t w) { return {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8)}; }

TEST(DibConvert, PixelValuesOfEveryPair) {
  struct Case {
    PixelFormat to, from;
    Bytes in, out;
  };
  // Widening fills the low bits with zeros instead of repeating the high ones: five bits of 31
  // become 31 << 3 = 0xF8, six bits of 63 become 63 << 2 = 0xFC. The 6:6:6 formats pack three
  // six-bit values, low byte first. For 36 that is B 4 | G 8 << 6 | R 63 << 12 = 0x3F204, stored
  // as 0x04, 0xF2, 0x03; 37 exchanges red and blue and gives 0x0423F. The word 0x1234 turns into
  // 0x0220 | 0x0002 | 0xA000 = 0xA222.
  const Case cases[] = {
      // 5:6:5 words to B, G, R.
      {35, 38, Word(0xF800), {0x00, 0x00, 0xF8}},
      {35, 38, Word(0x001F), {0xF8, 0x00, 0x00}},
      {35, 38, Word(0x07E0), {0x00, 0xFC, 0x00}},
      {35, 39, Word(0xF800), {0xF8, 0x00, 0x00}},
      {35, 39, Word(0x001F), {0x00, 0x00, 0xF8}},
      // B, G, R (0xFF, 0x00, 0x80) to words.
      {38, 35, {0xFF, 0x00, 0x80}, Word(0x801F)},
      {39, 35, {0xFF, 0x00, 0x80}, Word(0xF810)},
      {38, 35, {0x00, 0xFF, 0x00}, Word(0x07E0)},
      // Red and blue exchanged within the word.
      {39, 38, Word(0xF800), Word(0x001F)},
      {39, 38, Word(0x1234), Word((0x1234 & 0x7E0) | 0x1234 >> 11 | ((0x1234 << 11) & 0xFFFF))},
      // 24-bit orders.
      {34, 35, {1, 2, 3}, {3, 2, 1}},
      {35, 34, {1, 2, 3}, {3, 2, 1}},
      {35, 35, {1, 2, 3}, {1, 2, 3}},
      // 6:6:6 of (B 0x10, G 0x20, R 0xFC) and back.
      {36, 35, {0x10, 0x20, 0xFC}, {0x04, 0xF2, 0x03}},
      {37, 35, {0x10, 0x20, 0xFC}, {0x3F, 0x42, 0x00}},
      {35, 36, {0x04, 0xF2, 0x03}, {0x10, 0x20, 0xFC}},
      {35, 37, {0x3F, 0x42, 0x00}, {0x10, 0x20, 0xFC}},
      // White: the six bits widen to 0xFC.
      {35, 36, {0xFF, 0xFF, 0x03}, {0xFC, 0xFC, 0xFC}},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertPixel(c.to, c.from, c.in), c.out) << c.to << " <- " << c.from;
}

TEST(DibConvert, UnsupportedPairsLeaveTheDestination) {
  // Support depends on the direction: 39 from 38 converts in the table above, yet 38 from 39 is
  // refused here.
  const std::pair<PixelFormat, PixelFormat> pairs[] = {{20, 35}, {35, 20}, {38, 39}, {36, 37}, {34, 38}, {35, 67}};
  const Rect one{0, 0, 1, 1};
  for (auto [to, from] : pairs) {
    Bytes source(4, 0x55), destination(4, 0xEE);
    EXPECT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), to, from, 1, 1, 1, 1, 1, 1, &one, &one),
              kResultNotSupported);
    EXPECT_EQ(destination, Bytes(4, 0xEE));
  }
}

TEST(DibConvert, CopiesTheSmallerOfTheTwoRectangles) {
  // 100 x 50 from a 120 x 70 source into 80 x 60 of a 90 x 65 destination:
  // 80 pixels in each of 50 rows.
  const int32_t sw = 120, sh = 70, dw = 90, dh = 65;
  // Source rows are 360 bytes long and destination rows 180, so mixing up the two strides would
  // misplace each row after the first.
  Bytes source(static_cast<size_t>(Stride(sw, 24)) * sh), destination(static_cast<size_t>(Stride(dw, 16)) * dh, 0xEE);
  // The step of 7 makes a shift visible: the next pixel differs by 21 per channel and the next row
  // by 360 * 7 mod 256 = 216, enough to change the bits that survive packing.
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7);
  const Rect sourceRect{10, 5, 110, 55}, destinationRect{4, 2, 84, 62};
  ASSERT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), 38, 35, dw, dh, sw, sh, 1, 1, &destinationRect,
                            &sourceRect),
            kResultOk);
  int converted = 0;
  for (int32_t y = 0; y < dh; ++y) {
    for (int32_t x = 0; x < dw; ++x) {
      const uint8_t* d = &destination[static_cast<size_t>(y) * Stride(dw, 16) + 2 * x];
      // The width comes from the destination (80 < 100) and the height from the source (50 < 60).
      // Destination rows 52 to 61 lie in its rectangle but must still hold 0xEE.
      const bool inside = x >= 4 && x < 84 && y >= 2 && y < 52;
      if (!inside) {
        ASSERT_EQ(d[0] | d[1] << 8, 0xEEEE) << x << "," << y;
        continue;
      }
      // Maps back through the two top left corners: destination pixel (4, 2) comes from source
      // pixel (10, 5).
      const uint8_t* s = &source[static_cast<size_t>(y - 2 + 5) * Stride(sw, 24) + 3 * (x - 4 + 10)];
      const uint32_t word = (s[1] >> 2) << 5 | s[0] >> 3 | (s[2] >> 3) << 11;
      ASSERT_EQ(static_cast<uint32_t>(d[0] | d[1] << 8), word) << x << "," << y;
      ++converted;
    }
  }
  EXPECT_EQ(converted, 80 * 50);
}

TEST(DibConvert, BottomUpRowsStartAtTheLastRowInMemory) {
  // Three rows of one pixel; memory row i holds (i, i, i).
  Bytes source(12, 0), destination(12, 0xEE);
  // The values from memory row 0 on are 1, 2, 3; the fourth byte of each row is padding and stays
  // 0.
  for (int i = 0; i < 3; ++i) source[4 * i] = source[4 * i + 1] = source[4 * i + 2] = static_cast<uint8_t>(i + 1);
  const Rect rect{0, 0, 1, 3};
  // Bottom-up source into a top-down destination: the rows turn over.
  ASSERT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), 34, 35, 1, 3, 1, 3, 1, 0, &rect, &rect),
            kResultOk);
  EXPECT_EQ(destination[0], 3);
  EXPECT_EQ(destination[4], 2);
  EXPECT_EQ(destination[8], 1);
  // A bottom-up source rect starting at picture row 1 starts at memory row 1.
  const Rect lower{0, 1, 1, 3}, top{0, 0, 1, 2};
  ASSERT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), 35, 35, 1, 3, 1, 3, 1, 0, &top, &lower),
            kResultOk);
  // Picture rows 1 and 2 of the three-row bottom-up source are memory rows 1 and 0, which hold 2
  // and 1.
  EXPECT_EQ(destination[0], 2);
  EXPECT_EQ(destination[4], 1);
}

TEST(DibConvert, InPlaceRules) {
  const Rect rect{0, 0, 2, 2};
  // A row is 6 pixel bytes and 2 of padding. The same two pixels as words would need rows of 4
  // bytes, which sets the refused conversion apart from the accepted ones below, where the pixel
  // size stays the same.
  Bytes buffer = {0x10, 0x20, 0xFC, 1, 2, 3, 0, 0, 4, 5, 6, 7, 8, 9, 0, 0};  // 2 x 2 at 24 bits
  const Bytes before = buffer;
  // Packing into words within one buffer is refused; nothing changes.
  EXPECT_EQ(Dib_ConvertRect(nullptr, buffer.data(), buffer.data(), 38, 35, 2, 2, 2, 2, 1, 1, &rect, &rect),
            kResultNotSupported);
  EXPECT_EQ(buffer, before);
  // 6:6:6 in place works.
  ASSERT_EQ(Dib_ConvertRect(nullptr, buffer.data(), buffer.data(), 36, 35, 2, 2, 2, 2, 1, 1, &rect, &rect),
            kResultOk);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 3), (Bytes{0x04, 0xF2, 0x03}));
  EXPECT_EQ(Bytes(buffer.begin() + 6, buffer.begin() + 8), (Bytes{0, 0}));  // padding untouched
  // Red and blue of 16-bit words in place.
  Bytes words = {0x00, 0xF8, 0x1F, 0x00};
  const Rect row{0, 0, 2, 1};
  ASSERT_EQ(Dib_ConvertRect(nullptr, words.data(), words.data(), 39, 38, 2, 1, 2, 1, 1, 1, &row, &row), kResultOk);
  // The word 0xF800 becomes 0x001F and the other way round, each written over itself.
  EXPECT_EQ(words, (Bytes{0x1F, 0x00, 0x00, 0xF8}));
}

TEST(DibConvert, InPlaceShiftsDoNotReadRowsAlreadyWritten) {
  // Five one-pixel rows 1..5; the picture moved down by one row and, the
  // other way, up by one.
  auto rows = [] {
    Bytes b(20, 0);
    for (int i = 0; i < 5; ++i) b[4 * i] = static_cast<uint8_t>(i + 1);
    return b;
  };
  const Rect upper{0, 0, 1, 4}, lower{0, 1, 1, 5};
  // The order of copying matters: moving down while starting at the first memory row would give 1,
  // 1, 1, 1, 1. Which end to start from flips with the row direction, so both moves run both ways.
  for (int32_t topDown : {1, 0}) {
    Bytes b = rows();
    ASSERT_EQ(Dib_ConvertRect(nullptr, b.data(), b.data(), 35, 35, 1, 5, 1, 5, topDown, topDown, &lower, &upper),
              kResultOk);
    // With bottom-up rows, picture row p is memory row 4 - p. Moving the picture down therefore
    // moves memory rows 1 to 4 onto 0 to 3, and the last memory row keeps its 5.
    const Bytes down = topDown ? Bytes{1, 1, 2, 3, 4} : Bytes{2, 3, 4, 5, 5};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[4 * i], down[i]) << "topDown " << topDown << " row " << i;
    b = rows();
    ASSERT_EQ(Dib_ConvertRect(nullptr, b.data(), b.data(), 35, 35, 1, 5, 1, 5, topDown, topDown, &upper, &lower),
              kResultOk);
    const Bytes up = topDown ? Bytes{2, 3, 4, 5, 5} : Bytes{1, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(b[4 * i], up[i]) << "topDown " << topDown << " row " << i;
  }
  // Rows that would overlap other rows (turned over in place) are refused.
  Bytes b = rows();
  const Rect all{0, 0, 1, 5};
  // Row 0 would go to row 4 and row 4 to row 0, so no order of copying avoids overwriting a row
  // that is still to be read.
  EXPECT_EQ(Dib_ConvertRect(nullptr, b.data(), b.data(), 35, 35, 1, 5, 1, 5, 1, 0, &all, &all), kResultNotSupported);
}

TEST(DibConvert, RectanglesMustLieInsideTheirBitmaps) {
  Bytes source(64, 0), destination(64, 0xEE);
  const Rect inside{0, 0, 2, 2};
  // In turn: past the right edge, left of zero, past the bottom edge, and zero width. An empty
  // rectangle is thus a bad argument and not a conversion of nothing.
  const Rect outside[] = {{0, 0, 3, 2}, {-1, 0, 2, 2}, {0, 0, 2, 5}, {1, 1, 1, 2}};
  for (const Rect& r : outside) {
    EXPECT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), 35, 35, 2, 2, 2, 2, 1, 1, &inside, &r),
              kResultBadArgument);
    EXPECT_EQ(Dib_ConvertRect(nullptr, destination.data(), source.data(), 35, 35, 2, 2, 2, 2, 1, 1, &r, &inside),
              kResultBadArgument);
  }
  EXPECT_EQ(destination, Bytes(64, 0xEE));
  EXPECT_EQ(Dib_ConvertRect(nullptr, nullptr, source.data(), 35, 35, 2, 2, 2, 2, 1, 1, &inside, &inside),
            kResultBadArgument);
}

TEST(DibRows, HelpersPerPixel) {
  Bytes grey16 = {10, 99, 20, 99, 30, 99};
  // Packs bytes 0, 2 and 4 to the front of the same buffer; what remains behind them is not
  // compared.
  Dib_CompactBytes(grey16.data(), 3);
  EXPECT_EQ(Bytes(grey16.begin(), grey16.begin() + 3), (Bytes{10, 20, 30}));

  const Bytes bgr = {0xFF, 0x00, 0x80, 0x00, 0xFF, 0x00};
  Bytes words(4), wordsRow(4);
  Dib_Bgr24To565(bgr.data(), words.data(), 2);
  Dib_Bgr24To565Row(bgr.data(), wordsRow.data(), 2);
  // The two words are 0x801F and 0x07E0, and both packing functions must agree on them.
  EXPECT_EQ(words, (Bytes{0x1F, 0x80, 0xE0, 0x07}));
  EXPECT_EQ(wordsRow, words);

  Bytes bgra = {1, 2, 3, 4, 5, 6, 7, 8};
  Dib_SwapRedBlue32(bgra.data(), 2);
  EXPECT_EQ(bgra, (Bytes{3, 2, 1, 4, 7, 6, 5, 8}));

  Bytes under = {9, 9, 9, 9, 9, 9, 9, 9, 9};
  // A pixel is skipped only if its three bytes are all zero. (0, 0, 1) replaces the whole pixel
  // beneath, its zero channels included.
  const Bytes over = {0, 0, 0, 0, 0, 1, 7, 0, 0};
  Dib_OverlayNonBlack24(under.data(), over.data(), 3);
  EXPECT_EQ(under, (Bytes{9, 9, 9, 0, 0, 1, 7, 0, 0}));
}

TEST(DibRows, PaletteToAlphaRowPerFormat) {
  // Entry 1: B 0x10, G 0x20, R 0xFC; entry 2 is transparent.
  Bytes palette(1024, 0);
  // Palette entries are four bytes apart, so entry 1 starts at byte 4.
  palette[4] = 0x10;
  palette[5] = 0x20;
  palette[6] = 0xFC;
  const Bytes indices = {1, 2};
  struct Case {
    PixelFormat format;
    Bytes first;
  };
  const Case cases[] = {
      {34, {0xFC, 0x20, 0x10, 255}},
      {35, {0x10, 0x20, 0xFC, 255}},
      {36, {0x04, 0xF2, 0x03, 255}},
      {37, {0x3F, 0x42, 0x00, 255}},
  };
  for (const Case& c : cases) {
    Bytes out(8, 0x77);
    ASSERT_EQ(Dib_PaletteToAlphaRow(out.data(), indices.data(), 2, palette.data(), c.format, 2), kResultOk);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), c.first) << c.format;
    // For the transparent index, passed as the last argument, only the alpha byte is written: the
    // three colour bytes keep their 0x77.
    EXPECT_EQ(Bytes(out.begin() + 4, out.end()), (Bytes{0x77, 0x77, 0x77, 0})) << c.format;
  }
  Bytes out(8, 0x77);
  EXPECT_EQ(Dib_PaletteToAlphaRow(out.data(), indices.data(), 2, palette.data(), 38, 2), kResultNotSupported);
  EXPECT_EQ(out, Bytes(8, 0x77));
}

}  // namespace
