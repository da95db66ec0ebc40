/*
 * Binds the filter to the camera, starts and ends its streaming thread, and answers the camera
 * control and still trigger interfaces. Load has to succeed before Pause or Run is accepted; Pause
 * from the stopped state starts the thread, and Stop or the destructor joins it. m_Lock covers the
 * filter's state, while m_StreamLock covers what the thread shares: the quit flag, controls, still
 * due time and run start. Where both are held, m_Lock is taken first. m_Wake is notified after a
 * quit, a run or a trigger.
 */
#include "platform/dshow/camera/capture_filter.h"

#include <new>

#include "platform/dshow/camera/camera_driver.h"
#include "platform/kernel/clock.h"

namespace cam {

namespace {

constexpr WCHAR kBindProperty[] = u"VCapName";

// Range of a camera control: minimum, maximum, step, default.
struct Range {
  LONG minimum, maximum, step, dflt;
};

// GetRange, Set and Get all ask here, so they agree on which properties exist. False means an
// unsupported property and leaves `range` untouched.
bool ControlRange(LONG property, Range* range) {
  if (property == CameraControl_Zoom) {
    *range = {pl::kCameraMinZoom, pl::kCameraMaxZoom, 1, pl::kCameraMinZoom};
    return true;
  }
  if (property == kEffectProperty) {
    *range = {0, pl::kCameraEffectCount - 1, 1, 0};
    return true;
  }
  return false;
}

}  // namespace

// The nothrow form gives null instead of an exception, which becomes E_OUTOFMEMORY. `phr` may be
// null and is not written on success.
CUnknown* CCaptureFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CCaptureFilter(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

// The pins share the filter's lock. Each has its own size list, whose order decides which size is
// offered first.
CCaptureFilter::CCaptureFilter(LPUNKNOWN outer)
    : CBaseFilter(u"Video capture", outer, &m_Lock, CLSID_VideoCapture),
      m_Capture(this, &m_Lock, u"Capture", PIN_CATEGORY_CAPTURE, VideoSizes()),
      m_Preview(this, &m_Lock, u"Preview", PIN_CATEGORY_PREVIEW, PreviewSizes()),
      m_Still(this, &m_Lock, u"Still", PIN_CATEGORY_STILL, StillSizes()) {}

// The thread uses the members, so it must end before they are destroyed; destroying a joinable
// std::thread would also terminate the process.
CCaptureFilter::~CCaptureFilter() { StopStreaming(); }

// The casts matter: with several base interfaces, each has its own address inside the object, and
// the caller must get the one it asked for.
STDMETHODIMP CCaptureFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPersistPropertyBag)) return GetInterface(static_cast<IPersistPropertyBag*>(this), object);
  if (IsEqualIID(iid, IID_IAMCameraControl)) return GetInterface(static_cast<IAMCameraControl*>(this), object);
  if (IsEqualIID(iid, IID_IAMVideoControl)) return GetInterface(static_cast<IAMVideoControl*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CCaptureFilter::GetPin(int n) {
  switch (n) {
    case kCapturePin:
      return &m_Capture;
    case kPreviewPin:
      return &m_Preview;
    case kStillPin:
      return &m_Still;
    default:
      return nullptr;
  }
}

// Only addresses are compared and `pin` is never dereferenced, so null or another filter's pin
// gives -1. The cast brings both sides to the IPin address, which may differ from that of the pin
// object.
int CCaptureFilter::PinIndexOf(IPin* pin) {
  for (int i = 0; i < kPinCount; ++i)
    if (pin && static_cast<IPin*>(GetPin(i)) == pin) return i;
  return -1;
}

// ---------------------------------------------------------------------------
// Binding.

STDMETHODIMP CCaptureFilter::Load(IPropertyBag* bag, IErrorLog* log) {
  if (!bag) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  VARIANT name;
  VariantInit(&name);
  HRESULT hr = bag->Read(kBindProperty, &name, log);
  // The type is checked before bstrVal is read, because the members of a VARIANT share storage.
  if (SUCCEEDED(hr) && name.vt != VT_BSTR) hr = E_INVALIDARG;
  if (SUCCEEDED(hr)) {
    hr = pl::Camera_IsDevice(name.bstrVal) ? S_OK : VFW_E_NO_CAPTURE_HARDWARE;
    // A name that is not the present camera unbinds the filter, while a failed read or a wrong
    // type leaves the earlier binding as it was.
    m_bBound = SUCCEEDED(hr);
  }
  VariantClear(&name);
  return hr;
}

STDMETHODIMP CCaptureFilter::Save(IPropertyBag*, BOOL, BOOL) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// State.

STDMETHODIMP CCaptureFilter::Pause() {
  CAutoLock lock(&m_Lock);
  if (!m_bBound) return VFW_E_NO_CAPTURE_HARDWARE;
  // Taken before the base call, which changes the state. A pause from running finds the thread
  // already there and must not restart it.
  const bool starting = IsStopped();
  const HRESULT hr = CBaseFilter::Pause();
  if (SUCCEEDED(hr) && starting) StartStreaming();
  return hr;
}

STDMETHODIMP CCaptureFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&m_Lock);
  if (!m_bBound) return VFW_E_NO_CAPTURE_HARDWARE;
  {
    std::lock_guard<std::mutex> g(m_StreamLock);
    // Only the move into running sets stream time 0; a repeated Run keeps the first start time.
    if (m_State != State_Running) m_RunStartMs = pl::Clock_NowMs();
  }
  const HRESULT hr = CBaseFilter::Run(start);
  m_Wake.notify_all();
  return hr;
}

