// Change notification of registry values. One thread per process polls the
// change journal of the database, which every process's writes extend, and
// runs the callbacks of the watchers whose value changed. A watcher names
// its value by path, so it hears of the value while its key is missing and
// after the key was deleted and made again.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/registry/reg_db.h"
#include "platform/registry/reg_handles.h"
#include "platform/registry/reg_store.h"
#include "platform/registry/registry.h"

using pl::RegDb;
using pl::RegKeyId;

namespace {

// Real time between two looks at the journal: changes reach the callbacks
// within a few of these. Real, not device time: a stopped device clock
// must not hold notifications back.
constexpr auto kPollInterval = std::chrono::milliseconds(20);
// Notification handles: multiples of 4 counted up, never reused.
constexpr uintptr_t kFirstNotifyHandle = 0x4000;
constexpr uintptr_t kNotifyHandleStep = 4;
constexpr DWORD kDwordBytes = 4;

struct Snapshot {
  bool present = false;
  pl::RegValueData value;
};

struct Watcher {
  HREGNOTIFY handle = nullptr;
  REGISTRYNOTIFYCALLBACK fn = nullptr;
  DWORD_PTR userData = 0;
  std::optional<NOTIFICATIONCONDITION> condition;  // DWORD conditions only
  RegKeyId root = pl::kRegNoKey;
  std::vector<std::u16string> path;  // folded, from the root
  std::u16string value;              // folded
  // After registration only the notification thread touches these.
  int64_t seenSeq = 0;               // journal rows up to here are handled
  RegKeyId key = pl::kRegNoKey;      // as last resolved; none while missing
  Snapshot last;                     // the value as last seen
};

// What one poll found for one watcher.
struct Outcome {
  RegKeyId key = pl::kRegNoKey;
  Snapshot now;
  bool deliver = false;
};

bool AsDword(const Snapshot& s, DWORD* out) {
  if (!s.present || s.value.type != REG_DWORD || s.value.data.size() != kDwordBytes) return false;
  *out = static_cast<DWORD>(s.value.data[0]) | static_cast<DWORD>(s.value.data[1]) << 8 |
         static_cast<DWORD>(s.value.data[2]) << 16 | static_cast<DWORD>(s.value.data[3]) << 24;
  return true;
}

bool Same(const Snapshot& a, const Snapshot& b) {
  return a.present == b.present && a.value.type == b.value.type && a.value.data == b.value.data;
}

bool Compare(REG_COMPARISONTYPE type, DWORD value, DWORD target) {
  switch (type) {
    case REG_CT_EQUAL: return value == target;
    case REG_CT_NOT_EQUAL: return value != target;
    case REG_CT_GREATER: return value > target;
    case REG_CT_GREATER_OR_EQUAL: return value >= target;
    case REG_CT_LESS: return value < target;
    case REG_CT_LESS_OR_EQUAL: return value <= target;
    default: return true;
  }
}

// Whether a change from `before` to `now` is delivered under `condition`.
// The mask selects the bits that count: a change outside them is not
// delivered. A value that is not a DWORD (or that was deleted) cannot be
// compared and is delivered as it is.
bool Holds(const std::optional<NOTIFICATIONCONDITION>& condition, const Snapshot& before, const Snapshot& now) {
  if (!condition) return true;
  DWORD value = 0;
  if (!AsDword(now, &value)) return true;
  const DWORD mask = condition->dwMask;
  DWORD old = 0;
  if (AsDword(before, &old) && (old & mask) == (value & mask)) return false;
  return Compare(condition->ctComparisonType, value & mask, condition->TargetValue.dw);
}

HRESULT CheckCondition(const NOTIFICATIONCONDITION& c) {
  if (c.ctComparisonType == REG_CT_ANYCHANGE) return S_OK;
  if (c.ctComparisonType < REG_CT_ANYCHANGE || c.ctComparisonType > REG_CT_ENDS_WITH) return E_INVALIDARG;
  // dwMask 0 makes the target a text; text comparisons are not offered.
  if (c.ctComparisonType >= REG_CT_CONTAINS || c.dwMask == 0) return E_NOTIMPL;
  return S_OK;
}

// The watcher's key and value as they are now.
DWORD Resolve(RegDb& db, const Watcher& w, RegKeyId* key, Snapshot* now) {
  *now = Snapshot();
  *key = pl::kRegNoKey;
  DWORD e = pl::RegStore_Find(db, w.root, w.path, key);
  if (e == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (e != ERROR_SUCCESS) return e;
  e = pl::RegStore_Read(db, *key, w.value, &now->value);
  now->present = e == ERROR_SUCCESS;
  return e == ERROR_FILE_NOT_FOUND ? static_cast<DWORD>(ERROR_SUCCESS) : e;
}

// Whether a journal row after the watcher's last look names its value, in
// the key it had or the key it has now.
bool Touched(const std::vector<pl::RegChange>& changes, const Watcher& w, RegKeyId keyNow) {
  for (const pl::RegChange& c : changes) {
    if (c.seq <= w.seenSeq) continue;
    if (c.key != w.key && c.key != keyNow) continue;
    if (c.wholeKey || c.folded == w.value) return true;
  }
  return false;
}

class Notifier {
 public:
  HRESULT Add(std::shared_ptr<Watcher> w, HREGNOTIFY* handle) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_stop) return E_FAIL;
    const uintptr_t value = m_next;
    m_next += kNotifyHandleStep;
    w->handle = reinterpret_cast<HREGNOTIFY>(value);
    m_watchers.emplace(value, std::move(w));
    if (!m_thread.joinable()) {
      m_thread = std::thread([this] { Run(); });
      m_threadId = m_thread.get_id();
    }
    *handle = reinterpret_cast<HREGNOTIFY>(value);
    m_wake.notify_all();
    return S_OK;
  }

