#include "platform/dshow/graph/device_servers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/device/device.h"
#include "platform/modules/modules.h"

namespace pl {

namespace {

// The image's servers, by module name in "\Windows\".
constexpr const char* kServerModules[] = {"DShowGraph.dll", "CameraFilter.dll", "Quillet.dll",
                                          "Obex.dll", "MediaFilters.dll", "PimStore.dll"};
constexpr char kMarkerName[] = "com servers";

std::string MarkerPath() { return Device_PrivateDir() + "/" + kMarkerName; }

// One line per module: its name, size and change time; a missing module
// has none, so that it is registered once it appears.
std::string ModulesSignature() {
  std::ostringstream text;
  for (const char* name : kServerModules) {
    struct stat st{};
    const std::string path = Device_WindowsDir() + "/" + name;
    if (::stat(path.c_str(), &st) != 0) continue;
    text << name << ' ' << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << '\n';
  }
  return text.str();
}

std::string StoredSignature() {
  std::ifstream in(MarkerPath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void StoreSignature(const std::string& signature) {
  const std::string path = MarkerPath();
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << signature;
    if (!out.flush()) return;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

// True when the module was there and registered itself.
bool RegisterModule(const char* name) {
  const std::u16string moduleName(name, name + std::char_traits<char>::length(name));
  HMODULE module = LoadLibraryW(moduleName.c_str());
  if (!module) return false;
  using RegisterFn = HRESULT (*)();
  auto fn = reinterpret_cast<RegisterFn>(reinterpret_cast<void (*)()>(GetProcAddress(module, "DllRegisterServer")));
  const bool ok = fn && SUCCEEDED(fn());
  FreeLibrary(module);
  return ok;
}

}  // namespace

void DeviceServers_Register() {
  static std::mutex lock;
  std::lock_guard<std::mutex> g(lock);
  const std::string signature = ModulesSignature();
  if (signature == StoredSignature()) return;
  bool all = true;
  for (const char* name : kServerModules) all = RegisterModule(name) && all;
  // A failed registration is tried again by the next caller.
  if (all) StoreSignature(signature);
}

}  // namespace pl
