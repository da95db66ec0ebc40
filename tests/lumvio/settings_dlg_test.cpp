// The settings dialog, run modally and worked with the phone's keys and
// soft keys: what it shows, what confirming stores in the record and the
// registry, what cancelling leaves alone, and how it ends in a hand-off.
#include "lumvio/settings_dlg.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "lumvio/resource_ids.h"
#include "lumvio/settings.h"
#include "platform/base/utf.h"
#include "tests/lumvio/dialog_script.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

// Each test fills a settings record from the registry, queues steps on a script, and runs the real
// modal dialog while the script presses keys and inspects the controls. Queued steps do nothing
// until the dialog runs, so the checks inside them happen in the middle of the run and those after
// it see the final record and registry. The registry and the journal of message boxes outlive a
// single dialog, which is why several loops clear them for each case. The hand-off test also
// starts a second process to take the foreground, and passes it this environment.
extern char** environ;

namespace {

using dlgtest::Box;
using dlgtest::COwnerWnd;
using dlgtest::EraseFocused;
using dlgtest::FocusOn;
using dlgtest::IsShown;
using dlgtest::ItemText;
using dlgtest::ListItems;
using dlgtest::Press;
using dlgtest::Resources;
using dlgtest::Script;
using dlgtest::Selected;
using dlgtest::Text;
using dlgtest::TurnTo;
using dlgtest::Type;

using Items = std::vector<std::u16string>;

CameraSettings LoadedSettings() {
  CameraSettings s{};
  EXPECT_TRUE(ReadFromIni(&s));
  return s;
}

// The expected message box as caption, text and icon, compared as a whole with the boxes that were
// shown.
Box Warning(UINT textId) { return {Text(kTextCaptionSettings), Text(textId), MB_ICONWARNING}; }

// Up moves the focus back until control `id` has it.
Script::Step FocusUpOn(int id) {
  // One key press for each call: returning false asks for another turn, so the focus is looked at
  // again before the next press. If the control already has the focus, no key is pressed.
  return [id](HWND dialog) {
    if (GetFocus() == GetDlgItem(dialog, id)) return true;
    DevCtl_PressKey(VK_UP);
    return false;
  };
}

// Replaces the prefix of the controls on show.
void RetypePrefix(Script& script, const std::u16string& text) {
  // The order matters, because erasing and typing act on whatever has the focus. The same edit
  // control serves the photo and the clip prefix, so the mode on show decides which one is
  // replaced.
  script.Then(FocusOn(kCtlPrefixEdit)).Then(EraseFocused()).Then(Type(text));
}

// Compares the raw bytes, so a change to any field counts, including fields the dialog does not
// show.
bool SameRecord(const CameraSettings& a, const CameraSettings& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Looks for four sample values as number and as text, so a value stored under either type is
// noticed. Values left by an earlier case would fail it too, so loops with cases that do store
// clear the app key first.
void ExpectNothingStored() {
  for (const char16_t* name : {u"photo prefix", u"photo quality", u"video prefix", u"photo storage"})
    EXPECT_FALSE(lumtest::GetDword(name).has_value() || lumtest::GetText(name).has_value())
        << pl::Utf16ToUtf8(name);
}

// Runs the dialog to its end and fails if it closed before all steps had run. A test that needs to
// look at the owner window afterwards passes its own. The ASSERT leaves only this helper, not the
// test that called it.
void RunDialog(Script& script, CameraSettings* settings, int handOffType = 0, BOOL mmsSize = FALSE,
         COwnerWnd* owner = nullptr) {
  COwnerWnd ownOwner;
  COwnerWnd& o = owner ? *owner : ownOwner;
  ASSERT_TRUE(o.IsWindowAlive());
  // The dialog call below does not return until the dialog has ended, so the script must be
  // started before it.
  script.Start();
  ShowSettingDlg(Resources(), o.GetHwnd(), settings, handOffType, mmsSize);
  script.Stop();
  EXPECT_TRUE(script.Finished()) << "steps run: " << script.StepsRun();
}

}  // namespace

TEST(LumvioSettingDlg, EditsOfBothModesSurviveSwitchingAndAreStored) {
  CameraSettings s = LoadedSettings();
  Script script;
  script.Do([](HWND dlg) {
    EXPECT_EQ(ListItems(dlg, kCtlModeList), (Items{Text(kTextPhoto), Text(kTextVideo), Text(kTextMmsVideo)}));
    EXPECT_EQ(Selected(dlg, kCtlModeList), Text(kTextPhoto));
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kCtlModeList));
    EXPECT_EQ(ItemText(dlg, kCtlPrefixLabel), Text(kTextPhotoPrefixLabel));
    EXPECT_EQ(ItemText(dlg, kCtlPrefixEdit), u"Image_");
    // The limit is read from the control itself, so it holds for typed keys and not merely for the
    // check on confirm.
    EXPECT_EQ(SendDlgItemMessageW(dlg, kCtlPrefixEdit, EM_GETLIMITTEXT, 0, 0), kPrefixEditChars);
    EXPECT_EQ(ListItems(dlg, kCtlQualityList), (Items{Text(kTextQuality100), Text(kTextQuality90),
                                                      Text(kTextQuality80), Text(kTextQuality70)}));
    EXPECT_EQ(Selected(dlg, kCtlQualityList), Text(kTextQuality90));  // quality index 1
    EXPECT_EQ(ListItems(dlg, kCtlStorageList), Items{Text(kTextStorageDevice)});
    // Sound belongs to clips, so its frame, list and label are hidden together in photo mode.
    for (int id : {kCtlSoundFrame, kCtlSoundList, kCtlSoundLabel}) EXPECT_FALSE(IsShown(dlg, id)) << id;
  });
  RetypePrefix(script, u"Pic");
  script.Then(FocusOn(kCtlQualityList)).Then(TurnTo(kCtlQualityList, Text(kTextQuality80)));
  script.Then(FocusUpOn(kCtlModeList)).Then(TurnTo(kCtlModeList, Text(kTextVideo)));
  script.Do([](HWND dlg) {
    EXPECT_EQ(ItemText(dlg, kCtlPrefixLabel), Text(kTextVideoPrefixLabel));
    EXPECT_EQ(ItemText(dlg, kCtlPrefixEdit), u"Video_");
    // The same list control is refilled on a mode switch: picture qualities for photos, file
    // formats for clips.
    EXPECT_EQ(ListItems(dlg, kCtlQualityList), (Items{Text(kTextFormatMp4), Text(kTextFormat3gp)}));
    EXPECT_EQ(Selected(dlg, kCtlQualityList), Text(kTextFormatMp4));
    EXPECT_EQ(ListItems(dlg, kCtlSoundList), (Items{Text(kTextSoundOn), Text(kTextSoundOff)}));
    EXPECT_EQ(Selected(dlg, kCtlSoundList), Text(kTextSoundOn));
    for (int id : {kCtlSoundFrame, kCtlSoundList, kCtlSoundLabel}) EXPECT_TRUE(IsShown(dlg, id)) << id;
  });
  RetypePrefix(script, u"Clip");
  script.Then(FocusOn(kCtlQualityList)).Then(TurnTo(kCtlQualityList, Text(kTextFormat3gp)));
  script.Then(FocusOn(kCtlSoundList)).Then(TurnTo(kCtlSoundList, Text(kTextSoundOff)));
  // Right from video passes the MMS clip on its way round to the photo.
  script.Then(FocusUpOn(kCtlModeList)).Then(TurnTo(kCtlModeList, Text(kTextPhoto)));
  // Nothing has been confirmed yet, so these values can only come from what the dialog kept when
  // the mode was switched away.
  script.Do([](HWND dlg) {
    EXPECT_EQ(ItemText(dlg, kCtlPrefixEdit), u"Pic");
    EXPECT_EQ(Selected(dlg, kCtlQualityList), Text(kTextQuality80));
    EXPECT_FALSE(IsShown(dlg, kCtlSoundList));
  });
  // The second visit to video shows that the clip edits also survived, including the sound choice
  // whose controls were hidden meanwhile.
  script.Then(TurnTo(kCtlModeList, Text(kTextVideo)));
  script.Do([](HWND dlg) {
    EXPECT_EQ(ItemText(dlg, kCtlPrefixEdit), u"Clip");
    EXPECT_EQ(Selected(dlg, kCtlQualityList), Text(kTextFormat3gp));
    EXPECT_EQ(Selected(dlg, kCtlSoundList), Text(kTextSoundOff));
  });
  script.Then(Press(VK_TSOFT1));
  RunDialog(script, &s);

  EXPECT_EQ(std::u16string(s.photoPrefix), u"Pic");
  // The list runs 100, 90, 80, 70, so the choice of 80 is stored as its position, 2.
  EXPECT_EQ(s.photoQuality, 2);
  EXPECT_EQ(std::u16string(s.videoPrefix), u"Clip");
  EXPECT_EQ(s.videoFormat, kVideoFormat3gp);
  EXPECT_EQ(s.audioOn, 0);
  EXPECT_EQ(s.captureMode, kCaptureModePhoto);  // the mode is not edited here
  EXPECT_EQ(lumtest::GetText(u"photo prefix"), u"Pic");
  EXPECT_EQ(lumtest::GetDword(u"photo quality"), 2u);
  EXPECT_EQ(lumtest::GetText(u"video prefix"), u"Clip");
  // Unlike the quality, the format is not stored as its list position: 3gp is the second entry,
  // position 1, yet the stored value is 2.
  EXPECT_EQ(lumtest::GetDword(u"video format"), 2u);
  EXPECT_EQ(lumtest::GetDword(u"video audio on"), 0u);
  EXPECT_EQ(lumtest::GetDword(u"camera capture mode"), 0u);
}

