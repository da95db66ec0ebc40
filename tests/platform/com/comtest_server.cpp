// A minimal in-process server written against the COM interfaces alone:
// one class (CLSID_ComTestObject), a class factory, and DllCanUnloadNow
// that counts live objects, factories included.
#include <atomic>
#include <new>

#include "platform/com/com.h"
#include "tests/platform/com/comtest_server.h"

namespace {

// Counts the live objects and factories of this module; DllCanUnloadNow lets the module go only at
// 0.
std::atomic<long> g_objects{0};

// Ties the count to construction and destruction, so no path can create or delete an object
// without adjusting it.
class Counted {
 public:
  Counted() { ++g_objects; }
  virtual ~Counted() { --g_objects; }
};

template <class Interface>
class RefCounted : public Interface, public Counted {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The result is kept in a local because m_refs is gone after the delete. Deleting through this
    // base reaches the derived destructor because Counted's is virtual.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 private:
  // Starts at 0, not 1, so whoever creates an object must call AddRef before any Release.
  std::atomic<ULONG> m_refs{0};
};

class TestObject : public RefCounted<IPersist> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPersist)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IPersist*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* classId) override {
    *classId = CLSID_ComTestObject;
    return S_OK;
  }
};

class TestFactory : public RefCounted<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) TestObject;
    if (!created) return E_OUTOFMEMORY;
    // A temporary reference guards the object during QueryInterface. On success the count goes 1,
    // 2, then 1, which the caller owns; on E_NOINTERFACE it falls from 1 to 0 and the object
    // deletes itself.
    created->AddRef();
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
  *object = nullptr;
  if (!IsEqualCLSID(classId, CLSID_ComTestObject)) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) TestFactory;
  if (!factory) return E_OUTOFMEMORY;
  // Same pattern as in CreateInstance: a factory asked for an interface it lacks is destroyed by
  // the Release below, so nothing stays counted.
  factory->AddRef();
  const HRESULT hr = factory->QueryInterface(iid, object);
  factory->Release();
  return hr;
}

extern "C" HRESULT DllCanUnloadNow() { return g_objects == 0 ? S_OK : S_FALSE; }
