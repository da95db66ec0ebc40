/*
 * Turns host errno values into device error codes by searching one table, and refines ENOENT by
 * examining the folder that would hold the path. The path-aware function sends ENOENT to that
 * examination and passes other values to the table. The failure helper stores a code as the last
 * error and returns FALSE, so a caller can fail in one statement.
 */
#include "platform/files/file_errors.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files/file_paths.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

struct ErrnoEntry {
  int err;
  DWORD error;
};

// EFBIG is a file that cannot grow any further: to the device the medium
// is full. ELOOP only arises from a link, which the device never follows.
constexpr ErrnoEntry kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {ELOOP, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EBADF, ERROR_INVALID_HANDLE},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ENOSYS, ERROR_NOT_SUPPORTED},
    {EIO, ERROR_GEN_FAILURE},
};

}  // namespace

DWORD Files_ErrorFromErrno(int err) {
  for (const ErrnoEntry& e : kErrnoTable)
    if (e.err == err) return e.error;
  // A value that the table lacks still becomes an error, so a failed host call is not reported as
  // success.
  return ERROR_GEN_FAILURE;
}

DWORD Files_NotFoundError(const std::string& hostPath) {
  struct stat st{};
  const std::string parent = Files_HostParent(hostPath);
  // For "/a/b/c" the answer is ERROR_FILE_NOT_FOUND only if "/a/b" is itself a folder; a missing
  // parent, a plain file or a link gives ERROR_PATH_NOT_FOUND.
  if (lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

DWORD Files_ErrorForPath(int err, const std::string& hostPath) {
  return err == ENOENT ? Files_NotFoundError(hostPath) : Files_ErrorFromErrno(err);
}

BOOL Files_Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

}  // namespace pl
