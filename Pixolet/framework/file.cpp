/*
 * Null-checked wrappers over the platform's wide-character file calls that reduce each result to 1
 * or 0, a null path giving 0.
 */
#include "Pixolet/framework/file.h"

#include "platform/files/files.h"

int32_t File_Exists(const WCHAR* path) {
  if (!path) return 0;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int32_t File_Delete(const WCHAR* path) { return path && DeleteFileW(path) ? 1 : 0; }

int32_t File_Move(const WCHAR* from, const WCHAR* to) { return from && to && MoveFileW(from, to) ? 1 : 0; }
