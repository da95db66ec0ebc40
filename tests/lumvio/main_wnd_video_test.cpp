// The main window's video road on the device's camera and media filters:
// the limits that end a recording (time, MMS size, free space), the
// recorded-seconds counter, the stop paths, an empty clip, and the clip
// handed back to a requesting program. Recordings run on a device clock
// four times as fast; the progress figures of the limit tables are given
// to the window directly while its recording waits on a stopped clock.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "lumvio/file_helpers.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"

namespace {

using mwtest::MainWndTest;

constexpr UINT kDeviceArrival = 0x8000;  // DBT_DEVICEARRIVAL
constexpr DWORD kMmsLimit = 102400;      // the program's own "mms video size"
constexpr DWORD kMmsStopBytes = kMmsLimit - 15360;

// The clip's duration in seconds as FFmpeg reads it; 0 when it is no clip.
double ClipSeconds(const std::u16string& devicePath) {
  AVFormatContext* format = nullptr;
  const std::string host = lumtest::HostPath(devicePath);
  if (avformat_open_input(&format, host.c_str(), nullptr, nullptr) < 0) return 0;
  double seconds = 0;
  if (avformat_find_stream_info(format, nullptr) >= 0 && format->duration > 0)
    seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  avformat_close_input(&format);
  return seconds;
}

std::u16string ProgramText(UINT id) {
  WCHAR text[MAX_PATH] = {};
  LoadStringW(GetModuleHandleW(nullptr), id, text, MAX_PATH);
  return text;
}

DWORD FileBytes(const std::u16string& path) {
  DWORD size = 0;
  return GetFileInfo(path.c_str(), &size, nullptr) ? size : 0;
}

// The stop commands the window has waiting; they are taken off the queue.
int TakeStopCommands(HWND hwnd) {
  int count = 0;
  MSG msg;
  while (PeekMessageW(&msg, hwnd, WM_COMMAND, WM_COMMAND, PM_REMOVE))
    if (LOWORD(msg.wParam) == kCmdStopRecord) ++count;
  return count;
}

class VideoWndTest : public MainWndTest {
 protected:
  void BeforeStart() override {
    lumtest::SetDword(u"camera capture mode", captureMode);
    lumtest::SetDword(u"video resolution", 2);  // 176 x 144
    lumtest::SetDword(u"mms video resolution", 2);
    lumtest::SetDword(u"video audio on", 0);
    if (timeLimit) lumtest::SetDword(u"video time limit", timeLimit);
    // An MMS centre, so that the program's own 102400 bytes are the limit.
    lumtest::SetText(u"DefaultSetting", u"Centre", HKEY_LOCAL_MACHINE,
                     u"\\Software\\Morvane\\MorVane MMS UA\\Config\\mm1");
  }

  void TearDown() override {
    DevCtl_SetClockRate(0);
    MainWndTest::TearDown();
    DevCtl_ClearFreeSpace(nullptr);
  }

  // Starts a recording with the record command; the clock stays as it is.
  void StartRecording() {
    ASSERT_EQ(wnd->ViewState(), kViewVideoPreview);
    Step(kInputDebounceMs);
    Command(kCmdRecord);
    ASSERT_EQ(wnd->ViewState(), kViewRecording);
    ASSERT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
    clip = wnd->FileName();
  }

  // Lets the recording run until the window has stopped it by itself.
  void RunUntilStopped() {
    DevCtl_SetClockRate(4);
    EXPECT_TRUE(mwtest::Eventually([&] { return wnd->ViewState() != kViewRecording; }));
    DevCtl_SetClockRate(0);
    Pump();
  }

  // Lets the recording run for `deviceMs` of stream time.
  void RunFor(DWORD deviceMs) {
    DevCtl_SetClockRate(4);
    EXPECT_TRUE(mwtest::Eventually([&] { return wnd->RecordedSeconds() * 1000 >= static_cast<int>(deviceMs); }));
    DevCtl_SetClockRate(0);
  }

  static void Pump() { mwtest::Pump(); }

