#include "lumvio/main_wnd.h"

#include <new>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "lumvio/app.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/dib.h"
#include "lumvio/mms_size_limit.h"
#include "lumvio/trace.h"

namespace {

constexpr WCHAR kHandOffEventName[] = u"OEMCAMERACAPTURE_EVENT_NAME";
constexpr WCHAR kPhoneKey[] = u"System\\State\\Phone";
constexpr WCHAR kPhoneStatusValue[] = u"Status";
constexpr DWORD kPhoneIncomingCall = 0x10000;

constexpr int kReviewWidth = 176;
constexpr int kReviewHeight = 144;
constexpr int kReviewBits = 24;
constexpr int kPreviewBandHeight = 144;
constexpr int kRecordingFrameRate = 15;
constexpr DWORD kInputDebounceMs = 300;
constexpr WCHAR kBacklightDevice[] = u"BKL1:";
constexpr UINT kStartCaption = kTextCaptionStart;

// Runs on the registry's notification thread: an incoming call is told to
// the window, which handles it on its own thread.
void PhoneStatusCallback(HREGNOTIFY, DWORD_PTR userData, const PBYTE data, const UINT size) {
  DWORD status = 0;
  if (!data || size < sizeof status) return;
  Plat_MemCpy(&status, data, sizeof status);
  if (status & kPhoneIncomingCall) SendMessageW(reinterpret_cast<HWND>(userData), kMsgIncomingCall, 0, 0);
}

// "mms type" as a hand-off type; an unknown type requests nothing.
int ReadHandOffType() {
  DWORD type = kHandOffNone;
  if (!GetIniValueDW(u"mms type", &type) || type > kHandOffVideo) return kHandOffNone;
  return static_cast<int>(type);
}

bool IniFlag(LPCWSTR name) {
  DWORD value = 0;
  return GetIniValueDW(name, &value) && value != 0;
}

}  // namespace

CMainWnd::CMainWnd()
    : m_pfnInit(nullptr),
      m_pfnUninit(nullptr),
      m_pfnResizeFile(nullptr),
      m_pfnSaveFile(nullptr),
      m_pFrameBuffer(nullptr),
      m_hImagingLibrary(nullptr),
      m_hSaveDone(nullptr),
      m_szFileName{},
      m_pSettings(nullptr),
      m_nSaveZoom(1),
      m_nColorFormat(0),
      m_rcPreview{},
      m_rcTop{},
      m_rcBottom{},
      m_pReview(nullptr),
      m_nViewState(kViewPhotoPreview),
      m_dwLastInput(0),
      m_bBackToggle(FALSE),
      m_bBusyText(FALSE),
      m_nHandOffType(kHandOffNone),
      m_bHandBackOnDeactivate(TRUE),
      m_hHandOffEvent(nullptr),
      m_hPhoneNotify(nullptr),
      m_bMmsSize(FALSE),
      m_CamMgr(nullptr) {}

CMainWnd::~CMainWnd() {
  delete m_CamMgr;
  FreeDib(m_pReview);
  FreeDib(m_pFrameBuffer);
  Plat_Free(nullptr, m_pSettings);
  if (IsWindowAlive()) KillTimer(m_hWnd, kTimerKeepAwake);
  if (m_hImagingLibrary) FreeLibrary(m_hImagingLibrary);
  if (m_hSaveDone) CloseHandle(m_hSaveDone);
  ReleaseBacklight();
  if (m_hPhoneNotify) RegistryCloseNotification(m_hPhoneNotify);
  if (m_hHandOffEvent) CloseHandle(m_hHandOffEvent);
}

// Start-up failed: the reason is shown, then the message loop is asked to end.
BOOL CMainWnd::Quit(UINT textId) {
  ShowMessageBox(m_hResModule, m_hWnd, textId, kStartCaption, MB_ICONWARNING);
  PostQuitMessage(0);
  Trace(u"CMainWnd::PostCreate Failed");
  return FALSE;
}

