// A window's state: visibility, enabling, window longs, text, position
// and size; the default window procedure.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

// A window of this process, or NULL with the last error set.
std::shared_ptr<Window> LocalWindow(HWND hwnd) {
  // A handle from elsewhere fails either way, but the error tells the cases apart: access denied
  // when the device's table knows the window, invalid handle when it does not.
  if (!Hwnd_IsLocal(hwnd))
    return Fail(DeviceWin_Get(hwnd, nullptr) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE,
                std::shared_ptr<Window>());
  auto w = Wnd_Find(hwnd);
  return w ? w : Fail(ERROR_INVALID_WINDOW_HANDLE, std::shared_ptr<Window>());
}

// Other processes see the styles of top-level windows (for activation).
void SyncStyleLocked(const Window& w) {
  // Child windows are skipped, so whoever changes a style can call this without checking the kind
  // of window. Call it after each style change, or the device's table keeps the old bits.
  if (!w.parent) DeviceWin_SetStyle(w.hwnd, w.style, w.exStyle);
}

// Screen position of the window's client origin.
POINT OriginLocked(const Window& w) {
  // Each rect is relative to its parent, so the origins are summed up the parent chain: a child at
  // (10, 20) in a top-level window at (100, 50) gives (110, 70). There is no separate frame
  // offset, so the client origin is also the window's corner.
  POINT p{w.rect.left, w.rect.top};
  for (auto parent = Wnd_FindLocked(w.parent); parent; parent = Wnd_FindLocked(parent->parent)) {
    p.x += parent->rect.left;
    p.y += parent->rect.top;
  }
  return p;
}

enum class ShowAction { kHide, kShow, kMinimize };

// What a ShowWindow command comes down to. The bits in `clear` are removed before those in `set`
// are added, so a bit may stand in both.
struct ShowPlan {
  ShowAction action;
  bool activate;
  DWORD clear;  // WS_MINIMIZE / WS_MAXIMIZE changes
  DWORD set;
};

// SW_SHOW and SW_SHOWNA leave the minimised and maximised bits alone, while SW_RESTORE clears
// both. An unknown command answers false and leaves the plan unset, so the caller must not use it
// then.
bool PlanShow(int command, ShowPlan* plan) {
  constexpr DWORD kMinMax = WS_MINIMIZE | WS_MAXIMIZE;
  switch (command) {
    case SW_HIDE: *plan = {ShowAction::kHide, false, 0, 0}; return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT: *plan = {ShowAction::kShow, true, kMinMax, 0}; return true;
    case SW_SHOW: *plan = {ShowAction::kShow, true, 0, 0}; return true;
    case SW_SHOWMAXIMIZED: *plan = {ShowAction::kShow, true, kMinMax, WS_MAXIMIZE}; return true;
    case SW_SHOWNOACTIVATE: *plan = {ShowAction::kShow, false, kMinMax, 0}; return true;
    case SW_SHOWNA: *plan = {ShowAction::kShow, false, 0, 0}; return true;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: *plan = {ShowAction::kMinimize, false, kMinMax, WS_MINIMIZE}; return true;
    default: return false;
  }
}

// Becoming visible: WM_SHOWWINDOW, then the whole client needs painting.
void ShowNow(HWND hwnd) {
  // Sent without the lock and before WS_VISIBLE is set, so the handler still finds the window
  // hidden. The handler may also destroy the window, which is why it is looked up again
  // afterwards.
  Msg_Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
  WmLock g(Wm().lock);
  if (auto w = Wnd_FindLocked(hwnd)) {
    w->style |= WS_VISIBLE;
    Paint_InvalidateAllLocked(*w, true);
    SyncStyleLocked(*w);
  }
}

// Hiding takes the foreground or the focus along to another window.
void HideNow(HWND hwnd, bool topLevel) {
  Msg_Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
  {
    WmLock g(Wm().lock);
    if (auto w = Wnd_FindLocked(hwnd)) {
      w->style &= ~WS_VISIBLE;
      SyncStyleLocked(*w);
    }
  }
  // The visible bit is already off and the lock released when the foreground is handed on. A child
  // never holds the foreground, but the focus may be inside it, so the focus step runs for both
  // kinds.
  if (topLevel) Activation_Leave(hwnd);
  Focus_LeaveSubtree(hwnd);
}

// Children, windows marked WS_EX_NOACTIVATE and hidden windows are ruled out. The visible bit is
// tested as it stands now, so call this after changing it.
bool CanActivateLocked(const Window& w) {
  return !w.parent && !(w.exStyle & WS_EX_NOACTIVATE) && (w.style & WS_VISIBLE);
}

void SetTextLocked(Window& w, std::u16string_view text) {
  w.text = text;
  if (!w.parent) DeviceWin_SetTitle(w.hwnd, text);
}

