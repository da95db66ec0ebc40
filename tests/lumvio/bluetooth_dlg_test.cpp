// Sending a file to Bluetooth devices nearby: the dialog runs modally on the
// test's thread as in the program, while a driver thread acts as the user
// and as the surroundings (devices coming and going, a slow receiver).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/bluetooth_dlg.h"
#include "lumvio/resource_ids.h"
#include "platform/devctl/devctl.h"
#include "platform/platform.h"
#include "tests/support/bluetooth_journal.h"
#include "tests/support/test_device.h"

namespace {

constexpr char16_t kOwnerClass[] = u"LumvioBluetoothOwner";
constexpr char16_t kPhoto[] = u"\\My Documents\\My Pictures\\IMG00001.jpg";
constexpr char16_t kPhone[] = u"00:11:22:33:44:55";
constexpr char16_t kLaptop[] = u"AA:BB:CC:DD:EE:01";
constexpr char16_t kTablet[] = u"AA:BB:CC:DD:EE:02";

HINSTANCE Resources() { return GetModuleHandleW(nullptr); }

std::string HostPhoto() { return testdev::Root() + "/My Documents/My Pictures/IMG00001.jpg"; }

class COwner : public CBaseWnd {
 public:
  COwner() {
    SetResourceModule(Resources());
    Create(kOwnerClass, u"Owner", WS_VISIBLE, 0, 0, 176, 220, nullptr, nullptr, nullptr);
  }
};

// Polls `done` for a few seconds of real time.
bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

using bttest::Journal;
using bttest::Received;
using bttest::JournalHas;

struct Row {
  std::u16string name;
  std::u16string status;
  bool operator==(const Row&) const = default;
};

// The user's side of the running dialog, from the driver thread.
class DialogUser {
 public:
  bool WaitForDialog() {
    return WaitUntil([&] {
      m_dialog = FindWindowW(nullptr, u"Bluetooth");
      return m_dialog && IsWindow(m_dialog);
    });
  }
  HWND List() const { return GetDlgItem(m_dialog, kCtlDeviceList); }
  std::vector<Row> Rows() const {
    std::vector<Row> rows;
    const int count = ListView_GetItemCount(List());
    for (int i = 0; i < count; ++i) {
      WCHAR name[MAX_PATH] = {}, status[MAX_PATH] = {};
      ListView_GetItemText(List(), i, 0, name, MAX_PATH);
      ListView_GetItemText(List(), i, 1, status, MAX_PATH);
      rows.push_back({name, status});
    }
    return rows;
  }
  bool WaitForRows(const std::vector<Row>& rows) const {
    return WaitUntil([&] { return Rows() == rows; });
  }
  void Mark(int index) const {
    SendMessageW(List(), LVM_SETSELECTIONMARK, 0, index);
    SendMessageW(m_dialog, WM_COMMAND, kCmdSendMark, 0);
  }
  void Post(UINT message, WPARAM wParam, LPARAM lParam) const { PostMessageW(m_dialog, message, wParam, lParam); }
  bool Alive() const { return IsWindow(m_dialog) != FALSE; }

 private:
  HWND m_dialog = nullptr;
};

class BluetoothDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testdev::WriteHostFile(HostPhoto(), m_photo);
    ASSERT_TRUE(owner.IsWindowAlive());
  }
  // Runs the dialog on this thread while `user` drives it.
  void Run(const std::function<void(DialogUser&)>& user) {
    std::thread driver([&] {
      DialogUser u;
      if (u.WaitForDialog()) user(u);
      // Whatever happened, the dialog ends.
      DevCtl_BluetoothHoldWrites(FALSE);
      if (u.Alive()) DevCtl_PressKey(VK_TBACK);
    });
    ShowBluetoothDlg(Resources(), owner.GetHwnd(), kPhoto);
    driver.join();
  }
  std::string Photo() const { return m_photo; }

  COwner owner;

 private:
  // Exactly two chunks of the sender's size.
  std::string m_photo = std::string(1024, 'A') + std::string(1024, 'B');
};

