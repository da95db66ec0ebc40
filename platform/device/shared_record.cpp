#include "platform/device/shared_record.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "platform/device/device.h"

namespace pl {

namespace {
int OpenGate() {
  const std::string path = Device_PrivateDir() + "/open.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}
}  // namespace

std::unique_ptr<SharedRecord> SharedRecord::Open(const std::string& fileName, size_t size,
                                                 const std::function<void(void*)>& init, bool* created) {
  // Opening is serialised device-wide: converting the creator's exclusive
  // lock to a shared one is not atomic, and no second process may take the
  // record for fresh in that gap.
  const int gate = OpenGate();
  if (gate < 0) return nullptr;
  struct GateHolder {
    int fd;
    ~GateHolder() {
      ::flock(fd, LOCK_UN);
      ::close(fd);
    }
  } holder{gate};

  const std::string path = Device_PrivateDir() + "/" + fileName;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;

  bool fresh = false;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // No other process holds the record: start it afresh.
    fresh = true;
    if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      ::close(fd);
      return nullptr;
    }
  } else {
    // The gate guarantees no creator is still initialising.
    while (::flock(fd, LOCK_SH) != 0) {
      if (errno != EINTR) {
        ::close(fd);
        return nullptr;
      }
    }
  }
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    ::close(fd);
    return nullptr;
  }
  if (fresh) {
    std::memset(data, 0, size);
    if (init) init(data);
    ::flock(fd, LOCK_SH);  // convert: others may open it now
  }
  if (created) *created = fresh;
  return std::unique_ptr<SharedRecord>(new SharedRecord(fd, data, size));
}

SharedRecord::~SharedRecord() {
  ::munmap(m_data, m_size);
  ::close(m_fd);
}

void SharedMutex_Init(pthread_mutex_t* m) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

void SharedMutex_Lock(pthread_mutex_t* m) {
  if (pthread_mutex_lock(m) == EOWNERDEAD) pthread_mutex_consistent(m);
}

void SharedMutex_Unlock(pthread_mutex_t* m) { pthread_mutex_unlock(m); }

void SharedCond_Init(pthread_cond_t* c) {
  pthread_condattr_t a;
  pthread_condattr_init(&a);
  pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
  pthread_cond_init(c, &a);
  pthread_condattr_destroy(&a);
}

}  // namespace pl