// Setting WS_VISIBLE this way makes the window paint, but unlike ShowWindow it sends no
// WM_SHOWWINDOW and moves neither foreground nor focus.
bool SetStyleLocked(Window& w, DWORD style) {
  // Being a child is fixed at creation.
  style = (style & ~WS_CHILD) | (w.style & WS_CHILD);
  // Worked out before the new style is stored, because the comparison needs the old bits.
  const bool shows = (style & WS_VISIBLE) && !(w.style & WS_VISIBLE);
  w.style = style;
  if (shows) Paint_InvalidateAllLocked(w, true);
  SyncStyleLocked(w);
  return true;
}

// Only top-level windows have an owner; a child's parent cannot be changed here. The stored owner
// is what Wnd_RootLocked answers for the given handle, so reading it back can give a different
// handle. Zero removes the owner.
bool SetOwnerLocked(Window& w, HWND owner) {
  if (w.parent) return Fail(ERROR_INVALID_PARAMETER, false);
  if (owner && !Wnd_FindLocked(owner)) return Fail(ERROR_INVALID_WINDOW_HANDLE, false);
  w.owner = owner ? Wnd_RootLocked(owner) : nullptr;
  DeviceWin_SetOwner(w.hwnd, w.owner);
  return true;
}

// Reads, and with `value` writes, one window long; false with the last
// error set for an index that does not exist.
bool AccessLongLocked(Window& w, int index, const LONG_PTR* value, LONG_PTR* old) {
  switch (index) {
    case GWL_WNDPROC:
      *old = reinterpret_cast<LONG_PTR>(w.proc);
      // A null procedure is refused before anything is stored, so the window keeps the one it has.
      if (value && !*value) return Fail(ERROR_INVALID_PARAMETER, false);
      if (value) w.proc = reinterpret_cast<WNDPROC>(*value);
      return true;
    case GWL_HINSTANCE:
      *old = reinterpret_cast<LONG_PTR>(w.instance);
      if (value) w.instance = reinterpret_cast<HINSTANCE>(*value);
      return true;
    case GWL_HWNDPARENT:
      *old = reinterpret_cast<LONG_PTR>(w.parent ? w.parent : w.owner);
      return !value || SetOwnerLocked(w, reinterpret_cast<HWND>(*value));
    case GWL_ID:
      *old = w.id;
      if (value) w.id = *value;
      return true;
    case GWL_STYLE:
      *old = static_cast<LONG_PTR>(w.style);
      return !value || SetStyleLocked(w, static_cast<DWORD>(*value));
    case GWL_EXSTYLE:
      *old = static_cast<LONG_PTR>(w.exStyle);
      if (value) {
        w.exStyle = static_cast<DWORD>(*value);
        SyncStyleLocked(w);
      }
      return true;
    case GWL_USERDATA:
      *old = w.userData;
      if (value) w.userData = *value;
      return true;
    default:
      break;
  }
  // The whole value must fit in the extra bytes. With 16 extra bytes and an 8-byte LONG_PTR, index
  // 8 is the last valid one; 9 would end at 17. Negative indices not handled above fail first,
  // before the cast to size_t could turn them into huge offsets.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w.extra.size())
    return Fail(ERROR_INVALID_INDEX, false);
  // memcpy is used because the byte offset need not be aligned for a LONG_PTR.
  std::memcpy(old, w.extra.data() + index, sizeof(LONG_PTR));
  if (value) std::memcpy(w.extra.data() + index, value, sizeof(LONG_PTR));
  return true;
}

// Shared by the four Get and Set functions; a null `value` only reads. The answer is the previous
// value, and 0 can be either that value or a failure, which only the last error tells apart.
LONG_PTR WindowLong(HWND hwnd, int index, const LONG_PTR* value) {
  auto w = LocalWindow(hwnd);
  if (!w) return 0;
  WmLock g(Wm().lock);
  LONG_PTR old = 0;
  return AccessLongLocked(*w, index, value, &old) ? old : 0;
}

// Moves the window within its siblings' z-order.
void ReorderLocked(Window& w, HWND insertAfter) {
  // A reference, so the edits below change the real sibling list, which runs from the top of the
  // z-order down.
  std::vector<HWND>& sib = w.parent ? Wnd_FindLocked(w.parent)->children : Wm().topLevel;
  if (insertAfter == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
  // Only the topmost bit is dropped; the window keeps its place in the list.
  if (insertAfter == HWND_NOTOPMOST) {
    w.exStyle &= ~WS_EX_TOPMOST;
    return;
  }
  // Removed before the position is looked up, since erasing would invalidate an iterator found
  // earlier. Moving A after B in [A, B, C] leaves [B, C], finds B, and inserts behind it: [B, A,
  // C].
  std::erase(sib, w.hwnd);
  auto at = sib.begin();
  if (insertAfter == HWND_BOTTOM) {
    at = sib.end();
  } else if (insertAfter != HWND_TOP && insertAfter != HWND_TOPMOST) {
    at = std::find(sib.begin(), sib.end(), insertAfter);
    // A handle that is not among the siblings, including the window's own, which was just erased,
    // puts the window at the front.
    at = at == sib.end() ? sib.begin() : at + 1;
  }
  sib.insert(at, w.hwnd);
}

}  // namespace

