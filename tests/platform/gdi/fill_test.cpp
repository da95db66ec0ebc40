// FillRect, brushes and the stock objects, on every bitmap layout.
#include <gtest/gtest.h>

#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

// Holds the stored word instead of a widened colour, so the test sees the exact bits written and
// no rounding hides a wrong one.
struct FillCase {
  const char* name;
  Format format;
  bool topDown;
  uint32_t raw;  // what RGB(0x12, 0x9A, 0xFE) becomes in the format
};

// 0x12 >> 3 = 2, 0x9A >> 2 = 38 (>> 3 = 19), 0xFE >> 3 = 31.
const FillCase kFillCases[] = {
    {"555 bottom-up", Format::k555, false, (2u << 10) | (19u << 5) | 31u},
    {"565 top-down", Format::k565, true, (2u << 11) | (38u << 5) | 31u},
    {"24 bottom-up", Format::k24, false, 0x129AFEu},
    {"24 top-down", Format::k24, true, 0x129AFEu},
    {"32 bottom-up", Format::k32, false, 0x00129AFEu},
};

TEST(GdiFill, FillsExactlyTheRectangleInEveryLayout) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.name);
    // A width of 7 gives padded rows in the 16-bit and 24-bit layouts (14 bytes become 16, 21
    // become 24), so a wrong stride would shift the rectangle from row to row.
    Dib dib(c.format, 7, 5, c.topDown);
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x9A, 0xFE));
    const RECT r{2, 1, 5, 3};
    ASSERT_NE(FillRect(dib.Dc(), &r, brush), 0);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) {
        // Right and bottom are exclusive: {2, 1, 5, 3} covers columns 2 to 4 and rows 1 to 2, six
        // pixels. The others must keep the zero that a new DIB section starts with.
        const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
        EXPECT_EQ(dib.Raw(x, y), inside ? c.raw : 0u) << x << "," << y;
      }
    EXPECT_TRUE(DeleteObject(brush));
  }
}

TEST(GdiFill, RectanglesReachingOutsideTheBitmapAreCut) {
  Dib dib(Format::k24, 4, 4);
  // Cut to the 4 x 4 bitmap this leaves columns 0 to 3 of rows 2 and 3, so row 1 must stay black.
  const RECT r{-100, 2, 100, 1000};
  ASSERT_NE(FillRect(dib.Dc(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(dib.At(x, 1), 0u);
    EXPECT_EQ(dib.At(x, 3), 0xFFFFFFu);
  }
}

TEST(GdiFill, StockAndSystemColourBrushesPaintTheirColoursAndTheHollowBrushNothing) {
  struct BrushCase {
    HBRUSH brush;
    Rgb expected;
  };
  // A system colour passes as a brush by casting its index plus one to a handle; the added one
  // keeps index 0 apart from a null brush.
  const BrushCase cases[] = {
      {static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), 0xFFFFFF},
      {static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 0x000000},
      {static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)), 0x808080},
      {static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)), 0x123456},
      {reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1)), 0xFFFFFF},
      {reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOWTEXT + 1)), 0x000000},
  };
  for (const BrushCase& c : cases) {
    Dib dib(Format::k32, 2, 2);
    // A start colour that is neither white, black nor grey shows whether the brush painted. The
    // hollow brush reports success and leaves it in place.
    dib.Fill(0x123456);
    const RECT r{0, 0, 2, 2};
    EXPECT_NE(FillRect(dib.Dc(), &r, c.brush), 0);
    EXPECT_EQ(dib.At(1, 1), c.expected);
  }
  const RECT r{0, 0, 1, 1};
  Dib dib(Format::k32, 1, 1);
  // This value is neither a brush that was created nor a system colour index plus one, so FillRect
  // returns 0.
  EXPECT_EQ(FillRect(dib.Dc(), &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(0x12345))), 0);
}

TEST(GdiFill, TheScreenDeviceContextFillsTheScreenIn565) {
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0x80, 0x08));
  const RECT r{10, 20, 30, 25};
  ASSERT_NE(FillRect(screen, &r, brush), 0);
  // 0xFF8008 becomes red 31, green 0x80 >> 2 = 32 and blue 1, which is 0xFC01 in 565.
  EXPECT_EQ(ScreenAt(10, 20), To565(0xFF8008));
  EXPECT_EQ(ScreenAt(29, 24), To565(0xFF8008));
  EXPECT_EQ(ScreenAt(30, 24), 0u);
  EXPECT_EQ(ScreenAt(10, 25), 0u);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  DeleteObject(brush);
}

TEST(GdiObjects, ASelectedObjectCannotBeDeletedAndStockObjectsSurviveDeletion) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc, brush);
  // A new device context starts with the white stock brush, and SelectObject hands back whatever
  // it replaces.
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_FALSE(DeleteObject(brush));
  // Putting the old brush back releases the new one, and only then does DeleteObject succeed.
  EXPECT_EQ(SelectObject(dc, old), brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(brush));  // gone

  HGDIOBJ black = GetStockObject(BLACK_BRUSH);
  // Deleting a stock object reports success but has no effect, as the query below shows.
  EXPECT_TRUE(DeleteObject(black));
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(black, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_EQ(lb.lbColor, RGB(0, 0, 0));
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
}

TEST(GdiObjects, GdiHandlesAreNotKernelHandles) {
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // The refusal must also leave the brush intact, so it is queried and deleted normally
  // afterwards.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(brush)));
  LOGBRUSH lb{};
  EXPECT_EQ(GetObjectW(brush, sizeof(lb), &lb), static_cast<int>(sizeof(lb)));
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(GdiObjects, ABitmapIsSelectedIntoOneDeviceContextAtATime) {
  Dib dib(Format::k24, 2, 2);
  HDC other = CreateCompatibleDC(nullptr);
  // The constructor of Dib has already selected the bitmap into its own context, so a second
  // context is turned away with null. For the same reason DeleteObject fails further down.
  EXPECT_EQ(SelectObject(other, dib.Bitmap()), nullptr);
  HDC window = GetDC(nullptr);
  EXPECT_EQ(SelectObject(window, dib.Bitmap()), nullptr);  // only memory device contexts take bitmaps
  ReleaseDC(nullptr, window);
  EXPECT_FALSE(DeleteObject(dib.Bitmap()));
  DeleteDC(other);
}

}  // namespace
