// The process's one table of kernel handles (events, mutexes, threads,
// processes, files, find searches, notifications). CloseHandle removes a
// handle; the object lives on while other handles or users still hold it.
//
// Internal to the platform library.
#pragma once

#include <memory>

#include "platform/base/types.h"

namespace pl {

struct KernelObject {
  virtual ~KernelObject() = default;
  // Called by CloseHandle before the handle leaves the table; a file
  // flushes and closes its descriptor here. Answers FALSE with the last
  // error set when closing failed.
  virtual BOOL OnClose() { return TRUE; }
};

// Adds `object` and answers its new handle (never NULL nor
// INVALID_HANDLE_VALUE).
HANDLE Handle_Insert(std::shared_ptr<KernelObject> object);
// The object behind `h`, or nullptr for a handle that is not open.
std::shared_ptr<KernelObject> Handle_Lookup(HANDLE h);
template <class T>
std::shared_ptr<T> Handle_Get(HANDLE h) {
  return std::dynamic_pointer_cast<T>(Handle_Lookup(h));
}
// Takes `h` out of the table and answers its object (nullptr when `h` was
// not open).
std::shared_ptr<KernelObject> Handle_Remove(HANDLE h);

}  // namespace pl
