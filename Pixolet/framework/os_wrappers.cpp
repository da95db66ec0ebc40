/*
 * Forwards to the system's lock, event and thread calls and folds their outcomes into ResultCodes,
 * keeping no state between calls. Locks are allocated here from the process heap, so each one has
 * to go back through Os_DestroyLock. A new thread runs nothing until Os_ResumeThread is called on
 * it, and Os_CloseThread gives up the handle without waiting for the thread to end.
 */
#include "Pixolet/framework/os_wrappers.h"

#include "Pixolet/framework/plat_alloc.h"

namespace {

ResultCode FromBool(BOOL ok) { return ok ? kResultOk : kResultFailed; }

}  // namespace

CRITICAL_SECTION* Os_CreateLock() {
  auto* lock = static_cast<CRITICAL_SECTION*>(Plat_Alloc(nullptr, sizeof(CRITICAL_SECTION)));
  if (lock) InitializeCriticalSection(lock);
  return lock;
}

ResultCode Os_DestroyLock(CRITICAL_SECTION* lock) {
  if (!lock) return kResultOk;
  // The section must be deleted while its memory is still valid, and no thread may own it or wait
  // on it by then.
  DeleteCriticalSection(lock);
  Plat_Free(nullptr, lock);
  return kResultOk;
}

ResultCode Os_Lock(CRITICAL_SECTION* lock) {
  if (!lock) return kResultBadArgument;
  EnterCriticalSection(lock);
  return kResultOk;
}

ResultCode Os_Unlock(CRITICAL_SECTION* lock) {
  if (!lock) return kResultBadArgument;
  LeaveCriticalSection(lock);
  return kResultOk;
}

HANDLE Os_CreateEvent(int32_t manualReset) { return CreateEventW(nullptr, manualReset ? TRUE : FALSE, FALSE, nullptr); }

ResultCode Os_CloseEvent(HANDLE event) {
  if (!event) return kResultBadArgument;
  return FromBool(CloseHandle(event));
}

ResultCode Os_WaitEvent(HANDLE event, uint32_t milliseconds) {
  if (!event) return kResultBadArgument;
  return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0 ? kResultOk : kResultFailed;
}

ResultCode Os_SetEvent(HANDLE event) {
  if (!event) return kResultBadArgument;
  return FromBool(SetEvent(event));
}

ResultCode Os_ResetEvent(HANDLE event) {
  if (!event) return kResultBadArgument;
  return FromBool(ResetEvent(event));
}

HANDLE Os_CreateThread(OsThreadFn function, void* parameter) {
  if (!function) return nullptr;
  return CreateThread(nullptr, 0, function, parameter, CREATE_SUSPENDED, nullptr);
}

ResultCode Os_ResumeThread(HANDLE thread) {
  if (!thread) return kResultBadArgument;
  // ResumeThread answers the previous suspend count, 1 for a thread fresh from Os_CreateThread, so
  // only 0xFFFFFFFF means failure.
  return ResumeThread(thread) == 0xFFFFFFFFu ? kResultFailed : kResultOk;
}

ResultCode Os_CloseThread(HANDLE thread) {
  if (thread) CloseHandle(thread);
  return kResultOk;
}

ResultCode Os_Sleep(uint32_t milliseconds) {
  Sleep(milliseconds);
  return kResultOk;
}
