// The main window's video road: starting a recording into a new clip, the
// multiplexer's progress with the limits that stop it (free space, MMS
// size, time) and the recorded-seconds counter, and the stop with the
// clip's review, the removal of an empty clip, or the hand-back of the clip
// to the program that asked for it.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "lumvio/capture_file_name.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/file_helpers.h"
#include "lumvio/main_wnd.h"
#include "lumvio/storage.h"
#include "lumvio/trace.h"

namespace {

// What must stay free on the clip's volume while recording, in bytes.
constexpr DWORD kRecordReserveBytes = 102400;
// Room kept below the MMS size limit for the rest of the message.
constexpr DWORD kMmsHeadroomBytes = 15360;

}  // namespace

// ---------------------------------------------------------------------------
// Start.

int CMainWnd::RecordingResolution() const {
  const CameraSettings& s = *m_pSettings;
  const bool mmsSize =
      s.captureMode == kCaptureModeMmsVideo || (s.captureMode == kCaptureModeHandOffVideo && m_bMmsSize);
  return ClampResolutionIndex(mmsSize ? s.mmsVideoResolution : s.videoResolution);
}

BOOL CMainWnd::RecordsForMms() const { return m_pSettings->captureMode == kCaptureModeMmsVideo || m_bMmsSize; }

void CMainWnd::CaptureVideo() {
  if (!m_CamMgr || !m_pSettings) return;
  Trace(u"CMainWnd::CaptureVideo start");
  const CameraSettings& s = *m_pSettings;
  const UINT caption = s.captureMode == kCaptureModeVideo ? kTextCaptionVideo : kTextCaptionMmsVideo;
  const BOOL onCard = s.videoStorage == kStorageCard;
  const int resolution = RecordingResolution();
  if (GetLeftVideoTime(onCard, resolution, s.videoFormat) == 0) {
    ShowMessage(kTextNoStorage, caption, MB_ICONWARNING);
    return;
  }
  DWORD limit = 0;
  if (!GetIniValueDW(u"video time limit", &limit)) limit = 0;
  m_nVideoTimeLimit = static_cast<int>(std::min<DWORD>(limit, INT_MAX));
  m_dwFreeAtRecordStart = GetCaptureFreeSpace(onCard);

  ShowWaitCursor(TRUE);
  const int kind = s.videoFormat == kVideoFormatMp4 ? kFileKindMp4 : kFileKind3gp;
  if (!MakeCaptureFileName(s.videoPrefix, kind, m_szFileName, MAX_PATH)) {
    ShowWaitCursor(FALSE);
    ShowMessage(kTextNoMemory, caption, MB_ICONERROR);
    GoBackVideoPrev();
    return;
  }
  KeepAwake();
  // The counter starts before the graph runs: the first reports may come
  // before StartRecordVideo returns.
  m_nRecordedSeconds = 0;
  const HRESULT hr = m_CamMgr->StartRecordVideo(m_szFileName, s.videoFormat, kCaptureWidth[resolution],
                                                kCaptureHeight[resolution], s.frameRate, this, s.audioOn,
                                                RecordsForMms());
  if (hr != S_OK) {
    Trace(u"CMainWnd::CaptureVideo StartRecordVideo failed");
    ShowWaitCursor(FALSE);
    ShowMessage(kTextNoMemory, caption, MB_ICONERROR);
    StopCaptureVideo();
    if (m_nViewState != kViewVideoPreview) GoBackVideoPrev();
    return;
  }
  m_nViewState = kViewRecording;
  ShowWaitCursor(FALSE);
  Redraw();
  SetMenu(kMenuRecording);
  Trace(u"CMainWnd::CaptureVideo end");
}

// ---------------------------------------------------------------------------
// Progress, on the multiplexer's thread: it reads what the UI thread set
// before the recording started, counts the seconds and posts; the rest is
// done on the UI thread.

BOOL CMainWnd::RecordingLimitReached(DWORD bytes) const {
  // Written past the free space at the start is a stop as well, never a
  // wrap-around to a huge remainder.
  const DWORD freeAtStart = m_dwFreeAtRecordStart;
  if (bytes >= freeAtStart || freeAtStart - bytes <= kRecordReserveBytes) return TRUE;
  if (RecordsForMms()) {
    // A limit that leaves no room for the clip beside the headroom stops
    // at once instead of never.
    const DWORD limit = m_pSettings->mmsSizeLimit;
    if (limit <= kMmsHeadroomBytes || bytes >= limit - kMmsHeadroomBytes) return TRUE;
  }
  return m_nVideoTimeLimit > 0 && m_nRecordedSeconds >= m_nVideoTimeLimit;
}

void CMainWnd::OnRecordProgress(DWORD /*first*/, DWORD bytes, DWORD elapsedMs) {
  if (RecordingLimitReached(bytes)) PostMessageW(m_hWnd, WM_COMMAND, kCmdStopRecord, 0);
  // One second more once the stream has passed the next full second.
  const int seconds = m_nRecordedSeconds;
  if (elapsedMs > (static_cast<uint64_t>(seconds) + 1) * 1000) {
    m_nRecordedSeconds = seconds + 1;
    PostMessageW(m_hWnd, kMsgRecordedSecond, 0, 0);
  }
}

// The overlay's time is redrawn; a recording counts as use of the device.
void CMainWnd::OnRecordedSecond() {
  if (!IsRecording()) return;
  InvalidateRect(m_hWnd, &m_rcTop, TRUE);
  SetTimer(m_hWnd, kTimerInactivity, kInactivityMs, nullptr);
  KeepAwake();
}

// ---------------------------------------------------------------------------
// Stop.

BOOL CMainWnd::IsMinimised() const {
  return IsWindowAlive() && (GetWindowLongW(m_hWnd, GWL_STYLE) & WS_MINIMIZE) != 0;
}

BOOL CMainWnd::ShowClipReview() {
  if (!FileExists(m_szFileName)) return FALSE;
  const int resolution = RecordingResolution();
  const int width = std::min({static_cast<int>(m_rcPreview.right - m_rcPreview.left), kCaptureWidth[resolution],
                              kReviewWidth});
  const int height = std::min({static_cast<int>(m_rcPreview.bottom - m_rcPreview.top), kCaptureHeight[resolution],
                               kReviewHeight});
  if (m_pReview) m_CamMgr->GetVideoThumbnail(m_pReview, m_szFileName, width, height);
  DWORD size = 0;
  if (!GetFileInfo(m_szFileName, &size, nullptr)) return FALSE;
  if (size == 0) {
    DeleteFileW(m_szFileName);
    return FALSE;
  }
  return TRUE;
}

void CMainWnd::StopCaptureVideo() {
  if (!m_CamMgr) return;
  Trace(u"CMainWnd::StopCaptureVideo start");
  m_CamMgr->StopPreview();  // the clip is complete once the graph is gone
  m_nViewState = kViewVideoReview;
  SetMenu(kMenuVideoReview);
  m_bReviewShown = TRUE;
  m_bEraseSuppressed = TRUE;
  if (!ShowClipReview()) {
    // No clip is kept: nothing of it may be handed back or reviewed.
    m_szFileName[0] = 0;
    GoBackVideoPrev();
    return;
  }
  if (m_nHandOffType == kHandOffVideo) {
    HandBack(m_szFileName);
    ShowWindow(m_hWnd, SW_MINIMIZE);
    PostQuitMessage(0);
  }
  Trace(u"CMainWnd::StopCaptureVideo end");
}