  DWORD captureMode = kCaptureModeVideo;
  DWORD timeLimit = 0;
  std::u16string clip;
};

// ---------------------------------------------------------------------------
// Limits, end to end.

class TimeLimitTest : public VideoWndTest {
 protected:
  TimeLimitTest() { timeLimit = 10; }
};

TEST_F(TimeLimitTest, TenSecondLimitEndsTheClipAtTenSeconds) {
  StartRecording();
  RunUntilStopped();
  EXPECT_EQ(wnd->ViewState(), kViewVideoReview);
  EXPECT_EQ(wnd->RecordedSeconds(), 10);
  const double seconds = ClipSeconds(clip);
  EXPECT_GT(seconds, 9.9);
  EXPECT_LT(seconds, 11.5);
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_STOP);
}

class MmsVideoTest : public VideoWndTest {
 protected:
  MmsVideoTest() { captureMode = kCaptureModeMmsVideo; }
};

TEST_F(MmsVideoTest, MmsClipStopsAtTheSizeLimitLessTheHeadroom) {
  ASSERT_EQ(wnd->Settings()->mmsSizeLimit, kMmsLimit);
  StartRecording();
  RunUntilStopped();
  EXPECT_EQ(wnd->ViewState(), kViewVideoReview);
  const DWORD bytes = FileBytes(clip);
  EXPECT_GE(bytes, kMmsStopBytes);
  EXPECT_LT(bytes, kMmsStopBytes + 30000);  // at most a few frames and the index beyond
}

TEST_F(VideoWndTest, LowFreeSpaceStopsTheClipAtTheReserve) {
  // 150 KB free at the start: the reserve of 100 KB leaves about 50 KB.
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, 150 * 1024, 1u << 30));
  StartRecording();
  RunUntilStopped();
  EXPECT_EQ(wnd->ViewState(), kViewVideoReview);
  const DWORD bytes = FileBytes(clip);
  EXPECT_GE(bytes, 50u * 1024);
  EXPECT_LT(bytes, 50u * 1024 + 30000);
}

// ---------------------------------------------------------------------------
// Limits and the counter, figure by figure.

// The free-space limit compares what is written with what was free at the
// start; more written than was free is a stop too.
TEST_F(VideoWndTest, FreeSpaceLimitByTheFigures) {
  constexpr DWORD kFree = 102400 + 20000;
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, kFree, 1u << 30));
  StartRecording();  // the clock stands: no report of its own comes
  const struct {
    DWORD bytes;
    bool stops;
  } cases[] = {{0, false},       {19999, false},      {20000, true},     {kFree - 1, true},
               {kFree, true},    {kFree + 1, true},   {4000000000u, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    wnd->OnRecordProgress(sizeof(MUX_PROGRESS), c.bytes, 500);
    EXPECT_EQ(TakeStopCommands(hwnd), c.stops ? 1 : 0);
  }
  EXPECT_EQ(wnd->ViewState(), kViewRecording);
}

TEST_F(MmsVideoTest, MmsLimitByTheFigures) {
  StartRecording();
  for (const auto& [bytes, stops] : {std::pair{0u, false}, std::pair{kMmsStopBytes - 1, false},
                                     std::pair{kMmsStopBytes, true}, std::pair{kMmsLimit + 1, true}}) {
    SCOPED_TRACE(bytes);
    wnd->OnRecordProgress(sizeof(MUX_PROGRESS), bytes, 500);
    EXPECT_EQ(TakeStopCommands(hwnd), stops ? 1 : 0);
  }
}

// Outside the MMS modes the MMS limit does not count.
TEST_F(VideoWndTest, PlainClipsHaveNoMmsLimit) {
  StartRecording();
  wnd->OnRecordProgress(sizeof(MUX_PROGRESS), kMmsLimit + 1, 500);
  EXPECT_EQ(TakeStopCommands(hwnd), 0);
}

// An MMS limit that leaves no room beside the headroom stops at once.
class TinyMmsLimitTest : public MmsVideoTest {
 protected:
  void BeforeStart() override {
    MmsVideoTest::BeforeStart();
    lumtest::SetDword(u"mms video size", 10000);
  }
};

TEST_F(TinyMmsLimitTest, StopsAtTheFirstReport) {
  StartRecording();
  wnd->OnRecordProgress(sizeof(MUX_PROGRESS), 0, 100);
  EXPECT_EQ(TakeStopCommands(hwnd), 1);
}

class ShortTimeLimitTest : public VideoWndTest {
 protected:
  ShortTimeLimitTest() { timeLimit = 3; }
};

