/*
 * Makes and records the bands that the encode job tests feed to a job, and reads back what the job
 * wrote. FillBand logs each band, fills it from Pattern at the band's place in the whole picture,
 * then may pause the job or answer an error as the BandLog asks. Tests compare the decoded output
 * with Pattern again, so both sides must use the same output size.
 */
#include "encode_job_support.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace encodetest {

int Pattern(int x, int y, int width, int height, int c) {
  // Runs from 0 to 255 across the width: with width 24, x = 23 gives 23 * 255 / 23 = 255. The max
  // keeps a picture one pixel wide from dividing by zero.
  const int fx = x * 255 / std::max(1, width - 1);
  const int fy = y * 255 / std::max(1, height - 1);
  switch (c) {
    case 0:
      return fx;
    case 1:
      return fy;
    case 2:
      return 96;
    default:
      return (fx + fy) / 2;
  }
}

int32_t FillBand(void* reserved, EncodeBandPlanes* planes, int32_t rowKind, int32_t zero, void* null, void* user) {
  auto* log = static_cast<BandLog*>(user);
  EXPECT_EQ(reserved, nullptr);
  EXPECT_EQ(null, nullptr);
  EXPECT_EQ(zero, 0);
  // Taken before the push, so the first band has index 0.
  const int32_t index = static_cast<int32_t>(log->bands.size());
  const PixelBuffer& plane = planes->planes[0];
  log->bands.push_back({plane.top, plane.height});
  log->rowKind = rowKind;
  log->planeCount = planes->planeCount;
  const int32_t width = log->job->target.width;
  const int32_t height = log->job->target.height;
  const bool grey = plane.pixelFormat == kPixelFormatGrey8;
  for (int32_t y = 0; y < plane.height; ++y) {
    uint8_t* row = plane.pixels + static_cast<int64_t>(y) * plane.stride;
    for (int32_t x = 0; x < plane.width; ++x) {
      if (grey) {
        row[x] = static_cast<uint8_t>(Pattern(x, plane.top + y, width, height, 3));
      } else {
        for (int c = 0; c < 3; ++c) row[3 * x + c] = static_cast<uint8_t>(Pattern(x, plane.top + y, width, height, c));
      }
    }
  }
  if (index == log->pauseAtBand) {
    EXPECT_EQ(EncodeJob_Pause(log->job), kResultOk);
  }
  return index == log->failAtBand ? log->failWith : 0;
}

std::vector<uint8_t> StreamBytes(Stream* stream) {
  const int32_t size = Stream_GetSize(stream);
  std::vector<uint8_t> bytes(static_cast<size_t>(std::max(0, size)));
  Stream_Seek(stream, kSeekBegin, 0);
  if (size > 0) {
    EXPECT_EQ(Stream_Read(stream, bytes.data(), size), size);
  }
  return bytes;
}

std::vector<uint8_t> ReadFileBytes(const WCHAR* path) {
  Stream* s = Stream_OpenFile(path, kOpenRead);
  if (!s) return {};
  std::vector<uint8_t> bytes = StreamBytes(s);
  Stream_Close(s);
  return bytes;
}

}  // namespace encodetest
