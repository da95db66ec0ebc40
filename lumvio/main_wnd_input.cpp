// The main window's dispatcher and everything that arrives from outside:
// keys, the back key, timers, activation, phone calls and storage cards.
#include "lumvio/app.h"
#include "lumvio/main_wnd.h"
#include "lumvio/trace.h"

namespace {

// Keys that, in a hand-off, give up the request.
bool IsHandOffCancelKey(UINT key) { return key == VK_F6 || key == VK_F7 || key == VK_F10; }

}  // namespace

BOOL CMainWnd::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 1;
  if (VerbMessage() != 0 && message == VerbMessage()) OnVerb();
  switch (message) {
    case WM_DESTROY:
      OnDestroy();
      return FALSE;
    case WM_ACTIVATE:
      OnActivate(wParam);
      return FALSE;
    case WM_KEYUP: {
      KillTimer(m_hWnd, kTimerInactivity);
      const BOOL handled = OnKeyUp(static_cast<UINT>(wParam));
      if (IsWindowAlive()) SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
      return handled;
    }
    case WM_KEYDOWN:
      KillTimer(m_hWnd, kTimerInactivity);
      OnKeyDown(static_cast<UINT>(wParam));
      if (IsWindowAlive()) SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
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
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
      return FALSE;
    case WM_DEVICECHANGE:
      OnDeviceChange(wParam);
      return FALSE;
    case WM_ERASEBKGND:
      // The review picture is not erased before its first paint, so that
      // it does not flicker.
      if (m_bReviewShown && m_bEraseSuppressed) {
        *result = 0;
        return TRUE;
      }
      return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
    case kMsgSaveFailed:
      OnSaveFailed();
      return FALSE;
    case kMsgIncomingCall:
      OnIncomingCall();
      return FALSE;
    case kMsgRecordedSecond:
      OnRecordedSecond();
      return FALSE;
    default:
      return CBaseWnd::WindowProc(hwnd, message, wParam, lParam, result);
  }
}

// Another program asked for the camera: it comes to the front, and a key
// that brought it there does not count as a press of the camera key.
void CMainWnd::OnVerb() {
  m_bSwallowKeyUp = FALSE;
  if (GetActiveWindow() != m_hWnd) m_dwLastInput = GetTickCount();
  SetForegroundWindow(ForegroundHandle(m_hWnd));
}

void CMainWnd::OnDestroy() {
  WaitForPendingSave();
  KillTimer(m_hWnd, kTimerInactivity);
  PostQuitMessage(0);
}

// ---------------------------------------------------------------------------
// Keys.

// The action key acts on press, unless it comes within the debounce time
// of the last input. Every key-down is input.
void CMainWnd::OnKeyDown(UINT key) {
  const DWORD now = GetTickCount();
  if (key == VK_RETURN && now - m_dwLastInput >= kInputDebounceMs) {
    switch (m_nViewState) {
      case kViewPhotoPreview:
        CaptureImage();
        break;
      case kViewVideoPreview:
        CaptureVideo();
        Redraw();
        break;
      case kViewRecording:
        StopCaptureVideo();
        if (!IsMinimised()) Redraw();
        break;
      default:
        break;
    }
  }
  m_dwLastInput = now;
  m_bSwallowKeyUp = FALSE;
}

// The camera key acts on release, and only after a hold: its key-down set
// the last input time, so a release within the debounce time is a tap.
BOOL CMainWnd::OnKeyUp(UINT key) {
  const DWORD now = GetTickCount();
  BOOL handled = FALSE;
  if (key == VK_HOME) {
    if (InHandOff()) CancelHandOff();
  } else if (key == VK_UP || key == VK_DOWN) {
    if ((m_nViewState == kViewPhotoPreview || m_nViewState == kViewVideoPreview) && m_CamMgr) {
      m_pSettings->zoom = m_CamMgr->StepZoom(key == VK_UP);
      InvalidateZoomArea();
    }
  } else if (IsHandOffCancelKey(key)) {
    // Outside a hand-off these keys belong to the phone, and they leave the
    // swallowed key-up alone.
    if (!InHandOff()) return FALSE;
    CancelHandOff();
    handled = TRUE;
  } else if (key == kKeyCapture && now - m_dwLastInput >= kInputDebounceMs) {
    if (m_bSwallowKeyUp) {
      m_bSwallowKeyUp = FALSE;
      return FALSE;
    }
    const int state = m_nViewState;
    switch (state) {
      case kViewPhotoPreview:
        CaptureImage();
        break;
      case kViewVideoPreview:
        CaptureVideo();
        break;
      case kViewPhotoReview:
        GoBackImagePrev();
        break;
      case kViewVideoReview:
        GoBackVideoPrev();
        break;
      case kViewRecording:
        StopCaptureVideo();
        break;
      default:
        break;
    }
    m_dwLastInput = now;
    if (!IsMinimised()) Redraw();
    if (state != kViewPhotoPreview) InvalidateZoomArea();
  }
  m_bSwallowKeyUp = FALSE;
  return handled;
}