STDMETHODIMP CCaptureFilter::Stop() {
  HRESULT hr;
  {
    CAutoLock lock(&m_Lock);
    {
      // Quit is set under the lock before the wake, so the thread cannot miss it. An armed still
      // is dropped here and does not carry over into the next run.
      std::lock_guard<std::mutex> g(m_StreamLock);
      m_bQuit = true;
      m_StillDueMs.reset();
    }
    m_Wake.notify_all();
    // Decommitting wakes the thread if it waits for a sample.
    hr = CBaseFilter::Stop();
  }
  // The join waits until m_Lock is released, so the thread can finish even if it is waiting for
  // that lock.
  StopStreaming();
  return hr;
}

void CCaptureFilter::StartStreaming() {
  // Assigning to a joinable std::thread terminates the process, so any earlier thread is joined
  // first. That call sets m_bQuit, which must be cleared again before the new thread starts.
  StopStreaming();
  {
    std::lock_guard<std::mutex> g(m_StreamLock);
    m_bQuit = false;
  }
  m_Thread = std::thread([this] { StreamLoop(); });
}

void CCaptureFilter::StopStreaming() {
  {
    std::lock_guard<std::mutex> g(m_StreamLock);
    m_bQuit = true;
  }
  m_Wake.notify_all();
  // Does nothing when no thread exists, so repeated calls are harmless. A thread cannot join
  // itself, so a call from the streaming thread only leaves the quit flag set.
  if (m_Thread.joinable() && m_Thread.get_id() != std::this_thread::get_id()) m_Thread.join();
}

// ---------------------------------------------------------------------------
// Camera controls.

STDMETHODIMP CCaptureFilter::GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* dflt,
                                      LONG* capsFlags) {
  if (!minimum || !maximum || !step || !dflt || !capsFlags) return E_POINTER;
  Range r{};
  if (!ControlRange(property, &r)) return E_PROP_ID_UNSUPPORTED;
  *minimum = r.minimum;
  *maximum = r.maximum;
  *step = r.step;
  *dflt = r.dflt;
  *capsFlags = CameraControl_Flags_Manual;
  return S_OK;
}

