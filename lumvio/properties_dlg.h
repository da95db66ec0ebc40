// CPropertiesDlg: the modal, full-screen properties dialog of the captured
// file. It shows the file's name, type, resolution, size and date and lets
// the user rename it; the new name keeps the folder and the extension, and
// the main window's file name is rewritten in place so that later commands
// work on the renamed file.
#pragma once

#include "lumvio/base_wnd.h"
#include "lumvio/settings.h"

// The most characters the name box takes.
inline constexpr int kNameEditChars = 32;

class CPropertiesDlg : public CBaseWnd {
 public:
  // `path` is the main window's file name, MAX_PATH WCHARs, rewritten when
  // the file is renamed.
  CPropertiesDlg(CameraSettings* settings, LPWSTR path);
  ~CPropertiesDlg() override;
  CPropertiesDlg(const CPropertiesDlg&) = delete;
  CPropertiesDlg& operator=(const CPropertiesDlg&) = delete;

  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCreate() override { return OnInitDialog(); }

  // Menu bar, focus on the name, the fields; TRUE.
  BOOL OnInitDialog();
  // Name, type and resolution (from the settings), size and date (from the
  // file), and the hint.
  void FillFields();
  // A message and FALSE for an empty name or one with a character no file
  // name may hold.
  BOOL ValidateName(LPCWSTR name);
  // The file's path with its name replaced by `name` and its extension
  // kept, into `newPath` (MAX_PATH WCHARs); FALSE when it does not fit.
  BOOL MakeNewPath(LPCWSTR name, LPWSTR newPath);
  // TRUE when the command was handled.
  BOOL OnCommand(WPARAM wParam);

 private:
  HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
  void FillType();
  void FillResolution();
  void FillSizeAndDate(DWORD size, const SYSTEMTIME& lastWrite);
  void OnConfirm();
  // Renames the file onto a free `newPath`; the main window's name follows.
  void Rename(LPCWSTR newPath);
  // Replaces the other file of `newPath` with this one; the other file
  // comes back when the rename fails.
  void Replace(LPCWSTR newPath);
  int ShowMessage(UINT textId, UINT type);
  void StayOpen();

  CameraSettings* m_pSettings;
  LPWSTR m_pszPath;                   // the main window's file name
  WCHAR m_szCurrentName[MAX_PATH];    // the file's name without folder and extension
};

// Runs the properties dialog (template 147 of `resourceModule`) modally
// over `parent`, the main window, for the file `path` (the main window's
// MAX_PATH file-name buffer). Nothing without a record or when the file
// does not exist.
void ShowPropertiesDlg(HINSTANCE resourceModule, HWND parent, CameraSettings* settings, LPWSTR path);
