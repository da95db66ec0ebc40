// Posting, sending and retrieving messages; timers.
//
// A thread takes messages in this order: messages sent to it (run, not
// returned), posted messages (FIFO), key input, WM_QUIT, WM_TIMER of a due
// timer, WM_PAINT of a window with an update region. WM_TIMER and WM_PAINT
// are made when the thread looks, so neither piles up.
#include <algorithm>
#include <chrono>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/kernel/waitable.h"
#include "platform/window/device_link.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

// How often a thread waiting for another process's answer looks whether
// that process still runs (real milliseconds).
constexpr int kRemoteCheckMs = 20;

struct Filter {
  HWND hwnd = nullptr;  // NULL: any; (HWND)-1: thread messages only
  UINT lo = 0;
  UINT hi = 0;
};

const HWND kThreadOnly = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));

bool InRange(const Filter& f, UINT message) {
  return (f.lo == 0 && f.hi == 0) || (message >= f.lo && message <= f.hi);
}

bool HwndMatches(const Filter& f, HWND hwnd) {
  if (!f.hwnd) return true;
  if (f.hwnd == kThreadOnly) return hwnd == nullptr;
  return hwnd == f.hwnd;
}

// Messages whose parameters point into the sender's memory: they cannot wait
// in a queue.
bool IsSyncOnly(UINT message) {
  return message == WM_CREATE || message == WM_SETTEXT || message == WM_GETTEXT;
}

bool TakePosted(MsgQueue& q, std::deque<PostedMsg>& from, const Filter& f, bool remove, MSG* out) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    if (!HwndMatches(f, it->msg.hwnd) || !InRange(f, it->msg.message)) continue;
    *out = it->msg;
    if (remove) {
      if (&from == &q.input && (out->message == WM_KEYDOWN || out->message == WM_KEYUP))
        q.keyDown[out->wParam & 0xFF] = out->message == WM_KEYDOWN;
      q.retrievedText = std::move(it->text);
      from.erase(it);
    }
    return true;
  }
  return false;
}

Timer* EarliestTimer(MsgQueue& q, const Filter& f) {
  if (!InRange(f, WM_TIMER)) return nullptr;
  Timer* best = nullptr;
  for (Timer& t : q.timers)
    if (HwndMatches(f, t.hwnd) && (!best || t.dueMs < best->dueMs)) best = &t;
  return best;
}

bool TakeTimer(MsgQueue& q, const Filter& f, bool remove, MSG* out) {
  Timer* t = EarliestTimer(q, f);
  const int64_t now = Clock_NowMs();
  if (!t || t->dueMs > now) return false;
  *out = MSG{t->hwnd, WM_TIMER, t->id, reinterpret_cast<LPARAM>(t->proc), static_cast<DWORD>(now), {0, 0}};
  if (remove) t->dueMs = now + t->intervalMs;
  return true;
}

bool TakePaint(MsgQueue& q, const Filter& f, MSG* out) {
  if (!InRange(f, WM_PAINT)) return false;
  for (HWND h : q.windows) {
    auto w = Wnd_FindLocked(h);
    if (!w || w->destroying || !HwndMatches(f, h) || !Paint_HasUpdateLocked(*w) || !Wnd_IsVisibleLocked(*w)) continue;
    *out = MSG{h, WM_PAINT, 0, 0, Msg_Time(), {0, 0}};
    return true;
  }
  return false;
}

bool TakeLocked(MsgQueue& q, const Filter& f, bool remove, MSG* out) {
  if (TakePosted(q, q.posted, f, remove, out) || TakePosted(q, q.input, f, remove, out)) return true;
  if (q.quitPosted) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Msg_Time(), {0, 0}};
    if (remove) q.quitPosted = false;
    return true;
  }
  return TakeTimer(q, f, remove, out) || TakePaint(q, f, out);
}

// Runs the oldest message sent to this thread; the lock is released while
// the window procedure runs.
void RunOneSent(MsgQueue& q, WmLock& g) {
  std::shared_ptr<SentMsg> sm = q.sent.front();
  q.sent.pop_front();
  LRESULT result = 0;
  if (sm->kind != SentKind::kCall) {
    g.unlock();
    Activation_Run(*sm);
    g.lock();
  } else {
    auto w = Wnd_FindLocked(sm->hwnd);
    const WNDPROC proc = (w && w->queue.get() == &q) ? w->proc : nullptr;
    if (proc) {
      g.unlock();
      result = proc(sm->hwnd, sm->message, sm->wParam, sm->lParam);
      g.lock();
    }
  }
  Sent_CompleteLocked(*sm, result);
}

