/*
 * Checks three foundations of the device: the mapping between device paths and host files, the
 * device clock, and records shared by several holders. Path_ToHost returns an error code and fills
 * a HostPath, and Path_FromHost goes the other way. The clock tests steer time through DevCtl
 * calls and read it back with the pl::Clock functions; each sets the rate it relies on first,
 * because the rate is state they share.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/device/device.h"
#include "platform/device/shared_record.h"
#include "platform/devctl/clock.h"
#include "platform/kernel/clock.h"
#include "tests/support/test_device.h"

namespace fs = std::filesystem;

TEST(Device, NewDeviceHasTheStandardFolders) {
  EXPECT_TRUE(fs::is_directory(testdev::Root() + "/My Documents/My Pictures"));
  EXPECT_TRUE(fs::is_directory(testdev::Root() + "/My Documents/My Videos"));
}

TEST(PathMap, MatchesExistingComponentsWithoutCase) {
  pl::HostPath hp;
  // Folders that exist take their spelling from the disk, while New.jpg does not exist yet and
  // keeps the spelling it was given.
  ASSERT_EQ(pl::Path_ToHost(u"\\my documents\\MY PICTURES\\New.jpg", &hp), ERROR_SUCCESS);
  EXPECT_EQ(hp.path, testdev::Root() + "/My Documents/My Pictures/New.jpg");
  EXPECT_FALSE(hp.readOnly);
  ASSERT_EQ(pl::Path_ToHost(u"/My Documents/x", &hp), ERROR_SUCCESS);
  EXPECT_EQ(hp.path, testdev::Root() + "/My Documents/x");
}

TEST(PathMap, WindowsIsTheModuleFolderAndReadOnly) {
  pl::HostPath hp;
  ASSERT_EQ(pl::Path_ToHost(u"\\WINDOWS\\platform.dll", &hp), ERROR_SUCCESS);
  EXPECT_TRUE(hp.readOnly);
  EXPECT_EQ(hp.path, testdev::WindowsDir() + "/platform.dll");
  // The way back writes the folder as \Windows, whatever case was used to reach it. A host path
  // outside the device's folders gives an empty string.
  EXPECT_EQ(pl::Path_FromHost(hp.path), u"\\Windows\\platform.dll");
  EXPECT_EQ(pl::Path_FromHost(testdev::Root() + "/a/b.txt"), u"\\a\\b.txt");
  EXPECT_EQ(pl::Path_FromHost("/nowhere/else"), u"");
}

TEST(PathMap, RefusesWhatWouldLeaveTheDevice) {
  fs::create_directories(testdev::Root() + "/inside");
  // A link within the root that points out of it: the text of the path looks harmless, so the link
  // itself has to be followed to refuse it.
  ASSERT_EQ(symlink("/etc", (testdev::Root() + "/inside/link").c_str()), 0);
  struct Case {
    const char16_t* path;
    DWORD error;
  } cases[] = {
      {u"\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {u"\\inside\\..\\..\\x", ERROR_ACCESS_DENIED},
      {u"\\inside\\link\\passwd", ERROR_ACCESS_DENIED},
      {u"\\.platform\\clock", ERROR_ACCESS_DENIED},
      {u"\\Registry.DB", ERROR_ACCESS_DENIED},
      {u"\\registry.db-wal", ERROR_ACCESS_DENIED},
      {u"\\a*b", ERROR_INVALID_NAME},
      {u"\\a:b", ERROR_INVALID_NAME},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  // The second row climbs once back to the root and once more above it. The device's own files are
  // refused in any case, as Registry.DB shows.
  for (const Case& c : cases) {
    pl::HostPath hp;
    EXPECT_EQ(pl::Path_ToHost(c.path, &hp), c.error);
  }
}

TEST(DeviceClock, StoppedClockMovesOnlyBySteps) {
  DevCtl_SetClockRate(0);
  const int64_t t0 = pl::Clock_NowMs();
  // Real time must pass here, or a clock that still runs could go unnoticed.
  usleep(20000);
  EXPECT_EQ(pl::Clock_NowMs(), t0);
  DevCtl_StepClock(180000);
  EXPECT_EQ(pl::Clock_NowMs(), t0 + 180000);
}

TEST(DeviceClock, FastClockRunsAheadOfRealTime) {
  DevCtl_SetClockRate(1000);
  const int64_t t0 = pl::Clock_NowMs();
  usleep(20000);  // 20 real ms = about 20 device seconds
  // The bound is half of the expected 20000 ms to leave slack. There is no upper bound, as usleep
  // may sleep longer than asked.
  EXPECT_GE(pl::Clock_NowMs() - t0, 10000);
  EXPECT_EQ(DevCtl_GetClockRate(), 1000);
}

TEST(DeviceClock, SetLocalTimeMovesTheWallClock) {
  // The third field is the weekday, left at 0; the day is the 26.
  SYSTEMTIME st{2026, 12, 0, 26, 10, 30, 0, 0};
  // Stopped first, so that no time passes between setting the clock and reading it and the value
  // can be compared exactly.
  DevCtl_SetClockRate(0);
  DevCtl_SetLocalTime(&st);
  // TZ is UTC in tests: 2026-12-26 10:30:00 UTC.
  EXPECT_EQ(pl::Clock_WallMs(), 1798281000000LL);
}

TEST(SharedRecord, IsFreshOnlyWhenNoOtherHolder) {
  bool created = false;
  int inits = 0;
  auto init = [&](void* p) {
    ++inits;
    *static_cast<int*>(p) = 42;
  };
  auto a = pl::SharedRecord::Open("test.rec", 64, init, &created);
  ASSERT_TRUE(a);
  EXPECT_TRUE(created);
  auto b = pl::SharedRecord::Open("test.rec", 64, init, &created);
  ASSERT_TRUE(b);
  EXPECT_FALSE(created);
  *static_cast<int*>(b->Data()) = 7;
  EXPECT_EQ(*static_cast<int*>(a->Data()), 7);  // one record, two mappings
  // Both holders have to let go before the record counts as new. The next Open then runs init
  // again, so the 7 is gone, 42 is back and inits reaches 2.
  a.reset();
  b.reset();
  auto c = pl::SharedRecord::Open("test.rec", 64, init, &created);
  EXPECT_TRUE(created);
  EXPECT_EQ(*static_cast<int*>(c->Data()), 42);
  EXPECT_EQ(inits, 2);
}
