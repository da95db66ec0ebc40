// CBaseOutputPin: an output pin that delivers samples to the IMemInputPin
// of the pin it is connected to.
//
// At connection the pin takes the downstream pin's IMemInputPin, settles on
// an allocator (the downstream pin's, else a memory allocator of its own)
// and lets the derived pin size its buffers (DecideBufferSize). Active
// commits the allocator and Inactive decommits it, which also wakes a
// GetDeliveryBuffer that waits for a free sample.
#pragma once

#include "platform/dshow/baseclasses/base_pin.h"

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCWSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
  ~CBaseOutputPin() override;

  // The other pin must offer IMemInputPin.
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* receivePin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  // An output pin receives no stream: these are refused.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

  // Asks the allocator for the buffers the pin needs; `request` holds what
  // the downstream pin asked for (or zeroes).
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

  // A free sample of the allocator (waits unless AM_GBF_NOWAIT);
  // VFW_E_NO_ALLOCATOR while unconnected.
  virtual HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags);
  // Passes a sample to the downstream pin; VFW_E_NOT_CONNECTED.
  virtual HRESULT Deliver(IMediaSample* sample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

 protected:
  // Picks the allocator: the downstream pin's first, then a new memory
  // allocator; the one chosen is in m_pAllocator and told downstream.
  HRESULT DecideAllocator(IMemInputPin* input);
  HRESULT TryAllocator(IMemInputPin* input, IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request);

  IMemInputPin* m_pInputPin = nullptr;    // holds a reference while connected
  IMemAllocator* m_pAllocator = nullptr;  // holds a reference while connected
};
