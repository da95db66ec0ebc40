/*
 * Walks a filter's pins and a pin's media types by index, with a position and a version noted at
 * the start. Next, Skip and Clone first compare that version with the owner's current one and
 * refuse to go on when it differs; Reset takes the new version and starts over. Each enumerator
 * holds a reference on its owner, and deletes itself when its own count falls to zero. New
 * enumerators start at zero, so the creator must call AddRef.
 */
#include "platform/dshow/baseclasses/enum_pins.h"

#include <new>

#include "platform/dshow/baseclasses/base_filter.h"
#include "platform/dshow/baseclasses/base_pin.h"
#include "platform/dshow/baseclasses/media_type.h"
#include "platform/kernel/kernel.h"

namespace {

// Next without `fetched` may only ask for one item.
bool FetchAllowed(ULONG count, const ULONG* fetched) { return fetched || count == 1; }

// Asking for 4 and getting 3 stores 3 and gives S_FALSE; asking for 0 gives S_OK.
HRESULT CountResult(ULONG got, ULONG asked, ULONG* fetched) {
  if (fetched) *fetched = got;
  return got == asked ? S_OK : S_FALSE;
}

}  // namespace

// A copy takes over the version along with the position, so it goes out of sync at the same change
// as its source.
CEnumPins::CEnumPins(CBaseFilter* filter, const CEnumPins* position)
    : m_pFilter(filter),
      m_Position(position ? position->m_Position : 0),
      m_Version(position ? position->m_Version : filter->GetPinVersion()) {
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IEnumPins) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IEnumPins*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool CEnumPins::OutOfSync() const { return m_Version != m_pFilter->GetPinVersion(); }

STDMETHODIMP CEnumPins::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (!pins) return E_POINTER;
  if (!FetchAllowed(count, fetched)) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  const int total = m_pFilter->GetPinCount();
  while (got < count && m_Position < total) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    // A position without a pin is passed over and does not count as fetched, so the loop may still
    // fill `count` from later positions.
    if (!pin) continue;
    pin->AddRef();
    pins[got++] = pin;
  }
  return CountResult(got, count, fetched);
}

STDMETHODIMP CEnumPins::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // With 5 pins and the position at 3, left is 2: Skip(2) moves to 5 and returns S_OK, while
  // Skip(4) also stops at 5 but returns S_FALSE. A position past the end counts as nothing left,
  // which keeps the cast to ULONG from turning a negative number into a huge one.
  const int left = m_pFilter->GetPinCount() - m_Position;
  if (count > static_cast<ULONG>(left > 0 ? left : 0)) {
    m_Position += left > 0 ? left : 0;
    return S_FALSE;
  }
  m_Position += static_cast<int>(count);
  return S_OK;
}

// Taking the current version is what makes an out-of-sync enumerator usable again.
STDMETHODIMP CEnumPins::Reset() {
  m_Position = 0;
  m_Version = m_pFilter->GetPinVersion();
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  auto* e = new (std::nothrow) CEnumPins(m_pFilter, this);
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  *copy = e;
  return S_OK;
}

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* position)
    : m_pPin(pin),
      m_Position(position ? position->m_Position : 0),
      m_Version(position ? position->m_Version : pin->GetMediaTypeVersion()) {
  // Pins count on their filter, so this reference keeps the filter alive along with the pin.
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IEnumMediaTypes) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IEnumMediaTypes*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

bool CEnumMediaTypes::OutOfSync() const { return m_Version != m_pPin->GetMediaTypeVersion(); }

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (!types) return E_POINTER;
  if (!FetchAllowed(count, fetched)) return E_INVALIDARG;
  if (fetched) *fetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG got = 0;
  while (got < count) {
    CMediaType type;
    // The pin gives no total, so the end shows only as a result other than S_OK. An error from
    // GetMediaType therefore ends the list just as running out of types does.
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&type);
    if (!copy) {
      if (fetched) *fetched = got;
      // Types already copied are handed over with S_FALSE, since the caller has to free them. The
      // position has not moved past the type that failed, so the next call tries it again.
      return got > 0 ? S_FALSE : E_OUTOFMEMORY;
    }
    ++m_Position;
    types[got++] = copy;
  }
  return CountResult(got, count, fetched);
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG count) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Without a total, each type has to be asked for. When the types run out, the position stays
  // just behind the last one.
  for (; count > 0; --count) {
    CMediaType type;
    if (m_pPin->GetMediaType(m_Position, &type) != S_OK) return S_FALSE;
    ++m_Position;
  }
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** copy) {
  if (!copy) return E_POINTER;
  *copy = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Passing `this` gives the copy the same position and version; from then on the two move
  // independently.
  auto* e = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  if (!e) return E_OUTOFMEMORY;
  e->AddRef();
  *copy = e;
  return S_OK;
}
