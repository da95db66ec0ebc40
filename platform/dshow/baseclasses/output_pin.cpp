/*
 * Sets up, uses and takes down the link to a downstream pin. CheckConnect must run first, since it
 * fetches the input interface that CompleteConnect needs to choose an allocator; BreakConnect
 * gives both up. In between, samples come from the allocator and leave through the input
 * interface, while end of stream and new segments go to the connected IPin. Null pointers mark the
 * unconnected state, and the calls that need them then return an error.
 */
#include "platform/dshow/baseclasses/output_pin.h"

#include <new>

#include "platform/dshow/baseclasses/allocator.h"

CBaseOutputPin::CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT) {}

// The derived pin is already destroyed at this point, so the qualified call names the only version
// that can run.
CBaseOutputPin::~CBaseOutputPin() { CBaseOutputPin::BreakConnect(); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  HRESULT hr = CBasePin::CheckConnect(pin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr) || !input) return E_NOINTERFACE;
  // A reference left by an earlier CheckConnect is released, so the pin holds just one.
  if (m_pInputPin) m_pInputPin->Release();
  m_pInputPin = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  if (!m_pInputPin) return E_UNEXPECTED;
  return DecideAllocator(m_pInputPin);
}

HRESULT CBaseOutputPin::BreakConnect() {
  // Decommit comes before Release, while the pin's reference still keeps the allocator alive.
  // Clearing the pointers makes a repeated call harmless, such as the one from the destructor.
  if (m_pAllocator) {
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  if (m_pInputPin) {
    m_pInputPin->Release();
    m_pInputPin = nullptr;
  }
  return S_OK;
}

// m_pAllocator is set only after the buffers are sized and the downstream pin has accepted the
// allocator, so a failed try leaves nothing in the pin to undo. The FALSE tells the downstream pin
// that the samples are not read-only.
HRESULT CBaseOutputPin::TryAllocator(IMemInputPin* input, IMemAllocator* allocator,
                                     ALLOCATOR_PROPERTIES* request) {
  HRESULT hr = DecideBufferSize(allocator, request);
  if (FAILED(hr)) return hr;
  hr = input->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) return hr;
  allocator->AddRef();
  m_pAllocator = allocator;
  return S_OK;
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* input) {
  ALLOCATOR_PROPERTIES request{};
  input->GetAllocatorRequirements(&request);  // E_NOTIMPL leaves the zeroes
  if (request.cbAlign == 0) request.cbAlign = 1;
  IMemAllocator* allocator = nullptr;
  HRESULT hr = input->GetAllocator(&allocator);
  if (SUCCEEDED(hr) && allocator) {
    // Both tries share one request, so what DecideBufferSize changes in it during the first try is
    // what the second one sees.
    hr = TryAllocator(input, allocator, &request);
    allocator->Release();
    if (SUCCEEDED(hr)) return S_OK;
  }
  HRESULT created = S_OK;
  auto* own = new (std::nothrow) CMemAllocator(u"Output allocator", nullptr, &created);
  if (!own) return E_OUTOFMEMORY;
  // This reference keeps the new allocator alive during the try. After success the pin's own
  // reference remains; after a failure the Release below gives up the one taken here.
  own->AddRef();
  hr = FAILED(created) ? created : TryAllocator(input, own, &request);
  own->Release();
  return hr;
}

HRESULT CBaseOutputPin::Active() { return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::Inactive() { return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end,
                                          DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->GetBuffer(sample, start, end, flags);
}

// The sample is not released here; the caller keeps its reference and has to release it.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
  return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* connected = GetConnected();
  return connected ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* connected = GetConnected();
  return connected ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}
