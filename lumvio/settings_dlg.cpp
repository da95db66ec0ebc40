/*
 * Runs the modal settings dialog on a copy of the caller's record, so that cancelling leaves that
 * record as it was. Photo and video settings share the prefix box, the storage list and one list
 * that holds either qualities or formats; m_nShownMode tells which half of the copy the controls
 * belong to. A mode change reads the controls into the copy and then refills them; confirming
 * reads them once more, checks both prefixes and copies the result back. m_bKeepOpen separates
 * deactivations the dialog expects from another program coming to the front, which ends it during
 * a hand-off.
 */
#include "lumvio/settings_dlg.h"

#include <iterator>

#include "lumvio/app.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/file_helpers.h"
#include "lumvio/resource_ids.h"

namespace {

// The label above the prefix holds at most this many characters.
constexpr int kLabelChars = 32;
// AddText and SelectText must load with the same limit: a longer text is cut alike in both, so the
// search still finds its item.
constexpr int kListTextChars = 64;
// A notification of the shell that the dialog itself causes.
constexpr UINT kNotifyKeepOpen = static_cast<UINT>(-723);

// Items of the lists, in list order; the index is the setting's value.
constexpr UINT kQualityTexts[kQualityCount] = {kTextQuality100, kTextQuality90, kTextQuality80, kTextQuality70};
constexpr UINT kStorageTexts[] = {kTextStorageDevice, kTextStorageCard};
// Video formats in list order: the first item is format 1 (".mp4").
constexpr struct {
  UINT textId;
  int format;
} kFormatItems[] = {{kTextFormatMp4, kVideoFormatMp4}, {kTextFormat3gp, kVideoFormat3gp}};
constexpr UINT kSoundTexts[] = {kTextSoundOn, kTextSoundOff};  // first item: sound on
// Shown with the sound list in the video modes only.
constexpr int kSoundControls[] = {kCtlSoundFrame, kCtlSoundList, kCtlSoundLabel};

void ClearList(HWND list) { SendMessageW(list, LB_RESETCONTENT, 0, 0); }

// Selections are read back as positions, so items must be added in the order of the tables, and
// the list must not have the sort style, under which LB_ADDSTRING would reorder them.
void AddText(HINSTANCE module, HWND list, UINT textId) {
  WCHAR text[kListTextChars] = {};
  LoadStringW(module, textId, text, kListTextChars);
  SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Selects the item of text `textId`; when the list has none (a value the
// list does not offer, such as the card without a card), the first item,
// so that the list never reads back as "no selection".
void SelectText(HINSTANCE module, HWND list, UINT textId) {
  WCHAR text[kListTextChars] = {};
  // LB_SELECTSTRING picks the first item that begins with the text, ignoring case, so no item may
  // begin with the whole text of a later one. The -1 starts the search at the top.
  if (!textId || LoadStringW(module, textId, text, kListTextChars) <= 0 ||
      SendMessageW(list, LB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text)) == LB_ERR)
    SendMessageW(list, LB_SETCURSEL, 0, 0);
}

// LB_ERR, which is -1, when nothing is selected; callers have to test for it before using the
// result as an index.
int Selection(HWND list) { return static_cast<int>(SendMessageW(list, LB_GETCURSEL, 0, 0)); }

// An unknown format gives 0, which SelectText turns into the first item. A stored format of 5 is
// thus shown as MP4 and read back as 1.
UINT FormatText(int format) {
  for (const auto& item : kFormatItems)
    if (item.format == format) return item.textId;
  return 0;
}

bool IsVideoMode(int mode) { return mode != kCaptureModePhoto; }

}  // namespace

// `settings` is dereferenced here, so it must not be NULL; ShowSettingDlg checks that first. The
// record must also outlive the dialog, because CopyBack writes through the pointer.
CSettingDlg::CSettingDlg(HWND parent, CameraSettings* settings, int handOffType, BOOL mmsSize)
    : m_pSettings(settings),
      m_Copy(*settings),
      m_nSelectedMode(settings->captureMode),
      m_nShownMode(settings->captureMode),
      m_nHandOffType(handOffType),
      m_hParent(parent),
      m_bKeepOpen(FALSE),
      m_bMmsSize(mmsSize) {}

CSettingDlg::~CSettingDlg() = default;

BOOL CSettingDlg::OnInitDialog() {
  CreateMenuBar(kMenuDialog, m_hResModule, TRUE);
  FillControls(m_Copy.captureMode);
  SetFocus(Item(kCtlModeList));
  // The limit applies to typing only: a longer prefix from the registry, up to 31 characters, is
  // still shown whole and can be confirmed unchanged.
  SendMessageW(Item(kCtlPrefixEdit), EM_LIMITTEXT, kPrefixEditChars, 0);
  return TRUE;
}

void CSettingDlg::FillModeList() {
  HWND list = Item(kCtlModeList);
  ClearList(list);
  // Outside a hand-off the position of an item equals its capture mode (0, 1, 2), which
  // OnModeChange relies on. In a hand-off the single item has position 0 whatever its mode;
  // OnCommand ignores the list then.
  switch (m_nHandOffType) {
    case 0:
      AddText(m_hResModule, list, kTextPhoto);
      AddText(m_hResModule, list, kTextVideo);
      AddText(m_hResModule, list, kTextMmsVideo);
      break;
    case 1: AddText(m_hResModule, list, kTextPhoto); break;
    default: AddText(m_hResModule, list, m_bMmsSize ? kTextMmsVideo : kTextVideo); break;
  }
}

void CSettingDlg::FillStorageAndSoundLists() {
  HWND storage = Item(kCtlStorageList);
  ClearList(storage);
  AddText(m_hResModule, storage, kTextStorageDevice);
  // Added after the device, so that any position above 0 means the card when the list is read.
  if (m_Copy.cardPresent) AddText(m_hResModule, storage, kTextStorageCard);
  HWND sound = Item(kCtlSoundList);
  ClearList(sound);
  for (UINT textId : kSoundTexts) AddText(m_hResModule, sound, textId);
}

void CSettingDlg::FillControls(int mode) {
  // Changes the copy only; CopyBack does not carry the capture mode over to the caller's record.
  if (m_nHandOffType == 2) m_Copy.captureMode = kCaptureModeHandOffVideo;
  // The lists are filled before the controls are shown, since SelectText can only select items
  // that already exist.
  FillModeList();
  FillStorageAndSoundLists();
  if (!IsVideoMode(mode)) {
    ShowPhotoControls();
    return;
  }
  // In a clip hand-off for an MMS the mode is 3, yet the list holds only the MMS item, so the flag
  // has to choose the text as well.
  const bool mmsItem = mode == kCaptureModeMmsVideo || m_bMmsSize;
  ShowVideoControls(mmsItem ? kTextMmsVideo : kTextVideo);
}

void CSettingDlg::ShowPhotoControls() {
  SelectText(m_hResModule, Item(kCtlModeList), kTextPhoto);
  SetDlgItemTextW(m_hWnd, kCtlPrefixEdit, m_Copy.photoPrefix);
  WCHAR label[kLabelChars] = {};
  LoadStringW(m_hResModule, kTextPhotoPrefixLabel, label, kLabelChars);
  SetDlgItemTextW(m_hWnd, kCtlPrefixLabel, label);
  HWND quality = Item(kCtlQualityList);
  ClearList(quality);
  for (UINT textId : kQualityTexts) AddText(m_hResModule, quality, textId);
  // Guards the table index: a quality of 4 passes 0 to SelectText, which selects the first item.
  const bool known = m_Copy.photoQuality >= 0 && m_Copy.photoQuality < kQualityCount;
  SelectText(m_hResModule, quality, known ? kQualityTexts[m_Copy.photoQuality] : 0);
  SelectText(m_hResModule, Item(kCtlStorageList), kStorageTexts[m_Copy.photoStorage == kStorageCard ? 1 : 0]);
  ShowSoundControls(FALSE);
}

void CSettingDlg::ShowVideoControls(UINT modeTextId) {
  SelectText(m_hResModule, Item(kCtlModeList), modeTextId);
  SetDlgItemTextW(m_hWnd, kCtlPrefixEdit, m_Copy.videoPrefix);
  WCHAR label[kLabelChars] = {};
  LoadStringW(m_hResModule, kTextVideoPrefixLabel, label, kLabelChars);
  SetDlgItemTextW(m_hWnd, kCtlPrefixLabel, label);
  HWND format = Item(kCtlQualityList);
  ClearList(format);
  for (const auto& item : kFormatItems) AddText(m_hResModule, format, item.textId);
  SelectText(m_hResModule, format, FormatText(m_Copy.videoFormat));
  // ReadFromIni can deliver any sound value from 0 to 255; everything but 0 selects "on", and
  // reading the list back reduces it to 1.
  SelectText(m_hResModule, Item(kCtlSoundList), kSoundTexts[m_Copy.audioOn ? 0 : 1]);
  SelectText(m_hResModule, Item(kCtlStorageList), kStorageTexts[m_Copy.videoStorage == kStorageCard ? 1 : 0]);
  ShowSoundControls(TRUE);
}

void CSettingDlg::ShowSoundControls(BOOL show) {
  for (int id : kSoundControls) ShowWindow(Item(id), show ? SW_SHOW : SW_HIDE);
}

// Goes by the mode on show, not the one just chosen, because the controls still hold the old
// mode's values at that moment.
void CSettingDlg::ReadShownControls() {
  if (IsPhotoShown()) {
    ReadPhotoControls();
  } else {
    ReadVideoControls();
  }
}

void CSettingDlg::ReadPhotoControls() {
  const int quality = Selection(Item(kCtlQualityList));
  // With no selection (-1) the copy keeps its quality.
  if (quality >= 0 && quality < kQualityCount) m_Copy.photoQuality = quality;
  GetDlgItemTextW(m_hWnd, kCtlPrefixEdit, m_Copy.photoPrefix, kPrefixChars);
  // No selection counts as the device here, as -1 is not above 0.
  m_Copy.photoStorage = Selection(Item(kCtlStorageList)) > 0 ? kStorageCard : kStorageDevice;
}

void CSettingDlg::ReadVideoControls() {
  const int format = Selection(Item(kCtlQualityList));
  // Turns the position into a format number through the table: position 1 gives format 2 (3gp).
  // The bound keeps the lookup inside the table.
  if (format >= 0 && format < static_cast<int>(std::size(kFormatItems))) m_Copy.videoFormat = kFormatItems[format].format;
  GetDlgItemTextW(m_hWnd, kCtlPrefixEdit, m_Copy.videoPrefix, kPrefixChars);
  m_Copy.videoStorage = Selection(Item(kCtlStorageList)) > 0 ? kStorageCard : kStorageDevice;
  const int sound = Selection(Item(kCtlSoundList));
  // The list runs opposite to the value: position 0 is sound on and stores 1, position 1 stores 0.
  if (sound >= 0) m_Copy.audioOn = sound == 0 ? 1 : 0;
}

BOOL CSettingDlg::ValidatePrefix(LPWSTR text) {
  if (!TrimSpaces(text)) {
    ShowWarning(kTextPrefixEmpty);
    return FALSE;
  }
  if (HasInvalidFileNameChar(text)) {
    ShowWarning(kTextPrefixInvalid);
    return FALSE;
  }
  return TRUE;
}

int CSettingDlg::ShowWarning(UINT textId) {
  return ShowMessageBox(m_hResModule, m_hWnd, textId, kTextCaptionSettings, MB_ICONWARNING);
}

void CSettingDlg::OnModeChange() {
  const int selection = Selection(Item(kCtlModeList));
  // Also drops LB_ERR, so a list without a selection changes nothing.
  if (selection < kCaptureModePhoto || selection > kCaptureModeMmsVideo) return;
  m_nSelectedMode = selection;
  // The order matters. Going from photo to video, m_nShownMode is still 0 here, so the prefix box
  // is read into photoPrefix; were it updated first, the photo text would land in videoPrefix.
  // Refilling before reading would lose the edits.
  ReadShownControls();
  FillControls(m_nSelectedMode);
  m_nShownMode = m_nSelectedMode;
}

void CSettingDlg::ShowPrefixProblem(int mode) {
  FillControls(mode);
  // Has to follow the controls, or the next OnConfirm would read the corrected prefix into the
  // wrong half of the copy.
  m_nShownMode = mode;
  SetFocus(Item(kCtlPrefixEdit));
}

void CSettingDlg::OnConfirm() {
  // Set before a warning box or EndDialog can deactivate the dialog, so that WindowProc does not
  // take this for another program coming to the front.
  m_bKeepOpen = TRUE;
  // The controls on show are the ones the user edited last; every other
  // edit was read into the copy when the mode list changed.
  ReadShownControls();
  // Both prefixes are checked, even the one not on show, and a failure brings up the controls it
  // belongs to. The caller's record is still untouched at this point.
  if (!ValidatePrefix(m_Copy.photoPrefix)) return ShowPrefixProblem(kCaptureModePhoto);
  if (!ValidatePrefix(m_Copy.videoPrefix)) return ShowPrefixProblem(kCaptureModeVideo);
  CopyBack();
  // In a hand-off the changes stay in the caller's record and do not reach the registry.
  if (!InHandOff()) WriteToIni(m_pSettings);
  EndDialog(m_hWnd, kCmdConfirm);
}

// Only fields this dialog edits are copied; resolutions, zoom and capture mode of the caller's
// record stay as they are.
void CSettingDlg::CopyBack() {
  CameraSettings& s = *m_pSettings;
  s.audioOn = m_Copy.audioOn;
  s.photoQuality = m_Copy.photoQuality;
  s.photoStorage = m_Copy.photoStorage;
  s.videoFormat = m_Copy.videoFormat;
  s.videoStorage = m_Copy.videoStorage;
  wcsncpy(s.photoPrefix, m_Copy.photoPrefix, kPrefixChars - 1);
  // wcsncpy writes no terminator when the source fills the whole count, so it is set here.
  s.photoPrefix[kPrefixChars - 1] = 0;
  wcsncpy(s.videoPrefix, m_Copy.videoPrefix, kPrefixChars - 1);
  s.videoPrefix[kPrefixChars - 1] = 0;
  // Goes by the caller's card flag, not the copy's, and overrides whatever the storage list gave.
  if (!s.cardPresent) s.photoStorage = s.videoStorage = kStorageDevice;
}

BOOL CSettingDlg::OnCommand(WPARAM wParam, LPARAM) {
  const UINT id = LOWORD(wParam);
  if (id == kCtlModeList) {
    if (InHandOff()) return TRUE;  // the mode is fixed by the requesting program
    // Selections made by message send no LBN_SELCHANGE, so the refill in FillControls does not
    // lead back into OnModeChange.
    if (HIWORD(wParam) != LBN_SELCHANGE) return FALSE;
    OnModeChange();
    return TRUE;
  }
  switch (id) {
    case kCmdConfirm: OnConfirm(); return TRUE;
    case kCmdCancel:
      m_bKeepOpen = TRUE;
      EndDialog(m_hWnd, kCmdCancel);
      return TRUE;
    case IDOK:
    case IDCANCEL:
      // The dialog's default handling ends it with this id: that
      // deactivation is the dialog's own.
      m_bKeepOpen = TRUE;
      return FALSE;
    default: return FALSE;
  }
}

BOOL CSettingDlg::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        // Each activation clears the flag, so it covers deactivations only until the dialog is
        // next active.
        m_bKeepOpen = FALSE;
      } else if (InHandOff() && !m_bKeepOpen) {
        // Another program came to the front: the dialog gives up and the
        // main window, told of the deactivation, hands back and ends.
        m_bKeepOpen = TRUE;  // told once, however often the dialog is deactivated on its way out
        EndDialog(hwnd, kCmdCancel);
        // Posted rather than sent, so this handler returns before the main window deals with the
        // message.
        PostMessageW(m_hParent, WM_ACTIVATE, WA_INACTIVE, 0);
      }
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header && header->code == kNotifyKeepOpen) m_bKeepOpen = TRUE;
      return FALSE;
    }
    case WM_HOTKEY: m_bKeepOpen = TRUE; return FALSE;
    case WM_COMMAND:
      if (!OnCommand(wParam, lParam)) return FALSE;
      *result = 0;
      return TRUE;
    default: return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
}

void ShowSettingDlg(HINSTANCE resourceModule, HWND parent, CameraSettings* settings, int handOffType, BOOL mmsSize) {
  if (!settings) return;
  CSettingDlg dialog(parent, settings, handOffType, mmsSize);
  // Needed before DoModal, during which OnInitDialog loads the menu bar and texts from this
  // module.
  dialog.SetResourceModule(resourceModule);
  dialog.DoModal(kDialogSettings, parent, resourceModule);
}
