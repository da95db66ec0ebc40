// CMainWnd: the camera's only top-level window. Its client area is split
// into three bands: the live preview (or the review picture) in the middle
// and the on-screen overlay above and below. It holds the view state
// machine, turns keys, soft-key commands, timers, activation changes,
// phone calls and storage-card events into actions, and owns every other
// object of the program: the settings record, the camera manager, the
// overlay, the review picture, the frame buffer, the imaging library's
// binding, the hand-off with a requesting program and the phone
// notification.
//
// The class's members are spread over cohesive files: main_wnd.cpp (life,
// bands, titles, menus, modes and resolutions), main_wnd_input.cpp (the
// dispatcher, keys, back key, timers, activation, calls and cards),
// main_wnd_commands.cpp (soft-key commands and menu marks),
// main_wnd_paint.cpp (painting), photo_capture.cpp (the photo road),
// main_wnd_video.cpp (the video road).
#pragma once

#include <atomic>

#include "lumvio/base_wnd.h"
#include "lumvio/cam_graph.h"
#include "lumvio/imaging_library.h"
#include "lumvio/resource_ids.h"
#include "lumvio/review_picture.h"
#include "lumvio/settings.h"

class CInfoOverlay;

// View states.
enum : int {
  kViewPhotoPreview = 0,
  kViewVideoPreview = 1,
  kViewPhotoReview = 2,
  kViewVideoReview = 3,
  kViewRecording = 4,
};

// Hand-off types: what a requesting program asked for ("mms type").
enum : int { kHandOffNone = 0, kHandOffPicture = 1, kHandOffVideo = 2 };

// Timers of the main window.
inline constexpr UINT_PTR kTimerInactivity = 501;
inline constexpr UINT kInactivityMs = 180000;
inline constexpr UINT_PTR kTimerKeepAwake = 503;
inline constexpr UINT kKeepAwakeMs = 4000;
// Keys and commands closer than this to the last input are not taken.
inline constexpr DWORD kInputDebounceMs = 300;

// Messages of the main window.
inline constexpr UINT kMsgSaveFailed = WM_USER + 102;    // 1126
inline constexpr UINT kMsgIncomingCall = WM_USER + 103;  // 1127
// Posted by the recording's progress for each new recorded second, so that
// the UI thread redraws the time and keeps the device awake.
inline constexpr UINT kMsgRecordedSecond = WM_USER + 104;  // 1128

// Keys the main window acts on besides the action key.
inline constexpr UINT kKeyCapture = 195;  // the camera key: acts on release after a hold
// Storage-card event of WM_DEVICECHANGE: the card is gone.
inline constexpr WPARAM kDeviceRemoveComplete = 0x8004;

// The phone's state value watched for incoming calls.
inline constexpr WCHAR kPhoneStateKey[] = u"System\\State\\Phone";
inline constexpr WCHAR kPhoneStatusValue[] = u"Status";
inline constexpr DWORD kPhoneIncomingCall = 0x10000;

// The review picture's depth; its largest size is kReviewWidth x
// kReviewHeight.
inline constexpr int kReviewBits = 24;

class CMainWnd : public CBaseWnd, public IRecordProgressSink {
 public:
  CMainWnd();
  ~CMainWnd() override;
  CMainWnd(const CMainWnd&) = delete;
  CMainWnd& operator=(const CMainWnd&) = delete;

  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCreate() override { return PostCreate(); }
  int OnPaint() override;

  // The start-up sequence once the window exists: checks, settings, the
  // camera, the user interface, timers, the imaging library and the phone
  // notification. FALSE after it has posted the quit message.
  BOOL PostCreate();
  // Title, menu bar and overlay of the capture mode. FALSE when the overlay
  // cannot be made.
  BOOL InitUI();
  // Computes the preview band (full width, 144 high, centred vertically)
  // and the bands above and below it.
  void InitCameraRect();
  // The preview band narrowed to the camera size of the capture mode,
  // centred.
  void GetPreviewRect(RECT* rect) const;
  // The title of text `textId`, or the registry's "camera title" when
  // "use camera title" is set (which may set the MMS-size flag).
  void SetTitle(UINT textId);
  // A message box owned by the window; in hand-off mode texts 75 and 33 do
  // not count as a deactivation. The box's answer.
  int ShowMessage(UINT textId, UINT captionId, UINT type);

