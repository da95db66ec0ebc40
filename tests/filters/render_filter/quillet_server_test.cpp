// Quillet.dll as a COM server: its registration, the object COM makes of
// it, aggregation, and unloading once its objects are gone.
#include <gtest/gtest.h>

#include <string>

#include "platform/dshow/graph/device_servers.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "tests/filters/render_filter/quillet_test_support.h"

namespace {

using dstest::Held;
using qtest::QuilletTest;

// The text of a value; empty when missing.
std::u16string RegText(const std::u16string& keyPath, LPCWSTR name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  WCHAR text[MAX_PATH] = {};
  // One character is held back from the size. The buffer starts zeroed, so the text stays
  // terminated even if the stored value has no final zero.
  DWORD bytes = sizeof(text) - sizeof(WCHAR);
  DWORD type = REG_NONE;
  const LONG rc = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
  RegCloseKey(key);
  // A value of another type counts as missing, so a wrongly typed entry fails the comparison just
  // as an absent one does.
  return rc == ERROR_SUCCESS && type == REG_SZ ? std::u16string(text) : std::u16string();
}

std::u16string ModulePath() {
  // The load is balanced by FreeLibrary after the path is read, so the helper leaves no reference
  // that would keep the server loaded.
  HMODULE module = LoadLibraryW(qtest::kModuleName);
  WCHAR path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  FreeLibrary(module);
  return path;
}

// GetModuleHandleW adds no reference, so asking does not itself keep the module loaded.
bool ServerLoaded() { return GetModuleHandleW(qtest::kModuleName) != nullptr; }

TEST_F(QuilletTest, RegistrationWritesTheClassKeysAndUnregistrationRemovesThem) {
  const std::u16string server = std::u16string(qtest::kClassKey) + u"\\InprocServer32";
  EXPECT_EQ(RegText(qtest::kClassKey, nullptr), u"Dump");
  EXPECT_EQ(RegText(server, nullptr), ModulePath());
  EXPECT_EQ(ModulePath(), u"\\Windows\\Quillet.dll");
  // "Both" lets COM create the object directly in either kind of apartment, without a proxy.
  EXPECT_EQ(RegText(server, u"ThreadingModel"), u"Both");

  // The device registers its own servers once; after that an unregistered
  // class stays unregistered.
  pl::DeviceServers_Register();
  ASSERT_EQ(qtest::CallServerExport("DllUnregisterServer"), S_OK);
  HKEY key = nullptr;
  // The class key itself must be gone, not just its values.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, qtest::kClassKey, 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  Held<IUnknown> object;
  EXPECT_EQ(CoCreateInstance(CLSID_StillSink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.OutVoid()),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(qtest::CallServerExport("DllUnregisterServer"), S_OK);  // nothing left to remove
}

TEST_F(QuilletTest, CoCreateInstanceMakesOneObjectWithAllItsInterfaces) {
  Held<IUnknown> identity;
  ASSERT_EQ(CoCreateInstance(CLSID_StillSink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, identity.OutVoid()), S_OK);
  const IID* offered[] = {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IFileSinkFilter, &IID_IStillSink};
  for (const IID* iid : offered) {
    Held<IUnknown> asked;
    ASSERT_EQ(identity->QueryInterface(*iid, asked.OutVoid()), S_OK);
    Held<IUnknown> back;
    ASSERT_EQ(asked->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
    // COM identity: a query for IUnknown must give the same pointer from whichever interface it
    // starts.
    EXPECT_EQ(back.get(), identity.get());
  }
  Held<IUnknown> none;
  // This interface belongs to an input pin, so the filter object must not answer for it.
  EXPECT_EQ(identity->QueryInterface(IID_IMemInputPin, none.OutVoid()), E_NOINTERFACE);
  EXPECT_EQ(identity->QueryInterface(IID_IStillSink, nullptr), E_POINTER);

  Held<IBaseFilter> filter;
  ASSERT_EQ(identity->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
  CLSID classId{};
  ASSERT_EQ(filter->GetClassID(&classId), S_OK);
  EXPECT_TRUE(IsEqualCLSID(classId, CLSID_StillSink));
  Held<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
  IPin* got[2] = {};
  ULONG fetched = 0;
  // Two pins are asked for so that S_FALSE with one fetched proves there is no second.
  EXPECT_EQ(pins->Next(2, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  PIN_INFO info{};
  ASSERT_EQ(got[0]->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(std::u16string(info.achName), u"Input");
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  // QueryPinInfo hands out a counted reference to the filter. Unless it is released, the object
  // and its module would stay alive into later tests.
  info.pFilter->Release();
  got[0]->Release();
}

// A controlling unknown holding the sink as part of an aggregate.
struct Outer : IUnknown {
  // The aggregate lives on the stack, so the count starts at 1 for the test itself and Release
  // never deletes.
  ULONG refs = 1;
  IUnknown* inner = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Only IUnknown is answered here; other interfaces come from the inner object, which must
    // therefore be set before such a query.
    if (!IsEqualIID(iid, IID_IUnknown)) return inner->QueryInterface(iid, object);
    *object = this;
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

TEST_F(QuilletTest, TheSinkCanBePartOfAnAggregate) {
  Outer outer;
  void* refused = nullptr;
  // An aggregated object may be created only through IUnknown, because the outer object needs the
  // inner one's own unknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_StillSink, &outer, CLSCTX_INPROC_SERVER, IID_IStillSink, &refused),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(CoCreateInstance(CLSID_StillSink, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&outer.inner)),
            S_OK);
  IStillSink* sink = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IStillSink, reinterpret_cast<void**>(&sink)), S_OK);
  // The sink's reference was counted on the outer object: 1 for the test plus 1 for the sink.
  EXPECT_EQ(outer.refs, 2u);
  IBaseFilter* filter = nullptr;
  ASSERT_EQ(sink->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
  EXPECT_EQ(outer.refs, 3u);  // the filter, too, counts on the aggregate
  filter->Release();
  sink->Release();
  EXPECT_EQ(outer.refs, 1u);
  // The inner unknown keeps its own count, which outer.refs does not show. It goes last, after the
  // interfaces obtained through it.
  outer.inner->Release();
}

TEST_F(QuilletTest, TheServerUnloadsWhenItsObjectsAreGone) {
  Held<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_StillSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.OutVoid()), S_OK);
  Held<IPin> pin;
  ASSERT_EQ(filter->FindPin(u"Input", pin.Out()), S_OK);
  // Only the filter pointer is dropped, so the pin alone now has to hold the object and, through
  // it, the module.
  filter.Reset();
  CoFreeUnusedLibraries();
  EXPECT_TRUE(ServerLoaded());  // the pin keeps the object alive
  pin.Reset();
  // COM unloads a server only when asked to and when the server agrees, so the call is repeated
  // after the last reference is gone.
  CoFreeUnusedLibraries();
  EXPECT_FALSE(ServerLoaded());
}

}  // namespace