// Sleeps until something arrives or the earliest timer that `f` lets
// through may be due.
void WaitForWork(MsgQueue& q, const Filter& f, WmLock& g) {
  if (Timer* t = EarliestTimer(q, f)) {
    const int64_t left = std::max<int64_t>(t->dueMs - Clock_NowMs(), 1);
    q.wake.wait_for(g, std::chrono::milliseconds(std::max<int64_t>(Clock_RealSliceMs(left), 1)));
  } else {
    q.wake.wait(g);
  }
}

// Waits for the answer to `sm`, running what other threads send to this one
// meanwhile so that two threads sending to each other never deadlock.
void WaitForReply(MsgQueue& me, SentMsg& sm, WmLock& g, int32_t remotePid) {
  while (!sm.done) {
    if (!me.sent.empty()) {
      RunOneSent(me, g);
      continue;
    }
    if (!remotePid) {
      me.wake.wait(g);
      continue;
    }
    me.wake.wait_for(g, std::chrono::milliseconds(kRemoteCheckMs));
    if (!sm.done && !Link_IsAlive(remotePid)) Sent_CompleteLocked(sm, 0);
  }
}

bool FilterValidLocked(HWND hwnd, const MsgQueue& q) {
  if (!hwnd || hwnd == kThreadOnly) return true;
  auto w = Wnd_FindLocked(hwnd);
  return w && w->queue.get() == &q;
}

// Copies a message's text for another process; false when it does not fit.
bool MarshalText(UINT message, LPARAM lParam, WireMsg* m) {
  if (message != WM_SETTINGCHANGE || !lParam) return true;
  const std::u16string_view text(reinterpret_cast<const WCHAR*>(lParam));
  if (text.size() > kMaxWireTextChars) return false;
  std::copy(text.begin(), text.end(), m->text);
  m->textLength = static_cast<uint32_t>(text.size());
  m->hasText = 1;
  return true;
}

WireMsg MakeWire(WireKind kind, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WireMsg m;
  m.kind = kind;
  m.hwnd = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(hwnd));
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Msg_Time();
  return m;
}

BOOL PostLocal(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  PostedMsg item;
  item.msg = MSG{hwnd, message, wParam, lParam, Msg_Time(), {0, 0}};
  if (!Queue_PostLocked(*w->queue, std::move(item), false)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return TRUE;
}

BOOL PostRemote(const DeviceWindow& dw, UINT message, WPARAM wParam, LPARAM lParam) {
  WireMsg m = MakeWire(WireKind::kPost, dw.hwnd, message, wParam, lParam);
  if (!MarshalText(message, lParam, &m)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!Link_Deliver(dw.pid, m)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return TRUE;
}

LRESULT SendRemote(const DeviceWindow& dw, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSyncOnly(message)) return Fail(ERROR_NOT_SUPPORTED, 0);
  WireMsg m = MakeWire(WireKind::kSend, dw.hwnd, message, wParam, lParam);
  if (!MarshalText(message, lParam, &m)) return Fail(ERROR_INVALID_PARAMETER, 0);
  const std::shared_ptr<MsgQueue>& me = Queue_Current();
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto sm = std::make_shared<SentMsg>();
  sm->waiter = me;
  m.token = wm.nextToken++;
  wm.remoteSends[m.token] = sm;
  const bool delivered = Link_Deliver(dw.pid, m);
  if (delivered) WaitForReply(*me, *sm, g, dw.pid);
  wm.remoteSends.erase(m.token);
  return delivered ? sm->result : Fail(ERROR_INVALID_WINDOW_HANDLE, LRESULT{0});
}

// Every top-level window of the device; another process's windows get a
// broadcast send as a post.
LRESULT Broadcast(UINT message, WPARAM wParam, LPARAM lParam, bool send) {
  WireMsg probe;
  if (!MarshalText(message, lParam, &probe)) return Fail(ERROR_INVALID_PARAMETER, 0);
  for (const DeviceWindow& dw : DeviceWin_List()) {
    if (dw.pid != Process_CurrentId()) {
      PostRemote(dw, message, wParam, lParam);
    } else if (send) {
      Msg_Send(dw.hwnd, message, wParam, lParam);
    } else {
      PostLocal(dw.hwnd, message, wParam, lParam);
    }
  }
  return send ? 0 : TRUE;
}

}  // namespace

DWORD Msg_Time() { return static_cast<DWORD>(Clock_NowMs()); }

bool Queue_PostLocked(MsgQueue& q, PostedMsg item, bool isInput) {
  if (!q.alive) return false;
  (isInput ? q.input : q.posted).push_back(std::move(item));
  Queue_WakeLocked(q);
  return true;
}

void Queue_SendLocked(MsgQueue& q, std::shared_ptr<SentMsg> sm) {
  if (!q.alive) {
    Sent_CompleteLocked(*sm, 0);
    return;
  }
  q.sent.push_back(std::move(sm));
  Queue_WakeLocked(q);
}

