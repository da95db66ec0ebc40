// COM objects of the filter library: the module's object count, and
// CUnknown, whose non-delegating IUnknown lets an object be part of an
// aggregate.
//
// An object's interfaces delegate IUnknown to its owner (DECLARE_IUNKNOWN):
// the outer object when aggregated, else the object's own non-delegating
// unknown. The module may unload only while no object and no server lock
// exists (DllCanUnloadNow).
#pragma once

#include "platform/com/com.h"

// The three IUnknown operations as the object itself answers them, without
// delegating to an outer object.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Every object of the module counts while it exists.
class CBaseObject {
 public:
  // `name` is a static text for diagnostics, or NULL.
  explicit CBaseObject(LPCWSTR name);
  virtual ~CBaseObject();
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  // Objects of this module alive now.
  static LONG ObjectsActive();
  LPCWSTR ObjectName() const { return m_pObjectName; }

 private:
  LPCWSTR m_pObjectName;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // `outer` is the controlling unknown of the aggregate, or NULL.
  CUnknown(LPCWSTR name, LPUNKNOWN outer);
  CUnknown(LPCWSTR name, LPUNKNOWN outer, HRESULT* phr);

  // IID_IUnknown gives the non-delegating unknown; anything else
  // E_NOINTERFACE. Derived classes answer their interfaces first.
  STDMETHODIMP NonDelegatingQueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  // Deletes the object when the count reaches 0.
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // Where the object's interfaces send IUnknown calls.
  LPUNKNOWN GetOwner() const { return m_pUnk; }
  // The object's own unknown, which never delegates: what an outer object
  // holds on to.
  LPUNKNOWN GetInner() { return &m_Inner; }

 protected:
  volatile LONG m_cRef = 0;

 private:
  // Forwards IUnknown to the object's non-delegating operations.
  class Inner : public IUnknown {
   public:
    explicit Inner(CUnknown* object) : m_pObject(object) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
      return m_pObject->NonDelegatingQueryInterface(iid, object);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_pObject->NonDelegatingAddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_pObject->NonDelegatingRelease(); }

   private:
    CUnknown* m_pObject;
  };

  Inner m_Inner;
  LPUNKNOWN const m_pUnk;
};

// Hands out `unknown` as the interface asked for, with a reference.
HRESULT GetInterface(LPUNKNOWN unknown, void** object);

// The IUnknown methods of an interface, all sent to the owner.
#define DECLARE_IUNKNOWN                                                                                              \
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); } \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                                             \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
