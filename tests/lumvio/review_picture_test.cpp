// The review picture drawn from a still frame: which frame pixels it
// samples at each zoom, its size, its row order, its pixel values, and the
// frames and requests it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "lumvio/dib.h"
#include "lumvio/review_picture.h"

namespace {

// A frame buffer as the program keeps it: header, then 16-bit rows with the
// top row of the picture first.
struct Frame {
  std::vector<BYTE> block;
  int width;
  int height;

  Frame(int w, int h, const std::function<WORD(int x, int y)>& pixel) : block(DibBlockBytes(w, h, 16)), width(w), height(h) {
    EXPECT_TRUE(InitDibHeader(Header(), w, h, 16));
    const int stride = ((w * 16 + 31) / 32) * 4;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const WORD v = pixel(x, y);
        BYTE* p = block.data() + 40 + y * stride + x * 2;
        p[0] = static_cast<BYTE>(v);
        p[1] = static_cast<BYTE>(v >> 8);
      }
  }
  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(block.data()); }
};

// A review picture block with room for `w` x `h`, filled with a marker so
// that untouched and padding bytes show.
struct Review {
  std::vector<BYTE> block;
  explicit Review(int w = kReviewWidth, int h = kReviewHeight) : block(DibBlockBytes(w, h, 24), 0xAA) {}
  BITMAPINFOHEADER* Header() { return reinterpret_cast<BITMAPINFOHEADER*>(block.data()); }
  int Width() { return Header()->biWidth; }
  int Height() { return Header()->biHeight; }
  int Stride() { return ((Width() * 24 + 31) / 32) * 4; }
  // B, G, R of the pixel at (x, y) with y = 0 the top row of the picture
  // (the last row in memory of a bottom-up DIB).
  const BYTE* Pixel(int x, int y) { return block.data() + 40 + (Height() - 1 - y) * Stride() + x * 3; }
  // The 16-bit value an RGB565 pixel came from: the three channels hold
  // all of its bits.
  WORD Source(int x, int y) {
    const BYTE* p = Pixel(x, y);
    return static_cast<WORD>((p[0] >> 3) | ((p[1] >> 2) << 5) | ((p[2] >> 3) << 11));
  }
};

// Frames whose pixels name their own column or row.
Frame ColumnFrame(int w, int h) {
  return Frame(w, h, [](int x, int) { return static_cast<WORD>(x); });
}
Frame RowFrame(int w, int h) {
  return Frame(w, h, [](int, int y) { return static_cast<WORD>(y); });
}

TEST(ReviewPicture, SamplesTheMiddleOfTheFrameForEachZoom) {
  // A 1280 x 1024 frame in the 176 x 144 band. Zoom 1 spans the frame
  // (column i x 1280 / 176, row k x 1024 / 144); zoom 2 the middle half;
  // zoom 3 the middle 10/27; zoom 4 the middle 2/7; a zoom below 1 counts
  // as 1. Values worked out by hand from those fractions.
  struct Case {
    int zoom;
    int firstCol, secondCol, lastCol;
    int firstRow, secondRow, lastRow;
  } cases[] = {
      {1, 0, 7, 1272, 0, 7, 1016},
      {0, 0, 7, 1272, 0, 7, 1016},
      {-2, 0, 7, 1272, 0, 7, 1016},
      {2, 320, 323, 956, 256, 259, 764},
      {3, 402, 404, 873, 322, 324, 698},
      {4, 457, 459, 820, 365, 367, 655},
  };
  Frame cols = ColumnFrame(1280, 1024);
  Frame rows = RowFrame(1280, 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zoom);
    Review byCol, byRow;
    ScaleFrameToRgb24(byCol.Header(), cols.Header(), 176, 144, 24, c.zoom, 0);
    ScaleFrameToRgb24(byRow.Header(), rows.Header(), 176, 144, 24, c.zoom, 0);
    ASSERT_EQ(byCol.Width(), 176);
    ASSERT_EQ(byCol.Height(), 144);
    EXPECT_EQ(byCol.Source(0, 0), c.firstCol);
    EXPECT_EQ(byCol.Source(1, 77), c.secondCol);
    EXPECT_EQ(byCol.Source(175, 143), c.lastCol);
    EXPECT_EQ(byRow.Source(5, 0), c.firstRow);
    EXPECT_EQ(byRow.Source(170, 1), c.secondRow);
    EXPECT_EQ(byRow.Source(0, 143), c.lastRow);
    // Every row samples the same columns, and the picture's rows and
    // columns advance through the frame without stepping back.
    for (int y = 0; y < 144; ++y) {
      ASSERT_EQ(byCol.Source(100, y), byCol.Source(100, 0));
      if (y) {
        ASSERT_GT(byRow.Source(9, y), byRow.Source(9, y - 1));
      }
    }
    for (int x = 1; x < 176; ++x) ASSERT_GT(byCol.Source(x, 50), byCol.Source(x - 1, 50));
  }
}

