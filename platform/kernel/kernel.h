// Kernel services of the device: handles, last error, events, mutexes,
// waits, threads, critical sections, interlocked operations, time and
// local memory.
#pragma once

#include <pthread.h>

#include "platform/base/types.h"

// Per-thread last error.
void SetLastError(DWORD error);
DWORD GetLastError();

// Closes any kernel handle (event, mutex, thread, process, file, ...).
BOOL CloseHandle(HANDLE h);

// ---------------------------------------------------------------------------
// Codes and access rights of this area.

#define ERROR_SIGNAL_REFUSED 156L
#define ERROR_NOT_OWNER 288L

#define SYNCHRONIZE 0x00100000u
#define STANDARD_RIGHTS_REQUIRED 0x000F0000u

#define EVENT_MODIFY_STATE 0x0002u
#define EVENT_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | 0x3u)
#define MUTEX_MODIFY_STATE 0x0001u
#define MUTEX_ALL_ACCESS (STANDARD_RIGHTS_REQUIRED | SYNCHRONIZE | MUTEX_MODIFY_STATE)

// EventModify functions.
#define EVENT_PULSE 1u
#define EVENT_RESET 2u
#define EVENT_SET 3u

// ---------------------------------------------------------------------------
// Events and mutexes. A non-empty name makes the object visible to every
// process of the device; events and mutexes share one namespace, and names
// are compared exactly (with case). `attrs` is accepted and ignored, as are
// the access rights of OpenEventW: every handle has full access.

// On success the last error is ERROR_SUCCESS, or ERROR_ALREADY_EXISTS when
// the name was taken by an event already (then `manualReset` and
// `initialState` are ignored). A mutex of that name gives NULL with
// ERROR_INVALID_HANDLE.
HANDLE CreateEventW(LPVOID attrs, BOOL manualReset, BOOL initialState, LPCWSTR name);
// NULL with ERROR_FILE_NOT_FOUND when no event of that name exists.
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL EventModify(HANDLE event, DWORD function);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// Releases the threads waiting at this moment (all of them for a manual-
// reset event, one for an automatic one) and leaves the event not
// signalled; with nobody waiting it only resets.
BOOL PulseEvent(HANDLE event);

// Ownership is recursive: each satisfied wait by the owner must be matched
// by a ReleaseMutex. A mutex whose owning thread or process ended without
// releasing it is taken by the next waiter with WAIT_ABANDONED.
// `initialOwner` is ignored when the named mutex exists already.
HANDLE CreateMutexW(LPVOID attrs, BOOL initialOwner, LPCWSTR name);
// FALSE with ERROR_NOT_OWNER when the calling thread does not own it.
BOOL ReleaseMutex(HANDLE mutex);

// ---------------------------------------------------------------------------
// Waits, on events, mutexes, threads and processes. Time-outs are device
// milliseconds (the device clock) or INFINITE.

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
// Up to MAXIMUM_WAIT_OBJECTS handles. Without `waitAll`: WAIT_OBJECT_0 + i
// (or WAIT_ABANDONED_0 + i) for the lowest index i that is signalled. With
// `waitAll`: all objects are taken at once, and an abandoned mutex among
// them gives WAIT_ABANDONED_0 + its index. WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not waitable, or with
// ERROR_INVALID_PARAMETER for a bad count or an object named twice in
// `waitAll`.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// ---------------------------------------------------------------------------
// Threads and processes.

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID parameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004u
#define STILL_ACTIVE 259u
#define MAXIMUM_SUSPEND_COUNT 127u
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000u

// Priorities of the device: 0 is the highest, 7 the lowest.
#define THREAD_PRIORITY_TIME_CRITICAL 0
#define THREAD_PRIORITY_HIGHEST 1
#define THREAD_PRIORITY_ABOVE_NORMAL 2
#define THREAD_PRIORITY_NORMAL 3
#define THREAD_PRIORITY_BELOW_NORMAL 4
#define THREAD_PRIORITY_LOWEST 5
#define THREAD_PRIORITY_ABOVE_IDLE 6
#define THREAD_PRIORITY_IDLE 7
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF

