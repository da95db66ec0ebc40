/*
 * Checks a proposed video type, keeps the frame layout once a connection uses it, and applies that
 * layout to each sample that arrives. The buffer and the event come from other threads through
 * CStillSink, so Receive holds the receive lock from reading the sample to signalling.
 */
#include "filters/render_filter/sink_pin.h"

#include "Pixolet/framework/os_wrappers.h"
#include "filters/render_filter/still_sink.h"

namespace {

constexpr char16_t kPinName[] = u"Input";

bool IsYuv(const CMediaType& type) { return IsEqualGUID(type.subtype, MEDIASUBTYPE_UYVY); }

const VIDEOINFOHEADER* VideoInfoOf(const CMediaType& type) {
  // The size check comes before the cast, so a short format block is never read as a full header.
  if (!IsEqualGUID(type.formattype, FORMAT_VideoInfo) || !type.pbFormat || type.cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

// The bytes the sample holds, whatever it claims beyond its buffer.
size_t SampleBytes(IMediaSample* sample) {
  // The smaller length wins: 5000 bytes claimed in a 4096-byte buffer count as 4096. A negative
  // length counts as 0.
  const LONG actual = sample->GetActualDataLength();
  const LONG size = sample->GetSize();
  const LONG held = actual < size ? actual : size;
  return held > 0 ? static_cast<size_t>(held) : 0;
}

}  // namespace

CStillSinkPin::CStillSinkPin(CBaseFilter* filter, CCritSec* filterLock, CCritSec* receiveLock, HRESULT* phr)
    : CRenderedInputPin(nullptr, filter, filterLock, phr, kPinName), m_pReceiveLock(receiveLock) {}

HRESULT CStillSinkPin::CheckMediaType(const CMediaType* type) {
  if (!type) return E_POINTER;
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video)) return E_FAIL;
  if (!IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB565) && !IsYuv(*type)) return E_FAIL;
  const VIDEOINFOHEADER* info = VideoInfoOf(*type);
  if (!info || info->bmiHeader.biBitCount != kStillSinkBitsPerPixel) return E_FAIL;
  StillFrameLayout layout;
  return GetStillFrameLayout(info->bmiHeader, IsYuv(*type), &layout) ? S_OK : E_FAIL;
}

HRESULT CStillSinkPin::SetMediaType(const CMediaType* type) {
  const VIDEOINFOHEADER* info = VideoInfoOf(*type);
  StillFrameLayout layout;
  if (!info || !GetStillFrameLayout(info->bmiHeader, IsYuv(*type), &layout)) return VFW_E_TYPE_NOT_ACCEPTED;
  {
    // Header and layout change together, so Receive cannot see a mix of old and new. The lock is
    // released before the base class is called.
    CAutoLock lock(m_pReceiveLock);
    m_FrameHeader = info->bmiHeader;
    m_Layout = layout;
  }
  return CRenderedInputPin::SetMediaType(type);
}

HRESULT CStillSinkPin::BreakConnect() { return CRenderedInputPin::BreakConnect(); }

STDMETHODIMP CStillSinkPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(m_pReceiveLock);
  BYTE* data = nullptr;
  const HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // The copy comes before the signal, so whoever waits finds the rows in place. Without a buffer
  // the frame is dropped, but the event is still signalled.
  if (m_pFrameBuffer) CopyStillFrame(m_Layout, data, SampleBytes(sample), m_pFrameBuffer + kStillSinkHeaderBytes);
  if (m_hStillEvent) {
    Os_SetEvent(m_hStillEvent);
    m_hStillEvent = nullptr;  // one hand-over, one signal
  }
  return S_OK;
}

STDMETHODIMP CStillSinkPin::EndOfStream() {
  CAutoLock lock(m_pReceiveLock);
  return CRenderedInputPin::EndOfStream();
}

// The caller must hold the receive lock; afterwards no later frame writes to the buffer until a
// new one is set.
BYTE* CStillSinkPin::TakeFrameBuffer() {
  BYTE* buffer = m_pFrameBuffer;
  m_pFrameBuffer = nullptr;
  return buffer;
}
