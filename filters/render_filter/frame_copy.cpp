/*
 * Works out how a frame's rows lie in memory, then copies them so that the top row comes first.
 * GetStillFrameLayout must have succeeded before its layout is given to CopyStillFrame, which does
 * not check the size of the target.
 */
#include "filters/render_filter/frame_copy.h"

#include <cstdint>
#include <cstring>

#include "filters/render_filter/still_sink.h"

namespace {

int64_t DibRowBytes(int64_t width) { return (kStillSinkBitsPerPixel * width + 31) / 32 * 4; }

}  // namespace

BOOL GetStillFrameLayout(const BITMAPINFOHEADER& header, bool yuv, StillFrameLayout* layout) {
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight;
  // In 64 bits, even the lowest 32-bit height can be negated without overflow.
  const int64_t rows = height < 0 ? -height : height;
  if (width < 0) return FALSE;
  const int64_t rowBytes = DibRowBytes(width);
  if (rowBytes * rows > kStillSinkMaxFrameBytes) return FALSE;
  layout->rowBytes = static_cast<size_t>(rowBytes);
  layout->rows = static_cast<size_t>(rows);
  layout->topDown = yuv || height < 0;
  return TRUE;
}

size_t CopyStillFrame(const StillFrameLayout& layout, const BYTE* sample, size_t sampleBytes, BYTE* pixels) {
  if (layout.rowBytes == 0 || !sample) return 0;
  const size_t whole = sampleBytes / layout.rowBytes;
  const size_t rows = whole < layout.rows ? whole : layout.rows;
  for (size_t i = 0; i < rows; ++i) {
    // With three bottom-up rows, sample row 0 goes to row 2 and row 2 to row 0.
    const size_t target = layout.topDown ? i : layout.rows - 1 - i;
    std::memcpy(pixels + target * layout.rowBytes, sample + i * layout.rowBytes, layout.rowBytes);
  }
  return rows;
}
