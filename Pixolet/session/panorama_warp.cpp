// Geometry of a sweep and the cylindrical warp of a shot.
//
// Output line r (0 .. 2n) lies at the angle (r - n) / R from the centre. It
// is read from the source position half + R x tan(angle) lines (1/256 of a
// line, interpolated between two lines) and stretched along the line about
// its centre by 1 / cos(angle) (16.16). Both tables are per angle index
// |r - n|, computed once per shot in double precision.
#include "Pixolet/session/panorama_warp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/session/panorama_pixels.h"

namespace {

constexpr int32_t kLineFractionBits = 8;  // source line positions in 1/256
constexpr int64_t kLineOne = 1 << kLineFractionBits;
constexpr int32_t kStretchFractionBits = 16;  // 16.16 stretch and pixel positions
constexpr int64_t kStretchOne = int64_t{1} << kStretchFractionBits;
constexpr int32_t kRingLines = 2;

bool SizesValid(int32_t width, int32_t height, int32_t bits) {
  if (bits != 24 && bits != 16) return false;
  return width >= 1 && height >= 1 && width <= kPanoMaxShotSide && height <= kPanoMaxShotSide;
}

// The lines of the warped shot must cover the strip, the matched band and
// the search reach: the blend of a later shot then starts and ends inside
// both the strip and the shot, and the rest of the shot is not negative.
bool SweepJoinable(const PanoGeometry* g) {
  const int32_t reach = 4 * g->band;
  if (g->searchLines <= reach) return false;
  return g->warpedLines >= g->margin + 2 * g->searchLines + reach;
}

PanoLineView ShotLines(const PanoGeometry* g, uint8_t* pixels) {
  const int32_t bytes = g->bitsPerPixel / 8;
  PanoLineView view = {pixels, g->shotStride, bytes, g->bitsPerPixel, g->sourceLines, g->lineLength};
  if (!g->vertical) {
    view.lineStep = bytes;
    view.pixelStep = g->shotStride;
  }
  return view;
}

struct WarpWork {
  int32_t* offsets;  // R x tan(i / R) in 1/256 of a line
  int32_t* stretch;  // 1 / cos(i / R) in 16.16
  uint8_t* row24;    // the interpolated source line, B, G, R
  uint8_t* ring;     // two output lines in the shot's format
};

void FreeWork(WarpWork* work) {
  Plat_Free(nullptr, work->offsets);
  Plat_Free(nullptr, work->stretch);
  Plat_Free(nullptr, work->row24);
  Plat_Free(nullptr, work->ring);
}

bool AllocWork(const PanoGeometry* g, WarpWork* work) {
  const int32_t entries = g->halfSpan + 1;
  work->offsets = static_cast<int32_t*>(Plat_Alloc(nullptr, entries * int32_t{sizeof(int32_t)}));
  work->stretch = static_cast<int32_t*>(Plat_Alloc(nullptr, entries * int32_t{sizeof(int32_t)}));
  work->row24 = static_cast<uint8_t*>(Plat_Alloc(nullptr, g->lineLength * 3));
  work->ring = static_cast<uint8_t*>(Plat_Alloc(nullptr, kRingLines * g->lineLength * (g->bitsPerPixel / 8)));
  return work->offsets && work->stretch && work->row24 && work->ring;
}

void BuildTables(const PanoGeometry* g, WarpWork* work) {
  const double radius = g->radius;
  for (int32_t i = 0; i <= g->halfSpan; ++i) {
    const double angle = i / radius;
    work->offsets[i] = static_cast<int32_t>(radius * std::tan(angle) * 256.0 + 0.5);
    work->stretch[i] = static_cast<int32_t>(65536.0 / std::cos(angle) + 0.5);
  }
}

// Source line position (1/256) of output line r.
int64_t SourcePosition(const PanoGeometry* g, const WarpWork* work, int32_t r) {
  const int64_t centre = static_cast<int64_t>(g->sourceLines / 2) * kLineOne;
  return r < g->halfSpan ? centre - work->offsets[g->halfSpan - r] : centre + work->offsets[r - g->halfSpan];
}

// Mixes source lines j and j + 1 at the fraction f (1/256) into row24.
// False when the position lies outside the shot: before the first line,
// beyond the last, or between the last line and nothing.
bool InterpolateLine(const PanoLineView* src, bool vertical, int64_t position, uint8_t* row24) {
  const int64_t j = position >> kLineFractionBits;
  const int32_t f = static_cast<int32_t>(position & (kLineOne - 1));
  if (j < 0 || j >= src->lines || (j == src->lines - 1 && f != 0)) return false;
  const int32_t line = static_cast<int32_t>(j);
  const int32_t next = f != 0 ? line + 1 : line;
  for (int32_t p = 0; p < src->length; ++p) {
    uint8_t a[3];
    uint8_t b[3];
    PanoPixel_Read(PanoLine_Pixel(src, line, p), src->bitsPerPixel, a);
    PanoPixel_Read(PanoLine_Pixel(src, next, p), src->bitsPerPixel, b);
    for (int c = 0; c < 3; ++c) {
      // Rows round towards the next row, columns towards the first one.
      const int32_t mixed = vertical ? a[c] - ((f * (a[c] - b[c]) + 255) >> kLineFractionBits)
                                     : a[c] + (((b[c] - a[c]) * f) >> kLineFractionBits);
      row24[p * 3 + c] = static_cast<uint8_t>(mixed);
    }
  }
  return true;
}

// Stretches row24 about its centre pixel by `stretch` (16.16) into `out`
// in the shot's format; positions outside the line give white pixels.
void ResampleLine(const uint8_t* row24, int32_t length, int32_t stretch, int32_t bits, uint8_t* out) {
  const int32_t centre = length / 2;
  const int32_t bytes = bits / 8;
  for (int32_t x = 0; x < length; ++x) {
    const int64_t position = centre * kStretchOne + static_cast<int64_t>(x - centre) * stretch;
    const int64_t j = position >> kStretchFractionBits;
    const int32_t g = static_cast<int32_t>(position & (kStretchOne - 1));
    uint8_t* target = out + x * bytes;
    if (j < 0 || j >= length || (j == length - 1 && g != 0)) {
      PanoPixel_WriteWhite(target, bits);
      continue;
    }
    const uint8_t* a = row24 + j * 3;
    const uint8_t* b = g != 0 ? a + 3 : a;
    uint8_t mixed[3];
    for (int c = 0; c < 3; ++c) mixed[c] = static_cast<uint8_t>(a[c] + (((b[c] - a[c]) * g) >> kStretchFractionBits));
    PanoPixel_Write(target, bits, mixed);
  }
}

void WhiteLine(uint8_t* out, int32_t length, int32_t bits) {
  for (int32_t x = 0; x < length; ++x) PanoPixel_WriteWhite(out + x * (bits / 8), bits);
}

void StoreLine(const PanoLineView* shot, int32_t line, const uint8_t* source) {
  const int32_t bytes = shot->bitsPerPixel / 8;
  for (int32_t p = 0; p < shot->length; ++p) {
    PanoPixel_Copy(PanoLine_Pixel(shot, line, p), source + p * bytes, shot->bitsPerPixel);
  }
}

// Output line r goes back into the shot only once line r + 2 is being
// made: every output line reads source lines from r - 1 on (the source
// position grows by at least one line per output line, give or take the
// 1/256 rounding), so no source line is overwritten before its last use.
void WarpLines(const PanoGeometry* g, const WarpWork* work, const PanoLineView* shot) {
  const int32_t ringStep = g->lineLength * (g->bitsPerPixel / 8);
  for (int32_t r = 0; r < g->warpedLines; ++r) {
    if (r >= kRingLines) StoreLine(shot, r - kRingLines, work->ring + ((r - kRingLines) % kRingLines) * ringStep);
    uint8_t* out = work->ring + (r % kRingLines) * ringStep;
    const int32_t index = std::abs(r - g->halfSpan);
    if (InterpolateLine(shot, g->vertical != 0, SourcePosition(g, work, r), work->row24)) {
      ResampleLine(work->row24, g->lineLength, work->stretch[index], g->bitsPerPixel, out);
    } else {
      WhiteLine(out, g->lineLength, g->bitsPerPixel);
    }
  }
  const int32_t first = g->warpedLines > kRingLines ? g->warpedLines - kRingLines : 0;
  for (int32_t r = first; r < g->warpedLines; ++r) StoreLine(shot, r, work->ring + (r % kRingLines) * ringStep);
}

}  // namespace

