/*
 * Samples move between a free list and their users, and two counters tell where they are: when the
 * free count equals the allocated count, none is out. Commit fills the list through the derived
 * class's Alloc, GetBuffer pops from it, and ReleaseBuffer pushes back and finishes a Decommit
 * that had to wait. The list, counters and state flags are shared under m_csLock, while the wait
 * for a sample happens outside it. A wake-up is only a hint to look again, and each caller that
 * gets an answer passes it on if others could use it.
 */
#include "platform/dshow/baseclasses/allocator.h"

#include <cstdint>
#include <new>

#include "platform/dshow/baseclasses/media_sample.h"

// The result is written only on failure, so the caller must set it to a success code beforehand.
CBaseAllocator::CBaseAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr)
    : CUnknown(name, outer), m_hWake(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!m_hWake && phr) *phr = E_OUTOFMEMORY;
}

CBaseAllocator::~CBaseAllocator() {
  if (m_hWake) CloseHandle(m_hWake);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IMemAllocator)) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// A decommit that still waits for samples also leaves the counters unequal, so the properties
// cannot change under buffers that were sized by the old ones.
STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  CAutoLock lock(&m_csLock);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  if (m_lFree != m_lAllocated) return VFW_E_BUFFERS_OUTSTANDING;
  m_lCount = request->cBuffers;
  m_lSize = request->cbBuffer;
  m_lAlignment = request->cbAlign;
  m_lPrefix = request->cbPrefix;
  m_bPropertiesSet = TRUE;
  *actual = *request;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  CAutoLock lock(&m_csLock);
  *properties = {m_lCount, m_lSize, m_lAlignment, m_lPrefix};
  return S_OK;
}

// Committing twice is harmless. A commit during an unfinished decommit reuses the existing
// buffers; otherwise Alloc must succeed before the allocator counts as committed.
STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock lock(&m_csLock);
  if (m_bCommitted) return S_OK;
  if (m_bDecommitInProgress) {  // the buffers still exist: take them up again
    m_bDecommitInProgress = FALSE;
    m_bCommitted = TRUE;
    return S_OK;
  }
  if (!m_bPropertiesSet || m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
  const HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  return S_OK;
}

// Memory is freed at once only if no sample is out; otherwise the last ReleaseBuffer does it. One
// waiter is woken, finds the allocator decommitted and wakes the next, so all of them leave in a
// chain.
STDMETHODIMP CBaseAllocator::Decommit() {
  CAutoLock lock(&m_csLock);
  if (!m_bCommitted) return S_OK;
  m_bCommitted = FALSE;
  if (m_lFree == m_lAllocated) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;
  }
  WakeWaiter();
  return S_OK;
}

void CBaseAllocator::AddFreeSample(CMediaSample* sample) {
  sample->m_pNext = m_pFree;
  m_pFree = sample;
  ++m_lFree;
  ++m_lAllocated;
}

// Reaches only samples on the free list, yet sets both counters to zero, so it must run only when
// none is out.
void CBaseAllocator::DeleteSamples() {
  while (m_pFree) {
    CMediaSample* next = m_pFree->m_pNext;
    delete m_pFree;
    m_pFree = next;
  }
  m_lFree = 0;
  m_lAllocated = 0;
}

LONG CBaseAllocator::Waiters() {
  CAutoLock lock(&m_csLock);
  return m_lWaiting;
}

// Signals only when someone waits. Two signals in quick succession can merge into one on an
// automatic-reset event, which is why GetBuffer passes the signal on while samples remain.
void CBaseAllocator::WakeWaiter() {
  if (m_lWaiting > 0) SetEvent(m_hWake);
}