void Queue_WakeLocked(MsgQueue& q) {
  q.wake.notify_all();
  if (q.msgWaiters) Wait_NotifyAll();
}

bool Queue_HasInputLocked(MsgQueue& q, DWORD mask) {
  const Filter any;
  MSG msg;
  if ((mask & QS_SENDMESSAGE) && !q.sent.empty()) return true;
  if ((mask & QS_KEY) && !q.input.empty()) return true;
  if ((mask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) && (!q.posted.empty() || q.quitPosted)) return true;
  if ((mask & QS_TIMER) && TakeTimer(q, any, false, &msg)) return true;
  return (mask & QS_PAINT) && TakePaint(q, any, &msg);
}

void Sent_CompleteLocked(SentMsg& sm, LRESULT result) {
  if (sm.done) return;
  sm.done = true;
  sm.result = result;
  if (sm.waiter) sm.waiter->wake.notify_all();
  if (sm.replyPid) {
    WireMsg m;
    m.kind = WireKind::kReply;
    m.token = sm.replyToken;
    m.result = result;
    Link_Deliver(sm.replyPid, m);
  }
}

void Queue_ForgetWindowLocked(MsgQueue& q, HWND hwnd) {
  std::erase_if(q.timers, [hwnd](const Timer& t) { return t.hwnd == hwnd; });
  std::erase_if(q.posted, [hwnd](const PostedMsg& p) { return p.msg.hwnd == hwnd; });
  std::erase_if(q.input, [hwnd](const PostedMsg& p) { return p.msg.hwnd == hwnd; });
  std::erase_if(q.sent, [hwnd](const std::shared_ptr<SentMsg>& sm) {
    if (sm->kind != SentKind::kCall || sm->hwnd != hwnd) return false;
    Sent_CompleteLocked(*sm, 0);
    return true;
  });
}

LRESULT Msg_Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (hwnd == HWND_BROADCAST) return Broadcast(message, wParam, lParam, true);
  if (!Hwnd_IsLocal(hwnd)) {
    DeviceWindow dw;
    if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
    return SendRemote(dw, message, wParam, lParam);
  }
  const std::shared_ptr<MsgQueue>& me = Queue_Current();
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) {
    g.unlock();
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  if (w->queue == me) {
    const WNDPROC proc = w->proc;
    g.unlock();
    return proc(hwnd, message, wParam, lParam);
  }
  auto sm = std::make_shared<SentMsg>();
  sm->hwnd = hwnd;
  sm->message = message;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->waiter = me;
  Queue_SendLocked(*w->queue, sm);
  WaitForReply(*me, *sm, g, 0);
  return sm->result;
}

void Remote_Post(HWND hwnd, const MSG& msg, std::shared_ptr<const std::u16string> text) {
  WmState& wm = Wm();
  WmLock g(wm.lock);
  if (auto w = Wnd_FindLocked(hwnd)) Queue_PostLocked(*w->queue, PostedMsg{msg, std::move(text)}, false);
}

void Remote_Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<const std::u16string> text,
                 int32_t replyPid, uint64_t token) {
  auto sm = std::make_shared<SentMsg>();
  sm->hwnd = hwnd;
  sm->message = message;
  sm->wParam = wParam;
  sm->lParam = lParam;
  sm->text = std::move(text);
  sm->replyPid = replyPid;
  sm->replyToken = token;
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto w = Wnd_FindLocked(hwnd);
  if (!w) {
    Sent_CompleteLocked(*sm, 0);
    return;
  }
  Queue_SendLocked(*w->queue, sm);
}

void Remote_Reply(uint64_t token, LRESULT result) {
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto it = wm.remoteSends.find(token);
  if (it != wm.remoteSends.end()) Sent_CompleteLocked(*it->second, result);
}

}  // namespace pl

using namespace pl;

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSyncOnly(message)) return Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  if (hwnd == HWND_BROADCAST) return static_cast<BOOL>(Broadcast(message, wParam, lParam, false));
  if (!hwnd) return PostThreadMessageW(Queue_Current()->threadId, message, wParam, lParam);
  if (Hwnd_IsLocal(hwnd)) return PostLocal(hwnd, message, wParam, lParam);
  DeviceWindow dw;
  if (!DeviceWin_Get(hwnd, &dw)) return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  return PostRemote(dw, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
  if (IsSyncOnly(message)) return Fail(ERROR_MESSAGE_SYNC_ONLY, FALSE);
  WmState& wm = Wm();
  WmLock g(wm.lock);
  auto it = wm.queues.find(threadId);
  PostedMsg item;
  item.msg = MSG{nullptr, message, wParam, lParam, Msg_Time(), {0, 0}};
  if (it == wm.queues.end() || !Queue_PostLocked(*it->second, std::move(item), false))
    return Fail(ERROR_INVALID_THREAD_ID, FALSE);
  return TRUE;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Msg_Send(hwnd, message, wParam, lParam);
}

