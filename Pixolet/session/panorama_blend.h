// The output lines of the panorama stitcher: lines sent as they are or
// shifted across by the drift, the cross-fade of a new shot with the kept
// strip over their overlap, and the keeping of a shot's end as the strip.
//
// Lines are counted along the sweep; the strip and the shot are seen as
// PanoLineViews of output-width lines (the rows of a vertical sweep, the
// columns read upward of a horizontal one). The strip is in output
// coordinates; pixel p of a shot's line lands on output pixel p + drift.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"
#include "Pixolet/session/panorama_pixels.h"

typedef ResultCode (*PanoLineFn)(void* sink, const uint8_t* line);

// Where lines go: one line buffer of `length` 24-bit pixels, handed to
// send(sink, line); every line accepted (answer 0) counts in *emitted.
struct PanoOutput {
  PanoLineFn send;
  void* sink;
  uint8_t* line;
  int32_t length;
  int32_t* emitted;
};

// Largest blend length.
inline constexpr int32_t kPanoMaxBlendLines = 65536;

// Sends `count` lines of `source` from `first` on, each shifted by `drift`
// into a line that starts white. The first answer of the sink that is not
// 0 is returned at once.
ResultCode PanoBlend_SendShifted(PanoOutput* out, const PanoLineView* source, int32_t first, int32_t count,
                                 int32_t drift);

// Joins a shot whose line 0 lies on strip line `position`: the strip up to
// the middle of the overlap as it is, then L lines cross-faded from the
// strip to the shot (L the largest power of two not above the overlap),
// then the shot except its last strip->lines lines. Shot pixels that the
// drift moves out of a blended line leave the strip's pixels there. 2 when
// the position leaves no overlap inside both the strip and the shot, or
// when their lines are not as long as the output's.
ResultCode PanoBlend_JoinShot(PanoOutput* out, const PanoLineView* strip, const PanoLineView* shot,
                              int32_t position, int32_t drift);

// The last strip->lines lines of the shot become the strip, shifted by
// the drift; strip pixels the shifted shot does not reach keep their
// contents. Pixels are copied in their own format.
void PanoBlend_KeepStrip(const PanoLineView* strip, const PanoLineView* shot, int32_t drift);
