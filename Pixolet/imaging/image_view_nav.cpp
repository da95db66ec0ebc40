/*
 * Works out where a scaled picture lies relative to a window and which part of it shows, in Q15
 * fixed point. Zoom, pan, rotate, mirror and crop change imageRect, the window-relative rectangle
 * of the scaled picture, and derive sourceRect and visibleRect from it through Recompute. Fit and
 * fill go the other way, computing those two first and rebuilding imageRect from them, while
 * scrolling shifts sourceRect and imageRect side by side. Point mapping reads the derived
 * rectangles, so it is right only after one of these updates has run. edgeFlags carries the edges
 * already reached from one pan or scroll to the next.
 */
#include "Pixolet/imaging/image_view_nav.h"

#include <algorithm>
#include <cstdlib>

#include "Pixolet/imaging/image_io.h"
#include "Pixolet/imaging/image_transform.h"
#include "Pixolet/imaging/size_fit.h"

namespace {

// One half in Q15; added before the right shift it turns rounding down into rounding to nearest.
constexpr int64_t kHalf = int64_t{1} << (kQ15FractionBits - 1);
// Zoom factors are passed in thousandths, so 1000 stands for a Q15 scale of 1.0.
constexpr int32_t kThousand = 1000;
// Background of the corners that a turn by an arbitrary angle uncovers.
constexpr ColorWord kRotateBackground = 0xFFFFFF;

// Narrows a 64-bit result by pinning it to the 32-bit range, so an extreme zoom ends at the limit
// and cannot wrap to the opposite sign.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The Q15 rounding: halves away from zero.
int32_t Round(int64_t v) {
  // The negative branch shifts a positive number because a right shift rounds toward minus
  // infinity: -16384, minus one half, gives -(32768 >> 15) = -1, the mirror of what +16384 gives.
  return Saturate(v >= 0 ? (v + kHalf) >> kQ15FractionBits : -((kHalf - v) >> kQ15FractionBits));
}

// Products whose magnitude could leave 64 bits are saturated: beyond this
// bound the exact value is not needed, only its sign.
constexpr double kWideLimit = 4.0e18;
// The factor from which n x s is formed in double precision.
constexpr int64_t kLargeFactor = 163840000;  // 5000.0 in Q15

// The product is tested in double precision, where it cannot overflow. The limit is less than half
// of 2^63, so the inexactness of the double does not matter.
bool Overflows(int64_t a, int64_t b) { return std::abs(static_cast<double>(a) * static_cast<double>(b)) > kWideLimit; }
int32_t SignedMax(int64_t a, int64_t b) { return (a < 0) != (b < 0) ? INT32_MIN : INT32_MAX; }

// Fixed_Div and Fixed_Mul in 64 bits: the same results wherever those fit
// 32 bits, saturated instead of wrapped where they do not.
int32_t Div(int64_t a, int64_t b) {
  // A zero divisor gives a fixed marker value and no trap; callers that divide by an empty extent
  // or a zero scale go on with that value.
  if (b == 0) return kQ15DivByZero;
  if (Overflows(a, int64_t{1} << kQ15FractionBits)) return SignedMax(a, b);
  // Division truncates toward zero, so Div(100, 1000) is 3276 for 3276.8. The quotient is Q15 when
  // both operands share a unit, which is why pixel counts go through ToQ before they are divided
  // by a Q15 value.
  return Saturate(a * (int64_t{1} << kQ15FractionBits) / b);
}
// With one Q15 operand the result keeps the unit of the other. The shift rounds toward minus
// infinity, so a tiny negative product gives -1 and not 0, unlike Div.
int32_t Mul(int64_t a, int64_t b) {
  if (Overflows(a, b)) return SignedMax(a, b);
  return Saturate((a * b) >> kQ15FractionBits);
}

// A pixel count times a Q15 factor, rounded halves away from zero: n x s.
// Large factors go through double precision so that nothing overflows.
int32_t Scaled(int64_t n, Q15 s) {
  // The magnitude of s is taken in 64 bits because the absolute value of INT32_MIN does not fit
  // 32. The range is tested before the cast below, since converting an out-of-range double to an
  // integer is undefined.
  if (std::abs(int64_t{s}) >= kLargeFactor || Overflows(n, s)) {
    const double v = static_cast<double>(n) * s / (int64_t{1} << kQ15FractionBits);
    const double r = v < 0 ? v - 0.5 : v + 0.5;
    if (r >= INT32_MAX) return INT32_MAX;
    if (r <= INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
  }
  // For example 3 pixels at 0.5 (16384) make 49152, which is 1.5 in Q15 and rounds to 2.
  return Round(n * s);
}

// A pixel count or coordinate as Q15 (n << 15).
int64_t ToQ(int64_t n) { return n * (int64_t{1} << kQ15FractionBits); }

int32_t Width(const Rect& r) { return r.right - r.left; }
int32_t Height(const Rect& r) { return r.bottom - r.top; }
int32_t WindowWidth(const ImageView* v) { return Width(v->windowRect); }
int32_t WindowHeight(const ImageView* v) { return Height(v->windowRect); }

// Half by arithmetic shift (rounds toward minus infinity).
int32_t Half(int64_t v) { return Saturate(v >> 1); }

void MoveRect(Rect* r, int32_t dx, int32_t dy) {
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
}

// Derives sourceRect and visibleRect from imageRect, so imageRect, scaleX, the picture size and
// windowRect must all be final before the call. scaleX serves both axes, which holds because the
// code here sets scaleX and scaleY together.
void Recompute(ImageView* view) {
  ImageView_ComputeVisible(view->scaleX, &view->imageRect, &view->sourceRect, &view->visibleRect, view->width,
                           view->height, WindowWidth(view), WindowHeight(view));
}

// Rotating and mirroring report progress only while hold is set; cropping passes progressFn
// directly.
ImageProgress HeldProgress(const ImageView* view) { return view->hold ? view->progressFn : nullptr; }

// The zoom of a Q15 scale in thousandths, with `bias` added before the
// rounding shift (16 for the vertical zoom).
int32_t ZoomOf(Q15 scale, int32_t bias) {
  const int64_t v = int64_t{scale} * kThousand;
  // Rounding to nearest undoes the truncation in Div: a zoom of 100 is stored as 3276, and 3276000
  // / 32768 = 99.98 reads back as 100. The bias of 16 changes the answer only when the remainder
  // lies just under one half.
  return Saturate(v >= 0 ? (v + kHalf + bias) >> kQ15FractionBits : -((kHalf - bias - v) >> kQ15FractionBits));
}

// ---- ComputeVisible steps -----------------------------------------------------

// One axis of sourceRect: [lo, hi) of the picture (Q15) that the window
// span [0, window) shows of the image span [imageLo, imageHi).
void SourceAxis(int32_t imageLo, int32_t imageHi, int32_t window, int32_t size, Q15 s, int32_t* lo, int32_t* hi) {
  // The window's zero expressed in picture coordinates is -origin. With a 400 pixel picture at 2.0
  // on [-100, 700) and a window of 300, origin is -50, so the source runs from 50 to 150 + 50 =
  // 200.
  const int64_t origin = Div(ToQ(imageLo), s);
  const int64_t full = ToQ(size);
  int64_t a = imageLo < 0 ? -origin : 0;
  int64_t b = imageHi > window ? Div(ToQ(window), s) - origin : full;
  b = std::min(b, full);
  // Rounding or a very small scale can push the start past the end; pulling it back leaves an
  // empty span, which the next step widens.
  a = std::min(a, b);
  // A collapsed source still names one picture pixel.
  if (a == b) {
    if (b == 0) b = kQ15One;
    if (a == full) a = full - kQ15One;
  }
  *lo = Saturate(a);
  *hi = Saturate(b);
}

// One axis of visibleRect: never empty, and inside the window where it can be.
void VisibleAxis(int32_t* lo, int32_t* hi, int32_t window) {
  // An empty span gets one pixel, so that later divisions by the visible extent do not meet zero.
  // At the far window edge the low end moves back, elsewhere the high end moves on.
  if (*hi < *lo) *hi = *lo;
  if (*lo < *hi) return;
  if (*hi == 0)
    *hi = 1;
  else if (*lo == window)
    *lo = window - 1;
  else
    *hi = *lo + 1;
}

// ---- zoom placement -------------------------------------------------------------

// Layout mode 1, one axis: the image scaled about the window centre by the
// ratio t, then centred when smaller than the window, else no edge inside.
void CentredZoomAxis(int32_t imageLo, int32_t imageHi, int32_t windowLo, int32_t windowHi, int32_t window,
                     int32_t size, Q15 t, int32_t* lo, int32_t* hi) {
  // The sums are formed in 64 bits, since two large 32-bit edges could overflow before they are
  // halved.
  const int32_t c = Half(int64_t{windowLo} + windowHi);
  const int32_t ic = Half(int64_t{imageLo} + imageHi);
  // Scaling the distance between the two centres keeps the picture point under the window centre
  // in place. With a window of 800, an image centre at 500, t = 2.0 and a new size of 1600, the
  // low edge is 400 + 200 - 800 = -200.
  int64_t a = c + int64_t{Scaled(int64_t{ic} - c, t)} - (size >> 1);
  if (size < window) {
    a = (window - size) >> 1;
  } else {
    // Both corrections are compatible because size is at least window here: after the first, a +
    // size still reaches the far window edge.
    if (a > 0) a = 0;
    if (a + size < window) a = window - size;
  }
  *lo = Saturate(a);
  *hi = Saturate(a + size);
}

// Other layout modes, one axis: the image keeps its centre and at least
// touches the window.
void FreeZoomAxis(int32_t imageLo, int32_t imageHi, int32_t window, int32_t size, int32_t* lo, int32_t* hi) {
  int64_t a = Half(int64_t{imageLo} + imageHi) - (size >> 1);
  // A picture that would lie wholly outside is stopped with its edge on the window's edge. It then
  // shares only that line, which ImageView_ComputeVisible still counts as not visible.
  if (a + size < 0) a = -int64_t{size};
  if (a > window) a = window;
  *lo = Saturate(a);
  *hi = Saturate(a + size);
}

// ---- PlaceAtScale, one axis -------------------------------------------------------

void PlaceAxis(Q15 a, int32_t* srcLo, int32_t* srcHi, int32_t* visLo, int32_t* visHi, int32_t size,
               int32_t window) {
  const int64_t full = ToQ(size);
  int64_t lo = *srcLo, hi = *srcHi;
  // The span is cut to the picture's extent before it is shifted. Both shifts below can then keep
  // its length without leaving the picture at the other end.
  const int64_t o = std::min(hi - lo, full);
  hi = lo + o;
  if (lo < 0) {
    lo = 0;
    hi = o;
  }
  if (hi > full) {
    hi = full;
    lo = full - o;
  }
  const double pixels = static_cast<double>(o) / a;
  const int64_t r = static_cast<int64_t>(pixels < 0 ? pixels - 0.5 : pixels + 0.5);
  if (window < r) {
    *visLo = 0;
    *visHi = window;
    // The source is narrowed about its own centre to the picture extent that fills the window at
    // scale a, so what was in the middle stays there.
    const int64_t narrowed = Div(ToQ(window), a);
    const int64_t centre = (lo + hi) >> 1;
    lo = centre - (narrowed >> 1);
    hi = lo + narrowed;
  } else {
    *visLo = Saturate((window - r) >> 1);
    *visHi = Saturate(*visLo + r);
  }
  // When the whole scaled picture covers the window on this axis, rounding must not leave a gap,
  // so the visible span is set to the full window.
  if (Scaled(size, a) >= window) {
    *visLo = 0;
    *visHi = window;
  }
  // Narrowing about the centre can step over either end, so both ends are brought back into the
  // picture.
  lo = std::clamp<int64_t>(lo, 0, full);
  hi = std::clamp<int64_t>(hi, 0, full);
  // At least one picture pixel (kQ15One) is kept. At the far end the span is moved back inside,
  // provided the picture has a whole pixel to give.
  if (hi <= lo) {
    hi = lo + kQ15One;
    if (hi > full && full >= kQ15One) {
      hi = full;
      lo = full - kQ15One;
    }
  }
  if (*visHi <= *visLo) *visHi = *visLo + 1;
  *srcLo = Saturate(lo);
  *srcHi = Saturate(hi);
}

// ---- fit rebuild -------------------------------------------------------------------

// imageRect rebuilt from the rectangles that ImageView_ComputeFit made: the
// picture at the smaller of the two visible-to-source ratios, centred on
// visibleRect; an axis that the letterbox fills spans the whole window.
void RebuildFromFit(ImageView* view, int32_t e) {
  const Rect& v = view->visibleRect;
  const Rect& s = view->sourceRect;
  // Both operands are Q15, so the ratio is display pixels per picture pixel. 800 visible over 4000
  // source pixels gives 6553, and scaling 4000 by that rounds to 800 again.
  const Q15 h = std::min(Div(ToQ(Width(v)), Width(s)), Div(ToQ(Height(v)), Height(s)));
  Rect& image = view->imageRect;
  // The filled axis takes the window's exact extent and not the scaled size, because h is
  // truncated and could leave it a pixel short for large pictures. The other axis is scaled by h
  // and centred on visibleRect.
  if (e == kLetterboxBarsLeftRight) {
    image.top = 0;
    image.bottom = WindowHeight(view);
  } else {
    const int32_t m = Scaled(view->height, h);
    image.top = Half(int64_t{v.top} + v.bottom) - (m >> 1);
    // A very flat picture can round to zero rows; one row is kept so that imageRect is never
    // empty. The columns below are treated alike.
    image.bottom = image.top + std::max(m, 1);
    if (e == kLetterboxBarsAboveBelow) {
      image.left = 0;
      image.right = WindowWidth(view);
      return;
    }
  }
  const int32_t o = Scaled(view->width, h);
  image.left = Half(int64_t{v.left} + v.right) - (o >> 1);
  image.right = image.left + std::max(o, 1);
}

// ---- pan clamps, one axis -------------------------------------------------------------

// Layout mode 1 (ClampPanEdges). lowFlag names the left (top) edge,
// highFlag the right (bottom) one. The axes differ when a move toward the
// high edge is blocked: horizontally that edge is marked as reached;
// vertically the low edge's mark is cleared first in any case.
void ClampEdgesAxis(int32_t* d, int32_t lo, int32_t hi, int32_t window, int32_t lowFlag, int32_t highFlag,
                    bool horizontal, int32_t* flags) {
  // A positive d moves the image toward the high side and brings its low edge toward the window's
  // zero. With lo = -30 a request of 50 is cut to 30, and lowFlag then blocks further moves that
  // way until a move back clears it.
  if (*d > 0) {
    *flags &= ~highFlag;
    if ((*flags & lowFlag) || lo >= 0) {
      *d = 0;
    } else if (int64_t{lo} + *d >= 0) {
      *d = -lo;
      *flags |= lowFlag;
    }
    return;
  }
  if (*d == 0) return;
  if (!horizontal) *flags &= ~lowFlag;
  // An image that already ends at or before the window's far edge has nothing hidden on that side,
  // so the move is refused even if the flag was not set.
  if ((*flags & highFlag) || hi <= window) {
    *d = 0;
    if (horizontal) *flags |= highFlag;
    return;
  }
  *flags &= ~lowFlag;
  if (int64_t{hi} + *d <= window) {
    *d = window - hi;
    *flags |= highFlag;
  }
}

// Other layout modes (ClampPanFree): false when the move is blocked.
bool ClampFreeAxis(int32_t* d, int32_t lo, int32_t hi, int32_t window, int32_t lowFlag, int32_t highFlag,
                   int32_t* flags) {
  // The flags work against the sense of ClampEdgesAxis: here lowFlag blocks negative moves, there
  // positive ones. edgeFlags is therefore only meaningful for the layout mode that set it.
  if ((*d < 0 && (*flags & lowFlag)) || (*d > 0 && (*flags & highFlag))) return false;
  if (*d < 0) {
    // The image may leave the window until its far edge touches zero: with hi = 20 a move of -50
    // becomes -20. Moving in one direction also releases the flag of the opposite one.
    if (int64_t{hi} + *d <= 0) {
      *d = -hi;
      *flags |= lowFlag;
    }
    *flags &= ~highFlag;
  } else if (*d > 0) {
    if (int64_t{lo} + *d >= window) {
      *d = window - lo;
      *flags |= highFlag;
    }
    *flags &= ~lowFlag;
  }
  return true;
}

// ---- scroll clamp, one axis ---------------------------------------------------------------

struct ScrollAxis {
  int32_t srcLo, srcHi;  // sourceRect, Q15
  int32_t visible;       // visibleRect extent, pixels
  int32_t size;          // picture extent, pixels
  int32_t lowFlag, highFlag;
};

// Source units per display pixel, Q15.
Q15 Ratio(const ScrollAxis& axis) { return Div(int64_t{axis.srcHi} - axis.srcLo, ToQ(axis.visible)); }

// Limits one scroll amount and gives it in both units, d in display pixels and sd in Q15 picture
// units. A positive d advances through the picture, so the image on screen moves the opposite way.
// A blocked axis returns zero for both.
void ClampScrollAxis(const ScrollAxis& axis, int32_t* d, Q15* sd, int32_t* flags) {
  *sd = 0;
  if ((*d < 0 && (*flags & axis.lowFlag)) || (*d > 0 && (*flags & axis.highFlag))) {
    *d = 0;
    return;
  }
  const Q15 r = Ratio(axis);
  *sd = Mul(ToQ(*d), r);
  // A zero amount takes this branch too. The limit is 1 and not 0 because the values are integers:
  // srcLo + sd < 1 means the start of the picture is reached or passed.
  if (*sd < 1) {
    if (int64_t{axis.srcLo} + *sd < 1) {
      *flags |= axis.lowFlag;
      *d = Round(Div(-int64_t{axis.srcLo}, r));
      *sd = Mul(ToQ(*d), r);
    }
    *flags &= ~axis.highFlag;
  } else {
    const int64_t full = ToQ(axis.size);
    // The same limit at the far end; a source that already reaches past the picture has a distance
    // of zero left, never a negative one.
    if (int64_t{axis.srcHi} + *sd >= full) {
      *d = Round(Div(std::max<int64_t>(0, full - axis.srcHi), r));
      *sd = Mul(ToQ(*d), r);
      *flags |= axis.highFlag;
    }
    *flags &= ~axis.lowFlag;
  }
}

// After a scroll, one axis: imageRect moved by -d; a picture at least as
// large as the window is shifted back so that it leaves no edge inside the
// window. The width is kept, so imageRect stays the scaled picture.
void ScrollImageAxis(int32_t* lo, int32_t* hi, int32_t d, int32_t windowLo, int32_t windowHi) {
  *lo -= d;
  *hi -= d;
  // A picture smaller than the window simply keeps the offset, since it cannot cover both window
  // edges.
  if (*hi - *lo < windowHi - windowLo) return;
  if (*lo > windowLo) {
    *hi -= *lo - windowLo;
    *lo = windowLo;
  }
  if (*hi < windowHi) {
    *lo += windowHi - *hi;
    *hi = windowHi;
  }
}

// PositionToScroll, one axis.
int32_t PositionAxis(int32_t p, int32_t imageLo, int32_t imageHi, int32_t window, Q15 scale, bool inImagePixels) {
  // A negative position asks for no scroll on this axis.
  if (p < 0) return 0;
  // Otherwise p is a place along a track as long as the window, stretched over the hidden part of
  // the image. With an image on [-100, 700), a window of 400 and p = 200, the factor is 1.0 and
  // the answer -100 + 200 = 100, the way still to go from the current offset.
  const Q15 factor = inImagePixels ? scale : Div(int64_t{imageHi} - imageLo - window, window);
  return Saturate(int64_t{imageLo} + Scaled(p, factor));
}

// One axis of a span of `size` placed about `centre`; with clamp, a span
// narrower than the window is centred, a wider one leaves no edge inside it.
void PlaceRotatedAxis(int32_t centre, int32_t size, int32_t window, bool clamp, int32_t* lo, int32_t* hi) {
  // Uses the same half, size >> 1, that ImageView_ClampImageRect adds to form the centre, so a
  // rectangle that needs no clamping comes back unchanged.
  int64_t a = int64_t{centre} - (size >> 1);
  if (clamp) {
    if (size < window) {
      a = (window - size) >> 1;
    } else {
      if (a > 0) a = 0;
      if (a + size < window) a = window - size;
    }
  }
  *lo = Saturate(a);
  *hi = Saturate(a + size);
}

// Rounds an odd size up by one. Half of an even size is exact, so placing it about a centre does
// not displace that centre.
int32_t Even(int32_t v) { return v + (v & 1); }

}  // namespace

// ---- geometry ---------------------------------------------------------------------

ResultCode ImageView_ResetGeometry(ImageView* view, int32_t windowWidth, int32_t windowHeight) {
  if (!view) return kResultBadArgument;
  view->scaleX = view->scaleY = kQ15One;
  view->sourceRect = {0, 0, Saturate(ToQ(view->width)), Saturate(ToQ(view->height))};
  // The visible rectangle is the whole picture here, not clipped to the window; clipping comes
  // with the next recompute or fit. Zoom step, fit mode and edge flags are left as they were.
  view->imageRect = view->visibleRect = {0, 0, view->width, view->height};
  view->windowRect = {0, 0, windowWidth, windowHeight};
  return kResultOk;
}

// Splits the work by axis: the source span comes from the image edges and the scale, the visible
// span from clipping the image to the window. The scale is not checked, so callers pass a positive
// one.
ResultCode ImageView_ComputeVisible(Q15 scale, const Rect* imageRect, Rect* sourceRect, Rect* visibleRect,
                                    int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight) {
  if (!imageRect || !sourceRect || !visibleRect) return kResultBadArgument;
  const Rect i = *imageRect;
  // An image outside the window, or only touching its edge, shows nothing. Both results become
  // empty and the call still succeeds.
  if (i.left >= windowWidth || i.right <= 0 || i.bottom <= 0 || i.top >= windowHeight) {
    *sourceRect = *visibleRect = Rect{};
    return kResultOk;
  }
  Rect v = {std::max(i.left, 0), std::max(i.top, 0), std::min(i.right, windowWidth), std::min(i.bottom, windowHeight)};
  Rect s{};
  SourceAxis(i.left, i.right, windowWidth, width, scale, &s.left, &s.right);
  SourceAxis(i.top, i.bottom, windowHeight, height, scale, &s.top, &s.bottom);
  VisibleAxis(&v.top, &v.bottom, windowHeight);
  VisibleAxis(&v.left, &v.right, windowWidth);
  *sourceRect = s;
  *visibleRect = v;
  return kResultOk;
}

// Finds the first entry not below value by a linear scan, so values should ascend. For {100, 500,
// 1000}, 600 gives 2 and 1200 gives 3, the count. The comparison is unsigned, which places
// negative numbers above all positive ones.
int32_t Array_LowerBound(int32_t value, const int32_t* values, int32_t count) {
  if (count <= 0 || !values) return 0;
  for (int32_t i = 0; i < count; ++i)
    if (static_cast<uint32_t>(values[i]) >= static_cast<uint32_t>(value)) return i;
  return count;
}

// ---- zoom --------------------------------------------------------------------------

ResultCode ImageView_GetZoom(const ImageView* view, int32_t* zoomX, int32_t* zoomY) {
  // Either result may be left out by passing null, but not both.
  if (!view || (!zoomX && !zoomY)) return kResultBadArgument;
  if (zoomX) *zoomX = ZoomOf(view->scaleX, 0);
  if (zoomY) *zoomY = ZoomOf(view->scaleY, 16);
  return kResultOk;
}

// Answers the neighbouring entry of zoomSteps in thousandths, fit to be passed to ImageView_Zoom,
// without changing the view. It relies on zoomStepIndex being the first step not below the current
// zoom. When there is no further step, factor is not written.
ResultCode ImageView_NextZoomStep(const ImageView* view, int32_t zoomIn, int32_t* factor) {
  if (!view || !factor) return kResultBadArgument;
  const int32_t z = ZoomOf(view->scaleX, 0);
  const int32_t last = kViewZoomStepCount - 1;
  // The index is 5 when the zoom lies above every step: read within the table.
  const int32_t i = std::clamp(view->zoomStepIndex, 0, kViewZoomStepCount);
  int32_t c = 0;
  if (zoomIn) {
    const int32_t at = std::min(i, last);
    // The indexed step may still lie above the zoom, and is then the next one itself. With steps
    // 100, 500, 1000 and a zoom of 600 the index is 2 and the answer 1000; at exactly 500 the
    // index is 1 and the step after it is taken.
    c = z < view->zoomSteps[at] ? view->zoomSteps[at] : view->zoomSteps[std::min(i + 1, last)];
    if (z >= c) return kResultNoZoomStep;
  } else {
    // The entry before the index is the largest step below the zoom. At index 0 the clamp returns
    // the first step, and the test that follows refuses it unless the zoom is above it.
    c = view->zoomSteps[std::max(i - 1, 0)];
    if (c >= z) return kResultNoZoomStep;
  }
  *factor = c;
  return kResultOk;
}

// Sets a new scale and places the image for it; x and y are compared with imageRect, so they are
// window-relative. Nothing in the view changes when the arguments are refused, which
// ImageView_SetFitMode relies on to try again with another point.
ResultCode ImageView_Zoom(ImageView* view, int32_t x, int32_t y, int32_t factor) {
  if (!view) return kResultBadArgument;
  Rect& image = view->imageRect;
  if (Div(factor, kThousand) <= 0) return kResultBadArgument;
  if (x < image.left || x > image.right || y < image.top || y > image.bottom) return kResultBadArgument;
  const int32_t ww = WindowWidth(view), wh = WindowHeight(view);
  const bool centred = view->layoutMode == kViewLayoutCentred;
  // Bringing the chosen point to the window centre first lets the scaling about that centre keep
  // it there. In the other layout modes the point is only checked, and the image keeps its own
  // centre.
  if (centred) MoveRect(&image, (ww >> 1) - x, (wh >> 1) - y);
  // The first and last steps bound the zoom, so the table must ascend. Everything below uses the
  // limited factor g, not the one asked for.
  const int32_t g = std::clamp(factor, view->zoomSteps[0], view->zoomSteps[kViewZoomStepCount - 1]);
  const Q15 s = Div(g, kThousand);
  const int32_t m = Scaled(view->width, s), o = Scaled(view->height, s);
  Rect placed{};
  if (centred) {
    // The ratio of new to old scale, so it must be read before scaleX is overwritten below.
    const Q15 t = Div(s, view->scaleX);
    const Rect& w = view->windowRect;
    CentredZoomAxis(image.left, image.right, w.left, w.right, ww, m, t, &placed.left, &placed.right);
    CentredZoomAxis(image.top, image.bottom, w.top, w.bottom, wh, o, t, &placed.top, &placed.bottom);
  } else {
    FreeZoomAxis(image.left, image.right, ww, m, &placed.left, &placed.right);
    FreeZoomAxis(image.top, image.bottom, wh, o, &placed.top, &placed.bottom);
  }
  image = placed;
  view->scaleX = view->scaleY = s;
  Recompute(view);
  view->zoomStepIndex = Array_LowerBound(g, view->zoomSteps, kViewZoomStepCount);
  view->fitMode = kViewFitNone;
  view->edgeFlags = 0;
  return kResultOk;
}

// ---- fit -----------------------------------------------------------------------------

int32_t ImageView_ComputeFit(int32_t type, Q15* scale, Rect* sourceRect, Rect* visibleRect, int32_t width,
                             int32_t height, int32_t windowWidth, int32_t windowHeight) {
  if (!scale || !sourceRect || !visibleRect) return kViewFitUnknownType;
  const Rect whole = {0, 0, Saturate(ToQ(width)), Saturate(ToQ(height))};
  // A picture that fits the window whole is centred at 1.0 before type is looked at, so no fit
  // mode enlarges it.
  if (windowWidth >= width && windowHeight >= height) {
    visibleRect->left = (windowWidth - width) >> 1;
    visibleRect->top = (windowHeight - height) >> 1;
    visibleRect->right = visibleRect->left + width;
    visibleRect->bottom = visibleRect->top + height;
    *sourceRect = whole;
    *scale = kQ15One;
    return kViewFitWhole;
  }
  switch (type) {
    case kViewFitFit: {
      const int32_t e = Rect_Letterbox(visibleRect, scale, width, height, windowWidth, windowHeight);
      *sourceRect = whole;
      return e;
    }
    case kViewFitFill: {
      Rect r{};
      Q15 letterbox = 0;
      // Window and picture swap roles: the window's shape is fitted into the picture, and the
      // rectangle found is the part to show. The result is a ratio from window to picture, so the
      // scale is its inverse; 3.75 gives about 0.267.
      const int32_t e = Rect_Letterbox(&r, &letterbox, windowWidth, windowHeight, width, height);
      *sourceRect = {Saturate(ToQ(r.left)), Saturate(ToQ(r.top)), Saturate(ToQ(r.right)), Saturate(ToQ(r.bottom))};
      *visibleRect = {0, 0, windowWidth, windowHeight};
      *scale = Div(kQ15One, letterbox);
      return e;
    }
    case kViewFitActual:
      // This case reads the centre of the sourceRect passed in, so the caller must have filled it
      // beforehand.
      ImageView_CenterAtZoom(kThousand, sourceRect, visibleRect, width, height, windowWidth, windowHeight);
      *scale = kQ15One;
      return kViewFitWhole;
    default:
      return kViewFitUnknownType;
  }
}

// Chooses the part of the picture that the window holds at the given zoom, about the centre of the
// incoming sourceRect, and leaves the visible rectangle to ImageView_PlaceAtScale. sourceRect is
// both input and output.
ResultCode ImageView_CenterAtZoom(int32_t zoom, Rect* sourceRect, Rect* visibleRect, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight) {
  if (!sourceRect || !visibleRect) return kResultBadArgument;
  const Q15 f = Div(kThousand, zoom);
  // The window extent in picture units: at a zoom of 2000, f is 0.5 and a window of 800 needs 400
  // picture pixels. An axis on which the picture is shorter takes the whole picture.
  int64_t o = Mul(ToQ(windowWidth), f), r = Mul(ToQ(windowHeight), f);
  if (width < Round(o)) o = ToQ(width);
  if (height < Round(r)) r = ToQ(height);
  Rect& s = *sourceRect;
  const int64_t cx = (int64_t{s.left} + s.right) >> 1, cy = (int64_t{s.top} + s.bottom) >> 1;
  // Only the near edge is held at zero here; a span running past the far edge is shifted back by
  // PlaceAxis.
  const int64_t left = std::max<int64_t>(cx - (o >> 1), 0), top = std::max<int64_t>(cy - (r >> 1), 0);
  s = {Saturate(left), Saturate(top), Saturate(left + o), Saturate(top + r)};
  return ImageView_PlaceAtScale(Div(zoom, kThousand), sourceRect, visibleRect, width, height, windowWidth,
                                windowHeight);
}

// Treats the two axes independently. The scale must be positive because PlaceAxis divides by it.
ResultCode ImageView_PlaceAtScale(Q15 scale, Rect* sourceRect, Rect* visibleRect, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight) {
  if (!sourceRect || !visibleRect || scale <= 0) return kResultBadArgument;
  PlaceAxis(scale, &sourceRect->left, &sourceRect->right, &visibleRect->left, &visibleRect->right, width,
            windowWidth);
  PlaceAxis(scale, &sourceRect->top, &sourceRect->bottom, &visibleRect->top, &visibleRect->bottom, height,
            windowHeight);
  return kResultOk;
}

// Computes scale, sourceRect and visibleRect for the mode and then brings imageRect into line with
// them. cx and cy matter only for kViewFitActual, where they are the point to zoom at.
ResultCode ImageView_SetFitMode(ImageView* view, int32_t cx, int32_t cy, int32_t mode) {
  if (!view) return kResultBadArgument;
  const int32_t w = view->width, h = view->height, ww = WindowWidth(view), wh = WindowHeight(view);
  Q15 scale = kQ15One;
  int32_t e = kViewFitWhole;
  switch (mode) {
    case kViewFitFit:
      e = ImageView_ComputeFit(kViewFitFit, &scale, &view->sourceRect, &view->visibleRect, w, h, ww, wh);
      break;
    case kViewFitFill:
      // Filling is used only when the picture exceeds the window both ways. A 1000 x 500 picture
      // in an 800 x 600 window is shown at 1.0 with its sides cut, since filling the height would
      // need enlargement.
      if (ww < w && wh < h) {
        e = ImageView_ComputeFit(kViewFitFill, &scale, &view->sourceRect, &view->visibleRect, w, h, ww, wh);
      } else {
        // This first call is made for its effect on sourceRect: it sets the whole picture, whose
        // centre the second call then uses. Without it the old scroll position would decide which
        // part is shown.
        ImageView_ComputeFit(kViewFitFit, &scale, &view->sourceRect, &view->visibleRect, w, h, ww, wh);
        e = ImageView_ComputeFit(kViewFitActual, &scale, &view->sourceRect, &view->visibleRect, w, h, ww, wh);
      }
      break;
    case kViewFitActual:
      // Zoom refuses a point off the picture; the picture's centre then
      // serves, so that imageRect always agrees with the scale set here.
      if (ImageView_Zoom(view, cx, cy, kThousand) != kResultOk) {
        const Rect& r = view->imageRect;
        ImageView_Zoom(view, Half(int64_t{r.left} + r.right), Half(int64_t{r.top} + r.bottom), kThousand);
      }
      scale = kQ15One;
      break;
    default:
      return kResultBadArgument;
  }
  view->scaleX = view->scaleY = scale;
  // In kViewFitActual mode ImageView_Zoom has already placed imageRect and derived the other two.
  if (mode != kViewFitActual) RebuildFromFit(view, e);
  view->zoomStepIndex = Array_LowerBound(ZoomOf(scale, 0), view->zoomSteps, kViewZoomStepCount);
  view->fitApplied = 1;
  // Must come after the switch, because ImageView_Zoom resets fitMode to kViewFitNone.
  view->fitMode = mode;
  view->edgeFlags = 0;
  return kResultOk;
}

// ---- window ---------------------------------------------------------------------------

ResultCode ImageView_ClampImageRect(Rect* imageRect, int32_t windowWidth, int32_t windowHeight) {
  if (!imageRect) return kResultBadArgument;
  Rect& r = *imageRect;
  // With equal halves added and taken away, the rectangle moves only when clamping requires it.
  PlaceRotatedAxis(r.left + (Width(r) >> 1), Width(r), windowWidth, true, &r.left, &r.right);
  PlaceRotatedAxis(r.top + (Height(r) >> 1), Height(r), windowHeight, true, &r.top, &r.bottom);
  return kResultOk;
}

// Adopts a new window rectangle and either fits again or keeps the scale and shifts the image. A
// refit replaces whatever the shift below did.
ResultCode ImageView_SetWindow(ImageView* view, const Rect* rect, int32_t force) {
  if (!view || !rect) return kResultBadArgument;
  const int32_t oldWidth = WindowWidth(view), oldHeight = WindowHeight(view);
  const int32_t width = Width(*rect), height = Height(*rect);
  // Only the size is compared: a rectangle of equal size at another position is ignored unless
  // force is set.
  if (!force && width == oldWidth && height == oldHeight) return kResultOk;
  // Half the size difference keeps the picture centred on the same spot: from 800 to 1000 wide it
  // moves by 100. The old windowRect is read here, so it is replaced only afterwards.
  MoveRect(&view->imageRect, ((width - oldWidth) >> 1) + view->windowRect.left,
           ((height - oldHeight) >> 1) + view->windowRect.top);
  view->windowRect = *rect;
  // A view that was never fitted gets its first fit here. Once fitApplied is set, a later zoom
  // leaves fitMode at kViewFitNone and resizing then preserves that zoom.
  const bool neverFitted = !view->fitApplied && view->fitMode == kViewFitNone;
  if (view->fitMode == kViewFitFit || view->fitMode == kViewFitFill || neverFitted)
    return ImageView_SetFitMode(view, width >> 1, height >> 1, neverFitted ? kViewFitFit : view->fitMode);
  if (view->layoutMode == kViewLayoutCentred) ImageView_ClampImageRect(&view->imageRect, width, height);
  Recompute(view);
  return kResultOk;
}

// ---- panning ------------------------------------------------------------------------------

int32_t ImageView_ClampPanEdges(ImageView* view, int32_t* dx, int32_t* dy) {
  if (!view || !dx || !dy) return 1;
  const Rect& r = view->imageRect;
  ClampEdgesAxis(dx, r.left, r.right, WindowWidth(view), kViewEdgeLeft, kViewEdgeRight, true, &view->edgeFlags);
  ClampEdgesAxis(dy, r.top, r.bottom, WindowHeight(view), kViewEdgeTop, kViewEdgeBottom, false, &view->edgeFlags);
  // One blocked axis does not hold up the other: the pan counts as blocked only when both amounts
  // end at zero.
  return *dx == 0 && *dy == 0 ? 1 : 0;
}

// Unlike ImageView_ClampPanEdges, one blocked axis refuses the whole move, and dy is then not
// examined if dx was the blocked one.
int32_t ImageView_ClampPanFree(ImageView* view, int32_t* dx, int32_t* dy) {
  if (!view || !dx || !dy) return 1;
  const Rect& r = view->imageRect;
  if (!ClampFreeAxis(dx, r.left, r.right, WindowWidth(view), kViewEdgeLeft, kViewEdgeRight, &view->edgeFlags))
    return 1;
  if (!ClampFreeAxis(dy, r.top, r.bottom, WindowHeight(view), kViewEdgeTop, kViewEdgeBottom, &view->edgeFlags))
    return 1;
  return 0;
}

// Moves the image by dx and dy, positive to the right and down, after the clamp of the layout mode
// has cut the amounts. The amounts applied are kept for ImageView_GetLastPan.
ResultCode ImageView_Pan(ImageView* view, int32_t dx, int32_t dy) {
  if (!view) return kResultBadArgument;
  const int32_t blocked = view->layoutMode == kViewLayoutCentred ? ImageView_ClampPanEdges(view, &dx, &dy)
                                                                 : ImageView_ClampPanFree(view, &dx, &dy);
  if (blocked) {
    // Nothing moved: the pan applied is none, whatever was asked.
    dx = dy = 0;
  } else {
    MoveRect(&view->imageRect, dx, dy);
    Recompute(view);
  }
  view->lastPanX = dx;
  view->lastPanY = dy;
  return kResultOk;
}

// ---- scrolling -------------------------------------------------------------------------------

int32_t ImageView_ClampScrollQ15(ImageView* view, Q15* sdx, Q15* sdy, int32_t* dx, int32_t* dy) {
  if (!view || !sdx || !sdy || !dx || !dy) return 1;
  const Rect& s = view->sourceRect;
  const Rect& v = view->visibleRect;
  // The visible extent is the divisor in Ratio, so visibleRect has to be up to date and not empty.
  const ScrollAxis horizontal = {s.left, s.right, Width(v), view->width, kViewEdgeLeft, kViewEdgeRight};
  const ScrollAxis vertical = {s.top, s.bottom, Height(v), view->height, kViewEdgeTop, kViewEdgeBottom};
  ClampScrollAxis(horizontal, dx, sdx, &view->edgeFlags);
  ClampScrollAxis(vertical, dy, sdy, &view->edgeFlags);
  // The vertical amount is given back as the display rows its source
  // amount stands for.
  *dy = Round(Div(*sdy, Ratio(vertical)));
  if (*dy != 0) return 0;
  return *dx == 0 ? 1 : 0;
}

// Scrolls through the picture and tells the caller how to update the screen: which block of old
// pixels to copy, and which strips to draw from which source areas. A positive amount moves the
// image left or up, the reverse of ImageView_Pan. On return dx and dy hold the amounts applied.
ResultCode ImageView_Scroll(ImageView* view, int32_t* dx, int32_t* dy, Rect* stripSourceX, Rect* stripRectX,
                            Rect* stripSourceY, Rect* stripRectY, POINT* copyFrom, POINT* copyTo,
                            int32_t* copyWidth, int32_t* copyHeight) {
  if (!view || !dx || !dy || !stripSourceX || !stripRectX || !stripSourceY || !stripRectY || !copyFrom || !copyTo ||
      !copyWidth || !copyHeight)
    return kResultBadArgument;
  *stripSourceX = *stripRectX = *stripSourceY = *stripRectY = Rect{};
  *copyFrom = *copyTo = POINT{};
  *copyWidth = *copyHeight = 0;
  if (*dx == 0 && *dy == 0) {
    view->lastPanX = view->lastPanY = 0;
    return kResultOk;
  }
  if (view->scaleX <= 0 || view->scaleY <= 0) return kResultBadArgument;
  const int32_t ww = WindowWidth(view), wh = WindowHeight(view);
  // A move longer than the window would leave no old pixels to keep, so it is cut to the window's
  // size; the copied width and height then do not go below zero.
  int32_t x = std::clamp(*dx, -std::abs(ww), std::abs(ww)), y = std::clamp(*dy, -std::abs(wh), std::abs(wh));
  Q15 sdx = 0, sdy = 0;
  if (ImageView_ClampScrollQ15(view, &sdx, &sdy, &x, &y)) {
    *dx = x;
    *dy = y;
    view->lastPanX = x;
    view->lastPanY = y;
    return kResultOk;
  }
  Rect& s = view->sourceRect;
  const Rect& v = view->visibleRect;
  // The source moves at once because the strips below are cut from its new position. visibleRect
  // stays, as the same part of the window goes on showing picture.
  MoveRect(&s, sdx, sdy);
  const int32_t fullW = Saturate(ToQ(view->width)), fullH = Saturate(ToQ(view->height));
  *copyWidth = ww;
  *copyHeight = wh;
  // For x = -20 the old pixels move from column 0 to column 20, the copy is 20 columns narrower,
  // and the strip of 20 columns at the left is drawn from the start of the moved source.
  if (x < 0) {
    if (s.left < 0) s = {0, s.top, Width(s), s.bottom};
    *stripSourceX = {s.left, s.top, s.left - sdx, s.bottom};
    *stripRectX = {v.left, v.top, std::min(v.right, v.left - x), v.bottom};
    copyTo->x += -x;
  } else if (x > 0) {
    if (s.right > fullW) s = {fullW - Width(s), s.top, fullW, s.bottom};
    *stripSourceX = {s.right - sdx, s.top, std::min(s.right, fullW), s.bottom};
    *stripRectX = {std::max(v.right - x, 0), v.top, v.right, v.bottom};
    copyFrom->x += x;
  }
  *copyWidth -= std::abs(x);
  // The vertical copy points are the reverse of the horizontal ones: for y = -20 the image moves
  // down, yet the copy goes from row 20 to row 0. That agrees with rows counted from the bottom
  // up, while the strip rectangles count from the top.
  if (y < 0) {
    if (s.top < 0) s = {s.left, 0, s.right, Height(s)};
    *stripSourceY = {s.left, s.top, s.right, s.top - sdy};
    *stripRectY = {v.left, v.top, v.right, std::min(v.bottom, v.top - y)};
    copyFrom->y += -y;
  } else if (y > 0) {
    if (s.bottom > fullH) s = {s.left, fullH - Height(s), s.right, fullH};
    *stripSourceY = {s.left, s.bottom - sdy, s.right, std::min(s.bottom, fullH)};
    *stripRectY = {v.left, std::max(v.bottom - y, 0), v.right, v.bottom};
    copyTo->y += y;
  }
  *copyHeight -= std::abs(y);
  Rect& image = view->imageRect;
  const Rect& w = view->windowRect;
  ScrollImageAxis(&image.left, &image.right, x, w.left, w.right);
  ScrollImageAxis(&image.top, &image.bottom, y, w.top, w.bottom);
  *dx = x;
  *dy = y;
  view->lastPanX = x;
  view->lastPanY = y;
  return kResultOk;
}

// Turns a position into amounts relative to the current imageRect, in the sign that
// ImageView_Scroll takes. The view is not changed.
ResultCode ImageView_PositionToScroll(const ImageView* view, const POINT* point, int32_t* dx, int32_t* dy,
                                      int32_t inImagePixels) {
  if (!view || !point || !dx || !dy) return kResultBadArgument;
  const Rect& r = view->imageRect;
  *dx = PositionAxis(point->x, r.left, r.right, WindowWidth(view), view->scaleX, inImagePixels != 0);
  *dy = PositionAxis(point->y, r.top, r.bottom, WindowHeight(view), view->scaleY, inImagePixels != 0);
  return kResultOk;
}

// ---- picture operations --------------------------------------------------------------------------

ResultCode ImageView_Rotate(ImageView* view, int32_t degrees) {
  if (!view) return kResultBadArgument;
  // C++ keeps the sign of the dividend in a remainder, so the sum brings negative turns into 0 to
  // 359: -90 becomes 270.
  const int32_t a = ((degrees % 360) + 360) % 360;
  const ResultCode result = Image_Rotate(view->image, a, kRotateBackground, HeldProgress(view), view->progressUser);
  if (result != kResultOk) return result;
  // A turn can change the picture's extent, so the size is read again before the scaled size is
  // formed from it.
  Image_GetSize(view->image, &view->width, &view->height, nullptr);
  const int32_t o = Even(Scaled(view->width, view->scaleX)), t = Even(Scaled(view->height, view->scaleX));
  Rect& image = view->imageRect;
  const int32_t ww = WindowWidth(view), wh = WindowHeight(view);
  const int32_t icx = Half(int64_t{image.left} + image.right), icy = Half(int64_t{image.top} + image.bottom);
  if (view->layoutMode == kViewLayoutCentred) {
    // The image centre's offset from the window centre is turned with the picture, clockwise on
    // screen. At 90 degrees an offset of 50 right and 20 down becomes 20 left and 50 down. For
    // other angles the offset is dropped and the picture is centred.
    const int32_t dx = icx - (ww >> 1), dy = icy - (wh >> 1);
    int32_t rx = 0, ry = 0;
    if (a == 90) {
      rx = -dy;
      ry = dx;
    } else if (a == 180) {
      rx = -dx;
      ry = -dy;
    } else if (a == 270) {
      rx = dy;
      ry = -dx;
    }
    PlaceRotatedAxis((ww >> 1) + rx, o, ww, true, &image.left, &image.right);
    PlaceRotatedAxis((wh >> 1) + ry, t, wh, true, &image.top, &image.bottom);
  } else {
    // Here the picture turns about its own centre and may overlap the window edges freely.
    PlaceRotatedAxis(icx, o, ww, false, &image.left, &image.right);
    PlaceRotatedAxis(icy, t, wh, false, &image.top, &image.bottom);
  }
  // The placement has changed, so edges marked as reached by earlier pans no longer hold.
  view->edgeFlags = 0;
  view->rotation = (((view->rotation + a) % 360) + 360) % 360;
  Recompute(view);
  return kResultOk;
}

// Flips vertically when vertical is exactly 1 and horizontally for other values. Geometry changes
// only after the picture operation has succeeded.
ResultCode ImageView_Mirror(ImageView* view, int32_t vertical) {
  if (!view) return kResultBadArgument;
  const ResultCode result = vertical == 1 ? Image_MirrorVertical(view->image, HeldProgress(view), view->progressUser)
                                          : Image_MirrorHorizontal(view->image, HeldProgress(view), view->progressUser);
  if (result != kResultOk) return result;
  if (view->layoutMode == kViewLayoutCentred) {
    Rect& r = view->imageRect;
    const Rect& w = view->windowRect;
    if (vertical == 1) {
      const int32_t shift = w.top + r.top + r.bottom - w.bottom;
      r.top -= shift;
      r.bottom -= shift;
    } else {
      // Reflects the image about the window centre, so the part on view stays on view. With a
      // window 800 wide and the image on [-300, 900), shift is -200 and the image moves to [-100,
      // 1100).
      const int32_t shift = w.left + r.left + r.right - w.right;
      r.left -= shift;
      r.right -= shift;
    }
  }
  Recompute(view);
  return kResultOk;
}

// Cuts the picture to rect, given in picture pixels, and keeps the scale. The remaining part is
// placed where it appeared before the cut, without clamping to the window.
ResultCode ImageView_Crop(ImageView* view, const Rect* rect) {
  if (!view || !rect) return kResultBadArgument;
  const ResultCode result = Image_Crop(view->image, rect, view->progressFn, view->progressUser);
  if (result != kResultOk) return result;
  Image_GetSize(view->image, &view->width, &view->height, nullptr);
  const int32_t o = Scaled(view->width, view->scaleX), t = Scaled(view->height, view->scaleX);
  Rect& image = view->imageRect;
  if (Width(image) == o && Height(image) == t) return kResultOk;
  // The mapping needs sourceRect and visibleRect as they were before the cut, so it has to run
  // before Recompute replaces them.
  POINT centre = {Half(int64_t{rect->left} + rect->right), Half(int64_t{rect->top} + rect->bottom)};
  ImageView_ImageToDisplay(view, &centre);
  // ImageToDisplay answers an absolute point; imageRect is window-relative.
  const int32_t cx = centre.x - view->windowRect.left, cy = centre.y - view->windowRect.top;
  image = {cx - (o >> 1), cy - (t >> 1), cx - (o >> 1) + o, cy - (t >> 1) + t};
  Recompute(view);
  return kResultOk;
}

// ---- point mapping -----------------------------------------------------------------------------------

ResultCode ImageView_DisplayToImage(const ImageView* view, POINT* point) {
  if (!view || !point) return kResultBadArgument;
  const Rect& s = view->sourceRect;
  const Rect& v = view->visibleRect;
  // Picture units per display pixel, taken from the rectangles and not from the scale. With source
  // [50, 200) on visible [0, 300) the ratio is 0.5, and a point 100 pixels into the visible part
  // maps to 50 + 50 = 100.
  const Q15 rx = Div(Width(s), ToQ(Width(v))), ry = Div(Height(s), ToQ(Height(v)));
  const int64_t x = int64_t{point->x} - view->windowRect.left - v.left;
  const int64_t y = int64_t{point->y} - view->windowRect.top - v.top;
  point->x = Round(int64_t{Mul(ToQ(x), rx)} + s.left);
  point->y = Round(int64_t{Mul(ToQ(y), ry)} + s.top);
  return kResultOk;
}

// Gives the point in Q15 picture coordinates with its fraction kept, where
// ImageView_DisplayToImage rounds to whole pixels. It divides by the view's scale and does not use
// the ratio of the rectangles.
ResultCode ImageView_DisplayToSource(const ImageView* view, POINT* point) {
  if (!view || !point) return kResultBadArgument;
  const Rect& s = view->sourceRect;
  const Rect& v = view->visibleRect;
  const int64_t x = int64_t{point->x} - view->windowRect.left - v.left;
  const int64_t y = int64_t{point->y} - view->windowRect.top - v.top;
  point->x = Saturate(int64_t{Div(ToQ(x), view->scaleX)} + s.left);
  point->y = Saturate(int64_t{Div(ToQ(y), view->scaleY)} + s.top);
  return kResultOk;
}

// The inverse of ImageView_DisplayToImage: takes whole picture pixels and answers a point that
// includes the window's own position. Points outside the visible part are mapped as well, not
// refused.
ResultCode ImageView_ImageToDisplay(const ImageView* view, POINT* point) {
  if (!view || !point) return kResultBadArgument;
  const Rect& s = view->sourceRect;
  const Rect& v = view->visibleRect;
  const Q15 bx = Div(ToQ(Width(v)), Width(s)), by = Div(ToQ(Height(v)), Height(s));
  const int64_t x = int64_t{point->x} - Round(s.left), y = int64_t{point->y} - Round(s.top);
  point->x = Saturate(int64_t{view->windowRect.left} + v.left + Round(int64_t{Mul(ToQ(x), bx)}));
  point->y = Saturate(int64_t{view->windowRect.top} + v.top + Round(int64_t{Mul(ToQ(y), by)}));
  return kResultOk;
}

// ---- queries ---------------------------------------------------------------------------------------------

ResultCode ImageView_GetImageRect(const ImageView* view, Rect* rect) {
  if (!view || !rect) return kResultBadArgument;
  *rect = view->imageRect;
  return kResultOk;
}

ResultCode ImageView_GetSourceRect(const ImageView* view, Rect* rect) {
  if (!view || !rect) return kResultBadArgument;
  *rect = view->sourceRect;
  return kResultOk;
}

ResultCode ImageView_GetVisibleRect(const ImageView* view, Rect* rect) {
  if (!view || !rect) return kResultBadArgument;
  *rect = view->visibleRect;
  // In free layout the caller gets the rectangle offset by the window's position; otherwise it
  // stays window-relative, as stored.
  if (view->layoutMode == kViewLayoutFree) MoveRect(rect, view->windowRect.left, view->windowRect.top);
  return kResultOk;
}

// Reads the size from imageRect, so it includes the rounding to even sizes after a turn and the
// exact window extent after a fit. Either pointer may be null.
ResultCode ImageView_GetScaledSize(const ImageView* view, int32_t* width, int32_t* height) {
  if (!view) return kResultBadArgument;
  if (width) *width = Width(view->imageRect);
  if (height) *height = Height(view->imageRect);
  return kResultOk;
}

// Gives the amounts last applied by a pan or a scroll, after clamping. The two use opposite signs
// for the same movement on screen, so the caller must know which ran last.
ResultCode ImageView_GetLastPan(const ImageView* view, int32_t* x, int32_t* y) {
  if (!view || !x || !y) return kResultBadArgument;
  *x = view->lastPanX;
  *y = view->lastPanY;
  return kResultOk;
}
