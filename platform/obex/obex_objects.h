// The objects of the OBEX server module: the OBEX object with its
// discovery and connection point, the header collection, the property bag
// of a found device, the bound device and the stream of one pushed object.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dshow/baseclasses/unknown.h"
#include "platform/obex/bluetooth_radio.h"
#include "platform/obex/obex.h"

namespace obx {

// A device as discovery found it; read-only.
class CDeviceBag : public CUnknown, public IPropertyBag {
 public:
  explicit CDeviceBag(const pl::RemoteDevice& device);
  // Supplies the QueryInterface, AddRef and Release that go to the owner: the outer object if
  // there is one, otherwise the object's own NonDelegating methods.
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog* log) override;
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override;

 private:
  // Both values are copies fixed at construction, so Read needs no lock even when sinks and the
  // discovery thread share a bag.
  const std::string m_address;
  const std::u16string m_name;
};

// Holds a single header, the object's name, which CObexDevice::Put reads. A second AddName
// replaces the first.
class CHeaderCollection : public CUnknown, public IHeaderCollection {
 public:
  explicit CHeaderCollection(LPUNKNOWN outer) : CUnknown(u"Header collection", outer) {}
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP AddName(LPCWSTR name) override;
  STDMETHODIMP GetName(LPCWSTR* name) override;

 private:
  std::u16string m_name;
  // Kept apart from m_name so that an empty name that was added differs from no name at all.
  bool m_hasName = false;
};

// The bytes of one object on their way to a device: written aside in the
// device's inbox and moved to their name by Commit.
class CPushStream : public CUnknown, public IStream {
 public:
  // Takes over an open descriptor and the file at tempPath; the destructor closes the one and
  // removes the other if Commit has not done so.
  CPushStream(std::string address, std::string name, std::string tempPath, int fd);
  ~CPushStream() override;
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
  const std::string m_address;
  // The name asked for, in UTF-8. The file may end up with a number added if the name is taken
  // when Commit runs.
  const std::string m_name;
  const std::string m_tempPath;
  // Becomes -1 once Commit has closed it, even if giving the file its name then fails. Such a
  // stream can only be released.
  int m_fd;
  // Total over all Write calls, since the device's write limit applies to the object as a whole.
  uint64_t m_written = 0;
  bool m_committed = false;
};

// Keeps only the address and the session flag. Connect and Put look the device up each time, so
// one object can outlast the device's going out of range and coming back.
class CObexDevice : public CUnknown, public IObexDevice {
 public:
  explicit CObexDevice(std::string address) : CUnknown(u"OBEX device", nullptr), m_address(std::move(address)) {}
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP Connect(LPCWSTR password, DWORD capabilities, IHeaderCollection* headers) override;
  STDMETHODIMP Disconnect(IHeaderCollection* headers) override;
  STDMETHODIMP Put(IHeaderCollection* headers, IStream** stream) override;

 private:
  const std::string m_address;
  // Set by Connect and cleared by Disconnect only. It stays true when the device goes out of
  // range, which is why Put checks the range as well.
  bool m_connected = false;
};

// Clients call Initialize before StartDeviceEnum, and add their sinks through the connection
// point. Notifications arrive on the discovery thread, not on the thread that called
// StartDeviceEnum. Stopping, shutting down and destroying the object each join that thread.
class CObex : public CUnknown, public IObex, public IConnectionPointContainer {
 public:
  explicit CObex(LPUNKNOWN outer);
  ~CObex() override;
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;

  STDMETHODIMP Initialize() override;
  STDMETHODIMP Shutdown() override;
  STDMETHODIMP StartDeviceEnum() override;
  STDMETHODIMP StopDeviceEnum() override;
  STDMETHODIMP BindToDevice(IPropertyBag* device, IObexDevice** bound) override;

  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

 private:
  // The one connection point, for IObexSink; part of the OBEX object.
  class CSinkPoint : public IConnectionPoint {
   public:
    explicit CSinkPoint(CObex* owner) : m_pOwner(owner) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
    // The point is a member of the OBEX object and can't be deleted alone, so a reference to it
    // keeps the whole object alive, or its outer object when aggregated.
    STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->GetOwner()->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pOwner->GetOwner()->Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override;
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
    STDMETHODIMP Unadvise(DWORD cookie) override;
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

   private:
    // Not counted: a reference here would be one the owner holds on itself, and it would never be
    // destroyed.
    CObex* m_pOwner;
  };

  // The name is kept beside the bag so that Compare can detect a rename without going through the
  // bag's Read.
  struct Seen {
    std::u16string name;
    CDeviceBag* bag;  // one reference
  };
  struct Event {
    OBEX_EVENT kind;
    CDeviceBag* bag;  // one reference, released after the event
  };

  void DiscoveryLoop();
  // Must be called with m_Lock held, while Fire and StopDiscovery must be called without it
  // because they take it themselves.
  std::vector<Event> Compare(const pl::RadioState& radio, bool announceAll);
  void Fire(const Event& event);
  void StopDiscovery();

  CSinkPoint m_SinkPoint;
  std::mutex m_Lock;  // sinks, seen devices, discovery state
  // Cuts short the pause between two looks at the radio when a stop is requested.
  std::condition_variable m_Wake;
  std::map<DWORD, IObexSink*> m_Sinks;
  // The first Advise gets 1 and the second 2; a cookie given up through Unadvise is not put back
  // for reuse.
  DWORD m_dwNextCookie = 1;
  // Keyed by address and kept when discovery stops, so the next round can report departures that
  // happened in between.
  std::map<std::string, Seen> m_Seen;
  // Joinable while a round is under way; StartDeviceEnum relies on this to avoid a second thread.
  std::thread m_Discovery;
  bool m_bStop = false;
  bool m_bInitialized = false;
};

}  // namespace obx
