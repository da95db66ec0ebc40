// Geometry of a panorama sweep and the cylindrical warp of its shots.
//
// Every shot is projected onto a cylinder of radius R = shot width x 350 /
// 320 pixels whose axis lies across the sweep, so that turning the camera
// moves the picture by whole lines. A vertical sweep warps rows (the shot
// keeps its width and loses height), a horizontal sweep warps columns (it
// keeps its height and loses width); the warped lines are 2n + 1 with
// n = (int)(R x atan(half / R)), half being half the source lines.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// Largest shot side the stitcher takes, so that every size, offset and
// 16.16 product stays in range.
inline constexpr int32_t kPanoMaxShotSide = 16384;

struct PanoGeometry {
  int32_t shotWidth;
  int32_t shotHeight;
  int32_t bitsPerPixel;  // 24 or 16
  int32_t vertical;      // 1 vertical sweep, 0 horizontal
  int32_t margin;        // m = (w + h) x 65 / 1120
  int32_t radius;        // R = w x 350 / 320
  int32_t searchWidth;   // min(w / 3 - 10, w / 2 - m - 5)
  int32_t searchHeight;  // min(h / 3 - 10, h / 2 - m - 5)
  int32_t band;          // b = (w + h) x 16 / 1120: search reach in 4 x 4 cells
  int32_t sourceLines;   // lines of a shot before the warp: h vertical, w horizontal
  int32_t lineLength;    // pixels of a line = the output width: w vertical, h horizontal
  int32_t halfSpan;      // n
  int32_t warpedLines;   // 2n + 1
  int32_t searchLines;   // the matched band: searchHeight vertical, searchWidth horizontal
  int32_t stripLines;    // m + searchLines: the lines kept of the last shot
  int32_t stripWidth;    // pixels of a strip row: w vertical, stripLines horizontal
  int32_t stripHeight;   // rows of the strip: stripLines vertical, h horizontal
  int32_t shotStride;    // bytes of a shot row, padded to 4
  int32_t stripStride;   // bytes of a strip row, padded to 4
  int32_t stripBytes;
};

// Fills the geometry of a sweep of w x h shots. 2 for a missing out value,
// bits other than 24 and 16, a side outside 1 .. kPanoMaxShotSide, or a
// shot too small to be matched and joined: the band must exceed the search
// reach (4b pixels) and the warped shot must hold the strip, a band and the
// reach, so that every overlap is positive and every line index in range.
ResultCode PanoGeometry_Compute(int32_t width, int32_t height, int32_t bitsPerPixel, int32_t direction,
                                PanoGeometry* out);

// Warps one shot in place (rows padded to 4 bytes, top row first): the
// first warpedLines rows (vertical) or columns (horizontal) of the buffer
// receive the warped lines, the rest keeps its contents. Source positions
// outside the shot give white pixels and lines. 2 for a missing argument,
// 4 when the tables or working rows cannot be allocated (the shot is then
// unchanged).
ResultCode PanoWarp_Shot(const PanoGeometry* geometry, uint8_t* pixels);
