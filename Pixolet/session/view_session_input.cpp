// ImxViewSession navigation: key panning with acceleration, pointer
// dragging, zoom steps, fit modes, zooming about a point, quarter turns,
// loading another picture, and the smooth scroll with its repair timer.
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/view_session.h"
#include "Pixolet/session/view_session_internal.h"

namespace pl {

// Turns key, pointer and zoom input into scrolls, zooms, turns and redraws of one session's
// picture. ImxViewHandleInput sorts the events: pans and drags end in ImxView_Scroll, zoom steps
// in ImxViewZoom. A scroll works in the scrolling cache mode and adds its pan to the canvas's
// scroll record; View_RepairScroll later redraws the strips from that record in normal mode,
// started by the repair timer, by the end of a drag, or at once when no timer runs. Pan speed and
// drag position stay in the session's viewInput between events, so the order of events matters.
ResultCode View_RepairScroll(ImxSessionData* data) {
  if (!data || !data->document || !data->document->canvas) return kResultBadArgument;
  DisplayCanvas* canvas = data->document->canvas;
  // The repair and every render after it are drawn at full quality: the
  // scroll has paused.
  DisplayCanvas_SetCacheMode(canvas, kZoomModeNormal);
  Rect rects[kZoomScrollDirtyMax];
  const int32_t n = DisplayCanvas_GetScrollDirtyRects(canvas, rects, kZoomScrollDirtyMax);
  ResultCode r = kResultOk;
  if (n > 0) {
    // The canvas's own dirty list is emptied first, so the redraw works from the scroll strips
    // alone.
    DisplayCanvas_ClearDirty(canvas);
    for (int32_t i = 0; i < n; ++i) DisplayCanvas_AddDirtyRect(canvas, &rects[i]);
    int32_t queued = 0;
    r = ImxView_Redraw(data, reinterpret_cast<intptr_t>(&queued));
  }
  // Runs for an empty list and after a failed redraw too, so the next repair starts with an empty
  // scroll record.
  DisplayCanvas_ClearScrollDirty(canvas);
  return r;
}

}  // namespace pl

