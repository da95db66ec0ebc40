// Helpers of the display tests: reading back a screenshot, and running the
// peer program on the test's device.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gtestdisplay {

struct Decoded {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, rows top first
};

// Decodes an 8-bit RGB PNG file with libpng; false for anything else.
bool DecodePng(const std::string& path, Decoded* out);

// Runs display_peer with `args` in this process's environment; answers its
// exit code (-1 when it could not run) and what it printed.
int RunPeer(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace gtestdisplay
