// Kernel objects that the wait functions can wait on: events, mutexes,
// threads, processes.
//
// Internal to the platform library.
#pragma once

#include "platform/kernel/handles.h"

namespace pl {

enum class WaitState {
  kNotSignaled,
  kSignaled,  // taken: an auto-reset event is reset, a mutex is now owned
  kAbandoned  // a mutex whose owner ended without releasing it; now owned
};

struct Waitable : KernelObject {
  // Looks at the object and, when it is signalled, takes the signal as a
  // satisfied wait does. Must not block.
  virtual WaitState TryAcquire() = 0;
  // True when the object's state can change in another process (named
  // objects, child processes): waiters then look at it again every few
  // milliseconds instead of only when Wait_NotifyAll is called.
  virtual bool ChangesElsewhere() const { return false; }
};

// Wakes every waiting thread of this process so that it looks at its
// objects again. Call it after any in-process object became signalled.
void Wait_NotifyAll();

}  // namespace pl
