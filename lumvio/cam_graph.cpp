// The camera manager's base graph, preview, photo resolution and still
// capture. Recording (cam_graph_record.cpp) uses the same graph members.
#include "lumvio/cam_graph.h"

#include <initializer_list>
#include <new>

#include "lumvio/graph_helpers.h"
#include "lumvio/trace.h"

namespace {

// A graph that could not be built: a failure, unlike 1, which the graph's
// Run also answers (S_FALSE) when it succeeds.
constexpr HRESULT kGraphNotBuilt = E_FAIL;

LONG Abs(LONG v) { return v < 0 ? -v : v; }

}  // namespace

CCamGraph::CCamGraph(HWND owner) : m_hOwner(owner) {
  // The result is kept because only a successful CoInitializeEx may be balanced by CoUninitialize.
  // S_FALSE, COM already being initialised on this thread, is a success too and needs the
  // balancing call.
  m_bComInitialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

CCamGraph::~CCamGraph() {
  ReleaseGraph();
  delete[] m_pStillSizes;
  delete[] m_pCaptureSizes;
  if (m_bComInitialised) CoUninitialize();
}

// ---------------------------------------------------------------------------
// The base graph.

HRESULT CCamGraph::InitCamera() {
  HRESULT hr = S_OK;
  // Each part is created only when its member is NULL, so a call after a failure resumes at the
  // missing part and a call on a complete graph changes nothing.
  if (!m_pBuilder) {
    hr = CoCreateInstance(CLSID_CaptureGraphBuilder, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                          reinterpret_cast<void**>(&m_pBuilder));
    if (FAILED(hr)) return hr;
  }
  if (!m_pGraph) {
    hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) return hr;
    hr = m_pBuilder->SetFiltergraph(m_pGraph);
    if (FAILED(hr)) {
      // A graph the builder did not accept is dropped again; otherwise the next call would find
      // m_pGraph set and skip SetFiltergraph.
      SafeRelease(m_pGraph);
      return hr;
    }
  }
  if (!m_pCaptureFilter) {
    IBaseFilter* filter = nullptr;
    hr = CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&filter));
    if (FAILED(hr)) return hr;
    // 1 (no camera device) leaves the filter unbound; it is added anyway.
    hr = BindCaptureDevice(filter);
    if (FAILED(hr)) {
      filter->Release();
      return hr;
    }
    hr = m_pGraph->AddFilter(filter, nullptr);
    if (FAILED(hr)) {
      filter->Release();
      return hr;
    }
    // The member is set only after binding and adding have both succeeded, so a non-NULL
    // m_pCaptureFilter sits in m_pGraph; ReleaseGraph relies on that when it removes it.
    m_pCaptureFilter = filter;
    m_dwStatus = CAM_STATUS_STOP;
  }
  return S_OK;
}

HRESULT CCamGraph::ReleaseGraph() {
  // The streams stop first, then the progress reports end while m_pSinkFilter is still held, and
  // only then do the filters leave. Graph and builder go last because the removals need the graph.
  if (m_pMediaControl) m_pMediaControl->Stop();
  DetachProgress();
  for (IBaseFilter** filter : {&m_pVideoEncoder, &m_pAudioEncoder, &m_pAudioCapture, &m_pSinkFilter}) {
    if (*filter && m_pGraph) m_pGraph->RemoveFilter(*filter);
    SafeRelease(*filter);
  }
  SafeRelease(m_pMediaEvent);
  SafeRelease(m_pMediaControl);
  SafeRelease(m_pVideoWindow);
  SafeRelease(m_pFileSink);
  if (m_pCaptureFilter && m_pGraph) m_pGraph->RemoveFilter(m_pCaptureFilter);
  SafeRelease(m_pCaptureFilter);
  SafeRelease(m_pGraph);
  SafeRelease(m_pBuilder);
  m_dwStatus = CAM_STATUS_STOP;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Sizes.

HRESULT CCamGraph::InitResolutions(BOOL capturePin) {
  // References to the chosen pin's list and count, so the code below fills either pair. A list is
  // filled once and outlives ReleaseGraph, which lets later calls return at once.
  CamSize*& list = capturePin ? m_pCaptureSizes : m_pStillSizes;
  int& count = capturePin ? m_nCaptureSizeCount : m_nStillSizeCount;
  if (list) return S_OK;
  if (!m_pBuilder || !m_pCaptureFilter) return kGraphNotBuilt;
  IAMStreamConfig* config = nullptr;
  HRESULT hr = m_pBuilder->FindInterface(capturePin ? &PIN_CATEGORY_CAPTURE : &PIN_CATEGORY_STILL, nullptr,
                                         m_pCaptureFilter, IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
  if (FAILED(hr)) return hr;
  int caps = 0;
  int capsBytes = 0;
  hr = config->GetNumberOfCapabilities(&caps, &capsBytes);
  if (FAILED(hr) || caps < 1) {
    config->Release();
    return FAILED(hr) ? hr : 1;
  }
  // The trailing () zeroes the entries: one whose GetStreamCaps fails stays 0 x 0, so list indices
  // keep matching the pin's capability indices.
  CamSize* sizes = new (std::nothrow) CamSize[static_cast<size_t>(caps)]();
  if (!sizes) {
    config->Release();
    return 1;
  }
  if (capsBytes == sizeof(VIDEO_STREAM_CONFIG_CAPS)) {
    for (int i = 0; i < caps; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS record{};
      if (SUCCEEDED(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&record))))
        sizes[i] = {record.MaxCroppingSize.cx, record.MaxCroppingSize.cy};
      DeleteMediaTypeRecord(type);
    }
  }
  config->Release();
  list = sizes;
  count = caps;
  return S_OK;
}

