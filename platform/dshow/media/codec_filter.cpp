/*
 * Connects the two pins to the codec of a derived filter. Samples enter at the input pin, pass its
 * base class checks and reach Process under the receive lock, and the derived filter sends results
 * on through DeliverBytes. The state lock guards format changes and state transitions. Where both
 * locks are needed the state lock is taken first, and code that takes them the other way round can
 * deadlock. The codec is opened before the filter leaves the stopped state and closed after it has
 * returned to it.
 */
#include "platform/dshow/media/codec_filter.h"

#include <cstring>

namespace media {

CCodecInputPin::CCodecInputPin(CCodecFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(u"Codec input", filter, lock, phr, u"In"), m_pCodec(filter) {}

HRESULT CCodecInputPin::CheckMediaType(const CMediaType* type) { return m_pCodec->CheckInputType(type); }

STDMETHODIMP CCodecInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // Tests for S_OK rather than failure, because S_FALSE also means the sample is not to be
  // processed, as during a flush.
  if (hr != S_OK) return hr;
  return m_pCodec->Receive(sample);
}

STDMETHODIMP CCodecInputPin::EndOfStream() { return m_pCodec->EndOfInput(); }

CCodecOutputPin::CCodecOutputPin(CCodecFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseOutputPin(u"Codec output", filter, lock, phr, u"Out"), m_pCodec(filter) {}

STDMETHODIMP CCodecOutputPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

// Asks the derived filter for its current output, which needs a connected input. The output pin
// therefore cannot agree on a type before the input is connected.
HRESULT CCodecOutputPin::CheckMediaType(const CMediaType* type) {
  CMediaType offered;
  const HRESULT hr = m_pCodec->OutputType(&offered);
  if (FAILED(hr)) return hr;
  return IsEqualGUID(type->majortype, offered.majortype) && IsEqualGUID(type->subtype, offered.subtype)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCodecOutputPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  return m_pCodec->OutputType(type);
}

// Asks for at least four buffers, each large enough for the codec's largest declared output. A
// smaller grant is refused here, as DeliverBytes cannot split a piece across samples.
HRESULT CCodecOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want = *request;
  if (want.cBuffers < 4) want.cBuffers = 4;
  if (want.cbBuffer < static_cast<LONG>(m_pCodec->OutputBufferSize()))
    want.cbBuffer = static_cast<LONG>(m_pCodec->OutputBufferSize());
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  const HRESULT hr = allocator->SetProperties(&want, &got);
  if (FAILED(hr)) return hr;
  return got.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

STDMETHODIMP CCodecOutputPin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  const HRESULT hr = m_pCodec->SetOutputFormat(type);
  if (FAILED(hr)) return hr;
  CMediaType now;
  // An existing connection keeps its own copy of the type, which must follow the new settings or
  // the downstream pin would read back the old ones.
  if (IsConnected() && SUCCEEDED(m_pCodec->OutputType(&now))) m_mt = now;
  return S_OK;
}

// Returns an allocated copy that the caller must free with DeleteMediaType. It is null on every
// failure.
STDMETHODIMP CCodecOutputPin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  CAutoLock lock(m_pLock);
  CMediaType now;
  const HRESULT hr = m_pCodec->OutputType(&now);
  if (FAILED(hr)) return hr;
  *type = CreateMediaType(&now);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCodecOutputPin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  *count = 1;
  *size = 0;  // no capability record beyond the type
  return S_OK;
}

// Index 0 is the sole entry and equals the current format. The capability buffer is left
// untouched, matching the reported size of 0.
STDMETHODIMP CCodecOutputPin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE*) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (index != 0) return S_FALSE;
  return GetFormat(type);
}

CCodecFilter::CCodecFilter(LPCWSTR name, LPUNKNOWN outer, REFCLSID classId)
    : CBaseFilter(name, outer, &m_Lock, classId),
      m_Input(this, &m_Lock, nullptr),
      m_Output(this, &m_Lock, nullptr) {}

CCodecFilter::~CCodecFilter() = default;

CBasePin* CCodecFilter::GetPin(int n) {
  if (n == 0) return &m_Input;
  if (n == 1) return &m_Output;
  return nullptr;
}

STDMETHODIMP CCodecFilter::Pause() {
  CAutoLock lock(&m_Lock);
  // Going from running to paused skips this, so the codec keeps its state. Without an input there
  // is no format to open it with.
  if (IsStopped() && m_Input.IsConnected()) {
    CAutoLock stream(&m_ReceiveLock);
    const HRESULT hr = StartCodec();
    // Returning before the base class call leaves the filter stopped when the codec cannot be
    // opened.
    if (FAILED(hr)) return hr;
    CMediaType now;
    if (m_Output.IsConnected() && SUCCEEDED(OutputType(&now))) m_Output.UpdateConnectionType(now);
  }
  return CBaseFilter::Pause();
}

// The state changes first, so later samples are refused. Taking the receive lock then waits for a
// sample still in Process, and only after that is the codec closed.
STDMETHODIMP CCodecFilter::Stop() {
  CAutoLock lock(&m_Lock);
  const HRESULT hr = CBaseFilter::Stop();
  CAutoLock stream(&m_ReceiveLock);
  // Also reached when no codec was opened, for example without an input, so derived filters must
  // accept that.
  StopCodec();
  return hr;
}

HRESULT CCodecFilter::Receive(IMediaSample* sample) {
  CAutoLock stream(&m_ReceiveLock);
  // Checked under the receive lock: a sample that waited while Stop closed the codec finds the
  // filter stopped and never reaches Process.
  if (IsStopped()) return VFW_E_WRONG_STATE;
  return Process(sample);
}

// Taking the receive lock places the end of the stream after any sample still being processed.
HRESULT CCodecFilter::EndOfInput() {
  CAutoLock stream(&m_ReceiveLock);
  return m_Output.IsConnected() ? m_Output.DeliverEndOfStream() : S_OK;
}

HRESULT CCodecFilter::DeliverBytes(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop,
                                   bool syncPoint) {
  if (!m_Output.IsConnected()) return S_OK;  // nobody takes the output
  IMediaSample* sample = nullptr;
  // May block until the downstream side returns a buffer.
  HRESULT hr = m_Output.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  // A piece that does not fit is rejected whole, never truncated.
  if (size > sample->GetSize()) {
    sample->Release();
    return E_OUTOFMEMORY;
  }
  std::memcpy(buffer, data, static_cast<size_t>(size));
  sample->SetActualDataLength(size);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(syncPoint ? TRUE : FALSE);
  hr = m_Output.Deliver(sample);
  // Gives up this method's own reference whether or not delivery succeeded. A downstream filter
  // that keeps the sample holds its own.
  sample->Release();
  return hr;
}

}  // namespace media
