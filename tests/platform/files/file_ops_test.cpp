// Moves, copies, folders and attributes by name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files/file_copy.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/files/files_test_util.h"
#include "tests/support/test_device.h"

namespace fs = std::filesystem;
using filestest::GetFile;
using filestest::Host;
using filestest::ListNames;
using filestest::PutFile;

namespace {

// Must match the text GetFile returns for a file it cannot open, since the tests compare against
// it to prove that a name is gone. A file that held these very characters would look the same.
constexpr const char* kMissing = "<cannot open>";

// Looks the path up as a search without wildcards, so no file handle is opened and a read-only
// file can be asked too. Answers 0 when nothing is found, so two missing files would compare as
// equal; the tests check the content of the target first. Only the low 32 bits of the time are
// compared.
DWORD WriteTimeLow(const WCHAR* path) {
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileW(path, &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  return data.ftLastWriteTime.dwLowDateTime;
}

}  // namespace

TEST(Move, OntoAnExistingTargetFailsAndKeepsBoth) {
  PutFile(u"\\a.txt", "a");
  PutFile(u"\\b.txt", "b");
  // The target is spelled B.TXT while the file is b.txt, so the clash has to be found without
  // regard to case.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\B.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Flags of 0 give MoveFileExW the same rule as MoveFileW: an existing target is an error.
  EXPECT_FALSE(MoveFileExW(u"\\a.txt", u"\\b.txt", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFile(u"\\a.txt"), "a");
  EXPECT_EQ(GetFile(u"\\b.txt"), "b");
}

TEST(Move, ReplaceExistingPutsTheNewFileInPlace) {
  PutFile(u"\\photo.jpg.tmp", "new");
  PutFile(u"\\photo.jpg", "old");
  ASSERT_TRUE(MoveFileExW(u"\\photo.jpg.tmp", u"\\photo.jpg", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetFile(u"\\photo.jpg"), "new");
  // A copy that left its source behind would pass the check above; this one proves the old name is
  // gone.
  EXPECT_EQ(GetFile(u"\\photo.jpg.tmp"), kMissing);
  // The flag also moves onto a free name.
  ASSERT_TRUE(MoveFileExW(u"\\photo.jpg", u"\\final.jpg", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetFile(u"\\final.jpg"), "new");
}

TEST(Move, RenamesFoldersAndChangesCase) {
  filestest::MakeFolders(u"\\Album\\Inner");
  PutFile(u"\\Album\\Inner\\p.jpg", "p");
  // The source is given as \album although the folder was made as \Album. The file two levels down
  // must then be reachable through the new name, which shows that the whole tree moved.
  ASSERT_TRUE(MoveFileW(u"\\album", u"\\Trip"));
  EXPECT_EQ(GetFile(u"\\Trip\\Inner\\p.jpg"), "p");
  EXPECT_EQ(GetFileAttributesW(u"\\Album"), INVALID_FILE_ATTRIBUTES);
  // A name that differs in case only renames the entry to that spelling.
  ASSERT_TRUE(MoveFileW(u"\\Trip\\Inner\\p.jpg", u"\\trip\\inner\\P.JPG"));
  // Opening the file would succeed with either spelling, so the stored name is read back through a
  // search, which yields it exactly as kept.
  EXPECT_EQ(ListNames(u"\\Trip\\Inner\\*"), std::vector<std::string>{"P.JPG"});
  ASSERT_TRUE(MoveFileW(u"\\Trip", u"\\TRIP"));
  // Asks the host directly, because a lookup through the API ignores case and could not tell TRIP
  // from Trip.
  EXPECT_TRUE(fs::is_directory(Host("TRIP")));
}

TEST(Move, RefusesWhatCannotBeReplaced) {
  PutFile(u"\\file.txt", "f");
  PutFile(u"\\ro.txt", "ro");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateDirectoryW(u"\\Dir", nullptr));
  // The folder target is empty on purpose, so the refusal in the second row cannot come from
  // content that would be lost.
  ASSERT_TRUE(CreateDirectoryW(u"\\Empty", nullptr));
  // Each row breaks one rule. ERROR_FILE_NOT_FOUND means that only the last component is missing,
  // while ERROR_PATH_NOT_FOUND means that a folder on the way is: \missing.txt gives the first,
  // \Nowhere\missing.txt the second. A missing folder in the target also gives the second.
  struct Case {
    const WCHAR* from;
    const WCHAR* to;
    DWORD flags;
    DWORD error;
  } cases[] = {
      {u"\\file.txt", u"\\Dir", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Dir", u"\\Empty", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},  // folders are never replaced
      {u"\\file.txt", u"\\ro.txt", MOVEFILE_REPLACE_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\missing.txt", u"\\x.txt", 0, ERROR_FILE_NOT_FOUND},
      {u"\\Nowhere\\missing.txt", u"\\x.txt", 0, ERROR_PATH_NOT_FOUND},
      {u"\\file.txt", u"\\Nowhere\\x.txt", 0, ERROR_PATH_NOT_FOUND},
      {u"\\file.txt", u"\\x.txt", MOVEFILE_DELAY_UNTIL_REBOOT, ERROR_NOT_SUPPORTED},
      {u"\\file.txt", u"\\x.txt", 0x100, ERROR_INVALID_PARAMETER},
      {u"\\", u"\\x", 0, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    // The row number comes from the distance to the start of the array, so c has to stay a
    // reference; the address of a copy would give a meaningless number.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_FALSE(MoveFileExW(c.from, c.to, c.flags));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // All rows share these files, so a refused move that still changed something would show here.
  EXPECT_EQ(GetFile(u"\\file.txt"), "f");
  EXPECT_EQ(GetFile(u"\\ro.txt"), "ro");
  EXPECT_TRUE(fs::is_directory(Host("Empty")));
}

// The path a move takes when rename(2) cannot cross host file systems.
TEST(Move, ByCopyKeepsDataModeAndTimes) {
  // Calls the copying path directly with host paths, so the test needs no second file system. The
  // function answers the error code itself, which is why GetLastError is not asked.
  PutFile(u"\\src.bin", std::string(100000, 'd'));
  ASSERT_TRUE(SetFileAttributesW(u"\\src.bin", FILE_ATTRIBUTE_READONLY));
  // Has to be read before the move, because the source no longer exists afterwards.
  const DWORD written = WriteTimeLow(u"\\src.bin");
  PutFile(u"\\dst.bin", "old");
  // With false as the last argument an existing target stops the move before its content is
  // touched; the same call with true then replaces it.
  EXPECT_EQ(pl::Files_MoveByCopy(Host("src.bin"), Host("dst.bin"), false), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFile(u"\\dst.bin"), "old");
  ASSERT_EQ(pl::Files_MoveByCopy(Host("src.bin"), Host("dst.bin"), true), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(GetFile(u"\\dst.bin"), std::string(100000, 'd'));
  EXPECT_EQ(GetFile(u"\\src.bin"), kMissing);
  // The attribute was set on the source only, and dst.bin was written without it, so it must have
  // come across with the move.
  EXPECT_EQ(GetFileAttributesW(u"\\dst.bin") & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(WriteTimeLow(u"\\dst.bin"), written);
  EXPECT_EQ(ListNames(u"\\*.bin"), std::vector<std::string>{"dst.bin"});  // no temporary file left
}

TEST(Copy, FailIfExistsKeepsTheTarget) {
  PutFile(u"\\a.txt", "a");
  PutFile(u"\\b.txt", "b");
  EXPECT_FALSE(CopyFileW(u"\\a.txt", u"\\B.txt", TRUE));
  // A copy reports ERROR_FILE_EXISTS here, whereas a move onto an existing name reports
  // ERROR_ALREADY_EXISTS. Callers that tell the two apart depend on this.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(GetFile(u"\\b.txt"), "b");
  ASSERT_TRUE(CopyFileW(u"\\a.txt", u"\\b.txt", FALSE));
  EXPECT_EQ(GetFile(u"\\b.txt"), "a");
  // TRUE refuses only a name that is taken; a free one is created as usual.
  ASSERT_TRUE(CopyFileW(u"\\a.txt", u"\\c.txt", TRUE));
  EXPECT_EQ(GetFile(u"\\c.txt"), "a");
  EXPECT_EQ(GetFile(u"\\a.txt"), "a");
}

TEST(Copy, CarriesAttributesAndWriteTime) {
  PutFile(u"\\orig.jpg", std::string(70000, 'j'));
  ASSERT_TRUE(SetFileAttributesW(u"\\orig.jpg", FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CopyFileW(u"\\orig.jpg", u"\\copy.jpg", TRUE));
  EXPECT_EQ(GetFile(u"\\copy.jpg"), std::string(70000, 'j'));
  // ARCHIVE is expected although the source was only given READONLY, because a file reports that
  // bit whatever was set.
  EXPECT_EQ(GetFileAttributesW(u"\\copy.jpg"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // The content check above has shown that the copy exists, so this cannot pass by comparing two
  // zeros from failed searches.
  EXPECT_EQ(WriteTimeLow(u"\\copy.jpg"), WriteTimeLow(u"\\orig.jpg"));
  // A read-only target is not overwritten.
  EXPECT_FALSE(CopyFileW(u"\\orig.jpg", u"\\copy.jpg", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Copy, RefusesFoldersMissingFilesAndItself) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Dir", nullptr));
  PutFile(u"\\a.txt", "a");
  // Every row passes FALSE, so none of the refusals can be put down to failIfExists. The last row
  // names one file in two spellings and has to be recognised as a copy onto itself.
  struct Case {
    const WCHAR* from;
    const WCHAR* to;
    BOOL failIfExists;
    DWORD error;
  } cases[] = {
      {u"\\Dir", u"\\x", FALSE, ERROR_ACCESS_DENIED},
      {u"\\a.txt", u"\\Dir", FALSE, ERROR_ACCESS_DENIED},
      {u"\\missing.txt", u"\\x", FALSE, ERROR_FILE_NOT_FOUND},
      {u"\\a.txt", u"\\Nowhere\\x", FALSE, ERROR_PATH_NOT_FOUND},
      {u"\\a.txt", u"\\A.TXT", FALSE, ERROR_SHARING_VIOLATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_FALSE(CopyFileW(c.from, c.to, c.failIfExists));
    EXPECT_EQ(GetLastError(), c.error);
  }
  // Had the copy onto itself opened its target for replacement first, the file would now be empty.
  EXPECT_EQ(GetFile(u"\\a.txt"), "a");
}

// The steps build on each other: the folder is made, filled, refused for removal, emptied and at
// last removed.
TEST(Folders, CreateAndRemove) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Projects", nullptr));
  EXPECT_FALSE(CreateDirectoryW(u"\\projects", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Only the last component is created. \A does not exist, so \A\B fails rather than making both.
  EXPECT_FALSE(CreateDirectoryW(u"\\A\\B", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\Projects"), FILE_ATTRIBUTE_DIRECTORY);

  // The file serves two checks: it keeps the folder from being removed, and it is itself a target
  // that RemoveDirectoryW must refuse as no folder.
  PutFile(u"\\Projects\\x.txt", "x");
  EXPECT_FALSE(RemoveDirectoryW(u"\\Projects"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_FALSE(RemoveDirectoryW(u"\\Projects\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(DeleteFileW(u"\\Projects"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(RemoveDirectoryW(u"\\"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

  // The delete uses another case for both components, and it must succeed for the removal below to
  // find the folder empty.
  ASSERT_TRUE(DeleteFileW(u"\\PROJECTS\\X.TXT"));
  EXPECT_FALSE(DeleteFileW(u"\\Projects\\x.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_TRUE(RemoveDirectoryW(u"\\Projects"));
  EXPECT_FALSE(fs::exists(Host("Projects")));
  EXPECT_FALSE(RemoveDirectoryW(u"\\Projects"));
  // The parent of \Projects is the root, which exists, so only the last component is missing and
  // the code is not ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Attributes, ReadOnlyProtectsTheFile) {
  PutFile(u"\\ro.txt", "ro");
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE);
  ASSERT_TRUE(SetFileAttributesW(u"\\RO.TXT", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);
  // The attribute is checked at open time: asking for write access fails even though the file
  // exists and nobody else has it open.
  EXPECT_EQ(CreateFileW(u"\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(DeleteFileW(u"\\ro.txt"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // NORMAL clears the read-only bit but leaves ARCHIVE reported. Without this step the delete
  // below would be refused like the one above.
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(u"\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_TRUE(DeleteFileW(u"\\ro.txt"));

  EXPECT_FALSE(SetFileAttributesW(u"\\missing.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\Nowhere\\missing.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // \x does not exist, yet the error is about the parameter, so the flags are judged before the
  // name is looked up.
  EXPECT_FALSE(SetFileAttributesW(u"\\x", FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(Attributes, HiddenSystemAndReadOnlyFoldersAreKept) {
  PutFile(u"\\h.txt", "h");
  ASSERT_TRUE(CreateDirectoryW(u"\\Dir", nullptr));
  // These bits rest on extended attributes of the host. Only ERROR_NOT_SUPPORTED leads to a skip;
  // another error fails the test instead of hiding behind it.
  if (!SetFileAttributesW(u"\\h.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    GTEST_SKIP() << "the host file system keeps no extended attributes";
  }
  EXPECT_EQ(GetFileAttributesW(u"\\h.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(CopyFileW(u"\\h.txt", u"\\h2.txt", TRUE));
  EXPECT_EQ(GetFileAttributesW(u"\\h2.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  ASSERT_TRUE(SetFileAttributesW(u"\\Dir", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(u"\\Dir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(RemoveDirectoryW(u"\\Dir"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // 0 clears the read-only bit just as NORMAL does for a file, and the removal refused above now
  // goes through.
  ASSERT_TRUE(SetFileAttributesW(u"\\Dir", 0));
  EXPECT_TRUE(RemoveDirectoryW(u"\\Dir"));
}
