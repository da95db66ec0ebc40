// The main window's input rules in this process: the 300 ms debounce of
// keys and commands, the camera key's tap and hold, the swallowed key-up
// after an activation, and the radio marks of its menus.
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"

namespace {

using mwtest::MainWndTest;

int CaptureFailedBoxes() {
  int n = 0;
  for (const auto& text : mwtest::MessageTexts()) n += text == mwtest::kTextCaptureFailed ? 1 : 0;
  return n;
}

}  // namespace

// A command closer than 300 ms to the last key-down or command is not
// taken (and goes to the default procedure, which answers 0).
TEST_F(MainWndTest, CommandsWithinTheDebounceAreIgnored) {
  const struct {
    const char* what;
    bool afterKey;  // the last input was a key-down, else a command
    DWORD gap;
    bool taken;
  } cases[] = {
      {"299 ms after a key", true, 299, false},
      {"300 ms after a key", true, 300, true},
      {"100 ms after a command", false, 100, false},
      {"300 ms after a command", false, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Step(1000);
    Command(kCmdEffectNone);
    ASSERT_EQ(wnd->Settings()->colorEffect, 0);
    Step(1000);
    if (c.afterKey)
      Hold(VK_LEFT, 0);
    else
      Command(kCmdEffectNone);
    Step(c.gap);
    const LRESULT answer = SendMessageW(hwnd, WM_COMMAND, kCmdEffect2, 0);
    EXPECT_EQ(answer, c.taken ? 1 : 0);
    EXPECT_EQ(wnd->Settings()->colorEffect, c.taken ? 2 : 0);
  }
}

// The camera key acts on release after a hold of at least 300 ms; a tap
// does nothing. In the photo preview it takes a photo (whose save fails in
// this process, which brings the failure's box and the preview back).
TEST_F(MainWndTest, CameraKeyActsOnAHoldNotOnATap) {
  const struct {
    DWORD holdMs;
    bool acts;
  } cases[] = {{0, false}, {299, false}, {300, true}, {2000, true}};
  int photos = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdMs);
    Step(1000);
    const std::u16string before = wnd->FileName();
    DevCtl_QueueMessageBoxAnswer(IDOK);
    Hold(kKeyCapture, c.holdMs);
    if (c.acts) {
      ++photos;
      EXPECT_NE(wnd->FileName(), before);  // a frame came and a name was made
      EXPECT_TRUE(mwtest::Eventually([&] { return CaptureFailedBoxes() == photos; }));
    } else {
      DevCtl_ClearMessageBoxAnswers();
      EXPECT_EQ(wnd->FileName(), before);
    }
    EXPECT_EQ(CaptureFailedBoxes(), photos);
    EXPECT_EQ(wnd->ViewState(), kViewPhotoPreview);
  }
}

// The key that brings the camera to the front is released in it: that
// first key-up after an activation is ignored, the next one acts.
TEST_F(MainWndTest, FirstCameraKeyUpAfterActivationIsIgnored) {
  HWND other = MakeOtherWindow();
  ASSERT_NE(GetForegroundWindow(), hwnd);
  ASSERT_TRUE(SetForegroundWindow(hwnd));
  mwtest::Pump();
  Step(1000);
  Up(kKeyCapture);
  EXPECT_EQ(wnd->FileName(), std::u16string());
  Step(1000);
  DevCtl_QueueMessageBoxAnswer(IDOK);
  Up(kKeyCapture);
  EXPECT_NE(wnd->FileName(), std::u16string());
  EXPECT_TRUE(mwtest::Eventually([] { return CaptureFailedBoxes() == 1; }));
  DestroyWindow(other);
}

// The action key takes a photo on its press, within the same debounce.
TEST_F(MainWndTest, ActionKeyTakesAPhotoOnPress) {
  Step(1000);
  Hold(VK_LEFT, 0);
  Step(100);
  Down(VK_RETURN);  // too soon after the last key
  EXPECT_EQ(wnd->FileName(), std::u16string());
  Up(VK_RETURN);
  Step(300);
  DevCtl_QueueMessageBoxAnswer(IDOK);
  Down(VK_RETURN);
  EXPECT_NE(wnd->FileName(), std::u16string());
  Up(VK_RETURN);
  EXPECT_TRUE(mwtest::Eventually([] { return CaptureFailedBoxes() == 1; }));
}

// In either preview the back key ends the program through the way out at
// its press. The parameter is the mode command that makes the preview (0:
// the photo preview of the start).
class BackKeyTest : public MainWndTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(BackKeyTest, InAPreviewEndsTheProgram) {
  Step(1000);
  if (GetParam()) Command(GetParam());
  lumtest::ClearAppKey();
  Down(VK_TBACK);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_TRUE(mwtest::QuitPosted());
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), GetParam() ? 1u : 0u);  // the settings were written
}

INSTANTIATE_TEST_SUITE_P(Previews, BackKeyTest, ::testing::Values(0u, UINT{kCmdModeVideo}));

// A requester waits for a picture: Home, the volume keys and the record
// key give up the request (an empty name, the event set) and end the
// program; outside a hand-off they do nothing.
class HandOffKeyTest : public MainWndTest, public ::testing::WithParamInterface<std::tuple<DWORD, UINT>> {
 protected:
  void BeforeStart() override {
    requester = CreateEventW(nullptr, TRUE, FALSE, u"OEMCAMERACAPTURE_EVENT_NAME");
    ASSERT_NE(requester, nullptr);
    if (std::get<0>(GetParam())) lumtest::SetDword(u"mms type", std::get<0>(GetParam()));
  }
  void TearDown() override {
    MainWndTest::TearDown();
    CloseHandle(requester);
  }
  HANDLE requester = nullptr;
};

