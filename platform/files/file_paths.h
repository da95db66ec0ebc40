// Device paths, entries and their attributes and times, as the functions of
// the files area see them.
//
// Internal to the platform library.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"
#include "platform/device/device.h"

namespace pl {

// Folder of the storage card in the device root; present = inserted.
inline constexpr std::u16string_view kCardFolderName = u"Storage Card";

// The path names the storage card's mount point itself.
bool CePath_IsCardMount(std::u16string_view path);
// The path lies on the storage card's volume (the mount point or below).
bool CePath_IsOnCard(std::u16string_view path);

// Maps a device path; on failure sets the last error and answers false.
bool Files_Map(const WCHAR* cePath, HostPath* out);
// As Files_Map for a path that is about to be created, written, removed or
// renamed: the root, "\Windows\" and the card's mount point are refused
// with ERROR_ACCESS_DENIED.
bool Files_MapForChange(const WCHAR* cePath, HostPath* out);
// Host path of the card's folder, whether or not a card is inserted.
std::string Files_CardHostPath();
bool Files_CardPresent();

// What a directory entry looks like to the device.
struct EntryInfo {
  DWORD attributes = 0;
  FILETIME creation{};
  FILETIME lastAccess{};
  FILETIME lastWrite{};
  uint64_t size = 0;
  uint64_t id = 0;  // host inode: unique per volume
};
// Where an entry sits, for the attributes it gets beyond its own.
struct EntryPlace {
  bool inWindows = false;   // read-only folder of the modules
  bool cardMount = false;   // the storage card's mount point
};
// Looks at `hostPath` without following a link; errno on failure.
bool Files_StatEntry(const std::string& hostPath, EntryPlace place, EntryInfo* out);
// The same for an open descriptor.
bool Files_StatFd(int fd, EntryInfo* out);

// A file whose mode has no owner write bit carries FILE_ATTRIBUTE_READONLY.
inline bool Files_IsReadOnlyMode(mode_t mode) { return (mode & S_IWUSR) == 0; }
// Read-only, hidden and system bits that the host keeps beside the mode
// (folders' read-only bit, hidden, system); 0 when none are kept.
DWORD Files_StoredAttributes(const std::string& hostPath);
// Stores those bits; false with errno when the host cannot keep them.
bool Files_StoreAttributes(const std::string& hostPath, DWORD attributes);
// Whether `hostPath` names a read-only file or folder.
bool Files_IsReadOnlyEntry(const std::string& hostPath, const struct stat& st);

// FILETIME: 100 ns units since 1601-01-01 UTC.
FILETIME Files_FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);
// False for a time at or past 2^63 units, which no host time can hold.
bool Files_UnixFromFileTime(const FILETIME& ft, struct timespec* out);

// The folder part of a host path (everything before the last '/').
std::string Files_HostParent(const std::string& hostPath);

}  // namespace pl
