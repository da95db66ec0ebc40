// Attributes, folders, deletes, moves and copies by name.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/base/utf.h"
#include "platform/files/file_copy.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_open.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_share.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// ARCHIVE and NORMAL are accepted but not stored: GetFileAttributesW reports every file as
// ARCHIVE, and NORMAL by itself just clears the other bits.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
constexpr DWORD kKnownMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH;
constexpr mode_t kNewFolderMode = 0777;  // less the umask
constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

bool Lstat(const std::string& hostPath, struct stat* st) {
  if (lstat(hostPath.c_str(), st) == 0) return true;
  SetLastError(Files_ErrorForPath(errno, hostPath));
  return false;
}

bool SetMode(const std::string& hostPath, const struct stat& st, bool readOnly) {
  // Read-only takes away the write bits of owner, group and others, while clearing it gives back
  // only the owner's: 0666 becomes 0444 and then 0644.
  const mode_t mode = readOnly ? (st.st_mode & ~kWriteBits) : (st.st_mode | S_IWUSR);
  // The file type bits are masked off for the comparison, and chmod is skipped when the
  // permissions would stay the same.
  if ((mode & 07777) == (st.st_mode & 07777)) return true;
  return chmod(hostPath.c_str(), mode & 07777) == 0;
}

// The host name that `newName` asks for when it resolved to the entry
// `source` itself: the same folder with the new spelling of the last name.
std::string CaseRenameTarget(const std::string& source, LPCWSTR newName) {
  // For the source "/r/docs/a.txt" and the new name "\Docs\A.TXT" the result is "/r/docs/A.TXT".
  // There must be a last part, which holds because Files_MapForChange has already refused the
  // root.
  const auto parts = Path_Parts(newName);
  return Files_HostParent(source) + "/" + Utf16ToUtf8(parts.back());
}

