// The sweep geometry and the cylindrical warp, checked against the
// closed-form projection: output line r of a shot shows the source line
// half + R x tan((r - n) / R), stretched along the line about its centre by
// 1 / cos((r - n) / R).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <vector>

#include "Pixolet/session/panorama_pixels.h"
#include "Pixolet/session/panorama_warp.h"

namespace {

// Computes the sweep geometry from a shot's size, pixel depth and direction, then uses it to warp
// shots in place and checks the result pixel by pixel. The geometry tests compare with fixed
// figures and with inputs that must be refused. The warp tests paint a smooth picture or a single
// colour into a Shot, warp it, and compare it with a floating-point projection of an unwarped copy
// or with white. When vertical is set the warped lines are rows, otherwise columns, so the tests
// swap the roles of x and y to match.
struct GeometryCase {
  int32_t width, height, vertical;
  int32_t margin, radius, searchHeight, searchWidth, band, halfSpan, stripLines;
};

// 320 x 240 figures as the sweep's design gives them; 640 x 480 worked
// out by hand from the same formulas.
const GeometryCase kGeometryCases[] = {
    {320, 240, 1, 32, 350, 70, 96, 8, 115, 102},
    {320, 240, 0, 32, 350, 70, 96, 8, 150, 128},
    {640, 480, 1, 65, 700, 150, 203, 16, 231, 215},
    {640, 480, 0, 65, 700, 150, 203, 16, 300, 268},
};

TEST(PanoramaGeometry, FiguresOfTheSweep) {
  for (const GeometryCase& c : kGeometryCases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " vertical " << c.vertical);
    PanoGeometry g;
    ASSERT_EQ(PanoGeometry_Compute(c.width, c.height, 24, c.vertical, &g), kResultOk);
    EXPECT_EQ(g.margin, c.margin);
    EXPECT_EQ(g.radius, c.radius);
    EXPECT_EQ(g.searchHeight, c.searchHeight);
    EXPECT_EQ(g.searchWidth, c.searchWidth);
    EXPECT_EQ(g.band, c.band);
    EXPECT_EQ(g.halfSpan, c.halfSpan);
    // The span covers both sides of the centre line plus the centre itself: 115 gives 231 of the
    // 240 rows, 150 gives 301 of the 320 columns.
    EXPECT_EQ(g.warpedLines, 2 * c.halfSpan + 1);
    EXPECT_EQ(g.stripLines, c.stripLines);
    EXPECT_EQ(g.lineLength, c.vertical ? c.width : c.height);
    // Strip rows are padded to 4 bytes. A vertical 320 x 240 sweep has 102 rows of 960 bytes,
    // 97920 in all; a horizontal one has 128-pixel rows of 384 bytes and 240 of them, 92160 in
    // all.
    const int32_t stripRowBytes = ((c.vertical ? c.width : c.stripLines) * 24 + 31) / 32 * 4;
    EXPECT_EQ(g.stripBytes, stripRowBytes * (c.vertical ? c.stripLines : c.height));
  }
}

TEST(PanoramaGeometry, RefusesShotsItCannotJoin) {
  struct Refused {
    const char* why;
    int32_t width, height, bits, vertical;
  } const cases[] = {
      {"8-bit pixels", 320, 240, 8, 1},
      {"32-bit pixels", 320, 240, 32, 0},
      {"no width", 0, 240, 24, 1},
      {"negative height", 320, -240, 24, 0},
      {"too large", 320, kPanoMaxShotSide + 1, 24, 1},
      // 40 x 30: b = 1, the band h / 3 - 10 = 0 is not above 4b.
      {"band within the reach", 40, 30, 24, 1},
      // 60 x 240 vertical: R = 65, n = 69, 139 warped rows, fewer than
      // m + 2S + 4b = 17 + 140 + 16.
      {"warped shot shorter than strip and band", 60, 240, 24, 1},
  };
  for (const Refused& c : cases) {
    PanoGeometry g;
    EXPECT_EQ(PanoGeometry_Compute(c.width, c.height, c.bits, c.vertical, &g), kResultBadArgument) << c.why;
  }
  EXPECT_EQ(PanoGeometry_Compute(320, 240, 24, 1, nullptr), kResultBadArgument);
}

