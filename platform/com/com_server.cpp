// In-process servers: found through the registry, loaded once, asked for
// class objects, and unloaded when they say they can be.
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_runtime.h"
#include "platform/dshow/graph/device_servers.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"

namespace pl {

namespace {

constexpr char16_t kClassesKey[] = u"CLSID\\";
constexpr char16_t kInprocServerKey[] = u"\\InprocServer32";
// Longest module path accepted from the registry, in characters.
constexpr DWORD kMaxServerPathChars = 1024;

struct Server {
  HMODULE module;
  LPFNGETCLASSOBJECT getClassObject;
  LPFNCANUNLOADNOW canUnloadNow;  // NULL: the server never asks to be unloaded
};

struct Servers {
  // Held while a server is looked up, loaded and asked for a class object,
  // so that it cannot be unloaded in between; recursive because a server
  // may create objects of other servers while it makes its own.
  std::recursive_mutex lock;
  std::vector<Server> loaded;
};

Servers& TheServers() {
  static Servers* servers = new Servers;  // never destroyed: modules may call in while the process ends
  return *servers;
}

template <class Fn>
Fn ExportAs(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The module path registered for the class; empty when there is none.
std::u16string RegisteredServerPath(REFCLSID classId) {
  WCHAR guid[GUID_STRING_CHARS];
  StringFromGUID2(classId, guid, GUID_STRING_CHARS);
  const std::u16string keyPath = std::u16string(kClassesKey) + guid + kInprocServerKey;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
  std::u16string path(kMaxServerPathChars + 1, u'\0');
  DWORD type = REG_NONE;
  DWORD bytes = static_cast<DWORD>(kMaxServerPathChars * sizeof(WCHAR));  // leaves room for a terminator
  const LONG rc = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(path.data()), &bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  path.resize(bytes / sizeof(WCHAR));
  path.resize(std::char_traits<char16_t>::length(path.c_str()));  // the stored terminator, if any
  return path;
}

Server* FindLoaded(Servers& s, HMODULE module) {
  for (Server& server : s.loaded)
    if (server.module == module) return &server;
  return nullptr;
}

// The server of the module at `path`, loading it on first use. The table
// keeps one LoadLibraryW reference per server.
HRESULT LoadServer(Servers& s, const std::u16string& path, Server** out) {
  HMODULE module = LoadLibraryW(path.c_str());
  if (!module) return CO_E_DLLNOTFOUND;
  if (Server* known = FindLoaded(s, module)) {
    FreeLibrary(module);
    *out = known;
    return S_OK;
  }
  Server server{module, ExportAs<LPFNGETCLASSOBJECT>(module, "DllGetClassObject"),
                ExportAs<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow")};
  if (!server.getClassObject) {
    FreeLibrary(module);
    return CO_E_ERRORINDLL;
  }
  s.loaded.push_back(server);
  *out = &s.loaded.back();
  return S_OK;
}

}  // namespace

void ComServers_FreeUnused() {
  Servers& s = TheServers();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  for (size_t i = 0; i < s.loaded.size();) {
    const Server server = s.loaded[i];
    if (server.canUnloadNow && server.canUnloadNow() == S_OK) {
      s.loaded.erase(s.loaded.begin() + static_cast<std::ptrdiff_t>(i));
      FreeLibrary(server.module);
    } else {
      ++i;
    }
  }
}

}  // namespace pl

HRESULT CoGetClassObject(REFCLSID classId, DWORD context, LPVOID serverInfo, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (serverInfo) return E_INVALIDARG;
  if (!pl::Com_ThreadMayCall()) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  // The device's own servers (graph, camera, still sink) are registered on
  // first use, as an installed phone has them.
  pl::DeviceServers_Register();
  const std::u16string path = pl::RegisteredServerPath(classId);
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  pl::Servers& s = pl::TheServers();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  pl::Server* server = nullptr;
  const HRESULT loaded = pl::LoadServer(s, path, &server);
  if (FAILED(loaded)) return loaded;
  // Copied out: a server that creates objects of other servers may grow
  // the table and move its entries.
  const LPFNGETCLASSOBJECT getClassObject = server->getClassObject;
  return getClassObject(classId, iid, object);
}

HRESULT CoCreateInstance(REFCLSID classId, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(classId, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return E_UNEXPECTED;
  hr = factory->CreateInstance(outer, iid, object);
  factory->Release();
  if (FAILED(hr)) *object = nullptr;
  return hr;
}

void CoFreeUnusedLibraries() { pl::ComServers_FreeUnused(); }
