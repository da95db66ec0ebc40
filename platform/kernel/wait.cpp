// Waits on events, mutexes, threads and processes.
//
// A waiter looks at its objects, and when none satisfies it, sleeps on the
// process's one condition variable until Wait_NotifyAll is called or a
// slice of real time has passed; then it looks again. Time-outs count on
// the device clock, so the slice is what Clock_RealSliceMs allows. Objects
// that can change in another process are not announced here, so a waiter
// on them also wakes every kElsewherePollMs.
#include "platform/kernel/wait.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>

#include "platform/kernel/clock.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/sync_object.h"
#include "platform/kernel/threads.h"

namespace pl {

namespace {

// Longest real sleep of a waiter on objects that change in other processes.
constexpr int64_t kElsewherePollMs = 5;

// Wait_NotifyAll counts up `generation`; a waiter sleeps only while the
// count is the one it saw before it last looked at its objects, so a
// notification between its look and its sleep is never lost.
struct Waker {
  std::mutex lock;
  std::condition_variable cond;
  uint64_t generation = 0;
};

Waker& TheWaker() {
  static Waker* waker = new Waker;  // never destroyed: threads may outlive main
  return *waker;
}

uint64_t CurrentGeneration() {
  Waker& w = TheWaker();
  std::lock_guard<std::mutex> g(w.lock);
  return w.generation;
}

// Sleeps for at most `realMs` (a negative value: without limit) unless a
// notification came after `seen`.
void SleepUnlessNotified(uint64_t seen, int64_t realMs) {
  Waker& w = TheWaker();
  std::unique_lock<std::mutex> g(w.lock);
  auto notified = [&] { return w.generation != seen; };
  if (realMs < 0) {
    w.cond.wait(g, notified);
  } else {
    w.cond.wait_for(g, std::chrono::milliseconds(realMs), notified);
  }
}

struct Entry {
  std::shared_ptr<Waitable> object;
  SyncObject* sync = nullptr;  // set for events and mutexes of this area
  WaitTicket ticket;
  WaitState taken = WaitState::kNotSignaled;
};

using Entries = std::array<Entry, MAXIMUM_WAIT_OBJECTS>;

// Registers the waiter with its events and mutexes for the whole wait.
class Registration {
 public:
  Registration(Entries& entries, size_t count) : m_entries(entries), m_count(count) {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    for (size_t i = 0; i < m_count; ++i)
      if (Entry& e = m_entries[i]; e.sync) e.sync->BeginWaitLocked(&e.ticket);
  }
  ~Registration() {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    for (size_t i = 0; i < m_count; ++i)
      if (Entry& e = m_entries[i]; e.sync) e.sync->EndWaitLocked(e.ticket);
  }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  Entries& m_entries;
  size_t m_count;
};

WaitState Take(Entry& e) { return e.sync ? e.sync->TakeLocked(&e.ticket) : e.object->TryAcquire(); }

DWORD ResultCode(WaitState state, size_t index) {
  return (state == WaitState::kAbandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(index);
}

// With Sync_Mutex held: the lowest index that can be taken.
bool TakeAny(Entries& entries, size_t count, DWORD* result) {
  for (size_t i = 0; i < count; ++i) {
    const WaitState s = Take(entries[i]);
    if (s != WaitState::kNotSignaled) {
      *result = ResultCode(s, i);
      return true;
    }
  }
  return false;
}

// With Sync_Mutex held: every object or none. Events and mutexes are taken
// first, since only they can give a taken signal back; other objects
// (threads, processes) keep their signal when taken.
bool TakeAll(Entries& entries, size_t count, DWORD* result) {
  std::array<size_t, MAXIMUM_WAIT_OBJECTS> order;
  for (size_t i = 0; i < count; ++i) order[i] = i;
  std::stable_partition(order.begin(), order.begin() + count, [&](size_t i) { return entries[i].sync != nullptr; });
  for (size_t k = 0; k < count; ++k) {
    Entry& e = entries[order[k]];
    e.taken = Take(e);
    if (e.taken != WaitState::kNotSignaled) continue;
    for (size_t j = k; j-- > 0;) {
      Entry& back = entries[order[j]];
      if (back.sync) back.sync->GiveBackLocked(back.ticket, back.taken);
    }
    return false;
  }
  *result = WAIT_OBJECT_0;
  for (size_t i = 0; i < count; ++i) {
    if (entries[i].taken == WaitState::kAbandoned) {
      *result = ResultCode(WaitState::kAbandoned, i);
      break;
    }
  }
  return true;
}

bool Attempt(Entries& entries, size_t count, bool waitAll, DWORD* result) {
  std::lock_guard<std::mutex> g(Sync_Mutex());
  return waitAll ? TakeAll(entries, count, result) : TakeAny(entries, count, result);
}

bool HasDuplicates(const std::shared_ptr<Waitable>* objects, size_t count) {
  for (size_t i = 0; i < count; ++i)
    for (size_t j = i + 1; j < count; ++j)
      if (objects[i] == objects[j]) return true;
  return false;
}

// Real milliseconds to sleep before looking again; negative: until notified.
int64_t NextSleepMs(int64_t deviceMsLeft, bool timed, bool elsewhere) {
  int64_t ms = timed ? Clock_RealSliceMs(deviceMsLeft) : -1;
  if (elsewhere) ms = ms < 0 ? kElsewherePollMs : std::min(ms, kElsewherePollMs);
  return ms;
}

}  // namespace

std::mutex& Sync_Mutex() {
  static std::mutex* lock = new std::mutex;  // never destroyed: threads may outlive main
  return *lock;
}

void Wait_NotifyAll() {
  Waker& w = TheWaker();
  {
    std::lock_guard<std::mutex> g(w.lock);
    ++w.generation;
  }
  w.cond.notify_all();
}

std::shared_ptr<Waitable> Wait_Resolve(HANDLE h) {
  if (h == GetCurrentThread()) return Thread_CurrentObject();
  return Handle_Get<Waitable>(h);
}

DWORD Wait_Objects(const std::shared_ptr<Waitable>* objects, size_t count, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || (waitAll && HasDuplicates(objects, count))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Entries entries;
  bool elsewhere = false;
  for (size_t i = 0; i < count; ++i) {
    entries[i].object = objects[i];
    entries[i].sync = dynamic_cast<SyncObject*>(objects[i].get());
    elsewhere = elsewhere || objects[i]->ChangesElsewhere();
  }
  Registration registration(entries, count);
  const bool timed = milliseconds != INFINITE;
  const int64_t deadline = Clock_NowMs() + (timed ? milliseconds : 0);
  for (;;) {
    const uint64_t seen = CurrentGeneration();
    DWORD result;
    if (Attempt(entries, count, waitAll, &result)) return result;
    const int64_t left = deadline - Clock_NowMs();
    if (timed && left <= 0) return WAIT_TIMEOUT;
    SleepUnlessNotified(seen, NextSleepMs(left, timed, elsewhere));
  }
}

}  // namespace pl

using namespace pl;

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  const std::shared_ptr<Waitable> object = Wait_Resolve(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return Wait_Objects(&object, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::array<std::shared_ptr<Waitable>, MAXIMUM_WAIT_OBJECTS> objects;
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = Wait_Resolve(handles[i]);
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  }
  return Wait_Objects(objects.data(), count, waitAll != FALSE, milliseconds);
}
