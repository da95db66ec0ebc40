// Painting bookkeeping: update regions, WM_PAINT, BeginPaint/EndPaint.
#include <cstring>

#include "platform/window/paint_hooks.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

PaintHooks& Hooks() {
  static PaintHooks hooks;
  return hooks;
}

RECT ClientLocked(const Window& w) { return RECT{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top}; }

void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
  const RECT client = ClientLocked(w);
  const RECT r = rect ? Rect_Intersect(*rect, client) : client;
  if (Rect_IsEmpty(r)) return;
  w.update.Add(r);
  if (erase) w.eraseNeeded = true;
  Queue_WakeLocked(*w.queue);
}

// WM_ERASEBKGND with the drawing layer's device context; answers whether
// the background still needs erasing.
bool Erase(HWND hwnd, HDC hdc) { return Msg_Send(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0; }

}  // namespace

void Paint_SetHooks(const PaintHooks& hooks) { Hooks() = hooks; }

bool Paint_HasUpdateLocked(const Window& w) { return !w.update.Empty(); }

void Paint_InvalidateAllLocked(Window& w, bool erase) { InvalidateLocked(w, nullptr, erase); }

LRESULT Paint_EraseDefault(HWND hwnd, HDC hdc) {
  HBRUSH brush = nullptr;
  if (auto w = Wnd_Find(hwnd)) brush = w->cls->background;
  if (!brush) return 0;
  if (Hooks().eraseBackground) return Hooks().eraseBackground(hwnd, hdc, brush);
  return 1;
}

}  // namespace pl

using namespace pl;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  WmLock g(Wm().lock);
  if (!hwnd) {
    // Every window of this process.
    for (auto& [h, w] : Wm().windows) InvalidateLocked(*w, nullptr, erase != FALSE);
    return TRUE;
  }
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  InvalidateLocked(*w, rect, erase != FALSE);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  if (rect)
    w->update.Subtract(*rect);
  else
    w->update.Clear();
  if (w->update.Empty()) w->eraseNeeded = false;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  bool paint;
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    paint = Paint_HasUpdateLocked(*w) && Wnd_IsVisibleLocked(*w) && !w->destroying;
  }
  if (paint) Msg_Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
  bool has, eraseNow;
  RECT bounds;
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    has = Paint_HasUpdateLocked(*w);
    bounds = w->update.Bounds();
    eraseNow = erase && has && w->eraseNeeded;
    if (eraseNow) w->eraseNeeded = false;
  }
  if (rect) *rect = bounds;
  if (eraseNow) {
    HDC hdc = Hooks().beginPaint ? Hooks().beginPaint(hwnd, bounds) : nullptr;
    if (Erase(hwnd, hdc)) {
      // Not erased: BeginPaint reports it.
      WmLock g(Wm().lock);
      if (auto w = Wnd_FindLocked(hwnd)) w->eraseNeeded = true;
    }
    if (Hooks().endPaint) Hooks().endPaint(hwnd, hdc);
  }
  return has ? TRUE : FALSE;
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (!paint) return Fail(ERROR_INVALID_PARAMETER, HDC{nullptr});
  std::memset(paint, 0, sizeof(*paint));
  RECT bounds;
  bool erase;
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, HDC{nullptr});
    // The whole update region is taken: it is valid from now on.
    bounds = w->update.Bounds();
    erase = w->eraseNeeded;
    w->update.Clear();
    w->eraseNeeded = false;
  }
  HDC hdc = Hooks().beginPaint ? Hooks().beginPaint(hwnd, bounds) : nullptr;
  paint->hdc = hdc;
  paint->rcPaint = bounds;
  paint->fErase = erase && Erase(hwnd, hdc) ? TRUE : FALSE;
  return hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
  if (!paint) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (Hooks().endPaint) Hooks().endPaint(hwnd, paint->hdc);
  return TRUE;
}
