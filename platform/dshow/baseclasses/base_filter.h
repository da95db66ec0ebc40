// CBaseFilter: IBaseFilter over a set of pins that a derived class
// provides (GetPinCount, GetPin).
//
// State changes run under the filter lock given at construction: Pause
// from stopped activates every connected pin, Run from stopped pauses
// first and then runs every connected pin, Stop deactivates them. The
// filter keeps no reference on the graph it joins; events go to the
// graph's IMediaEventSink.
#pragma once

#include <atomic>

#include "platform/dshow/baseclasses/critsec.h"
#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/dshow.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID classId);
  CBaseFilter(LPCWSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID classId, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  // IBaseFilter, IMediaFilter and IPersist.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* classId) override;

  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD milliseconds, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  // The pin whose QueryId equals `id`; VFW_E_NOT_FOUND.
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  // NULL `graph` leaves the graph. The name is copied.
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* vendorInfo) override;

  // The pins, numbered from 0; GetPin answers NULL outside 0..count-1 and
  // hands out no reference.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  // Changes whenever the set of pins changes, so that enumerators notice.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { ++m_PinVersion; }

  BOOL IsActive() const { return m_State != State_Stopped; }
  BOOL IsStopped() const { return m_State == State_Stopped; }
  FILTER_STATE State() const { return m_State; }

  // Sends an event to the graph; EC_COMPLETE carries this filter as its
  // second parameter. E_NOTIMPL outside a graph with an event sink.
  HRESULT NotifyEvent(LONG eventCode, LONG_PTR param1, LONG_PTR param2);
  IFilterGraph* GetFilterGraph() const { return m_pGraph; }

 protected:
  // Read by streaming threads without the lock.
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;
  REFERENCE_TIME m_tStart = 0;
  CLSID m_clsid;
  CCritSec* const m_pLock;
  WCHAR* m_pName = nullptr;  // the name given by JoinFilterGraph
  IFilterGraph* m_pGraph = nullptr;
  std::atomic<IMediaEventSink*> m_pSink{nullptr};  // read by streaming threads
  LONG m_PinVersion = 1;
};
