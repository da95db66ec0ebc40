/*
 * The helpers put built modules into the device and observe what the loader did with them, through
 * its own answers and through the host.
 */
#include "tests/platform/modules/module_test_support.h"

#include <dlfcn.h>

#include <filesystem>
#include <sstream>

#include "tests/support/test_device.h"

namespace fs = std::filesystem;

namespace modtest {

std::string BuiltFile(const std::string& fileName) { return testdev::WindowsDir() + "/" + fileName; }

std::string PlaceCopy(const std::string& fileName, const std::string& deviceRelative) {
  const fs::path to = fs::path(testdev::Root()) / deviceRelative;
  fs::create_directories(to.parent_path());
  fs::copy_file(BuiltFile(fileName), to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::status(BuiltFile(fileName)).permissions());
  return to.string();
}

std::u16string FileName(HMODULE module) {
  WCHAR buf[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(module, buf, MAX_PATH);
  // An answer that fills the buffer may be cut off, so it becomes an empty string, which fails the
  // comparison.
  return std::u16string(buf, n < MAX_PATH ? n : 0);
}

bool Resident(const std::string& hostPath) {
  // RTLD_NOLOAD never loads anything, but a hit adds a reference, which dlclose gives back.
  void* h = dlopen(hostPath.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

int CountLines(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  int n = 0;
  for (std::string l; std::getline(in, l);) n += (l == line);
  return n;
}

}  // namespace modtest
