// Events, in-process or named.
//
// A pulse reaches exactly the threads waiting when it is given, even those
// that have not looked at the event yet: each waiter registers with the
// event (BeginWaitLocked) and remembers the pulse count it saw; a pulse
// that finds waiters counts up the event's epoch, and for automatic reset
// leaves one pending pulse for one of them to take.
#include <algorithm>

#include "platform/kernel/kernel.h"
#include "platform/kernel/named_objects.h"

namespace pl {

namespace {

void EventState_Init(EventState* s, bool manualReset, bool initialState) {
  *s = EventState{};
  s->manualReset = manualReset ? 1 : 0;
  s->signaled = initialState ? 1 : 0;
}

void EventState_Pulse(EventState* s) {
  s->signaled = 0;
  if (s->waiters == 0) return;
  ++s->pulseEpoch;
  if (!s->manualReset && s->pendingPulses < s->waiters) ++s->pendingPulses;
}

WaitState EventState_Take(EventState* s, WaitTicket* t) {
  t->viaPulse = false;
  if (s->signaled) {
    if (!s->manualReset) s->signaled = 0;
    return WaitState::kSignaled;
  }
  if (t->pulseEpoch >= s->pulseEpoch) return WaitState::kNotSignaled;
  if (!s->manualReset) {
    if (s->pendingPulses == 0) return WaitState::kNotSignaled;
    --s->pendingPulses;
  }
  // A pulse is seen once: after a take, only later pulses count.
  t->pulseEpoch = s->pulseEpoch;
  t->viaPulse = true;
  return WaitState::kSignaled;
}

void EventState_GiveBack(EventState* s, const WaitTicket& t) {
  if (s->manualReset) return;  // a manual-reset event was not changed by the take
  if (t.viaPulse) {
    ++s->pendingPulses;
  } else {
    s->signaled = 1;
  }
}

class Event final : public SyncObject {
 public:
  Event(bool manualReset, bool initialState) : m_state(&m_local) {
    EventState_Init(&m_local, manualReset, initialState);
  }
  explicit Event(std::unique_ptr<SharedRecord> record) : m_record(std::move(record)) {
    auto* data = static_cast<NamedRecordData*>(m_record->Data());
    m_state = &data->event;
    m_recordLock = &data->lock;
  }

  static std::shared_ptr<SyncObject> MakeNamed(std::unique_ptr<SharedRecord> record, NamedDeleter deleter) {
    return std::shared_ptr<Event>(new Event(std::move(record)), std::move(deleter));
  }

  bool ChangesElsewhere() const override { return m_record != nullptr; }

  bool Modify(DWORD function) {
    {
      std::lock_guard<std::mutex> g(Sync_Mutex());
      RecordGuard r(m_recordLock);
      switch (function) {
        case EVENT_SET:
          m_state->signaled = 1;
          break;
        case EVENT_RESET:
          m_state->signaled = 0;
          break;
        case EVENT_PULSE:
          EventState_Pulse(m_state);
          break;
        default:
          return false;
      }
    }
    if (function != EVENT_RESET) Wait_NotifyAll();
    return true;
  }

  void BeginWaitLocked(WaitTicket* t) override {
    RecordGuard r(m_recordLock);
    ++m_state->waiters;
    t->pulseEpoch = m_state->pulseEpoch;
  }

  void EndWaitLocked(const WaitTicket&) override {
    RecordGuard r(m_recordLock);
    if (m_state->waiters > 0) --m_state->waiters;
    // Pulses left for waiters that have gone reach nobody.
    m_state->pendingPulses = std::min(m_state->pendingPulses, m_state->waiters);
  }

  WaitState TakeLocked(WaitTicket* t) override {
    RecordGuard r(m_recordLock);
    return EventState_Take(m_state, t);
  }

  void GiveBackLocked(const WaitTicket& t, WaitState) override {
    RecordGuard r(m_recordLock);
    EventState_GiveBack(m_state, t);
  }

 private:
  EventState m_local{};
  EventState* m_state = nullptr;
  std::unique_ptr<SharedRecord> m_record;  // named events only
  pthread_mutex_t* m_recordLock = nullptr;
};

HANDLE OpenNamed(const WCHAR* name, std::function<void(NamedRecordData*)> claim) {
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<SyncObject> object =
      Named_Get(NamedRequest{name, NamedKind::kEvent, &Event::MakeNamed, std::move(claim)}, &error);
  HANDLE h = object ? Handle_Insert(std::move(object)) : nullptr;
  SetLastError(error);
  return h;
}

}  // namespace

}  // namespace pl

using namespace pl;

HANDLE CreateEventW(LPVOID, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  if (!name || !*name) {
    HANDLE h = Handle_Insert(std::make_shared<Event>(manualReset != FALSE, initialState != FALSE));
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  return OpenNamed(
      name, [=](NamedRecordData* r) { EventState_Init(&r->event, manualReset != FALSE, initialState != FALSE); });
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HANDLE h = OpenNamed(name, nullptr);
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL EventModify(HANDLE h, DWORD function) {
  const std::shared_ptr<Event> event = Handle_Get<Event>(h);
  if (!event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!event->Modify(function)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL SetEvent(HANDLE h) { return EventModify(h, EVENT_SET); }

BOOL ResetEvent(HANDLE h) { return EventModify(h, EVENT_RESET); }

BOOL PulseEvent(HANDLE h) { return EventModify(h, EVENT_PULSE); }
