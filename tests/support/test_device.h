// The temporary device folder of a test process.
#pragma once

#include <string>

namespace testdev {

// Host path of this process's device root (DEVICE_ROOT).
const std::string& Root();
// Host path of the device's "\Windows\" folder (the built modules).
std::string WindowsDir();
// Writes `bytes` to the host file `path`, creating folders on the way.
void WriteHostFile(const std::string& path, const std::string& bytes);
// Reads the whole host file `path`; empty when missing.
std::string ReadHostFile(const std::string& path);

}  // namespace testdev
