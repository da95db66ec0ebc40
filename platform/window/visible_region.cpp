// The part of the screen a window may draw on. Windows always clip their
// children and the siblings above them, as on the device.
#include <vector>

#include "platform/window/paint_hooks.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

bool IsShownLocked(const Window& w) { return Wnd_IsVisibleLocked(w) && !(w.style & WS_MINIMIZE); }

// The window's rectangle in screen coordinates.
RECT ScreenRectLocked(const Window& w) {
  LONG x = 0, y = 0;
  for (auto p = Wnd_FindLocked(w.parent); p; p = Wnd_FindLocked(p->parent)) {
    x += p->rect.left;
    y += p->rect.top;
  }
  return RECT{w.rect.left + x, w.rect.top + y, w.rect.right + x, w.rect.bottom + y};
}

const std::vector<HWND>& SiblingsLocked(const Window& w) {
  if (w.parent)
    if (auto p = Wnd_FindLocked(w.parent)) return p->children;
  return Wm().topLevel;
}

// Cuts away the shown windows listed before `w` among its siblings (the
// list is top of the z-order first).
void CutSiblingsAboveLocked(const Window& w, std::vector<RECT>* region) {
  for (HWND h : SiblingsLocked(w)) {
    if (h == w.hwnd) return;
    if (auto s = Wnd_FindLocked(h); s && IsShownLocked(*s)) Rect_SubtractFrom(region, ScreenRectLocked(*s));
  }
}

void ClipToLocked(std::vector<RECT>* region, const RECT& clip) {
  std::vector<RECT> next;
  for (const RECT& r : *region)
    if (const RECT i = Rect_Intersect(r, clip); !Rect_IsEmpty(i)) next.push_back(i);
  region->swap(next);
}

}  // namespace

bool Paint_VisibleRegion(HWND hwnd, POINT* origin, std::vector<RECT>* region) {
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return false;
  const RECT own = ScreenRectLocked(*w);
  *origin = POINT{own.left, own.top};
  region->clear();
  if (!IsShownLocked(*w)) return true;
  region->push_back(own);
  for (HWND h : w->children)
    if (auto c = Wnd_FindLocked(h); c && IsShownLocked(*c)) Rect_SubtractFrom(region, ScreenRectLocked(*c));
  for (auto a = w; a; a = Wnd_FindLocked(a->parent)) {
    if (a != w) ClipToLocked(region, ScreenRectLocked(*a));
    CutSiblingsAboveLocked(*a, region);
  }
  return true;
}

}  // namespace pl
