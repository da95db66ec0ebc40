// What the benchmarks share: a device folder of their own, as every test
// process has, and the imaging library's exports bound by name.
#pragma once

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Pixolet/session/session.h"
#include "platform/modules/modules.h"

namespace benchdev {

struct Pixolet {
  PixoletInitFn init = nullptr;
  PixoletSaveFileFn save = nullptr;
  PixoletUninitFn uninit = nullptr;
};

// A new folder under the host's temporary folder, named by DEVICE_ROOT
// from now on; empty when it cannot be made.
inline std::string MakeDevice(const char* name) {
  std::string root = (std::filesystem::temp_directory_path() / (std::string(name) + ".XXXXXX")).string();
  if (!mkdtemp(root.data())) return std::string();
  setenv("DEVICE_ROOT", root.c_str(), 1);
  return root;
}

template <typename Fn>
Fn Export(HMODULE module, const WCHAR* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

// Loads Pixolet.dll from the device's "\Windows\" and binds Init, SaveFile
// and Uninit; NULL (and a message) when it is missing.
inline HMODULE LoadPixolet(Pixolet* library) {
  HMODULE module = LoadLibraryW(u"Pixolet.dll");
  if (!module) {
    std::fprintf(stderr, "Pixolet.dll is missing\n");
    return nullptr;
  }
  *library = {Export<PixoletInitFn>(module, u"Pixolet_Init"), Export<PixoletSaveFileFn>(module, u"Pixolet_SaveFile"),
              Export<PixoletUninitFn>(module, u"Pixolet_Uninit")};
  return module;
}

}  // namespace benchdev
