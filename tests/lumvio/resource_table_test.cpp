// The program's resources: every text, dialog (with its controls), menu
// (with its popups and commands) and icon that the program takes by number
// exists in the program's module with the right kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lumvio/resource_ids.h"
#include "platform/platform.h"
#include "platform/resource/dialog_template.h"
#include "platform/resource/icon_group.h"
#include "platform/resource/resource.h"

namespace {

// Tables of resource ids come first, and the tests below walk them, asking the running program's
// own module (a null module handle) for each entry. Raw bytes of dialogs and icon groups come
// through one lookup helper and then go to the platform's parsers, while menus are loaded as live
// handles and flattened by a recursive walk. The menu test works in both directions: a menu must
// carry what its table row names, and whatever it carries must be a known command. The tests share
// only these constant tables, so they can run in any order.
constexpr UINT kTexts[] = {
    kTextFileMissing,
    kTextTitle,
    kTextBusy,
    kTextZoomLabel,
    kTextSizeLabel,
    kTextAboutFormat,
    kTextPhoto,
    kTextVideo,
    kTextPhotoPrefixLabel,
    kTextQuality100,
    kTextQuality90,
    kTextQuality80,
    kTextQuality70,
    kTextStorageDevice,
    kTextStorageCard,
    kTextVideoPrefixLabel,
    kTextFormat3gp,
    kTextFormatMp4,
    kTextMmsVideo,
    kTextSoundOn,
    kTextSoundOff,
    kTextCaptionDelete,
    kTextBackgroundFailed,
    kTextCaptionPhoto,
    kTextCaptionVideo,
    kTextCaptionMmsVideo,
    kTextClipMissing,
    kTextNoStorage,
    kTextPrefixInvalid,
    kTextCaptionMms,
    kTextSizeUnknown,
    kTextBackgroundSet,
    kTextContactFailed,
    kTextMailFailed,
    kTextTypePhoto,
    kTextTypeMp4,
    kTextType3gp,
    kTextResolutionFormat,
    kTextRenameHint,
    kTextKb,
    kTextNameInvalid,
    kTextCaptionStart,
    kTextRenameFailed,
    kTextReplaceFile,
    kTextCaptureFailed,
    kTextDeleteQuestion,
    kTextDeleteFailed,
    kTextClipTooLarge,
    kTextCaptionProperties,
    kTextCaptionSettings,
    kTextPrefixEmpty,
    kTextNameEmpty,
    kTextSendMarked,
    kTextSendDone,
    kTextSendFailed,
    kTextSendSearching,
    kTextMmsFailed,
    kTextStartFailed,
    kTextNoMemory,
    kTextCaptionAbout,
};

struct DialogUse {
  UINT id;
  // Controls the template must contain. Extra controls in the template are not reported.
  std::vector<WORD> controls;
};
const DialogUse kDialogs[] = {
    {kDialogSettings,
     {kCtlModeList, kCtlPrefixLabel, kCtlPrefixEdit, kCtlQualityList, kCtlStorageList, kCtlSoundList, kCtlSoundFrame,
      kCtlSoundLabel}},
    {kDialogProperties, {kCtlNameEdit, kCtlType, kCtlResolution, kCtlSize, kCtlDate, kCtlRenameHint}},
    {kDialogBluetooth, {kCtlFileList, kCtlDeviceList}},
};

// Both lists are minimums. A row with two empty lists, as for the busy menu, still requires that
// the menu loads and carries no unknown command.
struct MenuUse {
  UINT id;
  std::vector<UINT> commands;         // items the menu must carry
  std::vector<UINT> popupFirstItems;  // popups recognised by their first item
};
const MenuUse kMenus[] = {
    {kMenuPhotoPreview, {kCmdCapture, kCmdExit}, {kCmdModePhoto, kCmdPhoto1280, kCmdEffectNone}},
    {kMenuPhotoHandOff, {kCmdCapture, kCmdExit}, {kCmdPhoto640, kCmdEffectNone}},
    {kMenuVideoPreview, {kCmdRecord, kCmdExit}, {kCmdModePhoto, kCmdVideo176}},
    {kMenuVideoHandOff, {kCmdRecord, kCmdExit}, {kCmdVideo176}},
    {kMenuPhotoReview, {kCmdBackToPhoto}, {}},
    {kMenuVideoReview, {kCmdBackToVideo}, {}},
    {kMenuRecording, {kCmdStopRecord}, {}},
    {kMenuBusy, {}, {}},
    {kMenuDialog, {kCmdConfirm, kCmdCancel}, {}},
    {kMenuBluetooth, {kCmdSendMark, kCmdSendCancel}, {}},
};

// Every command the main window and the dialogs act on.
const std::set<UINT> kKnownCommands = {
    kCmdConfirm,     kCmdCancel,        kCmdCapture,       kCmdSettings,      kCmdExit,       kCmdModePhoto,
    kCmdModeVideo,   kCmdModeMmsVideo,  kCmdPhoto1280,     kCmdPhoto640,      kCmdPhoto320,   kCmdPhoto160,
    kCmdEffect1,     kCmdEffect2,       kCmdEffect3,       kCmdEffect4,       kCmdDelete,     kCmdSendMms,
    kCmdSendMail,    kCmdSendBluetooth, kCmdSetBackground, kCmdAssignContact, kCmdProperties, kCmdPictureViewer,
    kCmdVideo176,    kCmdVideo128,      kCmdPlayClip,      kCmdRecord,        kCmdStopRecord, kCmdBackToVideo,
    kCmdBackToPhoto, kCmdEffectNone,    kCmdAbout,         kCmdSendMark,      kCmdSendCancel,
};
// The commands of the main window, each of which some menu must offer.
const std::set<UINT> kMainWindowCommands = [] {
  // Starts from the full set, which must be defined above this one in the file because both are
  // built at start-up in order of definition. Of the 35 names listed there, four belong to dialogs
  // alone and are taken out, leaving 31 that some menu has to offer.
  std::set<UINT> s = kKnownCommands;
  for (UINT dialogOnly : {kCmdConfirm, kCmdCancel, kCmdSendMark, kCmdSendCancel}) s.erase(dialogOnly);
  return s;
}();

// Each id names an icon group, which must supply both sizes the last test asks for.
constexpr UINT kIcons[] = {kIconSoundOff,  kIconSoundOn,       kIconPhotosLeft, kIconStorageCard, kIconMmsClipTime,
                           kIconEffect,    kIconStorageDevice, kIconVideoMode,  kIconRecording,   kIconVideoTime,
                           kIconSearching, kIconDevice,        kIconFile};

// Commands anywhere in the menu and the first items of its popups.
void Collect(HMENU menu, std::vector<UINT>* commands, std::vector<UINT>* firstItems) {
  const int count = GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    // The popup test has to come first: GetMenuItemID returns -1 for an item that opens a popup,
    // and that nonzero value would otherwise be recorded as a command.
    if (HMENU popup = GetSubMenu(menu, i)) {
      firstItems->push_back(GetMenuItemID(popup, 0));
      Collect(popup, commands, firstItems);
    } else if (const UINT id = GetMenuItemID(menu, i)) {  // separators carry no command
      commands->push_back(id);
    }
  }
}

