// Output lines of the panorama stitcher.
#include "Pixolet/session/panorama_blend.h"

#include <algorithm>

namespace {

void FillWhite(PanoOutput* out) {
  for (int32_t i = 0; i < out->length * 3; ++i) out->line[i] = kPanoWhite;
}

// Only lines the sink accepted are counted, so after a failure *emitted is the number really
// delivered.
ResultCode Emit(PanoOutput* out) {
  const ResultCode r = out->send(out->sink, out->line);
  if (r == kResultOk) ++*out->emitted;
  return r;
}

// The range of shot pixels p whose output pixel p + drift is in the line.
void CoveredRange(int32_t length, int32_t drift, int32_t* first, int32_t* end) {
  *first = std::max(0, -drift);
  *end = std::min(length, length - drift);
}

// Exact only for powers of two: 8 gives 3, and 1 gives 0.
int32_t Log2(int32_t powerOfTwo) {
  int32_t shift = 0;
  while ((1 << shift) < powerOfTwo) ++shift;
  return shift;
}

// Doubles from 1 while the result still fits the overlap, so 20 gives 16 unless kPanoMaxBlendLines
// stops it sooner. A power of two lets BlendLine shift instead of divide.
int32_t BlendLength(int32_t overlap) {
  int32_t length = 1;
  while (length * 2 <= overlap && length < kPanoMaxBlendLines) length *= 2;
  return length;
}

// Blend line i of L (shift = log2 L): (i x shot + (L - i) x strip) >> shift,
// the strip's pixels where the drifted shot does not reach.
void BlendLine(PanoOutput* out, const PanoLineView* strip, int32_t stripLine, const PanoLineView* shot,
               int32_t shotLine, int32_t i, int32_t blendLength, int32_t drift) {
  const int32_t shift = Log2(blendLength);
  for (int32_t p = 0; p < out->length; ++p) {
    uint8_t* target = out->line + p * 3;
    // The strip's pixel is written first because it is both the fallback and the second operand of
    // the mix.
    PanoPixel_Read(PanoLine_Pixel(strip, stripLine, p), strip->bitsPerPixel, target);
    const int32_t q = p - drift;
    if (q < 0 || q >= shot->length) continue;
    uint8_t fresh[3];
    PanoPixel_Read(PanoLine_Pixel(shot, shotLine, q), shot->bitsPerPixel, fresh);
    // With L = 8, i = 2, shot 200 and strip 100: (400 + 600) >> 3 = 125. The weights add up to L,
    // so the result never exceeds 255.
    for (int c = 0; c < 3; ++c) target[c] = static_cast<uint8_t>((i * fresh[c] + (blendLength - i) * target[c]) >> shift);
  }
}

}  // namespace

ResultCode PanoBlend_SendShifted(PanoOutput* out, const PanoLineView* source, int32_t first, int32_t count,
                                 int32_t drift) {
  if (!out || !source || first < 0 || first + count > source->lines) return kResultBadArgument;
  int32_t from = 0;
  int32_t end = 0;
  // For length 100, drift 5 covers pixels 0 to 94 and drift -5 covers 5 to 99. A drift beyond the
  // length gives an empty range and white lines.
  CoveredRange(std::min(source->length, out->length), drift, &from, &end);
  for (int32_t line = first; line < first + count; ++line) {
    FillWhite(out);
    for (int32_t p = from; p < end; ++p) {
      PanoPixel_Read(PanoLine_Pixel(source, line, p), source->bitsPerPixel, out->line + (p + drift) * 3);
    }
    const ResultCode r = Emit(out);
    if (r != kResultOk) return r;
  }
  return kResultOk;
}

ResultCode PanoBlend_JoinShot(PanoOutput* out, const PanoLineView* strip, const PanoLineView* shot,
                              int32_t position, int32_t drift) {
  if (!out || !strip || !shot || position < 0 || position >= strip->lines) return kResultBadArgument;
  if (strip->length != out->length || shot->length != out->length) return kResultBadArgument;
  const int32_t overlap = strip->lines - position;
  const int32_t blendLength = BlendLength(overlap);
  const int32_t lead = (overlap - blendLength) / 2;
  if (lead + blendLength > shot->lines) return kResultBadArgument;
  ResultCode r = PanoBlend_SendShifted(out, strip, 0, position + lead, 0);
  for (int32_t i = 0; i < blendLength && r == kResultOk; ++i) {
    BlendLine(out, strip, position + lead + i, shot, lead + i, i, blendLength, drift);
    r = Emit(out);
  }
  if (r != kResultOk) return r;
  // The shot's last strip->lines lines are held back for the next join. With a shot of 300 lines,
  // 300 - 100 - 18 = 182 lines go out, 18 to 199.
  const int32_t rest = shot->lines - strip->lines - (lead + blendLength);
  return rest > 0 ? PanoBlend_SendShifted(out, shot, lead + blendLength, rest, drift) : kResultOk;
}

// Overwrites the strip with the shot's last lines, so it must run after PanoBlend_JoinShot has
// read the old strip. A shot shorter than the strip changes nothing, and pixels the drifted shot
// misses keep their old content.
void PanoBlend_KeepStrip(const PanoLineView* strip, const PanoLineView* shot, int32_t drift) {
  const int32_t firstLine = shot->lines - strip->lines;
  if (firstLine < 0) return;
  int32_t from = 0;
  int32_t end = 0;
  CoveredRange(std::min(shot->length, strip->length), drift, &from, &end);
  for (int32_t line = 0; line < strip->lines; ++line) {
    for (int32_t p = from; p < end; ++p) {
      // Copies in the strip's pixel format without converting, so the shot must have the same
      // bitsPerPixel.
      PanoPixel_Copy(PanoLine_Pixel(strip, line, p + drift), PanoLine_Pixel(shot, firstLine + line, p),
                     strip->bitsPerPixel);
    }
  }
}
