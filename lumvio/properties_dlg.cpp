#include "lumvio/properties_dlg.h"

#include "lumvio/app.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/file_helpers.h"
#include "lumvio/resource_ids.h"

namespace {

constexpr int kFieldChars = 64;
constexpr int kTextChars = MAX_PATH;
constexpr DWORD kBytesPerKb = 1024;
// The other file is kept under this name plus a number while it is being
// replaced.
constexpr WCHAR kAsideSuffix[] = u".replaced";
constexpr int kAsideTries = 100;

// True when `format` takes exactly two int arguments ("%d" or "%i", with
// flags, width and precision) and no other: the resolution text comes from
// the resource module, and any other conversion would read past the two
// numbers given.
bool TakesTwoInts(LPCWSTR format) {
  int ints = 0;
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') continue;
    ++p;
    if (*p == u'%') continue;
    while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') ++p;
    while (*p >= u'0' && *p <= u'9') ++p;
    if (*p == u'.') {
      ++p;
      while (*p >= u'0' && *p <= u'9') ++p;
    }
    while (*p == u'l' || *p == u'h') ++p;
    if (*p != u'd' && *p != u'i') return false;
    ++ints;
  }
  return ints == 2;
}

// The resolution index of the capture mode's size; -1 for an unknown mode.
int ResolutionIndex(const CameraSettings& s) {
  switch (s.captureMode) {
    case kCaptureModePhoto: return s.photoResolution;
    case kCaptureModeVideo:
    case kCaptureModeHandOffVideo: return s.videoResolution;
    case kCaptureModeMmsVideo: return s.mmsVideoResolution;
    default: return -1;
  }
}

// The extension of the file name `name` (from its last '.', unless that is
// its first character, as RemoveExtension cuts it); "" without one.
LPCWSTR ExtensionOf(LPCWSTR name) {
  const WCHAR* dot = nullptr;
  if (name[0])
    for (const WCHAR* p = name + 1; *p; ++p)
      if (*p == u'.') dot = p;
  return dot ? dot : name + wcslen(name);
}

bool IsReadOnly(LPCWSTR path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// A name beside `path` that nothing holds; FALSE when none fits.
BOOL MakeAsidePath(LPCWSTR path, LPWSTR aside) {
  for (int n = 1; n <= kAsideTries; ++n) {
    const int written = swprintf(aside, MAX_PATH, u"%s%s%d", path, kAsideSuffix, n);
    if (written <= 0 || written >= MAX_PATH) return FALSE;
    if (GetFileAttributesW(aside) == INVALID_FILE_ATTRIBUTES) return TRUE;
  }
  return FALSE;
}

}  // namespace

CPropertiesDlg::CPropertiesDlg(CameraSettings* settings, LPWSTR path)
    : m_pSettings(settings), m_pszPath(path), m_szCurrentName{} {}

CPropertiesDlg::~CPropertiesDlg() = default;

BOOL CPropertiesDlg::OnInitDialog() {
  CreateMenuBar(kMenuDialog, m_hResModule, TRUE);
  SetFocus(Item(kCtlNameEdit));
  FillFields();
  return TRUE;
}

void CPropertiesDlg::FillFields() {
  SplitPath(m_pszPath, nullptr, m_szCurrentName);
  RemoveExtension(m_szCurrentName);
  SetDlgItemTextW(m_hWnd, kCtlNameEdit, m_szCurrentName);
  SendMessageW(Item(kCtlNameEdit), EM_LIMITTEXT, kNameEditChars, 0);
  FillType();
  DWORD size = 0;
  SYSTEMTIME lastWrite{};
  if (!GetFileInfo(m_pszPath, &size, &lastWrite)) return;
  FillSizeAndDate(size, lastWrite);
  FillResolution();
  WCHAR hint[kTextChars] = {};
  LoadStringW(m_hResModule, kTextRenameHint, hint, kTextChars);
  SetDlgItemTextW(m_hWnd, kCtlRenameHint, hint);
}

void CPropertiesDlg::FillType() {
  UINT textId = 0;
  if (m_pSettings->captureMode == kCaptureModePhoto) {
    textId = kTextTypePhoto;
  } else if (m_pSettings->videoFormat == kVideoFormatMp4) {
    textId = kTextTypeMp4;
  } else if (m_pSettings->videoFormat == kVideoFormat3gp) {
    textId = kTextType3gp;
  }
  WCHAR type[kFieldChars] = {};
  if (textId) LoadStringW(m_hResModule, textId, type, kFieldChars);
  SetDlgItemTextW(m_hWnd, kCtlType, type);
}

void CPropertiesDlg::FillSizeAndDate(DWORD size, const SYSTEMTIME& lastWrite) {
  // In whole KB rounded up; taken in 64 bits so that sizes near 4 GB do not
  // wrap to a few KB.
  const auto kb = static_cast<int>((static_cast<ULONGLONG>(size) + kBytesPerKb - 1) / kBytesPerKb);
  WCHAR unit[kFieldChars] = {};
  LoadStringW(m_hResModule, kTextKb, unit, kFieldChars);
  WCHAR text[kFieldChars] = {};
  swprintf(text, kFieldChars, u"%d%s", kb, unit);
  SetDlgItemTextW(m_hWnd, kCtlSize, text);
  WCHAR date[kFieldChars] = {};
  if (GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &lastWrite, nullptr, date, kFieldChars) > 0)
    SetDlgItemTextW(m_hWnd, kCtlDate, date);
}

