// DirectShow graphs and capture on the device: the filter graph manager
// (IGraphBuilder, IMediaControl, IMediaEventEx, IVideoWindow), the capture
// graph builder (ICaptureGraphBuilder2), the camera's video capture filter
// (IAMCameraControl, IAMVideoControl, and IAMStreamConfig on its pins), the
// pin categories and the class identifiers of the device's own filters.
//
// The graph manager, the capture graph builder, the video renderer and the
// camera's capture filter are in-process COM classes of the device: every
// device has them registered (CoCreateInstance finds them).
#pragma once

#include "platform/dshow/dshow.h"

typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;
typedef LONG OAFilterState;  // a FILTER_STATE
typedef DWORD LCID;

// ---------------------------------------------------------------------------
// Result codes.

#define VFW_S_DUPLICATE_NAME static_cast<HRESULT>(0x0004022Du)
#define VFW_S_PARTIAL_RENDER static_cast<HRESULT>(0x00040242u)
#define VFW_E_NO_CAPTURE_HARDWARE static_cast<HRESULT>(0x80040258u)
// A property (camera control, pin property set) the object does not have.
#define E_PROP_ID_UNSUPPORTED static_cast<HRESULT>(0x80070490u)

// Events of the graph (IMediaEvent): EC_COMPLETE and the others of dshow.h.
#define EC_GRAPH_CHANGED 0x50

// ---------------------------------------------------------------------------
// Class identifiers.