ResultCode PanoGeometry_Compute(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t direction,
                                PanoGeometry* out) {
  if (!out || !SizesValid(width, height, bitsPerPixel)) return kResultBadArgument;
  PanoGeometry g = {};
  g.shotWidth = width;
  g.shotHeight = height;
  g.bitsPerPixel = bitsPerPixel;
  g.vertical = direction != 0 ? 1 : 0;
  g.margin = (width + height) * 65 / 1120;
  g.radius = width * 350 / 320;
  g.searchWidth = std::min(width / 3 - 10, width / 2 - g.margin - 5);
  g.searchHeight = std::min(height / 3 - 10, height / 2 - g.margin - 5);
  g.band = (width + height) * 16 / 1120;
  g.sourceLines = g.vertical ? height : width;
  g.lineLength = g.vertical ? width : height;
  const double radius = g.radius;
  g.halfSpan = static_cast<int32_t>(radius * std::atan((g.sourceLines / 2) / radius));
  g.warpedLines = std::min(2 * g.halfSpan + 1, g.sourceLines);
  g.searchLines = g.vertical ? g.searchHeight : g.searchWidth;
  g.stripLines = g.margin + g.searchLines;
  g.stripWidth = g.vertical ? width : g.stripLines;
  g.stripHeight = g.vertical ? g.stripLines : height;
  g.shotStride = static_cast<int32_t>(Image_RowStride(width, bitsPerPixel));
  g.stripStride = static_cast<int32_t>(Image_RowStride(g.stripWidth, bitsPerPixel));
  if (!SweepJoinable(&g)) return kResultBadArgument;
  g.stripBytes = g.stripStride * g.stripHeight;
  *out = g;
  return kResultOk;
}

ResultCode PanoWarp_Shot(const PanoGeometry* geometry, uint8_t* pixels) {
  if (!geometry || !pixels) return kResultBadArgument;
  WarpWork work = {};
  if (!AllocWork(geometry, &work)) {
    FreeWork(&work);
    return kResultNoMemory;
  }
  BuildTables(geometry, &work);
  const PanoLineView shot = ShotLines(geometry, pixels);
  WarpLines(geometry, &work, &shot);
  FreeWork(&work);
  return kResultOk;
}