// A smooth picture: blue follows the row, green the column, red waves.
uint8_t Channel(int c, int x, int y) {
  // On a 320 x 240 shot blue and green both end at 239 and red stays between 28 and 228, so no
  // channel wraps. A shot of more than 256 rows would wrap blue and put a jump in the picture,
  // which the interpolation check could not tolerate.
  if (c == 0) return static_cast<uint8_t>(y);
  if (c == 1) return static_cast<uint8_t>(x * 3 / 4);
  return static_cast<uint8_t>(128 + 100 * std::sin(x / 20.0) * std::cos(y / 15.0));
}

struct Shot {
  int32_t width, height, bits, stride;
  std::vector<uint8_t> pixels;
  // Rows are padded to a multiple of 4 bytes: 320 pixels take 640 bytes at 16 bits and 960 at 24.
  // The pixels sit in a vector, so copying a Shot copies them and a test can keep the source while
  // the copy is warped.
  Shot(int32_t w, int32_t h, int32_t b) : width(w), height(h), bits(b), stride((w * b + 31) / 32 * 4) {
    pixels.assign(static_cast<size_t>(stride) * h, 0);
  }
  uint8_t* At(int x, int y) { return pixels.data() + static_cast<size_t>(y) * stride + x * (bits / 8); }
  void Read(int x, int y, uint8_t bgr[3]) { PanoPixel_Read(At(x, y), bits, bgr); }
};

Shot SmoothShot(int32_t w, int32_t h, int32_t bits) {
  Shot shot(w, h, bits);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t bgr[3] = {Channel(0, x, y), Channel(1, x, y), Channel(2, x, y)};
      PanoPixel_Write(shot.At(x, y), bits, bgr);
    }
  }
  return shot;
}

// Bilinear sample of the source's (widened) channels at (sx, sy).
double Sample(Shot& source, int c, double sx, double sy) {
  // The position must lie within the shot, because x0 and y0 are not clamped. Only the right and
  // lower neighbours are: at sx = 319 of 320 columns x1 stays 319 and fx is 0.
  const int x0 = static_cast<int>(std::floor(sx));
  const int y0 = static_cast<int>(std::floor(sy));
  const int x1 = std::min(x0 + 1, source.width - 1);
  const int y1 = std::min(y0 + 1, source.height - 1);
  const double fx = sx - x0;
  const double fy = sy - y0;
  uint8_t p00[3], p01[3], p10[3], p11[3];
  source.Read(x0, y0, p00);
  source.Read(x1, y0, p01);
  source.Read(x0, y1, p10);
  source.Read(x1, y1, p11);
  const double top = p00[c] + (p01[c] - p00[c]) * fx;
  const double bottom = p10[c] + (p11[c] - p10[c]) * fx;
  return top + (bottom - top) * fy;
}

struct WarpCase {
  int32_t vertical, bits;
  double tolerance;  // channel units; 16-bit pixels keep 5 or 6 bits
};

