/*
 * Turns an end of stream into at most one EC_COMPLETE per run with two flags, one for the end
 * having arrived and one for the event having been sent. EndOfStream and Run both lead to
 * DoCompleteHandling, which decides from the flags.
 */
#include "platform/dshow/baseclasses/rendered_input_pin.h"

CRenderedInputPin::CRenderedInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                                     LPCWSTR pinName)
    : CBaseInputPin(objectName, filter, lock, phr, pinName) {}

STDMETHODIMP CRenderedInputPin::EndOfStream() {
  const HRESULT hr = CheckStreaming();
  // Success codes other than S_OK also stop here, and the end is not recorded.
  if (hr != S_OK) return hr;
  {
    CAutoLock lock(&m_csEndOfStream);
    m_bAtEndOfStream = TRUE;
  }
  if (m_pFilter->State() == State_Running) DoCompleteHandling();
  return S_OK;
}

STDMETHODIMP CRenderedInputPin::EndFlush() {
  ForgetEndOfStream();
  return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active() {
  ForgetEndOfStream();
  return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Inactive() {
  ForgetEndOfStream();
  return CBaseInputPin::Inactive();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME) {
  {
    CAutoLock lock(&m_csEndOfStream);
    // Only the sent flag is cleared: an end that arrived before the run must still be known, so
    // that it is reported now.
    m_bCompleteNotified = FALSE;
  }
  DoCompleteHandling();
  return S_OK;
}

void CRenderedInputPin::ForgetEndOfStream() {
  CAutoLock lock(&m_csEndOfStream);
  m_bAtEndOfStream = FALSE;
  m_bCompleteNotified = FALSE;
}

void CRenderedInputPin::DoCompleteHandling() {
  {
    CAutoLock lock(&m_csEndOfStream);
    // Testing and setting under one lock lets only one of two simultaneous callers send the event.
    if (!m_bAtEndOfStream || m_bCompleteNotified) return;
    m_bCompleteNotified = TRUE;
  }
  m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, 0);
}
