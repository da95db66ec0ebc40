// The OBEX object: discovery on a thread of its own, reported to the sinks
// advised on its one connection point, and binding to a found device.
#include <chrono>

#include "platform/obex/obex_objects.h"

namespace obx {

namespace {

// How often discovery looks at the radio.
constexpr auto kDiscoveryPeriod = std::chrono::milliseconds(50);

}  // namespace

CObex::CObex(LPUNKNOWN outer) : CUnknown(u"OBEX", outer), m_SinkPoint(this) {}

CObex::~CObex() {
  // The thread uses both maps, so it has to be gone before their references are released. After
  // the join no lock is needed.
  StopDiscovery();
  for (auto& [cookie, sink] : m_Sinks) sink->Release();
  for (auto& [address, seen] : m_Seen) seen.bag->Release();
}

CUnknown* CObex::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* object = new CObex(outer);
  if (phr) *phr = S_OK;
  return object;
}

STDMETHODIMP CObex::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IObex)) return GetInterface(static_cast<IObex*>(this), object);
  if (IsEqualIID(iid, IID_IConnectionPointContainer))
    return GetInterface(static_cast<IConnectionPointContainer*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CObex::Initialize() {
  std::lock_guard<std::mutex> g(m_Lock);
  m_bInitialized = true;
  return S_OK;
}

STDMETHODIMP CObex::Shutdown() {
  // Comes before the lock because StopDiscovery takes m_Lock itself, and a std::mutex can't be
  // locked twice by one thread.
  StopDiscovery();
  std::lock_guard<std::mutex> g(m_Lock);
  m_bInitialized = false;
  return S_OK;
}

STDMETHODIMP CObex::StartDeviceEnum() {
  std::lock_guard<std::mutex> g(m_Lock);
  if (!m_bInitialized) return E_UNEXPECTED;
  // A joinable thread means a round is already running, so a second start succeeds without
  // starting another.
  if (m_Discovery.joinable()) return S_OK;
  // Cleared before the thread exists; a value left from the last stop would end the loop at its
  // first look.
  m_bStop = false;
  m_Discovery = std::thread([this] { DiscoveryLoop(); });
  return S_OK;
}

STDMETHODIMP CObex::StopDeviceEnum() {
  StopDiscovery();
  return S_OK;
}

// Joins the discovery thread; its events are all delivered when this
// returns. Never called from a sink's Notify (that runs on the thread).
void CObex::StopDiscovery() {
  std::thread discovery;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    m_bStop = true;
    // The thread is moved out under the lock and joined after it is given up. The loop needs
    // m_Lock to see m_bStop, so joining with the lock held would deadlock. A second caller finds
    // an empty thread and has nothing to join.
    discovery = std::move(m_Discovery);
  }
  m_Wake.notify_all();
  if (discovery.joinable()) discovery.join();
}

// Each pass reads the radio, works out the changes under m_Lock and reports them with the lock
// free, so that a sink may call Advise or Unadvise from its Notify. Only the first pass of a round
// announces devices already known.
void CObex::DiscoveryLoop() {
  bool first = true;
  for (;;) {
    const pl::RadioState radio = pl::Radio_Read();
    std::vector<Event> events;
    {
      std::lock_guard<std::mutex> g(m_Lock);
      if (m_bStop) return;
      events = Compare(radio, first);
    }
    first = false;
    for (const Event& e : events) {
      Fire(e);
      // Gives back the reference Compare took for this event, whether or not there was a sink to
      // tell.
      e.bag->Release();
    }
    std::unique_lock<std::mutex> g(m_Lock);
    // The predicate is tested under the lock before waiting, so a stop requested during the
    // notifications is seen at once and not after a full period.
    if (m_Wake.wait_for(g, kDiscoveryPeriod, [this] { return m_bStop; })) return;
  }
}

// The changes since the last look: departures first, then arrivals and
// renames. A new round of discovery reports the devices known already as
// arrivals again, with the same objects, so that a departure always names
// the object its arrival did.
std::vector<CObex::Event> CObex::Compare(const pl::RadioState& radio, bool announceAll) {
  // The caller holds m_Lock. Example: with A and B seen, and a radio that now shows B under a new
  // name and C, the events are departure of A, update of B, arrival of C.
  std::vector<Event> events;
  for (auto it = m_Seen.begin(); it != m_Seen.end();) {
    if (pl::Radio_Find(radio, it->first)) {
      ++it;
      continue;
    }
    events.push_back({OE_DEVICE_DEPARTURE, it->second.bag});  // the reference moves to the event
    it = m_Seen.erase(it);
  }
  for (const pl::RemoteDevice& device : radio.devices) {
    auto it = m_Seen.find(device.address);
    if (it == m_Seen.end()) {
      auto* bag = new CDeviceBag(device);
      // A new bag starts with no references. One of these two is for m_Seen, the other for the
      // event.
      bag->NonDelegatingAddRef();
      bag->NonDelegatingAddRef();
      m_Seen[device.address] = {device.name, bag};
      events.push_back({OE_DEVICE_ARRIVAL, bag});
    } else if (it->second.name != device.name) {
      // A bag's name is fixed, so a rename needs a new bag. Clients still holding the old one go
      // on reading the old name from it.
      auto* bag = new CDeviceBag(device);
      bag->NonDelegatingAddRef();
      bag->NonDelegatingAddRef();
      it->second.bag->Release();
      it->second = {device.name, bag};
      events.push_back({OE_DEVICE_UPDATE, bag});
    } else if (announceAll) {
      // m_Seen keeps its own reference, so the event needs another one to release.
      it->second.bag->AddRef();
      events.push_back({OE_DEVICE_ARRIVAL, it->second.bag});
    }
  }
  return events;
}

