// The program's shell services: the home-screen background, the picture
// viewer, opening a file with the shell, the shutter sound (from a real
// program in "\Windows\") and the about box (with the program's own
// resources in this test's module).
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/shell_helpers.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"
#include "tests/lumvio/lumvio_test_util.h"

namespace {

constexpr char16_t kHomeKey[] = u"\\ControlPanel\\Home";
// An upper limit in real milliseconds. The waits end as soon as the awaited process or window is
// ready, so a generous limit slows down only a failing run.
constexpr int kProcessWaitMs = 20000;

// Keeps the journal's order and leaves out other kinds of entry, so a test can count its own kind
// without being disturbed by what else was recorded.
std::vector<DEVCTL_SHELL_ENTRY> JournalOf(UINT kind) {
  std::vector<DEVCTL_SHELL_ENTRY> entries;
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    if (DevCtl_ShellJournalEntry(i, &entry) && entry.kind == kind) entries.push_back(entry);
  }
  return entries;
}

// "BgImage" of the current user's home-screen key, through the registry
// API.
std::optional<std::u16string> Background() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kHomeKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  // One zeroed element more than the size passed to the query, so a stored text without a
  // terminator still ends inside the array.
  WCHAR text[MAX_PATH + 1] = {};
  DWORD type = 0;
  DWORD bytes = MAX_PATH * sizeof(WCHAR);
  const LONG read = RegQueryValueExW(key, u"BgImage", nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
  // Closed before the result is looked at, so both ways out below release the key.
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::u16string(text);
}

// A top-level window of the test that counts the setting changes it is
// told about (wParam 0, lParam 0 only).
class SettingListener {
 public:
  // The window has no parent, as only top-level windows receive broadcasts. A second listener
  // finds the class already registered; that call then fails without harm, because the window is
  // created from the existing class.
  SettingListener() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"ShellMsgListener";
    RegisterClassW(&wc);
    m_hwnd = CreateWindowExW(0, u"ShellMsgListener", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // Set after the window exists, so that messages from its creation do not count. The counter is
    // static because the window procedure is, so only one listener may be in use at a time.
    s_count = 0;
  }
  ~SettingListener() { DestroyWindow(m_hwnd); }
  bool Ok() const { return m_hwnd != nullptr; }
  // Dispatches what was posted to this thread, then the count.
  int Count() const {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    return s_count;
  }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A change sent with any other parameters is not counted, so the test also fixes the form of
    // the notification.
    if (message == WM_WININICHANGE && wParam == 0 && lParam == 0) ++s_count;
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  static inline int s_count = 0;
  HWND m_hwnd = nullptr;
};

class ShellHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_ClearShellJournal();
    DevCtl_SetCardPresent(FALSE);
    lumtest::ClearAppKey();
  }
  // Runs after a failed assertion too, so a test that stops with the card inserted does not pass
  // it on.
  void TearDown() override { DevCtl_SetCardPresent(FALSE); }
};

TEST_F(ShellHelpersTest, BackgroundIsSetOnlyForAnExistingFile) {
  lumtest::Touch(u"\\My Documents\\My Pictures\\Image_00001.jpg");
  struct Case {
    const char16_t* path;
    BOOL result;
  } cases[] = {
      {u"\\My Documents\\My Pictures\\Image_00001.jpg", TRUE},
      {u"\\My Documents\\My Pictures\\Image_00002.jpg", FALSE},
      {u"\\My Documents\\My Pictures", FALSE},  // a folder
      {nullptr, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path ? std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)) : "NULL");
    // Written again for each case: a refused path must leave exactly this value, and an earlier
    // success must not hide a failure.
    lumtest::SetText(u"BgImage", u"\\before.jpg", HKEY_CURRENT_USER, kHomeKey);
    SettingListener listener;
    ASSERT_TRUE(listener.Ok());
    EXPECT_EQ(SetHomeBackground(c.path), c.result);
    // The path becomes a string only when success is expected, so the NULL case never reaches the
    // conversion.
    EXPECT_EQ(Background(), c.result ? std::u16string(c.path) : u"\\before.jpg");
    EXPECT_EQ(listener.Count(), c.result ? 1 : 0);
  }
}

