/*
 * Maps device paths to host paths and translates what the host knows of an entry, its mode, times
 * and one extended attribute, into device attributes and FILETIME values. Lookups by name go
 * through the mapping, and calls that change an entry use the stricter variant, which also refuses
 * the root, the read-only folder and the card's mount point. The mapping functions set the last
 * error themselves, whereas the stat and attribute functions leave the reason in errno for their
 * caller to translate.
 */
#include "platform/files/file_paths.h"

#include <fcntl.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "platform/base/utf.h"
#include "platform/files/file_errors.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/kernel/time_convert.h"

namespace pl {

namespace {

// Attribute bits that the mode cannot express, kept in an extended
// attribute of the entry as a 32-bit little-endian word.
constexpr char kAttributesXattr[] = "user.device.attributes";
constexpr DWORD kStorableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr size_t kAttributesXattrBytes = 4;

FILETIME FromStatx(const struct statx_timestamp& t) { return Files_FileTimeFromUnix(t.tv_sec, t.tv_nsec); }

bool FillFromStatx(const struct statx& stx, EntryPlace place, const std::string* hostPath, EntryInfo* out) {
  *out = EntryInfo{};
  const bool isDir = S_ISDIR(stx.stx_mode);
  // Stored attributes are read by path, so a query by descriptor, which passes null, reports
  // neither hidden nor system.
  const DWORD stored = hostPath ? Files_StoredAttributes(*hostPath) : 0;
  if (isDir) {
    out->attributes = FILE_ATTRIBUTE_DIRECTORY | (stored & kStorableAttributes);
    if (place.cardMount) out->attributes |= FILE_ATTRIBUTE_TEMPORARY;
  } else {
    out->attributes = FILE_ATTRIBUTE_ARCHIVE | (stored & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    // A stored READONLY bit counts for folders only; for a file the mode decides, or its place in
    // the read-only folder.
    if (place.inWindows || Files_IsReadOnlyMode(stx.stx_mode)) out->attributes |= FILE_ATTRIBUTE_READONLY;
    out->size = stx.stx_size;
  }
  out->lastWrite = FromStatx(stx.stx_mtime);
  out->lastAccess = FromStatx(stx.stx_atime);
  // Without a birth time, the last write is the earliest time known.
  out->creation = (stx.stx_mask & STATX_BTIME) ? FromStatx(stx.stx_btime) : out->lastWrite;
  out->id = stx.stx_ino;
  return true;
}

}  // namespace


bool CePath_IsOnCard(std::u16string_view path) {
  const auto parts = Path_Parts(path);
  // The root has no parts, so the emptiness test must come before the first part is used.
  return !parts.empty() && EqualsNoCase(parts[0], kCardFolderName);
}

bool CePath_IsCardMount(std::u16string_view path) {
  const auto parts = Path_Parts(path);
  // Exactly one part is required: an entry inside the card folder is on the card but is not its
  // mount point.
  return parts.size() == 1 && EqualsNoCase(parts[0], kCardFolderName);
}

bool Files_Map(const WCHAR* cePath, HostPath* out) {
  if (!cePath) return Files_Fail(ERROR_INVALID_PARAMETER);
  const DWORD err = Path_ToHost(cePath, out);
  if (err != ERROR_SUCCESS) return Files_Fail(err);
  return true;
}

bool Files_MapForChange(const WCHAR* cePath, HostPath* out) {
  if (!Files_Map(cePath, out)) return false;
  if (out->isRoot || out->readOnly || CePath_IsCardMount(cePath)) return Files_Fail(ERROR_ACCESS_DENIED);
  return true;
}

std::string Files_CardHostPath() {
  const std::u16string cePath = u"\\" + std::u16string(kCardFolderName);
  HostPath hp;
  // If the mapping fails, the path is built from the device root, so callers get a usable path
  // either way.
  if (Path_ToHost(cePath.c_str(), &hp) != ERROR_SUCCESS) return Device_Root() + "/" + Utf16ToUtf8(kCardFolderName);
  return hp.path;
}

bool Files_CardPresent() {
  struct stat st{};
  // The entry must itself be a folder; lstat does not follow a link, so a link of that name does
  // not count as a card.
  return lstat(Files_CardHostPath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Files_StatEntry(const std::string& hostPath, EntryPlace place, EntryInfo* out) {
  struct statx stx{};
  if (statx(AT_FDCWD, hostPath.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
    return false;
  return FillFromStatx(stx, place, &hostPath, out);
}

bool Files_StatFd(int fd, EntryInfo* out) {
  struct statx stx{};
  // The empty path with AT_EMPTY_PATH makes statx describe the descriptor itself.
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return false;
  return FillFromStatx(stx, EntryPlace{}, nullptr, out);
}

DWORD Files_StoredAttributes(const std::string& hostPath) {
  unsigned char bytes[kAttributesXattrBytes];
  const ssize_t n = lgetxattr(hostPath.c_str(), kAttributesXattr, bytes, sizeof bytes);
  // A value of another length, shorter or longer, is treated as no attributes at all.
  if (n != static_cast<ssize_t>(kAttributesXattrBytes)) return 0;  // absent or not ours
  DWORD value = 0;
  // The lowest byte comes first: 06 00 00 00 is 6, which is HIDDEN (2) with SYSTEM (4).
  for (size_t i = 0; i < kAttributesXattrBytes; ++i) value |= static_cast<DWORD>(bytes[i]) << (8 * i);
  return value & kStorableAttributes;
}

bool Files_StoreAttributes(const std::string& hostPath, DWORD attributes) {
  attributes &= kStorableAttributes;
  // Zero is kept as the absence of the attribute, so removing one that was never there (ENODATA)
  // is a success.
  if (attributes == 0) {
    if (lremovexattr(hostPath.c_str(), kAttributesXattr) == 0 || errno == ENODATA) return true;
    // A host without extended attributes keeps nothing, which is what 0 asks.
    return errno == ENOTSUP;
  }
  unsigned char bytes[kAttributesXattrBytes];
  for (size_t i = 0; i < kAttributesXattrBytes; ++i) bytes[i] = static_cast<unsigned char>(attributes >> (8 * i));
  return lsetxattr(hostPath.c_str(), kAttributesXattr, bytes, sizeof bytes, 0) == 0;
}

bool Files_IsReadOnlyEntry(const std::string& hostPath, const struct stat& st) {
  // The mode of a folder plays no part here; its read-only mark is the stored attribute.
  if (S_ISDIR(st.st_mode)) return (Files_StoredAttributes(hostPath) & FILE_ATTRIBUTE_READONLY) != 0;
  return Files_IsReadOnlyMode(st.st_mode);
}

FILETIME Files_FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // Times before 1601 (or past FILETIME's range) clamp to its ends.
  uint64_t ticks = 0;
  // The conversion fails at either end of the range, and the sign of `seconds` tells which: 0 for
  // times too early, the largest value for those too late.
  if (!Time_TicksFromUnix(seconds, static_cast<uint32_t>(nanoseconds), &ticks)) ticks = seconds < 0 ? 0 : UINT64_MAX;
  return Time_FileTimeFromTicks(ticks);
}

bool Files_UnixFromFileTime(const FILETIME& ft, struct timespec* out) {
  const uint64_t ticks = Time_TicksFromFileTime(ft);
  // Refused before anything is written, so `*out` is unchanged on failure.
  if (ticks >= kTicksLimit) return false;
  int64_t seconds = 0;
  uint32_t nanoseconds = 0;
  Time_UnixFromTicks(ticks, &seconds, &nanoseconds);
  out->tv_sec = static_cast<time_t>(seconds);
  out->tv_nsec = static_cast<long>(nanoseconds);
  return true;
}

std::string Files_HostParent(const std::string& hostPath) {
  const size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // "/a/b" gives "/a", but for "/a" the part before the slash is empty, so "/" is returned. A name
  // without a slash gives "." above.
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

}  // namespace pl
