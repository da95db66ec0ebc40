/*
 * Builds capture graphs on top of a filter graph: it finds pins by direction, category and media
 * type, connects a source through an optional middle filter to a sink, and searches along
 * connected filters for an interface. The pin tests at the top feed FindPin, and rendering,
 * interface search and stream control all pick their pins through it. The graph is the shared
 * state: a caller sets it before first use, or EnsureGraph creates one when a method needs it.
 * References are handed on or released by hand on each path.
 */
#include "platform/dshow/graph/capture_builder.h"

#include <new>

#include "platform/dshow/baseclasses/media_type.h"

namespace dsg {

namespace {

// Filters are not chained deeper than this along one stream.
constexpr int kMaxStreamDepth = 16;

// The look directions travel in the category argument but say where to search, not what a pin is.
// A null category is not a direction.
bool IsLookDirection(const GUID* category) {
  return category && (IsEqualGUID(*category, LOOK_UPSTREAM_ONLY) || IsEqualGUID(*category, LOOK_DOWNSTREAM_ONLY));
}

// Whether the pin is of the category: pins that do not tell theirs are of
// none.
bool PinHasCategory(IPin* pin, const GUID& category) {
  IKsPropertySet* props = nullptr;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))) || !props) return false;
  GUID got{};
  DWORD returned = 0;
  const HRESULT hr = props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &got, sizeof got, &returned);
  props->Release();
  // The size check rejects a property set that succeeds without filling in a whole GUID.
  return SUCCEEDED(hr) && returned == sizeof got && IsEqualGUID(got, category);
}

// Whether the pin carries (or offers) the major type.
bool PinHasType(IPin* pin, const GUID& type) {
  // For a connected pin the agreed type decides alone; the types it could offer are not consulted.
  AM_MEDIA_TYPE connected{};
  if (SUCCEEDED(pin->ConnectionMediaType(&connected))) {
    const bool same = IsEqualGUID(connected.majortype, type);
    FreeMediaType(connected);
    return same;
  }
  IEnumMediaTypes* types = nullptr;
  if (FAILED(pin->EnumMediaTypes(&types)) || !types) return false;
  bool found = false;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  // Fetches one type at a time and deletes each after the comparison, including the one that ends
  // the search.
  while (!found && types->Next(1, &next, &fetched) == S_OK && fetched == 1) {
    found = IsEqualGUID(next->majortype, type);
    DeleteMediaType(next);
  }
  types->Release();
  return found;
}

// A null category or type matches any pin. A look direction also passes the category test, since
// no pin would report it as its category.
bool PinMatches(IPin* pin, PIN_DIRECTION direction, const GUID* category, const GUID* type, BOOL unconnected) {
  PIN_DIRECTION dir;
  if (FAILED(pin->QueryDirection(&dir)) || dir != direction) return false;
  if (unconnected) {
    IPin* peer = nullptr;
    if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
      peer->Release();
      return false;
    }
  }
  if (category && !IsLookDirection(category) && !PinHasCategory(pin, *category)) return false;
  return !type || PinHasType(pin, *type);
}

// Answers the connected pin with a reference for the caller to release, or null when there is
// none.
IPin* Peer(IPin* pin) {
  IPin* peer = nullptr;
  return SUCCEEDED(pin->ConnectedTo(&peer)) ? peer : nullptr;
}

// The reference that QueryPinInfo put into the record passes to the caller.
IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info{};
  return SUCCEEDED(pin->QueryPinInfo(&info)) ? info.pFilter : nullptr;
}

}  // namespace

CUnknown* CCaptureBuilder::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* builder = new (std::nothrow) CCaptureBuilder(outer);
  if (!builder && phr) *phr = E_OUTOFMEMORY;
  return builder;
}

CCaptureBuilder::CCaptureBuilder(LPUNKNOWN outer) : CUnknown(u"Capture graph builder", outer) {}

CCaptureBuilder::~CCaptureBuilder() {
  if (m_pGraph) m_pGraph->Release();
}

STDMETHODIMP CCaptureBuilder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_ICaptureGraphBuilder2))
    return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CCaptureBuilder::SetFiltergraph(IGraphBuilder* graph) {
  if (!graph) return E_POINTER;
  // The graph can be set only once. This also fails after GetFiltergraph, SetOutputFileName or
  // RenderStream has made EnsureGraph create one.
  if (m_pGraph) return E_UNEXPECTED;
  graph->AddRef();
  m_pGraph = graph;
  return S_OK;
}

// Creates the graph on first need; after a failure a later call tries again.
HRESULT CCaptureBuilder::EnsureGraph() {
  if (m_pGraph) return S_OK;
  return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                          reinterpret_cast<void**>(&m_pGraph));
}

