// ImxViewSession: the creator and slot table, the init slot, the hooks the
// session framework calls (paint, redraw, before conversion, variant
// release), the low-memory handler and the slots that only read or map.
// Navigation and input live in view_session_input.cpp.
#include <cstring>

#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/view_session.h"
#include "Pixolet/session/view_session_internal.h"

namespace pl {

// Entry check for slots that must not run during an apply. A missing document is reported before
// the busy state, a missing view or canvas after it. The parts are written only on success.
ResultCode View_Parts(ImxSession* session, ViewParts* parts) {
  if (!session || !session->data || !session->data->document) return kResultBadArgument;
  ImxSessionData* data = session->data;
  if (data->busy) return kResultSessionBusy;
  ImxDocument* document = data->document;
  if (!document->view || !document->canvas) return kResultBadArgument;
  *parts = ViewParts{data, document, document->view, document->canvas};
  return kResultOk;
}

// Reads the untyped variant pointer as the view's state. It is NULL before MakeState and after
// FreeState, so callers have to check it.
ImxViewState* View_State(const ImxSessionData* data) {
  return data ? static_cast<ImxViewState*>(data->variant) : nullptr;
}

// Holds view and canvas for the life of a scope. The earlier value is read from the view first, so
// holds nest: an inner hold reads 1 and puts 1 back, and the outer one then restores 0.
ViewHold::ViewHold(const ViewParts& parts) : view_(parts.view), canvas_(parts.canvas), previous_(0) {
  ImageView_GetHold(view_, &previous_);
  // The canvas may not know the view yet (before its first attach).
  ImageView_SetHold(view_, 1);
  DisplayCanvas_SetHold(canvas_, 1);
}

ViewHold::~ViewHold() {
  ImageView_SetHold(view_, previous_);
  // The canvas gets the view's earlier value, since its own was never read.
  DisplayCanvas_SetHold(canvas_, previous_);
}

// A missing point means the middle of the output, rounded down: 641 by 480 gives 320, 240.
POINT View_PointOrCentre(const ImxDocument* document, const POINT* point) {
  if (point) return *point;
  return POINT{document->output.width / 2, document->output.height / 2};
}

// Redraw argument 0 presents the whole output, so the freshly rendered image is shown without
// drawing the dirty rectangles again.
ResultCode View_RenderAndPresent(const ViewParts& parts) {
  const ResultCode r = DisplayCanvas_RenderImage(parts.canvas);
  if (r != kResultOk) return r;
  return ImxView_Redraw(parts.data, 0);
}

// Clearing the pointer makes a repeated call harmless, which matters because both conversion and
// teardown stop the timer.
void View_StopTimer(ImxViewState* state) {
  if (!state || !state->scrollTimer) return;
  WndTimer_Destroy(state->scrollTimer);
  state->scrollTimer = nullptr;
}

}  // namespace pl

