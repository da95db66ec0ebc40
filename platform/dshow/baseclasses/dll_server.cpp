// The module's entry point and class objects.
#include <new>

#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/baseclasses/server.h"

namespace pl {

namespace {

HINSTANCE g_hInst = nullptr;

// Runs in table order for both loading and unloading; entries without a routine are skipped.
void CallInitRoutines(BOOL loading) {
  for (int i = 0; i < g_cTemplates; ++i) {
    const CFactoryTemplate& t = g_Templates[i];
    if (t.m_lpfnInit) t.m_lpfnInit(loading, t.m_ClsID);
  }
}

}  // namespace

HINSTANCE Server_ModuleInstance() { return g_hInst; }

}  // namespace pl

BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Stored before the init routines run, so that they can already use Server_ModuleInstance.
    pl::g_hInst = instance;
    pl::CallInitRoutines(TRUE);
  } else if (reason == DLL_PROCESS_DETACH) {
    pl::CallInitRoutines(FALSE);
  }
  return TRUE;
}

HRESULT DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Checked before the table is searched, so an unsupported interface gives E_NOINTERFACE even for
  // an unknown class.
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
  for (int i = 0; i < g_cTemplates; ++i) {
    if (!g_Templates[i].IsClassID(classId)) continue;
    auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
    if (!factory) return E_OUTOFMEMORY;
    // The factory starts at a count of zero; this reference belongs to the caller.
    factory->AddRef();
    *object = static_cast<IClassFactory*>(factory);
    return S_OK;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Either a held server lock or a live object is enough to keep the module loaded.
HRESULT DllCanUnloadNow() { return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK; }
