// The properties dialog, run modally and worked with the phone's keys and
// soft keys: the fields it shows for a file and the settings, and renaming,
// which keeps the folder and extension and never loses or overwrites a file
// the user did not agree to replace.
#include "lumvio/properties_dlg.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lumvio/resource_ids.h"
#include "lumvio/settings.h"
#include "tests/lumvio/dialog_script.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/test_device.h"

namespace {

using dlgtest::Box;
using dlgtest::COwnerWnd;
using dlgtest::EraseFocused;
using dlgtest::ItemText;
using dlgtest::Press;
using dlgtest::Resources;
using dlgtest::Script;
using dlgtest::Text;
using dlgtest::Type;

// The trailing backslash is part of the value: file names are appended straight to it, and Names
// puts its "*" right behind it.
constexpr char16_t kPictures[] = u"\\My Documents\\My Pictures\\";

// Gives the full device path of a file in the pictures folder.
std::u16string Pictures(const std::u16string& name) { return kPictures + name; }

void WriteFile(const std::u16string& path, const std::string& bytes) {
  testdev::WriteHostFile(lumtest::HostPath(path), bytes);
}

// The bytes of a device file; nothing when it does not exist.
std::optional<std::string> ReadFile(const std::u16string& path) {
  // Existence is asked of the device first, so that a missing file gives nullopt and an existing
  // empty one gives "". A comparison with expected bytes then fails for a lost file too.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return testdev::ReadHostFile(lumtest::HostPath(path));
}

// The names in a device folder (the device's own spelling).
std::vector<std::u16string> Names(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW((folder + u"*").c_str(), &found);
  // A folder without a match gives an invalid handle, which is an empty list here and must not
  // reach FindClose.
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  // Sorted by code unit, so the expected lists don't depend on the order of the search but must be
  // written in this order themselves: IMAGE_00003.jpg comes before Image_00004.jpg, since 'M'
  // (0x4D) is below 'm' (0x6D).
  std::sort(names.begin(), names.end());
  return names;
}

// Sets only the last write time; the null arguments leave creation and access times alone.
// SystemTimeToFileTime applies no time zone, so the hour given is the hour stored.
void SetLastWrite(const std::u16string& path, WORD year, WORD month, WORD day, WORD hour) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SYSTEMTIME when{};
  when.wYear = year;
  when.wMonth = month;
  when.wDay = day;
  when.wHour = hour;
  FILETIME written{};
  ASSERT_TRUE(SystemTimeToFileTime(&when, &written));
  EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);
}

// The record as read from the ini settings, so that a case changes just the fields it is about.
CameraSettings LoadedSettings() {
  CameraSettings s{};
  EXPECT_TRUE(ReadFromIni(&s));
  return s;
}

// A warning has only an OK button and takes IDOK as its answer, while the replace question takes
// IDYES or IDNO.
Box Warning(UINT textId) { return {Text(kTextCaptionProperties), Text(textId), MB_ICONWARNING}; }
Box ReplaceQuestion() { return {Text(kTextCaptionProperties), Text(kTextReplaceFile), MB_ICONERROR | MB_YESNO}; }

// The name box gets `name` and the confirm soft key is pressed, with the
// answers given for the boxes to come.
void RenameTo(Script& script, const std::u16string& name, std::vector<int> answers = {IDOK}) {
  script.Then(EraseFocused()).Then(Type(name));
  // The answers are queued before the confirming key, because the boxes come up while that key is
  // being handled. They are captured by copy: this function only records steps, and its parameter
  // is gone when they run.
  script.Do([answers](HWND) {
    for (int a : answers) DevCtl_QueueMessageBoxAnswer(a);
  });
  script.Then(Press(VK_TSOFT1));
}

