// The device: a host folder (DEVICE_ROOT, default ./device) that holds the
// device's files, its registry database and a private folder for the state
// that all processes of the device share. "\Windows\" is the folder of the
// built programs and modules.
//
// Internal to the platform library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/types.h"

namespace pl {

// Absolute host path of the device root; created on first use.
const std::string& Device_Root();
// Host folder for named kernel objects, window lookup and device settings.
// CE paths never reach it.
const std::string& Device_PrivateDir();
// Host folder that the device sees as "\Windows\": the folder this library
// was loaded from.
const std::string& Device_WindowsDir();

// Name of the private folder inside the device root.
inline constexpr std::string_view kPrivateDirName = ".platform";

struct HostPath {
  std::string path;       // host path, existing components in their stored case
  bool readOnly = false;  // inside "\Windows\"
  bool isRoot = false;    // the CE path names the root folder itself
};

// Maps an absolute CE path ("\My Documents\x.jpg"; '/' is accepted as a
// separator too) to a host path. Components are matched without case
// against what exists; the rest are taken as given. Returns ERROR_SUCCESS,
// or ERROR_ACCESS_DENIED for a path that would leave the device ("..",
// symbolic links, the private folder, the registry database),
// ERROR_INVALID_NAME for characters a
// device file name cannot hold, ERROR_PATH_NOT_FOUND for an empty path, or
// ERROR_FILENAME_EXCED_RANGE past MAX_PATH.
DWORD Path_ToHost(const WCHAR* cePath, HostPath* out);

// The components of a device path ('\\' or '/' separated), without empty
// and "." components.
std::vector<std::u16string_view> Path_Parts(std::u16string_view path);
// Characters no device file name holds (control characters and <>:"|);
// the wildcards * and ? are left to the caller.
bool Path_IsForbiddenNameChar(WCHAR c);

// True for the names of the device root's entries that are not files of
// the device: the private folder and the registry database.
bool Path_IsInternalName(std::u16string_view name);

// The CE path of a host path inside the device root or the "\Windows\"
// folder; empty when it is outside both.
std::u16string Path_FromHost(std::string_view hostPath);

}  // namespace pl
