// The media types of the camera's pins: RGB565 frames of each offered
// size, then UYVY frames of the same sizes, with a VIDEOINFOHEADER at
// 15 frames per second.
#pragma once

#include <vector>

#include "platform/dshow/baseclasses/media_type.h"
#include "platform/dshow/capture.h"

namespace cam {

struct FrameSize {
  LONG width;
  LONG height;
};

// Sizes of the still pin (the program's photo sizes), of the capture pin
// (video sizes) and of the preview pin (the video sizes, the one that
// fills the phone's preview band first, as a preview connects with it).
const std::vector<FrameSize>& StillSizes();
const std::vector<FrameSize>& VideoSizes();
const std::vector<FrameSize>& PreviewSizes();

inline constexpr REFERENCE_TIME kFrameInterval = 10000000 / 15;  // 100 ns units

// Bytes of one DIB row of a 16-bit frame.
inline LONG RowBytes(LONG width) { return (16 * width + 31) / 32 * 4; }

// Offered type `index` of a pin with `sizes`: the RGB565 ones first;
// false past the last.
bool OfferedType(const std::vector<FrameSize>& sizes, int index, CMediaType* type);
// The capabilities record of that type.
VIDEO_STREAM_CONFIG_CAPS OfferedCaps(const std::vector<FrameSize>& sizes, int index);

// The frame a type describes, when it is one the pin offers: RGB565 with a
// height of either sign (negative: rows top first) or UYVY, 16 bits, a
// VIDEOINFOHEADER, and an offered size.
struct Frame {
  LONG width = 0;
  LONG height = 0;  // as in the header: negative for top-down RGB
  bool uyvy = false;
  LONG Rows() const { return height < 0 ? -height : height; }
  LONG Bytes() const { return RowBytes(width) * Rows(); }
};
bool DescribeOffered(const std::vector<FrameSize>& sizes, const AM_MEDIA_TYPE& type, Frame* frame);

}  // namespace cam
