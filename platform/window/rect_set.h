// A region as a set of disjoint rectangles: the update region of a window.
// Rectangles are half-open ([left, right) x [top, bottom)).
//
// Internal to the platform library.
#pragma once

#include <vector>

#include "platform/base/types.h"

namespace pl {

bool Rect_IsEmpty(const RECT& r);
RECT Rect_Intersect(const RECT& a, const RECT& b);
// The rectangle at (x, y) of the given size, with every edge kept within
// +-0x3FFFFFFF so that widths and heights fit a LONG (sizes below 0 count as 0).
RECT Rect_FromOriginSize(long long x, long long y, long long width, long long height);
// Removes the area of `cut` from the disjoint rectangles `rects`, exactly
// (no merging into a bounding rectangle).
void Rect_SubtractFrom(std::vector<RECT>* rects, const RECT& cut);

class RectSet {
 public:
  bool Empty() const { return m_rects.empty(); }
  void Clear() { m_rects.clear(); }
  // Adds the area of `r` that the set does not cover yet.
  void Add(const RECT& r);
  // Removes the area of `r` from the set.
  void Subtract(const RECT& r);
  // Keeps only the part inside `clip`.
  void Clip(const RECT& clip);
  // Smallest rectangle that holds the set; empty for an empty set.
  RECT Bounds() const;

 private:
  std::vector<RECT> m_rects;  // disjoint, none empty
};

}  // namespace pl
