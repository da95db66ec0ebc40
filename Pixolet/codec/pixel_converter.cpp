/*
 * Converts a rectangle between two pixel formats by wrapping one of two engines, chosen once at
 * creation from the descriptor kinds. A created converter holds exactly one engine, and `kind`
 * records which, so the run and setter functions test it before they touch `row` or `yuv`. The
 * setters reach the row engine alone, and what they set applies to the rows converted afterwards.
 * Failure to build the engine shows at creation as NULL, never as a half-built record.
 */
#include "Pixolet/codec/pixel_converter.h"

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/framework/plat_string.h"

namespace {

// Relies on the grey format codes being contiguous and on grey descriptors using their own format
// code as kind.
bool IsGreyKind(uint32_t kind) { return kind >= kPixelFormatGrey1 && kind <= kPixelFormatGrey16; }

bool IsRow(const PixelConverter* converter) { return converter->kind == kPixelConverterRow; }

// Without the masks a 5:6:5 source would be read with the 5:5:5 default.
void PassMasks(RowConverter* row, const PixelFormatDesc& source) {
  // Descriptors of other kinds carry no usable masks: palette formats hold 0xFF in all three,
  // which overlap. The row converter then keeps its defaults.
  if (source.kind != kDescKindRgb) return;
  const uint32_t masks[3] = {source.redMask, source.greenMask, source.blueMask};
  RowConverter_SetMasks(row, masks);
}

RowConverter* CreateRow(const PixelFormatDesc& destination, const PixelFormatDesc& source) {
  // Only the depth of the destination enters the code. Grey 8 to 24 bits gives 24 | 8 << 16 | bit
  // 31 = 0x80080018.
  uint32_t code = RowCode(source.bits, destination.bits, IsGreyKind(source.kind));
  RowConverter* row = nullptr;
  if (RowConverter_Create(code, 0, nullptr, 0, nullptr, 0, &row) != kResultOk) return nullptr;
  PassMasks(row, source);
  return row;
}

}  // namespace

PixelConverter* PixelConverter_Create(const ConverterOptions* options, const Rect* destinationRect,
                                      const PixelFormatDesc* destinationDesc, const Rect* sourceRect,
                                      const PixelFormatDesc* sourceDesc) {
  if (destinationDesc == nullptr || sourceDesc == nullptr) return nullptr;
  PixelConverter* converter = static_cast<PixelConverter*>(Plat_Alloc(nullptr, sizeof(PixelConverter)));
  if (converter == nullptr) return nullptr;
  // The engine that is not chosen must stay NULL: the check below and PixelConverter_Destroy both
  // look at the two pointers.
  Plat_MemSet(converter, 0, sizeof(*converter));
  // One planar side is enough to need the YUV engine, so both kinds have to be in the packed range
  // here.
  if (destinationDesc->kind <= kDescKindRgb && sourceDesc->kind <= kDescKindRgb) {
    converter->kind = kPixelConverterRow;
    converter->row = CreateRow(*destinationDesc, *sourceDesc);
  } else {
    converter->kind = kPixelConverterYuv;
    converter->yuv = YuvConverter_Create(options, destinationRect, destinationDesc, sourceRect, sourceDesc);
  }
  if (converter->row == nullptr && converter->yuv == nullptr) {
    Plat_Free(nullptr, converter);
    return nullptr;
  }
  return converter;
}

ResultCode PixelConverter_Run(PixelConverter* converter, uint8_t* const* destinationPlanes,
                              const Rect* destinationRect, const int32_t* destinationStrides,
                              const Rect* sourceRect, const uint8_t* const* sourcePlanes,
                              const int32_t* sourceStrides) {
  if (converter == nullptr || destinationPlanes == nullptr || destinationRect == nullptr ||
      destinationStrides == nullptr || sourcePlanes == nullptr || sourceStrides == nullptr) {
    return kResultBadArgument;
  }
  if (!IsRow(converter)) {
    return YuvConverter_Run(converter->yuv, destinationPlanes, destinationRect, destinationStrides, sourceRect,
                            sourcePlanes, sourceStrides);
  }
  // Only the size of the rectangle counts: left 16 and right 48 give 32 pixels, written from the
  // very start of the plane. The caller passes plane pointers that already address the first
  // pixel.
  int32_t width = destinationRect->right - destinationRect->left;
  const uint8_t* source = sourcePlanes[0];
  uint8_t* destination = destinationPlanes[0];
  for (int32_t y = destinationRect->top; y < destinationRect->bottom; ++y) {
    ResultCode result = RowConverter_Run(source, destination, width, converter->row);
    // Rows converted before the failing one stay in the destination.
    if (result != kResultOk) return result;
    source += sourceStrides[0];
    destination += destinationStrides[0];
  }
  return kResultOk;
}

ResultCode PixelConverter_SetOverlay(PixelConverter* converter, int32_t mode) {
  if (converter == nullptr) return kResultBadArgument;
  if (!IsRow(converter)) return kResultNotSupported;
  return RowConverter_SelectOverlay(converter->row, mode);
}

ResultCode PixelConverter_SetPalettes(PixelConverter* converter, const uint8_t* sourcePalette, int32_t sourceEntries,
                                      const uint8_t* destinationPalette, int32_t destinationEntries) {
  if (converter == nullptr) return kResultBadArgument;
  if (!IsRow(converter)) return kResultNotSupported;
  return RowConverter_SetPalettes(converter->row, sourcePalette, sourceEntries, destinationPalette,
                                  destinationEntries);
}

ResultCode PixelConverter_SetMode(PixelConverter* converter, uint8_t modeByte) {
  if (converter == nullptr) return kResultBadArgument;
  if (!IsRow(converter)) return kResultNotSupported;
  RowConverter_SetMode(converter->row, modeByte);
  return kResultOk;
}

ResultCode PixelConverter_SetMasks(PixelConverter* converter, const uint32_t* masks) {
  if (converter == nullptr) return kResultBadArgument;
  if (!IsRow(converter)) return kResultNotSupported;
  // Three masks in the order red, green, blue; they replace those taken from the source descriptor
  // at creation.
  RowConverter_SetMasks(converter->row, masks);
  return kResultOk;
}

void PixelConverter_Destroy(PixelConverter* converter) {
  if (converter == nullptr) return;
  // One of these two pointers is NULL in every created converter, so both destroy functions have
  // to accept NULL.
  RowConverter_Destroy(converter->row);
  YuvConverter_Destroy(converter->yuv);
  Plat_Free(nullptr, converter);
}
