// The class factory of a filter module and its template table.
//
// A module that links the library defines the table: one entry per COM
// class it serves, e.g.
//   CFactoryTemplate g_Templates[] = {{u"Name", &CLSID_Thing, CThing::CreateInstance, nullptr}};
//   int g_cTemplates = 1;
// The server exports (server.h) answer for the classes of this table.
#pragma once

#include "platform/dshow/baseclasses/unknown.h"

// Makes an object of the class, owned by `outer` when aggregated; sets
// *phr on failure (the object, if any, is then discarded).
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT* phr);
// Called with TRUE when the module is loaded and FALSE when it is unloaded.
typedef void (*LPFNInitRoutine)(BOOL loading, const CLSID* classId);

struct CFactoryTemplate {
  LPCWSTR m_Name;  // default value of the class's registry key
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;  // or NULL

  BOOL IsClassID(REFCLSID classId) const { return IsEqualCLSID(*m_ClsID, classId); }
  CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) const { return m_lpfnNew(outer, phr); }
};

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

class CClassFactory : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* entry);

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // An aggregating `outer` must ask for IID_IUnknown (CLASS_E_NOAGGREGATION
  // otherwise).
  STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID iid, void** object) override;
  // Locks count like objects: the module stays loaded while any is held.
  STDMETHODIMP LockServer(BOOL lock) override;

  static BOOL IsLocked();

 private:
  const CFactoryTemplate* const m_pTemplate;
  volatile LONG m_cRef = 0;
};
