/*
 * Gives tests the device's host paths, taken from the device layer, and reads and writes whole
 * host files in binary mode.
 */
#include "tests/support/test_device.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/device/device.h"

namespace testdev {

const std::string& Root() { return pl::Device_Root(); }

std::string WindowsDir() { return pl::Device_WindowsDir(); }

void WriteHostFile(const std::string& path, const std::string& bytes) {
  // Opening the stream creates a missing file but not its folders.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testdev
