// Storage: capture file names, the storage card's folders, free space and
// the photos and seconds of video left.
#include "lumvio/storage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumvio/capture_file_name.h"
#include "lumvio/settings.h"
#include "platform/devctl/devctl.h"
#include "tests/lumvio/lumvio_test_util.h"

using lumtest::GetDword;
using lumtest::SetDword;
using lumtest::SetText;
using lumtest::Touch;

namespace {

// Passed as the total size with each free-space setting in these tests, and larger than the
// largest free figure used, 8 GiB.
constexpr ULONGLONG kTotal = 1ull << 50;
// Names the card's volume in the free-space calls; a null folder there sets the figure that device
// storage (FALSE in the capture calls) reports.
constexpr char16_t kCard[] = u"\\Storage Card";

// Each test starts with no stored settings or counters, no card and empty picture and video
// folders, so a first capture is numbered 00001.
class LumvioStorageTest : public ::testing::Test {
 protected:
  // Must stay repeatable: gtest runs it before each test, and CaptureFileNames calls it again for
  // each table row.
  void SetUp() override {
    lumtest::ClearAppKey();
    DevCtl_SetCardPresent(FALSE);
    for (const char* folder : {"/My Documents/My Pictures", "/My Documents/My Videos"}) {
      // Removing the whole folder also drops files and folders that earlier cases put there; a
      // leftover Image_00001.jpg would turn the next expected name into Image_00001(1).jpg.
      std::filesystem::remove_all(lumtest::HostPath(u"") + folder);
      std::filesystem::create_directories(lumtest::HostPath(u"") + folder);
    }
  }
  void TearDown() override {
    // Clears the device figure only, so a test that sets one for the card has to clear that
    // itself.
    DevCtl_ClearFreeSpace(nullptr);
    DevCtl_SetCardPresent(FALSE);
  }
};

// One call of MakeCaptureFileName: the state to prepare, the arguments, and the expected result,
// path and stored counter.
struct NameCase {
  const char* what;
  std::function<void()> setup;
  const char16_t* prefix;
  int kind;
  // Buffer size in characters, terminator included.
  int limit;
  bool made;
  std::u16string path;                // when made
  const char16_t* counter;            // the counter's value name
  // Zero and nullopt differ: wrapping from 99999 stores 0, while a fixed name or a refused call
  // leaves the value missing.
  std::optional<DWORD> counterValue;  // afterwards; nullopt: never written
};

// The setups are stored as callables and run later, one per row, so each acts on freshly reset
// state and not while the table is being built.
std::vector<NameCase> NameCases() {
  return {
      {"first photo", [] {}, u"Image_", kFileKindPhoto, MAX_PATH, true, u"\\My Documents\\My Pictures\\Image_00001.jpg",
       u"image file index", 1},
      {"first 3gp clip", [] {}, u"Video_", kFileKind3gp, MAX_PATH, true, u"\\My Documents\\My Videos\\Video_00001.3gp",
       u"video file index", 1},
      {"mp4 clip shares the video counter", [] { SetDword(u"video file index", 41); }, u"Video_", kFileKindMp4,
       MAX_PATH, true, u"\\My Documents\\My Videos\\Video_00042.mp4", u"video file index", 42},
      {"99999 wraps to 00000", [] { SetDword(u"image file index", 99999); }, u"Image_", kFileKindPhoto, MAX_PATH, true,
       u"\\My Documents\\My Pictures\\Image_00000.jpg", u"image file index", 0},
      {"largest counter wraps", [] { SetDword(u"image file index", 0xFFFFFFFF); }, u"Image_", kFileKindPhoto, MAX_PATH,
       true, u"\\My Documents\\My Pictures\\Image_00000.jpg", u"image file index", 0},
      {"taken names get a suffix",
       [] {
         // The counter holds the last number used, so 7 leads to 00008. That name and its (1) form
         // are both taken, which gives (2), and the counter still ends at 8: suffixes use up no
         // numbers.
         SetDword(u"image file index", 7);
         Touch(u"\\My Documents\\My Pictures\\Image_00008.jpg");
         Touch(u"\\My Documents\\My Pictures\\Image_00008(1).jpg");
       },
       u"Image_", kFileKindPhoto, MAX_PATH, true, u"\\My Documents\\My Pictures\\Image_00008(2).jpg",
       u"image file index", 8},
      {"a folder takes the name too",
       [] { std::filesystem::create_directories(lumtest::HostPath(u"\\My Documents\\My Pictures\\P00001.jpg")); }, u"P",
       kFileKindPhoto, MAX_PATH, true, u"\\My Documents\\My Pictures\\P00001(1).jpg", u"image file index", 1},
      {"card asked for but missing", [] { SetDword(u"photo storage", 1); }, u"Image_", kFileKindPhoto, MAX_PATH, true,
       u"\\My Documents\\My Pictures\\Image_00001.jpg", u"image file index", 1},
      {"card folders are made",
       [] {
         // Both steps are needed for a card path. With the setting alone, as in the photo row
         // above, the name falls back to the device folder.
         SetDword(u"video storage", 1);
         DevCtl_SetCardPresent(TRUE);
       },
       u"Video_", kFileKind3gp, MAX_PATH, true, u"\\Storage Card\\My Documents\\My Videos\\Video_00001.3gp",
       u"video file index", 1},
      {"fixed folder gets its separator",
       [] {
         // The switch and the text are separate values. The path is given without a trailing
         // separator, and the prefix and counter still apply to the file name.
         SetDword(u"use photo video path", 1);
         SetText(u"photo video path", u"\\Temp");
       },
       u"Image_", kFileKindPhoto, MAX_PATH, true, u"\\Temp\\Image_00001.jpg", u"image file index", 1},
      {"fixed name",
       [] {
         // The file already exists, yet the name comes back without a suffix and no counter is
         // written.
         SetDword(u"use photo video file name", 1);
         SetText(u"photo video file name", u"shot.jpg");
         Touch(u"\\My Documents\\My Pictures\\shot.jpg");
       },
       u"Image_", kFileKindPhoto, MAX_PATH, true, u"\\My Documents\\My Pictures\\shot.jpg", u"image file index",
       std::nullopt},
      {"fixed name with a separator",
       [] {
         // A separator could lead out of the pictures folder, here one level up, so the call is
         // refused.
         SetDword(u"use photo video file name", 1);
         SetText(u"photo video file name", u"..\\shot.jpg");
       },
       u"Image_", kFileKindPhoto, MAX_PATH, false, u"", u"image file index", std::nullopt},
      {"fixed name missing", [] { SetDword(u"use photo video file name", 1); }, u"Image_", kFileKindPhoto, MAX_PATH,
       false, u"", u"image file index", std::nullopt},
      {"fixed path missing", [] { SetDword(u"use photo video path", 1); }, u"Image_", kFileKindPhoto, MAX_PATH, false,
       u"", u"image file index", std::nullopt},
      {"fixed path too long",
       [] {
         // One backslash plus MAX_PATH - 2 letters makes MAX_PATH - 1 characters: the folder alone
         // would fit with its terminator, but no room is left for a separator and file name.
         SetDword(u"use photo video path", 1);
         SetText(u"photo video path", u"\\" + std::u16string(MAX_PATH - 2, u'd'));
       },
       u"Image_", kFileKindPhoto, MAX_PATH, false, u"", u"image file index", std::nullopt},
      // 41 characters: a limit of 41 is reached, 42 leaves room for the terminator.
      {"limit reached", [] {}, u"Image_", kFileKindPhoto, 41, false, u"", u"image file index", std::nullopt},
      {"limit kept", [] {}, u"Image_", kFileKindPhoto, 42, true, u"\\My Documents\\My Pictures\\Image_00001.jpg",
       u"image file index", 1},
      {"prefix with a separator", [] {}, u"sub\\Image_", kFileKindPhoto, MAX_PATH, false, u"", u"image file index",
       std::nullopt},
      {"unknown kind", [] {}, u"Image_", 3, MAX_PATH, false, u"", u"video file index", std::nullopt},
  };
}

}  // namespace

