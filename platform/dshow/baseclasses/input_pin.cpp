/*
 * Takes in samples for an input pin and manages the allocator they come from. The pin creates an
 * allocator only when asked for one, and NotifyAllocator may replace it; BreakConnect gives it up.
 * Receive first asks CheckStreaming whether samples may pass, then deals with a type change
 * carried by the sample. The flushing and runtime-error flags steer that check; EndFlush and
 * Inactive clear both.
 */
#include "platform/dshow/baseclasses/input_pin.h"

#include <new>

#include "platform/dshow/baseclasses/allocator.h"

CBaseInputPin::CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IMemInputPin)) return GetInterface(static_cast<IMemInputPin*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  *allocator = nullptr;
  CAutoLock lock(m_pLock);
  if (!m_pAllocator) {
    HRESULT hr = S_OK;
    auto* created = new (std::nothrow) CMemAllocator(u"Memory allocator", nullptr, &hr);
    if (!created) return E_OUTOFMEMORY;
    if (FAILED(hr)) {
      delete created;
      return hr;
    }
    m_pAllocator = created;
    // This reference is the pin's own; the one taken below goes to the caller.
    m_pAllocator->AddRef();
  }
  m_pAllocator->AddRef();
  *allocator = m_pAllocator;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (!allocator) return E_POINTER;
  CAutoLock lock(m_pLock);
  // Taken before the old one is released: the upstream pin may pass the allocator already held
  // here, which could otherwise be destroyed in between.
  allocator->AddRef();
  if (m_pAllocator) m_pAllocator->Release();
  m_pAllocator = allocator;
  m_bReadOnly = readOnly;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// The order decides the answer when several conditions hold: during a flush, a pin with a runtime
// error still returns S_FALSE.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  const HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* changed = nullptr;
  // A sample without a type of its own continues in the current type, and nothing more is checked.
  if (sample->GetMediaType(&changed) != S_OK || !changed) return S_OK;
  // Built before `changed` is deleted, because the check and SetMediaType below still need the
  // type.
  const CMediaType next(*changed);
  DeleteMediaType(changed);
  if (CheckMediaType(&next) != S_OK) {
    // The stream cannot go on in a type the pin does not take.
    m_bRunTimeError = TRUE;
    EndOfStream();
    m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
    return VFW_E_INVALIDMEDIATYPE;
  }
  return SetMediaType(&next);
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  *processed = 0;
  HRESULT hr = S_OK;
  // If the second of three samples returns S_FALSE, *processed stays 1 and S_FALSE is returned. A
  // count of zero or less gives S_OK.
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_bFlushing = FALSE;
  // A finished flush also ends the error state, so samples are accepted again if the pin is
  // connected and the filter is not stopped.
  m_bRunTimeError = FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator) {
    // Decommitted while the pin still holds its reference. The pointer is then cleared so that the
    // destructor does not release it again.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  m_bRunTimeError = FALSE;
  m_bFlushing = FALSE;
  // The flags above are already cleared when this error is returned.
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}
