// Volumes: free space, its device-control figures, and the storage card.
//
// Device-control settings are files in the device's private folder, so
// that every process of the device sees them and they outlast the process
// that made them.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <charconv>
#include <fstream>
#include <string>

#include "platform/base/utf.h"
#include "platform/devctl/files.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_paths.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// Answers free-space queries and moves the storage card's folder in and out of the device root.
// DevCtl_SetFreeSpace stores a pair of figures in a small file, one for the card and one for the
// device, and DevCtl_ClearFreeSpace removes it. GetDiskFreeSpaceExW prefers those figures and asks
// the host only when none can be read. All three choose the file through FiguresFile, so they
// agree on the volume. Card changes are renames between the root and the private folder, which
// keep the card's contents.
struct SpaceFigures {
  ULONGLONG freeToCaller = 0;
  ULONGLONG total = 0;
  ULONGLONG totalFree = 0;
};

// One line "<free> <total>\n" in decimal; longer content is not ours.
constexpr size_t kMaxFiguresFileBytes = 64;
// Where a removed card's files wait for the card to come back.
constexpr char kRemovedCardDir[] = "/removed card";

std::string FiguresFile(const WCHAR* volume) {
  // A null volume means the device, as does a path that is not on the card.
  const bool card = volume && CePath_IsOnCard(volume);
  return Device_PrivateDir() + (card ? "/free space card" : "/free space device");
}

bool ReadFigures(const std::string& file, SpaceFigures* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  // One byte more than the limit is requested, so a file that is too long shows up as a count of
  // 65 and is refused.
  char text[kMaxFiguresFileBytes + 1] = {};
  in.read(text, sizeof text);
  const size_t size = static_cast<size_t>(in.gcount());
  if (size == 0 || size > kMaxFiguresFileBytes) return false;
  const char* end = text + size;
  ULONGLONG freeBytes = 0, total = 0;
  // "1000 5000\n" parses as 1000, then needs the space, then 5000. A number too large for 64 bits
  // is an error, and the caller then falls back to the host's figures.
  auto r = std::from_chars(text, end, freeBytes);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != ' ') return false;
  r = std::from_chars(r.ptr + 1, end, total);
  if (r.ec != std::errc() || freeBytes > total) return false;
  *out = SpaceFigures{freeBytes, total, freeBytes};
  return true;
}

// Replaces the file in one step, so a reader sees the old or new figures.
bool WriteFigures(const std::string& file, ULONGLONG freeBytes, ULONGLONG total) {
  // The temporary file sits beside the target, so the rename stays within one folder, and its
  // unique name keeps concurrent writers apart.
  std::string temp = file + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const std::string text = std::to_string(freeBytes) + " " + std::to_string(total) + "\n";
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close and unlink may overwrite errno, so the write's code is kept for the caller, which turns
  // it into a last error.
  const int savedErrno = errno;
  close(fd);
  if (!written || rename(temp.c_str(), file.c_str()) != 0) {
    const int err = written ? errno : savedErrno;
    unlink(temp.c_str());
    errno = err;
    return false;
  }
  return true;
}

bool HostFigures(const std::string& hostPath, SpaceFigures* out) {
  struct statvfs vfs{};
  if (statvfs(hostPath.c_str(), &vfs) != 0) return false;
  // Block counts are in units of f_frsize; f_bsize stands in when that is 0. With 4096-byte units,
  // 1000 blocks make 4096000 bytes. f_bavail leaves out blocks reserved for privileged users, so
  // the caller's share can be below the total free.
  const ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  *out = SpaceFigures{vfs.f_bavail * unit, vfs.f_blocks * unit, vfs.f_bfree * unit};
  return true;
}

bool Exists(const std::string& hostPath) {
  struct stat st{};
  return lstat(hostPath.c_str(), &st) == 0;
}

// Brings back the kept folder with its files, or creates an empty card when none was kept.
// Inserting a card that is already present succeeds and changes nothing.
BOOL InsertCard(const std::string& card, const std::string& kept) {
  if (Files_CardPresent()) return TRUE;
  const int rc = Exists(kept) ? rename(kept.c_str(), card.c_str()) : mkdir(card.c_str(), 0777);
  return rc == 0 ? TRUE : Files_Fail(Files_ErrorFromErrno(errno));
}

BOOL RemoveCard(const std::string& card, const std::string& kept) {
  if (!Files_CardPresent()) return TRUE;
  // Refused up front because rename would silently replace an empty kept folder.
  if (Exists(kept)) return Files_Fail(ERROR_ALREADY_EXISTS);
  return rename(card.c_str(), kept.c_str()) == 0 ? TRUE : Files_Fail(Files_ErrorFromErrno(errno));
}

}  // namespace

}  // namespace pl

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes, PULARGE_INTEGER totalNumberOfFreeBytes) {
  const WCHAR* path = directory ? directory : u"\\";
  pl::HostPath hp;
  if (!pl::Files_Map(path, &hp)) return FALSE;
  struct stat st{};
  // The folder is checked first because stored figures would otherwise answer even for a path that
  // does not exist.
  if (lstat(hp.path.c_str(), &st) != 0) return pl::Files_Fail(ERROR_PATH_NOT_FOUND);
  if (!S_ISDIR(st.st_mode)) return pl::Files_Fail(ERROR_DIRECTORY);
  pl::SpaceFigures f;
  // errno is meaningful here because HostFigures runs last, and its statvfs is what failed.
  if (!pl::ReadFigures(pl::FiguresFile(path), &f) && !pl::HostFigures(hp.path, &f))
    return pl::Files_Fail(pl::Files_ErrorFromErrno(errno));
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = f.freeToCaller;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = f.total;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = f.totalFree;
  return TRUE;
}

BOOL DevCtl_SetFreeSpace(LPCWSTR volume, ULONGLONG freeBytes, ULONGLONG totalBytes) {
  // ReadFigures rejects free above total, so such a pair would be stored but never used. Equal
  // values are accepted.
  if (freeBytes > totalBytes) return pl::Files_Fail(ERROR_INVALID_PARAMETER);
  if (!pl::WriteFigures(pl::FiguresFile(volume), freeBytes, totalBytes))
    return pl::Files_Fail(pl::Files_ErrorFromErrno(errno));
  return TRUE;
}

BOOL DevCtl_ClearFreeSpace(LPCWSTR volume) {
  // A missing file means no figures were set, which is already the wanted state, so clearing twice
  // succeeds.
  if (unlink(pl::FiguresFile(volume).c_str()) != 0 && errno != ENOENT)
    return pl::Files_Fail(pl::Files_ErrorFromErrno(errno));
  return TRUE;
}

BOOL DevCtl_SetCardPresent(BOOL present) {
  const std::string card = pl::Files_CardHostPath();
  const std::string kept = pl::Device_PrivateDir() + pl::kRemovedCardDir;
  return present ? pl::InsertCard(card, kept) : pl::RemoveCard(card, kept);
}
