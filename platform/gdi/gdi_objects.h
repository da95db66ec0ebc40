// The process's table of GDI objects (device contexts, bitmaps, brushes,
// fonts, icons) and the one lock under which every GDI call runs.
//
// Lock order: the window manager's lock, then the GDI lock, then the
// screen's lock; never the other way round.
//
// Internal to the platform library.
#pragma once

#include <memory>
#include <mutex>

#include "platform/base/types.h"

namespace pl {

enum class GdiKind : uint8_t { kDc, kBitmap, kBrush, kFont, kIcon };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  const GdiKind kind;
  HGDIOBJ handle = nullptr;
  bool stock = false;
  int selections = 0;  // device contexts that have it selected
};

std::mutex& Gdi_Mutex();
using GdiLock = std::lock_guard<std::mutex>;

// Adds `object` and answers its handle (NULL when out of memory).
HGDIOBJ Gdi_InsertLocked(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> Gdi_LookupLocked(const void* handle);
// Takes the object out of the table; false for a handle that is not open.
bool Gdi_RemoveLocked(const void* handle);

template <class T>
std::shared_ptr<T> Gdi_GetLocked(const void* handle) {
  std::shared_ptr<GdiObject> o = Gdi_LookupLocked(handle);
  if (!o || o->kind != T::kKind) return nullptr;
  return std::static_pointer_cast<T>(o);
}

// Sets the last error and answers `result`.
template <class T>
T Gdi_Fail(DWORD error, T result);

}  // namespace pl

#include "platform/kernel/kernel.h"

template <class T>
T pl::Gdi_Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}
