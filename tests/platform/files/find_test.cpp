// Searches with wildcards and the storage card search.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/files/files_test_util.h"
#include "tests/support/test_device.h"

using filestest::Host;
using filestest::ListNames;
using filestest::PutFile;
using Names = std::vector<std::string>;

TEST(Find, WildcardsMatchTheLastComponentWithoutCase) {
  // Folders and files are made in one case and searched in another, so both the path and the
  // pattern are matched without case.
  filestest::MakeFolders(u"\\My Documents\\My Pictures\\Album");
  for (const WCHAR* name : {u"IMG00001.jpg", u"img00002.JPG", u"IMG0003.jpg", u"IMG00004.jpeg", u"notes.txt",
                            u"README"}) {
    const std::u16string path = std::u16string(u"\\My Documents\\My Pictures\\") + name;
    PutFile(path.c_str(), "x");
  }
  struct Case {
    const WCHAR* pattern;
    Names names;
  } cases[] = {
      {u"*.jpg", {"IMG00001.jpg", "img00002.JPG", "IMG0003.jpg"}},
      {u"IMG?????.jpg", {"IMG00001.jpg", "img00002.JPG"}},
      {u"img*", {"IMG00001.jpg", "img00002.JPG", "IMG00004.jpeg", "IMG0003.jpg"}},
      {u"*.*", {"Album", "IMG00001.jpg", "img00002.JPG", "IMG00004.jpeg", "IMG0003.jpg", "notes.txt", "README"}},
      {u"*", {"Album", "IMG00001.jpg", "img00002.JPG", "IMG00004.jpeg", "IMG0003.jpg", "notes.txt", "README"}},
      {u"*e*.*", {"IMG00004.jpeg", "notes.txt", "README"}},
      {u"readme", {"README"}},
      {u"?otes.TXT", {"notes.txt"}},
      {u"*.bmp", {}},
      {u"IMG????.jpg", {"IMG0003.jpg"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.pattern));
    const std::u16string pattern = std::u16string(u"\\my documents\\MY PICTURES\\") + c.pattern;
    DWORD error = 0;
    EXPECT_EQ(ListNames(pattern.c_str(), &error), c.names);
    // An empty result has to come with ERROR_FILE_NOT_FOUND, since the folder itself exists in
    // each case.
    EXPECT_EQ(error, static_cast<DWORD>(c.names.empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS));
  }
}

TEST(Find, ReportsEachEntryAsItIs) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Dir", nullptr));
  PutFile(u"\\Dir\\data.bin", std::string(1234, 'd'));
  ASSERT_TRUE(CreateDirectoryW(u"\\Dir\\Sub", nullptr));
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Dir\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pl::Utf16ToUtf8(data.cFileName), "data.bin");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_EQ(data.nFileSizeLow, 1234u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // The open handle gives a second source for the write time, which both halves of the search's
  // answer must match.
  HANDLE file = CreateFileW(u"\\Dir\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
  EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, written.dwLowDateTime);
  EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, written.dwHighDateTime);
  // A search is not a file, and a file is not a search.
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(FindNextFileW(file, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Closing still succeeds, so the two refused calls left the file handle intact.
  EXPECT_TRUE(CloseHandle(file));

  // The search goes on at its second entry, undisturbed by the calls made with the other handle.
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(pl::Utf16ToUtf8(data.cFileName), "Sub");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(data.nFileSizeLow, 0u);
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  // A search that has run out still owns its handle and must be closed; closing it a second time
  // fails.
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindClose(search));
}

TEST(Find, PassesOverEntriesRemovedDuringTheSearch) {
  PutFile(u"\\a.txt", "a");
  PutFile(u"\\b.txt", "b");
  PutFile(u"\\c.txt", "c");
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\*.txt", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pl::Utf16ToUtf8(data.cFileName), "a.txt");
  // Deleted while the search stands on a.txt, so b.txt was there when the search began but had not
  // been reported yet. The next step has to yield c.txt, not a stale entry or an error.
  ASSERT_TRUE(DeleteFileW(u"\\b.txt"));
  ASSERT_TRUE(FindNextFileW(search, &data));
  EXPECT_EQ(pl::Utf16ToUtf8(data.cFileName), "c.txt");
  FindClose(search);
}

TEST(Find, FailuresNameTheirCause) {
  PutFile(u"\\file.txt", "f");
  // A file used as a folder counts as a missing path, like a folder that does not exist. The bare
  // root leaves no last component to match, so it finds nothing. A forbidden character and a climb
  // above the root each have their own code, apart from "not found".
  struct Case {
    const WCHAR* pattern;
    DWORD error;
  } cases[] = {
      {u"\\Missing\\*.*", ERROR_PATH_NOT_FOUND},
      {u"\\file.txt\\*", ERROR_PATH_NOT_FOUND},
      {u"\\*.none", ERROR_FILE_NOT_FOUND},
      {u"\\", ERROR_FILE_NOT_FOUND},
      {u"\\a|b", ERROR_INVALID_NAME},
      {u"\\..\\*", ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.pattern));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW(c.pattern, &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(Find, RootShowsWindowsAndHidesWhatTheDeviceCannotReach) {
  PutFile(u"\\a.txt", "a");
  // Both entries are made on the host, beside the API: a link that leads out of the device root,
  // and a name with a colon, which a device path cannot hold.
  ASSERT_EQ(symlink("/etc", Host("link").c_str()), 0);
  testdev::WriteHostFile(Host("bad:name"), "x");
  // The exact list relies on a root without leftovers from other tests. Neither host entry may
  // appear, while My Documents and Windows do without being made here.
  EXPECT_EQ(ListNames(u"\\*"), (Names{"a.txt", "My Documents", "Windows"}));
  EXPECT_EQ(ListNames(u"\\windows"), (Names{"Windows"}));
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(u"\\Windows\\platform.dll", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // Only the read-only bit is compared, so other attributes of the file do not matter.
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  FindClose(search);
}

TEST(FlashCard, SearchFindsTheCardOnlyWhenInserted) {
  WIN32_FIND_DATAW data;
  // Clears the last error, so the code checked below must have been set by the search and not left
  // over from an earlier call.
  SetLastError(0);
  EXPECT_EQ(FindFirstFlashCard(&data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));

  // The same call that failed above now succeeds, so the search follows the card's present state.
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  HANDLE search = FindFirstFlashCard(&data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(pl::Utf16ToUtf8(data.cFileName), "Storage Card");
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
  // There is one card at most, so the second step ends the search. The handle is an ordinary
  // search handle and is closed with FindClose.
  EXPECT_FALSE(FindNextFlashCard(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  // The card's folder shows the same way in the root.
  search = FindFirstFileW(u"\\Storage*", &data);
  // TEMPORARY beside DIRECTORY is what marks the card, so a program that lists the root can tell
  // it from a plain folder.
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
  FindClose(search);

  // Taking the card out must bring back the first answer, which shows that nothing of the earlier
  // search is remembered.
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  EXPECT_EQ(FindFirstFlashCard(&data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
}