namespace {

using pl::ViewHold;
using pl::ViewParts;

// The view cannot apply: slots 14 and 30 answer 3.
ResultCode NoApply(ImxSession*, intptr_t) { return kResultNotSupported; }

// The view state (4 when it cannot be had), with the reserve a live view
// session keeps.
ResultCode MakeState(ImxSessionData* data, MemBudget* budget) {
  if (data->variant) return kResultOk;  // shared with another view session of the manager
  auto* state = static_cast<ImxViewState*>(MemBudget_Alloc(budget, sizeof(ImxViewState), 0));
  if (!state) return kResultNoMemory;
  std::memset(state, 0, sizeof *state);
  // The reserve is added only together with a new state. The early return above therefore cannot
  // add it twice, and FreeState takes it back once.
  MemBudget_AddReserve(budget, kViewSessionReserveBytes);
  data->variant = state;
  return kResultOk;
}

void FreeState(ImxSessionData* data, MemBudget* budget) {
  ImxViewState* state = pl::View_State(data);
  if (!state) return;
  // The timer goes first, because its handle lives in the state that is about to be freed.
  pl::View_StopTimer(state);
  MemBudget_SubReserve(budget, kViewSessionReserveBytes);
  MemBudget_Free(budget, state);
  data->variant = nullptr;
}

// Apply is answered by NoApply through the synchronous hook, with the asynchronous one left empty.
// The locate hook is the one that scrolls.
void InstallHooks(ImxSessionData* data) {
  data->decodeEvent = nullptr;
  data->applyAsync = nullptr;
  data->applySync = NoApply;
  data->beforeConversion = ImxView_PrepareConvert;
  data->variantRelease = ImxView_ReleaseVariant;
  data->geometry = ImxView_Paint;
  data->redraw = ImxView_Redraw;
  data->locate = ImxView_Scroll;
}

// Parts for the hooks, which the framework calls outside the not-busy rule.
bool HookParts(ImxSession* session, ViewParts* parts) {
  // Same lookup as View_Parts without the busy test, so hooks, init and the low-memory handler can
  // also work while an apply runs.
  if (!session || !session->data || !session->data->document) return false;
  ImxDocument* document = session->data->document;
  if (!document->view || !document->canvas) return false;
  *parts = ViewParts{session->data, document, document->view, document->canvas};
  return true;
}

// A redraw argument below 64 KiB (or negative) cannot be an address of
// this process (that range is never mapped) and is the word itself: the
// hand-over passes the output width.
constexpr intptr_t kLowestAddress = 0x10000;
// A plain width such as 1920 lies below 65536 and is never dereferenced; NULL counts as a word
// too. Only a pointer to 0 selects the dirty-rectangle path.
bool PresentsWhole(intptr_t argument) {
  if (argument < kLowestAddress) return true;
  return *reinterpret_cast<const int32_t*>(argument) != 0;
}

// A kind's own slot stored in the shared table's slot type; callers call
// it through its own type. (Through the generic function type, which may
// stand for any.)
template <typename Slot, typename Fn>
Slot AsSlot(Fn fn) {
  return reinterpret_cast<Slot>(reinterpret_cast<ImxAnySlotFn>(fn));
}

}  // namespace

// ---- Creator and table ---------------------------------------------------------

ResultCode ImxViewSession_Create(ComponentManager* manager, ComponentObject** out) {
  if (!out) return kResultBadArgument;
  *out = nullptr;
  ImxSession* session = nullptr;
  const ResultCode r = ImxSession_Allocate(manager, kComponentViewSession, sizeof(ImxViewSessionObject), &session);
  if (r != kResultOk) return r;
  // The cast relies on head being the first member. The allocation is sized for the whole object,
  // so the slot table fits behind it.
  auto* object = reinterpret_cast<ImxViewSessionObject*>(session);
  ImxViewSession_FillTable(&object->slots);
  // The table is part of the object, so it lives exactly as long as the session.
  session->table = &object->slots;
  *out = reinterpret_cast<ComponentObject*>(session);
  return kResultOk;
}

void ImxViewSession_FillTable(ImxSessionTable* t) {
  // The shared slots go in first; filling them later would overwrite the view's own entries below.
  ImxSession_FillSharedTable(t);
  t->GetId = ImxViewGetId;
  t->HandleInput = AsSlot<ImxSlotFn>(ImxViewHandleInput);
  t->GetInfo = AsSlot<ImxGetInfoFn>(ImxSessionGetImageInfo);
  t->ImageToDisplay = AsSlot<ImxSlotFn>(ImxSessionImageToDisplay);
  t->DisplayToImage = AsSlot<ImxSlotFn>(ImxSessionDisplayToImage);
  t->SetFitMode = AsSlot<ImxSlotFn>(ImxViewSetFitMode);
  t->Zoom = AsSlot<ImxSlotFn>(ImxViewZoom);
  t->Init = ImxViewInit;
  t->Load = ImxSessionLoad;
  t->GetZero = AsSlot<ImxSlotFn>(ImxViewGetZero);
  t->slot40 = reinterpret_cast<ImxAnySlotFn>(ImxViewRotate);
}