STDMETHODIMP CCaptureBuilder::GetFiltergraph(IGraphBuilder** graph) {
  if (!graph) return E_POINTER;
  *graph = nullptr;
  const HRESULT hr = EnsureGraph();
  if (FAILED(hr)) return hr;
  m_pGraph->AddRef();
  *graph = m_pGraph;
  return S_OK;
}

STDMETHODIMP CCaptureBuilder::SetOutputFileName(const GUID* type, LPCOLESTR file, IBaseFilter** writer,
                                                IFileSinkFilter** sink) {
  if (!type || !file || !writer) return E_POINTER;
  *writer = nullptr;
  if (sink) *sink = nullptr;
  HRESULT hr = EnsureGraph();
  if (FAILED(hr)) return hr;
  IBaseFilter* filter = nullptr;
  // The type serves directly as the class id of the writer filter to create.
  hr = CoCreateInstance(*type, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  IFileSinkFilter* fileSink = nullptr;
  hr = filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&fileSink));
  // The name is set before the filter joins the graph, so a refused name leaves the graph
  // unchanged.
  if (SUCCEEDED(hr)) hr = fileSink->SetFileName(file, nullptr);
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(filter, u"File writer");
  if (FAILED(hr)) {
    // fileSink is still null when the filter does not offer IFileSinkFilter.
    if (fileSink) fileSink->Release();
    filter->Release();
    return hr;
  }
  *writer = filter;
  if (sink)
    *sink = fileSink;
  else
    fileSink->Release();
  return S_OK;
}

// The index counts matching pins only, from 0, and the pin found comes with a reference for the
// caller. The source may be a filter or a single pin.
STDMETHODIMP CCaptureBuilder::FindPin(IUnknown* source, PIN_DIRECTION direction, const GUID* category,
                                      const GUID* type, BOOL unconnected, int index, IPin** pin) {
  if (!source || !pin) return E_POINTER;
  *pin = nullptr;
  IPin* asPin = nullptr;
  if (SUCCEEDED(source->QueryInterface(IID_IPin, reinterpret_cast<void**>(&asPin))) && asPin) {
    // A pin given as source is the only candidate, so an index above 0 cannot match. On a match
    // the reference from QueryInterface goes to the caller.
    if (index == 0 && PinMatches(asPin, direction, category, type, unconnected)) {
      *pin = asPin;
      return S_OK;
    }
    asPin->Release();
    return E_FAIL;
  }
  IBaseFilter* filter = nullptr;
  if (FAILED(source->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || !filter) return E_NOINTERFACE;
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  filter->Release();
  if (FAILED(hr) || !pins) return E_FAIL;
  IPin* candidate = nullptr;
  hr = E_FAIL;
  while (pins->Next(1, &candidate, nullptr) == S_OK) {
    // The index goes down only on a match, because && stops before it otherwise. With index 2 the
    // first match sees 2, the second 1, and the third sees 0 and is taken.
    if (PinMatches(candidate, direction, category, type, unconnected) && index-- == 0) {
      *pin = candidate;
      hr = S_OK;
      break;
    }
    candidate->Release();
  }
  pins->Release();
  return hr;
}

// Takes the first free input pin of the filter. It uses m_pGraph unchecked, so the caller must
// have run EnsureGraph first, as RenderStream does.
HRESULT CCaptureBuilder::ConnectTo(IPin* out, IBaseFilter* filter) {
  IPin* in = nullptr;
  HRESULT hr = FindPin(filter, PINDIR_INPUT, nullptr, nullptr, TRUE, 0, &in);
  if (FAILED(hr)) return VFW_E_CANNOT_CONNECT;
  // Connect, unlike ConnectDirect, lets the graph insert further filters between the two pins.
  hr = m_pGraph->Connect(out, in);
  in->Release();
  return hr;
}

// Adds none of the given filters to the graph; the caller does that beforehand.
STDMETHODIMP CCaptureBuilder::RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                                           IBaseFilter* intermediate, IBaseFilter* sink) {
  if (!source) return E_POINTER;
  HRESULT hr = EnsureGraph();
  if (FAILED(hr)) return hr;
  IPin* out = nullptr;
  // Only unconnected pins count, so a second call with the same arguments moves on to the next
  // free matching pin.
  hr = FindPin(source, PINDIR_OUTPUT, category, type, TRUE, 0, &out);
  if (FAILED(hr)) return E_FAIL;
  if (intermediate) {
    hr = ConnectTo(out, intermediate);
    out->Release();
    out = nullptr;
    if (FAILED(hr)) return hr;
    // Category and type select the source pin only; any free output of the middle filter will do
    // here.
    hr = FindPin(intermediate, PINDIR_OUTPUT, nullptr, nullptr, TRUE, 0, &out);
    if (FAILED(hr)) return sink ? E_FAIL : S_OK;  // the intermediate filter ends the stream
  }
  // Without a sink the graph itself chooses the filters that finish the stream.
  hr = sink ? ConnectTo(out, sink) : m_pGraph->Render(out);
  out->Release();
  return hr;
}

