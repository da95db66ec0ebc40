/*
 * Copies a file by way of a temporary one in the target's folder, then renames it into place, so
 * the target's name never shows a half-written file. Files_MoveByCopy runs the whole sequence:
 * Files_CopyToTemp, Files_PlaceTemp, then removal of the source. Failures come back as Windows
 * error codes, and a failed step removes the temporary file.
 */
#include "platform/files/file_copy.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/files/file_errors.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_share.h"

namespace pl {

namespace {

constexpr size_t kCopyChunkBytes = 64 * 1024;
// The slash joins it to the parent folder, and mkostemp fills in the six X's. Staying in that
// folder keeps the later rename within one file system.
constexpr char kTempNameTemplate[] = "/.~copy.XXXXXX";

DWORD WriteAll(int fd, const char* data, size_t size) {
  // A write may take only part: if 40,000 of 65,536 bytes go out, the loop sends the other 25,536.
  // Zero counts as a full disk, so the loop cannot spin.
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? ERROR_DISK_FULL : Files_ErrorFromErrno(errno);
    data += n;
    size -= static_cast<size_t>(n);
  }
  return ERROR_SUCCESS;
}

// Reads from the start with pread, so the source's file pointer stays.
DWORD CopyData(int in, int out) {
  std::vector<char> buffer(kCopyChunkBytes);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(in, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Files_ErrorFromErrno(errno);
    if (n == 0) return ERROR_SUCCESS;
    const DWORD err = WriteAll(out, buffer.data(), static_cast<size_t>(n));
    if (err != ERROR_SUCCESS) return err;
    // Moves on by what was really read; a short read is not the end, only zero is.
    offset += n;
  }
}

DWORD CopyMetadata(int out, const std::string& srcPath, const std::string& tempPath, const struct stat& st) {
  // Must run after the data is copied, since writing would change the modification time again.
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0) return Files_ErrorFromErrno(errno);
  // Hidden and system bits go with the copy where the host keeps them.
  Files_StoreAttributes(tempPath, Files_StoredAttributes(srcPath));
  return ERROR_SUCCESS;
}

}  // namespace

// The caller keeps srcFd open and owns it. On success it also owns the file named in *tempPath,
// which is left unset on failure.
DWORD Files_CopyToTemp(int srcFd, const std::string& srcPath, const std::string& targetPath, std::string* tempPath) {
  struct stat st{};
  if (fstat(srcFd, &st) != 0) return Files_ErrorFromErrno(errno);
  std::string temp = Files_HostParent(targetPath) + kTempNameTemplate;
  const int out = mkostemp(temp.data(), O_CLOEXEC);
  if (out < 0) return errno == ENOENT ? ERROR_PATH_NOT_FOUND : Files_ErrorFromErrno(errno);
  DWORD err = CopyData(srcFd, out);
  if (err == ERROR_SUCCESS) err = CopyMetadata(out, srcPath, temp, st);
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file.
  if (err == ERROR_SUCCESS && fsync(out) != 0) err = Files_ErrorFromErrno(errno);
  // An earlier error is kept over one from close. EINTR is ignored because Linux has released the
  // descriptor by then.
  if (close(out) != 0 && err == ERROR_SUCCESS && errno != EINTR) err = Files_ErrorFromErrno(errno);
  if (err != ERROR_SUCCESS) {
    unlink(temp.c_str());
    return err;
  }
  *tempPath = temp;
  return ERROR_SUCCESS;
}

// Uses up the temporary file either way: it becomes the target or is deleted.
DWORD Files_PlaceTemp(const std::string& tempPath, const std::string& targetPath, bool replace, DWORD existsError) {
  DWORD err = ERROR_SUCCESS;
  if (replace) {
    GatedFiles target;
    target.Add(targetPath);
    if (target.AnyInUse()) {
      err = ERROR_SHARING_VIOLATION;
    } else if (rename(tempPath.c_str(), targetPath.c_str()) != 0) {
      err = Files_ErrorFromErrno(errno);
    }
  } else if (Files_RenameNoReplace(tempPath, targetPath) != 0) {
    // The caller chooses the code for a taken name; Files_MoveByCopy passes ERROR_ALREADY_EXISTS.
    err = errno == EEXIST ? existsError : Files_ErrorFromErrno(errno);
  }
  if (err != ERROR_SUCCESS) unlink(tempPath.c_str());
  return err;
}

DWORD Files_MoveByCopy(const std::string& from, const std::string& to, bool replace) {
  // O_NOFOLLOW makes a symbolic link fail here instead of having its target copied.
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return Files_ErrorForPath(errno, from);
  std::string temp;
  DWORD err = Files_CopyToTemp(in, from, to, &temp);
  close(in);
  if (err == ERROR_SUCCESS) err = Files_PlaceTemp(temp, to, replace, ERROR_ALREADY_EXISTS);
  if (err != ERROR_SUCCESS) return err;
  // Comes before the source is removed, so the new name is flushed while the old file still
  // exists.
  Files_SyncFolder(Files_HostParent(to));
  // The copy is in place; a source that cannot go stays beside it.
  if (unlink(from.c_str()) != 0) return Files_ErrorFromErrno(errno);
  Files_SyncFolder(Files_HostParent(from));
  return ERROR_SUCCESS;
}

int Files_RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Only these two errors mean the flag is unsupported. Others, such as EEXIST, go to the caller
  // in errno.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // A file system without RENAME_NOREPLACE: look first.
  struct stat st{};
  // lstat also finds a link that points nowhere, so such a name counts as taken.
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return rename(from.c_str(), to.c_str());
}

// Flushing the folder itself makes renames and removals in it last through a crash; a file's own
// fsync need not cover its name.
bool Files_SyncFolder(const std::string& hostDir) {
  const int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

}  // namespace pl