TEST(ReviewPicture, TakesItsSizeFromTheFrameOnlyWhenTheFrameFitsBothWays) {
  struct Case {
    int frameW, frameH;
    int wantW, wantH;
  } cases[] = {
      {160, 120, 160, 120},   // smaller both ways: its own size
      {176, 144, 176, 144},   // exactly the band
      {200, 100, 176, 144},   // wider only: scaled to the band
      {100, 200, 176, 144},   // taller only
      {1280, 1024, 176, 144},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frameW << "x" << c.frameH);
    Frame frame = ColumnFrame(c.frameW, c.frameH);
    Review review;
    ScaleFrameToRgb24(review.Header(), frame.Header(), 176, 144, 24, 1, 0);
    EXPECT_EQ(review.Width(), c.wantW);
    EXPECT_EQ(review.Height(), c.wantH);
    EXPECT_EQ(review.Header()->biBitCount, 24);
    if (c.frameW <= 176 && c.frameH <= 144) {
      // At its own size every column is its own.
      for (int x = 0; x < c.frameW; ++x) ASSERT_EQ(review.Source(x, 3), x);
    }
  }
}

TEST(ReviewPicture, KeepsTheRowOrderOfATopFirstFrame) {
  // A 2 x 2 frame: red top row, blue bottom row (RGB565). The bottom-up
  // picture stores the blue row first in memory.
  Frame frame(2, 2, [](int, int y) { return static_cast<WORD>(y == 0 ? 0xF800 : 0x001F); });
  Review review;
  ScaleFrameToRgb24(review.Header(), frame.Header(), 176, 144, 24, 1, 0);
  ASSERT_EQ(review.Width(), 2);
  ASSERT_EQ(review.Height(), 2);
  const BYTE* memoryRow0 = review.block.data() + 40;
  const BYTE* memoryRow1 = memoryRow0 + review.Stride();
  const BYTE blue[] = {0xF8, 0, 0, 0xF8, 0, 0};
  const BYTE red[] = {0, 0, 0xF8, 0, 0, 0xF8};
  EXPECT_EQ(std::memcmp(memoryRow0, blue, 6), 0);
  EXPECT_EQ(std::memcmp(memoryRow1, red, 6), 0);
  // Rows end with zero padding to 4 bytes.
  EXPECT_EQ(memoryRow0[6], 0);
  EXPECT_EQ(memoryRow0[7], 0);
}

TEST(ReviewPicture, WidensRgb565ChannelsByTheirTopBits) {
  struct Case {
    WORD value;
    BYTE b, g, r;
  } cases[] = {
      {0x0000, 0x00, 0x00, 0x00}, {0xFFFF, 0xF8, 0xFC, 0xF8}, {0xF800, 0x00, 0x00, 0xF8},
      {0x07E0, 0x00, 0xFC, 0x00}, {0x001F, 0xF8, 0x00, 0x00}, {0x0821, 0x08, 0x04, 0x08},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Frame frame(3, 1, [&](int, int) { return c.value; });
    Review review;
    ScaleFrameToRgb24(review.Header(), frame.Header(), 176, 144, 24, 1, 0);
    const BYTE* p = review.Pixel(2, 0);
    EXPECT_EQ(p[0], c.b);
    EXPECT_EQ(p[1], c.g);
    EXPECT_EQ(p[2], c.r);
    EXPECT_EQ(p[3], 0) << "padding of a 9-byte row";
  }
}

