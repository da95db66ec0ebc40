#include "Pixolet/codec/libjpeg_dec.h"

#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <limits>

#include <jpeglib.h>

#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/ijg_error.h"
#include "Pixolet/codec/ijg_stream.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

// All blocks of the handle come from the process heap.
struct LibjpegDecoder {
  Stream* stream;
  jpeg_decompress_struct* cinfo;
  IjgErrorManager* error;
  int32_t started;
  ResultCode startResult;  // of jpeg_start_decompress and the component check
  double scale;            // s: final size / reduced size; 1.0 reads the reduced rows as they are
  int32_t nextRow;         // next output row of a scaled read
  uint8_t* rowBuffer;      // one reduced scanline as libjpeg delivers it
  uint8_t* cmykRow;        // one reduced CMYK scanline converted to B,G,R
  uint16_t* table;         // output column or row -> reduced column or row
  int32_t tableEntries;
  int32_t reducedWidth;  // W0, H0: after the DCT-domain reduction
  int32_t reducedHeight;
  int32_t outputWidth;  // W, H: what is delivered
  int32_t outputHeight;
  int32_t lastScanline;  // scaled read: the reduced row in rowBuffer, -1 before the first
  int32_t finished;      // every output row delivered and the decompression ended
};

namespace {

constexpr int32_t kBitsPerComponent = 8;
constexpr int32_t kBgrBytes = 3;
constexpr int32_t kCmykComponents = 4;
constexpr int32_t kMaxReductionShift = 3;  // 1/8
constexpr int32_t kMinConversionPixels = 10;
constexpr uint32_t kGreyColoursUsed = 256;
constexpr int32_t kMaxTableIndex = std::numeric_limits<uint16_t>::max();
// JFIF density units and their pels per metre.
constexpr UINT8 kDensityPerInch = 1;
constexpr UINT8 kDensityPerCentimetre = 2;

void* AllocZero(size_t bytes) {
  if (bytes > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return nullptr;
  void* block = Plat_Alloc(nullptr, static_cast<int32_t>(bytes));
  if (block != nullptr) Plat_MemSet(block, 0, bytes);
  return block;
}

void FreeHandle(LibjpegDecoder* handle) {
  if (handle->cinfo != nullptr && handle->cinfo->err != nullptr) jpeg_destroy_decompress(handle->cinfo);
  Plat_Free(nullptr, handle->cinfo);
  Plat_Free(nullptr, handle->error);
  Plat_Free(nullptr, handle->table);
  Plat_Free(nullptr, handle->cmykRow);
  Plat_Free(nullptr, handle->rowBuffer);
  Plat_Free(nullptr, handle);
}

int64_t StrideOf(int64_t components, int64_t width) { return (components * kBitsPerComponent * width + 31) / 32 * 4; }

bool IsCmyk(const jpeg_decompress_struct* cinfo) { return cinfo->output_components == kCmykComponents; }
// Components per delivered pixel: CMYK comes out as B,G,R.
int32_t DeliveredComponents(const jpeg_decompress_struct* cinfo) {
  return IsCmyk(cinfo) ? kBgrBytes : cinfo->output_components;
}

// Colour pictures are asked for in B,G,R; grey stays grey; CMYK and YCCK
// come as CMYK (converted here); other component counts are refused at
// the start.
void ChooseOutputColourSpace(jpeg_decompress_struct* cinfo) {
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
#ifdef JCS_EXTENSIONS
      cinfo->out_color_space = JCS_EXT_BGR;
#else
      cinfo->out_color_space = JCS_RGB;
#endif
      break;
    default:
      break;
  }
}

// A pixel (c0, c1, c2, k) is R = c0 x k / 255, G = c1 x k / 255, B = c2 x
// k / 255 (Adobe pictures store inverted inks), written as B, G, R.
void ConvertCmykRow(const uint8_t* source, uint8_t* destination, int32_t pixels) {
  for (int32_t i = 0; i < pixels; ++i, source += kCmykComponents, destination += kBgrBytes) {
    const uint32_t k = source[3];
    destination[0] = static_cast<uint8_t>(source[2] * k / 255);
    destination[1] = static_cast<uint8_t>(source[1] * k / 255);
    destination[2] = static_cast<uint8_t>(source[0] * k / 255);
  }
}

// libjpeg reorders nothing without its extended colour spaces.
void SwapToBgr(uint8_t* row, int32_t pixels) {
#ifdef JCS_EXTENSIONS
  (void)row;
  (void)pixels;
#else
  for (int32_t i = 0; i < pixels; ++i, row += kBgrBytes) {
    uint8_t red = row[0];
    row[0] = row[2];
    row[2] = red;
  }
#endif
}

// Called under the caller's recovery point.
ResultCode Start(LibjpegDecoder* handle) {
  if (handle->started) return handle->startResult;
  jpeg_decompress_struct* cinfo = handle->cinfo;
  jpeg_start_decompress(cinfo);
  handle->started = 1;
  const int components = cinfo->output_components;
  handle->startResult = (components == 1 || components == 3 || components == kCmykComponents) ? kResultOk
                                                                                               : kResultNotSupported;
  return handle->startResult;
}

bool EnsureRowBuffer(LibjpegDecoder* handle) {
  if (handle->rowBuffer != nullptr) return true;
  int64_t bytes = StrideOf(handle->cinfo->output_components, handle->reducedWidth);
  handle->rowBuffer = static_cast<uint8_t*>(AllocZero(static_cast<size_t>(bytes)));
  return handle->rowBuffer != nullptr;
}

// Reads one reduced scanline into `row`. Called under the recovery point.
void ReadScanline(jpeg_decompress_struct* cinfo, uint8_t* row) {
  JSAMPROW rows[1] = {row};
  jpeg_read_scanlines(cinfo, rows, 1);
}

void ZeroPadding(uint8_t* row, int64_t used, int64_t stride) {
  if (stride > used) Plat_MemSet(row + used, 0, static_cast<size_t>(stride - used));
}

// Scale 1.0: the reduced rows go out as they are.
ResultCode ReadReduced(LibjpegDecoder* handle, uint8_t* rows, int32_t n, int32_t* first, volatile int32_t* done) {
  jpeg_decompress_struct* cinfo = handle->cinfo;
  const int32_t width = handle->reducedWidth;
  const int32_t components = DeliveredComponents(cinfo);
  const int64_t stride = StrideOf(components, width);
  const int32_t start = static_cast<int32_t>(cinfo->output_scanline);
  *first = start;
  const int32_t left = handle->reducedHeight - start;
  if (n > left) n = left;
  for (int32_t i = 0; i < n; ++i) {
    uint8_t* row = rows + i * stride;
    if (IsCmyk(cinfo)) {
      ReadScanline(cinfo, handle->rowBuffer);
      ConvertCmykRow(handle->rowBuffer, row, width);
    } else {
      ReadScanline(cinfo, row);
      if (components == kBgrBytes) SwapToBgr(row, width);
    }
    ZeroPadding(row, static_cast<int64_t>(width) * components, stride);
    *done = i + 1;
  }
  return kResultOk;
}

// Reads reduced scanlines until rowBuffer holds reduced row `target` (or
// the picture ends) and answers the row in B,G,R or grey.
const uint8_t* SourceRow(LibjpegDecoder* handle, int32_t target) {
  jpeg_decompress_struct* cinfo = handle->cinfo;
  bool read = false;
  while (handle->lastScanline < target && cinfo->output_scanline < cinfo->output_height) {
    ReadScanline(cinfo, handle->rowBuffer);
    ++handle->lastScanline;
    read = true;
  }
  if (!IsCmyk(cinfo)) {
    if (read && cinfo->output_components == kBgrBytes) SwapToBgr(handle->rowBuffer, handle->reducedWidth);
    return handle->rowBuffer;
  }
  if (read) ConvertCmykRow(handle->rowBuffer, handle->cmykRow, handle->reducedWidth);
  return handle->cmykRow;
}

int32_t TableAt(const LibjpegDecoder* handle, int32_t i, int32_t limit) {
  int32_t index = handle->table[i];
  return index < limit ? index : limit - 1;
}

// Nearest-neighbour resampling of the reduced rows to W x H.
ResultCode ReadResampled(LibjpegDecoder* handle, uint8_t* rows, int32_t n, int32_t* first, volatile int32_t* done) {
  const int32_t width = handle->outputWidth;
  const int32_t components = DeliveredComponents(handle->cinfo);
  const int64_t stride = StrideOf(components, width);
  *first = handle->nextRow;
  const int32_t left = handle->outputHeight - handle->nextRow;
  if (n > left) n = left < 0 ? 0 : left;
  for (int32_t j = 0; j < n; ++j) {
    const uint8_t* source = SourceRow(handle, TableAt(handle, handle->nextRow, handle->reducedHeight));
    uint8_t* row = rows + j * stride;
    uint8_t* pixel = row;
    for (int32_t i = 0; i < width; ++i, pixel += components) {
      Plat_MemCpy(pixel, source + TableAt(handle, i, handle->reducedWidth) * components,
                  static_cast<size_t>(components));
    }
    ZeroPadding(row, static_cast<int64_t>(width) * components, stride);
    ++handle->nextRow;
    *done = j + 1;
  }
  // The reduced rows below the last one used are never read, which
  // jpeg_finish_decompress would take for a short picture: a complete
  // read ends the decompression here.
  if (handle->nextRow >= handle->outputHeight && !handle->finished) {
    jpeg_abort_decompress(handle->cinfo);
    handle->finished = 1;
  }
  return kResultOk;
}

int32_t RoundedSize(int32_t reduced, double scale) {
  double size = reduced * scale + 0.5;
  if (size >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  int32_t rounded = static_cast<int32_t>(size);
  return rounded < 1 ? 1 : rounded;
}

// Largest k (at most 3) with 2^k x box <= picture.
int32_t ReductionShift(int64_t box, int64_t picture) {
  int32_t k = 0;
  while (k < kMaxReductionShift && (box << (k + 1)) <= picture) ++k;
  return k;
}

// Under the recovery point: the reduced size for the scale 1 / 2^shift.
void CalcReduced(LibjpegDecoder* handle, int32_t shift) {
  jpeg_decompress_struct* cinfo = handle->cinfo;
  cinfo->scale_num = 1;
  cinfo->scale_denom = 1u << shift;
  jpeg_calc_output_dimensions(cinfo);
  handle->reducedWidth = static_cast<int32_t>(cinfo->output_width);
  handle->reducedHeight = static_cast<int32_t>(cinfo->output_height);
}

void DropTable(LibjpegDecoder* handle) {
  Plat_Free(nullptr, handle->table);
  handle->table = nullptr;
  handle->tableEntries = 0;
}

// The table (entry i = (int)(i / s)) and, for CMYK, the conversion row of
// the reduced width; false when memory fails (nothing changed).
bool PrepareResampling(LibjpegDecoder* handle, double scale, int32_t width, int32_t height) {
  const int32_t entries = width > height ? width : height;
  uint16_t* table = static_cast<uint16_t*>(AllocZero(static_cast<size_t>(entries) * sizeof(uint16_t)));
  if (table == nullptr) return false;
  if (handle->cinfo->num_components == kCmykComponents && handle->cmykRow == nullptr) {
    int64_t pixels = handle->reducedWidth > kMinConversionPixels ? handle->reducedWidth : kMinConversionPixels;
    // Sized for the largest reduction (the full picture width) so a later
    // size never outgrows it.
    if (handle->cinfo->image_width > pixels) pixels = handle->cinfo->image_width;
    handle->cmykRow = static_cast<uint8_t*>(AllocZero(static_cast<size_t>(StrideOf(kBgrBytes, pixels))));
    if (handle->cmykRow == nullptr) {
      Plat_Free(nullptr, table);
      return false;
    }
  }
  for (int32_t i = 0; i < entries; ++i) {
    double source = i / scale;
    table[i] = static_cast<uint16_t>(source >= kMaxTableIndex ? kMaxTableIndex : static_cast<int32_t>(source));
  }
  DropTable(handle);
  handle->table = table;
  handle->tableEntries = entries;
  return true;
}

void UseFullSize(LibjpegDecoder* handle) {
  CalcReduced(handle, 0);
  handle->scale = 1.0;
  DropTable(handle);
  handle->outputWidth = handle->reducedWidth;
  handle->outputHeight = handle->reducedHeight;
}

// Under the recovery point: the reduction, s and the final size for a box
// of positive sides; false when memory fails (the old size stays).
bool FitIntoBox(LibjpegDecoder* handle, int32_t boxWidth, int32_t boxHeight) {
  jpeg_decompress_struct* cinfo = handle->cinfo;
  const int32_t oldShift = cinfo->scale_denom == 0 ? 0 : std::countr_zero(cinfo->scale_denom);
  const int32_t kx = ReductionShift(boxWidth, cinfo->image_width);
  const int32_t ky = ReductionShift(boxHeight, cinfo->image_height);
  CalcReduced(handle, kx > ky ? kx : ky);
  const double sx = static_cast<double>(boxWidth) / handle->reducedWidth;
  const double sy = static_cast<double>(boxHeight) / handle->reducedHeight;
  const double scale = sx < sy ? sx : sy;
  const int32_t width = RoundedSize(handle->reducedWidth, scale);
  const int32_t height = RoundedSize(handle->reducedHeight, scale);
  if (scale == 1.0) {
    DropTable(handle);
  } else if (!PrepareResampling(handle, scale, width, height)) {
    CalcReduced(handle, oldShift);
    return false;
  }
  handle->scale = scale;
  handle->outputWidth = width;
  handle->outputHeight = height;
  return true;
}

}  // namespace

ResultCode LibjpegDec_Create(Stream* stream, LibjpegDecoder** handle) {
  if (stream == nullptr || handle == nullptr) return kResultBadArgument;
  *handle = nullptr;
  LibjpegDecoder* h = static_cast<LibjpegDecoder*>(AllocZero(sizeof(LibjpegDecoder)));
  if (h == nullptr) return kResultNoMemory;
  h->stream = stream;
  h->cinfo = static_cast<jpeg_decompress_struct*>(AllocZero(sizeof(jpeg_decompress_struct)));
  h->error = static_cast<IjgErrorManager*>(AllocZero(sizeof(IjgErrorManager)));
  if (h->cinfo == nullptr || h->error == nullptr) {
    FreeHandle(h);
    return kResultNoMemory;
  }
  if (setjmp(h->error->jump) != 0) {
    FreeHandle(h);
    return kResultFailed;
  }
  jpeg_decompress_struct* cinfo = h->cinfo;
  cinfo->err = IjgError_Init(h->error);
  jpeg_create_decompress(cinfo);
  IjgStream_SetSource(cinfo, stream);
  jpeg_read_header(cinfo, TRUE);
  ChooseOutputColourSpace(cinfo);
  h->scale = 1.0;
  h->lastScanline = -1;
  h->reducedWidth = h->outputWidth = static_cast<int32_t>(cinfo->image_width);
  h->reducedHeight = h->outputHeight = static_cast<int32_t>(cinfo->image_height);
  *handle = h;
  return kResultOk;
}

ResultCode LibjpegDec_SetOutputSize(LibjpegDecoder* handle, int32_t* width, int32_t* height) {
  return LibjpegDec_SetOutputSizeEx(handle, width, height, 0);
}

ResultCode LibjpegDec_SetOutputSizeEx(LibjpegDecoder* handle, int32_t* width, int32_t* height, int32_t allowEnlarge) {
  if (handle == nullptr || width == nullptr || height == nullptr || handle->cinfo == nullptr) {
    return kResultBadArgument;
  }
  if (setjmp(handle->error->jump) != 0) return kResultFailed;
  const int32_t imageWidth = static_cast<int32_t>(handle->cinfo->image_width);
  const int32_t imageHeight = static_cast<int32_t>(handle->cinfo->image_height);
  int32_t boxWidth = *width;
  int32_t boxHeight = *height;
  if (!allowEnlarge) {
    if (boxWidth > imageWidth) boxWidth = imageWidth;
    if (boxHeight > imageHeight) boxHeight = imageHeight;
  }
  if (boxWidth <= 0 || boxHeight <= 0) {
    UseFullSize(handle);
  } else if (!FitIntoBox(handle, boxWidth, boxHeight)) {
    return kResultNoMemory;
  }
  *width = handle->outputWidth;
  *height = handle->outputHeight;
  return kResultOk;
}

ResultCode LibjpegDec_GetBitmapInfo(LibjpegDecoder* handle, BITMAPINFOHEADER* header) {
  if (handle == nullptr || header == nullptr) return kResultBadArgument;
  if (setjmp(handle->error->jump) != 0) return kResultFailed;
  ResultCode started = Start(handle);
  if (started != kResultOk) return started;
  const jpeg_decompress_struct* cinfo = handle->cinfo;
  const int32_t components = DeliveredComponents(cinfo);
  Plat_MemSet(header, 0, sizeof(*header));
  header->biSize = sizeof(BITMAPINFOHEADER);
  header->biWidth = handle->outputWidth;
  header->biHeight = handle->outputHeight;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(components * kBitsPerComponent);
  const int64_t imageBytes = StrideOf(components, handle->outputWidth) * handle->outputHeight;
  header->biSizeImage = imageBytes > std::numeric_limits<DWORD>::max() ? 0 : static_cast<DWORD>(imageBytes);
  // Grey rows are palette-like (256 levels); B,G,R rows have no colour table.
  header->biClrUsed = components == kBgrBytes ? 0 : kGreyColoursUsed;
  if (cinfo->density_unit == kDensityPerInch) {
    header->biXPelsPerMeter = cinfo->X_density * 3937 / 100;
    header->biYPelsPerMeter = cinfo->Y_density * 3937 / 100;
  } else if (cinfo->density_unit == kDensityPerCentimetre) {
    header->biXPelsPerMeter = cinfo->X_density * 100;
    header->biYPelsPerMeter = cinfo->Y_density * 100;
  }
  return kResultOk;
}

ResultCode LibjpegDec_ReadRows(LibjpegDecoder* handle, uint8_t* rows, int32_t n, int32_t* first, int32_t* done) {
  if (handle == nullptr || rows == nullptr || first == nullptr || done == nullptr || n <= 0) {
    return kResultBadArgument;
  }
  // Counts rows delivered before a libjpeg error jumps back.
  volatile int32_t delivered = 0;
  *done = 0;
  if (setjmp(handle->error->jump) != 0) {
    *done = delivered;
    return kResultFailed;
  }
  if (handle->finished) {
    *first = handle->nextRow;
    return kResultOk;
  }
  ResultCode result = Start(handle);
  if (result != kResultOk) return result;
  if (!EnsureRowBuffer(handle)) return kResultNoMemory;
  result = handle->scale == 1.0 ? ReadReduced(handle, rows, n, first, &delivered)
                                : ReadResampled(handle, rows, n, first, &delivered);
  *done = delivered;
  return result;
}

ResultCode LibjpegDec_Destroy(LibjpegDecoder* handle) {
  if (handle == nullptr) return kResultBadArgument;
  if (setjmp(handle->error->jump) != 0) {
    FreeHandle(handle);
    return kResultFailed;
  }
  ResultCode result = kResultFailed;
  if (handle->finished) {
    result = kResultOk;
  } else if (handle->started && handle->startResult == kResultOk) {
    // Fails (jumps) when rows are left unread.
    jpeg_finish_decompress(handle->cinfo);
    result = kResultOk;
  }
  // The rows were delivered, but with a part made up for missing or
  // corrupt data.
  if (handle->error->dataLost) result = kResultFailed;
  FreeHandle(handle);
  return result;
}

ResultCode LibjpegDec_ProbeEx(Stream* stream, int32_t* width, int32_t* height, int32_t* bitsPerPixel,
                              int32_t* baseline) {
  return FileType_ReadJpegInfo(stream, width, height, bitsPerPixel, baseline);
}

ResultCode LibjpegDec_Probe(Stream* stream, int32_t* width, int32_t* height, int32_t* bitsPerPixel) {
  return FileType_ReadJpegInfo(stream, width, height, bitsPerPixel, nullptr);
}
