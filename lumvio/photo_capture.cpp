// The road of one photo: CMainWnd::CaptureImage on the UI thread (checks,
// shutter sound, the still frame into the frame buffer, the review
// picture, the file name) and the save thread SavePhotoFile, which turns
// the frame into a JPEG file through the imaging library. The save-done
// event keeps captures, commands and shutdown from overlapping a save.
#include "lumvio/photo_capture.h"

#include "lumvio/capture_file_name.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/dib.h"
#include "lumvio/main_wnd.h"
#include "lumvio/review_picture.h"
#include "lumvio/shell_helpers.h"
#include "lumvio/storage.h"
#include "lumvio/trace.h"

FrameBuffer* AllocFrameBuffer() { return AllocDib(kLargestPhotoWidth, kLargestPhotoHeight, kFrameBits); }

int SaveZoomFor(int zoom, int width, int height) {
  const long long pixels = static_cast<long long>(width) * height * zoom * zoom;
  return pixels > kSaveZoomPixels ? zoom : 1;
}

float SaveZoomFactor(int saveZoom) {
  if (saveZoom == 4) return 3.5f;
  if (saveZoom == 3) return 2.7f;
  return static_cast<float>(saveZoom);
}

// ---------------------------------------------------------------------------
// The UI thread.

// A shot that cannot go on: the reason shown, back to the photo preview.
BOOL CMainWnd::CapturePhotoFailed(UINT textId) {
  ShowWaitCursor(FALSE);
  ShowMessage(textId, kTextCaptionPhoto, MB_ICONERROR);
  GoBackImagePrev();
  return FALSE;
}

int CMainWnd::CaptureImage() {
  Trace(u"CMainWnd::CaptureImage start");
  if (!m_CamMgr || !m_pSettings || m_nViewState != kViewPhotoPreview) return 0;
  const CameraSettings& s = *m_pSettings;
  if (GetLeftPhotoCount(s.photoStorage == kStorageCard, s.photoResolution, s.photoQuality) == 0) {
    ShowMessage(kTextNoStorage, kTextCaptionPhoto, MB_ICONWARNING);
    return 0;
  }
  ShowWaitCursor(TRUE);
  if (!m_pFrameBuffer) m_pFrameBuffer = AllocFrameBuffer();
  if (!m_pFrameBuffer) {
    CapturePhotoFailed(kTextNoMemory);
    return 0;
  }
  if (GetNotificationVolume() > 0) PlayWaveFile(kShutterSoundName);
  // The previous photo's save has finished and no longer reads the buffer.
  WaitForPendingSave();
  ShowWaitCursor(TRUE);
  const int resolution = ClampResolutionIndex(s.photoResolution);
  const int width = kCaptureWidth[resolution];
  const int height = kCaptureHeight[resolution];
  InitDibHeader(m_pFrameBuffer, width, height, kFrameBits);
  if (m_CamMgr->CaptureImage(m_pFrameBuffer) != 0) {
    CapturePhotoFailed(kTextCaptureFailed);
    return 0;
  }
  m_nSaveZoom = SaveZoomFor(s.zoom, width, height);
  DrawReviewPicture();
  ShowReview();
  if (!MakeCaptureFileName(s.photoPrefix, kFileKindPhoto, m_szFileName, MAX_PATH)) {
    CapturePhotoFailed(kTextCaptureFailed);
    return 0;
  }
  if (!StartSave() && m_nHandOffType != kHandOffPicture) return 0;
  if (m_nHandOffType == kHandOffPicture) DeliverPhoto(m_hSaveDone != nullptr);
  Trace(u"CMainWnd::CaptureImage end");
  return 0;
}

// The review picture from the frame, at the preview band's size but at
// most the picture's own 176 x 144.
void CMainWnd::DrawReviewPicture() {
  const LONG bandWidth = m_rcPreview.right - m_rcPreview.left;
  const LONG bandHeight = m_rcPreview.bottom - m_rcPreview.top;
  const int width = bandWidth < kReviewWidth ? static_cast<int>(bandWidth) : kReviewWidth;
  const int height = bandHeight < kReviewHeight ? static_cast<int>(bandHeight) : kReviewHeight;
  ScaleFrameToRgb24(m_pReview, m_pFrameBuffer, width, height, kReviewBits, m_nSaveZoom, m_nColorFormat);
}

void CMainWnd::ShowReview() {
  SetMenu(kMenuPhotoReview);
  ShowWaitCursor(FALSE);
  InitCameraRect();
  InvalidateRect(m_hWnd, &m_rcTop, TRUE);
  InvalidateRect(m_hWnd, &m_rcBottom, TRUE);
  // Lets the camera's and the painting threads run before the save starts.
  Sleep(0);
  m_bReviewShown = TRUE;
  m_bEraseSuppressed = TRUE;
}

// The save-done event, then the save thread, and the photo review. FALSE
// when the save did not start (no event or no thread): outside MMS
// picture mode the shot is then given up.
BOOL CMainWnd::StartSave() {
  m_bLastSaveOk = FALSE;
  m_hSaveDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE thread = m_hSaveDone ? CreateThread(nullptr, 0, SavePhotoFile, this, 0, nullptr) : nullptr;
  if (thread) CloseHandle(thread);
  m_nViewState = kViewPhotoReview;
  if (thread) return TRUE;
  if (m_hSaveDone) CloseHandle(m_hSaveDone);
  m_hSaveDone = nullptr;
  if (m_nHandOffType != kHandOffPicture) CapturePhotoFailed(kTextCaptureFailed);
  return FALSE;
}

// MMS picture mode: once the file is complete its name goes to the
// requester and the program ends. A photo that was not written hands back
// an empty name.
void CMainWnd::DeliverPhoto(BOOL saveStarted) {
  m_nHandOffType = kHandOffNone;
  WaitForPendingSave();
  HandBack(saveStarted && m_bLastSaveOk ? m_szFileName : u"");
  PostQuitMessage(0);
}

// ---------------------------------------------------------------------------
// The save thread.

// Only the library's work: Init, SaveFile and Uninit in a row. The frame
// buffer's header tells the size that was captured.
BOOL CMainWnd::SaveFrame() const {
  const FrameBuffer* frame = m_pFrameBuffer;
  if (!m_pfnInit || !m_pfnSaveFile || !m_pfnUninit || !frame || !m_pSettings) return FALSE;
  const LONG width = frame->biWidth;
  const LONG height = frame->biHeight;
  if (width <= 0 || height <= 0 || width > kLargestPhotoWidth || height > kLargestPhotoHeight) return FALSE;
  PixHandle* handle = m_pfnInit();
  if (!handle) return FALSE;
  const BOOL saved = m_pfnSaveFile(handle, m_szFileName, width, height, FramePixels(frame),
                                   SavePixelFormat(m_nColorFormat), JpegQualityOf(m_pSettings->photoQuality),
                                   m_hResModule, SaveZoomFactor(m_nSaveZoom));
  m_pfnUninit(handle);
  return saved ? TRUE : FALSE;
}

// Once the event is set the UI thread may go on and even destroy the
// window object: everything used afterwards is taken before.
DWORD WINAPI CMainWnd::SavePhotoFile(LPVOID parameter) {
  auto* wnd = static_cast<CMainWnd*>(parameter);
  const HWND window = wnd->m_hWnd;
  const HANDLE done = wnd->m_hSaveDone;
  const BOOL saved = wnd->SaveFrame();
  wnd->m_bLastSaveOk = saved;
  if (done) SetEvent(done);
  if (!saved) PostMessageW(window, kMsgSaveFailed, 0, 0);
  return 0;
}
