// Bluetooth object push of the device: discovery reported to a sink, and
// objects pushed to a device in range as the device lets them through.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"
#include "tests/support/bluetooth_journal.h"
#include "tests/support/test_device.h"

namespace {

// The form in which addresses are reported. They can also be given without colons and in lower
// case, and still name the same device.
constexpr char16_t kPhone[] = u"00:11:22:33:44:55";
constexpr char16_t kLaptop[] = u"AA:BB:CC:DD:EE:01";

// The reference belongs to the sink that recorded the event. Copies of this struct add none, so
// `device` is valid only while that sink lives.
struct Seen {
  OBEX_EVENT event;
  IUnknown* device;  // one reference
};

// Records what discovery reports, as the program's sink would pass it on.
class RecordingSink : public IObexSink {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IObexSink) || IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IObexSink*>(this);
      // By the rules of COM, a pointer handed out carries a reference that the receiver releases.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The count starts at 0 and Release deletes nothing, because the tests keep their sinks on the
  // stack. It only shows how many references others still hold.
  STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --m_refs; }
  STDMETHODIMP Notify(OBEX_EVENT event, IUnknown* device, IUnknown*) override {
    // The caller's reference is good only for the duration of the call, so the record takes its
    // own, which the destructor gives back.
    device->AddRef();
    // Notify may run on another thread than the test that waits, so both sides use the lock.
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back({event, device});
    m_changed.notify_all();
    return S_OK;
  }
  // Waits (at most a few seconds) until `count` events have come.
  std::vector<Seen> WaitFor(size_t count) {
    std::unique_lock<std::mutex> g(m_lock);
    // The condition covers events that came before the wait as well as spurious wakeups. After a
    // timeout the list is simply shorter than asked for, so callers check its size before they
    // index it.
    m_changed.wait_for(g, std::chrono::seconds(5), [&] { return m_events.size() >= count; });
    return m_events;
  }
  ~RecordingSink() {
    for (const Seen& s : m_events) s.device->Release();
  }
  ULONG Refs() const { return m_refs; }

 private:
  std::atomic<ULONG> m_refs{0};
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Seen> m_events;
};

// "?" stands for any failure: no property bag, no such property, or a value that is not a string.
// It differs from every text the tests expect.
std::u16string Text(IUnknown* device, const char16_t* name) {
  IPropertyBag* bag = nullptr;
  if (FAILED(device->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return u"?";
  VARIANT value;
  // Makes the value empty, so that VariantClear below is valid even when Read fails.
  VariantInit(&value);
  std::u16string text = u"?";
  // The text is copied here because VariantClear frees the string.
  if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR) text = value.bstrVal;
  VariantClear(&value);
  bag->Release();
  return text;
}

using bttest::Journal;
using bttest::Received;

class ObexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Obex, nullptr, CLSCTX_INPROC_SERVER, IID_IObex,
                                     reinterpret_cast<void**>(&obex)));
    ASSERT_EQ(S_OK, obex->Initialize());
  }
  void TearDown() override {
    // SetUp can fail before the object exists, and TearDown still runs then. The object has to be
    // released before CoUninitialize closes the library.
    if (obex) {
      obex->Shutdown();
      obex->Release();
    }
    CoUninitialize();
  }
  // Binds to the device at `address` as discovery would name it.
  IObexDevice* Bind(const char16_t* address) {
    // The sink lives only in this call, so it is unadvised before the function returns.
    RecordingSink sink;
    DWORD cookie = Advise(&sink);
    obex->StartDeviceEnum();
    IObexDevice* device = nullptr;
    // Waits for a single event, which suits tests with one device in range. If no address matches,
    // the result is null. Otherwise the caller owns a reference.
    for (const Seen& s : sink.WaitFor(1)) {
      IPropertyBag* bag = nullptr;
      s.device->QueryInterface(IID_IPropertyBag, reinterpret_cast<void**>(&bag));
      // Only the first match is bound: a second one would overwrite the pointer and lose its
      // reference.
      if (!device && Text(s.device, u"Address") == address) obex->BindToDevice(bag, &device);
      bag->Release();
    }
    obex->StopDeviceEnum();
    Unadvise(cookie);
    return device;
  }
  // Leaves the connection point in `point` for Unadvise, so each call needs its Unadvise before
  // the next Advise.
  DWORD Advise(IObexSink* sink) {
    IConnectionPointContainer* container = nullptr;
    EXPECT_EQ(S_OK, obex->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    EXPECT_EQ(S_OK, container->FindConnectionPoint(IID_IObexSink, &point));
    container->Release();
    DWORD cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(sink, &cookie));
    return cookie;
  }
  void Unadvise(DWORD cookie) {
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    point->Release();
    point = nullptr;
  }
  // Connect, put `name`, write `chunks`, and commit when asked; the
  // results of the writes and of Commit.
  std::vector<HRESULT> Push(IObexDevice* device, const char16_t* name, const std::vector<std::string>& chunks,
                            bool commit) {
    // One entry for each chunk and one more for Commit: two chunks with a commit give three
    // results.
    std::vector<HRESULT> results;
    IHeaderCollection* headers = nullptr;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_HeaderCollection, nullptr, CLSCTX_INPROC_SERVER, IID_IHeaderCollection,
                                     reinterpret_cast<void**>(&headers)));
    EXPECT_EQ(S_OK, device->Connect(nullptr, 0, headers));
    EXPECT_EQ(S_OK, headers->AddName(name));
    IStream* stream = nullptr;
    EXPECT_EQ(S_OK, device->Put(headers, &stream));
    for (const std::string& chunk : chunks) {
      ULONG written = 0;
      // A failed write does not stop the loop, so its result is recorded like the others.
      results.push_back(stream->Write(chunk.data(), static_cast<ULONG>(chunk.size()), &written));
    }
    if (commit) results.push_back(stream->Commit(STGC_DEFAULT));
    // Releasing the stream without a Commit is what abandons the object. It comes before
    // Disconnect, so the journal shows "abort" ahead of "disconnect".
    stream->Release();
    device->Disconnect(headers);
    headers->Release();
    return results;
  }

  IObex* obex = nullptr;
  IConnectionPoint* point = nullptr;
};