int CCamGraph::FindResolution(int width, int height, BOOL capturePin) const {
  const CamSize* list = capturePin ? m_pCaptureSizes : m_pStillSizes;
  const int count = capturePin ? m_nCaptureSizeCount : m_nStillSizeCount;
  if (!list) return -1;
  // Signs are ignored: a listed 640 x -480 matches a request for 640 x 480. When the pin lists a
  // size twice, the first entry wins.
  for (int i = 0; i < count; ++i)
    if (Abs(list[i].width) == Abs(width) && Abs(list[i].height) == Abs(height)) return i;
  return -1;
}

HRESULT CCamGraph::SetVideoSize(int width, int height, int fps, BOOL capturePin) {
  const int index = FindResolution(width, height, capturePin);
  if (index < 0) return E_INVALIDARG;
  if (!m_pBuilder || !m_pCaptureFilter) return kGraphNotBuilt;
  const CamSize size = (capturePin ? m_pCaptureSizes : m_pStillSizes)[index];
  IAMStreamConfig* config = nullptr;
  HRESULT hr = m_pBuilder->FindInterface(capturePin ? &PIN_CATEGORY_CAPTURE : &PIN_CATEGORY_STILL, &MEDIATYPE_Video,
                                         m_pCaptureFilter, IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE* type = nullptr;
  hr = config->GetFormat(&type);
  if (SUCCEEDED(hr) && (!type || !type->pbFormat || type->cbFormat < sizeof(VIDEOINFOHEADER))) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
    BITMAPINFOHEADER& h = info->bmiHeader;
    h.biWidth = size.width;
    // For the still pin with colour format 1 the height's sign is flipped, 480 becoming -480,
    // which in a DIB header means rows from the top down. The capture pin keeps the listed sign.
    h.biHeight = !capturePin && m_nColorFormat == 1 ? -size.height : size.height;
    // Rows are padded to whole 32-bit words: 16 bits and width 5 give (80 + 31) / 32 * 4 = 12
    // bytes for 10 bytes of pixels. A 176 x 144 picture at 16 bits takes 352 * 144 = 50688 bytes.
    h.biSizeImage = static_cast<DWORD>((h.biBitCount * size.width + 31) / 32 * 4 * Abs(size.height));
    if (fps > 1) {
      // At 15 frames per second that 50688-byte picture makes 50688 * 15 * 8 = 6082560 bits per
      // second, with a frame time of 666666 units of 100 ns. The photo callers pass 1 and keep the
      // pin's rate.
      info->dwBitRate = h.biSizeImage * static_cast<DWORD>(fps) * 8u;
      info->AvgTimePerFrame = 10000000 / fps;
    }
    hr = config->SetFormat(type);
  }
  DeleteMediaTypeRecord(type);
  config->Release();
  return hr;
}