TEST(ReviewPicture, ClampsAColumnMapWiderThanItsRoom) {
  Frame frame = ColumnFrame(2048, 4);
  Review review(kMaxReviewColumns, 4);
  ScaleFrameToRgb24(review.Header(), frame.Header(), 2000, 4, 24, 1, 0);
  ASSERT_EQ(review.Width(), kMaxReviewColumns);
  EXPECT_EQ(review.Source(kMaxReviewColumns - 1, 0), 2046);  // 1279 x 2048 / 1280
}

TEST(ReviewPicture, LeavesTheDestinationAloneForWhatItCannotDraw) {
  Frame good = ColumnFrame(8, 8);
  Frame deep = ColumnFrame(8, 8);
  deep.Header()->biBitCount = 24;
  Frame shortBlock = ColumnFrame(8, 8);
  shortBlock.Header()->biSizeImage -= 2;  // rows said to run past the block
  Frame flat = ColumnFrame(8, 8);
  flat.Header()->biHeight = 0;
  struct Case {
    const char* what;
    const BITMAPINFOHEADER* frame;
    int w, h, bits;
  } cases[] = {
      {"no frame", nullptr, 176, 144, 24},  {"zero width", good.Header(), 0, 144, 24},
      {"negative height", good.Header(), 176, -1, 24}, {"16-bit output", good.Header(), 176, 144, 16},
      {"24-bit frame", deep.Header(), 176, 144, 24},  {"short block", shortBlock.Header(), 176, 144, 24},
      {"empty frame", flat.Header(), 176, 144, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Review review;
    const std::vector<BYTE> before = review.block;
    ScaleFrameToRgb24(review.Header(), c.frame, c.w, c.h, c.bits, 1, 0);
    EXPECT_EQ(review.block, before);
  }
}

TEST(YuvPairToRgb, ConvertsGroupsWithOffsetsTruncatedTowardZero) {
  // Y0 U Y1 V groups and their B, G, R worked out by hand:
  // grey; (U, V) = (200, 50): R offsets -109.356, G +30.924, B +127.584;
  // (U, V) = (60, 220): R +128.984, G -42.296, B -120.496 (truncation
  // toward zero gives -42 and -120 where rounding down would give -43
  // and -121).
  const BYTE src[] = {100, 128, 7, 128, 100, 200, 20, 50, 200, 60, 10, 220};
  const BYTE want[] = {100, 100, 100, 7,  7, 7,   //
                       227, 130, 0,   147, 50, 0,  //
                       80,  158, 255, 0,  0,  138};
  BYTE out[sizeof want + 6];
  std::memset(out, 0xAA, sizeof out);
  YuvPairToRgb(src, out, 6);
  EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);
  EXPECT_EQ(out[sizeof want], 0xAA) << "wrote past three groups";

  // An odd count is rounded up to whole groups.
  std::memset(out, 0xAA, sizeof out);
  YuvPairToRgb(src, out, 3);
  EXPECT_EQ(std::memcmp(out, want, 12), 0);
  EXPECT_EQ(out[12], 0xAA);
}

TEST(ReviewPicture, TakesEachPixelsOwnLumaFromYuvGroups) {
  // Two groups per row: Y 10, 20 with neutral colour and Y 30, 40.
  // Each 16-bit word is one Y byte and then the group's U (even pixel)
  // or V (odd pixel) byte, here both neutral.
  Frame frame(4, 1, [](int x, int) {
    const BYTE y[] = {10, 20, 30, 40};
    return static_cast<WORD>(y[x] | 128 << 8);
  });
  Review review;
  ScaleFrameToRgb24(review.Header(), frame.Header(), 176, 144, 24, 1, 1);
  ASSERT_EQ(review.Width(), 4);
  const BYTE grey[] = {10, 20, 30, 40};
  for (int x = 0; x < 4; ++x) {
    const BYTE* p = review.Pixel(x, 0);
    EXPECT_EQ(p[0], grey[x]);
    EXPECT_EQ(p[1], grey[x]);
    EXPECT_EQ(p[2], grey[x]);
  }
}

}  // namespace
