// An output pin of the camera's capture filter: capture, preview or still.
// It offers the frame types of its sizes (IAMStreamConfig), tells its
// category and keeps start and stop times of its stream. A format set with SetFormat is the only type the pin
// connects with from then on; setting it on a connected pin reconnects it.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/output_pin.h"
#include "platform/dshow/baseclasses/pin_capture_parts.h"
#include "platform/dshow/camera/capture_formats.h"
#include "platform/dshow/capture.h"

namespace cam {

class CCaptureFilter;

class CCapturePin : public CBaseOutputPin, public IAMStreamConfig, public CPinCategory, public CPinStreamControl {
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

  // The connected frame; valid while connected.
  const Frame& ConnectedFrame() const { return m_Connected; }

 private:
  // The type GetFormat answers: the set one, else the first offered.
  HRESULT CurrentFormat(CMediaType* type);
  // Reconnects with the new type, putting the old one back on refusal.
  HRESULT Reconnect(const CMediaType& type);

  CCaptureFilter* const m_pCamera;
  const std::vector<FrameSize>& m_Sizes;
  CMediaType m_Format;  // meaningful when m_bFormatSet
  bool m_bFormatSet = false;
  Frame m_Connected;
};

}  // namespace cam