  // Back to the photo or the video preview; nothing without a camera.
  void GoBackImagePrev();
  void GoBackVideoPrev();
  // Capture mode 0 (photo), 1 (video) or 2 (MMS video).
  void SwitchCaptureMode(int mode);
  // Stores resolution index `index` (none for -1) for the capture mode and
  // applies the preview area.
  void SetResolution(int index, BOOL redraw);
  // Asks, then deletes the last captured file.
  void DeleteCapturedFile();
  void RegisterPhoneNotify();

  // The photo road: a still frame, the review picture, the file name and
  // the save thread. Only in the photo preview; 0.
  int CaptureImage();

  // The video road (main_wnd_video.cpp): a recording into a new clip file,
  // and its stop with the clip's review. Nothing without a camera.
  void CaptureVideo();
  void StopCaptureVideo();
  // The multiplexer's report, on its streaming thread: counts the recorded
  // seconds and posts the stop command at a limit (free space, MMS size,
  // time).
  void OnRecordProgress(DWORD first, DWORD bytes, DWORD elapsedMs) override;
  int RecordedSeconds() const { return m_nRecordedSeconds; }

  // The way out: the settings written (or, in hand-off mode, the result
  // handed back), then the window destroyed, which waits for a pending
  // photo save and ends the message loop. `cancelHandOff` hands back an
  // empty result instead of the current file name.
  void Shutdown(BOOL cancelHandOff);

  const CameraSettings* Settings() const { return m_pSettings; }
  CCamGraph* CameraManager() const { return m_CamMgr; }
  int ViewState() const { return m_nViewState; }
  LPCWSTR FileName() const { return m_szFileName; }
  int SaveZoom() const { return m_nSaveZoom; }
  BOOL IsReviewShown() const { return m_bReviewShown; }
  BOOL IsMmsSize() const { return m_bMmsSize; }
  const RECT& PreviewBand() const { return m_rcPreview; }
  const BITMAPINFOHEADER* ReviewPicture() const { return m_pReview; }

  // The save thread's procedure; `parameter` is the window.
  static DWORD WINAPI SavePhotoFile(LPVOID parameter);

 private:
  // Start-up failed: text `textId` shown, quit posted; FALSE.
  BOOL Quit(UINT textId);
  // Reserved memory, then reserved storage: 0 when both suffice, else the
  // text that tells which is short.
  UINT CheckResources();
  BOOL LoadSettings();
  // Start-up of the camera manager: the preview area, the photo size, the
  // preview, then zoom and colour effect. FALSE when the preview cannot
  // be built.
  BOOL StartCamera();
  void DropQueuedKeys();

  // Power: the idle resets and a renewed backlight requirement.
  void KeepAwake();
  static HANDLE SetBacklightRequirement();
  void ReleaseBacklight();

  // The save-done event: waited for without a time limit (with the wait
  // cursor), closed and forgotten; nothing when there is none.
  void WaitForPendingSave();
  static void ShowWaitCursor(BOOL wait);

  // Hand-off with a requesting program: "mms file name" (unless NULL),
  // "mms type" = 0, the requester's event set; the type is cleared.
  void HandBack(LPCWSTR fileName);
  // The requester gets an empty result and the program ends.
  void CancelHandOff();
  BOOL InHandOff() const { return m_nHandOffType != kHandOffNone; }
  // Menu 181 or 182 again when a hand-off preview shows (a dialog or box
  // may have replaced the bar).
  void RecreateHandOffMenu();
  void SetMenu(UINT menuId) { CreateMenuBar(menuId, m_hResModule, TRUE); }
  void InvalidateZoomArea();
  // The caption of text 2 for the capture mode; 0 in mode 3.
  UINT ModeCaption() const;
  BOOL CapturedFileExists();