void CObex::Fire(const Event& event) {
  // The sinks are copied with a reference each, so the list may change while they are being told.
  // A sink added meanwhile hears from the next event on; one removed meanwhile may still get this
  // one.
  std::vector<IObexSink*> sinks;
  {
    std::lock_guard<std::mutex> g(m_Lock);
    for (auto& [cookie, sink] : m_Sinks) {
      sink->AddRef();
      sinks.push_back(sink);
    }
  }
  for (IObexSink* sink : sinks) {
    // The bag is only lent to the sink, which must add a reference to keep it after Notify.
    sink->Notify(event.kind, static_cast<IPropertyBag*>(event.bag), nullptr);
    sink->Release();
  }
}

// Works with any property bag that gives an "Address" string, not just those from discovery.
// Whether the device is in range is not asked here but in Connect.
STDMETHODIMP CObex::BindToDevice(IPropertyBag* device, IObexDevice** bound) {
  if (!bound) return E_POINTER;
  *bound = nullptr;
  if (!device) return E_INVALIDARG;
  VARIANT value;
  VariantInit(&value);
  if (FAILED(device->Read(u"Address", &value, nullptr))) return E_INVALIDARG;
  std::string address;
  // The type is tested first, because bstrVal means something only for VT_BSTR. The result is kept
  // in ok so that the variant is cleared on both outcomes.
  const bool ok = value.vt == VT_BSTR && pl::Radio_NormalizeAddress(value.bstrVal, &address);
  VariantClear(&value);
  if (!ok) return E_INVALIDARG;
  auto* object = new CObexDevice(address);
  return GetInterface(static_cast<IObexDevice*>(object), reinterpret_cast<void**>(bound));
}

STDMETHODIMP CObex::EnumConnectionPoints(IEnumConnectionPoints** points) {
  if (points) *points = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CObex::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!IsEqualIID(iid, IID_IObexSink)) return CONNECT_E_NOCONNECTION;
  *point = &m_SinkPoint;
  m_SinkPoint.AddRef();
  return S_OK;
}

// The point answers for its own identity: IUnknown gives the point, not the OBEX object, although
// both share one reference count.
STDMETHODIMP CObex::CSinkPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IConnectionPoint) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP CObex::CSinkPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = IID_IObexSink;
  return S_OK;
}

STDMETHODIMP CObex::CSinkPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = static_cast<IConnectionPointContainer*>(m_pOwner);
  // The point counts on its owner, so this is the reference that goes with the container pointer
  // handed out.
  AddRef();
  return S_OK;
}

STDMETHODIMP CObex::CSinkPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  IObexSink* obexSink = nullptr;
  // The reference from QueryInterface is the one m_Sinks keeps, until Unadvise or the destructor
  // releases it. The call is made before locking, so the sink's code does not run under m_Lock.
  if (FAILED(sink->QueryInterface(IID_IObexSink, reinterpret_cast<void**>(&obexSink))) || !obexSink)
    return CONNECT_E_CANNOTCONNECT;
  std::lock_guard<std::mutex> g(m_pOwner->m_Lock);
  *cookie = m_pOwner->m_dwNextCookie++;
  m_pOwner->m_Sinks[*cookie] = obexSink;
  return S_OK;
}

// A sink being notified on the discovery thread keeps its own reference
// until its Notify returns.
STDMETHODIMP CObex::CSinkPoint::Unadvise(DWORD cookie) {
  IObexSink* sink = nullptr;
  {
    std::lock_guard<std::mutex> g(m_pOwner->m_Lock);
    auto it = m_pOwner->m_Sinks.find(cookie);
    if (it == m_pOwner->m_Sinks.end()) return CONNECT_E_NOCONNECTION;
    sink = it->second;
    m_pOwner->m_Sinks.erase(it);
  }
  // Released outside the lock, since this may be the last reference and the sink's destruction may
  // run code that calls back into this object.
  sink->Release();
  return S_OK;
}

STDMETHODIMP CObex::CSinkPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;
}

}  // namespace obx
