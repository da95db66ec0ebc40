// Records shared by all processes of one device: a small file in the
// device's private folder, mapped into each process that opens it.
//
// Every process that has the record open holds a shared lock on its file.
// The process that finds no other holder (a fresh device, or one whose
// holders all ended or crashed) initialises the record, so state left by a
// crashed process never wedges the next one.
//
// Internal to the platform library.
#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <string>

namespace pl {

class SharedRecord {
 public:
  // Opens the record `fileName` (a plain file name inside the private
  // folder) of `size` bytes. `init` runs on zeroed memory when this process
  // is the only holder; `*created` tells whether it ran.
  static std::unique_ptr<SharedRecord> Open(const std::string& fileName, size_t size,
                                            const std::function<void(void*)>& init, bool* created = nullptr);
  ~SharedRecord();
  SharedRecord(const SharedRecord&) = delete;
  SharedRecord& operator=(const SharedRecord&) = delete;

  void* Data() const { return m_data; }
  size_t Size() const { return m_size; }

 private:
  SharedRecord(int fd, void* data, size_t size) : m_fd(fd), m_data(data), m_size(size) {}
  int m_fd;
  void* m_data;
  size_t m_size;
};

// A process-shared, robust mutex: a holder that dies releases it.
void SharedMutex_Init(pthread_mutex_t* m);
void SharedMutex_Lock(pthread_mutex_t* m);
void SharedMutex_Unlock(pthread_mutex_t* m);
// A process-shared condition variable that waits on CLOCK_MONOTONIC.
void SharedCond_Init(pthread_cond_t* c);

class SharedLock {
 public:
  explicit SharedLock(pthread_mutex_t* m) : m_mutex(m) { SharedMutex_Lock(m); }
  ~SharedLock() { SharedMutex_Unlock(m_mutex); }
  SharedLock(const SharedLock&) = delete;
  SharedLock& operator=(const SharedLock&) = delete;

 private:
  pthread_mutex_t* m_mutex;
};

}  // namespace pl
