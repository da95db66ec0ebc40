#include "platform/files/file_share.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace pl {

namespace {

// The marks lie in the last bytes that an offset can reach, where no
// file's data ever is.
constexpr off_t kMarkBase = static_cast<off_t>(0x7FFFFFFFFFFFFF00LL);

enum Mark : off_t {
  kHasRead = 0,
  kHasWrite = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
  kIsOpen = 4,
};

struct flock MarkLock(short type, Mark mark) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = kMarkBase + mark;
  fl.l_len = 1;
  fl.l_pid = 0;  // required for open-file-description locks
  return fl;
}

// Whether another descriptor holds `mark`. A test for an exclusive lock
// reports any shared lock of another open file description.
bool Held(int fd, Mark mark) {
  struct flock fl = MarkLock(F_WRLCK, mark);
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
  return fl.l_type != F_UNLCK;
}

bool Set(int fd, Mark mark) {
  struct flock fl = MarkLock(F_RDLCK, mark);
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool HasAccess(const ShareMode& mode) { return mode.read || mode.write; }

}  // namespace

FileGate::FileGate(int fd) : m_fd(fd) {
  while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

FileGate::~FileGate() { flock(m_fd, LOCK_UN); }

bool Share_Conflicts(int fd, const ShareMode& mode) {
  if (!HasAccess(mode)) return false;
  return (mode.read && Held(fd, kDeniesRead)) || (mode.write && Held(fd, kDeniesWrite)) ||
         (!mode.shareRead && Held(fd, kHasRead)) || (!mode.shareWrite && Held(fd, kHasWrite));
}

bool Share_Mark(int fd, const ShareMode& mode) {
  if (!Set(fd, kIsOpen)) return false;
  if (!HasAccess(mode)) return true;
  if (mode.read && !Set(fd, kHasRead)) return false;
  if (mode.write && !Set(fd, kHasWrite)) return false;
  if (!mode.shareRead && !Set(fd, kDeniesRead)) return false;
  if (!mode.shareWrite && !Set(fd, kDeniesWrite)) return false;
  return true;
}

bool Share_InUse(int fd) { return Held(fd, kIsOpen); }

GatedFiles::~GatedFiles() {
  m_gates.clear();  // unlock before the descriptors go
  for (const Item& item : m_items) close(item.fd);
}

void GatedFiles::Add(const std::string& hostPath) {
  // O_NONBLOCK: a FIFO in the way must not block the check.
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st{};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return;
  }
  for (const Item& item : m_items) {
    if (item.dev == st.st_dev && item.ino == st.st_ino) {  // one file, one gate
      close(fd);
      return;
    }
  }
  m_items.push_back(Item{fd, st.st_dev, st.st_ino});
}

bool GatedFiles::AnyInUse() {
  if (m_gates.empty()) {
    std::sort(m_items.begin(), m_items.end(),
              [](const Item& a, const Item& b) { return a.dev != b.dev ? a.dev < b.dev : a.ino < b.ino; });
    for (const Item& item : m_items) m_gates.push_back(std::make_unique<FileGate>(item.fd));
  }
  return std::any_of(m_items.begin(), m_items.end(), [](const Item& item) { return Share_InUse(item.fd); });
}

}  // namespace pl
