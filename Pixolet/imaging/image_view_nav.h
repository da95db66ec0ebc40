// Navigation of an ImageView: how the picture is placed in its window,
// zoomed in steps or to a factor about a point, fitted to the window,
// panned in whole pixels or scrolled incrementally (reusing the pixels
// already on screen), rotated, mirrored and cropped, and how points map
// between window and picture.
//
// Invariants that every operation restores unless it says otherwise (with
// ImageView_ComputeVisible at its end):
// - imageRect is the picture scaled by scaleX (window-relative pixels);
// - visibleRect = imageRect within {0, 0, window width, window height},
//   never empty while the picture overlaps the window;
// - sourceRect (Q15 picture units) is what visibleRect shows;
// - scaleX == scaleY;
// - zoomStepIndex is the first zoom step not below the zoom.
// Products of a pixel count and a Q15 factor are rounded halves away from
// zero; Q15 divisions truncate toward zero (0x7FFFFFFF for a zero divisor)
// and Q15 products floor, all taken in 64 bits so that large pictures at
// large zooms cannot overflow.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/image_view.h"

// Scale 1, the whole picture at the window's origin, the window
// {0, 0, windowWidth, windowHeight}; nothing recomputed.
ResultCode ImageView_ResetGeometry(ImageView* view, int32_t windowWidth, int32_t windowHeight);
// sourceRect and visibleRect from scale and imageRect for a width x height
// picture in a windowWidth x windowHeight window; both all zero when the
// picture lies wholly outside the window.
ResultCode ImageView_ComputeVisible(Q15 scale, const Rect* imageRect, Rect* sourceRect, Rect* visibleRect,
                                    int32_t width, int32_t height, int32_t windowWidth, int32_t windowHeight);

// ---- zoom and fit ------------------------------------------------------------

// The zoom in thousandths; either pointer may be NULL (2 when both are).
ResultCode ImageView_GetZoom(const ImageView* view, int32_t* zoomX, int32_t* zoomY);
// The next zoom step in (zoomIn non-zero) or out; 0x42016 when there is none.
ResultCode ImageView_NextZoomStep(const ImageView* view, int32_t zoomIn, int32_t* factor);
// Zooms to factor (thousandths, clamped to 125 ... 2000) about window point
// (x, y), which must lie in imageRect (edges included): 2 otherwise.
ResultCode ImageView_Zoom(ImageView* view, int32_t x, int32_t y, int32_t factor);
// Mode 1 fit, 2 fill, 3 actual size about (cx, cy); other modes 2.
ResultCode ImageView_SetFitMode(ImageView* view, int32_t cx, int32_t cy, int32_t mode);

// What ImageView_ComputeFit answers.
enum : int32_t {
  kViewFitWhole = 0,  // the picture fits (or actual size): scale 1
  // 1, 2 and 4 are Rect_Letterbox's answers.
  kViewFitUnknownType = 3,
};
// The scale and rectangles of fit type 1 (fit), 2 (fill) or 3 (actual size
// about the centre) for a width x height picture in a window.
int32_t ImageView_ComputeFit(int32_t type, Q15* scale, Rect* sourceRect, Rect* visibleRect, int32_t width,
                             int32_t height, int32_t windowWidth, int32_t windowHeight);
// sourceRect re-centred on its centre to the window's size at zoom
// (thousandths), then placed with ImageView_PlaceAtScale.
ResultCode ImageView_CenterAtZoom(int32_t zoom, Rect* sourceRect, Rect* visibleRect, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight);
// visibleRect for sourceRect at scale (Q15), the source narrowed about its
// centre to what the window shows; 2 for a scale <= 0.
ResultCode ImageView_PlaceAtScale(Q15 scale, Rect* sourceRect, Rect* visibleRect, int32_t width, int32_t height,
                                  int32_t windowWidth, int32_t windowHeight);

// ---- window ------------------------------------------------------------------