inline constexpr CLSID CLSID_FilterGraph{0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_CaptureGraphBuilder{
    0xBF87B6E0, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_CaptureGraphBuilder2{
    0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_VideoRenderer{0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The camera's video capture filter; bound to a camera device through
// IPersistPropertyBag with "VCapName" (VT_BSTR, the device's legacy name).
inline constexpr CLSID CLSID_VideoCapture{0xF80B6E95, 0xB55A, 0x4619, {0xAE, 0xC4, 0xA1, 0x0E, 0xAE, 0xDE, 0x98, 0x0C}};

// ---------------------------------------------------------------------------
// Interface identifiers.

inline constexpr IID IID_IDispatch{0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IGraphBuilder{0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl{0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IVideoWindow{0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent{0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx{0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_ICaptureGraphBuilder2{
    0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_IAMStreamConfig{0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMCameraControl{0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMVideoControl{0x6A2E0670, 0x28E4, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMStreamControl{0x36B73881, 0xC2C8, 0x11CF, {0x8B, 0x46, 0x00, 0x80, 0x5F, 0x6C, 0xEF, 0x60}};
inline constexpr IID IID_IKsPropertySet{0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// ---------------------------------------------------------------------------
// Pin categories: what a capture filter's output pin is for. A pin tells
// its category through IKsPropertySet::Get(AMPROPSETID_Pin,
// AMPROPERTY_PIN_CATEGORY).

inline constexpr GUID PIN_CATEGORY_CAPTURE{0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_PREVIEW{0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_STILL{0xFB6C428A, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID AMPROPSETID_Pin{0x9B00F101, 0x1567, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
#define AMPROPERTY_PIN_CATEGORY 0u

// FindInterface: where to look from the filter given.
inline constexpr GUID LOOK_UPSTREAM_ONLY{0xAC798BE0, 0x98E3, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr GUID LOOK_DOWNSTREAM_ONLY{
    0xAC798BE1, 0x98E3, 0x11D1, {0xB3, 0xF1, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};

// ---------------------------------------------------------------------------
// Records.

// What a pin of IAMStreamConfig offers for one of its types (128 bytes).
typedef struct _VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;  // the format type
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  LONGLONG MinFrameInterval;  // 100 ns
  LONGLONG MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
} VIDEO_STREAM_CONFIG_CAPS;
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// IAMCameraControl properties and flags.
typedef enum tagCameraControlProperty {
  CameraControl_Pan = 0,
  CameraControl_Tilt = 1,
  CameraControl_Roll = 2,
  CameraControl_Zoom = 3,
  CameraControl_Exposure = 4,
  CameraControl_Iris = 5,
  CameraControl_Focus = 6,
} CameraControlProperty;
#define CameraControl_Flags_Auto 0x0001L
#define CameraControl_Flags_Manual 0x0002L

// IAMVideoControl mode flags.
#define VideoControlFlag_FlipHorizontal 0x0001L
#define VideoControlFlag_FlipVertical 0x0002L
#define VideoControlFlag_ExternalTriggerEnable 0x0004L
#define VideoControlFlag_Trigger 0x0008L

// IAMStreamControl::GetInfo.
#define AM_STREAM_INFO_START_DEFINED 0x00000001u
#define AM_STREAM_INFO_STOP_DEFINED 0x00000002u
#define AM_STREAM_INFO_DISCARDING 0x00000004u
#define AM_STREAM_INFO_STOP_SEND_EXTRA 0x00000010u
typedef struct _AM_STREAM_INFO {
  REFERENCE_TIME tStart;
  REFERENCE_TIME tStop;
  DWORD dwStartCookie;
  DWORD dwStopCookie;
  DWORD dwFlags;
} AM_STREAM_INFO;

// IVideoWindow visibility values.
#define OATRUE (-1)
#define OAFALSE (0)

// ---------------------------------------------------------------------------
// Interfaces.

struct ITypeInfo;
typedef LONG DISPID;
struct DISPPARAMS;

// Automation entry of the graph's control interfaces. The device's graph
// offers no type information: GetTypeInfoCount answers 0 and the rest
// E_NOTIMPL.
struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                                  DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* exception, UINT* argError) = 0;
};

struct IGraphBuilder : IFilterGraph {
  virtual HRESULT STDMETHODCALLTYPE Connect(IPin* out, IPin* in) = 0;
  virtual HRESULT STDMETHODCALLTYPE Render(IPin* out) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(LPCWSTR file, LPCWSTR filterName, IBaseFilter** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetLogFile(DWORD_PTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE Abort() = 0;
  virtual HRESULT STDMETHODCALLTYPE ShouldOperationContinue() = 0;
};

struct IMediaControl : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE Run() = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(LONG msTimeout, OAFilterState* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderFile(BSTR file) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddSourceFilter(BSTR file, IDispatch** filter) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FilterCollection(IDispatch** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RegFilterCollection(IDispatch** collection) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopWhenReady() = 0;
};

struct IMediaEvent : IDispatch {
  // A manual-reset event that is set while events are queued.
  virtual HRESULT STDMETHODCALLTYPE GetEventHandle(OAEVENT* event) = 0;
  // The oldest queued event; E_ABORT when none arrives within the time.
  virtual HRESULT STDMETHODCALLTYPE GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
  virtual HRESULT STDMETHODCALLTYPE WaitForCompletion(LONG msTimeout, LONG* code) = 0;
  virtual HRESULT STDMETHODCALLTYPE CancelDefaultHandling(LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE RestoreDefaultHandling(LONG code) = 0;
  virtual HRESULT STDMETHODCALLTYPE FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // Posts `message` (wParam: `instance`) to the window whenever an event is
  // queued; a NULL window stops it.
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWindow(OAHWND hwnd, LONG message, LONG_PTR instance) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNotifyFlags(LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNotifyFlags(LONG* flags) = 0;
};

// The video window of the graph's video renderer. Its place is in the
// owner's client coordinates once it has an owner.
struct IVideoWindow : IDispatch {
  virtual HRESULT STDMETHODCALLTYPE put_Caption(BSTR caption) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Caption(BSTR* caption) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WindowStyle(LONG style) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowStyle(LONG* style) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WindowStyleEx(LONG style) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowStyleEx(LONG* style) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AutoShow(LONG autoShow) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AutoShow(LONG* autoShow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WindowState(LONG state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WindowState(LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackgroundPalette(LONG palette) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackgroundPalette(LONG* palette) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Visible(LONG visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Visible(LONG* visible) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Left(LONG left) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Left(LONG* left) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Width(LONG width) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(LONG* width) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Top(LONG top) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Top(LONG* top) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Height(LONG height) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Height(LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Owner(OAHWND owner) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Owner(OAHWND* owner) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_MessageDrain(OAHWND drain) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_MessageDrain(OAHWND* drain) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BorderColor(LONG* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BorderColor(LONG color) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FullScreenMode(LONG* fullScreen) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FullScreenMode(LONG fullScreen) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWindowForeground(LONG focus) = 0;
  virtual HRESULT STDMETHODCALLTYPE NotifyOwnerMessage(OAHWND hwnd, LONG message, LONG_PTR wParam,
                                                       LONG_PTR lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowPosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMinIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxIdealImageSize(LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRestorePosition(LONG* left, LONG* top, LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE HideCursor(LONG hide) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsCursorHidden(LONG* hidden) = 0;
};

struct IAMCopyCaptureFileProgress;

struct ICaptureGraphBuilder2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetFiltergraph(IGraphBuilder* graph) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFiltergraph(IGraphBuilder** graph) = 0;
  // Creates the writer of class *type in-process, adds it to the graph
  // and gives it the file name through IFileSinkFilter.
  virtual HRESULT STDMETHODCALLTYPE SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** writer,
                                                      IFileSinkFilter** sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter,
                                                  REFIID iid, void** object) = 0;
  virtual HRESULT STDMETHODCALLTYPE RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                                 IBaseFilter* intermediate, IBaseFilter* sink) = 0;
  virtual HRESULT STDMETHODCALLTYPE ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                                  REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                                  WORD stopCookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE AllocCapFile(LPCOLESTR file, DWORDLONG size) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyCaptureFile(LPOLESTR oldFile, LPOLESTR newFile, int allowEscAbort,
                                                    IAMCopyCaptureFileProgress* callback) = 0;
  virtual HRESULT STDMETHODCALLTYPE FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                            const GUID* type, BOOL unconnected, int index, IPin** pin) = 0;
};

struct IAMStreamConfig : IUnknown {
  // Setting a type on a connected pin reconnects it with that type.
  virtual HRESULT STDMETHODCALLTYPE SetFormat(AM_MEDIA_TYPE* type) = 0;
  // The type in use (or the first offered), in task memory.
  virtual HRESULT STDMETHODCALLTYPE GetFormat(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNumberOfCapabilities(int* count, int* size) = 0;
  // `caps` receives a VIDEO_STREAM_CONFIG_CAPS.
  virtual HRESULT STDMETHODCALLTYPE GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

struct IAMCameraControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* dflt,
                                             LONG* capsFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Set(LONG property, LONG value, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(LONG property, LONG* value, LONG* flags) = 0;
};

struct IAMVideoControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCaps(IPin* pin, LONG* flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMode(IPin* pin, LONG mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMode(IPin* pin, LONG* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions,
                                                             LONGLONG* interval) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count,
                                                     LONGLONG** rates) = 0;
};

// Start and stop times of a pin's stream (times of the running graph).
struct IAMStreamControl : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE StartAt(const REFERENCE_TIME* start, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInfo(AM_STREAM_INFO* info) = 0;
};

struct IKsPropertySet : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                                        DWORD dataBytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                                        DWORD dataBytes, DWORD* returned) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuerySupported(REFGUID set, DWORD id, DWORD* support) = 0;
};
#define KSPROPERTY_SUPPORT_GET 1u
#define KSPROPERTY_SUPPORT_SET 2u
