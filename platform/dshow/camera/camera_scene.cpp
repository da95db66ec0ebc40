// What the camera's sensor sees. Positions are taken in a 16-bit fixed
// point space of the whole view (0-65535 across and down, at pixel
// centres), so every frame size shows the same picture and the result is
// exact for a frame number and size. Zoom narrows the view about its
// centre; the effect is applied last, per pixel.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dshow/camera/camera_driver.h"
#include "platform/dshow/camera/camera_picture.h"

namespace pl {

namespace {

constexpr int kUnit = 65536;

struct Rgb {
  int r, g, b;  // 0-255
};

// Eight bars of the test card, left to right.
constexpr Rgb kBars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                          {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};

// 3 x 5 digit shapes: bit 2 of each row is the left column.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

constexpr int kCounterDigits = 6;
// The counter's cells: each digit is 3 x 5 cells of this size (fixed point),
// one cell apart, from this corner.
constexpr int kCell = kUnit / 64;
constexpr int kCounterLeft = kUnit / 32;
constexpr int kCounterTop = kUnit - kUnit / 32 - 5 * kCell * 2;

// The square that moves: its side, and how far it moves per frame.
constexpr int kObjectSide = kUnit / 6;
constexpr int kObjectStep = kUnit / 48;
constexpr int kObjectTop = kUnit / 2 - kObjectSide / 2;

bool CounterPixel(uint32_t frame, int u, int v) {
  const int cell = kCell * 2;
  if (v < kCounterTop || v >= kCounterTop + 5 * cell || u < kCounterLeft) return false;
  const int column = (u - kCounterLeft) / cell;  // 4 columns per digit: 3 lit, 1 gap
  const int digit = column / 4;
  if (digit >= kCounterDigits || column % 4 == 3) return false;
  uint32_t value = frame;
  for (int i = kCounterDigits - 1; i > digit; --i) value /= 10;
  const int row = (v - kCounterTop) / cell;
  return (kDigits[value % 10][row] >> (2 - column % 4)) & 1;
}

bool ObjectPixel(uint32_t frame, int u, int v) {
  const int travel = kUnit - kObjectSide;
  const int span = 2 * travel;
  const int step = static_cast<int>((static_cast<uint64_t>(frame) * kObjectStep) % static_cast<uint64_t>(span));
  const int left = step < travel ? step : span - step;  // back and forth
  return u >= left && u < left + kObjectSide && v >= kObjectTop && v < kObjectTop + kObjectSide;
}

Rgb ScenePixel(uint32_t frame, int u, int v) {
  if (CounterPixel(frame, u, v)) return {255, 255, 255};
  if (ObjectPixel(frame, u, v)) return {255, 128, 0};
  if (v < kUnit / 4) return kBars[u * 8 / kUnit];
  // Gradients below the bars: red across, green down, blue across the other way.
  return {u * 255 / (kUnit - 1), v * 255 / (kUnit - 1), (kUnit - 1 - u) * 255 / (kUnit - 1)};
}

Rgb ApplyEffect(Rgb c, int effect) {
  const int grey = (c.r * 77 + c.g * 150 + c.b * 29) >> 8;
  switch (effect) {
    case 1:
      return {grey, grey, grey};
    case 2:
      return {std::min(255, grey + 40), std::min(255, grey + 20), std::max(0, grey - 20)};
    case 3:
      return {255 - c.r, 255 - c.g, 255 - c.b};
    case 4:
      return {c.r * 3 / 4, c.g * 7 / 8, std::min(255, c.b + 48)};
    default:
      return c;
  }
}

uint16_t ToRgb565(Rgb c) {
  return static_cast<uint16_t>(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}

// Pixel centre `i` of `count` in view space, narrowed about the centre by the zoom.
int ViewCoordinate(int i, int count, int zoom) {
  const int full = static_cast<int>(((2 * static_cast<int64_t>(i) + 1) * kUnit) / (2 * static_cast<int64_t>(count)));
  return kUnit / 2 + (full - kUnit / 2) / zoom;
}

}  // namespace

bool Camera_Render(uint32_t frame, int width, int height, int zoom, int effect, uint16_t* pixels,
                   size_t strideWords) {
  if (!pixels || width <= 0 || height <= 0 || strideWords < static_cast<size_t>(width)) return false;
  if (zoom < kCameraMinZoom || zoom > kCameraMaxZoom || effect < 0 || effect >= kCameraEffectCount) return false;
  const CameraSettings settings = Camera_ReadSettings();
  const std::shared_ptr<const CameraPicture> picture =
      settings.picture.empty() ? nullptr : CameraPicture_Load(settings.picture);
  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) columns[static_cast<size_t>(x)] = ViewCoordinate(x, width, zoom);
  for (int y = 0; y < height; ++y) {
    const int v = ViewCoordinate(y, height, zoom);
    uint16_t* row = pixels + static_cast<size_t>(y) * strideWords;
    for (int x = 0; x < width; ++x) {
      const int u = columns[static_cast<size_t>(x)];
      Rgb c{};
      if (picture) {
        const uint8_t* p = picture->At(u, v);
        c = {p[0], p[1], p[2]};
      } else {
        c = ScenePixel(frame, u, v);
      }
      row[x] = ToRgb565(ApplyEffect(c, effect));
    }
  }
  return true;
}

}  // namespace pl
