// An OutputDesc that records what the camera's preview delivery hands
// over: the rectangle, the buffer (rows last-first as the device draws
// them) and how often each callback ran.
#pragma once

#include <cstdint>
#include <vector>

#include "Pixolet/session/session.h"

namespace camera_test {

struct PreviewOutput {
  int32_t acquireResult = 0;
  Rect rect = {};
  int32_t acquires = 0, presents = 0, releases = 0;
  std::vector<uint8_t> buffer;

  OutputDesc Desc(int32_t width, int32_t height, PixelFormat format = 35) {
    OutputDesc d = {width, height, format, nullptr, nullptr, nullptr, nullptr, nullptr, this};
    d.acquire = [](uint8_t** buffer, int32_t* bytes, int32_t*, const Rect* rect, void* user) -> int32_t {
      auto* o = static_cast<PreviewOutput*>(user);
      ++o->acquires;
      if (o->acquireResult != 0) return o->acquireResult;
      o->rect = *rect;
      o->buffer.assign(static_cast<size_t>(*bytes), 0xAB);
      *buffer = o->buffer.data();
      return 0;
    };
    d.present = [](uint8_t*, const Rect*, void* user) -> int32_t {
      ++static_cast<PreviewOutput*>(user)->presents;
      return 0;
    };
    d.release = [](uint8_t*, void* user, int32_t) -> int32_t {
      ++static_cast<PreviewOutput*>(user)->releases;
      return 0;
    };
    return d;
  }
  // Pixel (x, y) of the preview (row y counted from the top) in a 24-bit
  // delivery of a preview of width x height.
  const uint8_t* Pixel(int32_t width, int32_t height, int32_t x, int32_t y) const {
    const size_t stride = static_cast<size_t>((width * 24 + 31) / 32 * 4);
    return buffer.data() + (height - 1 - y) * stride + 3 * x;
  }
};

}  // namespace camera_test
