// Paths, CreateFileW dispositions, I/O on handles and share modes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/devctl/devctl.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/files/files_test_util.h"
#include "tests/support/test_device.h"

namespace fs = std::filesystem;
using filestest::GetFile;
using filestest::Host;
using filestest::PutFile;

namespace {

// Drives the device's file calls through Win32 names and compares the results with the host files
// behind them. PutFile and GetFile work on device paths, while Host turns a device path into the
// host's, so a test can prepare or inspect a file from either side. Many tests are tables of cases
// run through one loop that checks the result and the last error together. A marker value is put
// into the last error where a leftover code could otherwise pass for a fresh one. The final test
// repeats the sharing rules between two processes.
constexpr DWORD kUntouched = 0xDEADu;  // a last error no call sets
constexpr DWORD kRW = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Fixes the arguments that play no part in these tests: no security attributes, normal file
// attributes, no template file.
HANDLE Open(const WCHAR* path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// 2000-01-01 00:00:00 UTC as a FILETIME, and as Unix seconds.
constexpr uint64_t kY2kFileTime = 125911584000000000ULL;
// FILETIME counts 100 ns ticks from 1601, which is 11644473600 s before the Unix epoch: (946684800
// + 11644473600) * 10000000 = 125911584000000000.
constexpr time_t kY2kUnix = 946684800;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Ticks(const FILETIME& ft) { return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime; }

}  // namespace

TEST(FilePaths, NamesMatchWithoutCase) {
  PutFile(u"\\My Documents\\A.TXT", "abc");
  EXPECT_TRUE(fs::exists(Host("My Documents/A.TXT")));
  EXPECT_EQ(GetFile(u"\\my documents\\a.txt"), "abc");
  EXPECT_EQ(GetFile(u"/MY DOCUMENTS/a.Txt"), "abc");
  // Another spelling names the same file, so it already exists.
  EXPECT_EQ(Open(u"\\my documents\\a.txt", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  // CREATE_NEW goes by the same caseless match as reading, so no second file differing only in
  // case can appear.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST(FilePaths, EscapesFromTheDeviceAreRefused) {
  // A link inside the device's root that leads out of it on the host.
  ASSERT_EQ(symlink("/tmp", Host("out").c_str()), 0);
  ASSERT_TRUE(CreateDirectoryW(u"\\In", nullptr));
  // In turn: straight above the root, above the root by way of an existing folder, through the
  // host link, and into the .platform folder.
  const WCHAR* paths[] = {u"\\..\\escaped.txt", u"\\In\\..\\..\\escaped.txt", u"\\out\\escaped.txt",
                          u"\\.platform\\escaped.txt"};
  for (const WCHAR* path : paths) {
    // Reports the index within the table, worked out from the element's address.
    SCOPED_TRACE(testing::Message() << "path " << (&path - paths));
    EXPECT_EQ(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(GetFileAttributesW(path), INVALID_FILE_ATTRIBUTES);
    EXPECT_FALSE(CreateDirectoryW(path, nullptr));
  }
  // Looks on the host where the escapes would have landed, since a refusal must come before
  // anything is created.
  EXPECT_FALSE(fs::exists("/tmp/escaped.txt"));
  EXPECT_FALSE(fs::exists(testdev::Root() + "/../escaped.txt"));
}

TEST(FilePaths, NothingInWindowsCanChange) {
  PutFile(u"\\a.txt", "a");
  const WCHAR* module = u"\\Windows\\platform.dll";
  // Each entry returns true if its change went through. Two of them ask for read access only:
  // OPEN_ALWAYS would still create a file and CREATE_ALWAYS would still empty one, so the
  // disposition counts as a change too.
  const std::function<bool()> changes[] = {
      [] { return Open(u"\\Windows\\new.txt", GENERIC_WRITE, 0, CREATE_NEW) != INVALID_HANDLE_VALUE; },
      [] { return Open(u"\\Windows\\new.txt", GENERIC_READ, 0, OPEN_ALWAYS) != INVALID_HANDLE_VALUE; },
      [=] { return Open(module, GENERIC_WRITE, kShareAll, OPEN_EXISTING) != INVALID_HANDLE_VALUE; },
      [=] { return Open(module, GENERIC_READ, kShareAll, CREATE_ALWAYS) != INVALID_HANDLE_VALUE; },
      [=] { return DeleteFileW(module) != FALSE; },
      [=] { return SetFileAttributesW(module, FILE_ATTRIBUTE_NORMAL) != FALSE; },
      [=] { return MoveFileW(module, u"\\p.dll") != FALSE; },
      [] { return MoveFileW(u"\\a.txt", u"\\Windows\\a.txt") != FALSE; },
      [] { return CopyFileW(u"\\a.txt", u"\\WINDOWS\\a.txt", FALSE) != FALSE; },
      [] { return CreateDirectoryW(u"\\Windows\\Sub", nullptr) != FALSE; },
      [] { return RemoveDirectoryW(u"\\Windows") != FALSE; },
  };
  for (size_t i = 0; i < std::size(changes); ++i) {
    // Without the marker, the access error left by the previous entry would satisfy the check for
    // this one.
    SetLastError(kUntouched);
    EXPECT_FALSE(changes[i]()) << "change " << i;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "change " << i;
  }
  EXPECT_FALSE(fs::exists(testdev::WindowsDir() + "/new.txt"));
  EXPECT_EQ(GetFileAttributesW(module) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  // Reading and copying out are allowed.
  EXPECT_NE(GetFile(module), "<cannot open>");
  // TRUE forbids overwriting; the target is new and lies outside Windows, so the copy goes
  // through.
  EXPECT_TRUE(CopyFileW(module, u"\\copy.dll", TRUE));
}

TEST(FilePaths, StorageCardExistsOnlyWhileInserted) {
  EXPECT_EQ(Open(u"\\Storage Card\\x.jpg", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
  // The card folder is missing, so the error concerns the path and not the file.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card"), INVALID_FILE_ATTRIBUTES);
  // Making the folder would fake a card.
  EXPECT_FALSE(CreateDirectoryW(u"\\storage card", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  PutFile(u"\\a.txt", "a");
  // This would put an ordinary file where the card's folder belongs.
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\Storage Card"));
  EXPECT_FALSE(fs::exists(Host("Storage Card")));

  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  // The temporary flag beside the directory flag marks removable storage on Windows CE and tells a
  // card from an ordinary folder.
  EXPECT_EQ(GetFileAttributesW(u"\\STORAGE CARD"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY);
  PutFile(u"\\Storage Card\\x.jpg", "jpeg");
  // Read from the host side, which shows that the card's files are kept below the device's root.
  EXPECT_EQ(testdev::ReadHostFile(Host("Storage Card/x.jpg")), "jpeg");
  EXPECT_TRUE(MoveFileW(u"\\a.txt", u"\\Storage Card\\a.txt"));  // across volumes
  // The mount point itself stays put.
  EXPECT_FALSE(RemoveDirectoryW(u"\\Storage Card"));
  // Renaming is refused as well as removal, although the card is present and writable.
  EXPECT_FALSE(MoveFileW(u"\\Storage Card", u"\\Card2"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Runs the five dispositions against a file that exists and one that does not, and checks handle,
// last error and resulting size for each.
TEST(CreateFile, DispositionsOnExistingAndMissingFiles) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    // Expected on success as well: opening a file that was already there reports
    // ERROR_ALREADY_EXISTS for CREATE_ALWAYS and OPEN_ALWAYS despite the valid handle.
    DWORD error;
    long sizeAfter;  // -1: no file
  } cases[] = {
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 5},       {CREATE_NEW, false, true, ERROR_SUCCESS, 0},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},  {CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, 5},         {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 5},    {OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},     {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, -1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << (c.exists ? " existing" : " missing"));
    const std::string name = "f" + std::to_string(i);
    // The names are plain ASCII, so widening them character by character gives correct UTF-16.
    const std::u16string path = u"\\" + std::u16string(name.begin(), name.end());
    if (c.exists) PutFile(path.c_str(), "hello");
    // The marker shows that a successful open sets the last error too, to ERROR_SUCCESS if there
    // is nothing to report.
    SetLastError(kUntouched);
    HANDLE h = Open(path.c_str(), kRW, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    std::error_code ec;
    // A size of 5 means "hello" was left alone, 0 means created or emptied, and -1 that a refused
    // open created no file.
    const long size = fs::exists(Host(name)) ? static_cast<long>(fs::file_size(Host(name), ec)) : -1;
    EXPECT_EQ(size, c.sizeAfter);
  }
}

TEST(CreateFile, RefusesWhatCannotBeOpened) {
  ASSERT_TRUE(CreateDirectoryW(u"\\Folder", nullptr));
  PutFile(u"\\ro.txt", "ro");
  ASSERT_TRUE(SetFileAttributesW(u"\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // Opening a FIFO for reading normally waits for a writer, so the refusal has to come without
  // such a wait or the test would hang.
  ASSERT_EQ(mkfifo(Host("fifo").c_str(), 0666), 0);
  struct Case {
    const WCHAR* path;
    DWORD access;
    // 0 and 6 lie just outside the valid dispositions, 1 to 5. TRUNCATE_EXISTING is valid but
    // needs write access, which its case does not ask for.
    DWORD disposition;
    DWORD error;
  } cases[] = {
      {u"\\Folder", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\Missing\\x.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
      {u"\\ro.txt", GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {u"\\ro.txt", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {u"\\fifo", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // and does not block
      {u"\\x.txt", GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {u"\\x.txt", GENERIC_READ, 0, ERROR_INVALID_PARAMETER},
      {u"\\x.txt", GENERIC_READ, 6, ERROR_INVALID_PARAMETER},
      {u"\\", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Open(c.path, c.access, 0, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_EQ(GetFile(u"\\ro.txt"), "ro");  // a read-only file still reads
}

TEST(FileIo, ReadWriteSeekAndSize) {
  HANDLE h = Open(u"\\io.bin", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // Starts at 7 so that the 0 for a small file must really be written.
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);

  char buf[16] = {};
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "3456");
  // Reading 4 bytes from position 3 left the pointer at 7, and 7 - 2 is 5.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_END), 9u);
  // Five bytes are asked for at position 9 of 10, so one arrives and the call still succeeds.
  ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "9");
  ASSERT_TRUE(ReadFile(h, buf, 5, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);

  // A negative position fails and leaves the pointer.
  EXPECT_EQ(SetFilePointer(h, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 10u);
  // 3 is one past FILE_END, the last valid origin.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // Writing past the end leaves a gap of zeros.
  EXPECT_EQ(SetFilePointer(h, 12, nullptr, FILE_BEGIN), 12u);
  ASSERT_TRUE(WriteFile(h, "Z", 1, &n, nullptr));
  // The gap covers bytes 10 and 11 and the new byte is number 12, which makes 13 in all.
  EXPECT_EQ(GetFileSize(h, nullptr), 13u);
  SetFilePointer(h, 9, nullptr, FILE_BEGIN);
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  EXPECT_EQ(std::string(buf, n), std::string("9\0\0Z", 4));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  // The first close ended the handle, so a second one has to fail.
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(FileIo, EndOfFileTruncatesAndExtends) {
  PutFile(u"\\eof.bin", "0123456789");
  HANDLE h = Open(u"\\eof.bin", kRW, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  SetFilePointer(h, 4, nullptr, FILE_BEGIN);
  // The end moves to the file pointer, so the bytes from position 4 on are dropped.
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(GetFileSize(h, nullptr), 4u);
  SetFilePointer(h, 8, nullptr, FILE_BEGIN);
  ASSERT_TRUE(SetEndOfFile(h));
  EXPECT_TRUE(CloseHandle(h));
  // Extending brings back zeros, not the "4567" that was cut off.
  EXPECT_EQ(GetFile(u"\\eof.bin"), std::string("0123\0\0\0\0", 8));
}

TEST(FileIo, PositionsPastFourGigabytes) {
  HANDLE h = Open(u"\\big.bin", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG high = 1;
  // High half 1 and low half 3 make position 4294967296 + 3 = 4294967299.
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(SetEndOfFile(h));  // a sparse file of 4 GiB + 3 bytes
  DWORD sizeHigh = 0;
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 3u);
  EXPECT_EQ(sizeHigh, 1u);
  // Without a high half the position must fit 32 bits.
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  // The pointer stands at 4294967299, which a lone 32-bit return value cannot express.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The two halves make one signed distance.
  high = -1;
  // Both halves are all ones, which together make -1 and not a large position.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // 0xFFFFFFFF as a real position is told apart by the last error.
  high = 0;
  SetLastError(kUntouched);
  // With a high half of 0 the low half counts as unsigned, so this is position 4294967295. The
  // result equals INVALID_SET_FILE_POINTER, and only the last error, set to ERROR_SUCCESS by the
  // call, marks it as a success.
  EXPECT_EQ(SetFilePointer(h, static_cast<LONG>(0xFFFFFFFFu), &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(CloseHandle(h));
}

TEST(FileIo, AccessIsCheckedPerHandle) {
  PutFile(u"\\acc.txt", "abc");
  // Both handles share everything, so the refusals below come from each handle's own access and
  // not from the share modes.
  HANDLE reader = Open(u"\\acc.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
  HANDLE writer = Open(u"\\acc.txt", GENERIC_WRITE, kShareAll, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buf[4];
  DWORD n = 0;
  FILETIME ft{};
  // Four calls that need write access on the reader, then one that needs read access on the
  // writer.
  const std::function<BOOL()> refused[] = {
      [&] { return WriteFile(reader, "x", 1, &n, nullptr); },
      [&] { return SetEndOfFile(reader); },
      [&] { return FlushFileBuffers(reader); },
      [&] { return SetFileTime(reader, nullptr, nullptr, &ft); },
      [&] { return ReadFile(writer, buf, 1, &n, nullptr); },
  };
  for (const auto& call : refused) {
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  }
  // The buffer merely serves as a non-null overlapped pointer.
  EXPECT_FALSE(ReadFile(reader, buf, 1, &n, buf));  // overlapped I/O does not exist
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(writer);
  // A closed handle and a search handle are not files.
  EXPECT_FALSE(WriteFile(writer, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  WIN32_FIND_DATAW data;
  // A search handle is valid but of another kind, so the file calls must check the kind as well as
  // the existence of a handle.
  HANDLE search = FindFirstFileW(u"\\*", &data);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(search, nullptr), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  FindClose(search);
  CloseHandle(reader);
}

// Stands in for a full disk by lowering the process's file size limit, so that a write stops
// partway.
TEST(FileIo, FullMediumGivesDiskFull) {
  constexpr rlim_t kLimit = 4096;
  PutFile(u"\\target.bin", "old");
  // Both files are made before the limit is lowered, as 10000 bytes would not fit under it.
  PutFile(u"\\source.bin", std::string(10000, 's'));
  HANDLE h = Open(u"\\full.bin", kRW, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string data(10000, 'x');
  struct rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Exceeding the limit raises SIGXFSZ, which ends the process by default. Once ignored, the write
  // just fails with an error.
  signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit goes down; the hard limit is kept so that the old value can be restored.
  struct rlimit lim = {kLimit, old.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lim), 0);
  DWORD written = 0;
  const BOOL wrote = WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
  // Saved at once, since the copy that follows may change the last error.
  const DWORD writeError = GetLastError();
  const BOOL copied = CopyFileW(u"\\source.bin", u"\\target.bin", FALSE);
  const DWORD copyError = GetLastError();
  // Restored before the first EXPECT, so that the limit cannot affect anything the test run writes
  // itself.
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(wrote);
  EXPECT_EQ(writeError, static_cast<DWORD>(ERROR_DISK_FULL));
  // 4096 of the 10000 bytes went in, and the count reports them although the call failed.
  EXPECT_EQ(written, kLimit);
  EXPECT_EQ(GetFileSize(h, nullptr), kLimit);
  CloseHandle(h);
  // A copy that does not fit leaves the target as it was, and no debris.
  EXPECT_FALSE(copied);
  EXPECT_EQ(copyError, static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(GetFile(u"\\target.bin"), "old");
  // The full listing would reveal a leftover temporary file from the failed copy.
  EXPECT_EQ(filestest::ListNames(u"\\*.*"),
            (std::vector<std::string>{"full.bin", "My Documents", "source.bin", "target.bin", "Windows"}));
}

TEST(FileIo, TimesAreFileTimes) {
  PutFile(u"\\t.txt", "t");
  // 500 ns are 5 ticks of 100 ns, the smallest step a FILETIME can hold, so the fraction has to
  // survive the conversion.
  const struct timespec host[2] = {{kY2kUnix, 500}, {kY2kUnix, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, Host("t.txt").c_str(), host, 0), 0);
  HANDLE h = Open(u"\\t.txt", kRW, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME created{}, accessed{}, written{};
  ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
  EXPECT_EQ(Ticks(written), kY2kFileTime + 5);
  EXPECT_EQ(Ticks(accessed), kY2kFileTime + 5);
  EXPECT_GT(Ticks(created), kY2kFileTime);  // made now; the host cannot set it back

  // 60 s are 60 * 10000000 ticks; the 5 keeps the 500 ns fraction.
  const uint64_t minuteLater = kY2kFileTime + 60 * 10000000ULL + 5;
  const FILETIME later{static_cast<DWORD>(minuteLater), static_cast<DWORD>(minuteLater >> 32)};
  // Null for the created and accessed times means leave them as they are.
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &later));
  CloseHandle(h);
  struct stat st{};
  // Asks the host itself, so that an error made both in setting and in getting a time cannot
  // cancel out.
  ASSERT_EQ(stat(Host("t.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, kY2kUnix + 60);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  EXPECT_EQ(st.st_atim.tv_sec, kY2kUnix);  // NULL left the access time
}

// Two opens fit together only if each one's access is allowed by the other's share mode, so the
// table has cases that fail from either side.
TEST(ShareModes, SecondOpenAgainstFirst) {
  struct Case {
    DWORD access1, share1, access2, share2;
    bool secondOpens;
  } cases[] = {
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ, true},
      {GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE, kShareAll, false},  // first denies writing
      {GENERIC_READ, kShareAll, GENERIC_WRITE, FILE_SHARE_READ, true},
      {GENERIC_WRITE, kShareAll, GENERIC_READ, FILE_SHARE_READ, false},  // second denies the writer
      {kRW, 0, GENERIC_READ, kShareAll, false},
      {GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_WRITE, FILE_SHARE_WRITE, true},
      {0, 0, kRW, 0, true},  // handles without access take no part
      {kRW, 0, 0, 0, true},
  };
  PutFile(u"\\s.txt", "s");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    // The first open has no rival and must succeed whatever its share mode.
    HANDLE first = Open(u"\\s.txt", c.access1, c.share1, OPEN_EXISTING);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = Open(u"\\s.txt", c.access2, c.share2, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.secondOpens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      // The denied access must be reported as a sharing matter, not as ERROR_ACCESS_DENIED.
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    CloseHandle(first);
    // With the first handle closed nothing stands in the way.
    second = Open(u"\\s.txt", c.access2, c.share2, OPEN_EXISTING);
    // Repeating the same open shows that only the first handle was in the way and that closing it
    // gave up its claim.
    EXPECT_NE(second, INVALID_HANDLE_VALUE);
    CloseHandle(second);
  }
}

TEST(ShareModes, ViolationLeavesTheFileAlone) {
  PutFile(u"\\keep.txt", "keep");
  HANDLE first = Open(u"\\keep.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS empties the file on opening, so the share check has to come before the
  // truncation.
  EXPECT_EQ(Open(u"\\keep.txt", GENERIC_WRITE, kShareAll, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(GetFile(u"\\keep.txt"), "keep");  // not truncated
  CloseHandle(first);
}

TEST(ShareModes, OpenFilesCannotBeDeletedMovedOrReplaced) {
  PutFile(u"\\open.txt", "open");
  PutFile(u"\\other.txt", "other");
  // Sharing reads and writes does not extend to deleting, moving or replacing the file.
  HANDLE h = Open(u"\\open.txt", GENERIC_READ, kShareAll, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The open file is the source in the first two calls and the target in the last two.
  const std::function<BOOL()> refused[] = {
      [] { return DeleteFileW(u"\\open.txt"); },
      [] { return MoveFileW(u"\\open.txt", u"\\moved.txt"); },
      [] { return MoveFileExW(u"\\other.txt", u"\\open.txt", MOVEFILE_REPLACE_EXISTING); },
      [] { return CopyFileW(u"\\other.txt", u"\\open.txt", FALSE); },
  };
  for (const auto& call : refused) {
    EXPECT_FALSE(call());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(GetFile(u"\\open.txt"), "open");
  EXPECT_EQ(GetFile(u"\\other.txt"), "other");
  CloseHandle(h);
  // The same delete succeeds once the handle is closed, so nothing but the handle had blocked it.
  EXPECT_TRUE(DeleteFileW(u"\\open.txt"));
}

TEST(ShareModes, EnforcedAcrossProcesses) {
  PutFile(u"\\shared.txt", "x");
  // Access and share mode travel to the child as decimal text on its command line.
  const std::string read = std::to_string(GENERIC_READ), shareNone = "0";
  const std::string shareRead = std::to_string(FILE_SHARE_READ);
  HANDLE mine = Open(u"\\shared.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(mine, INVALID_HANDLE_VALUE);
  // The child's exit status is the outcome of its open: 0 for success, otherwise the error code.
  EXPECT_EQ(filestest::RunChild({"open", "\\shared.txt", read, shareRead}), 0);
  EXPECT_EQ(filestest::RunChild({"open", "\\shared.txt", std::to_string(GENERIC_WRITE), shareRead}),
            ERROR_SHARING_VIOLATION);
  CloseHandle(mine);

  // A handle of another process blocks this one, until that process ends,
  // also when it is killed.
  filestest::Child holder = filestest::StartChild({"hold", "\\shared.txt", read, shareNone});
  // Waits until the child holds the file; without this the open below could run first and succeed.
  ASSERT_EQ(filestest::ReadLine(holder), "ready");
  EXPECT_EQ(Open(u"\\shared.txt", GENERIC_READ, kShareAll, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(DeleteFileW(u"\\shared.txt"));
  // SIGKILL gives the child no chance to clean up, so its claim on the file has to lapse without
  // its help.
  kill(holder.pid, SIGKILL);
  // Waiting for the end of the child comes before the last read, so the file is not tried while
  // the child may still live. The status is 128 + 9 = 137.
  EXPECT_EQ(filestest::FinishChild(holder), 128 + SIGKILL);
  EXPECT_EQ(GetFile(u"\\shared.txt"), "x");
}