  // After this the callback is not running, except when the callback
  // itself closes its notification, and it never runs again.
  HRESULT Remove(HREGNOTIFY handle) {
    std::unique_lock<std::mutex> lock(m_lock);
    const auto it = m_watchers.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_watchers.end()) return E_HANDLE;
    const Watcher* w = it->second.get();
    m_watchers.erase(it);
    if (std::this_thread::get_id() != m_threadId) m_wake.wait(lock, [&] { return m_running != w; });
    return S_OK;
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_stop = true;
      m_wake.notify_all();
    }
    if (!m_thread.joinable()) return;
    if (std::this_thread::get_id() == m_thread.get_id())
      m_thread.detach();  // a callback ended the process
    else
      m_thread.join();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
      if (m_watchers.empty()) {
        m_wake.wait(lock, [&] { return m_stop || !m_watchers.empty(); });
        continue;
      }
      if (m_wake.wait_for(lock, kPollInterval, [&] { return m_stop; })) break;
      std::vector<std::shared_ptr<Watcher>> watchers;
      for (const auto& entry : m_watchers) watchers.push_back(entry.second);
      lock.unlock();
      Poll(watchers);
      lock.lock();
    }
  }

  void Poll(const std::vector<std::shared_ptr<Watcher>>& watchers) {
    std::vector<Outcome> outcomes(watchers.size());
    int64_t newest = 0;
    const DWORD e = RegDb::Run(false, [&](RegDb& db) { return Examine(db, watchers, &outcomes, &newest); });
    if (e != ERROR_SUCCESS) return;  // looked at again next time
    for (size_t i = 0; i < watchers.size(); ++i) {
      Watcher& w = *watchers[i];
      if (w.seenSeq >= newest) continue;
      w.seenSeq = newest;
      w.key = outcomes[i].key;
      w.last = outcomes[i].now;
      if (outcomes[i].deliver) Deliver(watchers[i], &outcomes[i].now);
    }
  }

  // Reads, in one transaction, what changed for each watcher.
  static DWORD Examine(RegDb& db, const std::vector<std::shared_ptr<Watcher>>& watchers,
                       std::vector<Outcome>* outcomes, int64_t* newest) {
    if (const DWORD e = pl::RegStore_LastChange(db, newest)) return e;
    int64_t oldestSeen = *newest;
    for (const auto& w : watchers) oldestSeen = std::min(oldestSeen, w->seenSeq);
    if (oldestSeen >= *newest) return ERROR_SUCCESS;
    std::vector<pl::RegChange> changes;
    int64_t oldestKept = 0;
    if (const DWORD e = pl::RegStore_ChangesSince(db, oldestSeen, &changes, &oldestKept)) return e;
    for (size_t i = 0; i < watchers.size(); ++i) {
      const Watcher& w = *watchers[i];
      if (w.seenSeq >= *newest) continue;
      Outcome& out = (*outcomes)[i];
      if (const DWORD e = Resolve(db, w, &out.key, &out.now)) return e;
      // Rows this watcher needed were dropped: compare with what it saw.
      const bool lostRows = w.seenSeq + 1 < oldestKept;
      const bool changed = lostRows ? !Same(w.last, out.now) : Touched(changes, w, out.key);
      out.deliver = changed && (w.last.present || out.now.present) && Holds(w.condition, w.last, out.now);
    }
    return ERROR_SUCCESS;
  }

  void Deliver(const std::shared_ptr<Watcher>& w, Snapshot* now) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_stop || !m_watchers.count(reinterpret_cast<uintptr_t>(w->handle))) return;
      m_running = w.get();
    }
    BYTE empty = 0;
    BYTE* data = nullptr;
    if (now->present) data = now->value.data.empty() ? &empty : now->value.data.data();
    w->fn(w->handle, w->userData, data, static_cast<UINT>(now->value.data.size()));
    std::lock_guard<std::mutex> guard(m_lock);
    m_running = nullptr;
    m_wake.notify_all();
  }

  std::mutex m_lock;
  std::condition_variable m_wake;  // new watchers, stop, a callback finished
  std::map<uintptr_t, std::shared_ptr<Watcher>> m_watchers;
  uintptr_t m_next = kFirstNotifyHandle;
  std::thread m_thread;
  std::thread::id m_threadId;
  const Watcher* m_running = nullptr;
  bool m_stop = false;
};

