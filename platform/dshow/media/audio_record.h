// The microphone: a capture filter with one output pin of 16-bit mono PCM.
// While the filter runs, its thread delivers what the microphone hears -
// a steady 440 Hz tone - in 100 ms buffers stamped with the device clock's
// time since Run, within the start and stop times of the pin's stream
// control.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dshow/baseclasses/baseclasses.h"
#include "platform/dshow/capture.h"
#include "platform/dshow/media.h"

namespace media {

class CAudioRecord;

class CAudioCapturePin : public CBaseOutputPin, public IAMStreamConfig, public CPinCategory, public CPinStreamControl {
 public:
  CAudioCapturePin(CAudioRecord* filter, CCritSec* lock);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // IAMStreamConfig: mono 16-bit PCM at 8000-48000 samples per second.
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override;
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) override;
  DWORD SampleRate() const { return m_dwRate; }

 private:
  void Describe(CMediaType* type) const;

  DWORD m_dwRate = 8000;
};

class CAudioRecord : public CBaseFilter, public IPersistPropertyBag {
 public:
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  explicit CAudioRecord(LPUNKNOWN outer);
  ~CAudioRecord() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_Pin : nullptr; }
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP Stop() override;

  STDMETHODIMP GetClassID(CLSID* classId) override { return CBaseFilter::GetClassID(classId); }
  STDMETHODIMP InitNew() override { return S_OK; }
  // The device has one microphone: any bag, or none, selects it.
  STDMETHODIMP Load(IPropertyBag*, IErrorLog*) override { return S_OK; }
  STDMETHODIMP Save(IPropertyBag*, BOOL, BOOL) override { return S_OK; }

 private:
  void StreamLoop();
  void DeliverBuffer(int64_t firstSample, int count);

  CCritSec m_Lock;
  CAudioCapturePin m_Pin;
  std::mutex m_StreamLock;
  std::condition_variable m_Wake;
  bool m_bQuit = false;
  bool m_bRunning = false;
  int64_t m_RunStartMs = 0;
  std::thread m_Thread;
};

}  // namespace media
