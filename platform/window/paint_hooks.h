// The drawing layer's part in painting: BeginPaint asks it for the device
// context of a window and EndPaint gives it back; DefWindowProcW's
// WM_ERASEBKGND asks it to fill the background with the class brush.
// Until the drawing layer sets these, BeginPaint answers a NULL context
// and the background is only accounted for.
//
// Internal to the platform library.
#pragma once

#include <vector>

#include "platform/base/types.h"

namespace pl {

struct PaintHooks {
  HDC (*beginPaint)(HWND hwnd, const RECT& paintRect) = nullptr;
  void (*endPaint)(HWND hwnd, HDC hdc) = nullptr;
  // Answers TRUE when the background was erased.
  BOOL (*eraseBackground)(HWND hwnd, HDC hdc, HBRUSH brush) = nullptr;
};

void Paint_SetHooks(const PaintHooks& hooks);

// Where a window of this process lies on the screen: the screen position of
// its client origin, and the part of the screen it may draw on (disjoint
// rectangles in screen coordinates): its rectangle within its parents',
// less its visible children and the visible windows of this process above
// it. Empty while the window or a parent is hidden or minimised. False for
// a window that is not one of this process's.
bool Paint_VisibleRegion(HWND hwnd, POINT* origin, std::vector<RECT>* region);

}  // namespace pl
