// Where the file of a module or program named by the system is, and the
// name the system sees for a file of the host.
//
// Internal to the platform library.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/types.h"

namespace pl {

// The CE path that `name` stands for: a bare file name is in "\Windows\",
// a name with a separator is a path from the device root. A file name
// without extension gets `defaultExt` (".dll"); a trailing '.' is dropped.
std::u16string ModuleName_CePath(std::u16string_view name, std::u16string_view defaultExt);

// Finds the regular file that `name` (as above) names and answers its
// canonical host path. Returns ERROR_SUCCESS, ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED (a path that would leave the device, a folder, a
// file that may not be read), ERROR_INVALID_PARAMETER (NULL or empty) or
// another error of Path_ToHost.
DWORD ModuleName_FindFile(const WCHAR* name, std::u16string_view defaultExt, std::string* hostPath);

// What GetModuleFileNameW answers for a file of the host: its device path,
// or the host path unchanged when the file is outside the device.
std::u16string ModuleName_ForHostPath(const std::string& hostPath);

// The file-name part of a path with '\' or '/' separators.
std::u16string_view ModuleName_FileName(std::u16string_view path);

}  // namespace pl
