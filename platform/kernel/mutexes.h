// Mutex ownership of the calling thread.
//
// Internal to the platform library.
#pragma once

namespace pl {

// Releases every mutex the calling thread owns and marks each abandoned, so
// that its next waiter gets WAIT_ABANDONED. Runs when a thread ends (before
// its handle is signalled) and at the end of any other thread that took a
// mutex.
void Mutex_AbandonOwned();

}  // namespace pl