TEST(LumvioSettingDlg, PrefixesAreTrimmedAndCheckedOnConfirm) {
  const struct {
    const char* what;
    bool video;               // typed into the clip prefix
    std::u16string typed;
    UINT warning;             // 0: accepted
    std::u16string stored;    // the prefix once accepted
  } cases[] = {
      {"only blanks", false, u"   ", kTextPrefixEmpty, u""},
      {"a colon", false, u"a:b", kTextPrefixInvalid, u""},
      {"a question mark in the clip prefix", true, u"x?", kTextPrefixInvalid, u""},
      {"blanks at both ends", false, u"  ab ", 0, u"ab"},
      {"blanks around the clip prefix", true, u" cd  ", 0, u"cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lumtest::ClearAppKey();
    CameraSettings s = LoadedSettings();
    const CameraSettings before = s;
    // The checks below expect exactly one box or none at all, so each case starts from an empty
    // journal.
    DevCtl_ClearShellJournal();
    Script script;
    // The dialog opens on the photo controls; the clip prefix can be edited only after the mode is
    // turned to video.
    if (c.video) script.Then(TurnTo(kCtlModeList, Text(kTextVideo)));
    RetypePrefix(script, c.typed);
    // The answer is queued before the confirming key, because the warning box is modal and would
    // otherwise wait for someone to close it.
    script.Do([](HWND) { DevCtl_QueueMessageBoxAnswer(IDOK); }).Then(Press(VK_TSOFT1));
    if (c.warning) {
      script.Do([&c](HWND dlg) {
        // Still open, on the controls of the offending prefix.
        EXPECT_TRUE(IsWindow(dlg));
        EXPECT_EQ(ItemText(dlg, kCtlPrefixLabel), Text(c.video ? kTextVideoPrefixLabel : kTextPhotoPrefixLabel));
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kCtlPrefixEdit));
        EXPECT_EQ(dlgtest::MessageBoxes(), std::vector<Box>{Warning(c.warning)});
      });
      // A refused prefix leaves the dialog open, so the script has to cancel it or the modal call
      // would never return.
      script.Then(Press(VK_TSOFT2));
    }
    RunDialog(script, &s);
    if (c.warning) {
      EXPECT_TRUE(SameRecord(s, before));
      ExpectNothingStored();
      continue;
    }
    EXPECT_TRUE(dlgtest::MessageBoxes().empty());
    const char16_t* value = c.video ? u"video prefix" : u"photo prefix";
    // Trimming shows in both places: "  ab " typed with its blanks is "ab" in the record and in
    // the registry.
    EXPECT_EQ(std::u16string(c.video ? s.videoPrefix : s.photoPrefix), c.stored);
    EXPECT_EQ(lumtest::GetText(value), c.stored);
  }
}

