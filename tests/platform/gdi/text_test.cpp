// Text: DrawTextW's placement and clipping, font sizes and weights, the
// background modes, DT_CALCRECT, ExtTextOutW and GetTextExtentPoint32W.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "tests/platform/gdi/gdi_test_util.h"

using namespace gtestgdi;

namespace {

constexpr Rgb kWhite = 0xFFFFFF;
constexpr int kW = 200;
constexpr int kH = 60;

// Fields not set here stay zero, so width, slant and face name are left to the font mapper. The
// caller owns the font and must select it out of every device context before deleting it.
HFONT MakeFont(LONG height, LONG weight = FW_NORMAL, BYTE pitchAndFamily = FF_SWISS | VARIABLE_PITCH) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfPitchAndFamily = pitchAndFamily;
  return CreateFontIndirectW(&lf);
}

// A white 24-bit canvas with black text in a font of the given height.
struct Canvas {
  // The font that SelectObject replaces is kept in old, because the destructor needs it to free
  // this one. Transparent mode means that only glyph pixels change the white canvas, which is what
  // the ink measurements rely on.
  explicit Canvas(LONG fontHeight = -22, LONG weight = FW_NORMAL) : dib(Format::k24, kW, kH), font(MakeFont(fontHeight, weight)) {
    dib.Fill(kWhite);
    old = SelectObject(dib.Dc(), font);
    SetTextColor(dib.Dc(), RGB(0, 0, 0));
    SetBkMode(dib.Dc(), TRANSPARENT);
  }
  // The old font goes back first, since a font should not be deleted while it is selected. The dib
  // member is destroyed after this body, so its device context is still alive here.
  ~Canvas() {
    SelectObject(dib.Dc(), old);
    DeleteObject(font);
  }
  // White is passed as the background colour, so this suits only canvases whose background is
  // still white. A test with another background calls InkBox itself with that colour.
  RECT Ink(const RECT& area = RECT{0, 0, kW, kH}) const {
    return InkBox([this](int x, int y) { return dib.At(x, y); }, area, kWhite);
  }
  // Scans the whole canvas and counts each pixel that is not exactly white, so faint edge pixels
  // weigh as much as solid ones and a result of 0 proves that nothing was drawn.
  int InkPixels() const {
    int n = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) n += dib.At(x, y) != kWhite;
    return n;
  }
  Dib dib;
  HFONT font;
  HGDIOBJ old = nullptr;
};

