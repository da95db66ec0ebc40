// The DIB loader over the libjpeg-backed decoder, against libjpeg itself.
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <vector>

#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/imaging/dib_loader.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kWidth = 2048, kHeight = 1536;
constexpr uint32_t kJpeg = 2;

// A colourful 2048 x 1536 picture as baseline JPEG bytes.
Bytes EncodeFixture() {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it. Its standard handler ends the process on a fatal error, so the calls below return
  // no codes to check.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and may replace it as it grows, so `out` and `size` are final
  // only after jpeg_finish_compress, and the caller has to free it.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = kWidth;
  c.image_height = kHeight;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  Bytes row(kWidth * 3);
  while (c.next_scanline < c.image_height) {
    const int32_t y = static_cast<int32_t>(c.next_scanline);
    for (int32_t x = 0; x < kWidth; ++x) {
      // Red runs from 0 to 255 across (2047 / 8), green from 0 to 255 down (1535 / 6), and blue
      // alternates in squares of 64 pixels, still 8 wide at 1/8. Wrong rows, columns or channels
      // therefore change the result.
      row[3 * x] = static_cast<uint8_t>(x / 8);
      row[3 * x + 1] = static_cast<uint8_t>(y / 6);
      row[3 * x + 2] = static_cast<uint8_t>(((x / 64) ^ (y / 64)) & 1 ? 230 : 20);
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  Bytes bytes(out, out + size);
  jpeg_destroy_compress(&c);
  free(out);
  return bytes;
}

// libjpeg's own decode at 1/8 in B, G, R: 256 x 192.
Bytes ReferenceEighth(const Bytes& jpeg, int32_t* width, int32_t* height) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // These settings belong between jpeg_read_header, which fills in defaults, and
  // jpeg_start_decompress, which fixes the output size.
  d.scale_num = 1;
  d.scale_denom = 8;
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  *width = static_cast<int32_t>(d.output_width);
  *height = static_cast<int32_t>(d.output_height);
  Bytes pixels(static_cast<size_t>(*width) * *height * 3);
  while (d.output_scanline < d.output_height) {
    // Rows are stored without padding, unlike the loader's bitmap. jpeg_read_scanlines advances
    // output_scanline, so the row address is taken first.
    JSAMPROW p = &pixels[static_cast<size_t>(d.output_scanline) * *width * 3];
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return pixels;
}

TEST(DibJpeg, LoadsA2048x1536PictureInto240x180) {
  const Bytes jpeg = EncodeFixture();
  int32_t rw = 0, rh = 0;
  const Bytes reference = ReferenceEighth(jpeg, &rw, &rh);
  ASSERT_EQ(rw, 256);
  ASSERT_EQ(rh, 192);
  // The box needs 1/8 (256 x 192), then s = 240 / 256 = 0.9375; output
  // pixel i is reduced pixel (int)(i / s).
  const double s = 240.0 / 256.0;

  ComponentManager* manager = nullptr;
  ASSERT_EQ(ComponentManager_Create(nullptr, &manager), kResultOk);
  // This is the only decoder registered, so both loads must go through it.
  ASSERT_EQ(ComponentManager_Register(manager, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3,
                                      IjgDecoderComp_Create),
            kResultOk);
  Bytes copy(jpeg);
  Stream* stream = Stream_OpenMemory(copy.data(), static_cast<int32_t>(copy.size()));
  ASSERT_NE(stream, nullptr);

  struct Case {
    PixelFormat format;
    int32_t bytes;
  };
  // Both loads use the same stream, so the second must succeed although the first has already read
  // from it.
  for (const Case& c : {Case{35, 3}, Case{39, 2}}) {
    int32_t width = 240, height = 180, hasAlpha = -1;
    uint8_t* pixels = nullptr;
    ASSERT_EQ(Dib_LoadFromStream(manager, stream, kJpeg, &width, &height, c.format, &hasAlpha, &pixels, nullptr,
                                 nullptr),
              kResultOk)
        << c.format;
    EXPECT_EQ(width, 240);
    EXPECT_EQ(height, 180);
    EXPECT_EQ(hasAlpha, 0);
    // 720 bytes for three-byte pixels, 480 for words.
    const int32_t stride = (240 * c.bytes * 8 + 31) / 32 * 4;
    int mismatches = 0;
    for (int32_t y = 0; y < 180; ++y) {
      for (int32_t x = 0; x < 240; ++x) {
        // Truncation skips one reduced pixel in 16: output 14 gives 14.93 and reads 14, output 15
        // gives exactly 16. The last column, 239, reads 254 of 256, and the last row, 179, reads
        // 190 of 192.
        const uint8_t* r = &reference[(static_cast<size_t>(y / s) * rw + static_cast<size_t>(x / s)) * 3];
        const uint8_t* p = &pixels[static_cast<size_t>(y) * stride + x * c.bytes];  // top-down
        if (c.format == 35) {
          // Adds one for each wrong pixel, however many of its channels differ, so a failure is
          // reported as one count out of 43200.
          mismatches += p[0] != r[0] || p[1] != r[1] || p[2] != r[2];
        } else {
          // Blue in bits 11-15.
          const uint32_t word = (r[0] >> 3) << 11 | (r[1] >> 2) << 5 | r[2] >> 3;
          mismatches += static_cast<uint32_t>(p[0] | p[1] << 8) != word;
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << c.format;
    // The caller owns the bitmap after a successful load.
    Plat_Free(nullptr, pixels);
  }
  Stream_Close(stream);
  ComponentManager_Destroy(manager);
}

}  // namespace
