/*
 * Holds the per-use state of one buffer whose address and size never change. A word of flags tells
 * which of the stored times and media type count: setters write value and flag together, and the
 * getters for times and type test the flag before they hand a value out. Only the reference count
 * is changed with interlocked operations. What a user sets lasts until the last Release, which
 * resets it and passes the sample to the allocator.
 */
#include "platform/dshow/baseclasses/media_sample.h"

#include "platform/dshow/baseclasses/allocator.h"
#include "platform/dshow/baseclasses/media_type.h"
#include "platform/kernel/kernel.h"

namespace {

enum : DWORD {
  kSyncPoint = 0x01,
  kPreroll = 0x02,
  kDiscontinuity = 0x04,
  kTypeChanged = 0x08,
  kTimeValid = 0x10,
  kStopValid = 0x20,
  kMediaTimeValid = 0x40,
};

}  // namespace

// The reference count starts at 0, so a first AddRef must come before any Release. The data length
// starts as the whole buffer.
CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG length)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(length), m_lActual(length) {}

// Frees the media type only; the buffer is not freed here.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IMediaSample) || IsEqualIID(iid, IID_IUnknown)) {
    *object = static_cast<IMediaSample*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
  // The count is kept in a local because the return value is still needed when the sample itself
  // may be gone.
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) {
    ResetProperties();
    // The allocator may free this sample (and itself) here: nothing of the
    // sample is touched afterwards.
    m_pAllocator->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(left);
}

// Clearing the flags is enough to make the times invalid; their old values stay behind but no
// getter returns them. The media type pointer must become null, or the destructor or the next
// SetMediaType would free the block again.
void CMediaSample::ResetProperties() {
  m_dwFlags = 0;
  m_lActual = m_cbBuffer;
  DeleteMediaType(m_pMediaType);
  m_pMediaType = nullptr;
}

// `flag` may combine several bits: with flags 0x31, clearing 0x30 leaves 0x01.
void CMediaSample::SetFlag(DWORD flag, BOOL on) { m_dwFlags = on ? (m_dwFlags | flag) : (m_dwFlags & ~flag); }

STDMETHODIMP CMediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & kTimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = m_Start;
  // A start of 1000 without a stop gives 1000 and 1001. VFW_S_NO_STOP_TIME is a success code, so a
  // caller that only tests for failure takes the made-up end for a real one.
  if (m_dwFlags & kStopValid) {
    *end = m_End;
    return S_OK;
  }
  *end = m_Start + 1;
  return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
  if (!start) {
    SetFlag(kTimeValid | kStopValid, FALSE);
    return S_OK;
  }
  m_Start = *start;
  SetFlag(kTimeValid, TRUE);
  // The stop flag is rewritten on each call, so a stop time from an earlier call does not survive
  // a call that gives only a start.
  SetFlag(kStopValid, end != nullptr);
  if (end) m_End = *end;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & kSyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL syncPoint) {
  SetFlag(kSyncPoint, syncPoint);
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & kPreroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL preroll) {
  SetFlag(kPreroll, preroll);
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  // For a buffer of 4096 bytes, 0 and 4096 are accepted; -1 and 4097 are refused and the previous
  // length stays.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// The caller gets its own copy and has to free it with DeleteMediaType. The flag is set only
// together with a stored type, so a null copy here means that memory ran out.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  if (!(m_dwFlags & kTypeChanged)) return S_FALSE;
  *type = CreateMediaType(m_pMediaType);
  return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  // The copy is made before the old type is freed, so running out of memory leaves the old type
  // and its flag as they were.
  AM_MEDIA_TYPE* copy = nullptr;
  if (type) {
    copy = CreateMediaType(type);
    if (!copy) return E_OUTOFMEMORY;
  }
  DeleteMediaType(m_pMediaType);
  m_pMediaType = copy;
  SetFlag(kTypeChanged, copy != nullptr);
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & kDiscontinuity) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  SetFlag(kDiscontinuity, discontinuity);
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!(m_dwFlags & kMediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = m_MediaStart;
  *end = m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start) {
    SetFlag(kMediaTimeValid, FALSE);
    return S_OK;
  }
  // Unlike SetTime, media times come as a pair: a start without an end is refused before anything
  // is written.
  if (!end) return E_POINTER;
  m_MediaStart = *start;
  m_MediaEnd = *end;
  SetFlag(kMediaTimeValid, TRUE);
  return S_OK;
}
