/*
 * Gives COM callers a contact's picture in steps: a logged-on application object turns an object
 * id into an item, the item opens a stream over a copy of the picture, and the stream's bytes
 * travel back through Commit and then Save. The item keeps the committed bytes and a flag for the
 * single stream it allows at a time; the stream holds a reference on the item and clears that flag
 * when it is destroyed. Each object guards its changing state with its own mutex. Commit takes the
 * stream's lock before the item's, so item code must not call into a stream under its own lock.
 */
#include "platform/pim/pim_objects.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/pim/contact_store.h"

namespace pim {

namespace {

constexpr OLECHAR kVersion[] = u"5.0";

}  // namespace

// ---------------------------------------------------------------------------
// Application.

CUnknown* CPimApp::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  // The non-throwing new turns lack of memory into a null object, which phr reports as
  // E_OUTOFMEMORY. The new object carries no reference yet; the first QueryInterface adds it.
  auto* object = new (std::nothrow) CPimApp(outer);
  if (phr) *phr = object ? S_OK : E_OUTOFMEMORY;
  return object;
}

STDMETHODIMP CPimApp::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IPOutlookApp2)) return GetInterface(static_cast<IPOutlookApp2*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CPimApp::Logon(LONG) {
  std::lock_guard<std::mutex> g(m_lock);
  // A flag, not a count: logging on twice succeeds, and one Logoff then ends the session.
  m_loggedOn = true;
  return S_OK;
}

STDMETHODIMP CPimApp::Logoff() {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_loggedOn) return E_FAIL;
  m_loggedOn = false;
  return S_OK;
}

STDMETHODIMP CPimApp::get_Version(BSTR* version) {
  if (!version) return E_POINTER;
  *version = SysAllocString(kVersion);
  return *version ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CPimApp::GetItemFromOid(CEOID oid, IUnknown** item) {
  if (!item) return E_POINTER;
  *item = nullptr;
  {
    // The lock covers only the flag and is released before the store is asked. An item keeps no
    // link to the application object, so it goes on working after Logoff.
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_loggedOn) return E_FAIL;
  }
  if (!pl::ContactStore_Exists(oid)) return E_INVALIDARG;
  auto* object = new (std::nothrow) CPimItem(oid);
  if (!object) return E_OUTOFMEMORY;
  // The query takes the caller's first reference on the new item.
  return object->NonDelegatingQueryInterface(IID_IUnknown, reinterpret_cast<void**>(item));
}

// ---------------------------------------------------------------------------
// Item.

STDMETHODIMP CPimItem::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IItem)) return GetInterface(static_cast<IItem*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CPimItem::Save() {
  std::lock_guard<std::mutex> g(m_lock);
  // With nothing committed there is nothing to write, but a contact deleted in the meantime must
  // still give E_FAIL.
  if (!m_dirty) return pl::ContactStore_Exists(m_oid) ? S_OK : E_FAIL;
  // A failed write leaves m_dirty set, so a later Save tries again with the same bytes.
  if (!pl::ContactStore_SetPicture(m_oid, m_picture)) return E_FAIL;
  m_dirty = false;
  return S_OK;
}

STDMETHODIMP CPimItem::get_Oid(LONG* oid) {
  if (!oid) return E_POINTER;
  *oid = static_cast<LONG>(m_oid);
  return S_OK;
}

STDMETHODIMP CPimItem::OpenProperty(CEPROPID propId, DWORD mode, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE;
  // Access bits other than these two are refused, not ignored.
  if (propId != PIMPR_PICTURE || (mode & kAccess) == 0 || (mode & ~kAccess) != 0) return E_INVALIDARG;
  std::vector<BYTE> bytes;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Each stream edits a full copy, so with two open the later Commit would overwrite the earlier
    // one.
    if (m_streamOpen) return E_ACCESSDENIED;
    // The store is read once per item. Later streams start from m_picture, and so see committed
    // bytes even before Save.
    if (!m_loaded) {
      std::optional<std::vector<BYTE>> stored = pl::ContactStore_Picture(m_oid);
      if (!stored) return E_FAIL;
      m_picture = std::move(*stored);
      m_loaded = true;
    }
    if (!(mode & GENERIC_WRITE) && m_picture.empty()) return E_ACCESSDENIED;
    bytes = m_picture;
    // Set under the same lock as the test above, so two threads cannot both get a stream.
    m_streamOpen = true;
  }
  auto* object = new (std::nothrow) CPropertyStream(this, std::move(bytes), mode);
  if (!object) {
    // No stream exists whose destructor would clear the flag; without this call the property would
    // stay closed to further opens. The item's lock is already released here, as StreamClosed
    // takes it again.
    StreamClosed();
    return E_OUTOFMEMORY;
  }
  return object->NonDelegatingQueryInterface(IID_IStream, reinterpret_cast<void**>(stream));
}

void CPimItem::TakeCommitted(const std::vector<BYTE>& bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  m_picture = bytes;
  m_loaded = true;
  m_dirty = true;
}

void CPimItem::StreamClosed() {
  std::lock_guard<std::mutex> g(m_lock);
  m_streamOpen = false;
}

// ---------------------------------------------------------------------------
// Property stream.

CPropertyStream::CPropertyStream(CPimItem* item, std::vector<BYTE> bytes, DWORD mode)
    : CUnknown(u"POOM property stream", nullptr), m_item(item), m_mode(mode), m_bytes(std::move(bytes)) {
  // Keeps the item alive when the caller releases it before the stream, since Commit and the
  // destructor still use it.
  m_item->NonDelegatingAddRef();
}

CPropertyStream::~CPropertyStream() {
  // Must come before the release, which may destroy the item.
  m_item->StreamClosed();
  m_item->NonDelegatingRelease();
}

