// The main window's life (start-up, way out, destruction), its bands,
// titles and menus, the capture modes and resolutions, and the deletion
// of the captured file.
#include "lumvio/main_wnd.h"

#include <new>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"
#include "lumvio/app.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/dib.h"
#include "lumvio/file_helpers.h"
#include "lumvio/info_overlay.h"
#include "lumvio/mms_size_limit.h"
#include "lumvio/trace.h"
#include "platform/window/cursor.h"

namespace {

constexpr WCHAR kHandOffEventName[] = u"OEMCAMERACAPTURE_EVENT_NAME";
constexpr int kPreviewBandHeight = 144;
constexpr int kRecordingFrameRate = 15;
constexpr WCHAR kBacklightDevice[] = u"BKL1:";
constexpr UINT kStartCaption = kTextCaptionStart;
// Window titles are cut to this many characters.
constexpr int kTitleChars = 32;
// The registry title that marks a clip for an MMS.
constexpr WCHAR kMmsCaptureTitle[] = u"Capture Video View";

// Runs on the registry's notification thread. The call is posted, not
// sent: the UI thread closes the notification (and waits for a running
// callback) on its way out, and a callback that waited for the UI thread
// in turn would never return.
void PhoneStatusCallback(HREGNOTIFY, DWORD_PTR userData, const PBYTE data, const UINT size) {
  DWORD status = 0;
  // Absent data or data shorter than a DWORD is dropped, so the copy below never reads past the
  // buffer.
  if (!data || size < sizeof status) return;
  Plat_MemCpy(&status, data, sizeof status);
  // Status changes without the incoming-call bit are ignored. The window handle is the user data
  // given in RegisterPhoneNotify.
  if (status & kPhoneIncomingCall) PostMessageW(reinterpret_cast<HWND>(userData), kMsgIncomingCall, 0, 0);
}

// "mms type" as a hand-off type; an unknown type requests nothing.
int ReadHandOffType() {
  DWORD type = kHandOffNone;
  if (!GetIniValueDW(u"mms type", &type) || type > kHandOffVideo) return kHandOffNone;
  return static_cast<int>(type);
}

// A missing value reads the same as a stored 0.
bool IniFlag(LPCWSTR name) {
  DWORD value = 0;
  return GetIniValueDW(name, &value) && value != 0;
}

// Keeps an index inside kCaptureWidth and kCaptureHeight: -3 becomes 0, and anything above
// kMaxResolutionIndex becomes that maximum. Indexes from the settings pass through here before
// they reach the tables.
int ClampResolution(int index) { return index < 0 ? 0 : (index > kMaxResolutionIndex ? kMaxResolutionIndex : index); }

// MMS and hand-off capture count as video too, so SetResolution restarts the preview for them as
// well.
bool IsVideoMode(int mode) { return mode != kCaptureModePhoto; }

// Texts whose box, in a hand-off, must not hand the result back.
bool IsHandBackText(UINT textId) { return textId == kTextNoMemory || textId == kTextNoStorage; }

}  // namespace

// Nothing is acquired here. The handles start out null and the destructor tests them before
// closing, so after a PostCreate that stopped early it closes just what was obtained.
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
      m_CamMgr(nullptr),
      m_pOverlay(nullptr),
      m_bOverlayEnabled(FALSE),
      m_rcPreview{},
      m_rcTop{},
      m_rcBottom{},
      m_pReview(nullptr),
      m_bReviewShown(FALSE),
      m_bEraseSuppressed(FALSE),
      m_nViewState(kViewPhotoPreview),
      m_dwLastInput(0),
      m_bBackToggle(FALSE),
      m_nRecordedSeconds(0),
      m_hBacklight(nullptr),
      m_bBusyText(FALSE),
      m_nHandOffType(kHandOffNone),
      m_bHandBackOnDeactivate(TRUE),
      m_dwFreeAtRecordStart(0),
      m_hHandOffEvent(nullptr),
      m_hPhoneNotify(nullptr),
      m_nVideoTimeLimit(0),
      m_bMmsSize(FALSE),
      m_bSwallowKeyUp(FALSE),
      m_bLastSaveOk(FALSE) {}

