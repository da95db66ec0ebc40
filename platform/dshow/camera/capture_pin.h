// An output pin of the camera's capture filter: capture, preview or still.
// It offers the frame types of its sizes (IAMStreamConfig), tells its
// category (IKsPropertySet) and keeps start and stop times of its stream
// (IAMStreamControl). A format set with SetFormat is the only type the pin
// connects with from then on; setting it on a connected pin reconnects it.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/output_pin.h"
#include "platform/dshow/camera/capture_formats.h"
#include "platform/dshow/capture.h"

namespace cam {

class CCaptureFilter;

class CCapturePin : public CBaseOutputPin, public IAMStreamConfig, public IKsPropertySet, public IAMStreamControl {
 public:
  CCapturePin(CCaptureFilter* filter, CCritSec* lock, LPCWSTR name, const GUID& category,
              const std::vector<FrameSize>& sizes);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // CBasePin / CBaseOutputPin
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;

  // IKsPropertySet: AMPROPSETID_Pin / AMPROPERTY_PIN_CATEGORY, read only.
  STDMETHODIMP Set(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data,
                   DWORD dataBytes) override;
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID instance, DWORD instanceBytes, LPVOID data, DWORD dataBytes,
                   DWORD* returned) override;
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override;

  // IAMStreamControl: NULL start streams at once, NULL stop never stops.
  STDMETHODIMP StartAt(const REFERENCE_TIME* start, DWORD cookie) override;
  STDMETHODIMP StopAt(const REFERENCE_TIME* stop, BOOL sendExtra, DWORD cookie) override;
  STDMETHODIMP GetInfo(AM_STREAM_INFO* info) override;

  const GUID& Category() const { return m_Category; }
  // The connected frame; valid while connected.
  const Frame& ConnectedFrame() const { return m_Connected; }
  // Whether a sample at stream time `t` is to be sent (stream control).
  bool Streams(REFERENCE_TIME t);

 private:
  // The type GetFormat answers: the set one, else the first offered.
  HRESULT CurrentFormat(CMediaType* type);
  // Reconnects with the new type, putting the old one back on refusal.
  HRESULT Reconnect(const CMediaType& type);

  CCaptureFilter* const m_pCamera;
  const GUID m_Category;
  const std::vector<FrameSize>& m_Sizes;
  CMediaType m_Format;  // meaningful when m_bFormatSet
  bool m_bFormatSet = false;
  Frame m_Connected;

  std::mutex m_ControlLock;
  AM_STREAM_INFO m_Control{};
};

}  // namespace cam
