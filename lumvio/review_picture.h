// The review picture: a small 24-bit bottom-up DIB drawn from the captured
// frame by nearest-neighbour sampling, so that the shot can be shown at once
// while the JPEG encoding still runs on the save thread.
#pragma once

#include "platform/base/types.h"

// The review picture is never larger than this.
inline constexpr int kReviewWidth = 176;
inline constexpr int kReviewHeight = 144;
// The column map holds offsets for at most this many output columns.
inline constexpr int kMaxReviewColumns = 1280;

// Draws `frame` (a BITMAPINFOHEADER followed by its 16-bit rows, top row
// first) into the DIB block `dest`, which must hold a block of
// width x height x 24 bits (DibBlockBytes). The picture is the middle
// 1/zoom of the frame (zoom 3 shows the middle 10/27 and zoom 4 the
// middle 2/7, the camera's real zoom steps); a zoom below 1 counts as 1.
// A frame smaller than the requested size in both directions is drawn at
// its own size. colorFormat 0 reads RGB565 pixels, any other value
// Y0 U Y1 V pairs. Nothing happens for a NULL frame or destination, a
// size that is not positive, or a frame header that is not 16-bit.
void ScaleFrameToRgb24(BITMAPINFOHEADER* dest, const BITMAPINFOHEADER* frame, int width, int height,
                       int destBits, int zoom, int colorFormat);

// Converts `pixelCount` pixels of Y0 U Y1 V groups (4 bytes per two
// pixels; an odd count is rounded up to a whole group) into B,G,R bytes,
// 6 per group.
void YuvPairToRgb(const BYTE* src, BYTE* dest, int pixelCount);