void CPropertiesDlg::FillResolution() {
  // A stored index outside the size tables (the MMS resolution is loaded
  // without a range check) has no size to show.
  const int index = ResolutionIndex(*m_pSettings);
  if (index < 0 || index > kMaxResolutionIndex) return;
  WCHAR format[kFieldChars] = {};
  LoadStringW(m_hResModule, kTextResolutionFormat, format, kFieldChars);
  if (!TakesTwoInts(format)) return;
  WCHAR text[kFieldChars] = {};
  swprintf(text, kFieldChars, format, kCaptureWidth[index], kCaptureHeight[index]);
  SetDlgItemTextW(m_hWnd, kCtlResolution, text);
}

int CPropertiesDlg::ShowMessage(UINT textId, UINT type) {
  return ShowMessageBox(m_hResModule, m_hWnd, textId, kTextCaptionProperties, type);
}

void CPropertiesDlg::StayOpen() { SetFocus(Item(kCtlNameEdit)); }

BOOL CPropertiesDlg::ValidateName(LPCWSTR name) {
  if (HasInvalidFileNameChar(name)) {
    ShowMessage(kTextNameInvalid, MB_ICONWARNING);
    return FALSE;
  }
  if (!name[0]) {
    ShowMessage(kTextNameEmpty, MB_ICONWARNING);
    return FALSE;
  }
  return TRUE;
}

BOOL CPropertiesDlg::MakeNewPath(LPCWSTR name, LPWSTR newPath) {
  newPath[0] = 0;
  WCHAR folder[MAX_PATH] = {};
  WCHAR oldName[MAX_PATH] = {};
  SplitPath(m_pszPath, folder, oldName);
  if (!folder[0]) return FALSE;
  // The extension is the old name's, never a dot of the folder's.
  const int written = swprintf(newPath, MAX_PATH, u"%s%s%s", folder, name, ExtensionOf(oldName));
  if (written <= 0 || written >= MAX_PATH) {
    newPath[0] = 0;
    return FALSE;
  }
  return TRUE;
}

void CPropertiesDlg::OnConfirm() {
  WCHAR name[MAX_PATH] = {};
  GetDlgItemTextW(m_hWnd, kCtlNameEdit, name, MAX_PATH);
  if (!name[0]) {
    ShowMessage(kTextNameEmpty, MB_ICONWARNING);
    return;
  }
  if (!TrimSpaces(name)) {
    ShowMessage(kTextNameEmpty, MB_ICONWARNING);
    return StayOpen();
  }
  if (wcscmp(name, m_szCurrentName) == 0) {
    EndDialog(m_hWnd, kCmdConfirm);
    return;
  }
  if (!ValidateName(name)) return StayOpen();
  WCHAR newPath[MAX_PATH] = {};
  if (!MakeNewPath(name, newPath)) {
    // Too long for a path: the user may shorten it.
    ShowMessage(kTextRenameFailed, MB_ICONWARNING);
    return StayOpen();
  }
  // The same file under another spelling is renamed, never replaced.
  if (!FileExists(newPath) || _wcsicmp(newPath, m_pszPath) == 0) {
    Rename(newPath);
  } else if (ShowMessage(kTextReplaceFile, MB_ICONERROR | MB_YESNO) == IDYES) {
    Replace(newPath);
  }
  EndDialog(m_hWnd, kCmdConfirm);
}

void CPropertiesDlg::Rename(LPCWSTR newPath) {
  if (!MoveFileW(m_pszPath, newPath)) {
    ShowMessage(kTextRenameFailed, MB_ICONWARNING);
    return;
  }
  wcscpy(m_pszPath, newPath);  // fits: MakeNewPath kept it below MAX_PATH
}

void CPropertiesDlg::Replace(LPCWSTR newPath) {
  // The other file is moved aside first and deleted only once this file
  // holds its name, so that a failed rename loses neither file. A file the
  // user may not delete is not replaced.
  WCHAR aside[MAX_PATH] = {};
  if (IsReadOnly(newPath) || !MakeAsidePath(newPath, aside) || !MoveFileW(newPath, aside)) {
    ShowMessage(kTextRenameFailed, MB_ICONWARNING);
    return;
  }
  if (!MoveFileW(m_pszPath, newPath)) {
    MoveFileW(aside, newPath);
    ShowMessage(kTextRenameFailed, MB_ICONWARNING);
    return;
  }
  wcscpy(m_pszPath, newPath);
  DeleteFileW(aside);
}

BOOL CPropertiesDlg::OnCommand(WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case kCmdConfirm: OnConfirm(); return TRUE;
    case kCmdCancel: EndDialog(m_hWnd, kCmdCancel); return TRUE;
    default: return FALSE;
  }
}

BOOL CPropertiesDlg::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (message == WM_COMMAND) {
    if (!OnCommand(wParam)) return FALSE;
    *result = 0;
    return TRUE;
  }
  return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
}

void ShowPropertiesDlg(HINSTANCE resourceModule, HWND parent, CameraSettings* settings, LPWSTR path) {
  if (!settings || !path || !FileExists(path)) return;
  CPropertiesDlg dialog(settings, path);
  dialog.SetResourceModule(resourceModule);
  dialog.DoModal(kDialogProperties, parent, resourceModule);
}