// Needs m_csLock held. S_FALSE is a success code, so the caller has to compare with it explicitly
// before testing for failure.
HRESULT CBaseAllocator::TakeFree(CMediaSample** sample) {
  if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
  if (!m_pFree) return S_FALSE;
  *sample = m_pFree;
  m_pFree = m_pFree->m_pNext;
  (*sample)->m_pNext = nullptr;
  --m_lFree;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  CMediaSample* taken = nullptr;
  bool waited = false;
  for (;;) {
    {
      CAutoLock lock(&m_csLock);
      // The waiter takes itself off the count only once it holds the lock again, and before
      // WakeWaiter reads the count, so it does not signal for itself.
      if (waited) --m_lWaiting;
      const HRESULT hr = TakeFree(&taken);
      if (hr != S_FALSE) {
        // Pass the signal on: another waiter may find a sample, or learn
        // that the allocator was decommitted.
        if (!m_bCommitted || m_pFree) WakeWaiter();
        if (FAILED(hr)) return hr;
        break;
      }
      if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      // Counted under the same lock that found the list empty: a sample returned before the wait
      // begins still sets the event, and the wait then ends at once.
      ++m_lWaiting;
      waited = true;
    }
    WaitForSingleObject(m_hWake, INFINITE);
  }
  // The sample is off the list and belongs to this caller alone, so its count can be set without
  // the lock.
  taken->m_cRef = 1;
  AddRef();  // released when the sample comes back
  *sample = taken;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  {
    CAutoLock lock(&m_csLock);
    auto* back = static_cast<CMediaSample*>(sample);
    back->m_pNext = m_pFree;
    m_pFree = back;
    ++m_lFree;
    if (m_bDecommitInProgress && m_lFree == m_lAllocated) {
      m_bDecommitInProgress = FALSE;
      // Free also deletes the sample just returned, which is the one making this call, so it must
      // not touch its own members afterwards.
      Free();
    }
    WakeWaiter();
  }
  // Comes after the lock's scope has closed, since deleting the allocator also destroys m_csLock.
  Release();  // the reference this sample held; may delete the allocator
  return S_OK;
}

CMemAllocator::CMemAllocator(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr) : CBaseAllocator(name, outer, phr) {}

// Free is called here because the base destructor can no longer reach this class's override.
CMemAllocator::~CMemAllocator() {
  // No sample is out (each holds a reference on the allocator), so what
  // exists is all on the free list.
  if (m_pBuffer) Free();
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  const LONG align = request->cbAlign;
  if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  // With 1000 bytes, a prefix of 10 and an alignment of 16, the step is (1010 + 15) / 16 * 16 =
  // 1024, and the usable size becomes 1024 - 10 = 1014.
  const int64_t step = (int64_t{request->cbBuffer} + request->cbPrefix + align - 1) / align * align;
  if (step * request->cBuffers + align > INT32_MAX) return E_OUTOFMEMORY;
  ALLOCATOR_PROPERTIES rounded = *request;
  rounded.cbBuffer = static_cast<LONG>(step - request->cbPrefix);
  return CBaseAllocator::SetProperties(&rounded, actual);
}

// The extra alignment bytes leave room to move the first buffer forward. With the block at 4100, a
// prefix of 10 and an alignment of 16, the first usable byte is at 4112 and its prefix starts at
// 4102, inside the block.
HRESULT CMemAllocator::Alloc() {
  const size_t bytes =
      static_cast<size_t>(StepBytes()) * static_cast<size_t>(m_lCount) + static_cast<size_t>(m_lAlignment);
  m_pBuffer = LocalAlloc(LMEM_FIXED, bytes);
  if (!m_pBuffer) return E_OUTOFMEMORY;
  // The usable part of every buffer starts on the alignment.
  const uintptr_t raw = reinterpret_cast<uintptr_t>(m_pBuffer);
  const uintptr_t align = static_cast<uintptr_t>(m_lAlignment);
  BYTE* first = reinterpret_cast<BYTE*>((raw + static_cast<uintptr_t>(m_lPrefix) + align - 1) / align * align);
  for (LONG i = 0; i < m_lCount; ++i) {
    auto* sample = new (std::nothrow) CMediaSample(this, first + static_cast<size_t>(i) * StepBytes(), m_lSize);
    if (!sample) {
      // Samples made so far are already on the free list, so Free removes them together with the
      // block.
      Free();
      return E_OUTOFMEMORY;
    }
    AddFreeSample(sample);
  }
  return S_OK;
}

void CMemAllocator::Free() {
  DeleteSamples();
  LocalFree(m_pBuffer);
  m_pBuffer = nullptr;
}
