// Searches: folder listings with wildcards, and the storage card search.
//
// A search takes the matching names when it starts and looks at each entry
// when it is handed out, so entries removed meanwhile are passed over.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/files/file_errors.h"
#include "platform/files/file_paths.h"
#include "platform/files/files.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// Lists a folder for the device and hands its entries out one at a time through a search handle.
// FindFirstFileW splits the pattern into folder and name part, maps the folder to the host, and
// ListFolder gathers and sorts the matches. StartSearch then wraps them in a FindSearch, takes the
// first result and puts the object in the handle table. FindNextFileW advances the same cursor
// through NextEntry. The card search feeds a one-entry list into the same machinery, so
// FindNextFileW and FindClose serve both kinds of handle.
constexpr std::u16string_view kWindowsFolderName = u"Windows";

struct FindEntry {
  std::string hostPath;
  std::u16string name;
  EntryPlace place;
};

// `entries` is filled before the handle exists and does not change afterwards; only `next` moves,
// under `lock`.
struct FindSearch : KernelObject {
  std::mutex lock;  // FindNextFileW may come from several threads
  std::vector<FindEntry> entries;
  size_t next = 0;
};

bool IsWildcard(WCHAR c) { return c == u'*' || c == u'?'; }

// * matches any run of characters, ? exactly one; without case.
bool WildcardMatch(std::u16string_view name, std::u16string_view pattern) {
  size_t n = 0, p = 0;
  size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || (pattern[p] != u'*' && FoldCase(pattern[p]) == FoldCase(name[n])))) {
      ++n;
      ++p;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (star != std::u16string_view::npos) {
      // Lets the last * take one more character and tries the rest of the pattern again from
      // there.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

// A final ".*" also matches a name without an extension ("*.*" = all).
bool PatternMatches(std::u16string_view name, std::u16string_view pattern) {
  if (WildcardMatch(name, pattern)) return true;
  // "README" fails "*.*" for want of a dot, then matches once the ".*" is cut off and "*" remains.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         WildcardMatch(name, pattern.substr(0, pattern.size() - 2));
}

// A host name the device can show and open again by that name.
bool IsDeviceName(const std::string& hostName, const std::u16string& name) {
  // The round trip drops host names whose bytes do not survive conversion, since the device could
  // not name them again. A name of MAX_PATH units is refused too, because cFileName needs room for
  // the terminator.
  if (name.empty() || name.size() >= MAX_PATH || Utf16ToUtf8(name) != hostName) return false;
  return std::none_of(name.begin(), name.end(), [](WCHAR c) { return Path_IsForbiddenNameChar(c) || IsWildcard(c); });
}

bool IsLink(const std::string& hostPath) {
  struct stat st{};
  // A failed lstat answers false, so the entry stays in the list; NextEntry looks at it again and
  // passes over it if it is gone.
  return lstat(hostPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Names hidden from a listing of the root: the device's own entries, and a
// host folder that "\Windows\" (the modules' folder) stands in front of.
bool HiddenAtRoot(const std::u16string& name) {
  return Path_IsInternalName(name) || EqualsNoCase(name, kWindowsFolderName);
}

DWORD ListFolder(const HostPath& dir, std::u16string_view pattern, std::vector<FindEntry>* out) {
  DIR* d = opendir(dir.path.c_str());
  if (!d) return errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : Files_ErrorFromErrno(errno);
  while (dirent* e = readdir(d)) {
    const std::string hostName = e->d_name;
    if (hostName == "." || hostName == "..") continue;
    const std::u16string name = Utf8ToUtf16(hostName);
    // The root's hidden names are dropped here, before matching, so no pattern can bring them up.
    if (!IsDeviceName(hostName, name) || (dir.isRoot && HiddenAtRoot(name))) continue;
    if (!PatternMatches(name, pattern)) continue;
    const std::string hostPath = dir.path + "/" + hostName;
    if (IsLink(hostPath)) continue;  // the device never follows a link
    const bool cardMount = dir.isRoot && EqualsNoCase(name, kCardFolderName);
    out->push_back(FindEntry{hostPath, name, EntryPlace{dir.readOnly, cardMount}});
  }
  closedir(d);
  // The host listing never yields this entry, as HiddenAtRoot filters the name, so it is added by
  // hand with the modules' folder as its host path. It must come before the sort to land in its
  // alphabetical place.
  if (dir.isRoot && PatternMatches(kWindowsFolderName, pattern))
    out->push_back(FindEntry{Device_WindowsDir(), std::u16string(kWindowsFolderName), EntryPlace{true, false}});
  std::sort(out->begin(), out->end(), [](const FindEntry& a, const FindEntry& b) {
    return std::lexicographical_compare(a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                                        [](WCHAR x, WCHAR y) { return FoldCase(x) < FoldCase(y); });
  });
  return ERROR_SUCCESS;
}

// The size is split into halves: 0x100000005 bytes gives high 1 and low 5. The id is cut to its
// low 32 bits. Clearing the whole structure first is what terminates cFileName.
void FillFindData(const std::u16string& name, const EntryInfo& info, WIN32_FIND_DATAW* data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = info.attributes;
  data->ftCreationTime = info.creation;
  data->ftLastAccessTime = info.lastAccess;
  data->ftLastWriteTime = info.lastWrite;
  data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(info.size);
  data->dwOID = static_cast<DWORD>(info.id);
  std::copy(name.begin(), name.end(), data->cFileName);  // shorter than MAX_PATH
}

// Hands out the next entry that still exists; false after the last.
bool NextEntry(FindSearch& search, WIN32_FIND_DATAW* data) {
  std::lock_guard<std::mutex> g(search.lock);
  while (search.next < search.entries.size()) {
    // The cursor moves before the entry is examined, so one that has vanished is skipped for good
    // and two threads never get the same entry.
    const FindEntry& e = search.entries[search.next++];
    EntryInfo info;
    if (Files_StatEntry(e.hostPath, e.place, &info)) {
      FillFindData(e.name, info, data);
      return true;
    }
  }
  return false;
}

// Starts a search over `entries`; `emptyError` when none is left.
HANDLE StartSearch(std::vector<FindEntry> entries, WIN32_FIND_DATAW* data, DWORD emptyError) {
  auto search = std::make_shared<FindSearch>();
  search->entries = std::move(entries);
  // The first entry is fetched before a handle is made, so a search without results leaves nothing
  // to close.
  if (!NextEntry(*search, data)) {
    SetLastError(emptyError);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(ERROR_SUCCESS);
  return Handle_Insert(search);
}

// Counterpart of Files_Fail for functions that answer a handle, where failure is
// INVALID_HANDLE_VALUE and not FALSE.
HANDLE FailSearch(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

}  // namespace pl

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW findData) {
  if (!pattern || !findData) return pl::FailSearch(ERROR_INVALID_PARAMETER);
  const std::u16string_view full(pattern);
  // For "\My Documents\*.jpg" the cut is at 13, giving the folder "\My Documents" and the name
  // part "*.jpg". With the cut at 0, or no separator at all, the folder is the root.
  const size_t cut = full.find_last_of(u"\\/");
  const std::u16string_view namePattern = cut == std::u16string_view::npos ? full : full.substr(cut + 1);
  const bool inRoot = cut == std::u16string_view::npos || cut == 0;
  const std::u16string folder = inRoot ? std::u16string(u"\\") : std::u16string(full.substr(0, cut));
  // A pattern ending in a separator names no entry, so it finds nothing rather than listing the
  // folder.
  if (namePattern.empty()) return pl::FailSearch(ERROR_FILE_NOT_FOUND);
  if (std::any_of(namePattern.begin(), namePattern.end(), pl::Path_IsForbiddenNameChar))
    return pl::FailSearch(ERROR_INVALID_NAME);
  pl::HostPath dir;
  // Files_Map has already set the last error, so it is passed on unchanged.
  if (!pl::Files_Map(folder.c_str(), &dir)) return INVALID_HANDLE_VALUE;
  std::vector<pl::FindEntry> entries;
  const DWORD err = pl::ListFolder(dir, namePattern, &entries);
  if (err != ERROR_SUCCESS) return pl::FailSearch(err);
  return pl::StartSearch(std::move(entries), findData, ERROR_FILE_NOT_FOUND);
}

BOOL FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW findData) {
  auto s = pl::Handle_Get<pl::FindSearch>(search);
  if (!s) return pl::Files_Fail(ERROR_INVALID_HANDLE);
  if (!findData) return pl::Files_Fail(ERROR_INVALID_PARAMETER);
  if (!pl::NextEntry(*s, findData)) return pl::Files_Fail(ERROR_NO_MORE_FILES);
  return TRUE;
}

BOOL FindClose(HANDLE search) {
  // The typed lookup comes first so that a handle of another kind, such as an open file, is
  // refused and not removed from the table.
  if (!pl::Handle_Get<pl::FindSearch>(search) || !pl::Handle_Remove(search)) return pl::Files_Fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

HANDLE FindFirstFlashCard(LPWIN32_FIND_DATAW findData) {
  if (!findData) return pl::FailSearch(ERROR_INVALID_PARAMETER);
  if (!pl::Files_CardPresent()) return pl::FailSearch(ERROR_NO_MORE_FILES);
  const std::string hostPath = pl::Files_CardHostPath();
  // The name shown is the last component of the card's host path.
  const std::u16string name = pl::Utf8ToUtf16(hostPath.substr(hostPath.find_last_of('/') + 1));
  std::vector<pl::FindEntry> cards{pl::FindEntry{hostPath, name, pl::EntryPlace{false, true}}};
  return pl::StartSearch(std::move(cards), findData, ERROR_NO_MORE_FILES);
}

BOOL FindNextFlashCard(HANDLE search, LPWIN32_FIND_DATAW findData) { return FindNextFileW(search, findData); }
