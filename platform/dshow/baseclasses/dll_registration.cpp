// Registration of the module's classes as COM in-process servers.
#include <string>

#include "platform/base/wstr.h"
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/baseclasses/server.h"
#include "platform/dshow/dshow.h"
#include "platform/registry/registry.h"

namespace pl {

namespace {

constexpr char16_t kClassesKey[] = u"CLSID\\";
constexpr char16_t kInprocServerKey[] = u"InprocServer32";
constexpr char16_t kThreadingModelValue[] = u"ThreadingModel";
// Objects may be called from any thread.
constexpr char16_t kThreadingModel[] = u"Both";

// Path below HKEY_CLASSES_ROOT. StringFromGUID2 writes the braces itself, so the result has the
// form CLSID\{...}.
std::u16string ClassKeyPath(REFCLSID classId) {
  WCHAR guid[GUID_STRING_CHARS];
  StringFromGUID2(classId, guid, GUID_STRING_CHARS);
  return std::u16string(kClassesKey) + guid;
}

// A null `name` writes the key's default value; `text` must not be null. The size is in bytes and
// includes the terminator: "Both" gives (4 + 1) * 2 = 10.
LONG SetText(HKEY key, LPCWSTR name, LPCWSTR text) {
  const DWORD bytes = static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

// The subkey's default value is the module path. The key is closed whether or not both values
// could be written, and the first error is the one returned.
LONG WriteInprocServer(HKEY classKey, LPCWSTR modulePath) {
  HKEY server = nullptr;
  LONG rc = RegCreateKeyExW(classKey, kInprocServerKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            &server, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = SetText(server, nullptr, modulePath);
  if (rc == ERROR_SUCCESS) rc = SetText(server, kThreadingModelValue, kThreadingModel);
  RegCloseKey(server);
  return rc;
}

HRESULT RegisterClassKey(const CFactoryTemplate& t, LPCWSTR modulePath) {
  HKEY classKey = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_CLASSES_ROOT, ClassKeyPath(*t.m_ClsID).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &classKey, nullptr);
  // Registry calls return Win32 codes, which have to be turned into an HRESULT before they leave
  // this function.
  if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
  rc = SetText(classKey, nullptr, t.m_Name);
  if (rc == ERROR_SUCCESS) rc = WriteInprocServer(classKey, modulePath);
  RegCloseKey(classKey);
  return rc == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

HRESULT UnregisterClassKey(const CFactoryTemplate& t) {
  const LONG rc = RegDeleteKeyW(HKEY_CLASSES_ROOT, ClassKeyPath(*t.m_ClsID).c_str());
  // A key that does not exist counts as removed, so a class that was not registered causes no
  // error here.
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) return S_OK;
  return HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

// Lets an object of the class register itself with the filter mapper when
// it offers IAMovieSetup; an object that does not offer it has nothing more
// to register.
HRESULT ObjectSetup(const CFactoryTemplate& t, bool registering) {
  HRESULT hr = S_OK;
  CUnknown* object = t.CreateInstance(nullptr, &hr);
  if (!object) return FAILED(hr) ? hr : E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // No reference has been taken yet, so the object is deleted directly; after
    // NonDelegatingAddRef it must go through NonDelegatingRelease.
    delete object;
    return hr;
  }
  object->NonDelegatingAddRef();
  IAMovieSetup* setup = nullptr;
  // A failed query leaves hr as the creation set it, so a class without IAMovieSetup still reports
  // success.
  if (SUCCEEDED(object->NonDelegatingQueryInterface(IID_IAMovieSetup, reinterpret_cast<void**>(&setup)))) {
    hr = registering ? setup->Register() : setup->Unregister();
    setup->Release();
  }
  object->NonDelegatingRelease();
  return hr;
}

}  // namespace

}  // namespace pl

HRESULT DllRegisterServer() {
  WCHAR path[MAX_PATH] = {};
  const HINSTANCE self = pl::Server_ModuleInstance();
  // The handle is set when DllMain sees the process attach; before that there is no module path to
  // register.
  if (!self) return E_UNEXPECTED;
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  // A return value of MAX_PATH means the path was cut off, and a cut path must not get into the
  // registry.
  if (length == 0 || length >= MAX_PATH) return E_UNEXPECTED;
  for (int i = 0; i < g_cTemplates; ++i) {
    HRESULT hr = pl::RegisterClassKey(g_Templates[i], path);
    if (SUCCEEDED(hr)) hr = pl::ObjectSetup(g_Templates[i], true);
    // Stops at the first failure. Classes handled earlier in the loop stay registered.
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Goes through the whole table even after a failure and returns the first error met. If classes 0
// and 2 fail, the result is class 0's code; within one class, an error from ObjectSetup comes
// before one from the key.
HRESULT DllUnregisterServer() {
  HRESULT result = S_OK;
  for (int i = 0; i < g_cTemplates; ++i) {
    HRESULT hr = pl::ObjectSetup(g_Templates[i], false);
    const HRESULT removed = pl::UnregisterClassKey(g_Templates[i]);
    if (SUCCEEDED(hr)) hr = removed;
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}
