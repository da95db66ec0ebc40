// Copies of files that appear at their target complete or not at all:
// the data goes to a hidden file beside the target, reaches the medium,
// and is then renamed onto the target.
//
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/base/types.h"

namespace pl {

// Copies the open file `srcFd` (data, mode, last-access and last-write
// times, stored attributes of `srcPath`) into a new file in the folder of
// `targetPath` and flushes it; its path in `*tempPath`. Answers
// ERROR_SUCCESS or the error; nothing is left behind on failure.
DWORD Files_CopyToTemp(int srcFd, const std::string& srcPath, const std::string& targetPath, std::string* tempPath);
// Renames `tempPath` onto `targetPath`: with `replace` an existing target is
// replaced in one step (ERROR_SHARING_VIOLATION while a handle has it
// open); without, an existing target gives `existsError`. The temporary
// file is removed on failure.
DWORD Files_PlaceTemp(const std::string& tempPath, const std::string& targetPath, bool replace, DWORD existsError);
// Moves a file where rename(2) cannot (another host file system): copies
// it, puts the copy in place, flushes the target's folder and removes the
// source. ERROR_ALREADY_EXISTS for an existing target without `replace`.
DWORD Files_MoveByCopy(const std::string& from, const std::string& to, bool replace);

// rename(2) that fails with EEXIST instead of replacing an existing entry;
// -1 with errno on failure.
int Files_RenameNoReplace(const std::string& from, const std::string& to);

// Flushes a folder, so that renames and removals in it reach the medium.
bool Files_SyncFolder(const std::string& hostDir);

}  // namespace pl