int CCamGraph::SetResolution(BOOL videoMode, int width, int height) {
  if (videoMode) return 1;
  InitCamera();
  InitResolutions(FALSE);
  // A size the still pin does not offer changes nothing, not even the graph's state.
  const int index = FindResolution(width, height, FALSE);
  if (index < 0) return 0;
  const bool active = m_dwStatus == CAM_STATUS_RUN || m_dwStatus == CAM_STATUS_PAUSE;
  if (active && m_pMediaControl) {
    m_pMediaControl->Stop();
    m_dwStatus = CAM_STATUS_STOP;
  }
  const bool set = SUCCEEDED(SetVideoSize(width, height, 1, FALSE));
  if (set) m_nStillSizeIndex = index;
  // The graph runs again even when the new size was refused, so the preview goes on with the old
  // one; the refusal still shows in the answer.
  if (active && m_pMediaControl) {
    if (FAILED(m_pMediaControl->Run())) return 0;
    m_dwStatus = CAM_STATUS_RUN;
  }
  return set ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Preview.

HRESULT CCamGraph::BuildPhotoBranch() {
  if (m_nStillSizeIndex < 0 || m_nStillSizeIndex >= m_nStillSizeCount) return kGraphNotBuilt;
  const CamSize size = m_pStillSizes[m_nStillSizeIndex];
  // The format is set before RenderStream, since connecting the still pin fixes the media type
  // that StillSizeFits later reads back.
  HRESULT hr = SetVideoSize(size.width, size.height, 1, FALSE);
  if (FAILED(hr)) return hr;
  DeleteFileW(kStillSinkFileName);
  hr = m_pBuilder->SetOutputFileName(&CLSID_StillSink, kStillSinkFileName, &m_pSinkFilter, &m_pFileSink);
  if (FAILED(hr)) return hr;
  return m_pBuilder->RenderStream(&PIN_CATEGORY_STILL, &MEDIATYPE_Video, m_pCaptureFilter, nullptr, m_pSinkFilter);
}

HRESULT CCamGraph::BuildPreviewBranch() {
  SafeRelease(m_pMediaControl);
  HRESULT hr = m_pBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pCaptureFilter, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  if (FAILED(hr)) return hr;
  // This follows RenderStream because the video window needs the rendered preview branch. Its
  // result is not tested, so a failure here does not stop the preview from being built.
  SetPreviewRect();
  return S_OK;
}

HRESULT CCamGraph::RunGraph() {
  // m_pMediaControl must be set: StartPreview comes here only with one kept from a pause or just
  // fetched by BuildPreviewBranch. The window is shown because PausePreview hides it.
  SetVideoWindowVisible(TRUE);
  m_dwStatus = CAM_STATUS_RUN;
  return m_pMediaControl->Run();
}

HRESULT CCamGraph::StartPreview(BOOL stillSink) {
  Trace(u"CCamGraph::StartPreview start");
  if (m_dwStatus == CAM_STATUS_RUN) return 0;
  HRESULT hr = InitCamera();
  if (FAILED(hr)) return hr;
  hr = InitResolutions(FALSE);
  if (hr != S_OK) return FAILED(hr) ? hr : kGraphNotBuilt;
  const bool paused = m_dwStatus == CAM_STATUS_PAUSE;
  if (stillSink) {
    // A paused photo graph still has its sink and branches and is simply run again; building the
    // photo branch twice would ask for a second sink in the same graph.
    if (paused && m_pMediaControl) return RunGraph();
    hr = BuildPhotoBranch();
    if (FAILED(hr)) return hr;
  } else {
    hr = InitResolutions(TRUE);
    if (hr != S_OK) return FAILED(hr) ? hr : kGraphNotBuilt;
  }
  if (!paused || !m_pMediaControl) {
    hr = BuildPreviewBranch();
    if (FAILED(hr)) return hr;
  }
  return RunGraph();
}

HRESULT CCamGraph::SetPreviewRect() {
  if (!m_pGraph) return 1;
  if (!m_pVideoWindow) {
    HRESULT hr = m_pGraph->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&m_pVideoWindow));
    if (FAILED(hr)) return hr;
    // Before the preview branch exists the graph has no window to give an
    // owner; the next call tries again instead of keeping an ownerless one.
    hr = m_pVideoWindow->put_Owner(reinterpret_cast<OAHWND>(m_hOwner));
    if (FAILED(hr)) {
      SafeRelease(m_pVideoWindow);
      return hr;
    }
    m_pVideoWindow->put_WindowStyle(kVideoWindowStyle);
  }
  const RECT& r = m_rcPreview;
  // SetWindowPosition takes a width and a height: a rectangle of 10, 20, 330, 260 is passed on as
  // 10, 20, 320, 240.
  return m_pVideoWindow->SetWindowPosition(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

HRESULT CCamGraph::SetPreviewArea(const RECT* rect) {
  if (!rect) return 1;
  // The rectangle is stored before it is applied: without a graph SetPreviewRect does nothing, and
  // the stored value takes effect when the next graph is built. Hence its result is ignored.
  m_rcPreview = *rect;
  SetPreviewRect();
  return 0;
}

void CCamGraph::SetVideoWindowVisible(BOOL visible) {
  if (m_pVideoWindow) m_pVideoWindow->put_Visible(visible ? OATRUE : OAFALSE);
}

HRESULT CCamGraph::PausePreview() {
  if (m_dwStatus != CAM_STATUS_RUN || !m_pMediaControl) return 0;
  const HRESULT hr = m_pMediaControl->Pause();
  if (FAILED(hr)) return hr;
  SetVideoWindowVisible(FALSE);
  m_dwStatus = CAM_STATUS_PAUSE;
  return hr;
}

HRESULT CCamGraph::StopPreview() {
  const bool complete = m_pMediaControl && m_pVideoWindow;
  if (m_pMediaControl) m_pMediaControl->Stop();
  SetVideoWindowVisible(FALSE);
  ReleaseGraph();
  return complete ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Still capture.

bool CCamGraph::StillSizeFits(const BITMAPINFOHEADER* frameBuffer) {
  IPin* pin = nullptr;
  if (FAILED(m_pBuilder->FindPin(m_pCaptureFilter, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE, 0, &pin)))
    return false;
  AM_MEDIA_TYPE type{};
  const HRESULT hr = pin->ConnectionMediaType(&type);
  pin->Release();
  bool fits = false;
  if (SUCCEEDED(hr) && type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const BITMAPINFOHEADER& h = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
    // For 640 x 480 the rows take (10240 + 31) / 32 * 4 = 1280 bytes and the picture 614400, to
    // which kStillSinkHeaderBytes is added. biSizeImage must reach that sum; a larger value is
    // accepted.
    const DWORD needed =
        static_cast<DWORD>(kStillSinkHeaderBytes) + static_cast<DWORD>((16 * h.biWidth + 31) / 32 * 4 * Abs(h.biHeight));
    fits = h.biBitCount == 16 && frameBuffer->biBitCount == 16 && h.biWidth == frameBuffer->biWidth &&
           Abs(h.biHeight) == Abs(frameBuffer->biHeight) && frameBuffer->biSizeImage >= needed;
  }
  CoTaskMemFree(type.pbFormat);
  if (type.pUnk) type.pUnk->Release();
  return fits;
}

HRESULT CCamGraph::TriggerStill() {
  IPin* pin = nullptr;
  HRESULT hr = m_pBuilder->FindPin(m_pCaptureFilter, PINDIR_OUTPUT, &PIN_CATEGORY_STILL, nullptr, FALSE, 0, &pin);
  if (FAILED(hr)) return hr;
  IAMVideoControl* control = nullptr;
  hr = m_pCaptureFilter->QueryInterface(IID_IAMVideoControl, reinterpret_cast<void**>(&control));
  // The mode is set on the capture filter but names the still pin, so both are needed. Success
  // means only that the trigger was taken; the frame comes later through the sink.
  if (SUCCEEDED(hr)) hr = control->SetMode(pin, VideoControlFlag_Trigger);
  SafeRelease(control);
  pin->Release();
  return hr;
}

HRESULT CCamGraph::CaptureImage(BITMAPINFOHEADER* frameBuffer) {
  Trace(u"CCamGraph::CaptureImage start");
  if (!m_pGraph || !m_pFileSink || !m_pBuilder || !m_pCaptureFilter) return 1;
  if (!frameBuffer || !StillSizeFits(frameBuffer)) return 1;
  IStillSink* sink = nullptr;
  m_pFileSink->QueryInterface(IID_IStillSink, reinterpret_cast<void**>(&sink));
  // Buffer and event are handed to the sink before the trigger, so that a frame arriving at once
  // finds both.
  if (sink) sink->SetParam(kStillSinkParamFrameBuffer, reinterpret_cast<INT_PTR>(frameBuffer));
  HANDLE arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HRESULT hr = arrived ? S_OK : 1;  // without an event nothing is triggered
  if (arrived && sink) sink->SetParam(kStillSinkParamEvent, reinterpret_cast<INT_PTR>(arrived));
  if (SUCCEEDED(hr) && arrived) hr = TriggerStill();
  if (SUCCEEDED(hr) && WaitForSingleObject(arrived, kStillFrameWaitMs) != WAIT_OBJECT_0) hr = 1;
  if (hr != S_OK && sink) {
    // The frame did not come (or was never asked for): the sink forgets
    // the event before it is closed, and the buffer, which the program may
    // reuse at once, before a late frame could land in it.
    BYTE* taken = nullptr;
    sink->SetParam(kStillSinkParamEvent, 0);
    sink->TakeBuffer(&taken);
  }
  if (arrived) CloseHandle(arrived);
  SafeRelease(sink);
  if (hr != S_OK) return hr;
  // With the frame taken the preview halts, and a later StartPreview(TRUE) resumes the same graph.
  // The pause's own result does not change the answer.
  PausePreview();
  return 0;
}

// ---------------------------------------------------------------------------
// Zoom and colour effect.

IAMCameraControl* CCamGraph::CameraControl() {
  // The caller owns the returned reference and must release it. NULL means no capture filter or
  // one without this interface, and the zoom and effect calls then change nothing.
  IAMCameraControl* control = nullptr;
  if (!m_pCaptureFilter) return nullptr;
  m_pCaptureFilter->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void**>(&control));
  return control;
}

int CCamGraph::StepZoom(BOOL up) {
  IAMCameraControl* control = CameraControl();
  if (!control) return m_nCurZoom;
  LONG minimum = 0, maximum = 0, step = 0, dflt = 0, caps = 0, current = 0, flags = 0;
  if (SUCCEEDED(control->GetRange(CameraControl_Zoom, &minimum, &maximum, &step, &dflt, &caps)) &&
      SUCCEEDED(control->Get(CameraControl_Zoom, &current, &flags))) {
    // The step starts from the device's current value, not from m_nCurZoom. With a range of 1 to 4
    // and a step of 1, going up from 4 gives 5, which is refused, and the remembered zoom is
    // returned.
    const LONG next = up ? current + step : current - step;
    if (minimum <= next && next <= maximum &&
        SUCCEEDED(control->Set(CameraControl_Zoom, next, CameraControl_Flags_Manual)))
      m_nCurZoom = static_cast<int>(next);
  }
  control->Release();
  return m_nCurZoom;
}

int CCamGraph::SetZoomValue(int value) {
  IAMCameraControl* control = CameraControl();
  if (!control) return m_nCurZoom;
  LONG minimum = 0, maximum = 0, step = 0, dflt = 0, caps = 0;
  // A value outside the range is refused, not clamped, and m_nCurZoom changes only after Set has
  // succeeded.
  if (SUCCEEDED(control->GetRange(CameraControl_Zoom, &minimum, &maximum, &step, &dflt, &caps)) &&
      minimum <= value && value <= maximum &&
      SUCCEEDED(control->Set(CameraControl_Zoom, value, CameraControl_Flags_Manual)))
    m_nCurZoom = value;
  control->Release();
  return m_nCurZoom;
}

void CCamGraph::SetCurColorEffect(int effect) {
  IAMCameraControl* control = CameraControl();
  if (!control) return;
  constexpr LONG kEffect = CameraControl_Tilt;  // the camera's colour effect
  LONG minimum = 0, maximum = 0, step = 0, dflt = 0, caps = 0, current = 0, flags = 0;
  // Both queries serve as a probe: the effect is set only on a camera that answers them for this
  // property, and the values read are not used further.
  if (SUCCEEDED(control->GetRange(kEffect, &minimum, &maximum, &step, &dflt, &caps)) &&
      SUCCEEDED(control->Get(kEffect, &current, &flags)))
    control->Set(kEffect, effect, CameraControl_Flags_Manual);
  control->Release();
}
