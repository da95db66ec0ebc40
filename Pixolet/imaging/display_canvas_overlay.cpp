// DisplayCanvas: drawing a picture's 2-bit overlay into a frame.
#include <algorithm>

#include "Pixolet/imaging/dib_convert.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/imaging.h"

namespace {

// Bytes of one written pixel for the formats the overlay is drawn in, 0
// for the others.
int32_t OverlayPixelBytes(PixelFormat format) {
  switch (format) {
    case kPixelFormatRgb24:
    case kPixelFormatBgr24:
    case kPixelFormat666High:
    case kPixelFormat666Low: return 3;
    case kPixelFormatRgb565:
    case kPixelFormatBgr565: return 2;
    default: return 0;
  }
}

// Writes palette colour `colour` (bytes blue, green, red, unused) at out.
void WritePixel(uint8_t* out, uint32_t colour, PixelFormat format) {
  const auto blue = static_cast<uint8_t>(colour), green = static_cast<uint8_t>(colour >> 8),
             red = static_cast<uint8_t>(colour >> 16);
  switch (format) {
    case kPixelFormatRgb24: out[0] = red, out[1] = green, out[2] = blue; break;
    case kPixelFormatBgr24: out[0] = blue, out[1] = green, out[2] = red; break;
    case kPixelFormat666High:
    case kPixelFormat666Low: Dib_Pack666(out, blue, green, red, format); break;
    default: {
      const uint16_t word = Dib_Pack565(blue, green, red, format);
      out[0] = static_cast<uint8_t>(word);
      out[1] = static_cast<uint8_t>(word >> 8);
    }
  }
}

}  // namespace

ResultCode DisplayCanvas_DrawOverlay(PixelBuffer* buffer, const ViewOverlay* overlay) {
  if (!buffer || !overlay || !buffer->pixels || !overlay->pixels || !overlay->palette) return kResultBadArgument;
  const int32_t bpp = OverlayPixelBytes(buffer->pixelFormat);
  if (bpp == 0 || buffer->width <= 0 || buffer->height <= 0 || overlay->width <= 0 || overlay->height <= 0)
    return kResultOk;
  const int64_t stride = Image_RowStride(buffer->width, PixelFormat_BitsPerPixel(buffer->pixelFormat));
  const int32_t overlayStride = Overlay_RowBytes(overlay->width);
  // Overlay row k goes to memory row first + k; rows that would fall before
  // the buffer's start are cut, as are pixels past the end of a row.
  const int64_t first = int64_t{buffer->height} - overlay->height - kOverlayRowsFromTop;
  const int64_t rows = std::min<int64_t>(std::min(buffer->height, overlay->height),
                                         overlay->pixelBytes / std::max(overlayStride, 1));
  const int64_t roomPixels = (stride - kOverlayIndentBytes) / bpp;
  const int64_t pixels = std::min<int64_t>({buffer->width, overlay->width, roomPixels});
  if (pixels <= 0) return kResultOk;
  for (int64_t k = std::max<int64_t>(0, -first); k < rows; ++k) {
    const int64_t memoryRow = first + k;
    if (memoryRow >= buffer->height) break;
    uint8_t* out = buffer->pixels + memoryRow * stride + kOverlayIndentBytes;
    const uint8_t* in = overlay->pixels + k * overlayStride;
    for (int64_t x = 0; x < pixels; ++x, out += bpp) {
      const int32_t v = (in[x >> 2] >> ((x & 3) * 2)) & 3;
      if (v == kOverlayTransparent || v >= overlay->paletteCount) continue;
      WritePixel(out, overlay->palette[v], buffer->pixelFormat);
    }
  }
  return kResultOk;
}
