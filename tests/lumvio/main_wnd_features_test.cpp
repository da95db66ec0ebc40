// The main window's commands that hand the captured file to a dialog, a
// composer, the shell or another program.
#include <atomic>
#include <cstdio>
#include <thread>

#include "lumvio/resource_ids.h"
#include "platform/base/utf.h"
#include "tests/lumvio/main_wnd_fixture.h"
#include "tests/lumvio/lumvio_test_util.h"

namespace {

using mwtest::MainWndTest;

constexpr char16_t kAboutText[] = u"Camera\nVersion 1.0.41.9";

// The home screen's background picture; empty when none is set.
std::u16string Background() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"\\ControlPanel\\Home", 0, KEY_READ, &key) != ERROR_SUCCESS) return u"";
  WCHAR text[MAX_PATH] = {};
  DWORD bytes = sizeof text - sizeof(WCHAR);
  DWORD type = 0;
  const LONG r = RegQueryValueExW(key, u"BgImage", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  return r == ERROR_SUCCESS ? std::u16string(text) : u"";
}

// A photo whose save failed in this process, written afterwards so that
// the captured file exists: the commands then have a file to work on.
class FeatureTest : public MainWndTest {
 protected:
  void SetUp() override {
    MainWndTest::SetUp();
    TakePhoto();
    // The save thread reports its failure; the window goes back to the
    // preview once the box is answered.
    ASSERT_TRUE(mwtest::Eventually([&] { return wnd->ViewState() == kViewPhotoPreview; }));
    ASSERT_NE(wnd->FileName()[0], 0);
    photo = std::string(3000, 'p');
    testdev::WriteHostFile(lumtest::HostPath(wnd->FileName()), photo);
    DevCtl_ClearShellJournal();
    Step(kInputDebounceMs);
  }
  // Runs `id` while another thread closes the dialog titled `title` once
  // it shows; whether it showed.
  bool CommandWithDialog(UINT id, const char16_t* title) {
    std::atomic<bool> seen{false};
    std::thread closer([&] {
      HWND dialog = nullptr;
      if (mwtest::Eventually([&] { return (dialog = FindWindowW(nullptr, title)) != nullptr; }, false)) {
        seen = true;
        PostMessageW(dialog, WM_CLOSE, 0, 0);
      }
    });
    Command(id);
    closer.join();
    return seen;
  }
  std::string photo;
};

TEST_F(FeatureTest, DialogsOpenOnTheCapturedFileAndTheWindowCarriesOn) {
  const struct {
    UINT command;
    const char16_t* title;
  } cases[] = {
      {kCmdSettings, u"Settings"},
      {kCmdProperties, u"Properties"},
      {kCmdSendBluetooth, u"Bluetooth"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.title));
    EXPECT_TRUE(CommandWithDialog(c.command, c.title));
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(mwtest::QuitPosted());
    Step(kInputDebounceMs);
  }
}

TEST_F(FeatureTest, BackgroundContactAndMailTakeTheFile) {
  DevCtl_QueueMessageBoxAnswer(IDOK);
  Command(kCmdSetBackground);
  EXPECT_EQ(Background(), std::u16string(wnd->FileName()));
  Step(kInputDebounceMs);

  DWORD contact = 0;
  ASSERT_TRUE(DevCtl_AddContact(u"Ann", &contact));
  ASSERT_TRUE(DevCtl_QueueContactChoice(contact));
  Command(kCmdAssignContact);
  std::string picture(photo.size(), '\0');
  DWORD size = 0;
  ASSERT_TRUE(DevCtl_GetContactPicture(contact, picture.data(), static_cast<DWORD>(picture.size()), &size));
  EXPECT_EQ(size, photo.size());
  EXPECT_EQ(picture, photo);
  Step(kInputDebounceMs);

  Command(kCmdSendMail);
  ASSERT_EQ(DevCtl_OutboxCount(), 1u);
  DEVCTL_MAIL_MESSAGE message{};
  ASSERT_TRUE(DevCtl_OutboxMessage(0, &message));
  EXPECT_EQ(message.attachmentCount, 1u);
  EXPECT_EQ(std::u16string(message.attachment), std::u16string(wnd->FileName()));
  // Only the background told the user anything: that it was set.
  EXPECT_EQ(mwtest::MessageTexts().size(), 1u);
}

TEST_F(FeatureTest, AboutBoxAndPictureViewer) {
  DevCtl_QueueMessageBoxAnswer(IDOK);
  Command(kCmdAbout);
  ASSERT_EQ(mwtest::MessageTexts(), std::vector<std::u16string>{kAboutText});
  Step(kInputDebounceMs);
  Command(kCmdPictureViewer);
  ASSERT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_LAUNCH), 1u);
  HWND viewer = nullptr;
  ASSERT_TRUE(mwtest::Eventually([&] { return (viewer = FindWindowW(u"PictureViewer", nullptr)) != nullptr; }));
  PostMessageW(viewer, WM_CLOSE, 0, 0);
  EXPECT_TRUE(mwtest::Eventually([&] { return FindWindowW(u"PictureViewer", nullptr) == nullptr; }));
}

// Without a captured file every file command says so, with the caption of
// the capture mode, and does nothing else.
TEST_F(FeatureTest, FileCommandsWithoutAFileSaySo) {
  ASSERT_EQ(std::remove(lumtest::HostPath(wnd->FileName()).c_str()), 0);
  for (UINT command : {kCmdSendMail, kCmdSendBluetooth, kCmdSetBackground, kCmdAssignContact, kCmdProperties}) {
    DevCtl_QueueMessageBoxAnswer(IDOK);
    Command(command);
    Step(kInputDebounceMs);
  }
  const std::vector<std::u16string> texts = mwtest::MessageTexts();
  ASSERT_EQ(texts.size(), 5u);
  for (const std::u16string& text : texts) EXPECT_EQ(text, texts.front());
  EXPECT_EQ(DevCtl_OutboxCount(), 0u);
  EXPECT_EQ(Background(), u"");
  // The clip command has nothing to play in the photo mode.
  Command(kCmdPlayClip);
  EXPECT_EQ(mwtest::MessageTexts().size(), 5u);
  EXPECT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_LAUNCH), 0u);
}

}  // namespace
