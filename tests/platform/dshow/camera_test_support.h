// Shared pieces of the tests of the device's graph and camera: COM and the
// device's servers for each test, a stopped clock, a property bag, and
// waiting (in real time, bounded) for frames that travel between threads.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/devctl/devctl.h"
#include "platform/dshow/capture.h"
#include "platform/dshow/graph/device_servers.h"
#include "tests/platform/dshow/dshow_test_support.h"

namespace camtest {

// Holds one VARIANT per name; enough to bind a capture filter.
class Bag : public IPropertyBag {
 public:
  ~Bag() { VariantClear(&m_Value); }
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!IsEqualIID(iid, IID_IPropertyBag) && !IsEqualIID(iid, IID_IUnknown)) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    if (m_Name != name) return E_INVALIDARG;
    return VariantCopy(value, &m_Value);
  }
  STDMETHODIMP Write(LPCOLESTR name, VARIANT* value) override {
    m_Name = name;
    return VariantCopy(&m_Value, value);
  }
  void WriteText(LPCOLESTR name, LPCOLESTR text) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    Write(name, &v);
    VariantClear(&v);
  }

 private:
  std::u16string m_Name;
  VARIANT m_Value{};
};

template <class Pred>
bool Eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

template <class T>
HRESULT Create(REFCLSID cls, REFIID iid, dstest::Held<T>* out) {
  return CoCreateInstance(cls, nullptr, CLSCTX_INPROC_SERVER, iid, out->OutVoid());
}

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_SetClockRate(0);
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    pl::DeviceServers_Register();
  }
  void TearDown() override {
    CoUninitialize();
    DevCtl_SetClockRate(1);
  }

  // A capture filter bound to the camera.
  void MakeBoundCamera(dstest::Held<IBaseFilter>* camera) {
    ASSERT_EQ(Create(CLSID_VideoCapture, IID_IBaseFilter, camera), S_OK);
    dstest::Held<IPersistPropertyBag> persist;
    ASSERT_EQ((*camera)->QueryInterface(IID_IPersistPropertyBag, persist.OutVoid()), S_OK);
    Bag bag;
    bag.WriteText(u"VCapName", u"CAM1:");
    ASSERT_EQ(persist->Load(&bag, nullptr), S_OK);
  }

  // The pin of the camera named `name`.
  static void CameraPin(IBaseFilter* camera, LPCWSTR name, dstest::Held<IPin>* pin) {
    ASSERT_EQ(camera->FindPin(name, pin->Out()), S_OK);
  }
};

}  // namespace camtest