TEST_F(LumvioStorageTest, CaptureFileNames) {
  for (const NameCase& c : NameCases()) {
    SCOPED_TRACE(c.what);
    // Rows share one fixture object, so state is reset by hand. Otherwise "card asked for but
    // missing" would inherit counter 1 from the row before it and get 00002.
    SetUp();
    c.setup();
    WCHAR path[MAX_PATH + 1];
    // The marker lets a refused call be checked for leaving the start of the buffer alone.
    std::fill(std::begin(path), std::end(path), u'#');
    const BOOL made = MakeCaptureFileName(c.prefix, c.kind, path, c.limit);
    EXPECT_EQ(made, c.made ? TRUE : FALSE);
    if (c.made)
      EXPECT_EQ(std::u16string(path), c.path);
    else
      EXPECT_EQ(path[0], u'#');  // untouched
    // Checked for refused calls too: a failure must not use up a number.
    EXPECT_EQ(GetDword(c.counter), c.counterValue);
  }
}

TEST_F(LumvioStorageTest, FixedNameIsReusedForEveryCapture) {
  SetDword(u"use photo video file name", 1);
  SetText(u"photo video file name", u"last.jpg");
  for (int i = 0; i < 2; ++i) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(MakeCaptureFileName(u"Image_", kFileKindPhoto, path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), u"\\My Documents\\My Pictures\\last.jpg");
    // Creates the file, so the second pass meets an existing name and must still return it
    // unchanged.
    Touch(path);
  }
}

