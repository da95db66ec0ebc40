// The foreground window (device-wide), each thread's active window and
// keyboard focus.
//
// A change of foreground tells the thread that owned the old foreground to
// deactivate it (WM_ACTIVATE with WA_INACTIVE, then WM_KILLFOCUS) and the
// thread of the new one to activate it (WM_ACTIVATE with WA_ACTIVE; the
// default procedure then takes the focus). A thread does its part at once
// when it made the change, and otherwise the next time it looks at its
// queue, as with any message sent to it; another process's thread is told
// over the device link. A thread whose window lost the foreground to
// another thread has no active window and no focus.
#include <memory>

#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

void SendActivate(HWND hwnd, WORD state, HWND other) {
  bool minimized = false;
  if (auto w = Wnd_Find(hwnd)) minimized = (w->style & WS_MINIMIZE) != 0;
  Msg_Send(hwnd, WM_ACTIVATE, MAKEWPARAM(state, minimized ? 1 : 0), reinterpret_cast<LPARAM>(other));
}

// On the thread of `q`.
void Deactivate(MsgQueue& q, HWND hwnd, HWND other) {
  HWND focus;
  {
    WmLock g(Wm().lock);
    if (q.active != hwnd) return;
    q.active = nullptr;
    focus = q.focus;
    q.focus = nullptr;
  }
  SendActivate(hwnd, WA_INACTIVE, other);
  if (focus && Wnd_Find(focus)) Msg_Send(focus, WM_KILLFOCUS, 0, 0);
}

// On the thread of `q`. Activating a minimised window restores it.
void Activate(MsgQueue& q, HWND hwnd, HWND other) {
  HWND previous;
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(hwnd);
    if (!w || w->destroying || w->queue.get() != &q || q.active == hwnd) return;
    previous = q.active;
    if (w->style & WS_MINIMIZE) {
      w->style &= ~WS_MINIMIZE;
      DeviceWin_SetStyle(hwnd, w->style, w->exStyle);
    }
  }
  if (previous) Deactivate(q, previous, hwnd);
  {
    WmLock g(Wm().lock);
    q.active = hwnd;
  }
  SendActivate(hwnd, WA_ACTIVE, previous ? previous : other);
}

void Run(MsgQueue& q, SentKind kind, HWND hwnd, HWND other) {
  if (kind == SentKind::kDeactivate) {
    Deactivate(q, hwnd, other);
  } else if (DeviceFg_Get().hwnd == hwnd) {
    // An activation that a later change overtook is dropped.
    Activate(q, hwnd, other);
  }
}

// Moves the focus of `q` from `from` to `to` with WM_KILLFOCUS/WM_SETFOCUS.
void MoveFocus(MsgQueue& q, HWND from, HWND to) {
  {
    WmLock g(Wm().lock);
    if (q.focus != from) return;
    q.focus = to;
  }
  if (from && Wnd_Find(from)) Msg_Send(from, WM_KILLFOCUS, reinterpret_cast<WPARAM>(to), 0);
  if (to) Msg_Send(to, WM_SETFOCUS, reinterpret_cast<WPARAM>(from), 0);
}

}  // namespace

void Activation_Run(const SentMsg& sm) {
  std::shared_ptr<MsgQueue> q;
  if (auto w = Wnd_Find(sm.hwnd)) q = w->queue;
  if (q) Run(*q, sm.kind, sm.hwnd, sm.other);
}

void Activation_Deliver(SentKind kind, HWND target, HWND other) {
  if (!target) return;
  if (!Hwnd_IsLocal(target)) {
    DeviceWindow dw;
    if (!DeviceWin_Get(target, &dw)) return;
    WireMsg m;
    m.kind = kind == SentKind::kActivate ? WireKind::kActivate : WireKind::kDeactivate;
    m.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(target));
    m.other = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(other));
    Link_Deliver(dw.pid, m);
    return;
  }
  WmLock g(Wm().lock);
  auto w = Wnd_FindLocked(target);
  if (!w) return;
  std::shared_ptr<MsgQueue> q = w->queue;
  if (q->threadId == Thread_CurrentId()) {
    g.unlock();
    Run(*q, kind, target, other);
    return;
  }
  auto sm = std::make_shared<SentMsg>();
  sm->kind = kind;
  sm->hwnd = target;
  sm->other = other;
  Queue_SendLocked(*q, std::move(sm));
}

