// Named events and mutexes: one record per name in the device's private
// folder, shared by every process that holds a handle to the name.
//
// Within a process, all handles to one name share one object. The process
// keeps the record open while that object lives, and the record starts
// afresh when no process holds it, so a name whose holders all ended (or
// crashed) is free again.
//
// Internal to the platform library.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/device/shared_record.h"
#include "platform/kernel/sync_object.h"

namespace pl {

enum class NamedKind : uint32_t { kNone = 0, kEvent = 1, kMutex = 2 };

// The state of an event, in process memory or in a named record.
struct EventState {
  uint32_t manualReset;
  uint32_t signaled;
  uint32_t waiters;        // threads now registered as waiting on the event
  uint32_t pendingPulses;  // automatic reset: pulses not yet taken by a waiter
  uint64_t pulseEpoch;     // number of pulses that found waiters
};

// The state of a mutex, in process memory or in a named record.
struct MutexState {
  // Robust and process-shared: held by the owning thread, and marked as
  // abandoned by the system when the owning process dies.
  pthread_mutex_t ownership;
  // The previous owner ended without releasing; written only by owners.
  uint32_t abandoned;
};

// The layout of a name's record. Every process of the device runs the same
// platform library, hence the same layout; the magic guards the rest.
struct NamedRecordData {
  uint32_t magic;
  NamedKind kind;        // kNone until a creator claims the name
  pthread_mutex_t lock;  // guards kind, name and event
  uint32_t nameUnits;
  WCHAR name[MAX_PATH];
  EventState event;
  MutexState mutex;
};

// Builds the process's object over a name's record; the object must keep
// the record for its lifetime and be owned by a shared_ptr with `deleter`.
using NamedDeleter = std::function<void(SyncObject*)>;
using NamedMaker = std::shared_ptr<SyncObject> (*)(std::unique_ptr<SharedRecord> record, NamedDeleter deleter);

struct NamedRequest {
  std::u16string_view name;
  NamedKind kind;
  NamedMaker make;
  // Creating: claims a name that no object holds for `kind` and sets the
  // kind's state (the record's lock held). Empty: only opens.
  std::function<void(NamedRecordData*)> claim;
};

// The process's object for the name, opened or created. `*error` is
// ERROR_SUCCESS when this call claimed the name, ERROR_ALREADY_EXISTS when
// an object of the kind held it. nullptr with ERROR_INVALID_HANDLE (an
// object of another kind holds the name), ERROR_FILE_NOT_FOUND (opening a
// free name), ERROR_FILENAME_EXCED_RANGE (longer than MAX_PATH),
// ERROR_INVALID_NAME (another name's record has the same hashed file name)
// or ERROR_NOT_ENOUGH_MEMORY (the record could not be opened).
std::shared_ptr<SyncObject> Named_Get(const NamedRequest& request, DWORD* error);

// The record's file name in the private folder: the name's UTF-8 in hex,
// or for long names a hash of it (the record keeps the name to check).
std::string Named_FileName(std::u16string_view name);

// Locks a state that may belong to a named record; `lock` is null for
// in-process state, which Sync_Mutex guards alone.
class RecordGuard {
 public:
  explicit RecordGuard(pthread_mutex_t* lock) : m_lock(lock) {
    if (m_lock) SharedMutex_Lock(m_lock);
  }
  ~RecordGuard() {
    if (m_lock) SharedMutex_Unlock(m_lock);
  }
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

 private:
  pthread_mutex_t* m_lock;
};

}  // namespace pl