// A running save reads the frame buffer, the file name and the settings:
// it is waited for before any of them goes. The phone notification is
// closed first so that no call arrives for a window on its way out.
CMainWnd::~CMainWnd() {
  if (m_hPhoneNotify) RegistryCloseNotification(m_hPhoneNotify);
  m_hPhoneNotify = nullptr;
  WaitForPendingSave();
  delete m_CamMgr;
  m_CamMgr = nullptr;
  // The overlay keeps the settings pointer it was given in InitUI, so it is deleted before that
  // record is freed.
  if (m_pOverlay) m_pOverlay->ReleaseFont();
  delete m_pOverlay;
  m_pOverlay = nullptr;
  FreeDib(m_pReview);
  FreeDib(m_pFrameBuffer);
  Plat_Free(nullptr, m_pSettings);
  m_pSettings = nullptr;
  if (IsWindowAlive()) KillTimer(m_hWnd, kTimerKeepAwake);
  if (m_hImagingLibrary) FreeLibrary(m_hImagingLibrary);
  ReleaseBacklight();
  if (m_hHandOffEvent) CloseHandle(m_hHandOffEvent);
}

// ---------------------------------------------------------------------------
// Start-up.

BOOL CMainWnd::Quit(UINT textId) {
  // The box runs a message loop of its own, which a WM_QUIT already in the queue would end at
  // once; the quit is therefore posted after the answer. The FALSE result lets PostCreate return
  // this call directly.
  ShowMessage(textId, kStartCaption, MB_ICONWARNING);
  PostQuitMessage(0);
  Trace(u"CMainWnd::PostCreate Failed");
  return FALSE;
}

BOOL CMainWnd::PostCreate() {
  Trace(u"CMainWnd::PostCreate start");
  if (!CBaseWnd::OnCreate()) return Quit(kTextStartFailed);
  m_bBusyText = TRUE;
  // The busy menu stands until InitUI sets the one that belongs to the capture mode.
  SetMenu(kMenuBusy);
  Redraw();
  // Type and event have to be known before CheckResources, which may already hand back and signal,
  // and the type before LoadSettings, which picks the capture mode from it.
  m_nHandOffType = ReadHandOffType();
  // The event is opened, not created. Where none exists the handle is null and HandBack skips the
  // signal.
  m_hHandOffEvent = OpenEventW(EVENT_ALL_ACCESS, FALSE, kHandOffEventName);
  if (const UINT failure = CheckResources()) return Quit(failure);
  m_pReview = AllocDib(kReviewWidth, kReviewHeight, kReviewBits);
  if (!m_pReview || !LoadSettings()) return Quit(kTextNoMemory);
  // Read after LoadSettings, because a hand-off may have replaced the stored capture mode there.
  m_nViewState = m_pSettings->captureMode == kCaptureModePhoto ? kViewPhotoPreview : kViewVideoPreview;
  m_CamMgr = new (std::nothrow) CCamGraph(m_hWnd);
  if (!m_CamMgr) return Quit(kTextNoMemory);
  // The bands must be set before StartCamera, since GetPreviewRect starts from m_rcPreview, and
  // before the overlay draws into the other two.
  InitCameraRect();
  if (!StartCamera()) return Quit(kTextStartFailed);
  if (!InitUI()) return Quit(kTextNoMemory);
  DropQueuedKeys();
  KeepAwake();
  SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
  SetTimer(m_hWnd, kTimerKeepAwake, kKeepAwakeMs, nullptr);
  // A missing library is noticed when a photo is saved.
  LoadImagingLibrary(&m_hImagingLibrary, &m_pfnInit, &m_pfnUninit, &m_pfnResizeFile, &m_pfnSaveFile);
  m_nColorFormat = static_cast<int>(GetColorFormat());
  m_CamMgr->SetColorFormat(m_nColorFormat);
  // Comes last, so that no incoming-call message is posted while the camera, the settings or the
  // overlay do not exist yet.
  RegisterPhoneNotify();
  Trace(u"CMainWnd::PostCreate end");
  return TRUE;
}

