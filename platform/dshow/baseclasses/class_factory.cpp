/*
 * Makes objects for one entry of the template table and keeps the module's lock count. A factory
 * starts with no references, so whoever creates it must call AddRef before handing it on; the
 * Release that brings the count back to zero deletes it. CreateInstance runs the entry's creation
 * function, then queries the new object for the requested interface. The lock count is shared by
 * the factories of the module.
 */
#include "platform/dshow/baseclasses/class_factory.h"

#include <new>

#include "platform/kernel/kernel.h"

namespace {

volatile LONG g_cServerLocks = 0;

}  // namespace

CClassFactory::CClassFactory(const CFactoryTemplate* entry) : CBaseObject(u"Class factory"), m_pTemplate(entry) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory))
    return GetInterface(static_cast<IClassFactory*>(this), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  CUnknown* created = m_pTemplate->CreateInstance(outer, &hr);
  // A missing object is a failure even when hr still holds S_OK; it is then reported as
  // E_OUTOFMEMORY.
  if (!created) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    delete created;
    return hr;
  }
  // The reference taken here keeps the object alive through a query that
  // fails; the query's own reference is what the caller gets.
  created->NonDelegatingAddRef();
  hr = created->NonDelegatingQueryInterface(iid, object);
  created->NonDelegatingRelease();
  return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock) {
  if (lock) {
    InterlockedIncrement(&g_cServerLocks);
  } else if (InterlockedDecrement(&g_cServerLocks) < 0) {
    InterlockedIncrement(&g_cServerLocks);  // an unlock without a lock changes nothing
  }
  return S_OK;
}

// Exchanging 0 for 0 leaves the count as it is and gives an atomic read.
BOOL CClassFactory::IsLocked() { return InterlockedCompareExchange(&g_cServerLocks, 0, 0) > 0; }
