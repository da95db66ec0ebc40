// The objects of the PimStore server module: the application object, a
// contact's item, and the stream over one of its stream properties.
#pragma once

#include <mutex>
#include <vector>

#include "platform/dshow/baseclasses/unknown.h"
#include "platform/pim/pim.h"

namespace pim {

class CPimApp : public CUnknown, public IPOutlookApp2 {
 public:
  explicit CPimApp(LPUNKNOWN outer) : CUnknown(u"POOM application", outer) {}
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP Logon(LONG hwnd) override;
  STDMETHODIMP Logoff() override;
  STDMETHODIMP get_Version(BSTR* version) override;
  STDMETHODIMP GetItemFromOid(CEOID oid, IUnknown** item) override;

 private:
  std::mutex m_lock;
  bool m_loggedOn = false;
};

// A contact. Its picture is read from the store when a stream is first
// opened; what a stream commits is kept here until Save stores it.
class CPimItem : public CUnknown, public IItem {
 public:
  explicit CPimItem(CEOID oid) : CUnknown(u"POOM item", nullptr), m_oid(oid) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP Save() override;
  STDMETHODIMP get_Oid(LONG* oid) override;
  STDMETHODIMP OpenProperty(CEPROPID propId, DWORD mode, IStream** stream) override;

  // From the picture's stream: its bytes on Commit, and its end.
  void TakeCommitted(const std::vector<BYTE>& bytes);
  void StreamClosed();

 private:
  const CEOID m_oid;
  std::mutex m_lock;
  std::vector<BYTE> m_picture;
  bool m_loaded = false;  // m_picture holds the store's picture or a commit
  bool m_dirty = false;   // a commit not saved yet
  bool m_streamOpen = false;
};

// A stream over a copy of the property; Commit hands the copy to the item,
// releasing it without Commit drops the changes.
class CPropertyStream : public CUnknown, public IStream {
 public:
  CPropertyStream(CPimItem* item, std::vector<BYTE> bytes, DWORD mode);
  ~CPropertyStream() override;
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP Read(void* buffer, ULONG bytes, ULONG* read) override;
  STDMETHODIMP Write(const void* buffer, ULONG bytes, ULONG* written) override;
  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
  STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override;
  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* read, ULARGE_INTEGER* written) override;
  STDMETHODIMP Commit(DWORD flags) override;
  STDMETHODIMP Revert() override;
  STDMETHODIMP LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) override;
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER bytes, DWORD lockType) override;
  STDMETHODIMP Stat(STATSTG* stat, DWORD flags) override;
  STDMETHODIMP Clone(IStream** copy) override;

 private:
  CPimItem* const m_item;  // holds a reference
  const DWORD m_mode;
  std::mutex m_lock;
  std::vector<BYTE> m_bytes;
  ULONGLONG m_position = 0;
};

}  // namespace pim
