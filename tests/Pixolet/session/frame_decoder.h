// Photo-frame decoders for the camera tests: plug-in style components for
// PNG and GIF registered in-process. Each serves one picture given by the
// test, from a file whose header is real (so that the type and the depth
// are probed from the bytes), fitted into the output size the way a
// decoder does: a PNG shrinks into the box keeping its aspect (nearest
// pixels, never enlarged), a GIF keeps its own size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pixolet/codec/codec.h"

namespace camera_test {

struct FramePicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;   // PNG: B, G, R, A; GIF: one index a pixel
  std::vector<uint8_t> palette;  // GIF: 1024 bytes
  int32_t transparentIndex = -1;  // GIF: -1 none
  int32_t opened = 0;             // what the decoders saw
  int32_t rowsRead = 0;
};

// Registers the PNG and the GIF decoder (either picture may be NULL).
ResultCode FrameDecoder_Register(ComponentManager* manager, FramePicture* png, FramePicture* gif);

// File bytes: a PNG signature with an IHDR of the size, depth and colour
// type (6 = RGBA), and a GIF89a screen descriptor.
std::string FrameDecoder_PngFile(int32_t width, int32_t height, int32_t depth, int32_t colourType);
std::string FrameDecoder_GifFile(int32_t width, int32_t height);

// A picture of one B, G, R, A colour; and of one index.
FramePicture SolidPng(int32_t width, int32_t height, uint8_t b, uint8_t g, uint8_t r, uint8_t a);
FramePicture SolidGif(int32_t width, int32_t height, uint8_t index);

}  // namespace camera_test
