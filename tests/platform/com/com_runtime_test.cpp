// COM initialisation and in-process servers: registration lookup, loading,
// failures, and unloading when the server allows it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/base/wstr.h"
#include "platform/com/com.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "tests/platform/com/comtest_server.h"

namespace {

constexpr char16_t kServerName[] = u"comtest_server.dll";

std::u16string GuidText(REFGUID guid) {
  WCHAR text[GUID_STRING_CHARS];
  StringFromGUID2(guid, text, GUID_STRING_CHARS);
  return text;
}

// Writes the module path as the unnamed default value of the class's InprocServer32 key, where COM
// looks for an in-process server. A failed ASSERT leaves only this helper, and the calling test
// goes on.
void RegisterServer(REFCLSID classId, const std::u16string& modulePath) {
  const std::u16string path = u"CLSID\\" + GuidText(classId) + u"\\InprocServer32";
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The registry takes the size in bytes with the terminator included: 18 characters of
  // kServerName make 19 units, or 38 bytes.
  ASSERT_EQ(RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(modulePath.c_str()),
                           static_cast<DWORD>((modulePath.size() + 1) * sizeof(WCHAR))),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// GetModuleHandleW takes no reference on the module, so asking does not itself keep the server
// loaded.
bool ServerLoaded() { return GetModuleHandleW(kServerName) != nullptr; }

// On success the caller owns one reference and has to Release it, or the server cannot be
// unloaded.
HRESULT CreateTestObject(IPersist** object, DWORD context = CLSCTX_INPROC_SERVER) {
  return CoCreateInstance(CLSID_ComTestObject, nullptr, context, IID_IPersist, reinterpret_cast<void**>(object));
}

// Each test runs with exactly one COM initialisation on its thread. TearDown gives it back, so a
// test that uninitialises must initialise again before it ends.
class ComServers : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    RegisterServer(CLSID_ComTestObject, kServerName);
  }
  void TearDown() override { CoUninitialize(); }
};

TEST(ComInit, CountsPerThreadAndRefusesTheOtherModel) {
  // The first parameter is reserved and must be null; this refused call does not count as an
  // initialisation.
  EXPECT_EQ(CoInitializeEx(reinterpret_cast<LPVOID>(1), COINIT_MULTITHREADED), E_INVALIDARG);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
  // Two calls balance the S_OK and the S_FALSE above. The calls that failed took no count and must
  // not be matched.
  CoUninitialize();
  CoUninitialize();
  // Fully uninitialised: the thread may choose again.
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  CoUninitialize();
}

TEST(ComInit, ThreadWithoutComUsesTheProcessMultithreadedModel) {
  RegisterServer(CLSID_ComTestObject, kServerName);
  IPersist* object = nullptr;
  // This thread never initialises COM itself, so at this point no multithreaded apartment exists
  // that it could use.
  EXPECT_EQ(CreateTestObject(&object), CO_E_NOTINITIALIZED);
  EXPECT_EQ(object, nullptr);

  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The holder keeps the process's multithreaded apartment alive from ready until done, and the
  // main thread creates its object within that span.
  std::thread holder([&] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    SetEvent(ready);
    WaitForSingleObject(done, INFINITE);
    CoUninitialize();
  });
  // Without this wait the creation could run before the holder has initialised COM and fail as it
  // did above.
  WaitForSingleObject(ready, INFINITE);
  ASSERT_EQ(CreateTestObject(&object), S_OK);
  // The object is released before done is signalled, while the holder's apartment still exists.
  object->Release();
  SetEvent(done);
  holder.join();
  CloseHandle(ready);
  CloseHandle(done);
}

TEST_F(ComServers, CreatesAnObjectOfTheRegisteredModule) {
  IPersist* object = nullptr;
  ASSERT_EQ(CreateTestObject(&object), S_OK);
  CLSID classId{};
  EXPECT_EQ(object->GetClassID(&classId), S_OK);
  EXPECT_TRUE(IsEqualCLSID(classId, CLSID_ComTestObject));
  object->Release();
}

TEST_F(ComServers, ReportsWhyNoObjectCanBeMade) {
  // {0D7E6C1B-0000-4000-8000-000000000001}: never registered.
  const CLSID unknown{0x0D7E6C1B, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x01}};
  // The three ids differ only in their last byte, so a lookup that ignored it would mix up the
  // outcomes.
  const CLSID missingModule{0x0D7E6C1B, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};
  const CLSID notAServer{0x0D7E6C1B, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x03}};
  RegisterServer(missingModule, u"no_such_server.dll");
  RegisterServer(notAServer, u"platform.dll");  // loads, but exports no DllGetClassObject
  struct Case {
    const char* what;
    const CLSID& classId;
    DWORD context;
    REFIID iid;
    HRESULT expected;
  } cases[] = {
      {"unregistered class", unknown, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"local server only", CLSID_ComTestObject, CLSCTX_LOCAL_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
      {"module missing", missingModule, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_DLLNOTFOUND},
      {"module is no server", notAServer, CLSCTX_INPROC_SERVER, IID_IUnknown, CO_E_ERRORINDLL},
      {"interface not offered", CLSID_ComTestObject, CLSCTX_INPROC_SERVER, IID_IStream, E_NOINTERFACE},
  };
  for (const Case& c : cases) {
    // Starting from a non-null value proves that a failing call clears the pointer.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.classId, nullptr, c.context, c.iid, &object), c.expected) << c.what;
    EXPECT_EQ(object, nullptr) << c.what;
  }
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr), E_POINTER);
}

// A stand-in controlling unknown; CoCreateInstance must not call it.
struct NeverCalledUnknown : IUnknown {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override {
    ADD_FAILURE();
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ADD_FAILURE();
    return 1;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ADD_FAILURE();
    return 1;
  }
};

TEST_F(ComServers, AnAggregatingCallerMustAskForIUnknown) {
  NeverCalledUnknown outer;
  void* object = reinterpret_cast<void*>(1);
  // Both refusals in this test give the same code. What tells them apart is whether the server was
  // loaded, so that check has to stand between the two calls.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, &outer, CLSCTX_INPROC_SERVER, IID_IPersist, &object),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  EXPECT_FALSE(ServerLoaded());  // refused before the server was looked up
  // With IID_IUnknown the request reaches the server, which does not aggregate.
  EXPECT_EQ(CoCreateInstance(CLSID_ComTestObject, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
}

TEST_F(ComServers, ServerIsUnloadedOnlyWhenItCanBe) {
  IPersist* object = nullptr;
  ASSERT_EQ(CreateTestObject(&object), S_OK);
  // COM asks the server's DllCanUnloadNow, which answers S_FALSE while the object counts as alive.
  // After the Release below the count is 0, and the second call may unload it.
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());  // its object is alive
  object->Release();
  EXPECT_TRUE(ServerLoaded());  // nothing unloads by itself
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
  // And it comes back on the next request.
  ASSERT_EQ(CreateTestObject(&object), S_OK);
  object->Release();
}

TEST_F(ComServers, LastUninitializeFreesUnusedServers) {
  IPersist* object = nullptr;
  ASSERT_EQ(CreateTestObject(&object), S_OK);
  object->Release();
  ASSERT_TRUE(ServerLoaded());
  // SetUp made the only initialisation, so this call drops the count to zero and shuts COM down,
  // which frees the idle server without CoFreeUnusedLibraries.
  CoUninitialize();
  EXPECT_FALSE(ServerLoaded());
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);  // for TearDown
}

}  // namespace
