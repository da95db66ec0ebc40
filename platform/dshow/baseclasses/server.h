// The exports of a filter module, provided by the library over the
// module's template table (class_factory.h). A module gets them by linking
// the library whole (dshow_link_baseclasses in CMake).
//
// Registration writes, for each class of the table, HKEY_CLASSES_ROOT
// "CLSID\{...}" with the template's name as default value, and its
// sub-key "InprocServer32" with the module's path as default value and
// "ThreadingModel" = "Both"; unregistration deletes the class key.
#pragma once

#include "platform/com/com.h"
#include "platform/modules/modules.h"

#define FILTER_MODULE_EXPORT __attribute__((visibility("default")))

extern "C" {
// Records the module's instance, then calls each template's init routine.
FILTER_MODULE_EXPORT BOOL DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
// IID_IClassFactory (or IID_IUnknown) of a class of the table;
// CLASS_E_CLASSNOTAVAILABLE for another class.
FILTER_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* object);
// S_OK while no object of the module exists and no server lock is held.
FILTER_MODULE_EXPORT HRESULT DllCanUnloadNow();
FILTER_MODULE_EXPORT HRESULT DllRegisterServer();
FILTER_MODULE_EXPORT HRESULT DllUnregisterServer();
}

namespace pl {

// The instance DllMain was given; NULL before.
HINSTANCE Server_ModuleInstance();

}  // namespace pl