// The counter moves one second per report, and only past each full second;
// the time limit stops once the counter has reached it.
TEST_F(ShortTimeLimitTest, CounterAdvancesPastFullSecondsOnly) {
  StartRecording();
  const struct {
    DWORD ms;
    int seconds;  // after the report
    bool stops;   // the report posts the stop
  } reports[] = {{0, 0, false},    {999, 0, false},  {1000, 0, false}, {1001, 1, false},
                 {2000, 1, false}, {2001, 2, false}, {9000, 3, false}, {9000, 4, true}};
  for (const auto& r : reports) {
    SCOPED_TRACE(r.ms);
    DevCtl_ClearShellJournal();
    const int before = wnd->RecordedSeconds();
    wnd->OnRecordProgress(sizeof(MUX_PROGRESS), 1000, r.ms);
    EXPECT_EQ(wnd->RecordedSeconds(), r.seconds);
    EXPECT_EQ(TakeStopCommands(hwnd), r.stops ? 1 : 0);
    // Each new second keeps the device awake, on the window's thread.
    Pump();
    EXPECT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_IDLE_RESET) > 0, r.seconds > before);
  }
}

// ---------------------------------------------------------------------------
// Stop paths.

enum class StopBy { kActionKey, kCameraKey, kCommand, kBackKey, kCall, kCard, kDeactivation };

class StopPathTest : public VideoWndTest, public ::testing::WithParamInterface<StopBy> {};

// Every way out of a recording leaves a complete clip and no graph; the
// back key goes on to the preview, the others show the clip's review.
TEST_P(StopPathTest, EndsTheRecordingWithTheClipKept) {
  StartRecording();
  RunFor(1500);
  HWND other = nullptr;
  switch (GetParam()) {
    case StopBy::kActionKey:
      Step(kInputDebounceMs);
      Down(VK_RETURN);
      Up(VK_RETURN);
      break;
    case StopBy::kCameraKey:
      Step(kInputDebounceMs);
      Hold(kKeyCapture, kInputDebounceMs);
      break;
    case StopBy::kCommand:
      Step(kInputDebounceMs);
      Command(kCmdStopRecord);
      break;
    case StopBy::kBackKey:
      Down(VK_TBACK);
      break;
    case StopBy::kCall:
      SendMessageW(hwnd, kMsgIncomingCall, 0, 0);
      break;
    case StopBy::kCard:
      SendMessageW(hwnd, WM_DEVICECHANGE, kDeviceArrival, 0);
      break;
    case StopBy::kDeactivation:
      other = MakeOtherWindow();
      break;
  }
  Pump();
  const int expected = GetParam() == StopBy::kBackKey ? kViewVideoPreview : kViewVideoReview;
  EXPECT_EQ(wnd->ViewState(), expected);
  EXPECT_TRUE(IsWindow(hwnd));
  if (expected == kViewVideoReview) {
    EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_STOP);
    EXPECT_TRUE(wnd->IsReviewShown());
  }
  EXPECT_GT(ClipSeconds(clip), 1.0);
  EXPECT_EQ(std::u16string(wnd->FileName()), clip);
  if (other) DestroyWindow(other);
}

std::string StopName(const ::testing::TestParamInfo<StopBy>& info) {
  static const char* const kNames[] = {"ActionKey", "CameraKey", "Command", "BackKey", "Call", "Card", "Deactivation"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Stops, StopPathTest,
                         ::testing::Values(StopBy::kActionKey, StopBy::kCameraKey, StopBy::kCommand, StopBy::kBackKey,
                                           StopBy::kCall, StopBy::kCard, StopBy::kDeactivation),
                         StopName);

// A stop that comes after the recording has ended (a limit's second post)
// leaves the preview alone.
TEST_F(VideoWndTest, LateStopCommandLeavesThePreview) {
  StartRecording();
  RunFor(1000);
  Step(kInputDebounceMs);
  Command(kCmdStopRecord);
  ASSERT_EQ(wnd->ViewState(), kViewVideoReview);
  Step(kInputDebounceMs);
  Command(kCmdBackToVideo);
  ASSERT_EQ(wnd->ViewState(), kViewVideoPreview);
  Step(kInputDebounceMs);
  Command(kCmdStopRecord);
  EXPECT_EQ(wnd->ViewState(), kViewVideoPreview);
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
}

// A clip stopped before its first frame holds nothing: it is deleted, and
// the preview comes back. (The stop comes with a call, which needs no
// debounce time: the clock stands, so no frame is ever recorded.)
TEST_F(VideoWndTest, EmptyClipIsDeletedAndThePreviewReturns) {
  StartRecording();
  SendMessageW(hwnd, kMsgIncomingCall, 0, 0);
  EXPECT_EQ(wnd->ViewState(), kViewVideoPreview);
  EXPECT_FALSE(FileExists(clip.c_str()));
  EXPECT_EQ(std::u16string(wnd->FileName()), u"");
}

// No time left on the volume: the warning, and nothing is recorded.
TEST_F(VideoWndTest, NoRoomShowsTheWarningAndRecordsNothing) {
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, 102400, 1u << 30));
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  Step(kInputDebounceMs);
  Command(kCmdRecord);
  EXPECT_EQ(wnd->ViewState(), kViewVideoPreview);
  const std::vector<std::u16string> texts = mwtest::MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], ProgramText(kTextNoStorage));
  EXPECT_EQ(wnd->FileName(), std::u16string());
}