bool Has(const std::vector<UINT>& v, UINT x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// Gives the bytes and size of a resource, or null and 0 when the module has none of that id and
// type. The bytes belong to the loaded module, so callers must not free them.
std::pair<const BYTE*, DWORD> Resource(UINT id, LPCWSTR type) {
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
  if (!found) return {nullptr, 0};
  return {static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found))), SizeofResource(nullptr, found)};
}

}  // namespace

TEST(LumvioResources, EveryTextExists) {
  for (UINT id : kTexts) {
    WCHAR text[MAX_PATH] = {};
    // LoadStringW returns 0 both for a missing text and for an empty one, so an empty text fails
    // too. EXPECT lets the loop go on and report every bad id in one run.
    EXPECT_GT(LoadStringW(nullptr, id, text, MAX_PATH), 0) << "text " << id;
  }
}

// A text whose conversions differ in kind or number from the arguments would make the formatting
// call read wrong arguments, so both are checked.
TEST(LumvioResources, FormatsTakeWhatTheProgramGives) {
  const struct {
    UINT id;
    const char16_t* conversion;
    size_t count;
  } formats[] = {{kTextResolutionFormat, u"%d", 2}, {kTextAboutFormat, u"%s", 1}, {kTextDeleteQuestion, u"%s", 1}};
  for (const auto& f : formats) {
    WCHAR text[MAX_PATH] = {};
    ASSERT_GT(LoadStringW(nullptr, f.id, text, MAX_PATH), 0);
    const std::u16string s(text);
    size_t found = 0;
    // Each hit must be exactly the two expected characters, and the search resumes behind them.
    // "%d x %d" hits at 0 and 5 and counts 2. A width such as "%3d" or an escaped "%%" fails the
    // comparison. A lone percent sign at the end also fails, since the comparison stops at the end
    // of the string.
    for (size_t at = s.find(u'%'); at != std::u16string::npos; at = s.find(u'%', at + 2)) {
      EXPECT_EQ(s.compare(at, 2, f.conversion), 0) << "text " << f.id;
      ++found;
    }
    EXPECT_EQ(found, f.count) << "text " << f.id;
  }
}

