// Prints what is built and where the device is.
#include <cstdio>

#include "platform/base/utf.h"
#include "platform/device/device.h"

int main() {
  std::printf("MorVane camera system (platform stand-in)\n");
  std::printf("device root:        %s\n", pl::Device_Root().c_str());
  std::printf("\\Windows\\ folder:   %s\n", pl::Device_WindowsDir().c_str());
  std::printf("built: platform.dll\n");
  return 0;
}
