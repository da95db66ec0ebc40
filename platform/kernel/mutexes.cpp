// Mutexes, in-process or named.
//
// Ownership is a robust pthread mutex held by the owning thread: when a
// process dies owning it, the system marks it and the next taker learns it
// was abandoned. Each thread lists what it owns with its recursion counts;
// when the thread ends, the list releases its mutexes marked as abandoned.
// The list holds the objects, so a named one keeps its record mapped while
// owned even after its handles are closed.
#include "platform/kernel/mutexes.h"

#include <errno.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/kernel/named_objects.h"

namespace pl {

namespace {

// Satisfied waits one owner may hold before a further wait fails.
constexpr uint32_t kMaxRecursion = 0x7FFFFFFF;

class Mutex;

struct Owned {
  std::shared_ptr<Mutex> mutex;
  uint32_t count;
};

void AbandonAll(std::vector<Owned>* owned);

struct OwnedList {
  std::vector<Owned> items;
  ~OwnedList() { AbandonAll(&items); }
};

thread_local OwnedList t_owned;

Owned* FindOwned(const Mutex* m) {
  auto it =
      std::find_if(t_owned.items.begin(), t_owned.items.end(), [&](const Owned& o) { return o.mutex.get() == m; });
  return it == t_owned.items.end() ? nullptr : &*it;
}

void MutexState_Init(MutexState* s) {
  SharedMutex_Init(&s->ownership);
  s->abandoned = 0;
}

class Mutex final : public SyncObject, public std::enable_shared_from_this<Mutex> {
 public:
  Mutex() : m_state(&m_local) { MutexState_Init(&m_local); }
  explicit Mutex(std::unique_ptr<SharedRecord> record)
      : m_state(&static_cast<NamedRecordData*>(record->Data())->mutex), m_record(std::move(record)) {}
  ~Mutex() override {
    if (!m_record) pthread_mutex_destroy(&m_local.ownership);
  }

  static std::shared_ptr<SyncObject> MakeNamed(std::unique_ptr<SharedRecord> record, NamedDeleter deleter) {
    return std::shared_ptr<Mutex>(new Mutex(std::move(record)), std::move(deleter));
  }

  bool ChangesElsewhere() const override { return m_record != nullptr; }
  MutexState* State() const { return m_state; }

  WaitState TakeLocked(WaitTicket*) override {
    if (Owned* mine = FindOwned(this)) {
      if (mine->count == kMaxRecursion) return WaitState::kNotSignaled;
      ++mine->count;
      return WaitState::kSignaled;
    }
    const int rc = pthread_mutex_trylock(&m_state->ownership);
    bool abandoned;
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&m_state->ownership);
      abandoned = true;
    } else if (rc == 0) {
      abandoned = m_state->abandoned != 0;
    } else {
      return WaitState::kNotSignaled;
    }
    m_state->abandoned = 0;
    t_owned.items.push_back(Owned{shared_from_this(), 1});
    return abandoned ? WaitState::kAbandoned : WaitState::kSignaled;
  }

  // The waiter that took the mutex still holds it, so the list's reference
  // dropped here is never the last.
  void GiveBackLocked(const WaitTicket&, WaitState taken) override {
    if (taken == WaitState::kAbandoned) m_state->abandoned = 1;
    std::shared_ptr<Mutex> dropped;
    ReleaseLocked(&dropped);
  }

  // One level of the calling thread's ownership; false when it owns none.
  // When ownership ends, the list's reference moves to `*dropped`, for the
  // caller to drop after Sync_Mutex.
  bool ReleaseLocked(std::shared_ptr<Mutex>* dropped) {
    Owned* mine = FindOwned(this);
    if (!mine) return false;
    if (--mine->count > 0) return true;
    *dropped = std::move(mine->mutex);
    t_owned.items.erase(t_owned.items.begin() + (mine - t_owned.items.data()));
    pthread_mutex_unlock(&m_state->ownership);
    return true;
  }

  // After a named claim took the ownership lock for this thread.
  void AdoptInitialOwnershipLocked() { t_owned.items.push_back(Owned{shared_from_this(), 1}); }

 private:
  MutexState m_local{};
  MutexState* m_state;
  std::unique_ptr<SharedRecord> m_record;  // named mutexes only
};

void AbandonAll(std::vector<Owned>* owned) {
  if (owned->empty()) return;
  std::vector<Owned> gone;  // dropped after Sync_Mutex: may close named records
  {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    gone.swap(*owned);
    for (Owned& o : gone) {
      MutexState* s = o.mutex->State();
      s->abandoned = 1;
      pthread_mutex_unlock(&s->ownership);
    }
  }
  Wait_NotifyAll();
}

HANDLE CreateNamed(const WCHAR* name, bool initialOwner) {
  auto claim = [initialOwner](NamedRecordData* r) {
    MutexState_Init(&r->mutex);
    if (initialOwner) pthread_mutex_lock(&r->mutex.ownership);
  };
  DWORD error = ERROR_SUCCESS;
  std::shared_ptr<SyncObject> object =
      Named_Get(NamedRequest{name, NamedKind::kMutex, &Mutex::MakeNamed, claim}, &error);
  if (!object) {
    SetLastError(error);
    return nullptr;
  }
  if (initialOwner && error == ERROR_SUCCESS) {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    std::static_pointer_cast<Mutex>(object)->AdoptInitialOwnershipLocked();
  }
  HANDLE h = Handle_Insert(std::move(object));
  SetLastError(error);
  return h;
}

}  // namespace

void Mutex_AbandonOwned() { AbandonAll(&t_owned.items); }

}  // namespace pl

using namespace pl;

HANDLE CreateMutexW(LPVOID, BOOL initialOwner, LPCWSTR name) {
  if (name && *name) return CreateNamed(name, initialOwner != FALSE);
  auto mutex = std::make_shared<Mutex>();
  if (initialOwner) {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    WaitTicket ticket;
    mutex->TakeLocked(&ticket);
  }
  HANDLE h = Handle_Insert(std::move(mutex));
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  const std::shared_ptr<Mutex> mutex = Handle_Get<Mutex>(h);
  if (!mutex) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Mutex> dropped;
  bool owned;
  {
    std::lock_guard<std::mutex> g(Sync_Mutex());
    owned = mutex->ReleaseLocked(&dropped);
  }
  if (!owned) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  Wait_NotifyAll();
  return TRUE;
}