// The dialog is modal, so the script is started before it opens and has to contain the step that
// closes it. A dialog that closes too early leaves steps over, which the Finished check reports.
void RunDialog(Script& script, CameraSettings* settings, WCHAR* path) {
  COwnerWnd owner;
  ASSERT_TRUE(owner.IsWindowAlive());
  script.Start();
  ShowPropertiesDlg(Resources(), owner.GetHwnd(), settings, path);
  script.Stop();
  EXPECT_TRUE(script.Finished()) << "steps run: " << script.StepsRun();
}

}  // namespace

// Sizes are rounded up to whole KB: 1 and 1024 bytes give 1 KB, 1025 give 2 KB, and 0 stays 0 KB.
// The three resolution fields differ where a mix-up matters: the MMS clip has video index 2 and
// MMS index 0, so 128 x 96 proves that the MMS field was read and not 176 x 144.
TEST(LumvioPropertiesDlg, ShowsNameTypeResolutionSizeAndDate) {
  const struct {
    const char* what;
    int mode, format, photoRes, videoRes, mmsRes;
    size_t bytes;
    UINT type;
    std::u16string resolution, size;
  } cases[] = {
      {"photo of one byte", kCaptureModePhoto, 1, 6, 2, 2, 1, kTextTypePhoto, u"1280 x 1024", u"1 KB"},
      {"mp4 clip of 1024 bytes", kCaptureModeVideo, 1, 6, 2, 0, 1024, kTextTypeMp4, u"176 x 144", u"1 KB"},
      {"3gp MMS clip of 1025 bytes", kCaptureModeMmsVideo, 2, 6, 2, 0, 1025, kTextType3gp, u"128 x 96", u"2 KB"},
      {"requested clip, empty file", kCaptureModeHandOffVideo, 2, 6, 3, 0, 0, kTextType3gp, u"320 x 240", u"0 KB"},
      // A stored MMS resolution outside the size tables has no size.
      {"MMS resolution 9", kCaptureModeMmsVideo, 1, 6, 2, 9, 2048, kTextTypeMp4, u"", u"2 KB"},
  };
  // The name keeps its .jpg for the clips as well, so the type shown has to come from the capture
  // mode and video format, not from the extension.
  const std::u16string path = Pictures(u"Image_00003.jpg");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path, std::string(c.bytes, 'x'));
    // Must follow WriteFile, which would renew the time. At 23:00, a shift of one hour or more
    // ahead of UTC would show 3/6/2026.
    SetLastWrite(path, 2026, 3, 5, 23);
    CameraSettings s = LoadedSettings();
    s.captureMode = c.mode;
    s.videoFormat = c.format;
    s.photoResolution = c.photoRes;
    s.videoResolution = c.videoRes;
    s.mmsVideoResolution = c.mmsRes;
    // A full MAX_PATH buffer, because the dialog writes the new path back into it after a rename.
    // Here it is cancelled, so the path must come back unchanged.
    WCHAR name[MAX_PATH] = {};
    wcscpy(name, path.c_str());
    Script script;
    script.Do([&c](HWND dlg) {
      EXPECT_EQ(ItemText(dlg, kCtlNameEdit), u"Image_00003");
      EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kCtlNameEdit));
      EXPECT_EQ(SendDlgItemMessageW(dlg, kCtlNameEdit, EM_GETLIMITTEXT, 0, 0), kNameEditChars);
      EXPECT_EQ(ItemText(dlg, kCtlType), Text(c.type));
      EXPECT_EQ(ItemText(dlg, kCtlResolution), c.resolution);
      EXPECT_EQ(ItemText(dlg, kCtlSize), c.size);
      EXPECT_EQ(ItemText(dlg, kCtlDate), u"3/5/2026");  // the last write as stored, not moved to local time
      EXPECT_EQ(ItemText(dlg, kCtlRenameHint), Text(kTextRenameHint));
    });
    script.Then(Press(VK_TSOFT2));
    RunDialog(script, &s, name);
    EXPECT_EQ(std::u16string(name), path);
  }
}

