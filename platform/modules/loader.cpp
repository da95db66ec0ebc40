// The module loader: one table of the modules this process uses, over the
// host's dynamic loader. An HMODULE is the host loader's handle of the
// module, so it stays the same for as long as the module is loaded.
#include <dlfcn.h>
#include <link.h>
#include <stdlib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"
#include "platform/device/device.h"
#include "platform/kernel/kernel.h"
#include "platform/modules/loader.h"
#include "platform/modules/module_name.h"
#include "platform/modules/modules.h"

namespace pl {

namespace {

constexpr int kOpenMode = RTLD_NOW | RTLD_LOCAL;
// Looks for an object that is loaded already without loading it.
constexpr int kProbeMode = RTLD_LAZY | RTLD_NOLOAD;
// "Names" below this address are ordinals, which are not supported.
constexpr uintptr_t kFirstNameAddress = 0x10000;
constexpr char kEntryPointName[] = "DllMain";
constexpr char16_t kDefaultExt[] = u".dll";

typedef BOOL (*DllMainFn)(HINSTANCE, DWORD, LPVOID);

struct Module {
  void* dl = nullptr;              // the host loader's handle; also the HMODULE
  const link_map* map = nullptr;   // tells the module's own symbols from its dependencies'
  std::string hostPath;            // canonical
  std::u16string fileName;         // what GetModuleFileNameW answers
  int loads = 0;                   // LoadLibraryW references not yet freed
  bool attached = false;           // DllMain was told DLL_PROCESS_ATTACH by us
  bool pinned = false;             // the program, or a module the host had loaded: kept for good
};

struct Table {
  std::recursive_mutex lock;  // DllMain and module constructors may call back in
  std::vector<std::unique_ptr<Module>> modules;
  Module* program = nullptr;
};

Table& TheTable() {
  static Table* table = new Table;  // never destroyed: modules may call in while the process ends
  return *table;
}

thread_local std::string t_loadError;

HMODULE HandleOf(const Module* m) { return static_cast<HMODULE>(m->dl); }

std::string Canonical(const char* path) {
  std::unique_ptr<char, decltype(&free)> real(realpath(path, nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

Module* AddModule(Table& t, void* dl, std::string hostPath, bool pinned) {
  auto m = std::make_unique<Module>();
  m->dl = dl;
  link_map* map = nullptr;
  if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0) m->map = map;
  m->fileName = ModuleName_ForHostPath(hostPath);
  m->hostPath = std::move(hostPath);
  m->pinned = pinned;
  t.modules.push_back(std::move(m));
  return t.modules.back().get();
}

void RemoveModule(Table& t, const Module* m) {
  for (auto it = t.modules.begin(); it != t.modules.end(); ++it) {
    if (it->get() == m) {
      t.modules.erase(it);
      return;
    }
  }
}

Module* ProgramModule(Table& t) {
  if (!t.program) {
    void* dl = dlopen(nullptr, RTLD_NOW);
    if (!dl) return nullptr;
    t.program = AddModule(t, dl, Canonical("/proc/self/exe"), true);
  }
  return t.program;
}

Module* FindByHandle(Table& t, const void* h) {
  if (!h) return nullptr;
  for (auto& m : t.modules)
    if (m->dl == h) return m.get();
  return nullptr;
}

Module* FindByPath(Table& t, const std::string& hostPath) {
  for (auto& m : t.modules)
    if (m->hostPath == hostPath) return m.get();
  return nullptr;
}

Module* FindByFileName(Table& t, std::u16string_view fileName) {
  for (auto& m : t.modules)
    if (EqualsNoCase(ModuleName_FileName(Utf8ToUtf16(m->hostPath)), fileName)) return m.get();
  return nullptr;
}

// A module of the device that the host loaded on its own (a dependency of
// the program or of another module) and that `matches` accepts: taken
// into the table for good.
Module* AdoptLoaded(Table& t, const std::function<bool(const std::string&)>& matches) {
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        if (info->dlpi_name && *info->dlpi_name) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
        return 0;
      },
      &names);
  for (const std::string& name : names) {
    std::string host = Canonical(name.c_str());
    if (host.empty() || Path_FromHost(host).empty() || !matches(host)) continue;
    void* dl = dlopen(name.c_str(), kProbeMode);
    if (!dl) continue;
    if (Module* known = FindByHandle(t, dl)) {
      dlclose(dl);
      return known;
    }
    return AddModule(t, dl, std::move(host), true);
  }
  return nullptr;
}

// The address of `name` when the module itself defines it; the host's
// lookup would also answer symbols of the module's dependencies.
void* OwnSymbol(const Module& m, const char* name) {
  dlerror();
  void* p = dlsym(m.dl, name);
  if (!p) return nullptr;
  Dl_info info{};
  link_map* owner = nullptr;
  if (!dladdr1(p, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
  return owner == m.map ? p : nullptr;
}

Module* FindByPathName(Table& t, const WCHAR* name) {
  std::string host;
  if (ModuleName_FindFile(name, kDefaultExt, &host) != ERROR_SUCCESS) return nullptr;
  if (Module* m = FindByPath(t, host)) return m;
  return AdoptLoaded(t, [&](const std::string& p) { return p == host; });
}

Module* FindByBareName(Table& t, const WCHAR* name) {
  const std::u16string fileName(ModuleName_FileName(ModuleName_CePath(name, kDefaultExt)));
  ProgramModule(t);  // the program answers to its file name too
  if (Module* m = FindByFileName(t, fileName)) return m;
  return AdoptLoaded(t, [&](const std::string& p) {
    return EqualsNoCase(ModuleName_FileName(Utf8ToUtf16(p)), fileName);
  });
}

DWORD LoadErrorCode(const std::string& text) {
  if (text.find("undefined symbol") != std::string::npos) return ERROR_PROC_NOT_FOUND;
  if (text.find("Permission denied") != std::string::npos) return ERROR_ACCESS_DENIED;
  if (text.find("cannot open shared object file") != std::string::npos) return ERROR_MOD_NOT_FOUND;
  return ERROR_BAD_EXE_FORMAT;
}

// Tells a newly loaded module that it is attached; a module that refuses
// is told it is detached and unloaded.
bool Attach(Table& t, Module* m) {
  auto entry = reinterpret_cast<DllMainFn>(OwnSymbol(*m, kEntryPointName));
  if (!entry) return true;
  m->attached = true;
  if (entry(HandleOf(m), DLL_PROCESS_ATTACH, nullptr)) return true;
  entry(HandleOf(m), DLL_PROCESS_DETACH, nullptr);
  void* dl = m->dl;
  RemoveModule(t, m);
  dlclose(dl);
  return false;
}

void Unload(Table& t, Module* m) {
  if (m->attached) {
    if (auto entry = reinterpret_cast<DllMainFn>(OwnSymbol(*m, kEntryPointName)))
      entry(HandleOf(m), DLL_PROCESS_DETACH, nullptr);
  }
  void* dl = m->dl;
  RemoveModule(t, m);
  if (dlclose(dl) != 0) {
    const char* e = dlerror();
    t_loadError = e ? e : "";
  }
}

HMODULE LoadNew(Table& t, const std::string& hostPath) {
  void* resident = dlopen(hostPath.c_str(), kProbeMode);
  void* dl = dlopen(hostPath.c_str(), kOpenMode);
  if (resident) dlclose(resident);
  if (!dl) {
    const char* e = dlerror();
    t_loadError = e ? e : "";
    SetLastError(LoadErrorCode(t_loadError));
    return nullptr;
  }
  if (Module* same = FindByHandle(t, dl)) {  // the same file under another name
    dlclose(dl);
    ++same->loads;
    return HandleOf(same);
  }
  Module* m = AddModule(t, dl, hostPath, false);
  m->loads = 1;
  // A module the host had loaded already was never attached by us and
  // stays loaded after its last FreeLibrary: it gets no DllMain calls.
  if (!resident && !Attach(t, m)) {
    SetLastError(ERROR_DLL_INIT_FAILED);
    return nullptr;
  }
  return HandleOf(m);
}

}  // namespace

std::string Module_HostPath(HMODULE module) {
  Table& t = TheTable();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  Module* m = module ? FindByHandle(t, module) : ProgramModule(t);
  return m ? m->hostPath : std::string();
}

const std::string& Module_LastLoadError() { return t_loadError; }

}  // namespace pl

HMODULE LoadLibraryW(LPCWSTR name) {
  std::string hostPath;
  const DWORD found = pl::ModuleName_FindFile(name, pl::kDefaultExt, &hostPath);
  if (found != ERROR_SUCCESS) {
    SetLastError(found == ERROR_FILE_NOT_FOUND ? ERROR_MOD_NOT_FOUND : found);
    return nullptr;
  }
  pl::Table& t = pl::TheTable();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  if (pl::Module* m = pl::FindByPath(t, hostPath)) {
    ++m->loads;
    return pl::HandleOf(m);
  }
  return pl::LoadNew(t, hostPath);
}

BOOL FreeLibrary(HMODULE module) {
  pl::Table& t = pl::TheTable();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  pl::Module* m = pl::FindByHandle(t, module);
  if (!m) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (m->loads > 0) --m->loads;
  if (m->loads == 0 && !m->pinned) pl::Unload(t, m);
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
  pl::Table& t = pl::TheTable();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  const pl::Module* m = pl::FindByHandle(t, module);
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  void* p = nullptr;
  if (reinterpret_cast<uintptr_t>(procName) >= pl::kFirstNameAddress) p = pl::OwnSymbol(*m, procName);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR procName) {
  if (reinterpret_cast<uintptr_t>(procName) < pl::kFirstNameAddress)
    return GetProcAddress(module, reinterpret_cast<LPCSTR>(procName));
  return GetProcAddress(module, pl::Utf16ToUtf8(procName).c_str());
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buf, DWORD size) {
  std::u16string name;
  {
    pl::Table& t = pl::TheTable();
    std::lock_guard<std::recursive_mutex> g(t.lock);
    const pl::Module* m = module ? pl::FindByHandle(t, module) : pl::ProgramModule(t);
    if (!m) {
      SetLastError(ERROR_MOD_NOT_FOUND);
      return 0;
    }
    name = m->fileName;
  }
  if (!buf && size > 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (name.size() < size) {
    name.copy(buf, name.size());
    buf[name.size()] = 0;
    return static_cast<DWORD>(name.size());
  }
  if (size > 0) {
    name.copy(buf, size - 1);
    buf[size - 1] = 0;
  }
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

HMODULE GetModuleHandleW(LPCWSTR name) {
  pl::Table& t = pl::TheTable();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  pl::Module* m = nullptr;
  if (!name) {
    m = pl::ProgramModule(t);
  } else if (*name) {
    m = std::u16string_view(name).find_first_of(u"\\/") != std::u16string_view::npos ? pl::FindByPathName(t, name)
                                                                                      : pl::FindByBareName(t, name);
  }
  if (!m) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return pl::HandleOf(m);
}
