/*
 * Negotiates the media type of one camera output pin and sizes its buffers. The offered types come
 * from m_Sizes until SetFormat stores one in m_Format; from then on GetMediaType and
 * CheckMediaType narrow to that one. SetMediaType decodes the agreed type into m_Connected, which
 * DecideBufferSize reads, so the type has to be set before the buffers are sized.
 */
#include "platform/dshow/camera/capture_pin.h"

#include <cstring>

#include "platform/dshow/camera/capture_filter.h"

namespace cam {

CCapturePin::CCapturePin(CCaptureFilter* filter, CCritSec* lock, LPCWSTR name, const GUID& category,
                         const std::vector<FrameSize>& sizes)
    : CBaseOutputPin(name, filter, lock, nullptr, name), CPinCategory(category), m_pCamera(filter), m_Sizes(sizes) {}

STDMETHODIMP CCapturePin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), object);
  if (IsEqualIID(iid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), object);
  if (IsEqualIID(iid, IID_IAMStreamControl)) return GetInterface(static_cast<IAMStreamControl*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

HRESULT CCapturePin::CheckConnect(IPin* pin) {
  if (!m_pCamera->IsBound()) return VFW_E_NO_CAPTURE_HARDWARE;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CCapturePin::CheckMediaType(const CMediaType* type) {
  Frame frame;
  if (!DescribeOffered(m_Sizes, *type, &frame)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!m_bFormatSet) return S_OK;
  Frame wanted;
  DescribeOffered(m_Sizes, m_Format, &wanted);
  // Heights are compared with their sign: once a format of height 240 is set, a proposal of -240
  // is refused although the size is the same.
  const bool same = wanted.width == frame.width && wanted.height == frame.height && wanted.uyvy == frame.uyvy;
  return same ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CCapturePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (m_bFormatSet) {
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = m_Format;
    return S_OK;
  }
  return OfferedType(m_Sizes, position, type) ? S_OK : VFW_S_NO_MORE_ITEMS;
}

HRESULT CCapturePin::SetMediaType(const CMediaType* type) {
  DescribeOffered(m_Sizes, *type, &m_Connected);
  return CBaseOutputPin::SetMediaType(type);
}

HRESULT CCapturePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES wanted = *request;
  if (wanted.cBuffers < 2) wanted.cBuffers = 2;
  // A 176 x 144 frame has rows of 352 bytes and so needs 50688; a larger request from the peer
  // stands.
  if (wanted.cbBuffer < m_Connected.Bytes()) wanted.cbBuffer = m_Connected.Bytes();
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than was asked, and DeliverFrame skips a sample
  // that can't hold a whole frame.
  return actual.cbBuffer < m_Connected.Bytes() ? E_FAIL : S_OK;
}

// A set format wins over the connected type, which wins over the first offered one. The callers'
// lock keeps the three from changing in between.
HRESULT CCapturePin::CurrentFormat(CMediaType* type) {
  if (m_bFormatSet) {
    *type = m_Format;
  } else if (IsConnected()) {
    *type = m_mt;
  } else if (!OfferedType(m_Sizes, 0, type)) {
    return E_OUTOFMEMORY;
  }
  // Copying a media type reports no error, so a missing format block is taken as a failed
  // allocation.
  return type->Format() ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCapturePin::GetFormat(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!m_pCamera->IsBound()) return VFW_E_NO_CAPTURE_HARDWARE;
  CAutoLock lock(m_pLock);
  CMediaType current;
  const HRESULT hr = CurrentFormat(&current);
  if (FAILED(hr)) return hr;
  *type = CreateMediaType(&current);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CCapturePin::SetFormat(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  if (!m_pCamera->IsBound()) return VFW_E_NO_CAPTURE_HARDWARE;
  CAutoLock lock(m_pLock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  Frame frame;
  if (!DescribeOffered(m_Sizes, *type, &frame)) return VFW_E_INVALIDMEDIATYPE;
  // The header's image size is recomputed: the pin's samples always hold
  // whole DIB rows of the frame.
  CMediaType wanted(*type);
  if (!wanted.Format()) return E_OUTOFMEMORY;
  reinterpret_cast<VIDEOINFOHEADER*>(wanted.Format())->bmiHeader.biSizeImage = static_cast<DWORD>(frame.Bytes());
  wanted.SetSampleSize(static_cast<ULONG>(frame.Bytes()));
  // m_Format is left alone here, because Reconnect has to save the old value before it stores the
  // new one.
  if (IsConnected()) return Reconnect(wanted);
  m_Format = wanted;
  m_bFormatSet = true;
  return S_OK;
}

HRESULT CCapturePin::Reconnect(const CMediaType& type) {
  IPin* peer = GetConnected();
  // Disconnecting drops the pin's own reference to the peer, which is still needed for the Connect
  // calls below.
  peer->AddRef();
  const CMediaType oldFormat = m_Format;
  const bool oldSet = m_bFormatSet;
  peer->Disconnect();
  Disconnect();
  // The format must be in place before Connect, since the negotiation asks GetMediaType and
  // CheckMediaType, and both follow m_Format.
  m_Format = type;
  m_bFormatSet = true;
  HRESULT hr = Connect(peer, nullptr);
  if (FAILED(hr)) {
    m_Format = oldFormat;
    m_bFormatSet = oldSet;
    // The result of this second attempt is dropped: the caller gets the error of the refused
    // format.
    Connect(peer, nullptr);
  }
  peer->Release();
  return hr;
}

STDMETHODIMP CCapturePin::GetNumberOfCapabilities(int* count, int* size) {
  if (!count || !size) return E_POINTER;
  if (!m_pCamera->IsBound()) return VFW_E_NO_CAPTURE_HARDWARE;
  *count = static_cast<int>(2 * m_Sizes.size());
  *size = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  return S_OK;
}

STDMETHODIMP CCapturePin::GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) {
  if (!type || !caps) return E_POINTER;
  *type = nullptr;
  if (!m_pCamera->IsBound()) return VFW_E_NO_CAPTURE_HARDWARE;
  CMediaType offered;
  // Each size counts twice, as RGB565 and as UYVY, so three sizes allow indexes 0 to 5.
  if (index < 0 || index >= static_cast<int>(2 * m_Sizes.size())) return S_FALSE;
  if (!OfferedType(m_Sizes, index, &offered)) return E_OUTOFMEMORY;
  *type = CreateMediaType(&offered);
  if (!*type) return E_OUTOFMEMORY;
  const VIDEO_STREAM_CONFIG_CAPS record = OfferedCaps(m_Sizes, index);
  std::memcpy(caps, &record, sizeof record);
  return S_OK;
}

}  // namespace cam