TEST(LumvioSettingDlg, StorageListOffersTheCardOnlyWhenThereIsOne) {
  const struct {
    const char* what;
    BOOL card;
    int storedStorage;      // the record's photo and video storage before
    Items items;
    bool chooseCard;        // the user turns the photo storage to the card
    DWORD photo, video;     // stored storages
  } cases[] = {
      {"no card, card stored before", FALSE, kStorageCard, {Text(kTextStorageDevice)}, false, 0, 0},
      {"card chosen", TRUE, kStorageDevice, {Text(kTextStorageDevice), Text(kTextStorageCard)}, true, 1, 0},
      {"card kept", TRUE, kStorageCard, {Text(kTextStorageDevice), Text(kTextStorageCard)}, false, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraSettings s = LoadedSettings();
    // The card's presence is set directly in the record, so the cases do not depend on a card in
    // the device.
    s.cardPresent = c.card;
    s.photoStorage = s.videoStorage = c.storedStorage;
    Script script;
    script.Do([&c](HWND dlg) {
      EXPECT_EQ(ListItems(dlg, kCtlStorageList), c.items);
      // A storage the list does not offer shows as the device.
      EXPECT_EQ(Selected(dlg, kCtlStorageList), c.items[c.card ? c.storedStorage : 0]);
    });
    // The dialog is in photo mode here, so only the photo storage turns to the card: from device
    // for both, the result is 1 for photos and 0 for clips.
    if (c.chooseCard) script.Then(FocusOn(kCtlStorageList)).Then(TurnTo(kCtlStorageList, Text(kTextStorageCard)));
    script.Then(Press(VK_TSOFT1));
    RunDialog(script, &s);
    EXPECT_EQ(static_cast<DWORD>(s.photoStorage), c.photo);
    // Without a card, confirming resets the clip storage from card to device as well, although the
    // clip controls were never shown.
    EXPECT_EQ(static_cast<DWORD>(s.videoStorage), c.video);
    EXPECT_EQ(lumtest::GetDword(u"photo storage"), c.photo);
    EXPECT_EQ(lumtest::GetDword(u"video storage"), c.video);
  }
}

TEST(LumvioSettingDlg, CancellingLeavesRecordAndRegistryAlone) {
  const struct {
    const char* what;
    UINT key;
  } cases[] = {{"cancel soft key", VK_TSOFT2}, {"back key on a list", VK_TBACK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CameraSettings s = LoadedSettings();
    const CameraSettings before = s;
    Script script;
    RetypePrefix(script, u"Zed");
    // Both edits differ from the loaded record, so a cancel that stored anything would show. The
    // focus also ends on a list, where the back key closes the dialog; in an edit field it would
    // erase a character.
    script.Then(FocusOn(kCtlQualityList)).Then(TurnTo(kCtlQualityList, Text(kTextQuality70)));
    script.Then(Press(c.key));
    RunDialog(script, &s);
    EXPECT_TRUE(SameRecord(s, before));
    ExpectNothingStored();
  }
}

TEST(LumvioSettingDlg, NullRecordShowsNothing) {
  Script script;
  // This step is there for the failing case: if a dialog did open, the key would close it and the
  // count below would be 1, instead of the test hanging. RunDialog does not suit here, as it
  // expects every step to have run.
  script.Then(Press(VK_TSOFT2));
  COwnerWnd owner;
  script.Start();
  ShowSettingDlg(Resources(), owner.GetHwnd(), nullptr, 0, FALSE);
  script.Stop();
  EXPECT_EQ(script.StepsRun(), 0u);
}

namespace {

// A second program of the device: its window takes the foreground when it
// starts, and it ends when its window is closed.
class Peer {
 public:
  void Start() {
    const std::string exe = testdev::WindowsDir() + "/window_peer.exe";
    // The peer is given the class name of the owner window and the name of a ready signal.
    std::vector<std::string> args = {exe, "echo", pl::Utf16ToUtf8(COwnerWnd::kClass), "LumvioDialogs.PeerReady"};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, which must stay unchanged until the spawn has
    // returned. The list has to end with a null pointer.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&m_pid, exe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  }
  ~Peer() {
    // In cases that end by a key the peer is never started, and there is nothing to close.
    if (m_pid <= 0) return;
    // Closed as a user would close it; killed only when it does not go.
    HWND peer = nullptr;
    // The process may still be starting and have no window yet, so this looks for one for about a
    // second (500 tries, 2 ms apart).
    for (int i = 0; i < 500 && !(peer = FindWindowW(u"PlwPeer", nullptr)); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (peer) PostMessageW(peer, WM_CLOSE, 0, 0);
    int status = 0;
    // Waits about five seconds at most for the exit. Messages are pumped meanwhile so that this
    // thread's own windows keep answering while the foreground changes.
    for (int i = 0; i < 2500 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) {
      dlgtest::Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Zero means the child is still running. If the loop above already collected it, this call
    // returns -1 and the kill is skipped.
    if (waitpid(m_pid, &status, WNOHANG) == 0) {
      kill(m_pid, SIGKILL);
      // Waits for the killed process so that it does not stay behind as a zombie.
      waitpid(m_pid, &status, 0);
    }
  }

 private:
  pid_t m_pid = -1;
};

}  // namespace

TEST(LumvioSettingDlg, HandOffEndsWhenAnotherProgramComesToTheFront) {
  enum class End { kSwitch, kBackKey, kActionKey, kConfirm, kBoxThenSwitch };
  const struct {
    const char* what;
    // Type 1 asks for a picture and type 2 for a clip. The mode list then holds that one kind, and
    // mmsSize decides whether the clip is listed as an MMS clip.
    int handOffType;
    BOOL mmsSize;
    int captureMode;
    Items modes;
    End end;
    int posted;       // deactivations passed on to the main window
    bool confirmed;   // the typed prefix reached the record
  } cases[] = {
      {"clip requested, another program", 2, TRUE, kCaptureModeHandOffVideo, {Text(kTextMmsVideo)}, End::kSwitch, 1,
       false},
      {"picture requested, back key", 1, FALSE, kCaptureModePhoto, {Text(kTextPhoto)}, End::kBackKey, 0, false},
      // The action key ends the dialog through its default handling: that
      // is no switch to another program either.
      {"picture requested, action key", 1, FALSE, kCaptureModePhoto, {Text(kTextPhoto)}, End::kActionKey, 0, false},
      {"clip requested, confirmed", 2, FALSE, kCaptureModeHandOffVideo, {Text(kTextVideo)}, End::kConfirm, 0, true},
      {"own message box, then another program", 1, FALSE, kCaptureModePhoto, {Text(kTextPhoto)},
       End::kBoxThenSwitch, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lumtest::ClearAppKey();
    CameraSettings s = LoadedSettings();
    s.captureMode = c.captureMode;
    const CameraSettings before = s;
    DevCtl_ClearShellJournal();
    // Declared ahead of the script, whose steps keep a reference to it. Its destructor closes the
    // second program at the end of the case, before the next dialog needs the foreground.
    Peer peer;
    Script script;
    script.Do([&c](HWND dlg) { EXPECT_EQ(ListItems(dlg, kCtlModeList), c.modes); });
    switch (c.end) {
      case End::kSwitch: script.Do([&peer](HWND) { peer.Start(); }); break;
      case End::kBackKey: script.Then(Press(VK_TBACK)); break;
      case End::kActionKey: script.Then(Press(VK_RETURN)); break;
      case End::kConfirm:
        RetypePrefix(script, u"Req");
        script.Then(Press(VK_TSOFT1));
        break;
      case End::kBoxThenSwitch:
        // The warning box deactivates the dialog; the dialog stays.
        RetypePrefix(script, u"a:b");
        script.Do([](HWND) { DevCtl_QueueMessageBoxAnswer(IDOK); }).Then(Press(VK_TSOFT1));
        // Both conditions are needed: the dialog is also active before the box opens, so the
        // recorded box proves that it has come and gone. Only then does the peer start, which
        // keeps the two deactivations apart.
        script.Then([](HWND dlg) { return GetActiveWindow() == dlg && !dlgtest::MessageBoxes().empty(); });
        script.Do([&peer](HWND) { peer.Start(); });
        break;
    }
    // Created here and not in RunDialog, because its count of deactivations is read after the
    // dialog has ended.
    COwnerWnd owner;
    RunDialog(script, &s, c.handOffType, c.mmsSize, &owner);
    // The deactivation is posted, not sent, so it must be taken from the queue before the count is
    // read.
    dlgtest::Pump();
    EXPECT_EQ(owner.postedDeactivations, c.posted);
    if (c.confirmed) {
      EXPECT_EQ(std::u16string(s.videoPrefix), u"Req");
    } else {
      EXPECT_TRUE(SameRecord(s, before));
    }
    // This includes the confirmed case: "Req" reaches the record for the current request, but the
    // registry stays as it was.
    ExpectNothingStored();  // a hand-off never writes the settings
  }
}
