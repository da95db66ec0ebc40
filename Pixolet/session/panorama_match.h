// Alignment of a new panorama shot with the kept strip of the last one:
// coarse edge maps of the two matched bands and an exhaustive search of
// the offset between them.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/session/panorama_pixels.h"

// Side of the square cells of an edge map, in pixels.
inline constexpr int32_t kPanoCellSide = 4;
// Where the offset search starts: any real sum of differences is below.
inline constexpr int64_t kPanoSearchStart = 100000000;

// The Laplacian of the 4 x 4 cell sums of a rectangle, plus 32768, modulo
// 65536; border cells 0. width x height cells, row by row.
struct PanoEdgeMap {
  uint16_t* cells;
  int32_t width;
  int32_t height;
};

// The edge map of `rect` (right and bottom exclusive) of an image whose
// lines are its rows. A cell sums the three channels of its 16 pixels,
// 16-bit pixels widened. Fewer than 3 cell rows give a map of zeros. 2 for
// a missing argument or a rectangle outside the image, 4 when the map
// cannot be allocated. Free it with PanoEdge_Free.
ResultCode PanoEdge_Make(const PanoLineView* image, const Rect* rect, PanoEdgeMap* out);
void PanoEdge_Free(PanoEdgeMap* map);

// The cell offset that best aligns Q with P: over dy = 0 .. 2b, inside it
// dx = 0 .. 2b, the sum of |P(dx + x, dy + y) - Q(b + x, b + y)| for
// x < width - 2b, y < height - 2b; the smallest sum wins, the first found
// on a tie. (b, b), no offset, when no sum lies below kPanoSearchStart.
// 2 for a missing argument or maps of different sizes.
ResultCode PanoMatch_Search(const PanoEdgeMap* p, const PanoEdgeMap* q, int32_t band, int32_t* outDx,
                            int32_t* outDy);
