// CStillSinkFilter: the still sink's filter, one input pin; part of the
// CStillSink object, whose owner it delegates IUnknown to.
#pragma once

#include "filters/render_filter/plat_object.h"
#include "platform/dshow/baseclasses/baseclasses.h"

class CStillSink;

class CStillSinkFilter : public CBaseFilter, public CPlatObject {
 public:
  CStillSinkFilter(CStillSink* sink, LPUNKNOWN owner, CCritSec* lock, HRESULT* phr);

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

 private:
  CStillSink* const m_pSinkObject;
};
