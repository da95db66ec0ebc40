// ImxViewSession (component 0x90840300): shows a picture in the caller's
// output. It binds the document's ImageView to its DisplayCanvas and turns
// navigation events (key panning with acceleration, pointer dragging, zoom
// steps), fit-mode changes, zooming about a point and quarter turns into
// view changes and redraws. Smooth scrolling draws the uncovered strips
// from reduced zoom-cache levels and repairs them at full quality when a
// one-shot 200 ms WndTimer after the last scroll fires (on the thread that
// scrolled, through its message loop).
//
// The slots are the shared ones of imx_session.h with the view's own in
// 2, 5, 9, 19-21, 23, 27-29 and 40. Slots that change the view answer
// 0x42002 while an apply runs and 2 without a document, view or canvas.
#pragma once

#include <cstdint>

#include "Pixolet/framework/wnd_timer.h"
#include "Pixolet/session/session.h"

// ---- Constants ---------------------------------------------------------------

// Reserve a live view session adds to the engine's budget.
inline constexpr int32_t kViewSessionReserveBytes = 51200;
// Time after the last scroll until the strips are drawn again at full quality.
inline constexpr uint32_t kViewScrollRepairMs = 200;
// A repaint answer that counts as success.
inline constexpr ResultCode kViewRepaintNothingToDo = 0x42835;
// Pointer state while dragging (kImxPointerIdle otherwise).
inline constexpr int32_t kImxPointerDragging = 17;

// Input events of slot 5; the second code of each pair is an alias.
enum : int32_t {
  kViewEventPanUp = 1,
  kViewEventPanDown = 2,
  kViewEventPanLeft = 3,
  kViewEventPanRight = 4,
  kViewEventIgnored = 5,
  kViewEventFastUp = 6,
  kViewEventFastDown = 7,
  kViewEventFastLeft = 8,
  kViewEventFastRight = 9,
  kViewEventPointerUp = 16,
  kViewEventPointerDown = 17,
  kViewEventPointerMove = 18,
  kViewEventZoomIn = 32,
  kViewEventZoomOut = 33,
  kViewEventPanUpAlias = 35,
  kViewEventPanDownAlias = 36,
  kViewEventPanLeftAlias = 37,
  kViewEventPanRightAlias = 38,
  kViewEventPointerUpAlias = 39,
  kViewEventPointerDownAlias = 40,
  kViewEventPointerMoveAlias = 41,
};

// Slot 40 rotation types: 1, 2, 3 = 90, 180, 270 degrees; others 0.
enum : int32_t {
  kViewRotate90 = 1,
  kViewRotate180 = 2,
  kViewRotate270 = 3,
};

// ---- Records -------------------------------------------------------------------

// The view variant of the session data (from the budget, zero-filled).
struct ImxViewState {
  int32_t spare;
  WndTimer* scrollTimer;  // made per scroll; NULL when none
  int32_t inLowMemory;    // 1 while the low-memory handler runs
};

// The session object: the head and the slot table behind it.
struct ImxViewSessionObject {
  ImxSession head;
  ImxSessionTable slots;
};

// Slot types of the view's own slots, called through them.
typedef ResultCode (*ImxViewHandleInputFn)(ImxSession* session, int32_t event, const POINT* point);
typedef ResultCode (*ImxViewPointFn)(ImxSession* session, POINT* point);
typedef ResultCode (*ImxViewSetFitModeFn)(ImxSession* session, int32_t mode, const POINT* point);
typedef ResultCode (*ImxViewZoomFn)(ImxSession* session, int32_t factor, const POINT* point);
typedef ResultCode (*ImxViewGetZeroFn)(ImxSession* session, int32_t* out);
typedef ResultCode (*ImxViewRotateFn)(ImxSession* session, int32_t type);

// ---- Creator and table -----------------------------------------------------------

// 2 without a manager or engine, 4 when the object cannot be had.
ResultCode ImxViewSession_Create(ComponentManager* manager, ComponentObject** out);
void ImxViewSession_FillTable(ImxSessionTable* table);

// ---- Slots ------------------------------------------------------------------------

ResultCode ImxViewGetId(ImxSession* session, uint32_t* id);
// 27, run by slot 0: installs the hooks and the low-memory handler, adds
// the reserve, makes the view state (4), turns the view to the document's
// rotation, sets layout mode 1 and syncs and switches on the zoom cache.
ResultCode ImxViewInit(ImxSession* session);
// 5: see the event table; 3 for unknown events, 2 for a pointer event
// without point.
ResultCode ImxViewHandleInput(ImxSession* session, int32_t event, const POINT* point);
// 21: ImageView_SetFitMode about point (NULL: the output's centre), then
// render and a full redraw; nothing when the view has the mode already.
ResultCode ImxViewSetFitMode(ImxSession* session, int32_t mode, const POINT* point);
// 23: zoom to factor thousandths (0: 2) about point (NULL: the output's
// centre), then render and a full redraw.
ResultCode ImxViewZoom(ImxSession* session, int32_t factor, const POINT* point);
// 40: turns the view to the rotation of type (stored as the document's);
// 0 without redrawing when the view is turned so already.
ResultCode ImxViewRotate(ImxSession* session, int32_t type);
// 19 and 20: map a point in place (2 without point or view).
ResultCode ImxSessionImageToDisplay(ImxSession* session, POINT* point);
ResultCode ImxSessionDisplayToImage(ImxSession* session, POINT* point);
// 29: writes 0 (2 for NULL).
ResultCode ImxViewGetZero(ImxSession* session, int32_t* out);

// ---- Hooks -----------------------------------------------------------------------

// Geometry: the view's window becomes the output; the canvas is attached
// and repainted (fully when the document has a rotation, else when
// changed). A failure frees the canvas buffers.
ResultCode ImxView_Paint(ImxSession* session, ImxOutputWords* words, int32_t changed, ImxDocument* document);
// Redraw: NULL or a non-zero word presents the whole output; a pointer to
// 0 draws the queued dirty rectangles at full quality.
ResultCode ImxView_Redraw(ImxSessionData* data, intptr_t argument);
// Locate: scrolls the canvas (positive dx shows more of the right side)
// with the zoom cache in scrolling mode, records the scroll for the repair
// and arms the repair timer.
ResultCode ImxView_Scroll(ImxSession* session, int32_t dx, int32_t dy);
// The repair timer: draws the strips the scrolls left at reduced quality.
int ImxView_OnScrollTimer(void* session);
// Before conversion: undoes the document rotation (or keeps the frame)
// and stops the repair timer. 0.
ResultCode ImxView_PrepareConvert(ImxSession* session);
// The budget's low-memory handler (owner = the session).
int ImxView_OnLowMemory(int level, void* session);
ResultCode ImxView_RotateTo(ImxSession* session, int32_t degrees);
void ImxView_ReleaseVariant(ImxSessionData* data);