TEST(LumvioResources, EveryDialogHoldsItsControls) {
  for (const DialogUse& d : kDialogs) {
    const auto [data, size] = Resource(d.id, RT_DIALOG);
    // ASSERT leaves the whole test, so dialogs later in the table go unchecked after the first one
    // that is missing or does not parse.
    ASSERT_NE(data, nullptr) << "dialog " << d.id;
    pl::DialogTemplateInfo dialog;
    ASSERT_TRUE(pl::DialogTemplate_Parse(data, size, &dialog)) << "dialog " << d.id;
    for (WORD control : d.controls)
      EXPECT_NE(pl::DialogTemplate_Control(dialog, control), nullptr) << "dialog " << d.id << " control " << control;
  }
}

TEST(LumvioResources, EveryMenuCarriesItsPopupsAndKnownCommands) {
  // Gathers commands over all menus, since a main window command need only appear in one of them.
  std::set<UINT> offered;
  for (const MenuUse& m : kMenus) {
    HMENU menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(m.id));
    ASSERT_NE(menu, nullptr) << "menu " << m.id;
    std::vector<UINT> commands, firstItems;
    Collect(menu, &commands, &firstItems);
    // The lists hold plain ids, so the menu can go before the checks. Destroying it also destroys
    // its popups.
    DestroyMenu(menu);
    for (UINT c : m.commands) EXPECT_TRUE(Has(commands, c)) << "menu " << m.id << " command " << c;
    for (UINT f : m.popupFirstItems) EXPECT_TRUE(Has(firstItems, f)) << "menu " << m.id << " popup " << f;
    for (UINT c : commands) {
      EXPECT_TRUE(kKnownCommands.count(c)) << "menu " << m.id << " carries unknown command " << c;
      offered.insert(c);
    }
  }
  for (UINT c : kMainWindowCommands) EXPECT_TRUE(offered.count(c)) << "no menu offers command " << c;
}

TEST(LumvioResources, EveryIconHasAnImageForEachScreen) {
  for (UINT id : kIcons) {
    // The group resource is a directory of the icon's images, from which the pick below chooses
    // one by size.
    const auto [data, size] = Resource(id, RT_GROUP_ICON);
    ASSERT_NE(data, nullptr) << "icon " << id;
    for (int side : {16, 32}) {
      pl::IconImage image;
      int index = -1;
      ASSERT_TRUE(pl::IconGroup_Pick(data, size, side, &image, &index)) << "icon " << id;
      // Success of the pick alone is not enough: an image of another size, which would have to be
      // stretched, fails here.
      EXPECT_EQ(image.width, side) << "icon " << id;
      EXPECT_EQ(image.height, side) << "icon " << id;
    }
  }
}
