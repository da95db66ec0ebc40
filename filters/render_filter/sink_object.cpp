/*
 * Builds the sink from a filter and a pin and routes COM calls to them. File name calls and
 * interface queries run under the filter lock, while buffer and event calls go to the pin under
 * the receive lock, the one the pin holds while it copies a frame.
 */
#include "filters/render_filter/sink_object.h"

#include <cstring>

#include "filters/render_filter/sink_filter.h"
#include "filters/render_filter/sink_pin.h"
#include "platform/base/wstr.h"

CUnknown* CStillSink::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  HRESULT hr = S_OK;
  CStillSink* sink = new CStillSink(outer, &hr);
  if (!sink) hr = E_OUTOFMEMORY;
  // The constructor reports failure only through hr, so a half-built object can arrive here;
  // deleting it also frees the parts that were made.
  if (FAILED(hr)) {
    delete sink;
    if (phr) *phr = hr;
    return nullptr;
  }
  return sink;
}

CStillSink::CStillSink(LPUNKNOWN outer, HRESULT* phr) : CUnknown(nullptr, outer) {
  m_pFilter = new CStillSinkFilter(this, GetOwner(), &m_FilterLock, phr);
  // The pin needs the filter's pointer, so it is made second and only when the filter exists.
  if (m_pFilter) m_pPin = new CStillSinkPin(m_pFilter, &m_FilterLock, &m_ReceiveLock, phr);
  if (!m_pFilter || !m_pPin) *phr = E_OUTOFMEMORY;
}

CStillSink::~CStillSink() {
  // The pin was given a pointer to the filter, so it goes first. Either may be null after a failed
  // construction.
  delete m_pPin;
  delete m_pFilter;
}

STDMETHODIMP CStillSink::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  CAutoLock lock(&m_FilterLock);
  if (IsEqualIID(iid, IID_IFileSinkFilter)) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  // The non-delegating query is needed here: the delegating one would go to the owner and come
  // back to this method.
  if (IsEqualIID(iid, IID_IBaseFilter) || IsEqualIID(iid, IID_IMediaFilter) || IsEqualIID(iid, IID_IPersist))
    return m_pFilter->NonDelegatingQueryInterface(iid, object);
  if (IsEqualIID(iid, IID_IStillSink)) return GetInterface(static_cast<IStillSink*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CStillSink::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  size_t length = 0;
  while (length < MAX_PATH && fileName[length]) ++length;
  // The longest accepted name has MAX_PATH - 1 characters, which leaves room for the terminator
  // copied below.
  if (length >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  CAutoLock lock(&m_FilterLock);
  std::memcpy(m_FileName, fileName, (length + 1) * sizeof(WCHAR));
  return S_OK;
}

STDMETHODIMP CStillSink::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_FilterLock);
  if (type) std::memset(type, 0, sizeof(*type));
  const size_t bytes = (wcslen(m_FileName) + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, m_FileName, bytes);
  return S_OK;
}

STDMETHODIMP CStillSink::SetParam(int kind, INT_PTR value) {
  if (!m_pPin) return S_FALSE;
  CAutoLock lock(&m_ReceiveLock);
  switch (kind) {
    case kStillSinkParamEvent:
      m_pPin->SetStillEvent(reinterpret_cast<HANDLE>(value));
      return S_OK;
    case kStillSinkParamFrameBuffer:
      m_pPin->SetFrameBuffer(reinterpret_cast<BYTE*>(value));
      return S_OK;
    default:
      return S_FALSE;
  }
}

STDMETHODIMP CStillSink::TakeBuffer(BYTE** buffer) {
  if (!buffer || !m_pPin) return S_FALSE;
  CAutoLock lock(&m_ReceiveLock);
  *buffer = m_pPin->TakeFrameBuffer();
  return S_OK;
}