// A preview that cannot be built ends the start-up; the photo size is set
// first, and its result is not checked (the preview reports the failure).
BOOL CMainWnd::StartCamera() {
  RECT preview{};
  GetPreviewRect(&preview);
  m_CamMgr->SetPreviewArea(&preview);
  const int photo = ClampResolution(m_pSettings->photoResolution);
  m_CamMgr->SetResolution(FALSE, kCaptureWidth[photo], kCaptureHeight[photo]);
  // Failure is a negative value here, whereas the manager's SetResolution signals it with 0.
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
  // Null leaves the stored file name alone. HandBack also clears the hand-off type, so
  // RecreateHandOffMenu does nothing after the message that Quit shows next.
  if (failure && InHandOff()) HandBack(nullptr);
  return failure;
}

BOOL CMainWnd::LoadSettings() {
  // The record is allocated and read once; the hand-off rules further down are applied at each
  // call.
  if (!m_pSettings) {
    m_pSettings = static_cast<CameraSettings*>(Plat_Alloc(nullptr, sizeof(CameraSettings)));
    if (!m_pSettings) return FALSE;
    // Zeroes and the frame rate go in before ReadFromIni. In the other order the clearing would
    // wipe what was read.
    Plat_MemSet(m_pSettings, 0, sizeof(CameraSettings));
    m_pSettings->frameRate = kRecordingFrameRate;
    ReadFromIni(m_pSettings);
    GetMmsSizeLimit(&m_pSettings->mmsSizeLimit);
  }
  if (m_nHandOffType == kHandOffPicture) {
    m_pSettings->captureMode = kCaptureModePhoto;
  } else if (m_nHandOffType == kHandOffVideo) {
    m_pSettings->captureMode = kCaptureModeHandOffVideo;
    // Both flags are needed for an MMS clip. With one of them missing the mode stays
    // kCaptureModeHandOffVideo, where m_bMmsSize decides which resolution field applies.
    if (IniFlag(u"use camera title") && IniFlag(u"messaging")) {
      m_pSettings->captureMode = kCaptureModeMmsVideo;
      m_bMmsSize = TRUE;
    }
  }
  return TRUE;
}

