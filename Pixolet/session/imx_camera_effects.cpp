#include "Pixolet/session/imx_camera_effects.h"

#include <algorithm>

#include "Pixolet/imaging/imaging.h"

namespace {

// A point of a tone curve: lightness and output level.
struct Knot {
  int32_t lightness;
  int32_t level;
};

// The curves rise through these points; between them they are straight,
// so each stays monotone and never falls. Blue stays black in the deepest
// shadows (up to L = 20) before it starts to rise.
constexpr Knot kRed[] = {{0, 29},    {16, 53},   {32, 66},   {64, 88},   {96, 112}, {128, 137},
                         {160, 159}, {192, 182}, {224, 204}, {255, 224}};
constexpr Knot kGreen[] = {{0, 23},    {16, 41},   {32, 52},   {64, 71},   {96, 93}, {128, 117},
                           {160, 140}, {192, 164}, {224, 190}, {255, 214}};
constexpr Knot kBlue[] = {{0, 0},     {20, 0},    {32, 13},   {64, 39},   {96, 63}, {128, 88},
                          {160, 114}, {192, 139}, {224, 167}, {255, 193}};

template <size_t N>
constexpr void FillCurve(uint8_t (&table)[256], const Knot (&knots)[N]) {
  size_t k = 0;
  for (int32_t l = 0; l < 256; ++l) {
    while (k + 2 < N && l > knots[k + 1].lightness) ++k;
    const Knot a = knots[k], b = knots[k + 1];
    const int32_t span = b.lightness - a.lightness;
    // Rounded to the nearest level.
    const int32_t rise = (b.level - a.level) * (l - a.lightness);
    table[l] = static_cast<uint8_t>(a.level + (2 * rise + span) / (2 * span));
  }
}

constexpr SepiaTables MakeSepia() {
  SepiaTables t{};
  FillCurve(t.red, kRed);
  FillCurve(t.green, kGreen);
  FillCurve(t.blue, kBlue);
  return t;
}

constexpr SepiaTables kSepia = MakeSepia();
static_assert(kSepia.red[128] == 137 && kSepia.green[128] == 117 && kSepia.blue[128] == 88);
static_assert(kSepia.blue[20] == 0 && kSepia.red[255] == 224 && kSepia.blue[255] == 193);

constexpr int32_t kBgrBytes = 3;

// The colour word's grey: (G x 150 + R x 76 + B x 29) / 255.
void GreyPixel(uint8_t* p) {
  const auto grey = static_cast<uint8_t>((p[1] * 150 + p[2] * 76 + p[0] * 29) / 255);
  p[0] = p[1] = p[2] = grey;
}

void NegativePixel(uint8_t* p) {
  for (int32_t i = 0; i < kBgrBytes; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
}

void SepiaPixel(uint8_t* p) {
  const int32_t hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
  const int32_t l = (hi + lo) / 2;
  p[0] = kSepia.blue[l];
  p[1] = kSepia.green[l];
  p[2] = kSepia.red[l];
}

}  // namespace

const SepiaTables& ColorEffect_SepiaTables() { return kSepia; }

ResultCode ColorEffect_Apply(intptr_t, int32_t type, uint8_t* rows, int32_t width, int32_t count) {
  void (*pixel)(uint8_t*) = nullptr;
  switch (type) {
    case kColorEffectGrey:
      pixel = GreyPixel;
      break;
    case kColorEffectNegative:
      pixel = NegativePixel;
      break;
    case kColorEffectSepia:
      pixel = SepiaPixel;
      break;
    default:
      return kResultOk;
  }
  if (!rows || width < 1 || count < 1) return kResultOk;
  const int64_t stride = Image_RowStride(width, 24);
  for (int32_t y = 0; y < count; ++y) {
    uint8_t* p = rows + y * stride;
    for (int32_t x = 0; x < width; ++x, p += kBgrBytes) pixel(p);
  }
  return kResultOk;
}
