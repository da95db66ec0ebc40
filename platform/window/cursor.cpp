/*
 * Answers the two system cursors as handles made from the addresses of constant records, so
 * checking a handle is an address comparison, and keeps the process's current choice in one atomic
 * that threads can swap or read without a lock.
 */
#include "platform/window/cursor.h"

#include <atomic>

#include "platform/kernel/kernel.h"

namespace pl {
namespace {

// The system cursors; their addresses are the shared handles.
struct SystemCursor {
  ULONG_PTR id;
};
constexpr SystemCursor kArrow{32512};
constexpr SystemCursor kWait{32514};
constexpr const SystemCursor* kSystemCursors[] = {&kArrow, &kWait};

HCURSOR HandleOf(const SystemCursor* cursor) {
  return reinterpret_cast<HCURSOR>(const_cast<SystemCursor*>(cursor));
}

bool IsSystemCursor(HCURSOR cursor) {
  for (const SystemCursor* c : kSystemCursors)
    if (HandleOf(c) == cursor) return true;
  return false;
}

// A process starts with none: the phone shows no pointer.
std::atomic<HCURSOR> g_current{nullptr};

}  // namespace
}  // namespace pl

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name) {
  const auto id = reinterpret_cast<ULONG_PTR>(name);
  if (!instance)
    for (const pl::SystemCursor* c : pl::kSystemCursors)
      if (c->id == id) return pl::HandleOf(c);
  SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
  return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  if (cursor && !pl::IsSystemCursor(cursor)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The exchange stores the new handle and fetches the old one in a single step, so two threads
  // setting at once each get the handle they really replaced.
  return pl::g_current.exchange(cursor);
}

HCURSOR GetCursor() { return pl::g_current.load(); }
