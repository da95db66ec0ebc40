/*
 * Holds the process-wide window state, gives each thread a message queue on first use and retires
 * it when the thread ends. Functions ending in Locked expect the caller to hold the one mutex,
 * which is not recursive. Parents are stored as handles, so walks up the tree look up each step in
 * the window table.
 */
#include "platform/window/wm_core.h"

#include "platform/display/screen.h"
#include "platform/window/device_link.h"

namespace pl {

namespace {

// Ends the thread's queue when the thread ends.
struct QueueHolder {
  std::shared_ptr<MsgQueue> queue;
  ~QueueHolder() {
    if (queue) Queue_ThreadEnded(queue);
  }
};

thread_local QueueHolder t_queue;

}  // namespace

WmState& Wm() {
  static WmState* state = [] {
    auto* s = new WmState;
    Link_Start();
    return s;
  }();
  return *state;
}

const std::shared_ptr<MsgQueue>& Queue_Current() {
  if (!t_queue.queue) {
    auto q = std::make_shared<MsgQueue>();
    q->threadId = Thread_CurrentId();
    WmState& wm = Wm();
    WmLock g(wm.lock);
    // Registered for other threads to find; later calls on this thread use t_queue and take no
    // lock.
    wm.queues[q->threadId] = q;
    t_queue.queue = std::move(q);
  }
  return t_queue.queue;
}

// The kernel's ids: the host's thread and process ids.
DWORD Thread_CurrentId() { return GetCurrentThreadId(); }

int32_t Process_CurrentId() { return static_cast<int32_t>(GetCurrentProcessId()); }

HWND Hwnd_Make(uint32_t serial) {
  // Process 5 with serial 3 gives 0x000000050000000C. The serial is cut to 30 bits so the shift
  // cannot spill into the process id.
  const uint64_t v = (static_cast<uint64_t>(static_cast<uint32_t>(Process_CurrentId())) << 32) |
                     (static_cast<uint64_t>(serial & 0x3FFFFFFFu) << 2);
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

int32_t Hwnd_ProcessId(HWND hwnd) {
  return static_cast<int32_t>(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd)) >> 32);
}

bool Hwnd_IsLocal(HWND hwnd) { return hwnd && Hwnd_ProcessId(hwnd) == Process_CurrentId(); }

std::shared_ptr<Window> Wnd_FindLocked(HWND hwnd) {
  if (!hwnd) return nullptr;
  WmState& wm = Wm();
  auto it = wm.windows.find(hwnd);
  return it == wm.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Window> Wnd_Find(HWND hwnd) {
  WmState& wm = Wm();
  WmLock g(wm.lock);
  return Wnd_FindLocked(hwnd);
}

bool Wnd_IsDescendantLocked(HWND ancestor, HWND hwnd) {
  // The walk starts at `hwnd` itself, so a window counts as its own descendant.
  for (auto w = Wnd_FindLocked(hwnd); w; w = Wnd_FindLocked(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

HWND Wnd_RootLocked(HWND hwnd) {
  auto w = Wnd_FindLocked(hwnd);
  while (w && w->parent) w = Wnd_FindLocked(w->parent);
  return w ? w->hwnd : nullptr;
}

bool Wnd_IsVisibleLocked(const Window& w) {
  for (const Window* p = &w; p;) {
    if (!(p->style & WS_VISIBLE)) return false;
    if (!p->parent) return true;
    auto parent = Wnd_FindLocked(p->parent);
    // The raw pointer outlives `parent` because the window table still holds the object while the
    // lock is held.
    p = parent.get();
  }
  return false;
}

void Queue_ThreadEnded(const std::shared_ptr<MsgQueue>& q) {
  WmState& wm = Wm();
  // The foreground moves to another thread's window first.
  const ForegroundInfo fg = DeviceFg_Get();
  HWND next = nullptr;
  const bool moved = fg.hwnd && fg.pid == Process_CurrentId() && fg.tid == q->threadId &&
                     DeviceFg_Leave(fg.hwnd, nullptr, q->threadId, &next);
  {
    WmLock g(wm.lock);
    q->alive = false;
    while (!q->sent.empty()) {
      std::shared_ptr<SentMsg> sm = q->sent.front();
      q->sent.pop_front();
      Sent_CompleteLocked(*sm, 0);
    }
    // A copy, since each removal erases from q->windows.
    const std::vector<HWND> windows = q->windows;
    for (HWND h : windows) Wnd_RemoveSilentlyLocked(h);
    q->posted.clear();
    q->input.clear();
    q->timers.clear();
    q->retrievedText.reset();
    wm.queues.erase(q->threadId);
  }
  // Waits until the lock is released, as Activation_Deliver requires.
  if (moved && next) Activation_Deliver(SentKind::kActivate, next, fg.hwnd);
}

RECT Screen_Rect() { return Screen_WorkArea(); }

}  // namespace pl
