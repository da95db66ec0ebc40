// Icons: drawn with their mask, at their own or a given size.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/icon_create.h"
#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

// Differs from the icon's colours and from black and white, so an untouched pixel can be told from
// a painted one.
constexpr Rgb kBackground = 0x336699;
// The colour bits are white on purpose: if the mask were ignored, these pixels would show up as
// white.
constexpr uint32_t kClear = 0x00FFFFFF;  // transparent, whatever its colour bits
constexpr uint32_t kRedPixel = 0xFFFF0000;
constexpr uint32_t kHalfAlphaGreen = 0x8000FF00;  // any alpha but 0 is inside the icon

// A 3 x 2 icon: top row red, clear, half-alpha green; bottom row clear,
// red, clear.
HICON MakeIcon() {
  const uint32_t argb[] = {kRedPixel, kClear, kHalfAlphaGreen, kClear, kRedPixel, kClear};
  return pl::Icon_Create(3, 2, argb);
}

struct MaskCase {
  const char* name;
  UINT flags;
  Rgb inside;   // at the red pixel
  Rgb outside;  // at a clear pixel
};

// The mask alone blackens the pixels inside the icon and keeps the rest. The image alone covers
// the background as well, with black at the clear pixels although their colour bits are white.
// Normal drawing combines the two.
const MaskCase kMaskCases[] = {
    {"normal", DI_NORMAL, 0xFF0000, kBackground},
    {"mask only", DI_MASK, 0x000000, kBackground},
    {"image only", DI_IMAGE, 0xFF0000, 0x000000},
};

TEST(GdiIcon, TheMaskDecidesWhichPixelsAreDrawn) {
  for (const MaskCase& c : kMaskCases) {
    SCOPED_TRACE(c.name);
    HICON icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    Dib dib(Format::k24, 6, 4);
    dib.Fill(kBackground);
    // A width and height of 0 mean the icon's own 3 x 2 here, so it covers columns 1 to 3 and rows
    // 1 to 2. Dib pixel (2, 1) is then icon pixel (1, 0), a clear one, and (2, 2) is icon pixel
    // (1, 1), a red one.
    ASSERT_TRUE(DrawIconEx(dib.Dc(), 1, 1, icon, 0, 0, 0, nullptr, c.flags));
    EXPECT_EQ(dib.At(1, 1), c.inside);
    EXPECT_EQ(dib.At(2, 1), c.outside);
    EXPECT_EQ(dib.At(2, 2), c.inside);
    EXPECT_EQ(dib.At(0, 0), kBackground);  // outside the icon's square
    EXPECT_EQ(dib.At(4, 1), kBackground);
    EXPECT_TRUE(DestroyIcon(icon));
  }
}

TEST(GdiIcon, DrawIconUsesItsOwnSizeAndDrawIconExScales) {
  HICON icon = MakeIcon();
  Dib own(Format::k32, 8, 8);
  own.Fill(kBackground);
  ASSERT_TRUE(DrawIcon(own.Dc(), 0, 0, icon));
  // Alpha 0x80 isn't blended: the pixel comes out in full green.
  EXPECT_EQ(own.At(2, 0), 0x00FF00u);
  EXPECT_EQ(own.At(3, 0), kBackground);

  Dib big(Format::k32, 8, 8);
  big.Fill(kBackground);
  ASSERT_TRUE(DrawIconEx(big.Dc(), 0, 0, icon, 6, 4, 0, nullptr, DI_NORMAL));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // The unscaled drawing serves as the reference. 6 x 4 is twice the icon's size, so each of
      // its pixels must fill a 2 x 2 block, clear ones included.
      const Rgb fromIcon = own.At(x / 2, y / 2);
      EXPECT_EQ(big.At(x, y), fromIcon) << x << "," << y;
    }
  EXPECT_EQ(big.At(6, 0), kBackground);
  DestroyIcon(icon);
}

TEST(GdiIcon, AFlickerFreeBrushFillsTheIconsSquareFirst) {
  HICON icon = MakeIcon();
  Dib dib(Format::k24, 4, 4);
  dib.Fill(kBackground);
  // The brush replaces the background under the icon's 3 x 2 area before the icon is drawn. The
  // clear pixel therefore shows white instead of the old background, while column 3 lies beyond
  // the area and keeps it.
  ASSERT_TRUE(DrawIconEx(dib.Dc(), 0, 0, icon, 0, 0, 0, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)), DI_NORMAL));
  EXPECT_EQ(dib.At(1, 0), 0xFFFFFFu);
  EXPECT_EQ(dib.At(0, 0), 0xFF0000u);
  EXPECT_EQ(dib.At(3, 0), kBackground);
  DestroyIcon(icon);
}

TEST(GdiIcon, DrawingOnAWindowIsClippedToIt) {
  // The window is 2 pixels wide and the icon 3, so the icon's last column would fall on screen
  // column 102.
  HWND w = MakeWindow(WS_VISIBLE, nullptr, 100, 100, 2, 2);
  HICON icon = MakeIcon();
  HDC dc = GetDC(w);
  ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
  ReleaseDC(w, dc);
  EXPECT_EQ(ScreenAt(100, 100), To565(0xFF0000));
  EXPECT_EQ(ScreenAt(102, 100), 0u);  // the green pixel lies outside the window
  DestroyIcon(icon);
  DestroyWindow(w);
}

TEST(GdiIcon, InvalidIconsAreRefused) {
  const uint32_t one = kRedPixel;
  EXPECT_EQ(pl::Icon_Create(0, 1, &one), nullptr);
  EXPECT_EQ(pl::Icon_Create(1, -1, &one), nullptr);
  EXPECT_EQ(pl::Icon_Create(1, 1, nullptr), nullptr);
  // 100000 x 100000 is 10,000,000,000 pixels, more than 32 bits can count. The refusal has to come
  // before any pixels are read, as only one is supplied.
  EXPECT_EQ(pl::Icon_Create(100000, 100000, &one), nullptr);
  HICON icon = pl::Icon_Create(1, 1, &one);
  // The failed DeleteObject must leave the icon alive, so that DestroyIcon still succeeds once.
  // After that the handle is dead for destroying and drawing alike.
  EXPECT_FALSE(DeleteObject(icon));  // icons go with DestroyIcon
  EXPECT_TRUE(DestroyIcon(icon));
  EXPECT_FALSE(DestroyIcon(icon));
  Dib dib(Format::k24, 1, 1);
  EXPECT_FALSE(DrawIcon(dib.Dc(), 0, 0, icon));
}

}  // namespace