// ---- Slots -----------------------------------------------------------------------

ResultCode ImxViewGetId(ImxSession*, uint32_t* id) {
  if (!id) return kResultBadArgument;
  *id = kComponentViewSession;
  return kResultOk;
}

// Prepares a session for viewing. The low-memory handler is installed before the state exists,
// which works because it returns at once when it finds no state.
ResultCode ImxViewInit(ImxSession* session) {
  ViewParts parts{};
  if (!HookParts(session, &parts)) return kResultBadArgument;
  ImxSessionData* data = parts.data;
  MemBudget* budget = parts.document->budget;
  InstallHooks(data);
  MemBudget_SetLowMemoryHandler(budget, ImxView_OnLowMemory, nullptr, session);
  ResultCode r = MakeState(data, budget);
  // A document that already carries a rotation has its view turned now, so the first paint shows
  // it turned.
  if (r == kResultOk && parts.document->rotation != 0) r = ImxView_RotateTo(session, parts.document->rotation);
  if (r != kResultOk) {
    FreeState(data, budget);
    return r;
  }
  // A drag in progress survives a repeated init; any other pointer state is reset to idle.
  if (data->viewInput.pointerState != kImxPointerDragging) data->viewInput.pointerState = kImxPointerIdle;
  ImageView_SetLayoutMode(parts.view, kViewLayoutCentred);
  DisplayCanvas_SyncZoomCache(parts.canvas);
  return DisplayCanvas_EnableZoomCache(parts.canvas, 1);
}

// Maps the point in place. The session is checked first, so a busy session answers busy even when
// the point is NULL.
ResultCode ImxSessionImageToDisplay(ImxSession* session, POINT* point) {
  ViewParts parts{};
  const ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  return point ? ImageView_ImageToDisplay(parts.view, point) : kResultBadArgument;
}

ResultCode ImxSessionDisplayToImage(ImxSession* session, POINT* point) {
  ViewParts parts{};
  const ResultCode r = pl::View_Parts(session, &parts);
  if (r != kResultOk) return r;
  return point ? ImageView_DisplayToImage(parts.view, point) : kResultBadArgument;
}

ResultCode ImxViewGetZero(ImxSession*, int32_t* out) {
  if (!out) return kResultBadArgument;
  *out = 0;
  return kResultOk;
}

// ---- Hooks -------------------------------------------------------------------------

ResultCode ImxView_Paint(ImxSession* session, ImxOutputWords* words, int32_t changed, ImxDocument* document) {
  if (!words || !document || !document->view || !document->canvas) return kResultBadArgument;
  DisplayCanvas* canvas = document->canvas;
  const Rect window{0, 0, words->width, words->height};
  ResultCode r = ImageView_SetWindow(document->view, &window, changed);
  if (r == kResultOk) {
    ViewHold hold(ViewParts{session ? session->data : nullptr, document, document->view, canvas});
    r = DisplayCanvas_Attach(canvas, document->view, words);
    // A rotated document is repainted in full even when the caller reports no change.
    if (r == kResultOk) r = DisplayCanvas_Repaint(canvas, kCanvasFrame, document->rotation != 0 ? 1 : changed);
    // This answer must become success here, or the check below would free good buffers.
    if (r == kViewRepaintNothingToDo) r = kResultOk;
  }
  if (r != kResultOk) DisplayCanvas_FreeBuffers(canvas);
  return r;
}

ResultCode ImxView_Redraw(ImxSessionData* data, intptr_t argument) {
  if (!data || !data->document || !data->document->canvas) return kResultBadArgument;
  DisplayCanvas* canvas = data->document->canvas;
  if (PresentsWhole(argument)) {
    // Dropping the queued rectangles first leaves one that covers the output, and it is only
    // presented, not drawn again.
    DisplayCanvas_ClearDirty(canvas);
    const Rect whole{0, 0, data->document->output.width, data->document->output.height};
    DisplayCanvas_AddDirtyRect(canvas, &whole);
    return DisplayCanvas_DrawDirtyRects(canvas, kCanvasDirtyPresentOnly);
  }
  // Scrolling may have left the cache in a reduced mode. Normal mode gives full quality for this
  // draw, and the previous mode is restored even when drawing fails.
  const int32_t previous = DisplayCanvas_SetCacheMode(canvas, kZoomModeNormal);
  const ResultCode r = DisplayCanvas_DrawDirtyRects(canvas, kCanvasDirtyRedraw);
  DisplayCanvas_SetCacheMode(canvas, previous);
  return r;
}