// Checks what may be replaced at `target` by a move of `source`.
DWORD CheckReplace(const struct stat& source, const std::string& target, bool replace, bool* targetExists) {
  struct stat st{};
  *targetExists = lstat(target.c_str(), &st) == 0;
  if (!*targetExists) return ERROR_SUCCESS;
  if (!replace) return ERROR_ALREADY_EXISTS;
  // A folder neither replaces anything nor is replaced. The read-only check has to be made here,
  // because rename(2) looks at the permissions of the folder and not at the mode of the target.
  if (S_ISDIR(source.st_mode) || S_ISDIR(st.st_mode) || Files_IsReadOnlyEntry(target, st)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// rename(2) under the gates of both files; EXDEV comes back as
// ERROR_NOT_SAME_DEVICE for the caller to copy instead.
DWORD RenameGated(const std::string& source, const std::string& target, bool replace) {
  // Declared ahead of the check and kept until the return, so the use check and the rename happen
  // within one scope.
  GatedFiles files;
  files.Add(source);
  if (replace) files.Add(target);
  if (files.AnyInUse()) return ERROR_SHARING_VIOLATION;
  const int rc = replace ? rename(source.c_str(), target.c_str())
                         : Files_RenameNoReplace(source, target);
  if (rc == 0) return ERROR_SUCCESS;
  if (errno == EEXIST) return ERROR_ALREADY_EXISTS;
  // ENOENT is judged by the target: a missing target folder gives ERROR_PATH_NOT_FOUND, while a
  // source that has just vanished gives ERROR_FILE_NOT_FOUND.
  return Files_ErrorForPath(errno, target);
}

DWORD MoveEntry(const std::string& source, const struct stat& st, const std::string& target, DWORD flags) {
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  bool targetExists = false;
  DWORD err = CheckReplace(st, target, replace, &targetExists);
  if (err != ERROR_SUCCESS) return err;
  // A target that was absent at the check is moved to without replacing, even if replacement is
  // allowed. A file that appears there in between gives ERROR_ALREADY_EXISTS and is not
  // overwritten without its gate.
  err = RenameGated(source, target, replace && targetExists);
  // Another host file system: files are copied over, folders cannot move.
  if (err == ERROR_NOT_SAME_DEVICE && S_ISREG(st.st_mode)) err = Files_MoveByCopy(source, target, replace);
  // A move adds a name to one folder and removes one from another, so write-through flushes both.
  if (err == ERROR_SUCCESS && (flags & MOVEFILE_WRITE_THROUGH)) {
    Files_SyncFolder(Files_HostParent(target));
    Files_SyncFolder(Files_HostParent(source));
  }
  return err;
}

// What stands in the way of copying the open file `srcFd` to `target`.
DWORD CheckCopyTarget(int srcFd, const std::string& target, BOOL failIfExists) {
  struct stat src{}, dst{};
  if (fstat(srcFd, &src) != 0) return Files_ErrorFromErrno(errno);
  // A target that cannot be examined is no obstacle here; if its folder is missing, creating the
  // temporary file there reports it.
  if (lstat(target.c_str(), &dst) != 0) return ERROR_SUCCESS;
  // Tested before the identity check, so copying a file onto itself with `failIfExists` answers
  // ERROR_FILE_EXISTS and not a sharing violation.
  if (failIfExists) return ERROR_FILE_EXISTS;
  if (dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) return ERROR_SHARING_VIOLATION;  // onto itself
  if (S_ISDIR(dst.st_mode) || Files_IsReadOnlyEntry(target, dst)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

}  // namespace pl

using pl::Files_Fail;

DWORD GetFileAttributesW(LPCWSTR name) {
  pl::HostPath hp;
  if (!pl::Files_Map(name, &hp)) return INVALID_FILE_ATTRIBUTES;
  if (hp.isRoot) return FILE_ATTRIBUTE_DIRECTORY;
  pl::EntryInfo info;
  // Whether the entry is in the read-only folder or is the card's mount point follows from the
  // device path, so both are passed in along with the host path.
  if (!pl::Files_StatEntry(hp.path, pl::EntryPlace{hp.readOnly, pl::CePath_IsCardMount(name)}, &info)) {
    SetLastError(pl::Files_ErrorForPath(errno, hp.path));
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.attributes;
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (attributes & ~pl::kSettableAttributes) return Files_Fail(ERROR_INVALID_PARAMETER);
  pl::HostPath hp;
  struct stat st{};
  if (!pl::Files_MapForChange(name, &hp) || !pl::Lstat(hp.path, &st)) return FALSE;
  const bool isDir = S_ISDIR(st.st_mode);
  // A file's read-only bit is its mode; the rest lives beside it.
  const DWORD stored =
      attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | (isDir ? FILE_ATTRIBUTE_READONLY : 0));
  // Stored before the mode changes, so a failure leaves the mode alone. On a host without extended
  // attributes, READONLY with HIDDEN fails on a file, while READONLY alone stores 0 and goes on to
  // the mode.
  if (!pl::Files_StoreAttributes(hp.path, stored))
    return Files_Fail(errno == ENOTSUP ? ERROR_NOT_SUPPORTED : pl::Files_ErrorFromErrno(errno));
  if (!isDir && !pl::SetMode(hp.path, st, (attributes & FILE_ATTRIBUTE_READONLY) != 0))
    return Files_Fail(pl::Files_ErrorFromErrno(errno));
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR path, LPVOID /*security*/) {
  pl::HostPath hp;
  if (!pl::Files_Map(path, &hp)) return FALSE;
  struct stat st{};
  // Existence is tested before the access rules, so a folder that is already there answers
  // ERROR_ALREADY_EXISTS even where nothing may be created.
  if (hp.isRoot || lstat(hp.path.c_str(), &st) == 0) return Files_Fail(ERROR_ALREADY_EXISTS);
  // A card's mount point appears with the card; it cannot be made.
  if (hp.readOnly || pl::CePath_IsCardMount(path)) return Files_Fail(ERROR_ACCESS_DENIED);
  if (mkdir(hp.path.c_str(), pl::kNewFolderMode) == 0) return TRUE;
  // mkdir reports ENOENT for a missing parent, so no further look at the path is needed.
  if (errno == ENOENT) return Files_Fail(ERROR_PATH_NOT_FOUND);
  return Files_Fail(pl::Files_ErrorFromErrno(errno));
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  pl::HostPath hp;
  struct stat st{};
  if (!pl::Files_MapForChange(path, &hp) || !pl::Lstat(hp.path, &st)) return FALSE;
  if (!S_ISDIR(st.st_mode)) return Files_Fail(ERROR_DIRECTORY);
  if (pl::Files_IsReadOnlyEntry(hp.path, st)) return Files_Fail(ERROR_ACCESS_DENIED);
  if (rmdir(hp.path.c_str()) == 0) return TRUE;
  // POSIX lets rmdir use either errno value for a folder that is not empty.
  if (errno == ENOTEMPTY || errno == EEXIST) return Files_Fail(ERROR_DIR_NOT_EMPTY);
  return Files_Fail(pl::Files_ErrorForPath(errno, hp.path));
}

BOOL DeleteFileW(LPCWSTR name) {
  pl::HostPath hp;
  struct stat st{};
  if (!pl::Files_MapForChange(name, &hp) || !pl::Lstat(hp.path, &st)) return FALSE;
  // unlink(2) would remove a file whose own mode forbids writing, so the read-only rule is
  // enforced here.
  if (S_ISDIR(st.st_mode) || pl::Files_IsReadOnlyEntry(hp.path, st)) return Files_Fail(ERROR_ACCESS_DENIED);
  pl::GatedFiles file;
  file.Add(hp.path);
  if (file.AnyInUse()) return Files_Fail(ERROR_SHARING_VIOLATION);
  if (unlink(hp.path.c_str()) != 0) return Files_Fail(pl::Files_ErrorForPath(errno, hp.path));
  return TRUE;
}

BOOL MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
  // Without MOVEFILE_REPLACE_EXISTING, an existing target makes the move fail with
  // ERROR_ALREADY_EXISTS.
  return MoveFileExW(existingName, newName, MOVEFILE_COPY_ALLOWED);
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
  // Tested ahead of the unknown flags, because this one is known and gets a different error.
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) return Files_Fail(ERROR_NOT_SUPPORTED);
  if (flags & ~pl::kKnownMoveFlags) return Files_Fail(ERROR_INVALID_PARAMETER);
  pl::HostPath from, to;
  struct stat st{};
  // The source must be changeable as well, since a move removes it from its folder.
  if (!pl::Files_MapForChange(existingName, &from) || !pl::Files_MapForChange(newName, &to) ||
      !pl::Lstat(from.path, &st))
    return FALSE;
  std::string target = to.path;
  if (target == from.path) {  // the new name differs in case only, or not at all
    target = pl::CaseRenameTarget(from.path, newName);
    // The spelling is the same too, so there is nothing to rename and the call succeeds.
    if (target == from.path) return TRUE;
  }
  const DWORD err = pl::MoveEntry(from.path, st, target, flags);
  return err == ERROR_SUCCESS ? TRUE : Files_Fail(err);
}

BOOL CopyFileW(LPCWSTR existingName, LPCWSTR newName, BOOL failIfExists) {
  pl::HostPath from, to;
  // The source is only read and may lie in the read-only folder; the target must be a place that
  // can be changed.
  if (!pl::Files_Map(existingName, &from) || !pl::Files_MapForChange(newName, &to)) return FALSE;
  // The source is read as by a handle that lets others read and write.
  pl::OpenRequest req;
  req.mode = pl::ShareMode{true, false, true, true};
  req.disposition = OPEN_EXISTING;
  req.inReadOnlyFolder = from.readOnly;
  bool existed = false;
  const int fd = pl::Files_OpenHost(from.path, req, &existed);
  if (fd < 0) return FALSE;
  DWORD err = pl::CheckCopyTarget(fd, to.path, failIfExists);
  std::string temp;
  if (err == ERROR_SUCCESS) err = pl::Files_CopyToTemp(fd, from.path, to.path, &temp);
  // The temporary file is complete by now or the copy has failed, so the source is closed on both
  // paths before the copy is put in place.
  close(fd);
  // With `failIfExists`, a target that appeared after the earlier check still gives
  // ERROR_FILE_EXISTS, because the placement does not replace it.
  if (err == ERROR_SUCCESS) err = pl::Files_PlaceTemp(temp, to.path, !failIfExists, ERROR_FILE_EXISTS);
  return err == ERROR_SUCCESS ? TRUE : Files_Fail(err);
}
