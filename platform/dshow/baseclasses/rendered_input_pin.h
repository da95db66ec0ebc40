// CRenderedInputPin: the input pin of a renderer, the end of a stream. Its
// filter tells the graph EC_COMPLETE once per run, when the end of the
// stream has arrived and the filter runs (at once when it runs already,
// else when it starts to run). Stopping, starting and flushing forget an
// end of stream.
#pragma once

#include "platform/dshow/baseclasses/input_pin.h"

class CRenderedInputPin : public CBaseInputPin {
 public:
  CRenderedInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);

  // VFW_E_WRONG_STATE while the filter is stopped.
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP EndFlush() override;

  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT Run(REFERENCE_TIME start) override;

 private:
  void ForgetEndOfStream();
  // Sends EC_COMPLETE when the end arrived and it was not sent yet.
  void DoCompleteHandling();

  CCritSec m_csEndOfStream;  // the two flags; never held while calling out
  BOOL m_bAtEndOfStream = FALSE;
  BOOL m_bCompleteNotified = FALSE;
};
