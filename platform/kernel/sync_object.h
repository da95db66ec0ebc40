// Events and mutexes as the wait functions see them: objects whose signal a
// satisfied wait consumes, and which can give it back when a wait for all
// of several objects cannot take the others.
//
// The state of every in-process event and mutex of the process is guarded
// by one lock (Sync_Mutex), so that a wait for all takes its objects
// atomically. A named object's state lives in a record shared by the
// device's processes and is guarded, in addition, by that record's lock.
//
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <limits>
#include <mutex>

#include "platform/kernel/waitable.h"

namespace pl {

// The lock of all in-process sync state. Taken before any record lock, and
// never held where the last reference to a named object may be dropped
// (its deleter takes the lock of the process's names).
std::mutex& Sync_Mutex();

// What one waiter knows about one object while it waits on it.
struct WaitTicket {
  // Pulses of the object before this number were given before the wait
  // began; the maximum means "not registered as a waiter".
  uint64_t pulseEpoch = std::numeric_limits<uint64_t>::max();
  // The last take was satisfied by a pulse rather than by the state.
  bool viaPulse = false;
};

class SyncObject : public Waitable {
 public:
  // All of these run with Sync_Mutex held.
  // Registers a waiter, so that pulses given from now on reach it.
  virtual void BeginWaitLocked(WaitTicket* ticket) { (void)ticket; }
  virtual void EndWaitLocked(const WaitTicket& ticket) { (void)ticket; }
  // Takes the signal when there is one, as a satisfied wait does.
  virtual WaitState TakeLocked(WaitTicket* ticket) = 0;
  // Undoes a take that answered `taken`.
  virtual void GiveBackLocked(const WaitTicket& ticket, WaitState taken) = 0;

  WaitState TryAcquire() final {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    WaitTicket ticket;
    return TakeLocked(&ticket);
  }
};

}  // namespace pl