// `attrs` is ignored. `stackSize` is honoured when larger than the host's
// default stack (host code needs more stack than the device's). The
// handle is signalled when the thread ends, stays valid until closed, and
// closing it does not stop the thread.
HANDLE CreateThread(LPVOID attrs, DWORD stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId);
// Both answer the previous suspend count, or 0xFFFFFFFF on failure. A
// thread created suspended starts when its count reaches 0, and a thread
// that suspends itself stops until resumed; suspending another thread that
// is already running only counts, it does not stop it.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
[[noreturn]] void ExitThread(DWORD exitCode);
// STILL_ACTIVE while the thread runs.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
// Pseudo handles that stand for the calling thread and process wherever a
// handle is expected; they need no closing.
HANDLE GetCurrentThread();
HANDLE GetCurrentProcess();
// The priority is kept and answered; the host's scheduler does not follow it.
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

// ---------------------------------------------------------------------------
// Critical sections: recursive locks of one process, embeddable in records.

typedef struct _CRITICAL_SECTION {
  pthread_mutex_t lock;  // recursive; valid between Initialize and Delete
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);

// ---------------------------------------------------------------------------
// Interlocked operations, sequentially consistent. Increment and Decrement
// answer the new value, the others the value before.

LONG InterlockedIncrement(LONG volatile* target);
LONG InterlockedDecrement(LONG volatile* target);
LONG InterlockedExchange(LONG volatile* target, LONG value);
LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand);
LONG InterlockedExchangeAdd(LONG volatile* target, LONG value);
PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value);
PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand);

// ---------------------------------------------------------------------------
// Time, on the device clock. Local time is the host's time zone applied to
// the device's wall clock.

// Sleep(0) gives up the rest of the time slice.
void Sleep(DWORD milliseconds);
// Device milliseconds since start; wraps at 2^32.
DWORD GetTickCount();
void GetSystemTime(LPSYSTEMTIME time);
void GetLocalTime(LPSYSTEMTIME time);
void GetSystemTimeAsFileTime(LPFILETIME time);
// wDayOfWeek is ignored; FALSE with ERROR_INVALID_PARAMETER for a field out
// of range (years 1601 to 30827).
BOOL SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// FALSE with ERROR_INVALID_PARAMETER for a time at or past 2^63 ticks.
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);
// Both apply the time zone's offset as it is now, as the device does.
BOOL FileTimeToLocalFileTime(const FILETIME* fileTime, LPFILETIME localFileTime);
BOOL LocalFileTimeToFileTime(const FILETIME* localFileTime, LPFILETIME fileTime);

// ---------------------------------------------------------------------------
// Local memory: fixed blocks of the process heap.

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Flags LMEM_FIXED and LMEM_ZEROINIT; NULL with ERROR_NOT_ENOUGH_MEMORY or
// ERROR_INVALID_PARAMETER.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Resizes in place unless `flags` has LMEM_MOVEABLE, which lets the block
// move; LMEM_ZEROINIT zeroes the bytes it grows by. NULL on failure, the
// block then unchanged.
HLOCAL LocalReAlloc(HLOCAL block, SIZE_T bytes, UINT flags);
// 0 with ERROR_INVALID_HANDLE for a block that is not allocated.
SIZE_T LocalSize(HLOCAL block);
// NULL on success; the block itself with ERROR_INVALID_HANDLE when it is
// not allocated (a second free is refused, not performed).
HLOCAL LocalFree(HLOCAL block);

typedef struct _MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  DWORD dwTotalPhys;   // bytes
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

// The host's figures, each clamped to 32 bits; device control can set the
// physical memory's instead.
void GlobalMemoryStatus(LPMEMORYSTATUS status);