TEST_P(HandOffKeyTest, CancelKeysGiveUpTheRequest) {
  const bool handOff = std::get<0>(GetParam()) != 0;
  Step(1000);
  Up(std::get<1>(GetParam()));
  EXPECT_EQ(mwtest::QuitPosted(), handOff);
  EXPECT_EQ(WaitForSingleObject(requester, 0), handOff ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
  if (!handOff) return;
  EXPECT_EQ(lumtest::GetText(u"mms file name"), u"");
  EXPECT_EQ(lumtest::GetDword(u"mms type"), 0u);
  // The request is answered once: the next key finds no hand-off.
  ResetEvent(requester);
  Step(1000);
  Up(VK_HOME);
  EXPECT_FALSE(mwtest::QuitPosted());
  EXPECT_EQ(WaitForSingleObject(requester, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

INSTANTIATE_TEST_SUITE_P(Requests, HandOffKeyTest,
                         ::testing::Combine(::testing::Values(0u, 1u, 2u),
                                            ::testing::Values(UINT{VK_HOME}, UINT{VK_F6}, UINT{VK_F7}, UINT{VK_F10})));

namespace {

// The popup at `path` (positions, from the bar down) of menu `menuId`.
HMENU Popup(HMENU bar, std::initializer_list<int> path) {
  HMENU menu = bar;
  for (int position : path) menu = menu ? GetSubMenu(menu, position) : nullptr;
  return menu;
}

// Positions of the checked items; reading unchecks them.
std::vector<int> CheckedPositions(HMENU popup) {
  std::vector<int> checked;
  for (int i = 0; i < GetMenuItemCount(popup); ++i)
    if (CheckMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_UNCHECKED) & MF_CHECKED) checked.push_back(i);
  return checked;
}

}  // namespace

// Each group's popup shows the current value as its only radio mark, or
// none when the value has no item there.
TEST_F(MainWndTest, MenuMarksShowTheCurrentValues) {
  HINSTANCE res = GetModuleHandleW(nullptr);
  HMENU photoBar = LoadMenuW(res, MAKEINTRESOURCEW(kMenuPhotoPreview));
  HMENU handOffBar = LoadMenuW(res, MAKEINTRESOURCEW(kMenuPhotoHandOff));
  HMENU videoBar = LoadMenuW(res, MAKEINTRESOURCEW(kMenuVideoPreview));
  ASSERT_TRUE(photoBar && handOffBar && videoBar);
  HMENU photoSizes = Popup(photoBar, {1, 1});
  HMENU handOffSizes = Popup(handOffBar, {1, 0});
  HMENU modes = Popup(photoBar, {1, 0});
  HMENU effects = Popup(photoBar, {1, 2});
  HMENU videoSizes = Popup(videoBar, {1, 1});
  const struct {
    const char* what;
    UINT command;  // run first, 0 for none
    HMENU popup;
    std::vector<int> checked;
  } rows[] = {
      {"1280 x 1024 at start", 0, photoSizes, {0}},
      {"no 1280 x 1024 item", 0, handOffSizes, {}},
      {"640 x 480", kCmdPhoto640, photoSizes, {1}},
      {"640 x 480 without the large item", 0, handOffSizes, {0}},
      {"320 x 240", kCmdPhoto320, photoSizes, {2}},
      {"160 x 120", kCmdPhoto160, handOffSizes, {2}},
      {"photo mode", 0, modes, {0}},
      {"no video size in photo mode", 0, videoSizes, {}},
      {"effect 3", kCmdEffect3, effects, {3}},
      {"no effect", kCmdEffectNone, effects, {0}},
      {"video mode", kCmdModeVideo, modes, {1}},
      {"176 x 144 video", 0, videoSizes, {0}},
      {"128 x 96 video", kCmdVideo128, videoSizes, {1}},
      {"MMS video mode", kCmdModeMmsVideo, modes, {2}},
      {"MMS video size", 0, videoSizes, {0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_NE(row.popup, nullptr);
    if (row.command) {
      Step(1000);
      Command(row.command);
    }
    // Stale marks everywhere: the window clears them.
    for (int i = 0; i < GetMenuItemCount(row.popup); ++i)
      CheckMenuItem(row.popup, static_cast<UINT>(i), MF_BYPOSITION | MF_CHECKED);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(row.popup), 0);
    EXPECT_EQ(CheckedPositions(row.popup), row.checked);
  }
  DestroyMenu(photoBar);
  DestroyMenu(handOffBar);
  DestroyMenu(videoBar);
}

// Another program's "SH_VERB_CAMERA" brings the camera to the front; when
// it was not active, that counts as input, so a command right after it is
// not taken.
TEST_F(MainWndTest, VerbMessageBringsTheCameraToTheFront) {
  SetVerbMessage(RegisterWindowMessageW(kVerbMessageName));
  HWND other = MakeOtherWindow();
  ASSERT_NE(GetForegroundWindow(), hwnd);
  Step(1000);
  SendMessageW(hwnd, VerbMessage(), 0, 0);
  mwtest::Pump();
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  Command(kCmdEffect1);
  EXPECT_EQ(wnd->Settings()->colorEffect, 0);
  Step(kInputDebounceMs);
  Command(kCmdEffect1);
  EXPECT_EQ(wnd->Settings()->colorEffect, 1);
  DestroyWindow(other);
  SetVerbMessage(0);
}
