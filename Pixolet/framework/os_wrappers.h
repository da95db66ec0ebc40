// Thin wrappers over the system's synchronisation and thread services that
// turn handles and BOOL results into ResultCodes. A NULL handle gives 2
// where a result is returned. No locking of their own.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"
#include "platform/kernel/kernel.h"

typedef DWORD (*OsThreadFn)(void* parameter);

// A critical section of the heap, or NULL.
CRITICAL_SECTION* Os_CreateLock();
// Deletes and frees the lock; NULL does nothing.
ResultCode Os_DestroyLock(CRITICAL_SECTION* lock);
ResultCode Os_Lock(CRITICAL_SECTION* lock);
ResultCode Os_Unlock(CRITICAL_SECTION* lock);

// An unnamed event, not signalled, manual or automatic reset; NULL on
// failure.
HANDLE Os_CreateEvent(int32_t manualReset);
// 0, or 1 when closing fails.
ResultCode Os_CloseEvent(HANDLE event);
// 0 signalled within `milliseconds`, 1 time-out or failure.
ResultCode Os_WaitEvent(HANDLE event, uint32_t milliseconds);
ResultCode Os_SetEvent(HANDLE event);
ResultCode Os_ResetEvent(HANDLE event);

// A suspended thread with the default stack, or NULL (also for a NULL
// function).
HANDLE Os_CreateThread(OsThreadFn function, void* parameter);
ResultCode Os_ResumeThread(HANDLE thread);
// Closes the handle when it is not NULL; 0.
ResultCode Os_CloseThread(HANDLE thread);
ResultCode Os_Sleep(uint32_t milliseconds);
