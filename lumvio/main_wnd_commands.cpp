// The main window's soft-key commands and the radio marks of its menus.
#include <iterator>

#include "lumvio/main_wnd.h"

namespace {

// Resolution commands and the index each one sets.
struct ResolutionCommand {
  UINT id;
  int index;
};
constexpr ResolutionCommand kResolutionCommands[] = {
    {kCmdPhoto1280, 6}, {kCmdPhoto640, 5}, {kCmdPhoto320, 3}, {kCmdPhoto160, 1},
    {kCmdVideo176, 2},  {kCmdVideo128, 0},
};

struct EffectCommand {
  UINT id;
  int effect;
};
constexpr EffectCommand kEffectCommands[] = {
    {kCmdEffectNone, 0}, {kCmdEffect1, 1}, {kCmdEffect2, 2}, {kCmdEffect3, 3}, {kCmdEffect4, 4},
};

}  // namespace

// Commands within the debounce time of the last input are not taken; an
// id the window does not know goes to the default procedure.
BOOL CMainWnd::OnCommand(WPARAM wParam) {
  const DWORD now = GetTickCount();
  if (now - m_dwLastInput < kInputDebounceMs) return FALSE;
  if (!RunCommand(LOWORD(wParam))) return FALSE;
  m_dwLastInput = now;
  return TRUE;
}

// Runs command `id`; FALSE for ids this window has no action for. The
// commands that open dialogs or other programs are in RunFeatureCommand.
BOOL CMainWnd::RunCommand(UINT id) {
  for (const ResolutionCommand& c : kResolutionCommands)
    if (c.id == id) {
      OnResolutionCommand(c.index);
      return TRUE;
    }
  for (const EffectCommand& c : kEffectCommands)
    if (c.id == id) {
      OnEffectCommand(c.effect);
      return TRUE;
    }
  switch (id) {
    case kCmdCapture:
      CaptureImage();
      return TRUE;
    case kCmdExit:
      Shutdown(FALSE);
      return TRUE;
    case kCmdModePhoto:
      OnModeCommand(kCaptureModePhoto);
      return TRUE;
    case kCmdModeVideo:
      OnModeCommand(kCaptureModeVideo);
      return TRUE;
    case kCmdModeMmsVideo:
      OnModeCommand(kCaptureModeMmsVideo);
      return TRUE;
    case kCmdDelete:
      DeleteCapturedFile();
      return TRUE;
    case kCmdBackToVideo:
      GoBackVideoPrev();
      return TRUE;
    case kCmdRecord:
      CaptureVideo();
      Redraw();
      return TRUE;
    case kCmdStopRecord:
      // Only a recording is stopped: a stop that a limit posted after the
      // recording had ended leaves the view as it is.
      if (IsRecording()) StopCaptureVideo();
      if (!IsMinimised()) Redraw();
      return TRUE;
    case kCmdBackToPhoto:
      GoBackImagePrev();
      return TRUE;
    default:
      return RunFeatureCommand(id);
  }
}

// A mode change needs the reserved memory and storage (both are checked
// and told); without them the program ends, releasing a requester.
void CMainWnd::OnModeCommand(int mode) {
  const BOOL memory = CheckReservedMemory();
  const BOOL space = CheckReservedSpace();
  if (!memory) ShowMessage(kTextNoMemory, kTextCaptionStart, MB_ICONWARNING);
  if (!space) ShowMessage(kTextNoStorage, kTextCaptionStart, MB_ICONWARNING);
  if (!memory || !space) {
    PostQuitMessage(0);
    if (InHandOff()) HandBack(nullptr);
    return;
  }
  SwitchCaptureMode(mode);
  if (!InHandOff()) WriteToIni(m_pSettings);
}

void CMainWnd::OnResolutionCommand(int index) {
  SetResolution(index, TRUE);
  if (!InHandOff()) WriteToIni(m_pSettings);
}

// The effect is kept for this run only; it is not written to the registry.
void CMainWnd::OnEffectCommand(int effect) {
  if (!m_CamMgr || !m_pSettings) return;
  m_CamMgr->SetCurColorEffect(effect);
  m_pSettings->colorEffect = effect;
}

// ---------------------------------------------------------------------------
// Menu marks.

namespace {

// A popup recognised by its first item: its items in order are the values
// `values` (the value of position i is values[i]); `count` items.
struct MarkGroup {
  UINT firstItem;
  int count;
  int values[5];
};
enum : int { kGroupPhoto, kGroupPhotoNoLarge, kGroupVideo, kGroupMode, kGroupEffect };
constexpr MarkGroup kMarkGroups[] = {
    {kCmdPhoto1280, 4, {6, 5, 3, 1}},
    {kCmdPhoto640, 3, {5, 3, 1}},
    {kCmdVideo176, 2, {2, 0}},
    {kCmdModePhoto, 3, {0, 1, 2}},
    {kCmdEffectNone, 5, {0, 1, 2, 3, 4}},
};

int PositionOf(const MarkGroup& group, int value) {
  for (int i = 0; i < group.count; ++i)
    if (group.values[i] == value) return i;
  return -1;
}

}  // namespace

void CMainWnd::OnInitMenuPopup(HMENU popup) {
  if (!popup || !m_pSettings) return;
  const UINT first = GetMenuItemID(popup, 0);
  const CameraSettings& s = *m_pSettings;
  for (int g = 0; g < static_cast<int>(std::size(kMarkGroups)); ++g) {
    const MarkGroup& group = kMarkGroups[g];
    if (group.firstItem != first) continue;
    // The current value, or -1 when the mode shows no mark in this group.
    int value = -1;
    switch (g) {
      case kGroupPhoto:
      case kGroupPhotoNoLarge:
        value = s.photoResolution;
        break;
      case kGroupVideo:
        if (s.captureMode != kCaptureModePhoto)
          value = s.captureMode == kCaptureModeMmsVideo || m_bMmsSize ? s.mmsVideoResolution : s.videoResolution;
        break;
      case kGroupMode:
        if (s.captureMode != kCaptureModeHandOffVideo) value = s.captureMode;
        break;
      default:
        value = s.colorEffect;
        break;
    }
    for (int i = 0; i < group.count; ++i) CheckMenuItem(popup, static_cast<UINT>(i), MF_BYPOSITION | MF_UNCHECKED);
    const int position = value < 0 ? -1 : PositionOf(group, value);
    if (position >= 0)
      CheckMenuRadioItem(popup, 0, static_cast<UINT>(group.count - 1), static_cast<UINT>(position), MF_BYPOSITION);
    return;
  }
}