// The key that started the program must not act once it runs.
void CMainWnd::DropQueuedKeys() {
  MSG msg{};
  // The filter takes key messages alone out of the queue; timers, paints and others stay in it.
  while (PeekMessageW(&msg, m_hWnd, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
}

void CMainWnd::RegisterPhoneNotify() {
  RegistryNotifyCallback(HKEY_LOCAL_MACHINE, kPhoneStateKey, kPhoneStatusValue, PhoneStatusCallback,
                         reinterpret_cast<DWORD_PTR>(m_hWnd), nullptr, &m_hPhoneNotify);
}

// ---------------------------------------------------------------------------
// Power.

// The idle timers are reset and the backlight requirement renewed so that
// one is held at every moment: a new one is set before the held one goes.
void CMainWnd::KeepAwake() {
  SHIdleTimerReset();
  SystemIdleTimerReset();
  // With requirement A held, the sequence is: set B, release A, set C, release B. C is the one
  // that stays in m_hBacklight. On the first call there is no A and ReleaseBacklight does nothing.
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

// ---------------------------------------------------------------------------
// The save-done event and the cursor.

void CMainWnd::ShowWaitCursor(BOOL wait) { SetCursor(wait ? LoadCursorW(nullptr, IDC_WAIT) : nullptr); }

void CMainWnd::WaitForPendingSave() {
  // The event handle doubles as the mark of a save in progress: null means there is none. It is
  // closed and cleared after the wait, so a second call returns at once.
  if (!m_hSaveDone) return;
  ShowWaitCursor(TRUE);
  // The wait has no time limit and handles no messages. The save must therefore set the event even
  // when it fails, and must not send a message to this window while it runs.
  WaitForSingleObject(m_hSaveDone, INFINITE);
  CloseHandle(m_hSaveDone);
  m_hSaveDone = nullptr;
  ShowWaitCursor(FALSE);
}

// ---------------------------------------------------------------------------
// Hand-off and the way out.

void CMainWnd::HandBack(LPCWSTR fileName) {
  // Null keeps the stored name as it is, while an empty string overwrites it, which is how a
  // cancelled capture is reported.
  if (fileName) SetIniValueStr(u"mms file name", fileName);
  SetIniValueDW(u"mms type", 0);
  // Signalled after both values are written, so that a program waiting on the event finds them
  // complete when it wakes.
  if (m_hHandOffEvent) EventModify(m_hHandOffEvent, EVENT_SET);
  m_nHandOffType = kHandOffNone;
}

void CMainWnd::CancelHandOff() {
  HandBack(u"");
  PostQuitMessage(0);
}

void CMainWnd::Shutdown(BOOL cancelHandOff) {
  Trace(u"CMainWnd::Shutdown start");
  // A hand-off runs with the capture mode that LoadSettings forced on it. The settings are written
  // only outside one, so that a request does not replace the mode chosen for ordinary use.
  if (InHandOff())
    HandBack(cancelHandOff ? u"" : m_szFileName);
  else
    WriteToIni(m_pSettings);
  DestroyWindow(m_hWnd);
  Trace(u"CMainWnd::Shutdown end");
}

// ---------------------------------------------------------------------------
// Bands, titles and menus.

void CMainWnd::InitCameraRect() {
  RECT client{};
  GetClientRect(m_hWnd, &client);
  // The preview band is centred and the other two share the rest. In a client area 320 pixels
  // high, top is 88: the preview takes 88 to 232, the top band 0 to 88 and the bottom band 232 to
  // 320.
  const LONG top = client.top + (client.bottom - client.top - kPreviewBandHeight) / 2;
  m_rcPreview = {client.left, top, client.right, top + kPreviewBandHeight};
  m_rcTop = {client.left, client.top, client.right, top};
  m_rcBottom = {client.left, m_rcPreview.bottom, client.right, client.bottom};
}

void CMainWnd::GetPreviewRect(RECT* rect) const {
  if (!rect) return;
  *rect = m_rcPreview;
  // Without settings no resolution is known, and the whole band is the answer.
  if (!m_pSettings) return;
  int index = m_pSettings->photoResolution;
  if (m_pSettings->captureMode == kCaptureModeVideo) index = m_pSettings->videoResolution;
  if (m_pSettings->captureMode == kCaptureModeMmsVideo) index = m_pSettings->mmsVideoResolution;
  if (m_pSettings->captureMode == kCaptureModeHandOffVideo)
    index = m_bMmsSize ? m_pSettings->mmsVideoResolution : m_pSettings->videoResolution;
  index = ClampResolution(index);
  const LONG width = kCaptureWidth[index];
  const LONG height = kCaptureHeight[index];
  // A picture smaller than the band is centred, a larger one is held to the band. For 128x96 in a
  // band of 240x144, left moves by 56 and top by 24, giving 56 to 184 across and 24 to 120 down
  // within the band.
  if (width < rect->right - rect->left) {
    rect->left += (rect->right - rect->left - width) / 2;
    rect->right = rect->left + width;
  }
  if (height < rect->bottom - rect->top) {
    rect->top += (rect->bottom - rect->top - height) / 2;
    rect->bottom = rect->top + height;
  }
}

void CMainWnd::SetTitle(UINT textId) {
  WCHAR title[kIniTextChars] = {};
  if (IniFlag(u"use camera title")) {
    GetIniValueStr(u"camera title", title);
    // Setting the title has a side effect: this one text turns on the MMS size, and the function
    // never turns it off. In hand-off video mode GetPreviewRect and SetResolution work with
    // mmsVideoResolution from then on.
    if (Plat_WcsCmp(title, kMmsCaptureTitle) == 0) m_bMmsSize = TRUE;
  } else if (LoadStringW(m_hResModule, textId, title, kIniTextChars) <= 0) {
    title[0] = 0;
  }
  SetWindowTextW(m_hWnd, title);
}

BOOL CMainWnd::InitUI() {
  WCHAR title[kTitleChars + 1] = {};
  // The size passed to LoadStringW includes the terminator, so 33 gives room for 32 characters.
  // SetTitle replaces this text further down.
  if (LoadStringW(m_hResModule, kTextTitle, title, kTitleChars + 1) <= 0) title[0] = 0;
  SetWindowTextW(m_hWnd, title);
  Redraw();
  m_bOverlayEnabled = TRUE;
  if (!m_pOverlay) {
    m_pOverlay = new (std::nothrow) CInfoOverlay(&m_rcTop, &m_rcBottom);
    if (!m_pOverlay) return FALSE;
  }
  m_pOverlay->SetResourceModule(m_hResModule);
  if (!m_pOverlay->SetSettings(m_pSettings)) return FALSE;
  switch (m_pSettings->captureMode) {
    case kCaptureModePhoto:
      SetTitle(kTextCaptionPhoto);
      SetMenu(m_nHandOffType == kHandOffPicture ? kMenuPhotoHandOff : kMenuPhotoPreview);
      break;
    case kCaptureModeVideo:
      SetTitle(kTextCaptionVideo);
      SetMenu(kMenuVideoPreview);
      break;
    // MMS and hand-off video share this branch. The menu depends on the hand-off type, not on the
    // mode, because MMS video can also run without a request.
    default:
      SetTitle(kTextCaptionMmsVideo);
      SetMenu(m_nHandOffType == kHandOffVideo ? kMenuVideoHandOff : kMenuVideoPreview);
      break;
  }
  Redraw();
  return TRUE;
}

int CMainWnd::ShowMessage(UINT textId, UINT captionId, UINT type) {
  if (IsWindowAlive()) SetForegroundWindow(ForegroundHandle(m_hWnd));
  // The box takes the foreground: for these texts that must not count as
  // leaving the camera, which would hand the result back.
  const bool keepRunning = InHandOff() && m_bHandBackOnDeactivate && IsHandBackText(textId);
  // Cleared before the box appears, since the deactivation happens while it opens.
  if (keepRunning) m_bHandBackOnDeactivate = FALSE;
  const int answer = ShowMessageBox(m_hResModule, m_hWnd, textId, captionId, type);
  RecreateHandOffMenu();
  // Set again only if this call cleared it and the hand-off is still open: messages handled while
  // the box was up may have ended it.
  if (InHandOff() && IsHandBackText(textId) && keepRunning) m_bHandBackOnDeactivate = TRUE;
  return answer;
}

void CMainWnd::RecreateHandOffMenu() {
  // The view state is tested as well, so that the preview menu does not replace the menu of
  // another view during a hand-off.
  if (m_nHandOffType == kHandOffPicture && m_nViewState == kViewPhotoPreview) SetMenu(kMenuPhotoHandOff);
  if (m_nHandOffType == kHandOffVideo && m_nViewState == kViewVideoPreview) SetMenu(kMenuVideoHandOff);
}

void CMainWnd::InvalidateZoomArea() {
  RECT left = m_rcBottom;
  // The zoom text starts at the left of the bottom band. On a 240-pixel screen 0 to 120 is
  // repainted, while the overlay's three video status icons begin at 134 and stay untouched.
  left.right = left.left + (m_rcBottom.right - m_rcBottom.left) / 2;
  InvalidateRect(m_hWnd, &left, TRUE);
}

UINT CMainWnd::ModeCaption() const {
  // Without settings the caption is that of photo mode.
  switch (m_pSettings ? m_pSettings->captureMode : kCaptureModePhoto) {
    case kCaptureModePhoto:
      return kTextCaptionPhoto;
    case kCaptureModeVideo:
      return kTextCaptionVideo;
    case kCaptureModeMmsVideo:
      return kTextCaptionMmsVideo;
    // Hand-off video has no caption of its own. Callers must replace the 0, as DeleteCapturedFile
    // does with kTextCaptionMmsVideo.
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Previews, modes and resolutions.

void CMainWnd::GoBackImagePrev() {
  if (!m_CamMgr) return;
  m_bReviewShown = FALSE;
  ShowWaitCursor(TRUE);
  m_nViewState = kViewPhotoPreview;
  SetTitle(kTextCaptionPhoto);
  SetMenu(InHandOff() ? kMenuPhotoHandOff : kMenuPhotoPreview);
  // Places the preview anew at the chosen resolution. In photo mode this does not start the
  // preview, so StartPreview has to follow below; in the video modes SetResolution restarts it
  // itself.
  SetResolution(-1, FALSE);
  m_bEraseSuppressed = FALSE;
  if (m_pSettings->captureMode == kCaptureModePhoto) m_CamMgr->StartPreview(TRUE);
  ShowWaitCursor(FALSE);
  Redraw();
}

void CMainWnd::GoBackVideoPrev() {
  if (!m_CamMgr) return;
  m_bReviewShown = FALSE;
  ShowWaitCursor(TRUE);
  // Stopped before the title and menu change; SetResolution then sets the new area on a preview
  // that is not running.
  m_CamMgr->StopPreview();
  m_nViewState = kViewVideoPreview;
  SetTitle(m_pSettings->captureMode == kCaptureModeVideo ? kTextCaptionVideo : kTextCaptionMmsVideo);
  if (InHandOff()) {
    SetTitle(kTextCaptionMmsVideo);
    SetMenu(kMenuVideoHandOff);
  } else {
    SetMenu(kMenuVideoPreview);
  }
  SetResolution(-1, FALSE);
  m_bEraseSuppressed = FALSE;
  m_CamMgr->StartPreview(m_pSettings->captureMode == kCaptureModePhoto);
  ShowWaitCursor(FALSE);
  Redraw();
}

void CMainWnd::SwitchCaptureMode(int mode) {
  // Choosing the current mode again changes nothing, so zoom and colour effect survive it.
  if (!m_CamMgr || m_pSettings->captureMode == mode) return;
  RECT preview{};
  switch (mode) {
    case kCaptureModePhoto:
      SetTitle(kTextCaptionPhoto);
      SetMenu(m_nHandOffType == kHandOffPicture ? kMenuPhotoHandOff : kMenuPhotoPreview);
      m_CamMgr->StopPreview();
      // GetPreviewRect picks its resolution by captureMode, so the new mode is stored before the
      // area is computed. The preview of the old mode is already stopped at that point.
      m_pSettings->captureMode = kCaptureModePhoto;
      GetPreviewRect(&preview);
      m_CamMgr->SetPreviewArea(&preview);
      if (m_CamMgr->StartPreview(TRUE) < 0) {
        ShowMessage(kTextNoStorage, kTextCaptionStart, MB_ICONWARNING);
        PostQuitMessage(0);
        return;
      }
      m_nViewState = kViewPhotoPreview;
      break;
    case kCaptureModeVideo:
    case kCaptureModeMmsVideo:
      if (mode == kCaptureModeVideo) {
        // The frame buffer is made again by the next photo.
        FreeDib(m_pFrameBuffer);
        // The destructor frees this pointer too, so it must not keep the old address.
        m_pFrameBuffer = nullptr;
        SetTitle(kTextCaptionVideo);
        SetMenu(kMenuVideoPreview);
      } else {
        SetTitle(kTextCaptionMmsVideo);
        SetMenu(m_nHandOffType == kHandOffVideo ? kMenuVideoHandOff : kMenuVideoPreview);
      }
      m_CamMgr->StopPreview();
      m_pSettings->captureMode = mode;
      GetPreviewRect(&preview);
      m_CamMgr->SetPreviewArea(&preview);
      m_CamMgr->StartPreview(FALSE);
      m_nViewState = kViewVideoPreview;
      break;
    // Hand-off video and unknown modes end here, before zoom and effect are reset. Hand-off video
    // is entered through LoadSettings, not by switching.
    default:
      return;
  }
  // A new mode starts unzoomed and without an effect. Settings and camera manager are changed
  // together because the overlay draws zoom and effect from the settings.
  m_pSettings->zoom = 1;
  m_pSettings->colorEffect = 0;
  m_CamMgr->SetZoomValue(1);
  m_CamMgr->SetCurColorEffect(0);
  Redraw();
}

// A negative index keeps the chosen resolution and merely recomputes the preview area; both GoBack
// methods use it that way.
void CMainWnd::SetResolution(int index, BOOL redraw) {
  if (!m_CamMgr || !m_pSettings) return;
  const int mode = m_pSettings->captureMode;
  if (index >= 0) {
    const int i = ClampResolution(index);
    if (mode == kCaptureModePhoto) {
      m_pSettings->photoResolution = i;
      // Zero means failure and ends the program after the message. In the video modes the check is
      // made on StartPreview below instead.
      if (m_CamMgr->SetResolution(FALSE, kCaptureWidth[i], kCaptureHeight[i]) == 0) {
        ShowMessage(kTextNoStorage, kTextCaptionStart, MB_ICONWARNING);
        PostQuitMessage(0);
        return;
      }
    } else {
      // The choice of field must match GetPreviewRect. If they differed, the area would be
      // computed from another resolution than the one just stored.
      if (mode == kCaptureModeVideo || (mode == kCaptureModeHandOffVideo && !m_bMmsSize))
        m_pSettings->videoResolution = i;
      else
        m_pSettings->mmsVideoResolution = i;
      m_CamMgr->SetResolution(TRUE, kCaptureWidth[i], kCaptureHeight[i]);
    }
  }
  RECT preview{};
  GetPreviewRect(&preview);
  // In the video modes the preview is stopped and started around the change of area; in photo mode
  // only the area is set.
  if (IsVideoMode(mode)) m_CamMgr->StopPreview();
  m_CamMgr->SetPreviewArea(&preview);
  if (IsVideoMode(mode) && m_CamMgr->StartPreview(FALSE) < 0) {
    ShowMessage(kTextNoStorage, kTextCaptionStart, MB_ICONWARNING);
    PostQuitMessage(0);
    return;
  }
  if (redraw) Redraw();
}

// ---------------------------------------------------------------------------
// The captured file.

BOOL CMainWnd::CapturedFileExists() { return FileExists(m_szFileName); }

namespace {

// `format` with its first "%s" replaced by `value`, cut to `limit` WCHARs.
// The format comes from the resource module: it is copied, never
// interpreted, so that any other % sequence stays harmless text.
void FormatOneString(LPCWSTR format, LPCWSTR value, LPWSTR out, int limit) {
  int n = 0;
  bool replaced = false;
  auto put = [&](WCHAR c) {
    // One place stays reserved for the terminator and surplus characters are dropped. The limit
    // must be at least 1, since the terminator is written even when nothing else fits.
    if (n < limit - 1) out[n++] = c;
  };
  for (const WCHAR* p = format; *p; ++p) {
    // "Delete %s?" with "a.jpg" becomes "Delete a.jpg?". The extra step skips the s, and a second
    // "%s" is copied as text.
    if (!replaced && p[0] == u'%' && p[1] == u's') {
      for (const WCHAR* v = value; *v; ++v) put(*v);
      replaced = true;
      ++p;
    } else {
      put(*p);
    }
  }
  out[n] = 0;
}

}  // namespace

void CMainWnd::DeleteCapturedFile() {
  if (!CapturedFileExists()) {
    ShowMessage(kTextFileMissing, ModeCaption() ? ModeCaption() : kTextCaptionMmsVideo, MB_ICONWARNING);
    return;
  }
  WCHAR name[MAX_PATH] = {};
  // Only the name appears in the question. A path too long for SplitPath leaves it empty.
  SplitPath(m_szFileName, nullptr, name);
  WCHAR format[MAX_PATH] = {};
  if (LoadStringW(m_hResModule, kTextDeleteQuestion, format, MAX_PATH) <= 0) format[0] = 0;
  // Format and name hold at most 259 characters each, 518 together, so 520 places take both and
  // the terminator without a cut.
  WCHAR question[2 * MAX_PATH] = {};
  FormatOneString(format, name, question, 2 * MAX_PATH);
  if (ShowMessageBoxText(m_hResModule, m_hWnd, question, kTextCaptionDelete, MB_ICONQUESTION | MB_YESNO) != IDYES)
    return;
  if (!DeleteFileW(m_szFileName)) {
    ShowMessage(kTextDeleteFailed, kTextCaptionDelete, MB_ICONWARNING);
    return;
  }
  // Reached only after a successful delete; a refusal or a failure leaves the current view as it
  // is. Modes other than photo all return to the video preview.
  if (m_pSettings->captureMode != kCaptureModePhoto)
    GoBackVideoPrev();
  else
    GoBackImagePrev();
}
