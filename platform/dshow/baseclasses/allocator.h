// Allocators: CBaseAllocator keeps a fixed set of samples, hands free ones
// out (waiting for one to come back when none is free) and takes them back;
// CMemAllocator gives the samples one block of memory.
//
// Commit makes the buffers, Decommit ends the handing out: waiting callers
// return VFW_E_NOT_COMMITTED, and the memory is freed when the last
// outstanding sample comes back. Each sample that is out holds a reference
// on the allocator.
#pragma once

#include "platform/dshow/baseclasses/critsec.h"
#include "platform/dshow/baseclasses/unknown.h"
#include "platform/dshow/dshow.h"

class CMediaSample;

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  // Refused while committed (VFW_E_ALREADY_COMMITTED) or while samples of
  // an earlier commit are still out (VFW_E_BUFFERS_OUTSTANDING).
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  // VFW_E_SIZENOTSET until properties with buffers were set.
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  // A free sample with one reference; waits for one unless AM_GBF_NOWAIT
  // (then VFW_E_TIMEOUT). The times are not used.
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
  // Called by a sample at its last Release.
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

 protected:
  // Makes m_lCount samples (the properties are set); called under m_csLock.
  virtual HRESULT Alloc() = 0;
  // Frees every sample and their memory; all samples are free. Called under
  // m_csLock; a derived allocator also calls it from its destructor.
  virtual void Free() = 0;

  // Free list of the samples; called by Alloc for each new sample.
  void AddFreeSample(CMediaSample* sample);
  // Deletes the samples of the free list; called by Free.
  void DeleteSamples();

  // Callers of GetBuffer waiting for a sample now.
  LONG Waiters();

  CCritSec m_csLock;
  LONG m_lCount = 0;  // buffers
  LONG m_lSize = 0;   // usable bytes of each
  LONG m_lAlignment = 1;
  LONG m_lPrefix = 0;
  BOOL m_bPropertiesSet = FALSE;

 private:
  // S_OK with a sample, S_FALSE when none is free, or the failure.
  HRESULT TakeFree(CMediaSample** sample);
  // Lets the next waiter look again; under m_csLock.
  void WakeWaiter();

  CMediaSample* m_pFree = nullptr;
  LONG m_lFree = 0;
  LONG m_lAllocated = 0;
  LONG m_lWaiting = 0;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
  HANDLE m_hWake;  // automatic-reset: one waiter looks again per signal
};

class CMemAllocator : public CBaseAllocator {
 public:
  CMemAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr);
  ~CMemAllocator() override;

  // Rounds each buffer with its prefix up to the alignment, and answers
  // the usable size that gives. VFW_E_BADALIGN for an alignment that is
  // not a power of two; E_INVALIDARG for negative values; E_OUTOFMEMORY
  // when the buffers would not fit 32 bits.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;

 private:
  LONG StepBytes() const { return m_lPrefix + m_lSize; }  // a multiple of the alignment
  HLOCAL m_pBuffer = nullptr;
};
