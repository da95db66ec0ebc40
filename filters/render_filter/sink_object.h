// CStillSink, the COM object of the still sink: IFileSinkFilter (the name
// is only kept; no file is ever written), IStillSink, and the filter with
// its one input pin, which answer IBaseFilter, IMediaFilter and IPersist
// for the object. Aggregatable.
//
// Two locks: the filter lock serialises state changes, interface queries
// and the file name; the receive lock makes a frame's copy and signal
// atomic against a change of buffer or event.
#pragma once

#include "filters/render_filter/plat_object.h"
#include "filters/render_filter/still_sink.h"
#include "platform/dshow/baseclasses/baseclasses.h"

class CStillSinkFilter;
class CStillSinkPin;

class CStillSink : public CUnknown, public IFileSinkFilter, public IStillSink, public CPlatObject {
 public:
  // The template table's creator: NULL with E_OUTOFMEMORY in *phr when the
  // object, its filter or its pin cannot be made.
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IFileSinkFilter. A name of MAX_PATH characters or more is refused with
  // HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE).
  STDMETHODIMP SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE* type) override;
  // A task-memory copy of the name (E_OUTOFMEMORY and NULL when it cannot
  // be made); a media type asked for comes back zeroed.
  STDMETHODIMP GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) override;

  // IStillSink (still_sink.h); both take the receive lock.
  STDMETHODIMP SetParam(int kind, INT_PTR value) override;
  STDMETHODIMP TakeBuffer(BYTE** buffer) override;

 private:
  CStillSink(LPUNKNOWN outer, HRESULT* phr);
  ~CStillSink() override;

  friend class CStillSinkFilter;

  CCritSec m_FilterLock;
  CCritSec m_ReceiveLock;
  WCHAR m_FileName[MAX_PATH] = {};
  CStillSinkFilter* m_pFilter = nullptr;  // owned
  CStillSinkPin* m_pPin = nullptr;        // owned
};
