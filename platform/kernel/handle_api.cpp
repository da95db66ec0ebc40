#include "platform/kernel/handles.h"
#include "platform/kernel/kernel.h"

namespace {
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetLastError() { return t_lastError; }

BOOL CloseHandle(HANDLE h) {
  // The pseudo handles of the current thread and process need no closing.
  if (h == GetCurrentThread() || h == GetCurrentProcess()) return TRUE;
  std::shared_ptr<pl::KernelObject> obj = pl::Handle_Remove(h);
  if (!obj) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return obj->OnClose();
}