// No file is created between the two calls, so 00002 can only come from the stored counter, not
// from finding 00001 taken.
TEST_F(LumvioStorageTest, ConsecutiveNamesCount) {
  for (const char16_t* expected :
       {u"\\My Documents\\My Pictures\\Image_00001.jpg", u"\\My Documents\\My Pictures\\Image_00002.jpg"}) {
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(MakeCaptureFileName(u"Image_", kFileKindPhoto, path, MAX_PATH));
    EXPECT_EQ(std::u16string(path), expected);
  }
  EXPECT_FALSE(MakeCaptureFileName(nullptr, kFileKindPhoto, nullptr, MAX_PATH));
}

// FindStorageCard is called after each change of the card's presence and before the folders are
// read; keep that order when adding checks. Without a card the folder strings are empty, not null.
TEST_F(LumvioStorageTest, CardFolders) {
  EXPECT_FALSE(FindStorageCard());
  EXPECT_EQ(std::u16string(CardDocumentsFolder()), u"");
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  ASSERT_TRUE(FindStorageCard());
  EXPECT_EQ(std::u16string(CardDocumentsFolder()), u"\\Storage Card\\My Documents\\");
  EXPECT_EQ(std::u16string(CardPicturesFolder()), u"\\Storage Card\\My Documents\\My Pictures\\");
  EXPECT_EQ(std::u16string(CardVideosFolder(kFileKindMp4)), u"\\Storage Card\\My Documents\\My Videos\\");
  // Both clip kinds share one folder, as they share one counter.
  EXPECT_EQ(std::u16string(CardVideosFolder(kFileKind3gp)), u"\\Storage Card\\My Documents\\My Videos\\");
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  EXPECT_FALSE(FindStorageCard());
  EXPECT_EQ(std::u16string(CardPicturesFolder()), u"");
}

// Resolution and quality are indexes; a pair without a known photo size gives 0 photos.
struct PhotoCountCase {
  ULONGLONG freeBytes;
  int resolution;
  int quality;
  DWORD photos;
};

// The expected counts follow (free - 102400) / KB per photo / 1024, with integer division at each
// step. At 6/0 a photo is 1000 KB: 1024000 / 1000 / 1024 is 1, and one byte less gives 1023 /
// 1024, which is 0. Free space below 102400 gives 0 and does not wrap around.
TEST_F(LumvioStorageTest, PhotosLeftFromFreeSpace) {
  const PhotoCountCase cases[] = {
      {102400, 6, 0, 0},
      {102399, 1, 3, 0},
      {1048576 + 102400, 6, 0, 1},
      {1024000 + 102400, 6, 0, 1},  // the KB of a photo divide first
      {1024000 + 102400 - 1, 6, 0, 0},
      {1000ull * 1024 * 10 + 102400, 6, 0, 10},
      {50ull << 20, 0, 1, 0},  // no photo size known at indexes 0, 2 and 4
      {50ull << 20, 2, 1, 0},
      {50ull << 20, 4, 1, 0},
      {50ull << 20, 7, 1, 0},  // out of range
      {50ull << 20, 6, 4, 0},
      {50ull << 20, -1, 1, 0},
      {(50ull << 20) + 102400, 5, 1, 731},  // 52428800 / 70 / 1024
      // Beyond 32 bits: 4 GiB + 1 MiB free is not "1 MiB free".
      {(4ull << 30) + 1048576 + 102400, 6, 0, 4195},
  };
  // The 4 GiB row tells three computations apart: 64-bit arithmetic gives 4195, a figure saturated
  // at 32 bits would give 4194, and a truncated one 1.
  for (const PhotoCountCase& c : cases) {
    ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, c.freeBytes, kTotal));
    EXPECT_EQ(GetLeftPhotoCount(FALSE, c.resolution, c.quality), c.photos)
        << c.freeBytes << " at " << c.resolution << "/" << c.quality;
  }
}