STDMETHODIMP CCaptureFilter::Set(LONG property, LONG value, LONG flags) {
  Range r{};
  if (!ControlRange(property, &r)) return E_PROP_ID_UNSUPPORTED;
  // The flags must be exactly manual, so automatic control is refused. The range check keeps the
  // stored values within what Camera_Render accepts.
  if (flags != CameraControl_Flags_Manual || value < r.minimum || value > r.maximum) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(m_StreamLock);
  (property == CameraControl_Zoom ? m_Controls.zoom : m_Controls.effect) = static_cast<int>(value);
  return S_OK;
}

STDMETHODIMP CCaptureFilter::Get(LONG property, LONG* value, LONG* flags) {
  if (!value || !flags) return E_POINTER;
  Range r{};
  if (!ControlRange(property, &r)) return E_PROP_ID_UNSUPPORTED;
  std::lock_guard<std::mutex> g(m_StreamLock);
  *value = property == CameraControl_Zoom ? m_Controls.zoom : m_Controls.effect;
  *flags = CameraControl_Flags_Manual;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Video control.

STDMETHODIMP CCaptureFilter::GetCaps(IPin* pin, LONG* flags) {
  if (!pin || !flags) return E_POINTER;
  const int index = PinIndexOf(pin);
  if (index < 0) return E_INVALIDARG;
  *flags = index == kStillPin ? VideoControlFlag_Trigger : 0;
  return S_OK;
}

// A trigger arms one still frame, due after the device's still delay; a
// withheld still is accepted and never sent.
STDMETHODIMP CCaptureFilter::SetMode(IPin* pin, LONG mode) {
  if (!pin) return E_POINTER;
  const int index = PinIndexOf(pin);
  if (index < 0) return E_INVALIDARG;
  // Mode 0 is accepted on each of the filter's pins but changes nothing; it does not cancel a
  // still already armed.
  if (mode == 0) return S_OK;
  if (index != kStillPin || mode != VideoControlFlag_Trigger) return E_INVALIDARG;
  if (!m_Still.IsConnected()) return VFW_E_NOT_CONNECTED;
  if (m_State != State_Running) return VFW_E_NOT_RUNNING;
  const pl::CameraSettings settings = pl::Camera_ReadSettings();
  if (settings.stillWithheld) return S_OK;
  {
    std::lock_guard<std::mutex> g(m_StreamLock);
    // This is one slot, not a queue: another trigger while a still is pending replaces its due
    // time. At 5000 ms with a delay of 250, the still is due at 5250.
    m_StillDueMs = pl::Clock_NowMs() + settings.stillDelayMs;
  }
  m_Wake.notify_all();
  return S_OK;
}

// A trigger is a single event, not a lasting mode, so this reports 0 even while a still is armed.
STDMETHODIMP CCaptureFilter::GetMode(IPin* pin, LONG* mode) {
  if (!pin || !mode) return E_POINTER;
  if (PinIndexOf(pin) < 0) return E_INVALIDARG;
  *mode = 0;
  return S_OK;
}

STDMETHODIMP CCaptureFilter::GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) {
  if (!pin || !interval) return E_POINTER;
  if (PinIndexOf(pin) < 0) return E_INVALIDARG;
  *interval = kFrameInterval;
  return S_OK;
}

STDMETHODIMP CCaptureFilter::GetMaxAvailableFrameRate(IPin* pin, LONG, SIZE, LONGLONG* interval) {
  return GetCurrentActualFrameRate(pin, interval);
}

STDMETHODIMP CCaptureFilter::GetFrameRateList(IPin* pin, LONG, SIZE, LONG* count, LONGLONG** rates) {
  if (!pin || !count) return E_POINTER;
  if (PinIndexOf(pin) < 0) return E_INVALIDARG;
  *count = 1;
  // A null `rates` asks for the count alone. Otherwise the caller owns the array and frees it with
  // CoTaskMemFree.
  if (!rates) return S_OK;
  *rates = static_cast<LONGLONG*>(CoTaskMemAlloc(sizeof(LONGLONG)));
  if (!*rates) return E_OUTOFMEMORY;
  **rates = kFrameInterval;
  return S_OK;
}

}  // namespace cam
