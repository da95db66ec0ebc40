// The wait machinery behind WaitForSingleObject and WaitForMultipleObjects,
// for other areas that wait on objects of their own (a message queue, say)
// together with kernel handles.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/kernel/waitable.h"

namespace pl {

// The waitable object behind `h`, including the pseudo handle of the
// current thread; nullptr when `h` is not waitable.
std::shared_ptr<Waitable> Wait_Resolve(HANDLE h);

// Waits on `count` objects (1 to MAXIMUM_WAIT_OBJECTS, none null) for at
// most `milliseconds` device milliseconds or INFINITE. Answers
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i or WAIT_TIMEOUT; WAIT_FAILED with
// ERROR_INVALID_PARAMETER when `waitAll` names an object twice.
DWORD Wait_Objects(const std::shared_ptr<Waitable>* objects, size_t count, bool waitAll, DWORD milliseconds);

}  // namespace pl