TEST_F(ObexTest, DiscoveryReportsArrivalsRenamesAndDeparturesWithTheSameObjects) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  RecordingSink sink;
  const DWORD cookie = Advise(&sink);
  ASSERT_EQ(S_OK, obex->StartDeviceEnum());
  std::vector<Seen> seen = sink.WaitFor(1);
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ(OE_DEVICE_ARRIVAL, seen[0].event);
  EXPECT_EQ(u"Phone", Text(seen[0].device, u"Name"));
  EXPECT_EQ(u"{30A7BC03-59B6-40BB-AA2B-89EB49EF274E}", Text(seen[0].device, u"Transport"));
  EXPECT_EQ(kPhone, Text(seen[0].device, u"Address"));

  ASSERT_TRUE(DevCtl_BluetoothAddDevice(u"001122334455", u"Phone 2"));  // the same address, renamed
  seen = sink.WaitFor(2);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(OE_DEVICE_UPDATE, seen[1].event);
  EXPECT_EQ(u"Phone 2", Text(seen[1].device, u"Name"));
  // A rename brings a new object and leaves the old one as it was.
  EXPECT_NE(seen[0].device, seen[1].device);

  ASSERT_TRUE(DevCtl_BluetoothRemoveDevice(kPhone));
  seen = sink.WaitFor(3);
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(OE_DEVICE_DEPARTURE, seen[2].event);
  EXPECT_EQ(seen[1].device, seen[2].device);  // the object its update named

  // A new round reports what is in range again, with the same objects.
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kLaptop, u"Laptop"));
  // The phone has left, so the laptop is alone in range and the next round adds exactly one event,
  // the fifth.
  seen = sink.WaitFor(4);
  ASSERT_EQ(S_OK, obex->StopDeviceEnum());
  ASSERT_EQ(S_OK, obex->StartDeviceEnum());
  seen = sink.WaitFor(5);
  ASSERT_EQ(5u, seen.size());
  EXPECT_EQ(OE_DEVICE_ARRIVAL, seen[4].event);
  EXPECT_EQ(seen[3].device, seen[4].device);
  obex->StopDeviceEnum();
  // The connection point holds a reference to the sink until this call, so the count can be
  // checked only afterwards.
  Unadvise(cookie);
  EXPECT_EQ(0u, sink.Refs());  // the connection point let go of the sink
}

TEST_F(ObexTest, PushedObjectArrivesWhenCommittedUnderAFreeName) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  IObexDevice* device = Bind(kPhone);
  ASSERT_NE(nullptr, device);
  const std::string a(1024, 'a'), b(1024, 'b');
  // Two writes and the commit, each with its own result.
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK, S_OK}), Push(device, u"IMG00001.jpg", {a, b}, true));
  EXPECT_EQ(a + b, Received(kPhone, u"IMG00001.jpg"));
  EXPECT_EQ((std::vector<std::string>{"connect", "put IMG00001.jpg", "write 1024", "write 1024",
                                      "commit IMG00001.jpg", "disconnect"}),
            Journal(kPhone));

  // A second object of the same name never replaces the first.
  EXPECT_EQ((std::vector<HRESULT>{S_OK, S_OK}), Push(device, u"IMG00001.jpg", {"second"}, true));
  EXPECT_EQ(a + b, Received(kPhone, u"IMG00001.jpg"));
  // The number goes after the whole name, extension included.
  EXPECT_EQ("second", Received(kPhone, u"IMG00001.jpg-2"));
  device->Release();
}

