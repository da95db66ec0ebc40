#include "platform/dshow/baseclasses/unknown.h"

#include "platform/kernel/kernel.h"

namespace {

// Objects of this module; each module that links the library has its own.
volatile LONG g_cObjects = 0;

}  // namespace

CBaseObject::CBaseObject(LPCWSTR name) : m_pObjectName(name) { InterlockedIncrement(&g_cObjects); }

CBaseObject::~CBaseObject() { InterlockedDecrement(&g_cObjects); }

LONG CBaseObject::ObjectsActive() { return InterlockedCompareExchange(&g_cObjects, 0, 0); }

CUnknown::CUnknown(LPCWSTR name, LPUNKNOWN outer)
    : CBaseObject(name), m_Inner(this), m_pUnk(outer ? outer : &m_Inner) {}

CUnknown::CUnknown(LPCWSTR name, LPUNKNOWN outer, HRESULT*) : CUnknown(name, outer) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown)) return GetInterface(GetInner(), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  const LONG left = InterlockedDecrement(&m_cRef);
  if (left == 0) {
    // A destructor that hands out and releases a reference of its own must
    // not bring the count to zero a second time.
    m_cRef = 1;
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

HRESULT GetInterface(LPUNKNOWN unknown, void** object) {
  if (!object) return E_POINTER;
  *object = unknown;
  unknown->AddRef();
  return S_OK;
}
