// Free space of the volumes and the storage card's comings and goings.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <sstream>
#include <string>

#include "platform/devctl/devctl.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "tests/platform/files/files_test_util.h"
#include "tests/support/test_device.h"

using filestest::GetFile;
using filestest::PutFile;

namespace {

// The fields keep the order of GetDiskFreeSpaceExW's out-parameters, so a brace list reads as free
// to the caller, total, total free. The defaulted comparison checks the three together.
struct Figures {
  ULONGLONG toCaller = 0, total = 0, totalFree = 0;
  bool operator==(const Figures&) const = default;
};

Figures Query(const WCHAR* path) {
  ULARGE_INTEGER a{}, t{}, f{};
  EXPECT_TRUE(GetDiskFreeSpaceExW(path, &a, &t, &f)) << "error " << GetLastError();
  return Figures{a.QuadPart, t.QuadPart, f.QuadPart};
}

// Asks the same question from another process through the child's "free" command and parses the
// three numbers it prints. A figure that matches here shows that an override reaches beyond the
// process that set it. If the child prints nothing, the fields stay 0 and the comparison fails.
Figures ChildQuery(const std::string& path) {
  std::string out;
  EXPECT_EQ(filestest::RunChild({"free", path}, &out), 0);
  Figures f;
  std::istringstream(out) >> f.toCaller >> f.total >> f.totalFree;
  return f;
}

constexpr ULONGLONG kGiB = 1ULL << 30;

}  // namespace

TEST(FreeSpace, RealFiguresComeFromTheHostVolume) {
  struct statvfs vfs{};
  ASSERT_EQ(statvfs(testdev::Root().c_str(), &vfs), 0);
  const Figures f = Query(u"\\");
  // f_blocks counts units of f_frsize, so the product is in bytes. The cast comes first to keep
  // the multiplication in 64 bits.
  EXPECT_EQ(f.total, static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize);
  EXPECT_LE(f.toCaller, f.totalFree);
  EXPECT_LE(f.totalFree, f.total);
  EXPECT_GT(f.totalFree, 0u);
  // Every out-parameter is optional.
  EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, nullptr));
}

TEST(FreeSpace, OverridesPerVolumeAreDeviceWide) {
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\My Documents", nullptr));
  // Taken before the overrides, as the reference for the state after DevCtl_ClearFreeSpace.
  const Figures real = Query(u"\\My Documents");
  ASSERT_TRUE(DevCtl_SetFreeSpace(u"\\", 1000, 5 * kGiB));
  ASSERT_TRUE(DevCtl_SetFreeSpace(u"\\Storage Card", 6 * kGiB, 8 * kGiB));
  // The single free figure handed to DevCtl_SetFreeSpace comes back twice, as free to the caller
  // and as total free, with the total between them.
  const Figures device{1000, 5 * kGiB, 1000}, card{6 * kGiB, 8 * kGiB, 6 * kGiB};
  EXPECT_EQ(Query(u"\\My Documents"), device);
  // A folder takes the figures of the volume it lies on, and the card's name matches in any case.
  // Here the path must resolve to the card, not to the root that also contains it.
  EXPECT_EQ(Query(u"\\storage card\\My Documents"), card);
  EXPECT_EQ(ChildQuery("\\My Documents"), device);
  EXPECT_EQ(ChildQuery("\\Storage Card"), card);

  ASSERT_TRUE(DevCtl_ClearFreeSpace(u"\\"));
  // Only the total is compared, because the host's free space can change between the two queries.
  EXPECT_EQ(Query(u"\\My Documents").total, real.total);
  EXPECT_EQ(Query(u"\\Storage Card"), card);
  // 2 bytes free of a total of 1 is impossible, so the pair is refused.
  EXPECT_FALSE(DevCtl_SetFreeSpace(u"\\", 2, 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(FreeSpace, TheFolderMustExist) {
  PutFile(u"\\file.txt", "f");
  struct Case {
    const WCHAR* path;
    DWORD error;
  } cases[] = {
      {u"\\Missing", ERROR_PATH_NOT_FOUND},
      {u"\\Storage Card", ERROR_PATH_NOT_FOUND},  // no card inserted
      {u"\\file.txt", ERROR_DIRECTORY},
  };
  // A path that leads nowhere and a path that names a file give different errors, so the code is
  // checked as well as the failure.
  for (const Case& c : cases) {
    ULARGE_INTEGER a{};
    EXPECT_FALSE(GetDiskFreeSpaceExW(c.path, &a, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(StorageCard, RemovedCardKeepsItsFilesForItsReturn) {
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  filestest::MakeFolders(u"\\Storage Card\\My Documents\\My Pictures");
  PutFile(u"\\Storage Card\\My Documents\\My Pictures\\IMG00001.jpg", "photo");
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));  // inserting twice changes nothing
  EXPECT_EQ(GetFile(u"\\Storage Card\\My Documents\\My Pictures\\IMG00001.jpg"), "photo");

  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  EXPECT_EQ(GetFileAttributesW(u"\\Storage Card\\My Documents\\My Pictures\\IMG00001.jpg"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // The kept files must not show up in the root under some other name while the card is out.
  EXPECT_EQ(filestest::ListNames(u"\\*"), (std::vector<std::string>{"My Documents", "Windows"}));
  // Removing a card that is already out succeeds, like the second insertion above.
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));

  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  EXPECT_EQ(GetFile(u"\\Storage Card\\My Documents\\My Pictures\\IMG00001.jpg"), "photo");
}

TEST(StorageCard, AnotherCardCannotTakeTheKeptCardsPlace) {
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  PutFile(u"\\Storage Card\\first.txt", "first");
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  // A card folder made on the host is a second card.
  testdev::WriteHostFile(filestest::Host("Storage Card/second.txt"), "second");
  // The first card's files are still being kept, so removing the second has nowhere to put its
  // own. The call fails and the second card stays readable, which the last line checks.
  EXPECT_FALSE(DevCtl_SetCardPresent(FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFile(u"\\Storage Card\\second.txt"), "second");
}
