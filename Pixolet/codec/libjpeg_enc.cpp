/*
 * Compresses rows of 8-bit grey or B,G,R pixels into a JPEG on a Stream, through one libjpeg
 * compressor kept in a heap handle. Creation only configures the compressor; compression starts
 * with the first row write, so quality and header bytes have to be set between the two. Each
 * public function that enters libjpeg first arms setjmp on the handle's shared error manager,
 * because a jump may only land in a function that is still running, and the helpers rely on their
 * caller having done so. Destroying the handle finishes the file and releases the blocks on the
 * error path too.
 */
#include "Pixolet/codec/libjpeg_enc.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "Pixolet/codec/ijg_error.h"
#include "Pixolet/codec/ijg_stream.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

// All blocks of the handle come from the process heap.
struct LibjpegEncoder {
  // Borrowed: FreeHandle does not release it, so it has to outlive the handle.
  Stream* stream;
  jpeg_compress_struct* cinfo;
  // cinfo->err points to this block, so it must stay allocated until jpeg_destroy_compress has
  // returned.
  IjgErrorManager* error;
  int32_t started;
  JSAMPROW* rows;
  int32_t rowCapacity;
  const uint8_t* header;  // by reference until the first rows
  int32_t headerLength;
  uint8_t* swapRow;  // B,G,R -> R,G,B for a libjpeg without B,G,R input
};

