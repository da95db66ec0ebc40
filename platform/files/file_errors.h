// Host errno values as the device's error codes, in one table.
//
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace pl {

// The device error for a host errno value; ENOENT is ERROR_FILE_NOT_FOUND.
DWORD Files_ErrorFromErrno(int err);
// As Files_ErrorFromErrno, with ENOENT told apart for `hostPath`:
// ERROR_PATH_NOT_FOUND when the folder that would hold it is missing.
DWORD Files_ErrorForPath(int err, const std::string& hostPath);
// ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND for a missing `hostPath`.
DWORD Files_NotFoundError(const std::string& hostPath);

// Sets the last error and answers FALSE, for one-line failure returns.
BOOL Files_Fail(DWORD error);

}  // namespace pl
