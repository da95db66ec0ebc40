#include "platform/files/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/file_errors.h"
#include "platform/files/file_paths.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// Tries again when the name changed hands between the open and the gate,
// or when a file created meanwhile beat an exclusive create.
constexpr int kOpenAttempts = 16;
constexpr mode_t kNewFileMode = 0666;  // less the umask

enum class Step { kDone, kRetry, kFailed };

int Fail(int fd, DWORD error) {
  if (fd >= 0) close(fd);
  SetLastError(error);
  return -1;
}

bool Truncates(DWORD disposition) { return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING; }
bool Creates(DWORD disposition) { return disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS; }

// One open(2) of the name as the disposition asks.
Step OpenName(const std::string& path, int flags, const OpenRequest& req, int* fd, bool* created) {
  *created = false;
  if (req.disposition == CREATE_NEW) {
    *fd = open(path.c_str(), flags | O_CREAT | O_EXCL, kNewFileMode);
    if (*fd >= 0) {
      *created = true;
      return Step::kDone;
    }
    Fail(-1, errno == EEXIST ? ERROR_FILE_EXISTS : Files_ErrorForPath(errno, path));
    return Step::kFailed;
  }
  *fd = open(path.c_str(), flags);
  if (*fd >= 0) return Step::kDone;
  if (errno != ENOENT || !Creates(req.disposition)) {
    Fail(-1, Files_ErrorForPath(errno, path));
    return Step::kFailed;
  }
  if (req.inReadOnlyFolder) {
    Fail(-1, Files_NotFoundError(path) == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return Step::kFailed;
  }
  *fd = open(path.c_str(), flags | O_CREAT | O_EXCL, kNewFileMode);
  if (*fd >= 0) {
    *created = true;
    return Step::kDone;
  }
  if (errno == EEXIST) return Step::kRetry;
  Fail(-1, Files_ErrorForPath(errno, path));
  return Step::kFailed;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Under the gate: the share check, the marks and the truncation.
Step SettleUnderGate(int fd, const std::string& path, const struct stat& opened, const OpenRequest& req,
                     bool created) {
  FileGate gate(fd);
  struct stat now{};
  if (lstat(path.c_str(), &now) != 0 || !SameFile(now, opened)) return Step::kRetry;
  if (Share_Conflicts(fd, req.mode)) {
    Fail(-1, ERROR_SHARING_VIOLATION);
    return Step::kFailed;
  }
  if (!Share_Mark(fd, req.mode) || (!created && Truncates(req.disposition) && ftruncate(fd, 0) != 0)) {
    Fail(-1, Files_ErrorFromErrno(errno));
    return Step::kFailed;
  }
  return Step::kDone;
}

void ApplyNewAttributes(int fd, const std::string& path, const struct stat& st, DWORD attributes) {
  // Where the host cannot keep hidden or system, the file is still made.
  Files_StoreAttributes(path, attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  // The new handle keeps its write access; later opens for writing fail.
  if (attributes & FILE_ATTRIBUTE_READONLY) fchmod(fd, st.st_mode & 07555);
}

}  // namespace

int Files_OpenHost(const std::string& hostPath, const OpenRequest& req, bool* existed) {
  const bool needWrite = req.mode.write || Truncates(req.disposition);
  if (req.inReadOnlyFolder && (needWrite || req.disposition == CREATE_NEW)) return Fail(-1, ERROR_ACCESS_DENIED);
  // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
  const int flags = (needWrite ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                    (req.writeThrough ? O_DSYNC : 0);
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    int fd = -1;
    bool created = false;
    const Step opened = OpenName(hostPath, flags, req, &fd, &created);
    if (opened == Step::kFailed) return -1;
    if (opened == Step::kRetry) continue;
    struct stat st{};
    if (fstat(fd, &st) != 0) return Fail(fd, Files_ErrorFromErrno(errno));
    if (!S_ISREG(st.st_mode)) return Fail(fd, ERROR_ACCESS_DENIED);
    if (!created && needWrite && Files_IsReadOnlyMode(st.st_mode)) return Fail(fd, ERROR_ACCESS_DENIED);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const Step settled = SettleUnderGate(fd, hostPath, st, req, created);
    if (settled == Step::kFailed) {
      close(fd);
      return -1;
    }
    if (settled == Step::kRetry) {
      close(fd);
      continue;
    }
    if (created) ApplyNewAttributes(fd, hostPath, st, req.newAttributes);
    *existed = !created;
    return fd;
  }
  return Fail(-1, ERROR_SHARING_VIOLATION);
}

}  // namespace pl
