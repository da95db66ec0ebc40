#include "platform/registry/reg_handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/registry/registry.h"

namespace pl {

namespace {

// Standard and generic rights that allow changes, besides the KEY_* ones.
constexpr DWORD kDeleteRight = 0x00010000u;
constexpr DWORD kWriteDacRight = 0x00040000u;
constexpr DWORD kWriteOwnerRight = 0x00080000u;
constexpr DWORD kMaximumAllowed = 0x02000000u;
constexpr DWORD kGenericAll = 0x10000000u;
constexpr DWORD kGenericWrite = 0x40000000u;
constexpr DWORD kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDeleteRight |
                               kWriteDacRight | kWriteOwnerRight | kMaximumAllowed | kGenericAll | kGenericWrite;

// Handles are multiples of 4 counted up from here and never reused within
// the process, so a closed handle never names another key. The predefined
// values are skipped.
constexpr uintptr_t kFirstHandle = 0x1000;
constexpr uintptr_t kHandleStep = 4;
constexpr uintptr_t kPredefinedFirst = 0x80000000u;
constexpr uintptr_t kPredefinedLast = 0x80000002u;

struct Table {
  std::mutex lock;
  std::unordered_map<uintptr_t, RegHandleInfo> open;
  uintptr_t next = kFirstHandle;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: threads may outlive main
  return *table;
}

bool Predefined(HKEY h, RegHandleInfo* info) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(h);
  if (v < kPredefinedFirst || v > kPredefinedLast) return false;
  static constexpr RegKeyId kRoots[] = {kRegClassesRoot, kRegCurrentUser, kRegLocalMachine};
  info->key = kRoots[v - kPredefinedFirst];
  info->writable = true;
  info->predefined = true;
  return true;
}

}  // namespace

bool RegHandle_SamWrites(DWORD sam) { return sam == 0 || (sam & kWriteRights) != 0; }

HKEY RegHandle_Insert(const RegHandleInfo& info) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  uintptr_t v = t.next;
  if (v == kPredefinedFirst) v += kHandleStep;  // the only multiple of 4 among the predefined values
  t.next = v + kHandleStep;
  t.open.emplace(v, info);
  return reinterpret_cast<HKEY>(v);
}

bool RegHandle_Lookup(HKEY h, RegHandleInfo* info) {
  if (Predefined(h, info)) return true;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  const auto it = t.open.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.open.end()) return false;
  *info = it->second;
  return true;
}

bool RegHandle_Remove(HKEY h) {
  RegHandleInfo info;
  if (Predefined(h, &info)) return true;
  Table& t = TheTable();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.open.erase(reinterpret_cast<uintptr_t>(h)) == 1;
}

}  // namespace pl
