// Interlocked operations: sequentially consistent atomics on the caller's
// words.
#include "platform/kernel/kernel.h"

LONG InterlockedIncrement(LONG volatile* target) { return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* target) { return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  // On a mismatch the builtin writes the value found into the local comparand. With 5 stored,
  // comparand 3 changes nothing and comparand 5 stores the new value; both answer 5. The false
  // selects the strong form, which has no spurious failures.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found: equal to the comparand when exchanged
}

LONG InterlockedExchangeAdd(LONG volatile* target, LONG value) {
  // Answers the value before the addition: 5 plus 3 answers 5 and leaves 8.
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedExchangePointer(PVOID volatile* target, PVOID value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

PVOID InterlockedCompareExchangePointer(PVOID volatile* target, PVOID exchange, PVOID comparand) {
  // Compares addresses alone, so a pointer changed and restored meanwhile still matches.
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
