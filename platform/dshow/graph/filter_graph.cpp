/*
 * Keeps the graph's filters in a list, one reference each, and drives them as a unit. Connections
 * are not recorded here: the pins are asked for them whenever filters are removed or the order of
 * a state change is worked out. Pins are joined only while the graph is stopped. One recursive
 * lock guards the list and the state, so public methods can call one another and a filter can call
 * back on the same thread.
 */
#include "platform/dshow/graph/filter_graph.h"

#include <algorithm>
#include <map>
#include <new>

#include "platform/base/wstr.h"
#include "platform/dshow/graph/filter_enum.h"
#include "platform/kernel/kernel.h"

namespace dsg {

namespace {

// Every pin of a filter, each with a reference.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
  std::vector<IPin*> pins;
  IEnumPins* e = nullptr;
  // A filter that cannot list its pins looks the same to the callers as one without pins.
  if (FAILED(filter->EnumPins(&e)) || !e) return pins;
  IPin* pin = nullptr;
  while (e->Next(1, &pin, nullptr) == S_OK) pins.push_back(pin);
  e->Release();
  return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
  for (IPin* p : pins) p->Release();
  pins.clear();
}

// The filters that the output pins of `filter` feed, with a reference each.
std::vector<IBaseFilter*> Downstream(IBaseFilter* filter) {
  std::vector<IBaseFilter*> next;
  std::vector<IPin*> pins = PinsOf(filter);
  for (IPin* pin : pins) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) continue;
    if (FAILED(pin->ConnectedTo(&peer)) || !peer) continue;
    PIN_INFO info{};
    // The reference that QueryPinInfo puts on pFilter passes to the list, so the caller must
    // release each entry. A filter fed by two pins is listed twice, with two references.
    if (SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter) next.push_back(info.pFilter);
    peer->Release();
  }
  ReleaseAll(pins);
  return next;
}

}  // namespace

CUnknown* CFilterGraph::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* graph = new (std::nothrow) CFilterGraph(outer, phr);
  if (!graph && phr) *phr = E_OUTOFMEMORY;
  return graph;
}

CFilterGraph::CFilterGraph(LPUNKNOWN outer, HRESULT* phr)
    : CUnknown(u"Filter graph", outer), m_hEventQueued(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (!m_hEventQueued && phr) *phr = E_OUTOFMEMORY;
}

CFilterGraph::~CFilterGraph() {
  // The filters are stopped in stream order while still connected. Then each RemoveFilter shortens
  // the list by one, which ends the loop.
  Stop();
  while (!m_Filters.empty()) RemoveFilter(m_Filters.back().filter);
  if (m_hEventQueued) CloseHandle(m_hEventQueued);
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  // IGraphBuilder derives from IFilterGraph, so one pointer serves both.
  if (IsEqualIID(iid, IID_IFilterGraph) || IsEqualIID(iid, IID_IGraphBuilder))
    return GetInterface(static_cast<IGraphBuilder*>(this), object);
  if (IsEqualIID(iid, IID_IMediaControl)) return GetInterface(static_cast<IMediaControl*>(this), object);
  if (IsEqualIID(iid, IID_IMediaEvent) || IsEqualIID(iid, IID_IMediaEventEx))
    return GetInterface(static_cast<IMediaEventEx*>(this), object);
  if (IsEqualIID(iid, IID_IMediaEventSink)) return GetInterface(static_cast<IMediaEventSink*>(this), object);
  if (IsEqualIID(iid, IID_IVideoWindow)) return GetInterface(static_cast<IVideoWindow*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// ---------------------------------------------------------------------------
// Filters.

bool CFilterGraph::Contains(IBaseFilter* filter) {
  return std::any_of(m_Filters.begin(), m_Filters.end(), [&](const Entry& e) { return e.filter == filter; });
}

// A NULL or empty name counts as "Filter". A name already in use gets a four-digit number: when
// "Camera" is taken the next is "Camera 0001", then "Camera 0002".
std::u16string CFilterGraph::UniqueName(LPCWSTR wanted) {
  const std::u16string base = wanted && *wanted ? std::u16string(wanted) : std::u16string(u"Filter");
  auto taken = [&](const std::u16string& n) {
    return std::any_of(m_Filters.begin(), m_Filters.end(), [&](const Entry& e) { return e.name == n; });
  };
  if (!taken(base)) return base.substr(0, MAX_FILTER_NAME - 1);
  for (int i = 1;; ++i) {
    // The 6 characters kept free are the space, the four digits and the terminating null.
    std::u16string n = base.substr(0, MAX_FILTER_NAME - 6) + u" ";
    for (int d = 1000; d > 0; d /= 10) n += static_cast<char16_t>(u'0' + (i / d) % 10);
    if (!taken(n)) return n;
  }
}

STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* filter, LPCWSTR name) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  if (Contains(filter)) return E_INVALIDARG;
  const std::u16string unique = UniqueName(name);
  // The filter joins before it is listed or referenced, so one that refuses leaves the graph as it
  // was.
  const HRESULT hr = filter->JoinFilterGraph(static_cast<IGraphBuilder*>(this), unique.c_str());
  if (FAILED(hr)) return hr;
  filter->AddRef();
  m_Filters.push_back({filter, unique});
  // A filter joins in the graph's state.
  if (m_State == State_Paused) filter->Pause();
  if (m_State == State_Running) filter->Run(0);
  // A name that had to be changed is told, as the graph manager does.
  return !name || unique == name ? S_OK : VFW_S_DUPLICATE_NAME;
}

