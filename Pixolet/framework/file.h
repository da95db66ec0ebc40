// File-system helpers of the library.
#pragma once

#include <cstdint>

#include "platform/base/types.h"

// 1 when `path` names an existing file that is not a folder, else 0.
int32_t File_Exists(const WCHAR* path);
// Non-zero when the file was deleted.
int32_t File_Delete(const WCHAR* path);
// Renames `from` to `to`; fails (0) when `to` exists. Non-zero on success.
int32_t File_Move(const WCHAR* from, const WCHAR* to);