TEST(GdiText, CentredTextIsInsideItsRectangleWithEqualMargins) {
  Canvas c;
  // The rectangle is smaller than the 200 by 60 canvas on all sides, so ink that strays outside it
  // still lands on the canvas and is caught.
  RECT r{20, 10, 180, 50};
  const int h = DrawTextW(c.dib.Dc(), u"Zoom: 1.0x", -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  EXPECT_GT(h, 0);
  const RECT ink = c.Ink();
  // Without any ink the margin checks below would mean nothing, so the test stops here.
  ASSERT_GT(ink.right, ink.left);
  EXPECT_GE(ink.left, r.left);
  EXPECT_LE(ink.right, r.right);
  EXPECT_GE(ink.top, r.top);
  EXPECT_LE(ink.bottom, r.bottom);
  // Side bearings and the glyphs' own asymmetry leave a pixel or two.
  EXPECT_LE(std::abs((ink.left - r.left) - (r.right - ink.right)), 3);
  // The rectangle's middle is (10 + 50) / 2 = 30, so the ink's middle may lie from 26 to 34. The
  // slack is there because DT_VCENTER centres the text's cell, not the ink inside it.
  const int inkCentre = (ink.top + ink.bottom) / 2;
  EXPECT_LE(std::abs(inkCentre - (r.top + r.bottom) / 2), 4);
}

TEST(GdiText, LeftAndRightAlignmentPutTheTextAgainstTheirEdges) {
  struct Case {
    UINT format;
    bool nearLeft;
  };
  for (const Case& k : {Case{DT_LEFT, true}, Case{DT_RIGHT, false}}) {
    // Each case gets a fresh canvas, so the ink of the left-aligned text cannot widen the box of
    // the right-aligned one.
    Canvas c;
    RECT r{20, 0, 180, kH};
    DrawTextW(c.dib.Dc(), u"123", -1, &r, DT_SINGLELINE | DT_VCENTER | k.format);
    const RECT ink = c.Ink();
    ASSERT_GT(ink.right, ink.left);
    if (k.nearLeft) {
      EXPECT_LE(ink.left - r.left, 4);
      // Three digits fill less than half of the 160 pixel width, so the far margin must exceed 80.
      // This fails for text that is stretched or centred.
      EXPECT_GT(r.right - ink.right, 80);
    } else {
      EXPECT_LE(r.right - ink.right, 4);
      EXPECT_GT(ink.left - r.left, 80);
    }
  }
}

TEST(GdiText, TextIsClippedToItsRectangleUnlessToldNotTo) {
  // Twenty wide letters are much wider than the 40 pixel rectangle, so centred text runs over both
  // of its sides.
  const char16_t* text = u"WWWWWWWWWWWWWWWWWWWW";
  {
    Canvas c;
    RECT r{50, 10, 90, 40};
    DrawTextW(c.dib.Dc(), text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    const RECT ink = c.Ink();
    EXPECT_GE(ink.left, 50);
    EXPECT_LE(ink.right, 90);
    // At least 35 of the 40 columns must hold ink, so leaving out text that does not fit would
    // fail as well as drawing past the edge.
    EXPECT_GT(ink.right - ink.left, 34);
  }
  {
    Canvas c;
    RECT r{50, 10, 90, 40};
    DrawTextW(c.dib.Dc(), text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOCLIP);
    const RECT ink = c.Ink();
    // Without clipping the same text must pass each edge by more than 10 pixels: 50 - 10 = 40 on
    // the left and 90 + 10 = 100 on the right.
    EXPECT_LT(ink.left, 40);
    EXPECT_GT(ink.right, 100);
  }
}

TEST(GdiText, CalcRectMeasuresWithoutDrawing) {
  Canvas c;
  // The rectangle starts at one pixel by one, so the width and height checked below can only come
  // from the measurement, while its corner at (10, 5) must not move.
  RECT r{10, 5, 11, 6};
  const int h = DrawTextW(c.dib.Dc(), u"Resolution", -1, &r, DT_SINGLELINE | DT_CALCRECT);
  SIZE extent{};
  ASSERT_TRUE(GetTextExtentPoint32W(c.dib.Dc(), u"Resolution", 10, &extent));
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right - r.left, extent.cx);
  EXPECT_EQ(r.bottom - r.top, extent.cy);
  EXPECT_EQ(h, extent.cy);
  EXPECT_EQ(c.InkPixels(), 0);
  // The prefix mark takes no room.
  RECT p{0, 0, 1, 1};
  DrawTextW(c.dib.Dc(), u"&Resolution", -1, &p, DT_SINGLELINE | DT_CALCRECT);
  EXPECT_EQ(p.right, extent.cx);
}

TEST(GdiText, FontHeightsFollowTheLogFont) {
  struct Case {
    LONG height;
    int cell;  // 0: not given exactly
  };
  HDC dc = CreateCompatibleDC(nullptr);
  int lastCell = 0;
  // The order matters, as each cell must be taller than the last. Height -14 allows cells of 14 to
  // 21 and -22 allows 22 to 33, but the second must also stay below the exact 30 of the third.
  for (const Case& k : {Case{-14, 0}, Case{-22, 0}, Case{30, 30}}) {
    HFONT f = MakeFont(k.height);
    HGDIOBJ old = SelectObject(dc, f);
    SIZE s{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"Hg", 2, &s));
    if (k.cell) {
      EXPECT_EQ(s.cy, k.cell);
    }
    // A character height of h pixels gives a cell a little taller than h.
    if (k.height < 0) {
      EXPECT_GE(s.cy, -k.height);
      EXPECT_LE(s.cy, -k.height * 3 / 2);
    }
    EXPECT_GT(s.cy, lastCell);
    lastCell = s.cy;
    SelectObject(dc, old);
    DeleteObject(f);
  }
  DeleteDC(dc);
}