const std::u16string kWaiting = u"Waiting";
const std::u16string kSent = u"Sent";
const std::u16string kFailed = u"Failed";
const std::u16string kEnd = u"Looking for devices...";

TEST_F(BluetoothDlgTest, MarkedDevicesAreServedInListOrderThenDiscoveryResumes) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  ASSERT_TRUE(DevCtl_BluetoothRefuseConnect(kPhone, TRUE));
  Run([&](DialogUser& user) {
    ASSERT_TRUE(user.WaitForRows({{u"Phone", u""}, {kEnd, u""}}));
    ASSERT_TRUE(DevCtl_BluetoothAddDevice(kLaptop, u"Laptop"));  // new devices go on top
    ASSERT_TRUE(user.WaitForRows({{u"Laptop", u""}, {u"Phone", u""}, {kEnd, u""}}));

    DevCtl_BluetoothHoldWrites(TRUE);
    user.Mark(0);
    user.Mark(1);
    user.Mark(1);  // marked already
    user.Mark(2);  // the end item
    ASSERT_TRUE(user.WaitForRows({{u"Laptop", kWaiting}, {u"Phone", kWaiting}, {kEnd, u""}}));
    // The first marked device gets the file; the next waits its turn.
    ASSERT_TRUE(WaitUntil([] { return JournalHas(kLaptop, "put IMG00001.jpg"); }));
    EXPECT_TRUE(Journal(kPhone).empty());
    DevCtl_BluetoothHoldWrites(FALSE);
    ASSERT_TRUE(user.WaitForRows({{u"Laptop", kSent}, {u"Phone", kFailed}, {kEnd, u""}}));

    // Nothing is left to send: discovery looks again.
    ASSERT_TRUE(DevCtl_BluetoothAddDevice(kTablet, u"Tablet"));
    EXPECT_TRUE(WaitUntil([&] { return user.Rows().front() == Row{u"Tablet", u""}; }));
  });
  EXPECT_EQ((std::vector<std::string>{"connect", "put IMG00001.jpg", "write 1024", "write 1024",
                                      "commit IMG00001.jpg", "disconnect"}),
            Journal(kLaptop));
  EXPECT_EQ(Photo(), Received(kLaptop, u"IMG00001.jpg"));
  EXPECT_EQ((std::vector<std::string>{"refused"}), Journal(kPhone));
}

// A device property bag as another transport or stack might hand it over.
class CTestBag : public IPropertyBag {
 public:
  CTestBag(std::u16string name, std::u16string address, std::u16string transport)
      : m_name(std::move(name)), m_address(std::move(address)), m_transport(std::move(transport)) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IPropertyBag) || IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IPropertyBag*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    const std::u16string key(name);
    const std::u16string* text = key == u"Name" ? &m_name : key == u"Address" ? &m_address
                                : key == u"Transport"                       ? &m_transport
                                                                            : nullptr;
    if (!text) return E_INVALIDARG;
    value->vt = VT_BSTR;
    value->bstrVal = SysAllocString(text->c_str());
    return S_OK;
  }
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }
  std::atomic<ULONG> refs{1};  // the test's own

 private:
  std::u16string m_name, m_address, m_transport;
};

constexpr char16_t kBluetooth[] = u"{30A7BC03-59B6-40BB-AA2B-89EB49EF274E}";