void CFilterGraph::DisconnectPins(IBaseFilter* filter) {
  std::vector<IPin*> pins = PinsOf(filter);
  for (IPin* pin : pins) {
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      // Each end of a connection keeps its own record of it, so both are disconnected. Otherwise
      // the pin of a filter that stays in the graph would go on pointing at this one.
      peer->Disconnect();
      peer->Release();
    }
    pin->Disconnect();
  }
  ReleaseAll(pins);
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* filter) {
  if (!filter) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  auto it = std::find_if(m_Filters.begin(), m_Filters.end(), [&](const Entry& e) { return e.filter == filter; });
  if (it == m_Filters.end()) return VFW_E_NOT_FOUND;
  // Erasing the entry does not drop the graph's reference, which keeps `filter` valid through the
  // steps below. It is released last because it may be the only one left. The filter is stopped
  // before its pins are disconnected.
  m_Filters.erase(it);
  filter->Stop();
  DisconnectPins(filter);
  filter->JoinFilterGraph(nullptr, nullptr);
  filter->Release();
  return S_OK;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters** filters) {
  if (!filters) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  std::vector<IBaseFilter*> list;
  // The list holds plain pointers. The enumerator takes its own references while the lock is still
  // held, so no filter can be removed in between.
  for (const Entry& e : m_Filters) list.push_back(e.filter);
  *filters = CFilterEnum::Create(list);
  return *filters ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR name, IBaseFilter** filter) {
  if (!filter) return E_POINTER;
  *filter = nullptr;
  if (!name) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  for (const Entry& e : m_Filters) {
    // The match is exact, against the name given in AddFilter, which may carry a number the caller
    // did not ask for.
    if (e.name != name) continue;
    e.filter->AddRef();
    *filter = e.filter;
    return S_OK;
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CFilterGraph::AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter** filter) {
  if (filter) *filter = nullptr;
  return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Connections.

STDMETHODIMP CFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* type) {
  if (!out || !in) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  return out->Connect(in, type);
}

STDMETHODIMP CFilterGraph::Connect(IPin* out, IPin* in) {
  const HRESULT hr = ConnectDirect(out, in, nullptr);
  // With no type given, the pins look for a common one themselves. Finding none is reported as a
  // failure to connect, since the caller named no type.
  return hr == VFW_E_NO_ACCEPTABLE_TYPES ? VFW_E_CANNOT_CONNECT : hr;
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  IPin* peer = nullptr;
  if (FAILED(pin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
  PIN_DIRECTION dir;
  pin->QueryDirection(&dir);
  // The caller may pass either end, but Connect has to be called on the output pin.
  IPin* out = dir == PINDIR_OUTPUT ? pin : peer;
  IPin* in = dir == PINDIR_OUTPUT ? peer : pin;
  out->Disconnect();
  in->Disconnect();
  // The type is negotiated anew. If that fails, both pins stay disconnected.
  const HRESULT hr = out->Connect(in, nullptr);
  peer->Release();
  return hr;
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return E_POINTER;
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  return pin->Disconnect();
}

STDMETHODIMP CFilterGraph::Render(IPin* out) {
  if (!out) return E_POINTER;
  IBaseFilter* renderer = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&renderer));
  if (FAILED(hr)) return hr;
  // The graph takes its own reference here, and the one from CoCreateInstance is released at the
  // end, leaving the graph as owner. A second renderer is named "Video Renderer 0001".
  hr = AddFilter(renderer, u"Video Renderer");
  if (SUCCEEDED(hr)) {
    std::vector<IPin*> pins = PinsOf(renderer);
    hr = pins.empty() ? VFW_E_CANNOT_RENDER : Connect(out, pins[0]);
    ReleaseAll(pins);
    // A renderer that could not be connected must not stay behind in the graph. This is also the
    // path when the graph is not stopped, as Connect then fails.
    if (FAILED(hr)) RemoveFilter(renderer);
  }
  renderer->Release();
  return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------------------
// State.

std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() {
  // Depth: the longest path to a renderer. A limit keeps a (faulty) loop
  // of connections from running for ever.
  std::map<IBaseFilter*, size_t> depth;
  for (const Entry& e : m_Filters) depth[e.filter] = 0;
  // A round carries depths at least one connection further upstream, so as many rounds as filters
  // are enough without a loop. For source, encoder, renderer added in that order, round one gives
  // 1, 1, 0, round two gives 2, 1, 0, and round three changes nothing and ends the search.
  for (size_t round = 0; round < m_Filters.size(); ++round) {
    bool changed = false;
    for (const Entry& e : m_Filters) {
      std::vector<IBaseFilter*> next = Downstream(e.filter);
      for (IBaseFilter* n : next) {
        auto it = depth.find(n);
        // A peer that is not in this graph has no depth and is passed over.
        if (it != depth.end() && depth[e.filter] < it->second + 1) {
          depth[e.filter] = it->second + 1;
          changed = true;
        }
        n->Release();
      }
    }
    if (!changed) break;
  }
  std::vector<IBaseFilter*> order;
  for (const Entry& e : m_Filters) order.push_back(e.filter);
  // Filters of equal depth keep the order in which they were added.
  std::stable_sort(order.begin(), order.end(), [&](IBaseFilter* a, IBaseFilter* b) { return depth[a] < depth[b]; });
  return order;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE state) {
  std::vector<IBaseFilter*> order = DownstreamFirst();
  if (state == State_Stopped) std::reverse(order.begin(), order.end());
  HRESULT result = S_OK;
  for (IBaseFilter* f : order) {
    const HRESULT hr = state == State_Stopped ? f->Stop() : state == State_Paused ? f->Pause() : f->Run(0);
    // Only failures are kept, so a success code such as S_FALSE from a filter ends up as S_OK.
    // Stop goes on past a failing filter so that the others are still stopped, while Pause and Run
    // break off at the first failure.
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    if (FAILED(hr) && state != State_Stopped) break;
  }
  if (FAILED(result) && state != State_Stopped) {
    // This nests only once, because a failing Stop does not enter this branch. The caller gets the
    // failure that started it, not the result of stopping.
    ChangeState(State_Stopped);
    m_State = State_Stopped;
    return result;
  }
  m_State = state;
  return result;
}

STDMETHODIMP CFilterGraph::Run() {
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  if (m_State == State_Running) return S_OK;
  // From stopped, every filter is paused before the first one runs. If pausing fails, ChangeState
  // has already stopped the graph again.
  if (m_State == State_Stopped) {
    const HRESULT hr = ChangeState(State_Paused);
    if (FAILED(hr)) return hr;
  }
  return ChangeState(State_Running);
}

STDMETHODIMP CFilterGraph::Pause() {
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  return ChangeState(State_Paused);
}

STDMETHODIMP CFilterGraph::Stop() {
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  return ChangeState(State_Stopped);
}

STDMETHODIMP CFilterGraph::GetState(LONG, OAFilterState* state) {
  if (!state) return E_POINTER;
  // The timeout is not used: a state change holds the lock until it is done, so the answer is
  // never a half-changed state.
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  *state = m_State;
  return S_OK;
}

STDMETHODIMP CFilterGraph::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------
// The renderer's video window.

IVideoWindow* CFilterGraph::RendererWindow() {
  std::lock_guard<std::recursive_mutex> g(m_Lock);
  for (const Entry& e : m_Filters) {
    IVideoWindow* window = nullptr;
    // The reference from QueryInterface goes to the caller and keeps the window valid after the
    // lock is released.
    if (SUCCEEDED(e.filter->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window))) && window)
      return window;
  }
  return nullptr;
}

// Each method listed in the include file becomes a forwarder that looks up the window anew on
// every call, so a renderer added or replaced later is found. The window is called without the
// graph lock.
#define DSG_VW_METHOD(name, params, args)             \
  STDMETHODIMP CFilterGraph::name params {            \
    IVideoWindow* window = RendererWindow();          \
    if (!window) return E_NOINTERFACE;                \
    const HRESULT hr = window->name args;             \
    window->Release();                                \
    return hr;                                        \
  }
#include "platform/dshow/graph/video_window_methods.inc"
#undef DSG_VW_METHOD

}  // namespace dsg
