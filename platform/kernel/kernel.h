// Kernel services of the device: handles, last error, events, mutexes,
// waits, threads, critical sections, interlocked operations, time and
// local memory.
#pragma once

#include "platform/base/types.h"

// Per-thread last error.
void SetLastError(DWORD error);
DWORD GetLastError();

// Closes any kernel handle (event, mutex, thread, process, file, ...).
BOOL CloseHandle(HANDLE h);