// The back key arrives twice (down and up); only the first acts. In a
// preview it ends the program, cancelling a hand-off.
void CMainWnd::OnBack() {
  if (m_bBackToggle) {
    m_bBackToggle = FALSE;
    return;
  }
  m_bBackToggle = TRUE;
  switch (m_nViewState) {
    case kViewPhotoReview:
      GoBackImagePrev();
      break;
    case kViewVideoReview:
      GoBackVideoPrev();
      break;
    case kViewRecording:
      StopCaptureVideo();
      GoBackVideoPrev();
      Redraw();
      break;
    default:
      WaitForPendingSave();
      Shutdown(TRUE);
      break;
  }
}

// ---------------------------------------------------------------------------
// Timers, activation, calls and cards.

// Timers act only while the camera is in the foreground.
void CMainWnd::OnTimer(UINT_PTR id) {
  if (GetForegroundWindow() != m_hWnd) return;
  if (id == kTimerInactivity && !IsRecording()) SendMsg(WM_COMMAND, kCmdExit, 0);
  if (id == kTimerKeepAwake && (m_nViewState == kViewPhotoPreview || m_nViewState == kViewVideoPreview))
    KeepAwake();
}

// Leaving the foreground gives the camera back to other programs; coming
// back rebuilds a preview. Both may arrive before the start-up is done
// (the window takes the foreground when it is made), with nothing to
// start or stop yet.
void CMainWnd::OnActivate(WPARAM wParam) {
  const bool preview = m_nViewState == kViewPhotoPreview || m_nViewState == kViewVideoPreview;
  switch (LOWORD(wParam)) {
    case WA_ACTIVE:
      m_bSwallowKeyUp = TRUE;
      // The start-up arms the power and the timers itself once it is done.
      if (!m_CamMgr) break;
      KeepAwake();
      SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
      SetTimer(m_hWnd, kTimerKeepAwake, kKeepAwakeMs, nullptr);
      if (preview && m_pSettings) m_CamMgr->StartPreview(m_pSettings->captureMode == kCaptureModePhoto);
      break;
    case WA_INACTIVE:
      ReleaseBacklight();
      KillTimer(m_hWnd, kTimerKeepAwake);
      KillTimer(m_hWnd, kTimerInactivity);
      if (m_CamMgr) {
        if (preview) {
          m_CamMgr->PausePreview();
        } else if (IsRecording()) {
          StopCaptureVideo();
          ShowWindow(m_hWnd, SW_MINIMIZE);
        }
        m_CamMgr->StopPreview();
      }
      if (InHandOff() && m_bHandBackOnDeactivate) {
        HandBack(m_szFileName);
        PostQuitMessage(0);
      }
      break;
    default:
      break;
  }
}

void CMainWnd::OnIncomingCall() {
  if (IsRecording()) StopCaptureVideo();
  ShowWindow(m_hWnd, SW_MINIMIZE);
}

// A removed card leaves both storages on the device. In a hand-off the
// settings are not written: the record holds the hand-off's capture mode.
void CMainWnd::OnDeviceChange(WPARAM event) {
  if (!m_pSettings) return;
  if (IsRecording()) StopCaptureVideo();
  if (event == kDeviceRemoveComplete) {
    m_pSettings->cardPresent = FALSE;
    m_pSettings->photoStorage = kStorageDevice;
    m_pSettings->videoStorage = kStorageDevice;
    if (!InHandOff()) WriteToIni(m_pSettings);
  } else {
    m_pSettings->cardPresent = TRUE;
  }
  InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CMainWnd::OnSaveFailed() {
  ShowMessage(kTextCaptureFailed, kTextCaptionPhoto, MB_ICONERROR);
  GoBackImagePrev();
}