VOID PostQuitMessage(int exitCode) {
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  WmLock g(Wm().lock);
  q->quitPosted = true;
  q->quitCode = exitCode;
  Queue_WakeLocked(*q);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg) return Fail(ERROR_INVALID_PARAMETER, -1);
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  const Filter f{hwnd, filterMin, filterMax};
  WmLock g(Wm().lock);
  for (;;) {
    if (!FilterValidLocked(hwnd, *q)) {
      g.unlock();
      return Fail(ERROR_INVALID_WINDOW_HANDLE, -1);
    }
    if (!q->sent.empty()) {
      RunOneSent(*q, g);
      continue;
    }
    if (TakeLocked(*q, f, true, msg)) return msg->message == WM_QUIT ? 0 : 1;
    WaitForWork(*q, f, g);
  }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMessage) {
  if (!msg) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  WmLock g(Wm().lock);
  if (!FilterValidLocked(hwnd, *q)) {
    g.unlock();
    return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  }
  while (!q->sent.empty()) RunOneSent(*q, g);
  return TakeLocked(*q, Filter{hwnd, filterMin, filterMax}, (removeMessage & PM_REMOVE) != 0, msg) ? TRUE : FALSE;
}

BOOL WaitMessage() {
  const std::shared_ptr<MsgQueue>& q = Queue_Current();
  const Filter any;
  WmLock g(Wm().lock);
  for (;;) {
    if (!q->sent.empty()) {
      RunOneSent(*q, g);
      continue;
    }
    MSG peek;
    if (TakeLocked(*q, any, false, &peek)) return TRUE;
    WaitForWork(*q, any, g);
  }
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return Fail(ERROR_INVALID_PARAMETER, 0);
  const std::shared_ptr<MsgQueue>& me = Queue_Current();
  WmLock g(Wm().lock);
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a timer procedure that this thread's timer still names is called:
    // a timer killed after its WM_TIMER was taken fires no more.
    const auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    const bool live = std::any_of(me->timers.begin(), me->timers.end(), [&](const Timer& t) {
      return t.hwnd == msg->hwnd && t.id == msg->wParam && t.proc == proc;
    });
    g.unlock();
    if (live) proc(msg->hwnd, WM_TIMER, msg->wParam, Msg_Time());
    return 0;
  }
  if (!msg->hwnd) return 0;
  auto w = Wnd_FindLocked(msg->hwnd);
  if (!w) {
    g.unlock();
    return Fail(ERROR_INVALID_WINDOW_HANDLE, 0);
  }
  if (w->queue != me) {
    g.unlock();
    return Fail(ERROR_ACCESS_DENIED, 0);
  }
  const WNDPROC proc = w->proc;
  g.unlock();
  return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

UINT RegisterWindowMessageW(LPCWSTR name) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER, 0u);
  const std::u16string_view n(name);
  if (n.size() > kMaxClassNameChars) return Fail(ERROR_INVALID_PARAMETER, 0u);
  const UINT id = DeviceAtom_Register(n);
  return id ? id : Fail(ERROR_NOT_ENOUGH_MEMORY, 0u);
}

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
  elapse = std::clamp<UINT>(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  const std::shared_ptr<MsgQueue>& me = Queue_Current();
  WmState& wm = Wm();
  WmLock g(wm.lock);
  MsgQueue* q = me.get();
  if (hwnd) {
    auto w = Wnd_FindLocked(hwnd);
    if (!w) {
      g.unlock();
      return Fail(ERROR_INVALID_WINDOW_HANDLE, UINT_PTR{0});
    }
    q = w->queue.get();
  }
  const int64_t due = Clock_NowMs() + elapse;
  auto it = std::find_if(q->timers.begin(), q->timers.end(),
                         [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (it != q->timers.end() && (hwnd || id)) {
    // Setting a timer again restarts it.
    it->intervalMs = elapse;
    it->proc = timerProc;
    it->dueMs = due;
  } else {
    if (!hwnd) id = wm.nextThreadTimerId++;  // a thread timer gets a new id
    q->timers.push_back(Timer{hwnd, id, elapse, timerProc, due});
  }
  Queue_WakeLocked(*q);
  return id ? id : 1;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  const std::shared_ptr<MsgQueue>& me = Queue_Current();
  WmLock g(Wm().lock);
  MsgQueue* q = me.get();
  if (hwnd) {
    auto w = Wnd_FindLocked(hwnd);
    if (!w) {
      g.unlock();
      return Fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
    }
    q = w->queue.get();
  }
  const size_t removed = std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
  if (!removed) {
    g.unlock();
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  return TRUE;
}