// A new window: nothing when its size is unchanged (unless force); fit
// modes 1 and 2 (or a view never fitted) are applied again, other views
// keep their zoom and are clamped to the window in layout mode 1.
ResultCode ImageView_SetWindow(ImageView* view, const Rect* rect, int32_t force);
// Per axis: narrower than the window is centred, else no edge inside it.
ResultCode ImageView_ClampImageRect(Rect* imageRect, int32_t windowWidth, int32_t windowHeight);

// ---- panning and scrolling -----------------------------------------------------

// Moves imageRect by whole pixels (positive dx moves the picture right),
// clamped at the picture's edges; lastPan receives what was applied.
ResultCode ImageView_Pan(ImageView* view, int32_t dx, int32_t dy);
// Layout mode 1: the picture's edges never come inside the window. 1 when
// both amounts end 0.
int32_t ImageView_ClampPanEdges(ImageView* view, int32_t* dx, int32_t* dy);
// Other modes: the picture may leave the window until its far edge touches
// the opposite window edge. 1 (nothing moves) when blocked at an edge.
int32_t ImageView_ClampPanFree(ImageView* view, int32_t* dx, int32_t* dy);
// Incremental scroll for the canvas (positive dx shows more of the right
// side). dx and dy are in/out: limited to a window and clamped at the
// picture's edges. Out: the source and window rectangles of the newly
// uncovered column strip (X) and row strip (Y), and the copy of the pixels
// that stay on screen: from copyFrom to copyTo (rows of a bottom-up
// frame), copyWidth x copyHeight. Every output pointer is required.
ResultCode ImageView_Scroll(ImageView* view, int32_t* dx, int32_t* dy, Rect* stripSourceX, Rect* stripRectX,
                            Rect* stripSourceY, Rect* stripRectY, POINT* copyFrom, POINT* copyTo,
                            int32_t* copyWidth, int32_t* copyHeight);
// Display amounts into Q15 source amounts, clamped at the picture's edges.
// 1 when nothing moves.
int32_t ImageView_ClampScrollQ15(ImageView* view, Q15* sdx, Q15* sdy, int32_t* dx, int32_t* dy);
// The pan that brings point (in picture pixels, or scaled so that 0 ...
// window size spans the picture) to the window's edge.
ResultCode ImageView_PositionToScroll(const ImageView* view, const POINT* point, int32_t* dx, int32_t* dy,
                                      int32_t inImagePixels);

// ---- picture operations ----------------------------------------------------------

// Turns the decoded picture clockwise by degrees (any integer) and places
// it again; rotation accumulates modulo 360.
ResultCode ImageView_Rotate(ImageView* view, int32_t degrees);
// vertical 1 mirrors top-bottom, any other value left-right.
ResultCode ImageView_Mirror(ImageView* view, int32_t vertical);
// Crops the decoded picture to rect (picture pixels) and keeps the crop's
// centre where it was on screen.
ResultCode ImageView_Crop(ImageView* view, const Rect* rect);

// ---- point mapping (window points are absolute) ----------------------------------

// Window point to picture pixels, rounded.
ResultCode ImageView_DisplayToImage(const ImageView* view, POINT* point);
// Window point to Q15 picture coordinates.
ResultCode ImageView_DisplayToSource(const ImageView* view, POINT* point);
// Picture pixels to a window point.
ResultCode ImageView_ImageToDisplay(const ImageView* view, POINT* point);

// ---- queries -----------------------------------------------------------------------

ResultCode ImageView_GetImageRect(const ImageView* view, Rect* rect);
ResultCode ImageView_GetSourceRect(const ImageView* view, Rect* rect);
// In layout mode 2 shifted by the window's origin.
ResultCode ImageView_GetVisibleRect(const ImageView* view, Rect* rect);
// imageRect's width and height; either pointer may be NULL.
ResultCode ImageView_GetScaledSize(const ImageView* view, int32_t* width, int32_t* height);
ResultCode ImageView_GetLastPan(const ImageView* view, int32_t* x, int32_t* y);

// The index of the first of count values that is not below value, compared
// unsigned; count when there is none, 0 for count <= 0.
int32_t Array_LowerBound(int32_t value, const int32_t* values, int32_t count);
