// The imaging subsystem of Pixolet: images in memory and their vocabulary.
//
// An Image is either a TiledImage (tiled_image.h: tiles in blocks of a
// BlockPool, block_pool.h) or a decoder-backed DeferredImage; both records
// start with a 32-bit kind tag. The functions of each module are declared
// in its own header: block_pool.h, local_store.h, tiled_image.h,
// geometry.h, fixed.h, progress.h, palette.h, resample.h, stretch.h,
// line_scaler.h, dib_convert.h and dib_loader.h.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// Kind tags: the first word of every image record.
enum : int32_t {
  kImageKindTiled = 48,
  kImageKindDeferred = 84,
};

// What image-layer functions answer when an image record, a tile array or
// one of some working buffers cannot be allocated (other allocation
// failures answer kResultNoMemory).
inline constexpr ResultCode kResultNoImageMemory = 6;

// Handle of either image record; never dereferenced as this type.
struct ImageRecord;
typedef ImageRecord* Image;

// The kind tag of a non-NULL image.
inline int32_t Image_Kind(const ImageRecord* image) { return *reinterpret_cast<const int32_t*>(image); }

// Destroys an image of either kind; NULL does nothing. A TiledImage's
// blocks go back to its pool (a block still locked stays allocated until
// the pool is destroyed).
void Image_Destroy(Image image);

// The DIB stride: a row of `width` pixels of `bits` each, padded to whole
// 32-bit words, in bytes. 64-bit so that callers can check the range.
inline constexpr int64_t Image_RowStride(int64_t width, int64_t bits) { return (width * bits + 31) / 32 * 4; }

// Colour word: 0x00BBGGRR (red in the low byte; the top byte is unused).
typedef uint32_t ColorWord;
inline constexpr uint8_t Color_Red(ColorWord c) { return static_cast<uint8_t>(c); }
inline constexpr uint8_t Color_Green(ColorWord c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t Color_Blue(ColorWord c) { return static_cast<uint8_t>(c >> 16); }
// Grey value of a colour: (G x 150 + R x 76 + B x 29) / 255.
inline constexpr uint8_t Color_GreyOf(uint32_t blue, uint32_t green, uint32_t red) {
  return static_cast<uint8_t>((green * 150 + red * 76 + blue * 29) / 255);
}
inline constexpr uint8_t Color_Grey(ColorWord c) { return Color_GreyOf(Color_Blue(c), Color_Green(c), Color_Red(c)); }

#include "Pixolet/imaging/encode_job.h"  // EncodeJob: pictures encoded band by band
