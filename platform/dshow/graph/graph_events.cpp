// The graph's event queue: filters send events (IMediaEventSink) on their
// own threads; the program takes them with GetEvent, waits for
// EC_COMPLETE, or has a window message posted for each.
#include "platform/dshow/graph/filter_graph.h"
#include "platform/kernel/kernel.h"
#include "platform/window/window.h"

namespace dsg {

STDMETHODIMP CFilterGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  HWND hwnd;
  UINT message;
  LONG_PTR instance;
  {
    std::lock_guard<std::mutex> g(m_EventLock);
    m_Events.push_back({code, param1, param2});
    // Set under the same lock as the push. Outside it, a GetEvent that empties the queue could
    // reset the handle out of step with the queue's contents.
    SetEvent(m_hEventQueued);
    hwnd = m_hNotifyWindow;
    message = m_NotifyMessage;
    instance = m_NotifyInstance;
  }
  // Posted after the lock is released, from values copied under it. The message carries only the
  // instance value; the event itself waits in the queue for GetEvent.
  if (hwnd) PostMessageW(hwnd, message, static_cast<WPARAM>(instance), 0);
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetEventHandle(OAEVENT* event) {
  // The handle is the graph's own, not a duplicate. The destructor closes it, so it must not be
  // used after the graph is gone.
  if (!event) return E_POINTER;
  *event = reinterpret_cast<OAEVENT>(m_hEventQueued);
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) {
  if (!code || !param1 || !param2) return E_POINTER;
  // Several threads can wake for one event and only one gets it, so the queue is checked again
  // after each wait.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(m_EventLock);
      if (!m_Events.empty()) {
        const Event e = m_Events.front();
        m_Events.pop_front();
        if (m_Events.empty()) ResetEvent(m_hEventQueued);
        *code = e.code;
        *param1 = e.param1;
        *param2 = e.param2;
        return S_OK;
      }
    }
    // A negative time waits without limit, and 0 only looks at the queue.
    const DWORD wait = msTimeout < 0 ? INFINITE : static_cast<DWORD>(msTimeout);
    if (WaitForSingleObject(m_hEventQueued, wait) != WAIT_OBJECT_0) return E_ABORT;
  }
}

// Takes events until EC_COMPLETE or an abort arrives, or the time is up.
STDMETHODIMP CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* code) {
  if (!code) return E_POINTER;
  *code = 0;
  const DWORD start = GetTickCount();
  for (;;) {
    LONG left = msTimeout;
    if (msTimeout >= 0) {
      // The unsigned difference stays right when the tick counter wraps. Of a 1000 ms limit with
      // 300 ms spent, the next wait gets 700.
      const DWORD spent = GetTickCount() - start;
      if (spent >= static_cast<DWORD>(msTimeout)) return E_ABORT;
      left = static_cast<LONG>(static_cast<DWORD>(msTimeout) - spent);
    }
    LONG_PTR p1 = 0, p2 = 0;
    if (FAILED(GetEvent(code, &p1, &p2, left))) {
      *code = 0;
      return E_ABORT;
    }
    // Other events taken on the way are dropped and cannot be fetched with GetEvent later.
    if (*code == EC_COMPLETE || *code == EC_ERRORABORT || *code == EC_USERABORT) return S_OK;
  }
}

STDMETHODIMP CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) {
  // The three values change together under the lock, so Notify never pairs a new window with an
  // old message. A NULL window ends the posting; events are still queued.
  std::lock_guard<std::mutex> g(m_EventLock);
  m_hNotifyWindow = reinterpret_cast<HWND>(hwnd);
  m_NotifyMessage = static_cast<UINT>(message);
  m_NotifyInstance = instance;
  return S_OK;
}

STDMETHODIMP CFilterGraph::SetNotifyFlags(LONG flags) {
  std::lock_guard<std::mutex> g(m_EventLock);
  m_NotifyFlags = flags;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetNotifyFlags(LONG* flags) {
  if (!flags) return E_POINTER;
  std::lock_guard<std::mutex> g(m_EventLock);
  *flags = m_NotifyFlags;
  return S_OK;
}

}  // namespace dsg