TEST(GdiText, BoldTextHasMoreInkAndMonospacedDigitsAndLettersAreEquallyWide) {
  Canvas normal(-22, FW_NORMAL);
  Canvas bold(-22, FW_BOLD);
  RECT r{0, 0, kW, kH};
  DrawTextW(normal.dib.Dc(), u"Photos", -1, &r, DT_SINGLELINE);
  DrawTextW(bold.dib.Dc(), u"Photos", -1, &r, DT_SINGLELINE);
  // Bold must have over a tenth more ink: if the normal text had 500 pixels, the bold text would
  // need at least 551.
  EXPECT_GT(bold.InkPixels(), normal.InkPixels() * 11 / 10);

  HDC dc = CreateCompatibleDC(nullptr);
  HFONT mono = MakeFont(-14, FW_NORMAL, FIXED_PITCH | FF_MODERN);
  HGDIOBJ old = SelectObject(dc, mono);
  SIZE i{}, w{};
  GetTextExtentPoint32W(dc, u"iiii", 4, &i);
  GetTextExtentPoint32W(dc, u"WWWW", 4, &w);
  EXPECT_EQ(i.cx, w.cx);
  SelectObject(dc, old);
  DeleteObject(mono);
  DeleteDC(dc);
}

TEST(GdiText, OpaqueModeFillsTheTextCellWithTheBackgroundColour) {
  Canvas c;
  SetBkMode(c.dib.Dc(), OPAQUE);
  SetBkColor(c.dib.Dc(), RGB(0, 0, 0xFF));
  SetTextColor(c.dib.Dc(), RGB(0xFF, 0xFF, 0));
  RECT r{0, 0, kW, kH};
  DrawTextW(c.dib.Dc(), u"ab", -1, &r, DT_SINGLELINE);
  SIZE s{};
  GetTextExtentPoint32W(c.dib.Dc(), u"ab", 2, &s);
  // The cell is blue where no glyph covers it, and nothing outside it.
  EXPECT_EQ(c.dib.At(0, 0), 0x0000FFu);
  EXPECT_EQ(c.dib.At(s.cx - 1, s.cy - 1), 0x0000FFu);
  EXPECT_EQ(c.dib.At(s.cx, 0), kWhite);
  EXPECT_EQ(c.dib.At(0, s.cy), kWhite);
}

TEST(GdiText, MultipleLinesBreakAtNewlinesAndBetweenWords) {
  Canvas c(-14);
  SIZE line{};
  GetTextExtentPoint32W(c.dib.Dc(), u"x", 1, &line);
  RECT r{0, 0, kW, kH};
  // DT_SINGLELINE is left out on purpose, because with it the newline would not start a second
  // line.
  EXPECT_EQ(DrawTextW(c.dib.Dc(), u"one\ntwo", -1, &r, DT_CALCRECT), 2 * line.cy);
  RECT narrow{0, 0, 30, kH};
  // A width of 30 has room for one pair of letters but not for two, so each word takes its own
  // line. The 200 pixels of the next case hold all three.
  EXPECT_EQ(DrawTextW(c.dib.Dc(), u"aa bb cc", -1, &narrow, DT_WORDBREAK | DT_CALCRECT), 3 * line.cy);
  RECT wide{0, 0, kW, kH};
  EXPECT_EQ(DrawTextW(c.dib.Dc(), u"aa bb cc", -1, &wide, DT_WORDBREAK | DT_CALCRECT), line.cy);
}

