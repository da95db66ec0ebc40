// The camera's video capture filter: three output pins (capture, preview,
// still), bound to the camera device through IPersistPropertyBag
// ("VCapName"), with the camera's zoom and colour effect
// (IAMCameraControl) and the still trigger (IAMVideoControl).
//
// While the filter runs, its streaming thread sends each new frame of the
// device clock to the connected capture and preview pins, and one still
// frame to the still pin per trigger. Frames are bottom-up RGB565 (top-down
// when the type's height is negative) or UYVY, as the pin's type says. An
// unbound filter refuses connections and state changes with
// VFW_E_NO_CAPTURE_HARDWARE.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/camera/capture_pin.h"
#include "platform/dshow/capture.h"

namespace cam {

enum PinIndex { kCapturePin = 0, kPreviewPin = 1, kStillPin = 2, kPinCount = 3 };

inline constexpr LONG kEffectProperty = CameraControl_Tilt;  // the driver's colour effect

class CCaptureFilter : public CBaseFilter, public IPersistPropertyBag, public IAMCameraControl, public IAMVideoControl {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit CCaptureFilter(LPUNKNOWN outer);
  ~CCaptureFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override { return kPinCount; }
  CBasePin* GetPin(int n) override;

  // IMediaFilter: the streaming thread lives from leaving the stopped state
  // until Stop.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // IPersist (both bases) and IPersistPropertyBag
  STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override;
  STDMETHODIMP Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAllProperties) override;

  // IAMCameraControl: zoom (1-4) and the colour effect (0-4), manual only.
  STDMETHODIMP GetRange(LONG property, LONG* minimum, LONG* maximum, LONG* step, LONG* dflt, LONG* capsFlags) override;
  STDMETHODIMP Set(LONG property, LONG value, LONG flags) override;
  STDMETHODIMP Get(LONG property, LONG* value, LONG* flags) override;

  // IAMVideoControl: the trigger on the still pin.
  STDMETHODIMP GetCaps(IPin* pin, LONG* flags) override;
  STDMETHODIMP SetMode(IPin* pin, LONG mode) override;
  STDMETHODIMP GetMode(IPin* pin, LONG* mode) override;
  STDMETHODIMP GetCurrentActualFrameRate(IPin* pin, LONGLONG* interval) override;
  STDMETHODIMP GetMaxAvailableFrameRate(IPin* pin, LONG index, SIZE dimensions, LONGLONG* interval) override;
  STDMETHODIMP GetFrameRateList(IPin* pin, LONG index, SIZE dimensions, LONG* count, LONGLONG** rates) override;

  bool IsBound() const { return m_bBound; }

 private:
  struct Controls {
    int zoom = 1;
    int effect = 0;
  };

  int PinIndexOf(IPin* pin);
  void StartStreaming();
  void StopStreaming();
  void StreamLoop();
  // One frame to a pin: a sample filled with what the camera sees.
  // `streamMs`: device milliseconds since Run.
  void DeliverFrame(CCapturePin* pin, uint32_t frame, const Controls& controls, int64_t streamMs);
  void FillSample(const Frame& f, uint32_t frame, const Controls& controls, BYTE* data);

  CCritSec m_Lock;
  CCapturePin m_Capture;
  CCapturePin m_Preview;
  CCapturePin m_Still;
  bool m_bBound = false;

  // Shared with the streaming thread, under m_StreamLock.
  std::mutex m_StreamLock;
  std::condition_variable m_Wake;
  bool m_bQuit = false;
  Controls m_Controls;
  std::optional<int64_t> m_StillDueMs;  // a triggered still frame, due at this device time
  int64_t m_RunStartMs = 0;             // device time of Run: stream time 0
  std::thread m_Thread;
  std::vector<uint16_t> m_Scratch;  // streaming thread only: the frame, rows top first
};

}  // namespace cam
