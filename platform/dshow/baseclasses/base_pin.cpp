/*
 * Connect starts on one pin, picks candidate media types and tries each through AttemptConnection,
 * which calls ReceiveConnection on the other pin. Both sides then go through the same hooks in
 * order: CheckConnect, CheckMediaType, SetMediaType, CompleteConnect, with BreakConnect undoing a
 * failed try or a later disconnection. Each connected pin holds a reference on its peer in
 * m_Connected, which also serves as the test for being connected. Connecting and disconnecting
 * need a stopped filter and run under the pin's lock. The hooks at the end are defaults for
 * derived pins to replace.
 */
#include "platform/dshow/baseclasses/base_pin.h"

#include <cstring>
#include <new>

#include "platform/base/wstr.h"
#include "platform/dshow/baseclasses/enum_pins.h"

namespace {

// Cuts the name to MAX_PIN_NAME - 1 characters and always terminates it; a null name becomes
// empty.
void CopyPinName(LPCWSTR name, WCHAR* out) {
  size_t n = 0;
  if (name) {
    for (; name[n] && n + 1 < MAX_PIN_NAME; ++n) out[n] = name[n];
  }
  out[n] = 0;
}

// A type that the checking side refuses without an error of its own is
// reported as not accepted.
HRESULT RefusalResult(HRESULT checked) { return SUCCEEDED(checked) ? VFW_E_TYPE_NOT_ACCEPTED : checked; }

}  // namespace

CBasePin::CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT*, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_dir(direction), m_pLock(lock), m_pFilter(filter) {
  CopyPinName(pinName, m_pName);
}

CBasePin::~CBasePin() {
  if (m_Connected) m_Connected->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPin)) return GetInterface(static_cast<IPin*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A pin has no count of its own: references on it keep its filter alive, and the pin must live as
// long as the filter does.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// A null type means that the pins choose freely; a given type may be complete or leave parts open,
// and is treated as a filter on the candidates.
STDMETHODIMP CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) {
  if (!receivePin) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (!type) {
    const CMediaType open;  // no major type, subtype or format: any type will do
    return AgreeMediaType(receivePin, &open);
  }
  const CMediaType wanted(*type);
  return AgreeMediaType(receivePin, &wanted);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const CMediaType* partial) {
  // A complete type leaves nothing to choose, so it gets a single attempt and its error is
  // returned as it is.
  if (!partial->IsPartiallySpecified()) return AttemptConnection(receivePin, partial);
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  // The receiving pin's preferences first, then this pin's own.
  for (int side = 0; side < 2; ++side) {
    IEnumMediaTypes* types = nullptr;
    const HRESULT hr = side == 0 ? receivePin->EnumMediaTypes(&types) : EnumMediaTypes(&types);
    if (FAILED(hr) || !types) continue;
    const HRESULT tried = TryMediaTypes(receivePin, partial, types);
    types->Release();
    if (SUCCEEDED(tried)) return S_OK;
    // A real refusal is more telling than an empty list, so the general error does not replace it.
    // If the receiver's types fail with one error and this pin offers no match, the first error is
    // still returned.
    if (tried != VFW_E_NO_ACCEPTABLE_TYPES) last = tried;
  }
  return last;
}

// Tries the matching candidates in the enumerator's order until one connects. If none does, the
// error of the last attempt is returned, or VFW_E_NO_ACCEPTABLE_TYPES if nothing matched.
HRESULT CBasePin::TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types) {
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &next, &fetched) != S_OK || fetched != 1) return last;
    CMediaType candidate(*next);
    // The candidate has its own copy, so the enumerator's allocation can go before the attempt,
    // and every way out of the loop is spared the cleanup.
    DeleteMediaType(next);
    if (!candidate.MatchesPartial(partial)) continue;
    const HRESULT hr = AttemptConnection(receivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    last = hr;
  }
}