namespace {

constexpr int32_t kBitsPerComponent = 8;
constexpr int32_t kMaxQuality = 100;
// JFIF density from pels per metre: dots per inch = ppm x 100 / 3937,
// rounded (3780 -> 96, 11811 -> 300, 76200 -> 1935).
constexpr int64_t kCentiInchesPerMetre = 3937;
// Half of 3937, rounded down, so that the integer division rounds to nearest: (378000 + 1968) /
// 3937 = 96.
constexpr int64_t kDensityRounding = 1968;
constexpr int64_t kMaxDensity = 0xFFFF;
constexpr UINT8 kDensityUnitInch = 1;

// The zeroes carry meaning in the handle: NULL blocks, no row capacity, not started and no header
// bytes.
void* AllocZero(size_t bytes) {
  void* block = Plat_Alloc(nullptr, static_cast<int32_t>(bytes));
  if (block != nullptr) Plat_MemSet(block, 0, bytes);
  return block;
}

// A non-NULL cinfo goes to libjpeg first, which releases its own pools through it; only then may
// the struct and its error manager go.
void FreeHandle(LibjpegEncoder* handle) {
  if (handle->cinfo != nullptr) jpeg_destroy_compress(handle->cinfo);
  Plat_Free(nullptr, handle->rows);
  Plat_Free(nullptr, handle->swapRow);
  Plat_Free(nullptr, handle->cinfo);
  Plat_Free(nullptr, handle->error);
  Plat_Free(nullptr, handle);
}

// Rows are padded to whole 32-bit words: 5 pixels of 3 components are 120 bits, (120 + 31) / 32 =
// 4 words, so 16 bytes for 15 of pixels.
int64_t StrideOf(const jpeg_compress_struct* cinfo) {
  return (static_cast<int64_t>(cinfo->input_components) * kBitsPerComponent * cinfo->image_width + 31) / 32 * 4;
}

UINT16 DensityOf(LONG pelsPerMetre) {
  int64_t density = (static_cast<int64_t>(pelsPerMetre) * 100 + kDensityRounding) / kCentiInchesPerMetre;
  // Negative resolutions become 0, which SetDensity treats as no resolution; values above 65535
  // are capped, as the cast would otherwise wrap them.
  if (density < 0) return 0;
  return static_cast<UINT16>(density > kMaxDensity ? kMaxDensity : density);
}

// JFIF wants non-zero densities: without a resolution the defaults (no
// unit, aspect 1:1) stay.
void SetDensity(jpeg_compress_struct* cinfo, const BITMAPINFOHEADER* header) {
  UINT16 x = DensityOf(header->biXPelsPerMeter);
  UINT16 y = DensityOf(header->biYPelsPerMeter);
  if (x == 0 || y == 0) return;
  cinfo->density_unit = kDensityUnitInch;
  cinfo->X_density = x;
  cinfo->Y_density = y;
}

// Has to agree with WriteScanlines: where libjpeg has no B,G,R input, the rows are declared R,G,B
// and swapped there.
J_COLOR_SPACE ColourSpaceOf(int32_t components) {
  if (components == 1) return JCS_GRAYSCALE;
#ifdef JCS_EXTENSIONS
  return JCS_EXT_BGR;
#else
  return JCS_RGB;
#endif
}

// Called under the caller's recovery point.
void ConfigureCompressor(LibjpegEncoder* handle, const BITMAPINFOHEADER* header) {
  jpeg_compress_struct* cinfo = handle->cinfo;
  // The error manager comes first because jpeg_create_compress can already report through it. That
  // call also clears the other fields, so the destination and the image fields are set after it.
  cinfo->err = IjgError_Init(handle->error);
  jpeg_create_compress(cinfo);
  IjgStream_SetDestination(cinfo, handle->stream);
  cinfo->image_width = static_cast<JDIMENSION>(header->biWidth);
  cinfo->image_height = static_cast<JDIMENSION>(header->biHeight);
  cinfo->input_components = header->biBitCount / kBitsPerComponent;
  cinfo->in_color_space = ColourSpaceOf(cinfo->input_components);
  // Needs in_color_space to choose the file's colour space, and resets the density fields, which
  // is why SetDensity follows.
  jpeg_set_defaults(cinfo);
  SetDensity(cinfo, header);
}

bool EnsureRowPointers(LibjpegEncoder* handle, int32_t n) {
  if (handle->rowCapacity >= n) return true;
  // The new array is obtained before the old one is freed, so a failure leaves the handle as it
  // was. Old pointers need no copying, since they are set anew for each write.
  JSAMPROW* rows = static_cast<JSAMPROW*>(Plat_Alloc(nullptr, static_cast<int32_t>(sizeof(JSAMPROW)) * n));
  if (rows == nullptr) return false;
  Plat_Free(nullptr, handle->rows);
  handle->rows = rows;
  handle->rowCapacity = n;
  return true;
}

// SOI goes out in jpeg_start_compress; the frame header waits for the
// first scanline, so header bytes written in between follow SOI directly.
void StartCompress(LibjpegEncoder* handle) {
  jpeg_compress_struct* cinfo = handle->cinfo;
  // libjpeg writes the JFIF segment together with SOI, so left on it would come before the
  // caller's bytes.
  if (handle->header != nullptr) cinfo->write_JFIF_header = FALSE;
  jpeg_start_compress(cinfo, TRUE);
  handle->started = 1;
  if (handle->header != nullptr) IjgStream_WriteRaw(cinfo, handle->header, handle->headerLength);
  // The borrowed bytes are out now; dropping the pointer ends the time they must stay valid.
  handle->header = nullptr;
}

// Called under the caller's recovery point. Answers the rows taken.
JDIMENSION WriteScanlines(LibjpegEncoder* handle, const uint8_t* rows, int32_t n) {
  jpeg_compress_struct* cinfo = handle->cinfo;
  const int64_t stride = StrideOf(cinfo);
#ifdef JCS_EXTENSIONS
  // The cast only satisfies libjpeg's non-const row type; the compressor reads these rows and does
  // not change them.
  for (int32_t i = 0; i < n; ++i) handle->rows[i] = const_cast<JSAMPROW>(rows + i * stride);
  return jpeg_write_scanlines(cinfo, handle->rows, static_cast<JDIMENSION>(n));
#else
  if (cinfo->input_components == 1) {
    for (int32_t i = 0; i < n; ++i) handle->rows[i] = const_cast<JSAMPROW>(rows + i * stride);
    return jpeg_write_scanlines(cinfo, handle->rows, static_cast<JDIMENSION>(n));
  }
  // One row at a time through the swap row, reordered to R,G,B.
  JDIMENSION taken = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* source = rows + i * stride;
    for (JDIMENSION x = 0; x < cinfo->image_width; ++x) {
      handle->swapRow[3 * x] = source[3 * x + 2];
      handle->swapRow[3 * x + 1] = source[3 * x + 1];
      handle->swapRow[3 * x + 2] = source[3 * x];
    }
    JSAMPROW row = handle->swapRow;
    JDIMENSION one = jpeg_write_scanlines(cinfo, &row, 1);
    // libjpeg took nothing, as happens once the image is full; stopping keeps the count to rows
    // really accepted.
    if (one == 0) break;
    taken += one;
  }
  return taken;
#endif
}

bool AllocateSwapRow(LibjpegEncoder* handle, const BITMAPINFOHEADER* header) {
#ifdef JCS_EXTENSIONS
  (void)handle;
  (void)header;
  return true;
#else
  int64_t bytes = static_cast<int64_t>(header->biWidth) * 3;
  // Plat_Alloc takes an int32 size, so a width above 715827882 is refused here and reported as no
  // memory.
  if (bytes > INT32_MAX) return false;
  handle->swapRow = static_cast<uint8_t*>(Plat_Alloc(nullptr, static_cast<int32_t>(bytes)));
  return handle->swapRow != nullptr;
#endif
}

}  // namespace

