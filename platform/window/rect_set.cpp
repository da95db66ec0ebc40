#include "platform/window/rect_set.h"

#include <algorithm>

namespace pl {

namespace {

// Past this many pieces the set is replaced by its bounding rectangle: a
// larger update region only paints more, never less.
constexpr size_t kMaxPieces = 64;

// Appends the parts of `r` outside `cut` (at most four bands) to `out`.
void AppendDifference(const RECT& r, const RECT& cut, std::vector<RECT>* out) {
  const RECT i = Rect_Intersect(r, cut);
  if (Rect_IsEmpty(i)) {
    out->push_back(r);
    return;
  }
  const RECT pieces[] = {
      {r.left, r.top, r.right, i.top},        // above
      {r.left, i.bottom, r.right, r.bottom},  // below
      {r.left, i.top, i.left, i.bottom},      // left of the cut
      {i.right, i.top, r.right, i.bottom},    // right of the cut
  };
  for (const RECT& p : pieces)
    if (!Rect_IsEmpty(p)) out->push_back(p);
}

}  // namespace

RECT Rect_FromOriginSize(long long x, long long y, long long width, long long height) {
  // Half the range of LONG, so that any width or height also fits a LONG.
  constexpr long long kMin = -0x3FFFFFFF;
  constexpr long long kMax = 0x3FFFFFFF;
  x = std::clamp(x, kMin, kMax);
  y = std::clamp(y, kMin, kMax);
  const long long right = std::clamp(x + std::max(width, 0LL), kMin, kMax);
  const long long bottom = std::clamp(y + std::max(height, 0LL), kMin, kMax);
  return RECT{static_cast<LONG>(x), static_cast<LONG>(y), static_cast<LONG>(right), static_cast<LONG>(bottom)};
}

void Rect_SubtractFrom(std::vector<RECT>* rects, const RECT& cut) {
  if (Rect_IsEmpty(cut)) return;
  std::vector<RECT> next;
  for (const RECT& have : *rects) AppendDifference(have, cut, &next);
  rects->swap(next);
}

bool Rect_IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Rect_Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (Rect_IsEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

void RectSet::Add(const RECT& r) {
  if (Rect_IsEmpty(r)) return;
  std::vector<RECT> fresh{r};
  for (const RECT& have : m_rects) {
    std::vector<RECT> next;
    for (const RECT& f : fresh) AppendDifference(f, have, &next);
    fresh.swap(next);
    if (fresh.empty()) return;
  }
  m_rects.insert(m_rects.end(), fresh.begin(), fresh.end());
  if (m_rects.size() > kMaxPieces) m_rects.assign(1, Bounds());
}

void RectSet::Subtract(const RECT& r) {
  if (Rect_IsEmpty(r)) return;
  std::vector<RECT> next;
  for (const RECT& have : m_rects) AppendDifference(have, r, &next);
  m_rects.swap(next);
  if (m_rects.size() > kMaxPieces) m_rects.assign(1, Bounds());
}

void RectSet::Clip(const RECT& clip) {
  std::vector<RECT> next;
  for (const RECT& have : m_rects) {
    const RECT i = Rect_Intersect(have, clip);
    if (!Rect_IsEmpty(i)) next.push_back(i);
  }
  m_rects.swap(next);
}

RECT RectSet::Bounds() const {
  if (m_rects.empty()) return RECT{0, 0, 0, 0};
  RECT b = m_rects.front();
  for (const RECT& r : m_rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

}  // namespace pl