// Makes one full attempt with one type and leaves the pin unconnected if it fails, so that
// TryMediaTypes can go on with the next.
HRESULT CBasePin::AttemptConnection(IPin* receivePin, const CMediaType* type) {
  HRESULT hr = CheckConnect(receivePin);
  if (FAILED(hr)) {
    // BreakConnect runs even after a failed check, so that an override can drop whatever its
    // CheckConnect picked up. It may therefore be called without CompleteConnect having run.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(type);
  // Compared with S_OK because S_FALSE is also a refusal; RefusalResult turns it into an error
  // that callers can detect.
  if (hr != S_OK) {
    BreakConnect();
    return RefusalResult(hr);
  }
  // Set before SetMediaType and CompleteConnect, so that overrides of these already see the peer.
  m_Connected = receivePin;
  m_Connected->AddRef();
  hr = SetMediaType(type);
  if (SUCCEEDED(hr)) hr = receivePin->ReceiveConnection(this, type);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(receivePin);
    if (SUCCEEDED(hr)) return S_OK;
    // The receiver has accepted by now and holds a reference on this pin, so it must be told to
    // let go. When ReceiveConnection itself failed, there is no such connection to undo.
    receivePin->Disconnect();
  }
  m_Connected->Release();
  m_Connected = nullptr;
  BreakConnect();
  return hr;
}

// The passive half of a connection, run under this pin's own lock while the connecting pin still
// holds its lock. It does not call back to connect the other side; the connector finishes with its
// own CompleteConnect.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (m_Connected) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  // Works on its own copy, so the hooks get a CMediaType and the caller keeps its structure.
  const CMediaType offered(*type);
  hr = CheckMediaType(&offered);
  if (hr != S_OK) {
    BreakConnect();
    return RefusalResult(hr);
  }
  m_Connected = connector;
  m_Connected->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) {
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
  }
  return S_OK;
}

// Ends this side only. The peer keeps its own reference until its Disconnect is called too.
STDMETHODIMP CBasePin::Disconnect() {
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// BreakConnect comes first, while m_Connected is still valid for an override to use. If it fails,
// the connection stays; a pin that was not connected answers S_FALSE, which is not an error.
HRESULT CBasePin::DisconnectInternal() {
  if (!m_Connected) return S_FALSE;
  const HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected->Release();
  m_Connected = nullptr;
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  CAutoLock lock(m_pLock);
  *pin = m_Connected;
  if (!m_Connected) return VFW_E_NOT_CONNECTED;
  m_Connected->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!m_Connected) {
    // Clearing the structure leaves null pointers in it, so a caller that frees the type
    // regardless has nothing to free.
    std::memset(type, 0, sizeof(*type));
    return VFW_E_NOT_CONNECTED;
  }
  return CopyMediaType(type, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = m_pFilter;
  // The reference on the filter belongs to the caller, who must release it.
  m_pFilter->AddRef();
  info->dir = m_dir;
  CopyPinName(m_pName, info->achName);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = m_dir;
  return S_OK;
}

// The string includes its terminator and comes from CoTaskMemAlloc, so the caller frees it with
// CoTaskMemFree.
STDMETHODIMP CBasePin::QueryId(LPWSTR* id) {
  if (!id) return E_POINTER;
  const size_t bytes = (wcslen(m_pName) + 1) * sizeof(WCHAR);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*id) return E_OUTOFMEMORY;
  std::memcpy(*id, m_pName, bytes);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  const CMediaType asked(*type);
  // Every refusal becomes S_FALSE, including error codes from CheckMediaType, since the question
  // was only yes or no.
  return CheckMediaType(&asked) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  auto* e = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  if (!e) {
    *types = nullptr;
    return E_OUTOFMEMORY;
  }
  e->AddRef();
  *types = e;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  m_tStart = start;
  m_tStop = stop;
  m_dRate = rate;
  return S_OK;
}

// By default a pin offers no types of its own. The answer is a success code, so callers must
// compare with S_OK before they use the type.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::SetMediaType(const CMediaType* type) { return m_mt.Set(*type); }

// Data flows from an output to an input, so a peer with this pin's own direction is refused. An
// override that adds checks should keep this one.
HRESULT CBasePin::CheckConnect(IPin* pin) {
  PIN_DIRECTION other;
  const HRESULT hr = pin->QueryDirection(&other);
  if (FAILED(hr)) return hr;
  return other == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// An override must cope with being called for a connection that was only partly made, and a
// failure from it makes DisconnectInternal keep the connection.
HRESULT CBasePin::BreakConnect() { return S_OK; }

// CBaseFilter calls Active when it leaves the stopped state, Run when it starts running and
// Inactive when it stops, and only on connected pins.
HRESULT CBasePin::Active() { return S_OK; }

HRESULT CBasePin::Inactive() { return S_OK; }

HRESULT CBasePin::Run(REFERENCE_TIME) { return S_OK; }
