// What the encode job tests share: a band function that makes a known
// pattern and records the bands, and readers of files and streams.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "Pixolet/imaging/encode_job.h"

namespace encodetest {

// Channel c (0 blue, 1 green, 2 red, 3 grey) of pixel (x, y) of a smooth
// width x height picture.
int Pattern(int x, int y, int width, int height, int c);

struct BandLog {
  std::vector<std::pair<int32_t, int32_t>> bands;  // first row, rows
  int32_t rowKind = -1;
  int32_t planeCount = -1;
  EncodeJob* job = nullptr;
  int32_t pauseAtBand = -1;  // EncodeJob_Pause from inside this band
  int32_t failAtBand = -1;   // answer failWith from this band
  int32_t failWith = 0;
  int32_t width = 0;  // of the output; the pattern's size
  int32_t height = 0;
};
// EncodeBandFn: fills packed rows (24 or 8 bits by the plane's format) with
// the pattern of the job's output size.
int32_t FillBand(void* reserved, EncodeBandPlanes* planes, int32_t rowKind, int32_t zero, void* null, void* user);

// The whole stream from its start (the position is left at the end).
std::vector<uint8_t> StreamBytes(Stream* stream);
// The whole file; empty when it cannot be opened.
std::vector<uint8_t> ReadFileBytes(const WCHAR* path);

}  // namespace encodetest
