// Test fixtures and reference decodes over libjpeg, for the codec tests.
// Not part of Pixolet: it is the oracle the library's codecs are checked
// against. Fixtures are made at test time from pixels given in code.
//
// Pixels are tightly packed rows (width x channels bytes), top row first:
// 1 channel grey, 3 channels B,G,R, 4 channels CMYK (as stored).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jpegfix {

// Chroma sampling of colour fixtures; kGrey writes a one-component file.
enum class Sampling { kGrey, k420, k422, k440, k444 };

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> pixels;

  Image() = default;
  Image(int w, int h, int c) : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c) {}
  uint8_t* At(int x, int y) { return pixels.data() + (static_cast<size_t>(y) * width + x) * channels; }
  const uint8_t* At(int x, int y) const { return pixels.data() + (static_cast<size_t>(y) * width + x) * channels; }
};

// Every pixel the same: value holds `channels` bytes.
Image SolidImage(int width, int height, int channels, const uint8_t* value);
// A smooth deterministic picture (gradients, no noise), which JPEG keeps
// close: each channel c of pixel (x, y) varies slowly with x, y and c.
Image GradientImage(int width, int height, int channels);

struct EncodeOptions {
  Sampling sampling = Sampling::k420;
  int quality = 90;
  int restartInterval = 0;  // MCUs between restart markers, 0 for none
  bool progressive = false;
  // JFIF density: unit 0 none, 1 per inch, 2 per centimetre.
  int densityUnit = 1;
  int xDensity = 72;
  int yDensity = 72;
};

// A JPEG of the image: 1 channel writes grey; 3 channels (B,G,R) YCbCr at
// the sampling; 4 channels a CMYK file with an Adobe marker. Empty when
// libjpeg refuses.
std::vector<uint8_t> Encode(const Image& image, const EncodeOptions& options = {});

// Reference decodes; false (nothing written) for data libjpeg refuses.
// scaleDenom 1, 2, 4 or 8 is libjpeg's DCT-domain reduction.
bool DecodeBgr(const std::vector<uint8_t>& jpeg, Image* image, int scaleDenom = 1);
bool DecodeGrey(const std::vector<uint8_t>& jpeg, Image* image);

// The quantised DCT coefficients of every component.
struct Coefficients {
  struct Component {
    int hSampling = 0;
    int vSampling = 0;
    int widthInBlocks = 0;
    int heightInBlocks = 0;
    uint16_t quant[64] = {};  // natural order
    std::vector<int16_t> blocks;  // 64 a block (natural order), blocks row by row
    const int16_t* Block(int bx, int by) const {
      return blocks.data() + (static_cast<size_t>(by) * widthInBlocks + bx) * 64;
    }
  };
  int width = 0;
  int height = 0;
  bool progressive = false;
  std::vector<Component> components;
};
bool DecodeCoefficients(const std::vector<uint8_t>& jpeg, Coefficients* coefficients);

// The largest difference of any byte of two images of the same shape; -1
// when the shapes differ.
int MaxDifference(const Image& a, const Image& b);

}  // namespace jpegfix