void Remote_Activation(SentKind kind, HWND hwnd, HWND other) {
  if (Hwnd_IsLocal(hwnd)) Activation_Deliver(kind, hwnd, other);
}

bool Activation_SetForeground(HWND hwnd) {
  if (!DeviceWin_Get(hwnd, nullptr)) return false;
  const HWND old = DeviceFg_Set(hwnd);
  if (old && old != hwnd) Activation_Deliver(SentKind::kDeactivate, old, hwnd);
  Activation_Deliver(SentKind::kActivate, hwnd, old == hwnd ? nullptr : old);
  return true;
}

void Activation_Leave(HWND hwnd) {
  HWND owner = nullptr;
  if (auto w = Wnd_Find(hwnd)) owner = w->owner;
  HWND next = nullptr;
  if (DeviceFg_Leave(hwnd, owner, 0, &next)) {
    Activation_Deliver(SentKind::kDeactivate, hwnd, next);
    if (next) Activation_Deliver(SentKind::kActivate, next, hwnd);
    return;
  }
  // Not the foreground, but perhaps still active on its own thread.
  Activation_Deliver(SentKind::kDeactivate, hwnd, nullptr);
}

void Activation_ForgetLocked(MsgQueue& q, HWND hwnd) {
  if (q.active == hwnd) q.active = nullptr;
  if (q.focus == hwnd) q.focus = nullptr;
}

void Focus_LeaveSubtree(HWND root) {
  std::shared_ptr<MsgQueue> q;
  HWND from, to = nullptr;
  {
    WmLock g(Wm().lock);
    auto w = Wnd_FindLocked(root);
    if (!w) return;
    q = w->queue;
    from = q->focus;
    if (!from || !Wnd_IsDescendantLocked(root, from)) return;
    // A child's focus falls back to its parent.
    if (auto parent = Wnd_FindLocked(w->parent); parent && !parent->destroying) to = parent->hwnd;
  }
  MoveFocus(*q, from, to);
}

HWND Focus_Set(HWND hwnd) {
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  HWND before;
  {
    WmLock g(Wm().lock);
    before = q->focus;
  }
  if (hwnd) {
    HWND root, active;
    {
      WmLock g(Wm().lock);
      auto w = Wnd_FindLocked(hwnd);
      if (!w || w->destroying) return Fail(ERROR_INVALID_WINDOW_HANDLE, HWND{nullptr});
      if (w->queue != q) return Fail(ERROR_ACCESS_DENIED, HWND{nullptr});
      root = Wnd_RootLocked(hwnd);
      active = q->active;
    }
    // Focus inside another top-level window activates that window first.
    if (root != active) Activation_SetForeground(root);
  }
  HWND old;
  {
    WmLock g(Wm().lock);
    old = q->focus;
  }
  if (old != hwnd) MoveFocus(*q, old, hwnd);
  return before;
}

}  // namespace pl

using namespace pl;

BOOL SetForegroundWindow(HWND hwnd) {
  // The low bit asks to restore owned windows too; it names the same window.
  hwnd = reinterpret_cast<HWND>(reinterpret_cast<ULONG_PTR>(hwnd) & ~static_cast<ULONG_PTR>(1));
  if (Hwnd_IsLocal(hwnd)) {
    WmLock g(Wm().lock);
    hwnd = Wnd_RootLocked(hwnd);
  }
  if (!hwnd || !Activation_SetForeground(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return TRUE;
}

HWND GetForegroundWindow() { return DeviceFg_Get().hwnd; }

HWND GetActiveWindow() {
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  WmLock g(Wm().lock);
  return q->active;
}

HWND SetFocus(HWND hwnd) { return Focus_Set(hwnd); }

HWND GetFocus() {
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  WmLock g(Wm().lock);
  return q->focus;
}