TEST(GdiText, ExtTextOutDrawsFromItsCornerAndFillsTheOpaqueRectangle) {
  Canvas c(-14);
  SetBkColor(c.dib.Dc(), RGB(0xFF, 0, 0));
  const RECT box{100, 5, 150, 45};
  // The canvas is still in transparent mode, so the red fill comes from ETO_OPAQUE alone and
  // covers the box up to, but not including, column 150 and row 45.
  ASSERT_TRUE(ExtTextOutW(c.dib.Dc(), 110, 10, ETO_OPAQUE | ETO_CLIPPED, &box, u"Hi", 2, nullptr));
  EXPECT_EQ(c.dib.At(100, 5), 0xFF0000u);
  EXPECT_EQ(c.dib.At(149, 44), 0xFF0000u);
  EXPECT_EQ(c.dib.At(99, 5), kWhite);
  const RECT ink = InkBox([&](int x, int y) { return c.dib.At(x, y); }, box, 0xFF0000);
  EXPECT_GE(ink.left, 110);
  EXPECT_GE(ink.top, 10);
  // Spacing given per character.
  SIZE two{};
  GetTextExtentPoint32W(c.dib.Dc(), u"H", 1, &two);
  Canvas spaced(-14);
  const int dx[] = {40, 40};
  ASSERT_TRUE(ExtTextOutW(spaced.dib.Dc(), 0, 0, 0, nullptr, u"HH", 2, dx));
  // The first advance of 40 puts the second H's origin at x = 40. Starting the search at 35 leaves
  // the first H out of the box.
  const RECT second = spaced.Ink(RECT{35, 0, kW, kH});
  EXPECT_GE(second.left, 40);
  EXPECT_LE(second.left, 40 + two.cx);
}

TEST(GdiText, DrawingOnTheScreenThroughAWindowStaysInTheWindow) {
  HWND w = MakeWindow(WS_VISIBLE, nullptr, 30, 60, 60, 30);
  HDC dc = GetDC(w);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  SetBkMode(dc, TRANSPARENT);
  // The rectangle is wider than the window on both sides and centred on client x = (-40 + 100) / 2
  // = 30, the window's middle. DrawTextW's own clipping therefore cannot hide a missing window
  // clip.
  RECT r{-40, 0, 100, 30};
  DrawTextW(dc, u"WWWWWWWWWWWWWWWW", -1, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  ReleaseDC(w, dc);
  const std::vector<uint16_t> screen = Screen();
  UINT sw = 0;
  DevCtl_GetScreenSize(&sw, nullptr);
  // The raw 16-bit pixels are only compared with black, so they need no conversion to 24-bit
  // colour.
  const RECT ink = InkBox([&](int x, int y) { return Rgb{screen[static_cast<size_t>(y) * sw + x]}; },
                          RECT{0, 0, static_cast<LONG>(sw), 200}, 0);
  EXPECT_GE(ink.left, 30);
  EXPECT_LE(ink.right, 90);
  EXPECT_GT(ink.right - ink.left, 54);
  EXPECT_GE(ink.top, 60);
  EXPECT_LE(ink.bottom, 90);
  DestroyWindow(w);
}

TEST(GdiText, BadArgumentsFail) {
  Canvas c;
  RECT r{0, 0, 10, 10};
  EXPECT_EQ(DrawTextW(c.dib.Dc(), nullptr, -1, &r, 0), 0);
  // A length of -1 means that the text ends at its terminator, but other negative lengths are
  // refused.
  EXPECT_EQ(DrawTextW(c.dib.Dc(), u"a", -2, &r, 0), 0);
  EXPECT_EQ(DrawTextW(c.dib.Dc(), u"a", 1, nullptr, 0), 0);
  EXPECT_EQ(DrawTextW(nullptr, u"a", 1, &r, 0), 0);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

}  // namespace
