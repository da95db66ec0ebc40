// The shape shared by the encoders and the decoders: a filter with one
// input pin and one output pin. The derived filter checks what comes in,
// says what goes out (the output pin's type, which IAMStreamConfig reads
// and changes), opens its codec when the filter leaves the stopped state
// and turns each received sample into what it delivers.
#pragma once

#include <cstdint>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/capture.h"
#include "platform/dshow/media.h"

namespace media {

class CCodecFilter;

class CCodecInputPin : public CBaseInputPin {
 public:
  CCodecInputPin(CCodecFilter* filter, CCritSec* lock, HRESULT* phr);
  HRESULT CheckMediaType(const CMediaType* type) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP EndOfStream() override;

 private:
  CCodecFilter* const m_pCodec;
};

class CCodecOutputPin : public CBaseOutputPin, public IAMStreamConfig {
 public:
  CCodecOutputPin(CCodecFilter* filter, CCritSec* lock, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // IAMStreamConfig: the settings of the output (bit rate, frame time) are
  // changed while the filter is stopped.
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // The connection's type once the codec has been opened (its codec data
  // known); what the pin downstream reads back with ConnectionMediaType.
  void UpdateConnectionType(const CMediaType& type) { m_mt = type; }

 private:
  CCodecFilter* const m_pCodec;
};

class CCodecFilter : public CBaseFilter {
 public:
  CCodecFilter(LPCWSTR name, LPUNKNOWN outer, REFCLSID classId);
  ~CCodecFilter() override;

  int GetPinCount() override { return 2; }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Stop() override;

  // What the derived filter decides.
  virtual HRESULT CheckInputType(const CMediaType* type) = 0;
  // The output for the connected input and the current settings (the codec
  // data once the codec is open); VFW_E_NOT_CONNECTED without an input.
  virtual HRESULT OutputType(CMediaType* type) = 0;
  virtual HRESULT SetOutputFormat(const AM_MEDIA_TYPE* type) = 0;
  virtual ULONG OutputBufferSize() = 0;
  virtual HRESULT StartCodec() = 0;
  virtual void StopCodec() = 0;
  // On the upstream streaming thread, one sample at a time.
  virtual HRESULT Process(IMediaSample* sample) = 0;
  // Called once the upstream stream has ended; the default passes the end
  // on.
  virtual HRESULT EndOfInput();

  HRESULT Receive(IMediaSample* sample);
  const CMediaType& InputType() const { return m_Input.CurrentMediaType(); }
  BOOL InputConnected() const { return m_Input.IsConnected(); }

 protected:
  // One piece of output to the downstream pin.
  HRESULT DeliverBytes(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop, bool syncPoint);

  CCritSec m_Lock;         // the filter's state
  CCritSec m_ReceiveLock;  // the stream; held while a sample is processed
  CCodecInputPin m_Input;
  CCodecOutputPin m_Output;
};

}  // namespace media