namespace {

using pl::ViewHold;
using pl::ViewParts;

// An offset in the form ImxView_Scroll takes: positive dx is a pan to the right, positive dy a pan
// down.
struct Pan {
  int32_t dx, dy;
};

// The direction of a plain or accelerated pan event, scaled by step.
bool PanDirection(int32_t event, int32_t step, Pan* pan) {
  switch (event) {
    case kViewEventPanUp: case kViewEventPanUpAlias: case kViewEventFastUp: *pan = {0, -step}; return true;
    case kViewEventPanDown: case kViewEventPanDownAlias: case kViewEventFastDown: *pan = {0, step}; return true;
    case kViewEventPanLeft: case kViewEventPanLeftAlias: case kViewEventFastLeft: *pan = {-step, 0}; return true;
    case kViewEventPanRight: case kViewEventPanRightAlias: case kViewEventFastRight: *pan = {step, 0}; return true;
    default: return false;
  }
}

// Both range tests rely on each group's event values being consecutive, with Up first and Right
// last.
bool IsAccelerated(int32_t event) { return event >= kViewEventFastUp && event <= kViewEventFastRight; }
bool IsPlainPan(int32_t event) {
  return (event >= kViewEventPanUp && event <= kViewEventPanRight) ||
         (event >= kViewEventPanUpAlias && event <= kViewEventPanRightAlias);
}

int32_t AtLeastOne(int32_t v) { return v < 1 ? 1 : v; }

// Plain pans move by the settings' viewStep; fast pans move by keyStep, which grows from press to
// press. With viewStep and keyStep both 10, fast up twice moves 12 then 14, a fast left after that
// moves 10, and the next fast left 12.
ResultCode KeyPan(ImxSession* session, const ViewParts& parts, int32_t event) {
  ImxViewInput& input = parts.data->viewInput;
  const int32_t h = AtLeastOne(parts.document->settings ? parts.document->settings->viewStep : 1);
  const int32_t k = AtLeastOne(input.keyStep);
  const int32_t g = input.lastKeyEvent;
  int32_t step = h;
  if (IsAccelerated(event)) {
    // Holding one direction speeds up by 2 a press; another direction
    // starts again at the plain step.
    step = IsAccelerated(g) && g != event ? h : k + 2;
    input.keyStep = step;
    input.lastKeyEvent = event;
  } else if (IsAccelerated(g)) {
    // A plain pan ends a fast run: keyStep falls back to the plain step, so the next fast pan
    // moves by that step plus 2 in whatever direction.
    input.keyStep = h;
    input.lastKeyEvent = event;
  }
  Pan pan{};
  // The result can be ignored because ImxViewHandleInput sends only plain and fast pans here.
  PanDirection(event, step, &pan);
  return ImxView_Scroll(session, pan.dx, pan.dy);
}

bool InVisibleRect(const ImageView* view, const POINT& p) {
  Rect v{};
  ImageView_GetVisibleRect(view, &v);
  // All four edges count as inside, so a right edge of 100 still accepts x = 100.
  return p.x >= v.left && p.x <= v.right && p.y >= v.top && p.y <= v.bottom;
}

// A drag begins with a press inside the visible picture; until then moves and releases are
// accepted but do nothing. Unlike the zoom steps, pointer events need a point.
ResultCode PointerEvent(ImxSession* session, const ViewParts& parts, int32_t event, const POINT* point) {
  if (!point) return kResultBadArgument;
  ImxViewInput& input = parts.data->viewInput;
  const POINT p = *point;
  const bool dragging = input.pointerState == kImxPointerDragging;
  // Worked out before the cases below overwrite the last position. A pointer going from x = 100 to
  // x = 90 gives dx = 10.
  const Pan moved{input.lastPointerX - p.x, input.lastPointerY - p.y};  // the picture follows the pointer
  switch (event) {
    case kViewEventPointerDown:
    case kViewEventPointerDownAlias:
      if (InVisibleRect(parts.view, p)) {
        input.pointerState = kImxPointerDragging;
        input.lastPointerX = p.x;
        input.lastPointerY = p.y;
      }
      return kResultOk;
    case kViewEventPointerMove:
    case kViewEventPointerMoveAlias: {
      if (!dragging) return kResultOk;
      // ImxView_Scroll changes the cache mode and does not put it back, so the mode from before
      // the move is kept here and restored afterwards.
      const int32_t previous = DisplayCanvas_SetCacheMode(parts.canvas, kZoomModeScrolling);
      input.lastPointerX = p.x;
      input.lastPointerY = p.y;
      ImxView_Scroll(session, moved.dx, moved.dy);
      DisplayCanvas_SetCacheMode(parts.canvas, previous);
      return kResultOk;
    }
    default:  // released
      if (!dragging) return kResultOk;
      DisplayCanvas_SetCacheMode(parts.canvas, kZoomModeNormal);
      ImxView_Scroll(session, moved.dx, moved.dy);
      // The drag has ended: its strips are repaired now, not by the timer.
      pl::View_RepairScroll(parts.data);
      // The closing scroll may have just started the timer, or an earlier move may have left one
      // running; with the repair done, neither is needed.
      pl::View_StopTimer(pl::View_State(parts.data));
      input.pointerState = kImxPointerIdle;
      input.lastPointerX = p.x;
      input.lastPointerY = p.y;
      return kResultOk;
  }
}

ResultCode ZoomStep(ImxSession* session, const ViewParts& parts, int32_t zoomIn, const POINT* point) {
  int32_t factor = 0;
  const ResultCode r = ImageView_NextZoomStep(parts.view, zoomIn, &factor);
  if (r != kResultOk) return r;
  return ImxViewZoom(session, factor, point);
}

// Any other type means 0 degrees, so ImxViewRotate then turns the picture back to its unrotated
// position.
int32_t RotationOfType(int32_t type) {
  switch (type) {
    case kViewRotate90: return 90;
    case kViewRotate180: return 180;
    case kViewRotate270: return 270;
    default: return 0;
  }
}

}  // namespace

// ---- Slots -----------------------------------------------------------------------

ResultCode ImxViewHandleInput(ImxSession* session, int32_t event, const POINT* point) {
  ViewParts parts{};
  const ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  if (IsPlainPan(event) || IsAccelerated(event)) return KeyPan(session, parts, event);
  switch (event) {
    case kViewEventIgnored:
      return kResultOk;
    case kViewEventPointerUp:
    case kViewEventPointerDown:
    case kViewEventPointerMove:
    case kViewEventPointerUpAlias:
    case kViewEventPointerDownAlias:
    case kViewEventPointerMoveAlias:
      return PointerEvent(session, parts, event, point);
    case kViewEventZoomIn:
      return ZoomStep(session, parts, 1, point);
    case kViewEventZoomOut:
      return ZoomStep(session, parts, 0, point);
    default:
      return kResultNotSupported;
  }
}

