/*
 * Encodes pixel images to JPEG in memory and decodes JPEGs to pixels or to quantised DCT
 * coefficients, using libjpeg. Each function that owns a libjpeg object sets a jump point first,
 * and a libjpeg error jumps back there, releases the object and returns false. The decoders fill a
 * local result and move it to the caller's object only on success, so a refused file leaves that
 * object untouched. Encode reports a refusal as an empty vector.
 */
#include "tests/support/jpeg/jpeg_fixtures.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <jpeglib.h>

namespace jpegfix {
namespace {

// libjpeg errors jump back to the function that set the point; nothing is
// printed.
struct Errors {
  // Must stay the first member: libjpeg knows only the jpeg_error_mgr pointer, and Jump casts it
  // back to Errors.
  jpeg_error_mgr base;
  jmp_buf jump;
};

// libjpeg requires error_exit not to return. The jump is valid only while the function that called
// setjmp is still running.
[[noreturn]] void Jump(j_common_ptr cinfo) { longjmp(reinterpret_cast<Errors*>(cinfo->err)->jump, 1); }
void Quiet(j_common_ptr) {}

// jpeg_std_error fills in every handler, so the two replacements must come after it. The codec
// object keeps the returned pointer, so `errors` has to live as long as that object.
jpeg_error_mgr* InitErrors(Errors* errors) {
  jpeg_std_error(&errors->base);
  errors->base.error_exit = Jump;
  errors->base.output_message = Quiet;
  return &errors->base;
}

// Subsampling is expressed by raising the first component's factors while the others stay at 1x1:
// k420 gives 2x2, four luma samples for each chroma sample. k444 and kGrey keep 1x1 throughout.
// Call it after the colour space is set, since that resets the factors.
void SetSampling(jpeg_compress_struct* cinfo, Sampling sampling) {
  int h = 1, v = 1;
  switch (sampling) {
    case Sampling::k420: h = 2; v = 2; break;
    case Sampling::k422: h = 2; v = 1; break;
    case Sampling::k440: h = 1; v = 2; break;
    default: break;
  }
  cinfo->comp_info[0].h_samp_factor = h;
  cinfo->comp_info[0].v_samp_factor = v;
  for (int i = 1; i < cinfo->num_components; ++i) {
    cinfo->comp_info[i].h_samp_factor = 1;
    cinfo->comp_info[i].v_samp_factor = 1;
  }
}

// JCS_EXT_BGR is a libjpeg-turbo extension that takes B,G,R rows without swapping. Any count other
// than 1 or 4 is treated as BGR.
J_COLOR_SPACE InputSpace(int channels) {
  if (channels == 1) return JCS_GRAYSCALE;
  if (channels == 4) return JCS_CMYK;
  return JCS_EXT_BGR;
}

// Memory destination and source; libjpeg's own keep their buffers in
// malloc'ed memory that jpeg_mem_dest hands out.
bool Compress(const Image& image, const EncodeOptions& options, unsigned char** out, unsigned long* outSize) {
  jpeg_compress_struct cinfo;
  Errors errors;
  cinfo.err = InitErrors(&errors);
  // Set before jpeg_create_compress, so an error from that call lands here as well.
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // Starting from a null pointer and size 0, libjpeg allocates the buffer and grows it as needed.
  // The caller must free it, also after a failure.
  jpeg_mem_dest(&cinfo, out, outSize);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = image.channels;
  cinfo.in_color_space = InputSpace(image.channels);
  // Derives its defaults from the input colour space, so that must be set first. It also resets
  // quality, sampling, restart interval and density, so the options are applied afterwards.
  jpeg_set_defaults(&cinfo);
  if (image.channels == 3 && options.sampling == Sampling::kGrey) jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
  jpeg_set_quality(&cinfo, options.quality, TRUE);
  if (image.channels == 3) SetSampling(&cinfo, options.sampling);
  cinfo.restart_interval = static_cast<unsigned int>(options.restartInterval);
  cinfo.density_unit = static_cast<UINT8>(options.densityUnit);
  cinfo.X_density = static_cast<UINT16>(options.xDensity);
  cinfo.Y_density = static_cast<UINT16>(options.yDensity);
  // The scan script depends on the number of components and the colour space, so both must be
  // final by now.
  if (options.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(image.width) * image.channels;
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg's row type is not const, but compression only reads the row.
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// The result lives in the caller's frame, so nothing this frame changes
// after setjmp is read after a jump.
bool DecompressInto(const std::vector<uint8_t>& jpeg, J_COLOR_SPACE space, int channels, int scaleDenom,
                    Image& result) {
  jpeg_decompress_struct cinfo;
  Errors errors;
  cinfo.err = InitErrors(&errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // jpeg_read_header chooses a default output space and scale, so these overrides must follow it
  // and precede jpeg_start_decompress.
  cinfo.out_color_space = space;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned int>(scaleDenom);
  jpeg_start_decompress(&cinfo);
  // The output size is known only after the start and is rounded up when scaled: a width of 17 at
  // scaleDenom 8 gives 3.
  result.width = static_cast<int>(cinfo.output_width);
  result.height = static_cast<int>(cinfo.output_height);
  result.channels = channels;
  result.pixels.assign(static_cast<size_t>(result.width) * result.height * channels, 0);
  const size_t stride = static_cast<size_t>(result.width) * channels;
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = result.pixels.data() + cinfo.output_scanline * stride;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool Decompress(const std::vector<uint8_t>& jpeg, J_COLOR_SPACE space, int channels, int scaleDenom, Image* image) {
  Image result;
  if (!DecompressInto(jpeg, space, channels, scaleDenom, result)) return false;
  *image = std::move(result);
  return true;
}

void CopyComponent(j_decompress_ptr cinfo, jvirt_barray_ptr array, const jpeg_component_info& info,
                   Coefficients::Component* out) {
  out->hSampling = info.h_samp_factor;
  out->vSampling = info.v_samp_factor;
  out->widthInBlocks = static_cast<int>(info.width_in_blocks);
  out->heightInBlocks = static_cast<int>(info.height_in_blocks);
  // Without a table the component's `quant` keeps its zeros.
  if (info.quant_table != nullptr) {
    for (int i = 0; i < 64; ++i) out->quant[i] = info.quant_table->quantval[i];
  }
  out->blocks.assign(static_cast<size_t>(out->widthInBlocks) * out->heightInBlocks * 64, 0);
  for (int by = 0; by < out->heightInBlocks; ++by) {
    // Fetches one block row at a time, and FALSE asks for reading only. The memory belongs to
    // libjpeg, so the blocks are copied out before the next row is requested.
    JBLOCKARRAY row = (*cinfo->mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(cinfo), array,
                                                        static_cast<JDIMENSION>(by), 1, FALSE);
    for (int bx = 0; bx < out->widthInBlocks; ++bx) {
      // Blocks are stored row by row, 64 values each: with 3 blocks a row, block (1, 2) starts at
      // (2 * 3 + 1) * 64 = 448.
      std::memcpy(out->blocks.data() + (static_cast<size_t>(by) * out->widthInBlocks + bx) * 64, row[0][bx],
                  64 * sizeof(int16_t));
    }
  }
}

}  // namespace

Image SolidImage(int width, int height, int channels, const uint8_t* value) {
  Image image(width, height, channels);
  for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = value[i % static_cast<size_t>(channels)];
  return image;
}

Image GradientImage(int width, int height, int channels) {
  Image image(width, height, channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.At(x, y);
      for (int c = 0; c < channels; ++c) {
        // Runs from 0 at the left edge to 200 at the right: x = 50 in a width of 101 gives 100. A
        // width of 1 would divide by zero, so it gets 0.
        const int wx = width > 1 ? x * 200 / (width - 1) : 0;
        const int wy = height > 1 ? y * 200 / (height - 1) : 0;
        // Channel 0 follows x, channel 1 follows y and channel 2 their mean, each within 28 to
        // 228. A fourth channel instead falls from 255 at the top to 155 at the bottom.
        int value = 28 + (c % 3 == 0 ? wx : c % 3 == 1 ? wy : (wx + wy) / 2);
        if (c == 3) value = 255 - wy / 2;
        p[c] = static_cast<uint8_t>(value);
      }
    }
  }
  return image;
}

std::vector<uint8_t> Encode(const Image& image, const EncodeOptions& options) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> bytes;
  if (Compress(image, options, &buffer, &size)) bytes.assign(buffer, buffer + size);
  // Runs after a failure too, when libjpeg may already have allocated the buffer; freeing null
  // does nothing.
  std::free(buffer);
  return bytes;
}

bool DecodeBgr(const std::vector<uint8_t>& jpeg, Image* image, int scaleDenom) {
  return Decompress(jpeg, JCS_EXT_BGR, 3, scaleDenom, image);
}

bool DecodeGrey(const std::vector<uint8_t>& jpeg, Image* image) {
  return Decompress(jpeg, JCS_GRAYSCALE, 1, 1, image);
}

namespace {

bool ReadCoefficientsInto(const std::vector<uint8_t>& jpeg, Coefficients& result) {
  jpeg_decompress_struct cinfo;
  Errors errors;
  cinfo.err = InitErrors(&errors);
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  // Reads all scans without dequantising or transforming them. The arrays belong to cinfo, so the
  // components are copied before jpeg_finish_decompress.
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  result.width = static_cast<int>(cinfo.image_width);
  result.height = static_cast<int>(cinfo.image_height);
  result.progressive = cinfo.progressive_mode != 0;
  result.components.resize(static_cast<size_t>(cinfo.num_components));
  for (int i = 0; i < cinfo.num_components; ++i) {
    CopyComponent(&cinfo, arrays[i], cinfo.comp_info[i], &result.components[static_cast<size_t>(i)]);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

bool DecodeCoefficients(const std::vector<uint8_t>& jpeg, Coefficients* coefficients) {
  Coefficients result;
  if (!ReadCoefficientsInto(jpeg, result)) return false;
  *coefficients = std::move(result);
  return true;
}

int MaxDifference(const Image& a, const Image& b) {
  // Real differences lie between 0 and 255, so -1 is unambiguous, but a caller checking only an
  // upper limit must rule it out as well.
  if (a.width != b.width || a.height != b.height || a.channels != b.channels) return -1;
  int worst = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    const int d = std::abs(static_cast<int>(a.pixels[i]) - static_cast<int>(b.pixels[i]));
    if (d > worst) worst = d;
  }
  return worst;
}

}  // namespace jpegfix
