/*
 * Connects the base class filter to the CStillSink object that owns it: the pin comes from that
 * object, and state changes run under the filter lock it passed in, so they cannot overlap its
 * interface queries.
 */
#include "filters/render_filter/sink_filter.h"

#include "filters/render_filter/sink_object.h"
#include "filters/render_filter/sink_pin.h"
#include "filters/render_filter/still_sink.h"

CStillSinkFilter::CStillSinkFilter(CStillSink* sink, LPUNKNOWN owner, CCritSec* lock, HRESULT* phr)
    : CBaseFilter(nullptr, owner, lock, CLSID_StillSink, phr), m_pSinkObject(sink) {}

// Index 0 is the only pin; the sink keeps ownership of it.
CBasePin* CStillSinkFilter::GetPin(int n) { return n == 0 ? m_pSinkObject->m_pPin : nullptr; }

STDMETHODIMP CStillSinkFilter::Stop() {
  CAutoLock lock(m_pLock);
  return CBaseFilter::Stop();
}

STDMETHODIMP CStillSinkFilter::Pause() {
  CAutoLock lock(m_pLock);
  return CBaseFilter::Pause();
}

STDMETHODIMP CStillSinkFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(m_pLock);
  return CBaseFilter::Run(start);
}