// Depth-first search through connected pins: at each step it asks the peer pin, then the peer's
// filter, then what lies beyond that filter. The starting filter itself is not asked.
HRESULT CCaptureBuilder::FindAlongStream(IBaseFilter* filter, bool upstream, REFIID iid, void** object, int depth) {
  // Bounds the recursion, so that a very long chain or a loop of filters ends the branch.
  if (depth > kMaxStreamDepth) return E_NOINTERFACE;
  IEnumPins* pins = nullptr;
  if (FAILED(filter->EnumPins(&pins)) || !pins) return E_NOINTERFACE;
  HRESULT hr = E_NOINTERFACE;
  IPin* pin = nullptr;
  while (FAILED(hr) && pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    // Upstream leaves a filter through its input pins, downstream through its output pins. Peer
    // runs only when the direction fits, so a reference is taken only where it is released below.
    if (SUCCEEDED(pin->QueryDirection(&dir)) && (dir == PINDIR_INPUT) == upstream && (peer = Peer(pin))) {
      if (FAILED(hr = peer->QueryInterface(iid, object))) {
        if (IBaseFilter* next = FilterOf(peer)) {
          hr = next->QueryInterface(iid, object);
          if (FAILED(hr)) hr = FindAlongStream(next, upstream, iid, object, depth + 1);
          next->Release();
        }
      }
      peer->Release();
    }
    pin->Release();
  }
  pins->Release();
  return hr;
}

STDMETHODIMP CCaptureBuilder::FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                            void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!filter) return E_POINTER;
  const bool upstream = category && IsEqualGUID(*category, LOOK_UPSTREAM_ONLY);
  // With a real category the filter itself is skipped, as the caller wants the interface from that
  // stream.
  if ((!category || IsLookDirection(category)) && SUCCEEDED(filter->QueryInterface(iid, object))) return S_OK;
  if (IsLookDirection(category)) return FindAlongStream(filter, upstream, iid, object, 0);
  for (int i = 0;; ++i) {
    IPin* pin = nullptr;
    // Connected pins count here too. Each round enumerates afresh with the next index, and the
    // loop ends when FindPin has no further match.
    if (FAILED(FindPin(filter, PINDIR_OUTPUT, category, type, FALSE, i, &pin))) break;
    HRESULT hr = pin->QueryInterface(iid, object);
    if (FAILED(hr)) {
      if (IPin* peer = Peer(pin)) {
        hr = peer->QueryInterface(iid, object);
        IBaseFilter* next = FAILED(hr) ? FilterOf(peer) : nullptr;
        if (next) {
          hr = next->QueryInterface(iid, object);
          // Depth starts at 1 because the step to this filter was already taken.
          if (FAILED(hr)) hr = FindAlongStream(next, false, iid, object, 1);
          next->Release();
        }
        peer->Release();
      }
    }
    pin->Release();
    if (SUCCEEDED(hr)) return hr;
  }
  // A last walk that ignores the type and follows all connected outputs.
  if (!category && SUCCEEDED(FindAlongStream(filter, false, iid, object, 0))) return S_OK;
  return E_NOINTERFACE;
}

STDMETHODIMP CCaptureBuilder::ControlStream(const GUID* category, const GUID* type, IBaseFilter* filter,
                                            REFERENCE_TIME* start, REFERENCE_TIME* stop, WORD startCookie,
                                            WORD stopCookie) {
  std::vector<IBaseFilter*> filters;
  if (filter) {
    // Matches the reference that the enumerator gives in the other branch, so the loop below can
    // release each filter alike.
    filter->AddRef();
    filters.push_back(filter);
  } else {
    // No graph is created here, since a new one would hold no filters to control.
    if (!m_pGraph) return E_FAIL;
    IEnumFilters* all = nullptr;
    if (FAILED(m_pGraph->EnumFilters(&all)) || !all) return E_FAIL;
    IBaseFilter* f = nullptr;
    while (all->Next(1, &f, nullptr) == S_OK) filters.push_back(f);
    all->Release();
  }
  // Stays E_FAIL when no matching pin offers IAMStreamControl.
  HRESULT result = E_FAIL;
  for (IBaseFilter* f : filters) {
    for (int i = 0;; ++i) {
      IPin* pin = nullptr;
      if (FAILED(FindPin(f, PINDIR_OUTPUT, category, type, FALSE, i, &pin))) break;
      IAMStreamControl* control = nullptr;
      if (SUCCEEDED(pin->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control))) && control) {
        HRESULT hr = control->StartAt(start, startCookie);
        // The stop is set only after the start was accepted.
        if (SUCCEEDED(hr)) hr = control->StopAt(stop, FALSE, stopCookie);
        if (FAILED(result) || FAILED(hr)) result = hr;
        control->Release();
      }
      pin->Release();
    }
    f->Release();
  }
  return result;
}

}  // namespace dsg
