// The small file, path and text helpers.
#include "lumvio/file_helpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base/utf.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

// Runs the path, text and file helpers over ordinary and edge inputs. The text helpers change the
// caller's buffer in place, so each literal is first copied into an array; the file helpers work
// on the device's file system, where the tests first put the files they ask about.
TEST(LumvioFileHelpers, SplitPath) {
  const struct {
    const char16_t* path;
    const char16_t* folder;
    const char16_t* name;
  } cases[] = {
      {u"\\My Documents\\My Pictures\\Image_00001.jpg", u"\\My Documents\\My Pictures\\", u"Image_00001.jpg"},
      {u"\\a.jpg", u"\\", u"a.jpg"},
      {u"\\folder\\", u"\\folder\\", u""},
      {u"a.jpg", u"", u""},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    // The filler shows that an empty result was really written and not just left over.
    WCHAR folder[MAX_PATH] = u"x";
    WCHAR name[MAX_PATH] = u"y";
    SplitPath(c.path, folder, name);
    EXPECT_EQ(std::u16string(folder), c.folder) << pl::Utf16ToUtf8(c.path);
    EXPECT_EQ(std::u16string(name), c.name) << pl::Utf16ToUtf8(c.path);
  }
  WCHAR name[MAX_PATH];
  SplitPath(u"\\a\\b", nullptr, name);
  EXPECT_EQ(std::u16string(name), u"b");
  // One backslash and MAX_PATH letters do not fit a MAX_PATH buffer. Both outputs are then emptied
  // instead of cut, including the "b" that `name` still holds.
  const std::u16string tooLong = u"\\" + std::u16string(MAX_PATH, u'n');
  WCHAR folder[MAX_PATH] = u"x";
  SplitPath(tooLong.c_str(), folder, name);
  EXPECT_EQ(folder[0], 0);
  EXPECT_EQ(name[0], 0);
}

TEST(LumvioFileHelpers, TrimSpaces) {
  const struct {
    const char16_t* text;
    // Tells whether any text is left after trimming; blanks inside the text stay.
    bool kept;
    const char16_t* trimmed;
  } cases[] = {
      {u"  Pic ", true, u"Pic"}, {u"Pic", true, u"Pic"}, {u"a b", true, u"a b"},
      {u"   ", false, u""},      {u"", false, u""},      {u"\tx\t", true, u"\tx\t"},  // blanks only
  };
  for (const auto& c : cases) {
    WCHAR text[32];
    // copy() adds no terminator, so the next line does. It goes at the full length, so a text in
    // the table may have at most 31 characters.
    std::u16string(c.text).copy(text, 31);
    text[std::u16string(c.text).size()] = 0;
    EXPECT_EQ(TrimSpaces(text), c.kept ? TRUE : FALSE) << pl::Utf16ToUtf8(c.text);
    EXPECT_EQ(std::u16string(text), c.trimmed);
  }
  EXPECT_FALSE(TrimSpaces(nullptr));
}

TEST(LumvioFileHelpers, RemoveExtension) {
  const struct {
    const char16_t* text;
    // Only the last dot counts, and a dot at the very start begins no extension, so ".profile"
    // stays whole.
    const char16_t* cut;
  } cases[] = {{u"Image_00001.jpg", u"Image_00001"},
               {u"a.b.c", u"a.b"},
               {u".profile", u".profile"},
               {u"none", u"none"},
               {u"", u""}};
  for (const auto& c : cases) {
    WCHAR text[32];
    std::u16string(c.text).copy(text, 31);
    text[std::u16string(c.text).size()] = 0;
    RemoveExtension(text);
    EXPECT_EQ(std::u16string(text), c.cut);
  }
}

TEST(LumvioFileHelpers, InvalidFileNameCharacters) {
  for (char16_t c : std::u16string(u"/\\:*?<>|\"")) EXPECT_TRUE(IsInvalidFileNameChar(c)) << char(c);
  for (char16_t c : std::u16string(u"aZ0 _-.()#'")) EXPECT_FALSE(IsInvalidFileNameChar(c)) << char(c);
  // The terminator is not counted as an invalid character.
  EXPECT_FALSE(IsInvalidFileNameChar(0));
  EXPECT_TRUE(HasInvalidFileNameChar(u"a?b"));
  EXPECT_FALSE(HasInvalidFileNameChar(u"Image_"));
}

TEST(LumvioFileHelpers, FilesAndFolders) {
  lumtest::Touch(u"\\My Documents\\f.jpg");
  EXPECT_TRUE(FileExists(u"\\My Documents\\f.jpg"));
  // A folder is not a file here, and the reverse holds for FolderExists, which also takes a
  // trailing backslash.
  EXPECT_FALSE(FileExists(u"\\My Documents"));
  EXPECT_FALSE(FileExists(u""));
  EXPECT_FALSE(FileExists(nullptr));
  EXPECT_TRUE(FolderExists(u"\\My Documents\\"));
  EXPECT_FALSE(FolderExists(u"\\My Documents\\f.jpg"));
  EXPECT_FALSE(FolderExists(u""));

  // TRUE means that the folder is there afterwards, not that this call made it.
  EXPECT_TRUE(CreateFolder(u"\\New"));
  EXPECT_TRUE(FolderExists(u"\\New"));
  EXPECT_TRUE(CreateFolder(u"\\New"));                   // exists already
  EXPECT_FALSE(CreateFolder(u"\\Missing\\Deeper"));      // one level only
  EXPECT_FALSE(CreateFolder(u"\\My Documents\\f.jpg"));  // a file is in the way
  EXPECT_FALSE(CreateFolder(u""));
}

TEST(LumvioFileHelpers, FileInfo) {
  testdev::WriteHostFile(lumtest::HostPath(u"\\My Documents\\five.jpg"), "12345");
  HANDLE h = CreateFileW(u"\\My Documents\\five.jpg", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The third value is the day of the week, which the conversion ignores; the day of the month is
  // the 3 after it.
  SYSTEMTIME when = {2006, 8, 0, 3, 9, 5, 7, 0};
  FILETIME stamp{};
  ASSERT_TRUE(SystemTimeToFileTime(&when, &stamp));
  // The null arguments leave the creation and access times as they are, so only the last write
  // time is set.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &stamp));
  CloseHandle(h);

  DWORD size = 0;
  SYSTEMTIME written{};
  ASSERT_TRUE(GetFileInfo(u"\\My Documents\\five.jpg", &size, &written));
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(written.wYear, 2006);
  EXPECT_EQ(written.wMonth, 8);
  EXPECT_EQ(written.wDay, 3);
  EXPECT_EQ(written.wHour, 9);  // as stored, not moved to local time
  EXPECT_EQ(written.wMinute, 5);
  EXPECT_EQ(written.wSecond, 7);
  // Either output may be left out, so with both null the call only tells whether the file can be
  // found.
  EXPECT_TRUE(GetFileInfo(u"\\My Documents\\five.jpg", nullptr, nullptr));
  EXPECT_FALSE(GetFileInfo(u"\\My Documents\\none.jpg", &size, &written));
  EXPECT_FALSE(GetFileInfo(nullptr, &size, nullptr));
}