BOOL CMainWnd::PostCreate() {
  Trace(u"CMainWnd::PostCreate start");
  if (!CBaseWnd::OnCreate()) return Quit(kTextStartFailed);
  m_bBusyText = TRUE;
  CreateMenuBar(kMenuBusy, m_hResModule, TRUE);
  Redraw();
  m_nHandOffType = ReadHandOffType();
  m_hHandOffEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandOffEventName);
  if (const UINT failure = CheckResources()) return Quit(failure);
  m_pReview = AllocDib(kReviewWidth, kReviewHeight, kReviewBits);
  if (!m_pReview || !LoadSettings()) return Quit(kTextNoMemory);
  m_nViewState = m_pSettings->captureMode == kCaptureModePhoto ? kViewPhotoPreview : kViewVideoPreview;
  m_CamMgr = new (std::nothrow) CCamGraph(m_hWnd);
  if (!m_CamMgr) return Quit(kTextNoMemory);
  InitCameraRect();
  if (!StartCamera()) return Quit(kTextStartFailed);
  DropQueuedKeys();
  KeepAwake();
  SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
  SetTimer(m_hWnd, kTimerKeepAwake, kKeepAwakeMs, nullptr);
  // A missing library is noticed when a photo is saved.
  LoadImagingLibrary(&m_hImagingLibrary, &m_pfnInit, &m_pfnUninit, &m_pfnResizeFile, &m_pfnSaveFile);
  m_nColorFormat = static_cast<int>(GetColorFormat());
  m_CamMgr->SetColorFormat(m_nColorFormat);
  RegisterPhoneNotify();
  Trace(u"CMainWnd::PostCreate end");
  return TRUE;
}

namespace {

int ClampResolution(int index) { return index < 0 ? 0 : (index > kMaxResolutionIndex ? kMaxResolutionIndex : index); }

}  // namespace

void CMainWnd::GetPreviewRect(RECT* rect) const {
  int index = m_pSettings->photoResolution;
  if (m_pSettings->captureMode == kCaptureModeVideo) index = m_pSettings->videoResolution;
  if (m_pSettings->captureMode == kCaptureModeMmsVideo) index = m_pSettings->mmsVideoResolution;
  if (m_pSettings->captureMode == kCaptureModeHandOffVideo)
    index = m_bMmsSize ? m_pSettings->mmsVideoResolution : m_pSettings->videoResolution;
  index = ClampResolution(index);
  *rect = m_rcPreview;
  const LONG width = kCaptureWidth[index];
  const LONG height = kCaptureHeight[index];
  if (width < rect->right - rect->left) {
    rect->left += (rect->right - rect->left - width) / 2;
    rect->right = rect->left + width;
  }
  if (height < rect->bottom - rect->top) {
    rect->top += (rect->bottom - rect->top - height) / 2;
    rect->bottom = rect->top + height;
  }
}

// A preview that cannot be built ends the start-up; the photo size is set
// first, and its result is not checked (the preview reports the failure).
BOOL CMainWnd::StartCamera() {
  RECT preview{};
  GetPreviewRect(&preview);
  m_CamMgr->SetPreviewArea(&preview);
  const int photo = ClampResolution(m_pSettings->photoResolution);
  m_CamMgr->SetResolution(FALSE, kCaptureWidth[photo], kCaptureHeight[photo]);
  if (m_CamMgr->StartPreview(m_pSettings->captureMode == kCaptureModePhoto) < 0) return FALSE;
  m_CamMgr->SetZoomValue(m_pSettings->zoom);
  m_CamMgr->SetCurColorEffect(m_pSettings->colorEffect);
  return TRUE;
}

// Reserved memory first (storage is then not checked), then storage. A
// requesting program is released without a result when either fails.
UINT CMainWnd::CheckResources() {
  UINT failure = 0;
  if (!CheckReservedMemory())
    failure = kTextNoMemory;
  else if (!CheckReservedSpace())
    failure = kTextNoStorage;
  if (failure && m_nHandOffType != kHandOffNone) HandBack(nullptr);
  return failure;
}

// The idle timers are reset and the backlight requirement renewed so that
// one is held at every moment: a new one is set before the held one goes.
void CMainWnd::KeepAwake() {
  SHIdleTimerReset();
  SystemIdleTimerReset();
  HANDLE bridge = SetBacklightRequirement();
  ReleaseBacklight();
  m_hBacklight = SetBacklightRequirement();
  if (bridge) ReleasePowerRequirement(bridge);
}

HANDLE CMainWnd::SetBacklightRequirement() {
  return SetPowerRequirement(const_cast<WCHAR*>(kBacklightDevice), D0, POWER_NAME, nullptr, 0);
}

void CMainWnd::ReleaseBacklight() {
  if (!m_hBacklight) return;
  ReleasePowerRequirement(m_hBacklight);
  m_hBacklight = nullptr;
}

