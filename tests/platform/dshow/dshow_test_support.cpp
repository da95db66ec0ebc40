/*
 * Builds the two ends of a small video stream and a graph that records what its filters report. On
 * connection the source pin takes the receiving pin's allocator and sizes it to one buffer, which
 * activation commits and deactivation decommits. A delivery then fills that buffer and hands it to
 * the receiving pin, which counts the samples it accepts. Connecting therefore comes before
 * activating, and activating before delivering.
 */
#include "tests/platform/dshow/dshow_test_support.h"

#include <cstring>

namespace dstest {

namespace {

// {8C1F2B6A-7E43-4F0D-9B51-2A6C3D4E5F70}, {8C1F2B6A-7E43-4F0D-9B51-2A6C3D4E5F71}
constexpr CLSID kSourceClass{0x8C1F2B6A, 0x7E43, 0x4F0D, {0x9B, 0x51, 0x2A, 0x6C, 0x3D, 0x4E, 0x5F, 0x70}};
constexpr CLSID kRendererClass{0x8C1F2B6A, 0x7E43, 0x4F0D, {0x9B, 0x51, 0x2A, 0x6C, 0x3D, 0x4E, 0x5F, 0x71}};

}  // namespace

CMediaType VideoType(const GUID& subtype, LONG width, LONG height, WORD bitCount) {
  CMediaType type(&MEDIATYPE_Video);
  type.SetSubtype(&subtype);
  type.SetFormatType(&FORMAT_VideoInfo);
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = width;
  info->bmiHeader.biHeight = height;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = bitCount;
  return type;
}

// IUnknown is reachable through both bases, so it is answered from the IFilterGraph side to give
// the object a single identity.
STDMETHODIMP EventGraph::QueryInterface(REFIID iid, void** object) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph)) {
    *object = static_cast<IFilterGraph*>(this);
  } else if (IsEqualIID(iid, IID_IMediaEventSink)) {
    *object = static_cast<IMediaEventSink*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP EventGraph::Notify(LONG code, LONG_PTR param1, LONG_PTR param2) {
  std::lock_guard<std::mutex> g(m_lock);
  m_events.push_back({code, param1, param2});
  return S_OK;
}

// Returns a copy made under the lock, so a caller can walk it while filters go on notifying.
std::vector<Event> EventGraph::Events() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_events;
}

SourcePin::SourcePin(SourceFilter* filter, CCritSec* lock, const CMediaType& offered, LONG bufferBytes)
    : CBasePin(u"Source pin", filter, lock, nullptr, u"Output", PINDIR_OUTPUT),
      m_Offered(offered),
      m_BufferBytes(bufferBytes) {}

HRESULT SourcePin::CheckMediaType(const CMediaType* type) { return *type == m_Offered ? S_OK : S_FALSE; }

HRESULT SourcePin::GetMediaType(int position, CMediaType* type) {
  if (position != 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_Offered;
  return S_OK;
}

// Pointers obtained before a failing step stay set until BreakConnect releases them.
HRESULT SourcePin::CompleteConnect(IPin* receivePin) {
  HRESULT hr = receivePin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInput));
  if (FAILED(hr)) return hr;
  hr = m_pInput->GetAllocator(&m_pAllocator);
  if (FAILED(hr)) return hr;
  // One buffer, byte aligned, without a prefix. While a sample is outstanding, a GetBuffer that
  // waits blocks until it is released.
  ALLOCATOR_PROPERTIES wanted{1, m_BufferBytes, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  hr = m_pAllocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  return m_pInput->NotifyAllocator(m_pAllocator, FALSE);
}

// Clearing the pointers lets this run again, as the destructor does after a disconnect, without
// releasing twice.
HRESULT SourcePin::BreakConnect() {
  if (m_pAllocator) m_pAllocator->Release();
  if (m_pInput) m_pInput->Release();
  m_pAllocator = nullptr;
  m_pInput = nullptr;
  return S_OK;
}

HRESULT SourcePin::Active() { return m_pAllocator ? m_pAllocator->Commit() : VFW_E_NO_ALLOCATOR; }

HRESULT SourcePin::Inactive() { return m_pAllocator ? m_pAllocator->Decommit() : VFW_E_NO_ALLOCATOR; }

HRESULT SourcePin::Deliver(const void* bytes, LONG length) {
  if (!m_pAllocator || !m_pInput) return VFW_E_NOT_CONNECTED;
  IMediaSample* sample = nullptr;
  HRESULT hr = m_pAllocator->GetBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // The length is set before the copy, so a length the sample refuses leaves the buffer unwritten.
  hr = sample->SetActualDataLength(length);
  if (SUCCEEDED(hr)) {
    std::memcpy(data, bytes, static_cast<size_t>(length));
    hr = m_pInput->Receive(sample);
  }
  // Needed on failure too: the sample holds the sole buffer, and the next delivery would wait for
  // it.
  sample->Release();
  return hr;
}

HRESULT SourcePin::DeliverEndOfStream() {
  IPin* connected = GetConnected();
  return connected ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

SourceFilter::SourceFilter(const CMediaType& offered, LONG bufferBytes)
    : CBaseFilter(u"Source", nullptr, &m_Lock, kSourceClass), m_Pin(this, &m_Lock, offered, bufferBytes) {
  // Gives the creator its own reference, which a Held can take over.
  AddRef();
}

CountingPin::CountingPin(CBaseFilter* filter, CCritSec* lock, const GUID& subtype)
    : CRenderedInputPin(u"Counting pin", filter, lock, nullptr, u"In"), m_Subtype(subtype) {}

// The format block is not examined, so a frame of any size passes if the subtype matches.
HRESULT CountingPin::CheckMediaType(const CMediaType* type) {
  return IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, m_Subtype) ? S_OK : E_FAIL;
}

STDMETHODIMP CountingPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CRenderedInputPin::Receive(sample);
  // S_FALSE, the answer during a flush, is a success code but not an accepted sample, hence the
  // exact comparison.
  if (hr == S_OK) ++m_Received;
  return hr;
}

RendererFilter::RendererFilter(const GUID& subtype)
    : CBaseFilter(u"Renderer", nullptr, &m_Lock, kRendererClass), m_Pin(this, &m_Lock, subtype) {
  AddRef();
}

}  // namespace dstest
