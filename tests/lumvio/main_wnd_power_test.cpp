// The main window's timers, activation and storage-card events in this
// process: the inactivity exit on the device clock, the keep-awake timer
// seen in the shell's journal, the preview given up and rebuilt with the
// foreground, and the settings after a card is removed.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"

namespace {

using mwtest::MainWndTest;

struct Renewal {
  UINT idleResets;
  UINT systemIdleResets;
  UINT powerSets;
  UINT powerReleases;
  bool operator==(const Renewal&) const = default;
};

Renewal JournalRenewal() {
  return {DevCtl_ShellJournalCountOf(DEVCTL_SHELL_IDLE_RESET), DevCtl_ShellJournalCountOf(DEVCTL_SHELL_SYSTEM_IDLE_RESET),
          DevCtl_ShellJournalCountOf(DEVCTL_SHELL_POWER_SET), DevCtl_ShellJournalCountOf(DEVCTL_SHELL_POWER_RELEASE)};
}

}  // namespace

// 180 s of device time without input end the program through the way out;
// every key starts the time again.
TEST_F(MainWndTest, InactivityEndsTheProgramAfterThreeMinutes) {
  Step(kInactivityMs - 1000);
  Hold(VK_LEFT, 0);
  Step(kInactivityMs - 1000);
  ASSERT_TRUE(IsWindow(hwnd));
  EXPECT_FALSE(lumtest::GetDword(u"camera capture mode"));
  Step(1000);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(mwtest::QuitPosted());
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
}

// In the background the camera does not end; once back in front its
// inactivity time starts anew.
TEST_F(MainWndTest, InactivityDoesNotEndTheProgramInTheBackground) {
  HWND other = MakeOtherWindow();
  Step(kInactivityMs + 1000);
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  mwtest::Pump();
  Step(kInactivityMs - 1000);
  EXPECT_TRUE(IsWindow(hwnd));
  Step(2000);
  EXPECT_FALSE(IsWindow(hwnd));
  DestroyWindow(other);
}

// Every 4 s in a preview the idle timers are reset and the backlight
// requirement renewed without a gap: two new ones set, two released, one
// held. In the background nothing is renewed and nothing held.
TEST_F(MainWndTest, KeepAwakeTimerRenewsTheBacklightInThePreviews) {
  const struct {
    const char* what;
    UINT modeCommand;  // 0: stay in the photo preview
  } previews[] = {{"photo preview", 0}, {"video preview", kCmdModeVideo}};
  for (const auto& p : previews) {
    SCOPED_TRACE(p.what);
    if (p.modeCommand) {
      Step(1000);
      Command(p.modeCommand);
      ASSERT_EQ(wnd->ViewState(), kViewVideoPreview);
    }
    Step(kKeepAwakeMs);  // the timer is due at an unknown phase: let it start anew
    DevCtl_ClearShellJournal();
    Step(kKeepAwakeMs);
    EXPECT_EQ(JournalRenewal(), (Renewal{1, 1, 2, 2}));
    EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 1u);
  }
  HWND other = MakeOtherWindow();
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 0u);
  DevCtl_ClearShellJournal();
  Step(3 * kKeepAwakeMs);
  EXPECT_EQ(JournalRenewal(), (Renewal{0, 0, 0, 0}));
  DestroyWindow(other);
}

// Leaving the foreground releases the camera's graph for other programs;
// coming back rebuilds the preview.
TEST_F(MainWndTest, DeactivationReleasesAndActivationRebuildsThePreview) {
  ASSERT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
  HWND other = MakeOtherWindow();
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_STOP);
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  mwtest::Pump();
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
  EXPECT_EQ(DevCtl_PowerRequirementsHeld(u"BKL1:"), 1u);
  DestroyWindow(other);
}

// A storage card that is inserted and then removed.
class CardTest : public MainWndTest, public ::testing::WithParamInterface<DWORD> {
 protected:
  void BeforeStart() override {
    ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
    lumtest::SetDword(u"photo storage", 1);
    lumtest::SetDword(u"video storage", 1);
    if (GetParam()) lumtest::SetDword(u"mms type", GetParam());
  }
};

// Removal leaves both storages on the device and writes the settings; in
// a hand-off nothing is written (the record holds the hand-off's mode).
TEST_P(CardTest, RemovalMovesTheStoragesToTheDevice) {
  const bool handOff = GetParam() != 0;
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  SendMessageW(hwnd, WM_DEVICECHANGE, kDeviceRemoveComplete, 0);
  EXPECT_FALSE(wnd->Settings()->cardPresent);
  EXPECT_EQ(wnd->Settings()->photoStorage, kStorageDevice);
  EXPECT_EQ(wnd->Settings()->videoStorage, kStorageDevice);
  EXPECT_EQ(lumtest::GetDword(u"photo storage"), handOff ? 1u : 0u);
  EXPECT_EQ(lumtest::GetDword(u"video storage"), handOff ? 1u : 0u);
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode").has_value(), !handOff);
  // Any other event tells of a card.
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  SendMessageW(hwnd, WM_DEVICECHANGE, 0x8000, 0);
  EXPECT_TRUE(wnd->Settings()->cardPresent);
}

INSTANTIATE_TEST_SUITE_P(HandOff, CardTest, ::testing::Values(0u, 1u, 2u));

namespace {

void SetPhoneStatus(DWORD status) {
  lumtest::SetDword(kPhoneStatusValue, status, HKEY_LOCAL_MACHINE, kPhoneStateKey);
}

}  // namespace

// An incoming call minimises the camera; the preview is given up with the
// foreground.
TEST_F(MainWndTest, IncomingCallMinimisesTheWindow) {
  HWND other = MakeOtherWindow();
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  mwtest::Pump();
  SetPhoneStatus(0x1);  // no call: nothing happens
  SetPhoneStatus(kPhoneIncomingCall | 0x1);
  EXPECT_TRUE(mwtest::Eventually([&] { return (GetWindowLongW(hwnd, GWL_STYLE) & WS_MINIMIZE) != 0; }));
  EXPECT_NE(GetForegroundWindow(), hwnd);
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_STOP);
  EXPECT_TRUE(IsWindow(hwnd));
  DestroyWindow(other);
}

// A call told while the window object goes, and while its thread does not
// look at its queue: the notification is closed (which waits for a
// running callback) without waiting on the window's thread in turn.
TEST_F(MainWndTest, CallArrivingAsTheWindowGoesDoesNotHoldItUp) {
  SetPhoneStatus(kPhoneIncomingCall);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the callback runs meanwhile
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int waited = 0; !done && waited < mwtest::kRealWaitMs; waited += 10)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
      std::fprintf(stderr, "the window's destruction waits for the phone callback\n");
      std::_Exit(1);
    }
  });
  delete wnd;
  wnd = nullptr;
  done = true;
  watchdog.join();
  mwtest::Pump();  // a call posted to the gone window goes nowhere
  EXPECT_FALSE(IsWindow(hwnd));
}