// Brings the view back to the unturned picture before conversion. Without a view or canvas there
// is nothing to undo, so that counts as success.
ResultCode ImxView_PrepareConvert(ImxSession* session) {
  ViewParts parts{};
  if (!HookParts(session, &parts)) return kResultOk;
  {
    ViewHold hold(parts);
    const int32_t a = parts.document->rotation;
    if (a != 0) {
      // A document rotation of 90 turns the view by -90. The canvas buffers were drawn for the
      // turned view, so they are dropped as well.
      ImageView_Rotate(parts.view, -a);
      DisplayCanvas_FreeBuffers(parts.canvas);
      if (parts.view->fitMode != kViewFitNone) {
        const POINT c = pl::View_PointOrCentre(parts.document, nullptr);
        // A quarter turn swaps width and height, so the fit has to be worked out again for the
        // same mode.
        ImageView_SetFitMode(parts.view, c.x, c.y, parts.view->fitMode);
      }
    } else {
      DisplayCanvas_KeepFrame(parts.canvas);
    }
  }
  // A repair draw must not fire once conversion has begun.
  pl::View_StopTimer(pl::View_State(parts.data));
  return kResultOk;
}

// Frees memory in one of two ways: it reloads the view when its file is held in memory and a path
// is known, or else releases canvas buffers according to level. It answers 0 in every case.
int ImxView_OnLowMemory(int level, void* owner) {
  ViewParts parts{};
  if (!HookParts(static_cast<ImxSession*>(owner), &parts)) return 0;
  ImxViewState* state = pl::View_State(parts.data);
  // The reload allocates from the same budget: no second handler run inside.
  if (!state || state->inLowMemory) return 0;
  state->inLowMemory = 1;
  ImageView* view = parts.view;
  // A view held for an update may be reading its bytes right now; only the
  // canvas copies can go then.
  if (ImageView_IsFileInMemory(view) && view->path && !view->hold) {
    // The hold covers the reload, so view and canvas are marked as being updated while the image
    // bytes are replaced.
    ViewHold hold(parts);
    ImageView_LoadFile(view, nullptr, 0);
  } else {
    DisplayCanvas_ReleaseBuffers(parts.canvas, level);
  }
  state->inLowMemory = 0;
  return 0;
}

// Turns the view, then syncs the zoom cache and refits, stopping at the first failure. It does not
// change the document's stored rotation, and drawing is left to the caller.
ResultCode ImxView_RotateTo(ImxSession* session, int32_t degrees) {
  ViewParts parts{};
  if (!HookParts(session, &parts)) return kResultBadArgument;
  ViewHold hold(parts);
  ResultCode r = ImageView_Rotate(parts.view, degrees);
  if (r == kResultOk) r = DisplayCanvas_SyncZoomCache(parts.canvas);
  if (r == kResultOk && parts.view->fitMode != kViewFitNone) {
    const POINT c = pl::View_PointOrCentre(parts.document, nullptr);
    r = ImageView_SetFitMode(parts.view, c.x, c.y, parts.view->fitMode);
  }
  return r;
}

void ImxView_ReleaseVariant(ImxSessionData* data) {
  if (!data || !data->document) return;
  MemBudget* budget = data->document->budget;
  // The handler is removed before the state is freed, so a later shortage cannot reach this
  // session through it.
  MemBudget_SetLowMemoryHandler(budget, nullptr, nullptr, nullptr);
  FreeState(data, budget);
}