TEST_F(ObexTest, RefusalsLimitsAndAbandonedObjects) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  IObexDevice* device = Bind(kPhone);
  ASSERT_NE(nullptr, device);
  IHeaderCollection* headers = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_HeaderCollection, nullptr, CLSCTX_INPROC_SERVER, IID_IHeaderCollection,
                                   reinterpret_cast<void**>(&headers)));
  IStream* stream = nullptr;
  EXPECT_EQ(E_FAIL, device->Put(headers, &stream));  // not connected
  ASSERT_TRUE(DevCtl_BluetoothRefuseConnect(kPhone, TRUE));
  EXPECT_EQ(E_FAIL, device->Connect(nullptr, 0, headers));
  ASSERT_TRUE(DevCtl_BluetoothRefuseConnect(kPhone, FALSE));
  ASSERT_EQ(S_OK, device->Connect(nullptr, 0, headers));
  // Names with folders or hidden names are refused.
  for (const char16_t* name : {u"../x.jpg", u"a\\b.jpg", u".hidden", u""}) {
    headers->AddName(name);
    EXPECT_EQ(E_INVALIDARG, device->Put(headers, &stream)) << pl::Utf16ToUtf8(name);
    // `stream` has been null since its declaration, so this shows that a refused Put hands out
    // nothing.
    EXPECT_EQ(nullptr, stream);
  }
  device->Disconnect(headers);
  headers->Release();

  // Past the device's limit a write takes only what fits and fails.
  ASSERT_TRUE(DevCtl_BluetoothSetWriteLimit(kPhone, 1500));
  // The first write leaves 1500 - 1024 = 476 bytes of the limit. The second takes those 476 of its
  // 1024 and fails, which the journal shows as "write 476".
  EXPECT_EQ((std::vector<HRESULT>{S_OK, E_FAIL}), Push(device, u"big.jpg", {std::string(1024, 'x'),
                                                                           std::string(1024, 'y')}, false));
  // Released without Commit: nothing arrives, not even a part.
  EXPECT_EQ("", Received(kPhone, u"big.jpg"));
  const std::vector<std::string> journal = Journal(kPhone);
  // The first three entries come from the direct calls above, the rest from Push. Neither the Put
  // without a connection nor the refused names left a line.
  EXPECT_EQ((std::vector<std::string>{"refused", "connect", "disconnect", "connect", "put big.jpg", "write 1024",
                                      "write 476", "abort", "disconnect"}),
            journal);

  // Out of range: no connection at all.
  ASSERT_TRUE(DevCtl_BluetoothRemoveDevice(kPhone));
  // The earlier collection has been released, so the pointer is cleared and a new one is created.
  headers = nullptr;
  CoCreateInstance(CLSID_HeaderCollection, nullptr, CLSCTX_INPROC_SERVER, IID_IHeaderCollection,
                   reinterpret_cast<void**>(&headers));
  // The bound object outlives the device's stay in range, but can no longer connect.
  EXPECT_EQ(E_FAIL, device->Connect(nullptr, 0, headers));
  headers->Release();
  device->Release();
}

// Runs without the fixture, since these calls need neither COM nor the Obex object.
TEST(ObexDevCtl, AddressesAndNamesAreChecked) {
  // Five pairs of digits, where an address has six.
  EXPECT_FALSE(DevCtl_BluetoothAddDevice(u"00:11:22:33:44", u"short"));
  EXPECT_FALSE(DevCtl_BluetoothAddDevice(u"00:11:22:33:44:GG", u"not hex"));
  EXPECT_FALSE(DevCtl_BluetoothAddDevice(kPhone, u"tab\there"));
  EXPECT_FALSE(DevCtl_BluetoothAddDevice(kPhone, u""));
  // Also shows that the refused additions above left no phone behind.
  EXPECT_FALSE(DevCtl_BluetoothRemoveDevice(kPhone));  // not in range
  EXPECT_TRUE(DevCtl_BluetoothAddDevice(u"aabbccddee01", u"Laptop"));
  // Added as "aabbccddee01" and removed in the form with colons and capitals: both are read as the
  // same address.
  EXPECT_TRUE(DevCtl_BluetoothRemoveDevice(kLaptop));
}

}  // namespace