STDMETHODIMP CPropertyStream::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IStream) || IsEqualIID(iid, IID_ISequentialStream))
    return GetInterface(static_cast<IStream*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(iid, object);
}

STDMETHODIMP CPropertyStream::Read(void* buffer, ULONG bytes, ULONG* read) {
  if (read) *read = 0;
  if (!buffer && bytes) return STG_E_INVALIDPOINTER;
  if (!(m_mode & GENERIC_READ)) return STG_E_ACCESSDENIED;
  std::lock_guard<std::mutex> g(m_lock);
  // The position may lie past the end after Seek or SetSize; the test keeps the unsigned
  // subtraction from wrapping. With 10 bytes and position 8, a read of 4 gets 2 and returns
  // S_FALSE.
  const ULONGLONG left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
  const auto count = static_cast<ULONG>(std::min<ULONGLONG>(left, bytes));
  if (count) std::memcpy(buffer, m_bytes.data() + m_position, count);
  m_position += count;
  if (read) *read = count;
  return count == bytes ? S_OK : S_FALSE;
}

STDMETHODIMP CPropertyStream::Write(const void* buffer, ULONG bytes, ULONG* written) {
  if (written) *written = 0;
  if (!buffer && bytes) return STG_E_INVALIDPOINTER;
  if (!(m_mode & GENERIC_WRITE)) return STG_E_ACCESSDENIED;
  std::lock_guard<std::mutex> g(m_lock);
  // The sum is 64 bits wide, so a large count cannot wrap past the limit test. A write that would
  // cross the limit is refused whole.
  const ULONGLONG end = m_position + bytes;
  if (end > kPimMaxPropertyBytes) return STG_E_MEDIUMFULL;
  // Writing past the end fills the gap with zeros: with 10 bytes and position 20, writing 5 makes
  // the size 25 and bytes 10 to 19 zero.
  if (end > m_bytes.size()) m_bytes.resize(static_cast<size_t>(end));
  if (bytes) std::memcpy(m_bytes.data() + m_position, buffer, bytes);
  m_position = end;
  if (written) *written = bytes;
  return S_OK;
}

STDMETHODIMP CPropertyStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) {
  std::lock_guard<std::mutex> g(m_lock);
  LONGLONG base = 0;
  if (origin == STREAM_SEEK_CUR)
    base = static_cast<LONGLONG>(m_position);
  else if (origin == STREAM_SEEK_END)
    base = static_cast<LONGLONG>(m_bytes.size());
  else if (origin != STREAM_SEEK_SET)
    return STG_E_INVALIDFUNCTION;
  // Positions stay within the property's limit, so the sum of a base and
  // a move capped at that limit cannot overflow; a position before the
  // start or past the limit is refused.
  constexpr auto kLimit = static_cast<LONGLONG>(kPimMaxPropertyBytes);
  // The cap on the move is tested first, before any sum is formed. From the end of 10 bytes, a
  // move of -4 gives position 6; a refused move leaves the position alone.
  if (move.QuadPart > kLimit || base + move.QuadPart < 0 || base + move.QuadPart > kLimit)
    return STG_E_INVALIDFUNCTION;
  m_position = static_cast<ULONGLONG>(base + move.QuadPart);
  if (newPosition) newPosition->QuadPart = m_position;
  return S_OK;
}

STDMETHODIMP CPropertyStream::SetSize(ULARGE_INTEGER newSize) {
  if (!(m_mode & GENERIC_WRITE)) return STG_E_ACCESSDENIED;
  if (newSize.QuadPart > kPimMaxPropertyBytes) return STG_E_MEDIUMFULL;
  std::lock_guard<std::mutex> g(m_lock);
  // Growth adds zero bytes. The position stays put, even when the stream shrinks below it.
  m_bytes.resize(static_cast<size_t>(newSize.QuadPart));
  return S_OK;
}

STDMETHODIMP CPropertyStream::CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) {
  if (read) read->QuadPart = 0;
  if (written) written->QuadPart = 0;
  if (!target) return STG_E_INVALIDPOINTER;
  if (!(m_mode & GENERIC_READ)) return STG_E_ACCESSDENIED;
  std::vector<BYTE> chunk;
  {
    // The bytes are copied out under the lock and written after it is released, so the target's
    // code never runs while this stream is locked.
    std::lock_guard<std::mutex> g(m_lock);
    const ULONGLONG left = m_position < m_bytes.size() ? m_bytes.size() - m_position : 0;
    const ULONGLONG count = std::min(left, bytes.QuadPart);
    chunk.assign(m_bytes.begin() + static_cast<ptrdiff_t>(m_position),
                 m_bytes.begin() + static_cast<ptrdiff_t>(m_position + count));
    m_position += count;
  }
  if (read) read->QuadPart = chunk.size();
  ULONG done = 0;
  const HRESULT hr = target->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &done);
  if (written) written->QuadPart = done;
  return hr;
}

STDMETHODIMP CPropertyStream::Commit(DWORD) {
  if (!(m_mode & GENERIC_WRITE)) return S_OK;  // nothing can have changed
  std::lock_guard<std::mutex> g(m_lock);
  // The stream stays usable and may commit again; each Commit replaces the item's whole picture.
  m_item->TakeCommitted(m_bytes);
  return S_OK;
}

// The property streams of this store, like the documented ones, keep no
// transactions, locks, status or clones.
STDMETHODIMP CPropertyStream::Revert() { return E_NOTIMPL; }
STDMETHODIMP CPropertyStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPropertyStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPropertyStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP CPropertyStream::Clone(IStream**) { return E_NOTIMPL; }

}  // namespace pim
