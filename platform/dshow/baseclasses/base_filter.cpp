/*
 * The filter turns graph commands into calls on its pins and records the outcome in m_State. Each
 * state change walks GetPinCount and GetPin under the filter lock, passes over missing and
 * unconnected pins, and stores the new state last. Joining a graph stores a copy of the name and
 * plain pointers to the graph and its event sink, and NotifyEvent later sends through that sink
 * without the lock. Interfaces handed to callers carry a reference that the caller releases.
 */
#include "platform/dshow/baseclasses/base_filter.h"

#include <new>

#include "platform/base/wstr.h"
#include "platform/dshow/baseclasses/base_pin.h"
#include "platform/dshow/baseclasses/enum_pins.h"

namespace {

// Copies at most outChars - 1 characters and always terminates, so outChars must be at least 1.
// With room for 4, "abcde" becomes "abc"; a null name becomes an empty string.
void CopyName(const WCHAR* name, WCHAR* out, size_t outChars) {
  size_t n = 0;
  if (name) {
    for (; name[n] && n + 1 < outChars; ++n) out[n] = name[n];
  }
  out[n] = 0;
}

}  // namespace

CBaseFilter::CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID classId)
    : CUnknown(name, outer), m_clsid(classId), m_pLock(lock) {}

CBaseFilter::CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID classId, HRESULT*)
    : CBaseFilter(name, outer, lock, classId) {}

// Releases only what the filter owns: the name copy and the clock. The graph and its sink were
// stored without a reference.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IMediaFilter and IPersist are bases of IBaseFilter in a single line, so one pointer serves all
  // three.
  if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IPersist))
    return GetInterface(static_cast<IBaseFilter*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* classId) {
  if (!classId) return E_POINTER;
  *classId = m_clsid;
  return S_OK;
}

// A failing pin does not end the walk: every connected pin is told to stop, the state becomes
// stopped, and the first failure is the one returned.
STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock lock(m_pLock);
  HRESULT result = S_OK;
  if (m_State != State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Inactive();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
  }
  m_State = State_Stopped;
  return result;
}

// Pins are activated only when coming from stopped. From running they are already active, so only
// the state changes.
STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock lock(m_pLock);
  if (m_State == State_Stopped) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Active();
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Paused;
  return S_OK;
}

// The start time is stored before any pin runs. A second Run while running updates that time but
// does not call the pins again.
STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  m_tStart = start;
  if (m_State == State_Stopped) {
    // Pause takes the same lock again on this thread, so the filter lock must allow nested entry.
    const HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
      CBasePin* pin = GetPin(i);
      if (!pin || !pin->IsConnected()) continue;
      const HRESULT hr = pin->Run(start);
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Answers at once from the atomic state; the timeout is ignored because state changes here finish
// within their own call.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  *state = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(m_pLock);
  // The new clock gains its reference before the old one loses its own, so setting the same clock
  // again cannot destroy it in between.
  if (clock) clock->AddRef();
  if (m_pClock) m_pClock->Release();
  m_pClock = clock;
  return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  CAutoLock lock(m_pLock);
  *clock = m_pClock;
  if (m_pClock) m_pClock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** pins) {
  if (!pins) return E_POINTER;
  auto* e = new (std::nothrow) CEnumPins(this, nullptr);
  if (!e) {
    *pins = nullptr;
    return E_OUTOFMEMORY;
  }
  // This reference is the caller's; releasing it ends the enumerator.
  e->AddRef();
  *pins = e;
  return S_OK;
}

// Names are compared exactly, including case, and the first match wins. The reference added to a
// CBasePin is counted on its filter.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!pin) return E_POINTER;
  *pin = nullptr;
  if (!id) return E_POINTER;
  CAutoLock lock(m_pLock);
  const int count = GetPinCount();
  for (int i = 0; i < count; ++i) {
    CBasePin* candidate = GetPin(i);
    if (!candidate || wcscmp(candidate->Name(), id) != 0) continue;
    candidate->AddRef();
    *pin = candidate;
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  CAutoLock lock(m_pLock);
  CopyName(m_pName, info->achName, MAX_FILTER_NAME);
  info->pGraph = m_pGraph;
  // The caller gets its own reference on the graph and must release it, even though the filter
  // holds none.
  if (m_pGraph) m_pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CAutoLock lock(m_pLock);
  WCHAR* copy = nullptr;
  if (name) {
    const size_t length = wcslen(name);
    // The copy is made before any member changes, so running out of memory leaves the old name and
    // graph in place.
    copy = new (std::nothrow) WCHAR[length + 1];
    if (!copy) return E_OUTOFMEMORY;
    CopyName(name, copy, length + 1);
  }
  delete[] m_pName;
  m_pName = copy;
  m_pGraph = graph;
  // The graph owns the filter: keeping a reference on the graph or its
  // event sink would keep both alive for ever.
  IMediaEventSink* sink = nullptr;
  if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink)
    sink->Release();
  else
    sink = nullptr;
  m_pSink = sink;
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* vendorInfo) {
  if (vendorInfo) *vendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2) {
  // Read once into a local, so the null test and the call use the same pointer even if the filter
  // leaves the graph meanwhile.
  IMediaEventSink* sink = m_pSink;
  if (!sink) return E_NOTIMPL;
  // The cast picks the IBaseFilter part of the object, whose address can differ from that of the
  // CBaseFilter itself. The caller's second parameter is replaced.
  if (eventCode == EC_COMPLETE) param2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  return sink->Notify(eventCode, param1, param2);
}
