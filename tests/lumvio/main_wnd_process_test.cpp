// The real lumvio.exe as another process of the test's device: the back
// key in the photo review, and an incoming call told by the phone's state.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using mwtest::Program;

class StoppedClock {
 public:
  StoppedClock() {
    DevCtl_SetClockRate(0);
    DevCtl_StepClock(10000);
  }
  ~StoppedClock() {
    DevCtl_SetClockRate(1);
    DevCtl_SetCameraPicture(nullptr);
  }
};

void Press(UINT vk, DWORD holdMs = 0) {
  EXPECT_TRUE(DevCtl_KeyDown(vk));
  DevCtl_StepClock(holdMs);
  EXPECT_TRUE(DevCtl_KeyUp(vk));
}

// Whether the program is still running `realMs` real milliseconds later.
bool StillRunning(HWND camera, int realMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(realMs));
  return IsWindow(camera) != FALSE;
}

void SetPhoneStatus(DWORD status) {
  lumtest::SetDword(kPhoneStatusValue, status, HKEY_LOCAL_MACHINE, kPhoneStateKey);
}

}  // namespace

// One press of the back key (two WM_HOTKEY) acts once: in the photo review
// it returns to the preview, and only the next press ends the program.
TEST(LumvioBackKey, ActsOncePerPressInTheReview) {
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  Press(VK_RETURN);  // a photo: the review shows
  SendMessageW(camera, WM_NULL, 0, 0);
  DevCtl_StepClock(1000);
  Press(VK_TBACK);
  SendMessageW(camera, WM_NULL, 0, 0);
  EXPECT_TRUE(StillRunning(camera, 200));
  DevCtl_StepClock(1000);
  ASSERT_TRUE(DevCtl_KeyDown(VK_TBACK));
  DevCtl_KeyUp(VK_TBACK);  // the camera may have gone already
  EXPECT_EQ(program.WaitExit(), 0);
  EXPECT_TRUE(mwtest::MessageTexts().empty());
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
}

// An incoming call, set in the phone's state by this process, minimises
// the camera: another window takes the foreground. A change without the
// call bit does nothing.
TEST(LumvioPhoneCall, IncomingCallMinimisesTheCamera) {
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"PhoneTestOther";
  RegisterClassW(&wc);
  // A window of this process stays behind the camera to take the front.
  HWND other = CreateWindowExW(0, u"PhoneTestOther", u"Phone", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_TRUE(SetForegroundWindow(camera));
  ASSERT_TRUE(mwtest::Eventually([&] { return GetForegroundWindow() == camera; }));
  // The camera registers for the value as the last step of its start-up:
  // changes are made until one is seen.
  SetPhoneStatus(0x1);
  EXPECT_TRUE(StillRunning(camera, 300));
  EXPECT_EQ(GetForegroundWindow(), camera);
  DWORD status = 0x1;
  EXPECT_TRUE(mwtest::Eventually([&] {
    SetPhoneStatus(status ^= kPhoneIncomingCall);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return GetForegroundWindow() != camera;
  }));
  EXPECT_TRUE(IsWindow(camera));
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  EXPECT_EQ(program.WaitExit(), 0);
  DestroyWindow(other);
}

// Calls that keep coming while the program ends: its way out closes the
// phone notification while the notification thread delivers them, which
// must not wait on each other.
TEST(LumvioPhoneCall, CallsDuringTheWayOutDoNotHoldItUp) {
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    DWORD status = 0;
    while (!stop) {
      SetPhoneStatus(status ^= kPhoneIncomingCall);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  DevCtl_StepClock(1000);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  const int exitCode = program.WaitExit();
  stop = true;
  caller.join();
  EXPECT_EQ(exitCode, 0);
}

namespace {

constexpr mwtest::Bgr kRed{0, 0, 255};
constexpr mwtest::Bgr kBlue{255, 0, 0};

std::string SolidPicture(const mwtest::Bgr& c, const char* name) {
  const uint8_t value[3] = {static_cast<uint8_t>(c.b), static_cast<uint8_t>(c.g), static_cast<uint8_t>(c.r)};
  jpegfix::EncodeOptions options;
  options.sampling = jpegfix::Sampling::k444;
  options.quality = 98;
  const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::SolidImage(8, 8, 3, value), options);
  const std::string path = testdev::Root() + "/" + name;
  testdev::WriteHostFile(path, std::string(jpeg.begin(), jpeg.end()));
  return path;
}

// The screen's middle shows `c` once the camera has drawn its next frames.
bool ScreenTurns(const mwtest::Bgr& c) {
  return mwtest::Eventually([&] {
    DevCtl_StepClock(100);
    return mwtest::ScreenCentreShows(c);
  });
}

}  // namespace

// Coming back to the front rebuilds a preview only when the view is one:
// in the photo review the picture stays (the live camera, now pointed at
// another picture, does not show through), and the back key brings the
// live preview back.
TEST(LumvioActivation, ReactivationInTheReviewKeepsTheReview) {
  const std::string red = SolidPicture(kRed, "red.jpg");
  const std::string blue = SolidPicture(kBlue, "blue.jpg");
  ASSERT_TRUE(DevCtl_SetCameraPicture(red.c_str()));
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  ASSERT_TRUE(ScreenTurns(kRed));
  Press(VK_RETURN);
  ASSERT_TRUE(mwtest::Eventually([] { return lumtest::GetDword(u"image file index") == 1u; }));
  ASSERT_TRUE(DevCtl_SetCameraPicture(blue.c_str()));

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"ActivationTestOther";
  RegisterClassW(&wc);
  HWND other = CreateWindowExW(0, u"ActivationTestOther", u"Other", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
  ASSERT_TRUE(mwtest::Eventually([&] { return GetForegroundWindow() == other; }));
  ASSERT_TRUE(SetForegroundWindow(camera));
  ASSERT_TRUE(mwtest::Eventually([&] { return GetForegroundWindow() == camera; }));
  for (int i = 0; i < 10; ++i) {
    DevCtl_StepClock(100);
    SendMessageW(camera, WM_NULL, 0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(mwtest::ScreenCentreShows(kRed));
  EXPECT_FALSE(mwtest::ScreenCentreShows(kBlue));

  DevCtl_StepClock(1000);
  Press(VK_TBACK);
  EXPECT_TRUE(ScreenTurns(kBlue));
  DevCtl_StepClock(1000);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  EXPECT_EQ(program.WaitExit(), 0);
  DestroyWindow(other);
}