// A clip that cannot be named or whose graph cannot be built: text 75, and
// the preview again with nothing recorded.
class RecordingFailureTest : public VideoWndTest, public ::testing::WithParamInterface<int> {
 protected:
  void BeforeStart() override {
    VideoWndTest::BeforeStart();
    if (GetParam() == 0) {
      // A fixed folder that does not exist: no name can be made.
      lumtest::SetDword(u"use photo video path", 1);
      lumtest::SetText(u"photo video path", u"\\No Such Folder");
    } else {
      // A read-only folder: the name is made, but the clip cannot be
      // written, so the graph does not run.
      lumtest::SetDword(u"use photo video path", 1);
      lumtest::SetText(u"photo video path", u"\\Windows");
    }
  }
};

TEST_P(RecordingFailureTest, ShowsTheFailureAndReturnsToThePreview) {
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  Step(kInputDebounceMs);
  Command(kCmdRecord);
  EXPECT_EQ(wnd->ViewState(), kViewVideoPreview);
  const std::vector<std::u16string> texts = mwtest::MessageTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], ProgramText(kTextNoMemory));
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
  EXPECT_FALSE(FileExists(wnd->FileName()));
}

INSTANTIATE_TEST_SUITE_P(Failures, RecordingFailureTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == 0 ? "NoFileName" : "NoGraph");
                         });

// ---------------------------------------------------------------------------
// Hand-off.

class VideoHandOffTest : public VideoWndTest {
 protected:
  void BeforeStart() override {
    VideoWndTest::BeforeStart();
    lumtest::SetDword(u"mms type", kHandOffVideo);
    requester = CreateEventW(nullptr, TRUE, FALSE, u"OEMCAMERACAPTURE_EVENT_NAME");
  }
  void TearDown() override {
    VideoWndTest::TearDown();
    if (requester) CloseHandle(requester);
  }
  HANDLE requester = nullptr;
};

// The first clip ends the program: its path is handed back, the requester
// woken, the window minimised and the loop asked to end.
TEST_F(VideoHandOffTest, FirstClipIsHandedBackAndTheProgramEnds) {
  StartRecording();
  RunFor(1000);
  Step(kInputDebounceMs);
  Command(kCmdStopRecord);
  EXPECT_TRUE(mwtest::QuitPosted());
  EXPECT_EQ(lumtest::GetText(u"mms file name"), clip);
  EXPECT_EQ(lumtest::GetDword(u"mms type"), 0u);
  EXPECT_EQ(WaitForSingleObject(requester, 0), WAIT_OBJECT_0);
  EXPECT_GT(ClipSeconds(clip), 0.5);
  EXPECT_TRUE(mwtest::Eventually([&] { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }));
}

// An empty clip is deleted and never handed back: when the call that
// stopped it takes the camera away, the requester hears of no file.
TEST_F(VideoHandOffTest, EmptyClipIsNotHandedBack) {
  StartRecording();
  SendMessageW(hwnd, kMsgIncomingCall, 0, 0);
  Pump();
  EXPECT_FALSE(FileExists(clip.c_str()));
  EXPECT_NE(lumtest::GetText(u"mms file name"), clip);
  EXPECT_EQ(wnd->ViewState(), kViewVideoPreview);
}

}  // namespace
