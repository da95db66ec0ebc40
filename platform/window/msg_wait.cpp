// MsgWaitForMultipleObjects: the thread's queue as one more waitable
// object beside kernel handles.
#include <memory>
#include <vector>

#include "platform/kernel/wait.h"
#include "platform/window/wm_core.h"

namespace pl {

namespace {

// Signalled while the queue holds input of the asked kinds; taking it
// takes nothing from the queue. The queue announces arrivals with
// Wait_NotifyAll while someone waits on it; timers come due without an
// announcement, so a queue with timers is looked at every few milliseconds.
class QueueWaitable : public Waitable {
 public:
  QueueWaitable(std::shared_ptr<MsgQueue> queue, DWORD mask) : m_queue(std::move(queue)), m_mask(mask) {
    WmLock g(Wm().lock);
    ++m_queue->msgWaiters;
    m_hasTimers = !m_queue->timers.empty();
  }
  ~QueueWaitable() override {
    WmLock g(Wm().lock);
    --m_queue->msgWaiters;
  }

  WaitState TryAcquire() override {
    WmLock g(Wm().lock);
    return Queue_HasInputLocked(*m_queue, m_mask) ? WaitState::kSignaled : WaitState::kNotSignaled;
  }
  bool ChangesElsewhere() const override { return m_hasTimers; }

 private:
  std::shared_ptr<MsgQueue> m_queue;
  DWORD m_mask;
  bool m_hasTimers = false;
};

}  // namespace

}  // namespace pl

using namespace pl;

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) {
  if (count >= MAXIMUM_WAIT_OBJECTS || (count && !handles)) return Fail(ERROR_INVALID_PARAMETER, WAIT_FAILED);
  std::vector<std::shared_ptr<Waitable>> objects;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<Waitable> object = Wait_Resolve(handles[i]);
    if (!object) return Fail(ERROR_INVALID_HANDLE, WAIT_FAILED);
    objects.push_back(std::move(object));
  }
  objects.push_back(std::make_shared<QueueWaitable>(Queue_Current(), wakeMask));
  return Wait_Objects(objects.data(), objects.size(), waitAll != FALSE, milliseconds);
}