// Copies at most maxCount - 1 characters and always ends them with a zero: "hello" with room for 4
// becomes "hel" and answers 3. With no buffer or no room nothing is written.
int Text_CopyOut(std::u16string_view text, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  const size_t n = std::min(text.size(), static_cast<size_t>(maxCount - 1));
  std::copy_n(text.data(), n, buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

}  // namespace pl

using namespace pl;

BOOL ShowWindow(HWND hwnd, int command) {
  ShowPlan plan;
  if (!PlanShow(command, &plan)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  bool wasVisible, topLevel, wasMinimized;
  {
    WmLock g(Wm().lock);
    wasVisible = (w->style & WS_VISIBLE) != 0;
    wasMinimized = (w->style & WS_MINIMIZE) != 0;
    topLevel = !w->parent;
    // SW_SHOWMAXIMIZED on a minimised window clears both size bits and then sets WS_MAXIMIZE. This
    // happens before any message is sent, so handlers see the new state.
    w->style = (w->style & ~plan.clear) | plan.set;
    SyncStyleLocked(*w);
  }
  if (plan.action == ShowAction::kHide) {
    // Hiding a window that is already hidden sends nothing and leaves foreground and focus alone.
    if (wasVisible) HideNow(hwnd, topLevel);
    return wasVisible;
  }
  // Minimising a hidden window comes through here too, so it ends up visible and minimised.
  if (!wasVisible) ShowNow(hwnd);
  if (plan.action == ShowAction::kMinimize) {
    // A minimised window goes to the back: another window takes the front.
    if (topLevel && !wasMinimized) Activation_Leave(hwnd);
    return wasVisible;
  }
  bool activate;
  {
    WmLock g(Wm().lock);
    // Checked afresh under the lock, because the WM_SHOWWINDOW handler may have hidden the window
    // or begun to destroy it. `w` keeps the object valid even then.
    activate = plan.activate && CanActivateLocked(*w) && !w->destroying;
  }
  if (activate) Activation_SetForeground(hwnd);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  if (!Hwnd_IsLocal(hwnd)) {
    DeviceWindow dw;
    return DeviceWin_Get(hwnd, &dw) && (dw.style & WS_VISIBLE) ? TRUE : FALSE;
  }
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  return w && Wnd_IsVisibleLocked(*w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  bool wasDisabled;
  {
    WmLock g(Wm().lock);
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
      w->style &= ~WS_DISABLED;
    else
      w->style |= WS_DISABLED;
    SyncStyleLocked(*w);
  }
  // True only for a real change: `wasDisabled` is the old state and `!enable` the wanted one, so
  // disabling twice sends messages once. The style is already updated when the handlers run.
  if (wasDisabled != !enable) {
    if (!enable) {
      // When disabling, the window first gets to cancel what it is doing and gives up the focus;
      // WM_ENABLE comes last.
      Msg_Send(hwnd, WM_CANCELMODE, 0, 0);
      Focus_LeaveSubtree(hwnd);
    }
    Msg_Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (!Hwnd_IsLocal(hwnd)) {
    DeviceWindow dw;
    return DeviceWin_Get(hwnd, &dw) && !(dw.style & WS_DISABLED) ? TRUE : FALSE;
  }
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

LONG_PTR GetWindowLongW(HWND hwnd, int index) { return WindowLong(hwnd, index, nullptr); }
LONG_PTR SetWindowLongW(HWND hwnd, int index, LONG_PTR value) { return WindowLong(hwnd, index, &value); }
LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) { return WindowLong(hwnd, index, nullptr); }
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) { return WindowLong(hwnd, index, &value); }

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!LocalWindow(hwnd)) return FALSE;
  // The text goes through the window procedure, which may handle it differently; DefWindowProcW is
  // what stores it in the window.
  return Msg_Send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!buffer || maxCount <= 0) return 0;
  if (Hwnd_IsLocal(hwnd)) {
    buffer[0] = 0;  // stays terminated whatever the window procedure does
    if (!Wnd_Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    const LRESULT n = Msg_Send(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer));
    // The window procedure may answer any number, so it is held to what the buffer can contain
    // besides the terminator.
    return static_cast<int>(std::clamp<LRESULT>(n, 0, maxCount - 1));
  }
  // Another process's title is read from the device's table.
  DeviceWindow dw;
  if (!DeviceWin_Get(hwnd, &dw)) {
    buffer[0] = 0;
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  return Text_CopyOut(dw.title, buffer, maxCount);
}

int GetWindowTextLengthW(HWND hwnd) {
  if (Hwnd_IsLocal(hwnd)) {
    if (!Wnd_Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    return static_cast<int>(Msg_Send(hwnd, WM_GETTEXTLENGTH, 0, 0));
  }
  DeviceWindow dw;
  if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<int>(std::min<size_t>(dw.titleLength, dw.title.size()));
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  WmLock g(Wm().lock);
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  WmLock g(Wm().lock);
  const POINT o = OriginLocked(*w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (!point) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  WmLock g(Wm().lock);
  const POINT o = OriginLocked(*w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (!point) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  WmLock g(Wm().lock);
  const POINT o = OriginLocked(*w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  auto w = LocalWindow(hwnd);
  if (!w) return FALSE;
  bool moved, sized, hidden = false, activate;
  RECT now;
  {
    WmLock g(Wm().lock);
    const RECT old = w->rect;
    // Adding 0LL widens the sum before the subtraction, so extreme edges cannot overflow a LONG.
    const long long width = (flags & SWP_NOSIZE) ? 0LL + old.right - old.left : cx;
    const long long height = (flags & SWP_NOSIZE) ? 0LL + old.bottom - old.top : cy;
    const long long left = (flags & SWP_NOMOVE) ? old.left : x;
    const long long top = (flags & SWP_NOMOVE) ? old.top : y;
    const RECT r = Rect_FromOriginSize(left, top, width, height);
    // Compared after Rect_FromOriginSize has limited the values, so the messages report what was
    // really stored. A width of -5 becomes 0, and a window already 0 wide does not count as
    // resized by it.
    moved = r.left != old.left || r.top != old.top;
    sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
    w->rect = r;
    now = r;
    if (!(flags & SWP_NOZORDER)) ReorderLocked(*w, insertAfter);
    if (sized && !(flags & SWP_NOREDRAW)) Paint_InvalidateAllLocked(*w, true);
    if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      Paint_InvalidateAllLocked(*w, true);
    } else if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) {
      w->style &= ~WS_VISIBLE;
      hidden = true;
    }
    SyncStyleLocked(*w);
    // Decided after the style change, so a window shown by this very call can be activated.
    activate = !(flags & SWP_NOACTIVATE) && !hidden && CanActivateLocked(*w);
  }
  // From here on the lock is released, because the calls below can run window procedures. The
  // foreground and focus leave a hidden window before it hears of its new position.
  if (hidden) {
    Activation_Leave(hwnd);
    Focus_LeaveSubtree(hwnd);
  }
  // `now` is used rather than the window's rect, which a WM_MOVE handler may change before WM_SIZE
  // is sent. Each half of lParam holds 16 bits, so a left edge of 70000 arrives as 4464.
  if (moved) Msg_Send(hwnd, WM_MOVE, 0, MAKELPARAM(now.left, now.top));
  if (sized) Msg_Send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  if (activate) Activation_SetForeground(hwnd);
  return TRUE;
}

// The z-order flag makes the null insertAfter meaningless, so the window keeps its place, and it
// is not activated.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : static_cast<UINT>(SWP_NOREDRAW)));
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT: {
      WmLock g(Wm().lock);
      auto w = Wnd_FindLocked(hwnd);
      if (!w) return FALSE;
      // NULL text clears the title.
      SetTextLocked(*w, lParam ? std::u16string_view(reinterpret_cast<LPCWSTR>(lParam)) : std::u16string_view());
      return TRUE;
    }
    case WM_GETTEXT: {
      WmLock g(Wm().lock);
      auto w = Wnd_FindLocked(hwnd);
      if (!w || wParam == 0) return 0;
      // Limited before the cast, since a WPARAM above the range of int could turn negative.
      const int room = static_cast<int>(std::min<WPARAM>(wParam, 0x7FFFFFFF));
      return Text_CopyOut(w->text, reinterpret_cast<LPWSTR>(lParam), room);
    }
    case WM_GETTEXTLENGTH: {
      WmLock g(Wm().lock);
      auto w = Wnd_FindLocked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint validates the update region. Without this pair an unhandled WM_PAINT would
      // leave it non-empty and the message would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return Paint_EraseDefault(hwnd, reinterpret_cast<HDC>(wParam));
    case WM_ACTIVATE:
      // An activated window that is not minimised takes the focus.
      if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0) SetFocus(hwnd);
      return 0;
    default:
      return 0;
  }
}