ResultCode ImxViewSetFitMode(ImxSession* session, int32_t mode, const POINT* point) {
  ViewParts parts{};
  ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  if (parts.view->fitMode == mode) return kResultOk;
  ViewHold hold(parts);
  const POINT p = pl::View_PointOrCentre(parts.document, point);
  r = ImageView_SetFitMode(parts.view, p.x, p.y, mode);
  // Without an attached canvas the new fit mode still stands; only the drawing is left out.
  if (r != kResultOk || !DisplayCanvas_IsAttached(parts.canvas)) return r;
  return pl::View_RenderAndPresent(parts);
}

ResultCode ImxViewZoom(ImxSession* session, int32_t factor, const POINT* point) {
  ViewParts parts{};
  ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  if (factor == 0) return kResultBadArgument;
  const POINT p = pl::View_PointOrCentre(parts.document, point);
  r = ImageView_Zoom(parts.view, p.x, p.y, factor);
  if (r != kResultOk) return r;
  ViewHold hold(parts);
  return pl::View_RenderAndPresent(parts);
}

ResultCode ImxViewRotate(ImxSession* session, int32_t type) {
  ViewParts parts{};
  ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  const int32_t wanted = RotationOfType(type);
  // Stored before the comparison, so the document records the wanted angle even when the view
  // already has it and nothing is redrawn.
  parts.document->rotation = wanted;
  const int32_t current = parts.view->rotation;
  if (current == wanted) return kResultOk;
  // ImxView_RotateTo gets the turn still to be made, not the final angle. The extra 360 is needed
  // because % keeps a negative sign in C++: from 90 to 0 gives -90, then 270.
  r = ImxView_RotateTo(session, ((wanted - current) % 360 + 360) % 360);
  if (r != kResultOk) return r;
  ViewHold hold(parts);
  return pl::View_RenderAndPresent(parts);
}

// ---- Scrolling ---------------------------------------------------------------------

ResultCode ImxView_Scroll(ImxSession* session, int32_t dx, int32_t dy) {
  if (!session || !session->data || !session->data->document) return kResultBadArgument;
  ImxSessionData* data = session->data;
  DisplayCanvas* canvas = data->document->canvas;
  if (!canvas || (dx == 0 && dy == 0)) return canvas ? kResultOk : kResultBadArgument;
  const bool canX = DisplayCanvas_CanScrollX(canvas) != 0, canY = DisplayCanvas_CanScrollY(canvas) != 0;
  // A pan along a direction that cannot scroll counts as done and leaves the cache mode and a
  // running timer alone. A diagonal pan goes on if either direction can scroll.
  if ((!canX && !canY) || (dy == 0 && !canX) || (dx == 0 && !canY)) return kResultOk;
  DisplayCanvas_SetCacheMode(canvas, kZoomModeScrolling);
  ImxViewState* state = pl::View_State(data);
  // The old timer goes before a new one is made, so the repair waits for a pause after the latest
  // scroll, not the first.
  pl::View_StopTimer(state);
  if (state && WndTimer_Create(&state->scrollTimer) != kResultOk) state->scrollTimer = nullptr;
  const ResultCode r = DisplayCanvas_Scroll(canvas, dx, dy);
  int32_t panX = 0, panY = 0;
  // What is recorded is the pan the canvas reports, which need not equal the requested dx and dy;
  // a zero pan adds nothing.
  if (DisplayCanvas_GetLastPan(canvas, &panX, &panY) == kResultOk && (panX != 0 || panY != 0))
    DisplayCanvas_AccumulateScroll(canvas, panX, panY);
  DisplayCanvas_SetCacheMode(canvas, kZoomModeScrolling);
  // Without a timer there is no pause to wait for: the repair follows now.
  if (!state || !state->scrollTimer ||
      WndTimer_Start(state->scrollTimer, kViewScrollRepairMs, ImxView_OnScrollTimer, session) != kResultOk)
    pl::View_RepairScroll(data);
  // The result is that of the scroll; an immediate repair's own result is not passed on.
  return r;
}

// Receives the session that ImxView_Scroll gave to WndTimer_Start. Should it run again with no new
// strips, the repair only sets normal mode and redraws nothing.
int ImxView_OnScrollTimer(void* user) {
  auto* session = static_cast<ImxSession*>(user);
  if (session && session->data) pl::View_RepairScroll(session->data);
  return 0;
}