Notifier& TheNotifier() {
  static Notifier* notifier = new Notifier;  // never destroyed: closing must work during exit too
  return *notifier;
}

// At process exit the thread is stopped before the rest of the process
// goes away, so no callback runs while the exit tears things down.
struct StopAtExit {
  ~StopAtExit() { TheNotifier().Stop(); }
} g_stopAtExit;

HRESULT FromError(DWORD e) { return HRESULT_FROM_WIN32(e); }

}  // namespace

HRESULT RegistryNotifyCallback(HKEY hKey, LPCWSTR subKey, LPCWSTR valueName, REGISTRYNOTIFYCALLBACK fn,
                               DWORD_PTR userData, NOTIFICATIONCONDITION* condition, HREGNOTIFY* handle) {
  if (handle) *handle = nullptr;
  if (!fn || !handle) return E_INVALIDARG;
  if (condition)
    if (const HRESULT hr = CheckCondition(*condition); FAILED(hr)) return hr;
  pl::RegHandleInfo info;
  if (!pl::RegHandle_Lookup(hKey, &info)) return FromError(ERROR_INVALID_HANDLE);
  std::vector<std::u16string> sub;
  if (const DWORD e = pl::RegStore_SplitPath(subKey, &sub)) return FromError(e);
  std::u16string_view name;
  if (const DWORD e = pl::RegStore_ValueName(valueName, &name)) return FromError(e);

  auto w = std::make_shared<Watcher>();
  w->fn = fn;
  w->userData = userData;
  if (condition) w->condition = *condition;
  w->value = pl::RegStore_Fold(name);
  const DWORD e = RegDb::Run(false, [&](RegDb& db) {
    if (const DWORD e = pl::RegStore_PathOf(db, info.key, &w->root, &w->path)) return e;
    for (const std::u16string& part : sub) w->path.push_back(pl::RegStore_Fold(part));
    if (const DWORD e = pl::RegStore_LastChange(db, &w->seenSeq)) return e;
    return Resolve(db, *w, &w->key, &w->last);
  });
  if (e != ERROR_SUCCESS) return FromError(e);
  return TheNotifier().Add(std::move(w), handle);
}

HRESULT RegistryCloseNotification(HREGNOTIFY hNotify) { return TheNotifier().Remove(hNotify); }
