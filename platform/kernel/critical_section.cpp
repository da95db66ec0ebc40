// Critical sections: recursive, process-private pthread mutexes kept in the
// caller's record.
#include "platform/kernel/kernel.h"

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs) return;
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->lock, &attr);
  pthread_mutexattr_destroy(&attr);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_destroy(&cs->lock);
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_lock(&cs->lock);
}

// A thread that does not own the section leaves nothing: the recursive
// mutex refuses the unlock.
void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) pthread_mutex_unlock(&cs->lock);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return cs && pthread_mutex_trylock(&cs->lock) == 0 ? TRUE : FALSE;
}