ResultCode LibjpegEnc_Create(Stream* stream, const BITMAPINFOHEADER* header, LibjpegEncoder** handle) {
  if (stream == nullptr || header == nullptr || handle == nullptr) return kResultBadArgument;
  *handle = nullptr;
  if (header->biBitCount != 8 && header->biBitCount != 24) return kResultNotSupported;
  // A negative height, the sign of a top-down bitmap, is refused too.
  if (header->biWidth <= 0 || header->biHeight <= 0) return kResultBadArgument;
  LibjpegEncoder* h = static_cast<LibjpegEncoder*>(AllocZero(sizeof(LibjpegEncoder)));
  if (h == nullptr) return kResultNoMemory;
  h->stream = stream;
  h->cinfo = static_cast<jpeg_compress_struct*>(AllocZero(sizeof(jpeg_compress_struct)));
  h->error = static_cast<IjgErrorManager*>(AllocZero(sizeof(IjgErrorManager)));
  if (h->cinfo == nullptr || h->error == nullptr || !AllocateSwapRow(h, header)) {
    // This block has not been through jpeg_create_compress, so it is freed here and cleared to
    // keep FreeHandle from passing it to libjpeg.
    Plat_Free(nullptr, h->cinfo);
    h->cinfo = nullptr;
    FreeHandle(h);
    return kResultNoMemory;
  }
  // h is not changed after this point, so its value is still defined when a jump lands here. The
  // caller's pointer stays NULL.
  if (setjmp(h->error->jump) != 0) {
    FreeHandle(h);
    return kResultFailed;
  }
  ConfigureCompressor(h, header);
  *handle = h;
  return kResultOk;
}

ResultCode LibjpegEnc_SetQuality(LibjpegEncoder* handle, int32_t quality) {
  if (handle == nullptr || quality < 0 || quality > kMaxQuality) return kResultBadArgument;
  // Unlike in creation, a jump here frees nothing: the caller still owns the handle and must
  // destroy it.
  if (setjmp(handle->error->jump) != 0) return kResultFailed;
  jpeg_set_quality(handle->cinfo, quality, TRUE);
  return kResultOk;
}

ResultCode LibjpegEnc_SetHeaderData(LibjpegEncoder* handle, const uint8_t* bytes, int32_t length) {
  if (handle == nullptr || bytes == nullptr || length <= 0) return kResultBadArgument;
  // StartCompress has already used the header by then. Before that, a second call simply replaces
  // the first pointer.
  if (handle->started) return kResultFailed;
  handle->header = bytes;
  handle->headerLength = length;
  return kResultOk;
}

ResultCode LibjpegEnc_CheckPixelFormat(void*, PixelFormat* format) {
  if (format == nullptr) return kResultBadArgument;
  if (*format != kPixelFormatGrey8 && *format != kPixelFormatBgr24) *format = kPixelFormatBgr24;
  return kResultOk;
}

ResultCode LibjpegEnc_WriteRows(LibjpegEncoder* handle, void*, int32_t n, const uint8_t* rows, int32_t* written) {
  if (handle == nullptr || rows == nullptr || written == nullptr || n <= 0) return kResultBadArgument;
  *written = 0;
  if (!EnsureRowPointers(handle, n)) return kResultNoMemory;
  if (setjmp(handle->error->jump) != 0) return kResultFailed;
  if (!handle->started) StartCompress(handle);
  // Only a write that begins on a full image fails. With 8 of 10 rows taken, a call with 5 reports
  // 2 written and succeeds; the next one ends here.
  if (handle->cinfo->next_scanline >= handle->cinfo->image_height) return kResultFailed;
  *written = static_cast<int32_t>(WriteScanlines(handle, rows, n));
  return kResultOk;
}

ResultCode LibjpegEnc_Destroy(LibjpegEncoder* handle) {
  if (handle == nullptr) return kResultBadArgument;
  // Finishing can fail as well, and the handle must still be freed. The constant is returned
  // because a local changed after setjmp has no dependable value here.
  if (setjmp(handle->error->jump) != 0) {
    FreeHandle(handle);
    return kResultFailed;
  }
  ResultCode result = kResultFailed;
  if (handle->started) {
    // Lets libjpeg finish a short image: the missing rows stay undefined.
    handle->cinfo->next_scanline = handle->cinfo->image_height;
    jpeg_finish_compress(handle->cinfo);
    result = kResultOk;
  }
  FreeHandle(handle);
  return result;
}
