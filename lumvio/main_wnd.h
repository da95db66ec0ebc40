// CMainWnd: the camera's only top-level window. It owns every other object
// of the program: the settings record, the review picture, the imaging
// library's binding, the hand-off with a requesting program and the phone
// notification. Here: its start-up (PostCreate) and its way out.
#pragma once

#include "lumvio/base_wnd.h"
#include "lumvio/cam_graph.h"
#include "lumvio/imaging_library.h"
#include "lumvio/resource_ids.h"
#include "lumvio/settings.h"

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

// Messages of the main window.
inline constexpr UINT kMsgSaveFailed = WM_USER + 102;    // 1126
inline constexpr UINT kMsgIncomingCall = WM_USER + 103;  // 1127

class CMainWnd : public CBaseWnd {
 public:
  CMainWnd();
  ~CMainWnd() override;

  BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  BOOL OnCreate() override { return PostCreate(); }

  // The start-up sequence once the window exists: checks, settings, the
  // imaging library, timers and notifications. FALSE after it has posted
  // the quit message.
  BOOL PostCreate();
  // Computes the preview band and the bands above and below it.
  void InitCameraRect();

  // The way out: the settings written (or, in hand-off mode, the result
  // handed back), then the window destroyed, which waits for a pending
  // photo save and ends the message loop. `cancelHandOff` hands back an
  // empty result instead of the current file name.
  void Shutdown(BOOL cancelHandOff);

  const CameraSettings* Settings() const { return m_pSettings; }
  CCamGraph* CameraManager() const { return m_CamMgr; }
  // The preview band narrowed to the camera size of the capture mode,
  // centred.
  void GetPreviewRect(RECT* rect) const;
  int ViewState() const { return m_nViewState; }

 private:
  // Shows text `textId` with the start-up caption, posts the quit message;
  // FALSE.
  BOOL Quit(UINT textId);
  void WaitForPendingSave();
  // Reserved memory, then reserved storage: 0 when both suffice, else the
  // text that tells which is short.
  UINT CheckResources();
  // The idle resets and a renewed backlight requirement.
  void KeepAwake();
  static HANDLE SetBacklightRequirement();
  void ReleaseBacklight();
  BOOL LoadSettings();
  void RegisterPhoneNotify();
  void DropQueuedKeys();
  BOOL OnCommand(WPARAM wParam);
  void OnTimer(UINT_PTR id);
  void OnBack();
  void OnDestroy();
  // Hand-off with a requesting program: "mms file name" (unless NULL),
  // "mms type" = 0, the requester's event set; the type is cleared.
  void HandBack(LPCWSTR fileName);
  // Start-up of the camera manager: the preview area, the photo size, the
  // preview, then zoom and colour effect. FALSE when the preview cannot
  // be built.
  BOOL StartCamera();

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
  RECT m_rcPreview;
  RECT m_rcTop;
  RECT m_rcBottom;
  BITMAPINFOHEADER* m_pReview;  // 176 x 144 x 24 review picture
  int m_nViewState;
  DWORD m_dwLastInput;  // tick count of the last key-down or command
  BOOL m_bBackToggle;   // only the first of each pair of back-key messages acts
  BOOL m_bBusyText;     // the next paint shows the busy text
  int m_nHandOffType;
  BOOL m_bHandBackOnDeactivate;
  HANDLE m_hHandOffEvent;
  HREGNOTIFY m_hPhoneNotify;
  BOOL m_bMmsSize;  // the clip is meant for an MMS
  CCamGraph* m_CamMgr;
  HANDLE m_hBacklight = nullptr;  // the power requirement on "BKL1:" held while running
};
