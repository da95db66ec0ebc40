// CMainWnd: the commands that hand the captured file to a dialog, a
// composer, the shell or another program, or open one on the program's
// folders.
#include "lumvio/bluetooth_dlg.h"
#include "lumvio/contacts.h"
#include "lumvio/file_helpers.h"
#include "lumvio/main_wnd.h"
#include "lumvio/messaging.h"
#include "lumvio/properties_dlg.h"
#include "lumvio/settings_dlg.h"
#include "lumvio/shell_helpers.h"

BOOL CMainWnd::RunFeatureCommand(UINT id) {
  switch (id) {
    case kCmdSettings:
      ShowSettings();
      return TRUE;
    case kCmdSendMms:
      SendByMms();
      return TRUE;
    case kCmdSendMail:
      SendByMail();
      return TRUE;
    case kCmdSendBluetooth:
      SendByBluetooth();
      return TRUE;
    case kCmdSetBackground:
      SetAsBackground();
      return TRUE;
    case kCmdAssignContact:
      AssignContact();
      return TRUE;
    case kCmdProperties:
      ShowProperties();
      return TRUE;
    case kCmdPictureViewer:
      OpenPictureViewer(m_pSettings && m_pSettings->captureMode != kCaptureModePhoto);
      return TRUE;
    case kCmdPlayClip:
      PlayClip();
      return TRUE;
    case kCmdAbout:
      ShowAboutBox();
      return TRUE;
    default:
      return FALSE;
  }
}

// The preview pauses while the dialog runs; the dialog itself may
// deactivate the window, which must not count as leaving a hand-off.
void CMainWnd::ShowSettings() {
  if (m_CamMgr) m_CamMgr->PausePreview();
  KillTimer(m_hWnd, kTimerKeepAwake);
  m_bHandBackOnDeactivate = FALSE;
  ShowSettingDlg(m_hResModule, m_hWnd, m_pSettings, m_nHandOffType, m_bMmsSize);
  RecreateHandOffMenu();
  m_bHandBackOnDeactivate = TRUE;
  SetTimer(m_hWnd, kTimerKeepAwake, kKeepAwakeMs, nullptr);
  if (m_CamMgr) m_CamMgr->StartPreview(m_pSettings && m_pSettings->captureMode == kCaptureModePhoto);
}

void CMainWnd::SendByMms() {
  if (!m_pSettings) return;
  SendFileByMms(m_hResModule, m_hWnd, m_szFileName, m_pSettings->captureMode != kCaptureModePhoto,
                m_pSettings->mmsSizeLimit);
}

void CMainWnd::SendByMail() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, ModeCaption(), MB_ICONWARNING);
    return;
  }
  // A failure is told in the photo and video modes only.
  if (!ComposeEmail(m_szFileName) && ModeCaption()) ShowMessage(kTextMailFailed, ModeCaption(), MB_OK);
}

void CMainWnd::SendByBluetooth() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, kTextCaptionPhoto, MB_ICONWARNING);
    return;
  }
  KillTimer(m_hWnd, kTimerInactivity);
  ShowBluetoothDlg(m_hResModule, m_hWnd, m_szFileName);
  RecreateHandOffMenu();
  SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
}

// While the shell takes the picture the window says it is busy.
void CMainWnd::SetAsBackground() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, kTextCaptionPhoto, MB_ICONWARNING);
    return;
  }
  m_bBusyText = TRUE;
  SetTitle(kTextTitle);
  SetMenu(kMenuBusy);
  Redraw();
  if (SetHomeBackground(m_szFileName))
    ShowMessage(kTextBackgroundSet, kTextCaptionPhoto, MB_ICONINFORMATION);
  else
    ShowMessage(kTextBackgroundFailed, kTextCaptionPhoto, MB_ICONWARNING);
  SetTitle(kTextCaptionPhoto);
  SetMenu(kMenuPhotoReview);
  Redraw();
}

void CMainWnd::AssignContact() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, kTextCaptionPhoto, MB_ICONWARNING);
    return;
  }
  if (!AssignToContact(m_szFileName)) ShowMessage(kTextContactFailed, kTextCaptionPhoto, MB_ICONWARNING);
}

// The dialog may rename the file: the window's file name follows it.
void CMainWnd::ShowProperties() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, ModeCaption(), MB_ICONWARNING);
    return;
  }
  KillTimer(m_hWnd, kTimerInactivity);
  ShowPropertiesDlg(m_hResModule, m_hWnd, m_pSettings, m_szFileName);
  RecreateHandOffMenu();
  SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
}

// A clip opens in the shell's player; only the video modes have one.
void CMainWnd::PlayClip() {
  const int mode = m_pSettings ? m_pSettings->captureMode : kCaptureModePhoto;
  if (mode != kCaptureModeVideo && mode != kCaptureModeMmsVideo) return;
  if (!CapturedFileExists()) {
    ShowMessage(kTextClipMissing, mode == kCaptureModeVideo ? kTextCaptionVideo : kTextCaptionMmsVideo,
                MB_ICONWARNING);
    return;
  }
  OpenWithShell(m_szFileName);
}

void CMainWnd::ShowAboutBox() {
  ShowAbout(m_hResModule, m_hWnd);
  RecreateHandOffMenu();
}