TEST(LumvioPropertiesDlg, RenamesKeepFolderAndExtensionAndLoseNoFile) {
  const std::u16string photo = Pictures(u"Image_00003.jpg");
  const std::u16string other = Pictures(u"Image_00004.jpg");
  // The folder takes 14 + 230 + 1 = 245 characters. With a.jpg the path has 250 and fits MAX_PATH
  // (260 with the terminator); a new name of 11 or more characters plus .jpg no longer does.
  const std::u16string deep = u"\\My Documents\\" + std::u16string(230, u'd') + u"\\";
  // An invalid, empty or too long name keeps the dialog open for another try. A refused
  // replacement or a target taken by a folder closes it, with the old name kept.
  const struct {
    const char* what;
    std::u16string folder, file;  // the file whose properties are shown
    std::u16string typed;
    std::vector<int> answers;
    std::vector<Box> boxes;
    bool staysOpen;               // then cancelled
    std::u16string renamed;       // the main window's file name afterwards
    std::vector<std::u16string> names;  // the folder afterwards
  } cases[] = {
      {"new name", kPictures, u"Image_00003.jpg", u"Holiday", {}, {}, false, Pictures(u"Holiday.jpg"),
       {u"Holiday.jpg", u"Image_00004.jpg"}},
      {"blanks around the name", kPictures, u"Image_00003.jpg", u"  Trip ", {}, {}, false, Pictures(u"Trip.jpg"),
       {u"Image_00004.jpg", u"Trip.jpg"}},
      {"letter case only", kPictures, u"Image_00003.jpg", u"IMAGE_00003", {}, {}, false,
       Pictures(u"IMAGE_00003.jpg"), {u"IMAGE_00003.jpg", u"Image_00004.jpg"}},
      {"same name", kPictures, u"Image_00003.jpg", u"Image_00003", {}, {}, false, photo,
       {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"question mark", kPictures, u"Image_00003.jpg", u"Hol?day", {IDOK}, {Warning(kTextNameInvalid)}, true, photo,
       {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"colon", kPictures, u"Image_00003.jpg", u"a:b", {IDOK}, {Warning(kTextNameInvalid)}, true, photo,
       {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"empty", kPictures, u"Image_00003.jpg", u"", {IDOK}, {Warning(kTextNameEmpty)}, true, photo,
       {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"only blanks", kPictures, u"Image_00003.jpg", u"   ", {IDOK}, {Warning(kTextNameEmpty)}, true, photo,
       {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"other photo, not replaced", kPictures, u"Image_00003.jpg", u"Image_00004", {IDNO}, {ReplaceQuestion()},
       false, photo, {u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"other photo, replaced", kPictures, u"Image_00003.jpg", u"Image_00004", {IDYES}, {ReplaceQuestion()}, false,
       other, {u"Image_00004.jpg"}},
      {"a folder of the new name", kPictures, u"Image_00003.jpg", u"Album", {IDOK}, {Warning(kTextRenameFailed)},
       false, photo, {u"Album.jpg", u"Image_00003.jpg", u"Image_00004.jpg"}},
      {"too long for a path", deep, u"a.jpg", std::u16string(kNameEditChars, u'n'), {IDOK},
       {Warning(kTextRenameFailed)}, true, deep + u"a.jpg", {u"a.jpg"}},
      {"no extension, dotted folder", u"\\My Documents\\My.Album\\", u"clip", u"x", {}, {}, false,
       u"\\My Documents\\My.Album\\x", {u"x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::u16string path = c.folder + c.file;
    WriteFile(path, "this photo");
    if (c.folder == kPictures) WriteFile(other, "other photo");
    // The folder carries the extension the dialog will add, so typing Album meets it. No replace
    // question is expected then, only the failure.
    if (c.typed == u"Album") {
      ASSERT_TRUE(CreateDirectoryW(Pictures(u"Album.jpg").c_str(), nullptr));
    }
    // The whole list of boxes is compared below, so those of earlier cases must be gone.
    DevCtl_ClearShellJournal();
    CameraSettings s = LoadedSettings();
    WCHAR name[MAX_PATH] = {};
    wcscpy(name, path.c_str());
    Script script;
    RenameTo(script, c.typed, c.answers);
    // These steps need the dialog to be still there after the confirming key, with the focus back
    // in the name box; the second soft key then ends the modal call.
    if (c.staysOpen) {
      script.Do([](HWND dlg) {
        EXPECT_TRUE(IsWindow(dlg));
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kCtlNameEdit));
      });
      script.Then(Press(VK_TSOFT2));
    }
    RunDialog(script, &s, name);
    EXPECT_EQ(dlgtest::MessageBoxes(), c.boxes);
    EXPECT_EQ(std::u16string(name), c.renamed);
    EXPECT_EQ(Names(c.folder), c.names);
    // The shown file is where the main window's name says, whole.
    EXPECT_EQ(ReadFile(name), "this photo");
    // After an agreed replacement this path holds "this photo", already checked above; in the
    // other cases the second photo must be untouched.
    if (c.folder == kPictures && c.renamed != other) {
      EXPECT_EQ(ReadFile(other), "other photo");
    }
    // The next case starts from an empty folder.
    for (const std::u16string& n : Names(c.folder)) {
      const std::u16string p = c.folder + n;
      // DeleteFileW fails on a directory, so the Album.jpg folder is removed by the second call.
      // Names returned a finished list, which the deletions don't disturb.
      if (!DeleteFileW(p.c_str())) RemoveDirectoryW(p.c_str());
    }
  }
}

TEST(LumvioPropertiesDlg, ReadOnlyFileOfTheNewNameIsNotReplaced) {
  const std::u16string photo = Pictures(u"Image_00003.jpg");
  const std::u16string other = Pictures(u"Image_00004.jpg");
  WriteFile(photo, "this photo");
  WriteFile(other, "other photo");
  ASSERT_TRUE(SetFileAttributesW(other.c_str(), FILE_ATTRIBUTE_READONLY));
  CameraSettings s = LoadedSettings();
  WCHAR name[MAX_PATH] = {};
  wcscpy(name, photo.c_str());
  DevCtl_ClearShellJournal();
  Script script;
  // One answer for each box in order: yes to replacing, then OK to the failure. Agreeing does not
  // override the read-only attribute, and both files keep their bytes.
  RenameTo(script, u"Image_00004", {IDYES, IDOK});
  RunDialog(script, &s, name);
  EXPECT_EQ(dlgtest::MessageBoxes(), (std::vector<Box>{ReplaceQuestion(), Warning(kTextRenameFailed)}));
  EXPECT_EQ(std::u16string(name), photo);
  EXPECT_EQ(ReadFile(photo), "this photo");
  EXPECT_EQ(ReadFile(other), "other photo");
}

TEST(LumvioPropertiesDlg, NothingIsShownWithoutARecordOrAFile) {
  const std::u16string photo = Pictures(u"Image_00003.jpg");
  CameraSettings s = LoadedSettings();
  // The case without a file has to come first, as the second one writes the photo and nothing
  // deletes it in between.
  const struct {
    const char* what;
    bool file;
    CameraSettings* settings;
  } cases[] = {{"no file", false, &s}, {"no record", true, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.file) WriteFile(photo, "this photo");
    WCHAR name[MAX_PATH] = {};
    wcscpy(name, photo.c_str());
    Script script;
    // This key would close a dialog that did open, so a failure shows as a step run. RunDialog
    // doesn't fit here, because it expects every step to have run.
    script.Then(Press(VK_TSOFT2));
    COwnerWnd owner;
    script.Start();
    ShowPropertiesDlg(Resources(), owner.GetHwnd(), c.settings, name);
    script.Stop();
    EXPECT_EQ(script.StepsRun(), 0u);
    EXPECT_EQ(std::u16string(name), photo);
  }
}