TEST_F(BluetoothDlgTest, OneItemPerAddressAndDeparturesOfUnmarkedItems) {
  CTestBag first(u"Phone", u"00:11:22:33:44:55", kBluetooth);
  CTestBag again(u"Phone (again)", u"00:11:22:33:44:55", kBluetooth);
  CTestBag infrared(u"Printer", u"12", u"{30A7BC02-59B6-40BB-AA2B-89EB49EF274E}");
  CTestBag other(u"Watch", u"66:77:88:99:AA:BB", kBluetooth);
  CTestBag renamed(u"My watch", u"66:77:88:99:aa:bb", kBluetooth);
  Run([&](DialogUser& user) {
    ASSERT_TRUE(user.WaitForRows({{kEnd, u""}}));
    // Each event carries a reference that the dialog takes over.
    auto post = [&](OBEX_EVENT event, CTestBag* bag) {
      bag->AddRef();
      user.Post(kMsgObexEvent, event, reinterpret_cast<LPARAM>(static_cast<IUnknown*>(bag)));
    };
    post(OE_DEVICE_ARRIVAL, &first);
    post(OE_DEVICE_ARRIVAL, &again);
    post(OE_DEVICE_ARRIVAL, &first);
    post(OE_DEVICE_ARRIVAL, &infrared);
    post(OE_DEVICE_ARRIVAL, &other);
    ASSERT_TRUE(user.WaitForRows({{u"Watch", u""}, {u"Phone", u""}, {kEnd, u""}}));
    post(OE_DEVICE_DEPARTURE, &first);
    ASSERT_TRUE(user.WaitForRows({{u"Watch", u""}, {kEnd, u""}}));
    post(OE_DEVICE_UPDATE, &renamed);  // the unmarked item of that address is replaced
    ASSERT_TRUE(user.WaitForRows({{u"My watch", u""}, {kEnd, u""}}));
  });
  // The dialog let go of every reference it was given.
  EXPECT_EQ(1u, first.refs);
  EXPECT_EQ(1u, again.refs);
  EXPECT_EQ(1u, infrared.refs);
  EXPECT_EQ(1u, other.refs);
  EXPECT_EQ(1u, renamed.refs);
}

TEST_F(BluetoothDlgTest, CancelEndsTheDialogOnlyAfterTheSendHasStopped) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  std::atomic<bool> aliveWhileHeld{false};
  Run([&](DialogUser& user) {
    ASSERT_TRUE(user.WaitForRows({{u"Phone", u""}, {kEnd, u""}}));
    DevCtl_BluetoothHoldWrites(TRUE);
    user.Mark(0);
    ASSERT_TRUE(WaitUntil([] { return JournalHas(kPhone, "put IMG00001.jpg"); }));
    user.Post(WM_COMMAND, kCmdSendCancel, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    aliveWhileHeld = user.Alive();
    DevCtl_BluetoothHoldWrites(FALSE);
    EXPECT_TRUE(WaitUntil([&] { return !user.Alive(); }));
  });
  EXPECT_TRUE(aliveWhileHeld);
  // The chunk on its way was written; then the send stopped and the
  // receiver dropped the object.
  EXPECT_EQ((std::vector<std::string>{"connect", "put IMG00001.jpg", "write 1024", "abort", "disconnect"}),
            Journal(kPhone));
  EXPECT_EQ("", Received(kPhone, u"IMG00001.jpg"));
}

// The back key ends the dialog at once; the send thread still running is
// stopped and waited for before the dialog goes.
TEST_F(BluetoothDlgTest, BackKeyDuringASendLeavesNoThreadBehind) {
  ASSERT_TRUE(DevCtl_BluetoothAddDevice(kPhone, u"Phone"));
  Run([&](DialogUser& user) {
    ASSERT_TRUE(user.WaitForRows({{u"Phone", u""}, {kEnd, u""}}));
    DevCtl_BluetoothHoldWrites(TRUE);
    user.Mark(0);
    ASSERT_TRUE(WaitUntil([] { return JournalHas(kPhone, "put IMG00001.jpg"); }));
    DevCtl_PressKey(VK_TBACK);
    ASSERT_TRUE(WaitUntil([&] { return !user.Alive(); }));
    DevCtl_BluetoothHoldWrites(FALSE);
  });
  EXPECT_EQ("abort", Journal(kPhone).end()[-2]);
  EXPECT_EQ("disconnect", Journal(kPhone).back());
}

}  // namespace
