// A media sample: one buffer of an allocator with its times, flags and an
// optional change of media type. Its last Release hands it back to its
// allocator instead of deleting it.
#pragma once

#include "platform/dshow/dshow.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample {
 public:
  CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG length);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  // VFW_E_SAMPLE_TIME_NOT_SET without a start time; VFW_S_NO_STOP_TIME and
  // end = start + 1 without a stop time.
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  // NULL start clears both times; NULL end sets a start time only.
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL syncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL preroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  // VFW_E_BUFFER_OVERFLOW for a length outside 0..GetSize().
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
  // NULL: the type does not change with this sample.
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL discontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* end) override;

 private:
  friend class CBaseAllocator;

  // Forgets what the last user set, before the sample goes back.
  void ResetProperties();
  void SetFlag(DWORD flag, BOOL on);

  CBaseAllocator* const m_pAllocator;
  BYTE* const m_pBuffer;
  const LONG m_cbBuffer;
  CMediaSample* m_pNext = nullptr;  // the allocator's free list
  volatile LONG m_cRef = 0;
  DWORD m_dwFlags = 0;
  LONG m_lActual;
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;
};
