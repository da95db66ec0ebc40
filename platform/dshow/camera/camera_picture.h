// A picture file for the camera to see: a JPEG decoded once per process
// (again when the file changes), sampled in the scene's fixed-point view
// space.
//
// Internal to the platform library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pl {

struct CameraPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // R, G, B per pixel, rows top first

  // The pixel under view position (u, v), each 0-65535 across the picture.
  const uint8_t* At(int u, int v) const {
    const int x = static_cast<int>((static_cast<int64_t>(u) * width) >> 16);
    const int y = static_cast<int>((static_cast<int64_t>(v) * height) >> 16);
    return rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
  }
};

// The decoded picture, or nullptr when the file cannot be read or decoded.
std::shared_ptr<const CameraPicture> CameraPicture_Load(const std::string& hostPath);

}  // namespace pl
