// CBaseInputPin: an input pin that receives samples through IMemInputPin.
//
// The pin offers a memory allocator of its own (GetAllocator) and uses the
// one the upstream pin settles on (NotifyAllocator). Receive refuses
// samples while the filter is stopped (VFW_E_WRONG_STATE), ignores them
// while flushing (S_FALSE) and after a runtime error
// (VFW_E_RUNTIME_ERROR), and checks a media type that changes with a
// sample. Stopping decommits the allocator.
#pragma once

#include "platform/dshow/baseclasses/base_pin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  // Receives in order until one sample is not taken with S_OK.
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  // IPin
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  // Releases the allocator.
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  BOOL IsReadOnly() const { return m_bReadOnly; }
  BOOL IsFlushing() const { return m_bFlushing; }

 protected:
  // S_OK when samples may be taken now; see the class comment.
  HRESULT CheckStreaming();

  IMemAllocator* m_pAllocator = nullptr;  // holds a reference
  BOOL m_bReadOnly = FALSE;
  std::atomic<BOOL> m_bFlushing{FALSE};
  std::atomic<BOOL> m_bRunTimeError{FALSE};
};