// Each case sets the card and the stored storage, then checks the folder, the recorded launch and
// the viewer's window. In the last case storage 1 is still stored, but without a card the viewer
// is sent to the device's folder.
TEST_F(ShellHelpersTest, ViewerOpensTheChosenFolderCreatingIt) {
  struct Case {
    BOOL videos;
    DWORD storage;
    BOOL card;
    const char16_t* folder;
  } cases[] = {
      {FALSE, 0, FALSE, u"\\My Documents\\My Pictures\\"},
      {TRUE, 0, TRUE, u"\\My Documents\\My Videos\\"},
      {FALSE, 1, TRUE, u"\\Storage Card\\My Documents\\My Pictures\\"},
      {TRUE, 1, TRUE, u"\\Storage Card\\My Documents\\My Videos\\"},
      {FALSE, 1, FALSE, u"\\My Documents\\My Pictures\\"},  // no card: the device's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "videos " << c.videos << " storage " << c.storage << " card " << c.card);
    DevCtl_ClearShellJournal();
    ASSERT_TRUE(DevCtl_SetCardPresent(c.card));
    lumtest::SetDword(c.videos ? u"video storage" : u"photo storage", c.storage);
    EXPECT_TRUE(OpenPictureViewer(c.videos));
    const DWORD attributes = GetFileAttributesW(c.folder);
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    const std::vector<DEVCTL_SHELL_ENTRY> launches = JournalOf(DEVCTL_SHELL_LAUNCH);
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(std::u16string(launches[0].text), u"\\Windows\\pimg.exe");
    EXPECT_EQ(std::u16string(launches[0].text2), u"-directory:" + std::u16string(c.folder));
    EXPECT_EQ(std::u16string(launches[0].verb), u"open");
    EXPECT_EQ(launches[0].result, 1u);
    // The viewer is a real program: its window shows the folder.
    HWND viewer = nullptr;
    // One deadline serves both waits below, the one for the window to appear and the one for it to
    // go.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProcessWaitMs);
    while (!(viewer = FindWindowW(u"PictureViewer", c.folder)) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(viewer, nullptr);
    // The viewer has to be closed before the next case. The first and last cases use the same
    // folder, so a window left over from the first would be found in the last, even if no new
    // viewer had started.
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    while (FindWindowW(u"PictureViewer", c.folder) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(FindWindowW(u"PictureViewer", c.folder), nullptr);
  }
}

TEST_F(ShellHelpersTest, OpenWithShellAsksTheShellOnlyForAnExistingFile) {
  lumtest::Touch(u"\\My Documents\\My Pictures\\Image_00001.jpg");
  struct Case {
    const char16_t* path;
    BOOL result;
    size_t launches;
  } cases[] = {
      // No program opens a picture on this phone; the request still counts.
      {u"\\My Documents\\My Pictures\\Image_00001.jpg", TRUE, 1},
      {u"\\My Documents\\My Pictures\\Image_00009.jpg", FALSE, 0},
      {nullptr, FALSE, 0},
  };
  for (const Case& c : cases) {
    DevCtl_ClearShellJournal();
    EXPECT_EQ(OpenWithShell(c.path), c.result);
    const std::vector<DEVCTL_SHELL_ENTRY> launches = JournalOf(DEVCTL_SHELL_LAUNCH);
    // Has to be an ASSERT, since the lines below index the first entry.
    ASSERT_EQ(launches.size(), c.launches);
    if (c.launches) {
      EXPECT_EQ(std::u16string(launches[0].text), c.path);
      EXPECT_EQ(std::u16string(launches[0].verb), u"open");
      EXPECT_EQ(launches[0].result, 0u);
    }
  }
}

// Runs the probe program with `commandLine`; its exit code, or -1.
int RunProbe(std::u16string commandLine) {
  // The command line is taken by value because CreateProcessW requires a buffer it may write to.
  PROCESS_INFORMATION pi{};
  // The command line carries no program name in front: the probe takes its first word as the
  // command, so "sound shutter.wav" arrives just as it is written.
  if (!CreateProcessW(u"\\Windows\\shellmsg_probe.exe", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, nullptr, &pi))
    return -1;
  DWORD code = static_cast<DWORD>(-1);
  // A wait that runs out and an exit code that cannot be read both end as -1, which differs from
  // the probe's own 0 and 1.
  if (WaitForSingleObject(pi.hProcess, kProcessWaitMs) != WAIT_OBJECT_0 || !GetExitCodeProcess(pi.hProcess, &code))
    code = static_cast<DWORD>(-1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

// The sound helper looks in the folder of the running program, so it is run by the probe in
// "\Windows\" and observed through the shell journal.
TEST_F(ShellHelpersTest, SoundIsPlayedFromTheProgramFolderWhileThePathFits) {
  // The program folder is "\Windows\" (9 characters): a path of 259
  // characters fits MAX_PATH with its terminator, one of 260 does not.
  const std::u16string fits(250, u'a');
  const std::u16string tooLong(251, u'a');
  struct Case {
    std::u16string commandLine;
    std::u16string played;  // empty: nothing played
  } cases[] = {
      {u"sound shutter.wav", u"\\Windows\\shutter.wav"},
      {u"sound " + fits, u"\\Windows\\" + fits},
      {u"sound " + tooLong, u""},
      {u"sound", u""},  // no name
  };
  for (const Case& c : cases) {
    DevCtl_ClearShellJournal();
    // The probe ends with 0 even when nothing is played, so a refused name shows only in the
    // journal.
    ASSERT_EQ(RunProbe(c.commandLine), 0);
    const std::vector<DEVCTL_SHELL_ENTRY> sounds = JournalOf(DEVCTL_SHELL_SOUND);
    ASSERT_EQ(sounds.size(), c.played.empty() ? 0u : 1u);
    if (c.played.empty()) continue;
    // The journal keeps 259 characters of the sound's path.
    EXPECT_EQ(std::u16string(sounds[0].text), c.played.substr(0, DEVCTL_SHELL_TEXT_CHARS - 1));
    EXPECT_EQ(sounds[0].value, SND_FILENAME | SND_ASYNC);
  }
}

TEST_F(ShellHelpersTest, AboutBoxShowsTheVersionWithTheProgramTexts) {
  // The answer is queued first, because the message box would otherwise wait for a user. The
  // journal holds the caption in text and the message in text2.
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  ShowAbout(GetModuleHandleW(nullptr), nullptr);
  const std::vector<DEVCTL_SHELL_ENTRY> boxes = JournalOf(DEVCTL_SHELL_MESSAGE_BOX);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(std::u16string(boxes[0].text), u"About");
  EXPECT_EQ(std::u16string(boxes[0].text2), u"Camera\nVersion 1.0.41.9");
  EXPECT_EQ(boxes[0].value, static_cast<DWORD>(MB_OK));

  DevCtl_ClearShellJournal();
  // Without a module there are no texts to load, and no box may appear; no answer is queued for
  // this call.
  ShowAbout(nullptr, nullptr);
  EXPECT_TRUE(JournalOf(DEVCTL_SHELL_MESSAGE_BOX).empty());
  DevCtl_ClearMessageBoxAnswers();
}

TEST_F(ShellHelpersTest, AboutTextIsFormattedOnlyWhenItAsksForTheVersionAlone) {
  struct Case {
    const char16_t* module;
    const char16_t* text;
  } cases[] = {
      {u"shellmsg_about1.dll", u"Version 1.0.41.9, 100%"},
      // A number is asked for that is never passed: the text is shown as
      // it stands.
      {u"shellmsg_about2.dll", u"Build %d, version %s"},
  };
  for (const Case& c : cases) {
    DevCtl_ClearShellJournal();
    HMODULE module = LoadLibraryW(c.module);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
    ShowAbout(module, nullptr);
    // The module is released before the assertions, so a failing one does not leave it loaded. The
    // journal entries hold the texts by then.
    FreeLibrary(module);
    const std::vector<DEVCTL_SHELL_ENTRY> boxes = JournalOf(DEVCTL_SHELL_MESSAGE_BOX);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(std::u16string(boxes[0].text), u"Info");
    EXPECT_EQ(std::u16string(boxes[0].text2), c.text);
  }
}

}  // namespace
