// CBasePin: IPin of a pin that belongs to a CBaseFilter.
//
// A pin's references count on its filter (a pin lives as long as the
// filter), while it answers queries for itself. Connecting: the pin that is
// asked to Connect agrees on a media type with the other pin (the other
// pin's preferred types first, then its own), checks it and hands it to
// the other pin's ReceiveConnection; either side refusing leaves both
// unconnected. Connections change only while the filter is stopped.
#pragma once

#include "platform/dshow/baseclasses/base_filter.h"
#include "platform/dshow/baseclasses/critsec.h"
#include "platform/dshow/baseclasses/media_type.h"
#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/dshow.h"

class CBasePin : public CUnknown, public IPin {
 public:
  // `lock` is the filter's lock; `pinName` is copied (at most
  // MAX_PIN_NAME - 1 characters).
  CBasePin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
           PIN_DIRECTION direction);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  // Count on the filter; the pin is deleted by its filter, never here.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  // S_OK when CheckMediaType accepts the type, else S_FALSE.
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* type) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // What a derived pin decides.
  // S_OK when the pin can take the type.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  // The pin's preferred types: S_OK for a position that has one,
  // VFW_S_NO_MORE_ITEMS past the last. None by default.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  // The connection's type was agreed; kept in m_mt.
  virtual HRESULT SetMediaType(const CMediaType* type);
  // The other pin is suitable (by default: it has the other direction).
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT CompleteConnect(IPin* receivePin);
  // Undoes what CheckConnect, SetMediaType and CompleteConnect set up.
  virtual HRESULT BreakConnect();
  // The filter is leaving the stopped state, stopping, or running.
  virtual HRESULT Active();
  virtual HRESULT Inactive();
  virtual HRESULT Run(REFERENCE_TIME start);

  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { ++m_TypeVersion; }

  BOOL IsConnected() const { return m_Connected != nullptr; }
  BOOL IsStopped() const { return m_pFilter->IsStopped(); }
  IPin* GetConnected() const { return m_Connected; }
  const CMediaType& CurrentMediaType() const { return m_mt; }
  LPCWSTR Name() const { return m_pName; }

 protected:
  // Tries one type with the other pin.
  HRESULT AttemptConnection(IPin* receivePin, const CMediaType* type);
  // Walks an enumerator's types for one that both pins take.
  HRESULT TryMediaTypes(IPin* receivePin, const CMediaType* partial, IEnumMediaTypes* types);
  HRESULT AgreeMediaType(IPin* receivePin, const CMediaType* partial);
  HRESULT DisconnectInternal();

  WCHAR m_pName[MAX_PIN_NAME];
  IPin* m_Connected = nullptr;  // holds a reference
  PIN_DIRECTION const m_dir;
  CCritSec* const m_pLock;
  CBaseFilter* const m_pFilter;
  CMediaType m_mt;
  REFERENCE_TIME m_tStart = 0;
  REFERENCE_TIME m_tStop = 0;
  double m_dRate = 1.0;
  LONG m_TypeVersion = 1;
};