BOOL CMainWnd::LoadSettings() {
  if (!m_pSettings) {
    m_pSettings = static_cast<CameraSettings*>(Plat_Alloc(nullptr, sizeof(CameraSettings)));
    if (!m_pSettings) return FALSE;
    Plat_MemSet(m_pSettings, 0, sizeof(CameraSettings));
    m_pSettings->frameRate = kRecordingFrameRate;
    ReadFromIni(m_pSettings);
    GetMmsSizeLimit(&m_pSettings->mmsSizeLimit);
  }
  if (m_nHandOffType == kHandOffPicture) {
    m_pSettings->captureMode = kCaptureModePhoto;
  } else if (m_nHandOffType == kHandOffVideo) {
    m_pSettings->captureMode = kCaptureModeHandOffVideo;
    if (IniFlag(u"use camera title") && IniFlag(u"messaging")) {
      m_pSettings->captureMode = kCaptureModeMmsVideo;
      m_bMmsSize = TRUE;
    }
  }
  return TRUE;
}

void CMainWnd::InitCameraRect() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  const LONG top = client.top + (client.bottom - client.top - kPreviewBandHeight) / 2;
  m_rcPreview = {client.left, top, client.right, top + kPreviewBandHeight};
  m_rcTop = {client.left, client.top, client.right, top};
  m_rcBottom = {client.left, m_rcPreview.bottom, client.right, client.bottom};
}

// The key that started the program must not act once it runs.
void CMainWnd::DropQueuedKeys() {
  MSG msg{};
  while (PeekMessageW(&msg, m_hWnd, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

void CMainWnd::RegisterPhoneNotify() {
  RegistryNotifyCallback(HKEY_LOCAL_MACHINE, kPhoneKey, kPhoneStatusValue, PhoneStatusCallback,
                         reinterpret_cast<DWORD_PTR>(m_hWnd), nullptr, &m_hPhoneNotify);
}

void CMainWnd::HandBack(LPCWSTR fileName) {
  if (fileName) SetIniValueStr(u"mms file name", fileName);
  SetIniValueDW(u"mms type", 0);
  if (m_hHandOffEvent) EventModify(m_hHandOffEvent, EVENT_SET);
  m_nHandOffType = kHandOffNone;
}

void CMainWnd::Shutdown(BOOL cancelHandOff) {
  Trace(u"CMainWnd::Shutdown start");
  if (m_nHandOffType != kHandOffNone)
    HandBack(cancelHandOff ? u"" : m_szFileName);
  else
    WriteToIni(m_pSettings);
  DestroyWindow(m_hWnd);
  Trace(u"CMainWnd::Shutdown end");
}

void CMainWnd::WaitForPendingSave() {
  if (!m_hSaveDone) return;
  WaitForSingleObject(m_hSaveDone, INFINITE);
  CloseHandle(m_hSaveDone);
  m_hSaveDone = nullptr;
}

void CMainWnd::OnDestroy() {
  WaitForPendingSave();
  KillTimer(m_hWnd, kTimerInactivity);
  PostQuitMessage(0);
}

// Commands within the debounce time of the last input are not taken.
BOOL CMainWnd::OnCommand(WPARAM wParam) {
  const DWORD now = GetTickCount();
  if (now - m_dwLastInput < kInputDebounceMs) return FALSE;
  switch (LOWORD(wParam)) {
    case kCmdExit:
      Shutdown(FALSE);
      break;
    default:
      return FALSE;
  }
  m_dwLastInput = now;
  return TRUE;
}

// Timers act only while the camera is in the foreground.
void CMainWnd::OnTimer(UINT_PTR id) {
  if (GetForegroundWindow() != m_hWnd) return;
  if (id == kTimerInactivity && m_nViewState != kViewRecording) SendMsg(WM_COMMAND, kCmdExit, 0);
}

// The back key arrives twice (down and up); only the first acts. In a
// preview it ends the program, cancelling a hand-off.
void CMainWnd::OnBack() {
  if (m_bBackToggle) {
    m_bBackToggle = FALSE;
    return;
  }
  m_bBackToggle = TRUE;
  if (m_nViewState == kViewPhotoPreview || m_nViewState == kViewVideoPreview) Shutdown(TRUE);
}

BOOL CMainWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 1;
  switch (message) {
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    case WM_COMMAND: {
      KillTimer(m_hWnd, kTimerInactivity);
      WaitForPendingSave();
      const BOOL handled = OnCommand(wParam);
      if (IsWindowAlive()) SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
      return handled;
    }
    case WM_HOTKEY:
      KillTimer(m_hWnd, kTimerInactivity);
      OnBack();
      if (IsWindowAlive()) SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
      return TRUE;
    case WM_TIMER:
      OnTimer(wParam);
      return FALSE;
    default:
      return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
}
