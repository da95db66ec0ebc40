/*
 * Thin layer over the file API, with in-place editing of path and text buffers. Paths that are
 * null or empty are turned away before a system call sees them, so no call's result has to explain
 * that case. No state is kept between calls. Folder creation asks the folder query first, which is
 * why an existing folder counts as success.
 */
#include "lumvio/file_helpers.h"

#include "Pixolet/framework/file.h"
#include "Pixolet/framework/plat_string.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr WCHAR kBlank = u' ';
constexpr WCHAR kInvalidNameChars[] = u"/\\:*?<>|\"";

bool IsEmpty(LPCWSTR text) { return !text || !text[0]; }

}  // namespace

BOOL FileExists(LPCWSTR path) { return !IsEmpty(path) && File_Exists(path) ? TRUE : FALSE; }

BOOL FolderExists(LPCWSTR path) {
  if (IsEmpty(path)) return FALSE;
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
}

BOOL CreateFolder(LPCWSTR path) {
  if (IsEmpty(path)) return FALSE;
  if (FolderExists(path)) return TRUE;
  return CreateDirectoryW(path, nullptr);
}

BOOL GetFileInfo(LPCWSTR path, DWORD* size, SYSTEMTIME* lastWrite) {
  if (IsEmpty(path)) return FALSE;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  // 0xFFFFFFFF can also be the true low half of a size, so it means failure only together with a
  // last error.
  BOOL ok = !(low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS);
  FILETIME written{};
  SYSTEMTIME converted{};
  ok = ok && GetFileTime(file, nullptr, nullptr, &written) && FileTimeToSystemTime(&written, &converted);
  // Closed before the result is judged: a failed query leaks no handle and leaves both outs
  // untouched.
  CloseHandle(file);
  if (!ok) return FALSE;
  if (size) *size = low;
  if (lastWrite) *lastWrite = converted;
  return TRUE;
}

void SplitPath(LPCWSTR path, LPWSTR folder, LPWSTR name) {
  if (folder) folder[0] = 0;
  if (name) name[0] = 0;
  if (IsEmpty(path)) return;
  const size_t length = Plat_WcsLen(path);
  if (length >= MAX_PATH) return;
  const WCHAR* last = nullptr;
  for (const WCHAR* p = path; *p; ++p)
    if (*p == u'\\') last = p;
  if (!last) return;
  // For "\a\b.jpg" the last backslash is at index 2, so cut is 3: folder gets "\a\", name gets
  // "b.jpg".
  const size_t cut = static_cast<size_t>(last - path) + 1;
  if (folder) {
    Plat_MemCpy(folder, path, cut * sizeof(WCHAR));
    folder[cut] = 0;
  }
  if (name) Plat_WcsCpy(name, path + cut);
}

BOOL IsInvalidFileNameChar(WCHAR c) {
  for (const WCHAR* p = kInvalidNameChars; *p; ++p)
    if (*p == c) return TRUE;
  return FALSE;
}

BOOL HasInvalidFileNameChar(LPCWSTR text) {
  if (!text) return FALSE;
  for (; *text; ++text)
    if (IsInvalidFileNameChar(*text)) return TRUE;
  return FALSE;
}

BOOL TrimSpaces(LPWSTR text) {
  if (IsEmpty(text)) return FALSE;
  size_t start = 0;
  while (text[start] == kBlank) ++start;
  size_t end = Plat_WcsLen(text);
  while (end > start && text[end - 1] == kBlank) --end;
  const size_t kept = end - start;
  // Source and target overlap, hence a move. With "  ab " start is 2, end 4, and two characters
  // are kept.
  Plat_MemMove(text, text + start, kept * sizeof(WCHAR));
  text[kept] = 0;
  return kept > 0 ? TRUE : FALSE;
}

void RemoveExtension(LPWSTR text) {
  if (IsEmpty(text)) return;
  WCHAR* dot = nullptr;
  // Starting at the second character keeps ".cfg" whole, while "a.b.jpg" becomes "a.b".
  for (WCHAR* p = text + 1; *p; ++p)
    if (*p == u'.') dot = p;
  if (dot) *dot = 0;
}