  BOOL IsRecording() const { return m_nViewState == kViewRecording; }
  // The video road's steps.
  // The resolution index a clip of the capture mode is recorded at.
  int RecordingResolution() const;
  // The clip is meant for an MMS: MMS bit rate and size limit.
  BOOL RecordsForMms() const;
  BOOL RecordingLimitReached(DWORD bytes) const;
  // The clip's review once the recording graph is gone; FALSE when there
  // is no clip to review (none written, or an empty one, deleted).
  BOOL ShowClipReview();
  void OnRecordedSecond();
  // A clip handed back minimises the window on the way out; a redraw
  // (which brings the window to the front) must not undo that.
  BOOL IsMinimised() const;

  // The dispatcher's handlers.
  void OnVerb();
  void OnDestroy();
  void OnKeyDown(UINT key);
  BOOL OnKeyUp(UINT key);
  void OnBack();
  BOOL OnCommand(WPARAM wParam);
  BOOL RunCommand(UINT id);
  // The commands that open a dialog, a composer, another program or the
  // shell on the captured file (main_wnd_features.cpp).
  BOOL RunFeatureCommand(UINT id);
  void ShowSettings();
  void SendByMms();
  void SendByMail();
  void SendByBluetooth();
  void SetAsBackground();
  void AssignContact();
  void ShowProperties();
  void PlayClip();
  void ShowAboutBox();
  void OnModeCommand(int mode);
  void OnResolutionCommand(int index);
  void OnEffectCommand(int effect);
  void OnInitMenuPopup(HMENU popup);
  void OnTimer(UINT_PTR id);
  void OnActivate(WPARAM wParam);
  void OnDeviceChange(WPARAM event);
  void OnSaveFailed();
  void OnIncomingCall();

  // Painting.
  void PaintReview(HDC dc, HDC memory);
  void PaintBusyText(HDC dc);
  void PaintOverlay(HDC dc);

  // The photo road's steps (photo_capture.cpp).
  BOOL CapturePhotoFailed(UINT textId);
  void DrawReviewPicture();
  void ShowReview();
  BOOL StartSave();
  void DeliverPhoto(BOOL saveStarted);
  // The library's Init, SaveFile and Uninit on the captured frame; TRUE
  // when the file was written. Runs on the save thread.
  BOOL SaveFrame() const;

  PixoletInitFn m_pfnInit;
  PixoletUninitFn m_pfnUninit;
  PixoletResizeFileFn m_pfnResizeFile;
  PixoletSaveFileFn m_pfnSaveFile;
  BITMAPINFOHEADER* m_pFrameBuffer;
  HMODULE m_hImagingLibrary;
  HANDLE m_hSaveDone;            // exists while a photo save may run
  WCHAR m_szFileName[MAX_PATH];  // the last captured file
  CameraSettings* m_pSettings;
  int m_nSaveZoom;
  int m_nColorFormat;
  CCamGraph* m_CamMgr;
  CInfoOverlay* m_pOverlay;
  BOOL m_bOverlayEnabled;
  RECT m_rcPreview;
  RECT m_rcTop;
  RECT m_rcBottom;
  BITMAPINFOHEADER* m_pReview;  // at most 176 x 144 x 24 review picture
  BOOL m_bReviewShown;          // the middle band shows the review picture
  BOOL m_bEraseSuppressed;      // until the first paint of the review picture
  int m_nViewState;
  DWORD m_dwLastInput;  // tick count of the last key-down or command
  BOOL m_bBackToggle;   // only the first of each pair of back-key messages acts
  // Counted on the multiplexer's thread, read on the UI thread.
  std::atomic<int> m_nRecordedSeconds;
  HANDLE m_hBacklight;  // the power requirement on "BKL1:" held while running
  BOOL m_bBusyText;     // the next paint shows the busy text
  int m_nHandOffType;
  BOOL m_bHandBackOnDeactivate;
  DWORD m_dwFreeAtRecordStart;
  HANDLE m_hHandOffEvent;
  HREGNOTIFY m_hPhoneNotify;
  int m_nVideoTimeLimit;
  BOOL m_bMmsSize;       // the clip is meant for an MMS
  BOOL m_bSwallowKeyUp;  // the next key-up of the camera key is the launching one
  // Written by the save thread before it sets the save-done event: whether
  // the last save wrote its file.
  BOOL m_bLastSaveOk;
};
