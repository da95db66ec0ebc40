// The program's capture sizes and JPEG qualities, indexed by the settings'
// resolution and quality indexes.
#pragma once

#include "platform/base/types.h"

inline constexpr int kResolutionCount = 7;  // indexes 0-6
inline constexpr int kMaxResolutionIndex = kResolutionCount - 1;
inline constexpr int kQualityCount = 4;  // indexes 0-3
inline constexpr int kMaxQualityIndex = kQualityCount - 1;

// Photo (and video) width and height by resolution index.
inline constexpr int kCaptureWidth[kResolutionCount] = {128, 160, 176, 320, 352, 640, 1280};
inline constexpr int kCaptureHeight[kResolutionCount] = {96, 120, 144, 240, 288, 480, 1024};
// JPEG quality by quality index.
inline constexpr int kJpegQuality[kQualityCount] = {100, 90, 80, 70};

// The largest photo, for which the frame buffer is allocated.
inline constexpr int kLargestPhotoWidth = 1280;
inline constexpr int kLargestPhotoHeight = 1024;

// The resolution index kept inside the tables.
inline constexpr int ClampResolutionIndex(int index) {
  return index < 0 ? 0 : (index > kMaxResolutionIndex ? kMaxResolutionIndex : index);
}
// The JPEG quality of a quality index, the nearest end for one outside.
inline constexpr int JpegQualityOf(int qualityIndex) {
  return kJpegQuality[qualityIndex < 0 ? 0 : (qualityIndex > kMaxQualityIndex ? kMaxQualityIndex : qualityIndex)];
}
