// Small file, path and text helpers of the program. Paths are device paths
// of at most MAX_PATH - 1 characters; texts are terminated wide strings.
#pragma once

#include "platform/base/types.h"

// TRUE for a non-empty path that names an existing file (not a folder).
BOOL FileExists(LPCWSTR path);
// TRUE for a non-empty path that names an existing folder.
BOOL FolderExists(LPCWSTR path);
// TRUE when the folder exists or was created (one level only); FALSE for an
// empty path or when a file of that name is in the way.
BOOL CreateFolder(LPCWSTR path);
// The low 32 bits of the file's size and its last-write time as UTC (no
// conversion to local time). Either out may be NULL. TRUE when the file
// could be opened and both were read.
BOOL GetFileInfo(LPCWSTR path, DWORD* size, SYSTEMTIME* lastWrite);
// Splits at the last backslash: `folder` (MAX_PATH characters) receives
// everything up to and including it, `name` (MAX_PATH characters)
// everything after it. Without a backslash, for an empty path or for one
// of MAX_PATH characters or more, both are emptied. Either out may be
// NULL.
void SplitPath(LPCWSTR path, LPWSTR folder, LPWSTR name);
// TRUE for the nine characters no file name may hold: / \ : * ? < > | and
// the double quote.
BOOL IsInvalidFileNameChar(WCHAR c);
// TRUE when the text holds one of the characters above.
BOOL HasInvalidFileNameChar(LPCWSTR text);
// Removes leading and trailing blanks (code 32 only) in place. FALSE for
// an empty text, and FALSE with the text emptied when only blanks remain.
BOOL TrimSpaces(LPWSTR text);
// Cuts the text at its last '.' unless that is its first character.
void RemoveExtension(LPWSTR text);
