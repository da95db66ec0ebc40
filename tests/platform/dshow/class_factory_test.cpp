// The class factory over a template, and aggregation through CUnknown: an
// aggregated object's interfaces count on the outer object, its inner
// unknown on itself.
#include <gtest/gtest.h>

#include <new>

#include "platform/dshow/baseclasses/class_factory.h"

namespace {

// An object with IPersist that counts how often it was deleted.
int g_deleted = 0;

class Persisting : public CUnknown, public IPersist {
 public:
  static CUnknown* Create(LPUNKNOWN outer, HRESULT*) { return new (std::nothrow) Persisting(outer); }
  ~Persisting() override { ++g_deleted; }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IPersist)) return GetInterface(static_cast<IPersist*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
  }
  STDMETHODIMP GetClassID(CLSID* classId) override {
    *classId = IID_IPersist;
    return S_OK;
  }

 private:
  explicit Persisting(LPUNKNOWN outer) : CUnknown(u"persisting", outer) {}
};

// A controlling unknown that holds an inner object, as an aggregate does.
struct Outer : IUnknown {
  ULONG refs = 1;
  IUnknown* inner = nullptr;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(iid, object);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
};

CFactoryTemplate g_Entry{u"Persisting", &IID_IPersist, Persisting::Create, nullptr};

class ClassFactory : public ::testing::Test {
 protected:
  ClassFactory() : factory(new CClassFactory(&g_Entry)) { factory->AddRef(); }
  ~ClassFactory() override { factory->Release(); }
  CClassFactory* factory;
};

TEST_F(ClassFactory, CreatesAnObjectAndCountsIt) {
  const LONG before = CBaseObject::ObjectsActive();
  IPersist* object = nullptr;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(CBaseObject::ObjectsActive(), before + 1);
  const int deleted = g_deleted;
  object->Release();
  EXPECT_EQ(g_deleted, deleted + 1);
  EXPECT_EQ(CBaseObject::ObjectsActive(), before);
  // A query that fails leaves nothing behind.
  void* none = nullptr;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStream, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(g_deleted, deleted + 2);
}

TEST_F(ClassFactory, AggregatedObjectsDelegateToTheirOuterObject) {
  Outer outer;
  void* refused = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateInstance(&outer, IID_IPersist, &refused), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(refused, nullptr);

  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  EXPECT_EQ(outer.refs, 1u);  // the inner unknown does not count on the outer object
  IPersist* persist = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&persist)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the inner object's interface counts on the outer one
  IUnknown* identity = nullptr;
  ASSERT_EQ(persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));  // one identity: the aggregate's
  identity->Release();
  persist->Release();
  EXPECT_EQ(outer.refs, 1u);
  const int deleted = g_deleted;
  outer.inner->Release();
  EXPECT_EQ(g_deleted, deleted + 1);
}

TEST_F(ClassFactory, ServerLocksCount) {
  EXPECT_FALSE(CClassFactory::IsLocked());
  factory->LockServer(TRUE);
  factory->LockServer(TRUE);
  factory->LockServer(FALSE);
  EXPECT_TRUE(CClassFactory::IsLocked());
  factory->LockServer(FALSE);
  factory->LockServer(FALSE);  // one too many: ignored
  EXPECT_FALSE(CClassFactory::IsLocked());
  factory->LockServer(TRUE);
  EXPECT_TRUE(CClassFactory::IsLocked());
  factory->LockServer(FALSE);
}

}  // namespace