TEST(PanoramaWarp, FollowsTheCylinderProjection) {
  const WarpCase cases[] = {{1, 24, 2.0}, {0, 24, 2.0}, {1, 16, 10.0}, {0, 16, 10.0}};
  for (const WarpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "vertical " << c.vertical << " bits " << c.bits);
    const int32_t w = 320, h = 240;
    PanoGeometry g;
    ASSERT_EQ(PanoGeometry_Compute(w, h, c.bits, c.vertical, &g), kResultOk);
    Shot source = SmoothShot(w, h, c.bits);
    Shot warped = source;
    ASSERT_EQ(PanoWarp_Shot(&g, warped.pixels.data()), kResultOk);
    // Radius and half span are written out here instead of being read from g, so an error in the
    // geometry cannot cancel out in the comparison.
    const double radius = 350.0;
    const int n = c.vertical ? 115 : 150;
    int inside = 0, white = 0;
    for (int line = 0; line < 2 * n + 1; ++line) {
      const double angle = (line - n) / radius;
      const double along = (c.vertical ? h / 2 : w / 2) + radius * std::tan(angle);
      for (int p = 0; p < (c.vertical ? w : h); ++p) {
        const double centre = c.vertical ? w / 2 : h / 2;
        const double across = centre + (p - centre) / std::cos(angle);
        const double sx = c.vertical ? across : along;
        const double sy = c.vertical ? along : across;
        uint8_t got[3];
        warped.Read(c.vertical ? p : line, c.vertical ? line : p, got);
        const double margin = 0.01;
        // Positions more than 0.01 outside must be white, and those more than 0.01 inside must
        // match the picture. The narrow belt between is skipped, because a small rounding
        // difference may put it on either side.
        if (sx < -margin || sy < -margin || sx > w - 1 + margin || sy > h - 1 + margin) {
          // Blue alone is enough to recognise white at 16 bits: a full 5-bit value of 31 widens to
          // 0xF8 or 255, depending on how the low bits are filled, while the picture's own blue
          // goes no higher than 239.
          EXPECT_TRUE(got[0] == 0xF8 || got[0] == 255) << "outside at line " << line << " pixel " << p;
          if (c.bits == 24) {
            EXPECT_EQ(got[0] + got[1] + got[2], 3 * 255);
          }
          ++white;
          continue;
        }
        if (sx < margin || sy < margin || sx > w - 1 - margin || sy > h - 1 - margin) continue;
        for (int ch = 0; ch < 3; ++ch) {
          ASSERT_NEAR(got[ch], Sample(source, ch, sx, sy), c.tolerance)
              << "line " << line << " pixel " << p << " channel " << ch;
        }
        ++inside;
      }
    }
    // The vertical case visits 73920 pixels and the horizontal one 72240. Requiring 60000
    // comparisons keeps the test from passing because too many were skipped or taken as outside.
    EXPECT_GT(inside, 60000);
    EXPECT_GT(white, 100);  // the corners beyond the stretched edges
    // Lines past the warped ones keep their contents.
    for (int line = 2 * n + 1; line < (c.vertical ? h : w); ++line) {
      for (int p = 0; p < (c.vertical ? w : h); p += 7) {
        const int x = c.vertical ? p : line, y = c.vertical ? line : p;
        ASSERT_EQ(0, std::memcmp(warped.At(x, y), source.At(x, y), c.bits / 8)) << x << "," << y;
      }
    }
  }
}

// Source positions beyond the shot give white lines: the last warped row
// of a 320 x 240 vertical sweep at 120 + 30547 / 256 = 239.32, the last
// warped column of a horizontal sweep at 160 + 40938 / 256 = 319.91.
TEST(PanoramaWarp, LinesOutsideTheShotAreWhite) {
  struct Case {
    int32_t vertical, line;
  } const cases[] = {{1, 230}, {0, 300}};
  for (const Case& c : cases) {
    PanoGeometry g;
    ASSERT_EQ(PanoGeometry_Compute(320, 240, 24, c.vertical, &g), kResultOk);
    Shot shot = SmoothShot(320, 240, 24);
    ASSERT_EQ(PanoWarp_Shot(&g, shot.pixels.data()), kResultOk);
    for (int p = 0; p < (c.vertical ? 320 : 240); ++p) {
      const uint8_t* px = c.vertical ? shot.At(p, c.line) : shot.At(c.line, p);
      // The AND is 255 only if each of the three bytes is 255.
      ASSERT_EQ(px[0] & px[1] & px[2], 255) << "line " << c.line << " pixel " << p;
    }
  }
}

TEST(PanoramaWarp, UniformShotStaysUniformIn565) {
  PanoGeometry g;
  ASSERT_EQ(PanoGeometry_Compute(320, 240, 16, 1, &g), kResultOk);
  Shot shot(320, 240, 16);
  // Blending equal pixels must give back the exact word, here 0x6D07, so lost low bits or a carry
  // from one colour field into the next would show.
  const uint16_t colour = (13 << 11) | (40 << 5) | 7;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      shot.At(x, y)[0] = static_cast<uint8_t>(colour);
      shot.At(x, y)[1] = static_cast<uint8_t>(colour >> 8);
    }
  ASSERT_EQ(PanoWarp_Shot(&g, shot.pixels.data()), kResultOk);
  int same = 0;
  // Only the 231 warped rows are looked at; the rows below them keep the colour without any
  // blending.
  for (int y = 0; y < 231; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint16_t v = static_cast<uint16_t>(shot.At(x, y)[0] | (shot.At(x, y)[1] << 8));
      ASSERT_TRUE(v == colour || v == 0xFFFF) << x << "," << y;
      same += v == colour;
    }
  // White is accepted above, so an all-white result would pass without this count.
  EXPECT_GT(same, 320 * 200);
  EXPECT_EQ(PanoWarp_Shot(&g, nullptr), kResultBadArgument);
}

}  // namespace