TEST_F(LumvioStorageTest, PhotosLeftOnTheCard) {
  // Device storage has room for 51 such photos, so the 0 below shows that counting for a missing
  // card does not fall back to the device, unlike file naming.
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, 50ull << 20, kTotal));
  EXPECT_EQ(GetLeftPhotoCount(TRUE, 6, 0), 0u);  // no card
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  ASSERT_TRUE(DevCtl_SetFreeSpace(kCard, 1048576 * 3 + 102400, kTotal));
  // The card's picture folder does not exist yet; its volume is asked.
  EXPECT_EQ(GetLeftPhotoCount(TRUE, 6, 0), 3u);
  // The raw figure: the 102400 bytes that the photo count leaves out are still included.
  EXPECT_EQ(GetCaptureFreeSpace(TRUE), 1048576u * 3 + 102400);
  EXPECT_EQ(GetCaptureFreeSpace(FALSE), 50u << 20);
  // TearDown does not clear the card's figure.
  DevCtl_ClearFreeSpace(kCard);
}

TEST_F(LumvioStorageTest, FreeSpaceSaturatesAt32Bits) {
  // Truncation to 32 bits would report 5 bytes here.
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, (4ull << 30) + 5, kTotal));
  EXPECT_EQ(GetFreeSpace(u"\\My Documents\\"), 0xFFFFFFFFu);
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, 12345, kTotal));
  EXPECT_EQ(GetFreeSpace(u"\\My Documents\\"), 12345u);
  // Missing folders below an existing one still get the figure of the volume they would be on.
  EXPECT_EQ(GetFreeSpace(u"\\My Documents\\Not\\There\\"), 12345u);
  // A folder in the root that does not exist names no volume.
  EXPECT_EQ(GetFreeSpace(u"\\Nowhere\\Deeper\\"), 0u);
  EXPECT_EQ(GetFreeSpace(nullptr), 0u);
  EXPECT_EQ(GetFreeSpace(u""), 0u);
}

// Seconds are (free - 102400) / bytes per second, rounded down. The rows imply 10800 for MP4 and
// 10600 for 3GP at resolution 2, and 9500 at resolution 0.
TEST_F(LumvioStorageTest, VideoSecondsLeft) {
  const struct {
    ULONGLONG freeBytes;
    int resolution;
    int kind;
    // Bytes, divided by the rate without taking off 102400: 108000 / 10800 is 10 seconds. The
    // smaller of this and the free-space result counts, so room for 3 seconds gives 3.
    DWORD limit;  // 0: the unlimited count
    DWORD seconds;
  } cases[] = {
      {102400 + 10800 * 60, 2, kFileKindMp4, 0, 60},
      {102400 + 10600 * 60, 2, kFileKind3gp, 0, 60},
      {102400 + 9500 * 7, 0, kFileKind3gp, 0, 7},
      {102400, 2, kFileKindMp4, 0, 0},
      {50ull << 20, 1, kFileKindMp4, 0, 0},    // no rate known
      {50ull << 20, 2, kFileKindPhoto, 0, 0},  // a photo has no rate
      {50ull << 20, 2, 3, 0, 0},               // out of range
      {50ull << 20, 2, kFileKindMp4, 10800 * 10, 10},
      {102400 + 10800 * 3, 2, kFileKindMp4, 10800 * 10, 3},
      {8ull << 30, 0, kFileKindMp4, 0, 904192},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, c.freeBytes, kTotal));
    const DWORD seconds = c.limit ? GetLeftVideoTimeLimited(FALSE, c.resolution, c.kind, c.limit)
                                  : GetLeftVideoTime(FALSE, c.resolution, c.kind);
    EXPECT_EQ(seconds, c.seconds) << c.freeBytes << " at " << c.resolution << "/" << c.kind;
  }
  // A limit of 0 means no time at all, not "unlimited". It needs its own check because 0 in the
  // table selects the other function.
  EXPECT_EQ(GetLeftVideoTimeLimited(FALSE, 2, kFileKindMp4, 0), 0u);
  // The device still has 8 GiB free from the last row, so the 0 comes from the missing card.
  EXPECT_EQ(GetLeftVideoTime(TRUE, 2, kFileKindMp4), 0u);  // no card
}
