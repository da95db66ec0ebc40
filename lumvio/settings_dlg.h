// CSettingDlg: the modal, full-screen settings dialog. It edits the photo
// settings (quality, storage, name prefix) and the video settings (format,
// storage, prefix, sound) of the main window's CameraSettings on a copy,
// shows the controls of one capture mode at a time, checks both prefixes
// and, when confirmed, copies the edited fields back and (outside a
// hand-off) writes the settings to the registry.
#pragma once

#include "lumvio/base_wnd.h"
#include "lumvio/settings.h"

class CSettingDlg : public CBaseWnd {
 public:
  CSettingDlg(HWND parent, CameraSettings* settings, int handOffType, BOOL mmsSize);
  ~CSettingDlg() override;
  CSettingDlg(const CSettingDlg&) = delete;
  CSettingDlg& operator=(const CSettingDlg&) = delete;

  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCreate() override { return OnInitDialog(); }

  // Menu bar, the controls of the copy's capture mode, focus on the mode
  // list, the prefix limited to kPrefixEditChars; TRUE.
  BOOL OnInitDialog();
  // Refills every list and shows the controls of capture mode `mode`
  // (0 photo, 1 or 3 video, 2 MMS video) with the copy's values.
  void FillControls(int mode);
  // Trims blanks at both ends of `text` in place; a message and FALSE when
  // nothing remains or a character no file name may hold is left.
  BOOL ValidatePrefix(LPWSTR text);
  // TRUE when the command was handled.
  BOOL OnCommand(WPARAM wParam, LPARAM lParam);

 private:
  BOOL InHandOff() const { return m_nHandOffType != 0; }
  BOOL IsPhotoShown() const { return m_nShownMode == kCaptureModePhoto; }
  HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
  void FillModeList();
  void FillStorageAndSoundLists();
  void ShowPhotoControls();
  void ShowVideoControls(UINT modeTextId);
  void ShowSoundControls(BOOL show);
  // Reads the controls on show (photo or video ones) into the copy.
  void ReadShownControls();
  void ReadPhotoControls();
  void ReadVideoControls();
  void OnModeChange();
  void OnConfirm();
  // The photo or video controls shown again with the focus on the prefix.
  void ShowPrefixProblem(int mode);
  void CopyBack();
  int ShowWarning(UINT textId);

  CameraSettings* m_pSettings;  // the main window's record
  CameraSettings m_Copy;        // all edits go here until confirmed
  int m_nSelectedMode;          // the capture mode chosen in the mode list
  int m_nShownMode;             // the capture mode whose controls are shown
  int m_nHandOffType;           // what a requesting program asked for; 0 none
  HWND m_hParent;               // the main window
  BOOL m_bKeepOpen;             // the dialog itself causes the next deactivation
  BOOL m_bMmsSize;              // the clip is meant for an MMS
};

// The most characters the prefix box takes.
inline constexpr int kPrefixEditChars = 10;

// Runs the settings dialog (template 130 of `resourceModule`) modally over
// `parent`, the main window. Nothing for a NULL record. `handOffType` is
// the main window's "mms type" (0 none, 1 picture, 2 clip), `mmsSize` its
// MMS-size flag.
void ShowSettingDlg(HINSTANCE resourceModule, HWND parent, CameraSettings* settings, int handOffType, BOOL mmsSize);
