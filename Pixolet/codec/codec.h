// The codec subsystem of Pixolet: pixel-format codes and descriptors, the
// codec component interface (decoders, encoders and the lossless JPEG
// transformer) with its property ids and open records, and the EXIF record.
//
// The functions of each module are declared in its own header:
// pixel_format.h, pixel_converter.h, row_converter.h, yuv_converter.h and
// codec_component.h.
#pragma once

#include <cstdint>

#include "Pixolet/framework/framework.h"

// ---------------------------------------------------------------------------
// Pixel formats
// ---------------------------------------------------------------------------

// PixelFormat: the 32-bit code of a pixel layout. Codes outside the named
// ones are valid values (they have no descriptor).
typedef uint32_t PixelFormat;

enum : PixelFormat {
  kPixelFormatIndex1 = 1,  // palette indexes, most significant bits first
  kPixelFormatIndex2 = 2,
  kPixelFormatIndex4 = 3,
  kPixelFormatIndex8 = 4,
  kPixelFormatGrey1 = 17,
  kPixelFormatGrey2 = 18,
  kPixelFormatGrey4 = 19,
  kPixelFormatGrey8 = 20,
  kPixelFormatGrey16 = 21,  // two bytes a sample, the first one is used
  kPixelFormat32 = 33,      // 32-bit pixels, layout by channel masks
  kPixelFormatRgb24 = 34,   // bytes R, G, B
  kPixelFormatBgr24 = 35,   // bytes B, G, R
  kPixelFormat666High = 36,  // 6:6:6 in three bytes, red in bits 12-17
  kPixelFormat666Low = 37,   // 6:6:6 in three bytes, red in bits 0-5
  kPixelFormatRgb565 = 38,   // little-endian word, red in bits 11-15 (camera frames)
  kPixelFormatBgr565 = 39,   // little-endian word, blue in bits 11-15
  kPixelFormat444 = 40,      // 16-bit word, red in bits 8-11
  kPixelFormatCbYCrY = 67,   // packed YCbCr 4:2:2, bytes Cb, Y0, Cr, Y1; no descriptor
  kPixelFormatYCbCr420Alt = 81,  // planar 4:2:0, as 86
  kPixelFormatYCbCr440 = 83,     // planar, chroma halved vertically
  kPixelFormatYCbCr422 = 84,     // planar, chroma halved horizontally
  kPixelFormatYCbCr444 = 85,
  kPixelFormatYCbCr420 = 86,
  kPixelFormatRgb565Swapped = 4101,  // 38 with the two bytes of each word exchanged; no descriptor
};

// PixelFormatDesc kinds: palette, grey, 32-bit and 4:4:4 formats use their
// own code as kind; the others are these.
enum : uint32_t {
  kDescKindRgb = 256,  // packed RGB described by channel masks
  kDescKindYCbCr420 = 772,
  kDescKindYCbCr440 = 773,
  kDescKindYCbCr422 = 774,
  kDescKindYCbCr444 = 775,
};

// What PixelFormat_Describe answers: kind, the row converter's depth code,
// the red, green and blue masks, and two words that stay 0.
struct PixelFormatDesc {
  uint32_t kind;
  uint32_t bits;
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  uint32_t reserved[2];
};
static_assert(sizeof(PixelFormatDesc) == 28);

// A rectangle of pixels; right and bottom are exclusive, so the width is
// right - left. Shared with the image layer.
struct Rect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};
static_assert(sizeof(Rect) == 16);

// A palette entry is four bytes: blue, green, red, unused.
inline constexpr int32_t kPaletteEntryBytes = 4;

// ---------------------------------------------------------------------------
// Codec components
// ---------------------------------------------------------------------------

// Progress of a decoder or transformer: called with percent = done x 100 /
// total; a non-zero answer stops the work and the running slot answers 6.
typedef int32_t (*CodecProgressFn)(int32_t percent, void* user);
struct CodecProgress {
  CodecProgressFn function;
  void* user;
};

// The argument of an encoder's Open slot. Resolutions are in pixels per
// metre (11811 is 300 dots per inch).
struct EncoderOpenParams {
  Stream* output;
  int32_t width;
  int32_t height;
  PixelFormat format;  // of the rows that will be written
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
};

// The argument of the transformer's Open slot.
struct TransformOpenParams {
  uint32_t memoryLimit;  // bytes the source decoder's MCU index may take
  Stream* source;
  Stream* output;
};

// CodecPropertyId: what GetProperty and SetProperty take. The value sizes
// in bytes are the kCodecSize* constants below; a property's size must
// match exactly unless the id takes any size.
enum CodecPropertyId : uint32_t {
  kCodecPropRowMode = 1,                 // get: kCodecRowMode*
  kCodecPropImageSize = 2,               // get: {width, height}
  kCodecPropPaletteCount = 0x1000,       // get: palette entries
  kCodecPropPalette = 0x1001,            // get: 256 entries of 4 bytes
  kCodecPropProgress = 0x1002,           // get, set: CodecProgress
  kCodecPropBitsPerPixel = 0x1005,       // get
  kCodecPropSourceRect = 0x1006,         // get, set: Rect to decode
  kCodecPropOutputSize = 0x1007,         // get, set: {width, height}, corrected on set
  kCodecPropOutputFormat = 0x1008,       // get: PixelFormat of the rows delivered
  kCodecPropChannelMasks = 0x1202,       // get: masks of a 16-bit format
  kCodecPropBitmapHeader = 0x1204,       // get: BITMAPINFOHEADER of the output
  kCodecPropPaletteInfo = 0x1302,        // get: palette description
  kCodecPropTransparency = 0x1305,       // get: transparency description
  kCodecPropFrameCount = 0x1401,         // get: frames of a multi-frame format
  kCodecPropUnused1501 = 0x1501,         // any size; no caller
  kCodecPropAllowEnlarge = 0x1502,       // get, set: enlarge when fitting the output size
  kCodecPropUnused1503 = 0x1503,         // get; no caller
  kCodecPropEncoderPalette = 0x2001,     // set: palette of a palette-format encoder
  kCodecPropInputFormat = 0x2002,        // set: PixelFormat of the rows written, corrected
  kCodecPropUnused2003 = 0x2003,         // any size; no caller
  kCodecPropQuality = 0x2101,            // set: 0 ... 100
  kCodecPropHeaderBytes = 0x2102,        // set: bytes right after SOI, kept by reference
  kCodecPropBmpOptionA = 0x2203,         // set: BMP encoder option
  kCodecPropBmpOptionB = 0x2204,         // set: BMP encoder option
};

inline constexpr int32_t kCodecSizeWord = 4;       // ids 1, 0x1000, 0x1005, 0x1008, 0x1401, 0x1502,
                                                   // 0x1503, 0x2002, 0x2101, 0x2203, 0x2204
inline constexpr int32_t kCodecSizeSize = 8;       // ids 2, 0x1007: {width, height}
inline constexpr int32_t kCodecSizePalette = 1024;  // ids 0x1001, 0x2001
inline constexpr int32_t kCodecSizeProgress = static_cast<int32_t>(sizeof(CodecProgress));  // 0x1002
inline constexpr int32_t kCodecSizeRect = static_cast<int32_t>(sizeof(Rect));              // 0x1006
inline constexpr int32_t kCodecSizeMasks = 16;                                             // 0x1202
inline constexpr int32_t kCodecSizeBitmapHeader = static_cast<int32_t>(sizeof(BITMAPINFOHEADER));  // 0x1204
inline constexpr int32_t kCodecSizePaletteInfo = 32;                                       // 0x1302, 0x1305

// Answers of property kCodecPropRowMode.
enum : int32_t {
  kCodecRowModeAny = 2,    // any number of rows per ReadRows or WriteRows
  kCodecRowModeWhole = 4,  // the whole image or region in one call
};

// The transformer's own property ids.
enum TransformPropertyId : uint32_t {
  kTransformPropHeaderBytes = 0x1001,
  kTransformPropOutputFormat = 0x1002,
  kTransformPropTargetSize = 0x1003,
  kTransformPropScale = 0x1004,
  kTransformPropProgress = 0x1005,  // CodecProgress
  kTransformPropMcuSize = 0x1006,
  kTransformPropSizeCheckOff = 0x1007,
  kTransformPropFixed1008 = 0x1008,  // answers 1
  kTransformPropFixed1009 = 0x1009,  // answers 1
};

// Slots 4 and 5 of every codec: a property value is copied out of or into
// `size` bytes; SetProperty may write a corrected value back into data.
typedef ResultCode (*CodecGetPropertyFn)(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
typedef ResultCode (*CodecSetPropertyFn)(ComponentObject* self, uint32_t id, void* data, int32_t size);
// Slot 6 of a decoder: on entry *count rows are wanted; on return *firstRow
// is the index of the first row delivered and *count the rows delivered.
// Packed formats go to planes[0], planar ones to planes[0..2].
typedef ResultCode (*CodecReadRowsFn)(ComponentObject* self, uint8_t* const* planes, const int32_t* strides,
                                      int32_t* firstRow, int32_t* count);
// Slot 6 of an encoder: on entry *count rows are given; on return *count is
// the number taken.
typedef ResultCode (*CodecWriteRowsFn)(ComponentObject* self, const uint8_t* const* planes, const int32_t* strides,
                                       int32_t* count);

// The seven-slot table of decoders and encoders. Its first four slots are
// the ComponentInterface of every component; slot 6 is ReadRows for a
// decoder and WriteRows for an encoder.
struct CodecInterface {
  ComponentInterface component;
  CodecGetPropertyFn GetProperty;
  CodecSetPropertyFn SetProperty;
  union {
    CodecReadRowsFn ReadRows;
    CodecWriteRowsFn WriteRows;
  };
};
static_assert(sizeof(CodecInterface) == 7 * sizeof(void*));

// The region buffer of the transformer's block and region slots (defined
// with the transformer).
struct RegionBuffer;

// The twelve-slot table of the lossless transformer: slots 0-5 as in
// CodecInterface, then its transform and region operations.
struct TransformerInterface {
  ComponentInterface component;
  CodecGetPropertyFn GetProperty;
  CodecSetPropertyFn SetProperty;
  ResultCode (*TransformImage)(ComponentObject* self, int32_t orientation);
  ResultCode (*TransformBlocks)(ComponentObject* self, RegionBuffer* source, RegionBuffer* destination,
                                int32_t orientation);
  ResultCode (*CopyRegion)(ComponentObject* self, const Rect* rect);
  ResultCode (*QueryLayout)(ComponentObject* self, const Rect* rect, int32_t* values);
  ResultCode (*DecodeRegion)(ComponentObject* self, const Rect* rect, RegionBuffer* buffer);
  ResultCode (*EncodeRegion)(ComponentObject* self, RegionBuffer* buffer, int32_t rows);
};
static_assert(sizeof(TransformerInterface) == 12 * sizeof(void*));

// The head of every codec object. object.table points to a CodecInterface
// (or a TransformerInterface) inside the same allocation; the manager that
// created the object supplies its allocator.
struct CodecComponent {
  ComponentObject object;
  ComponentManager* manager;
};

// The codec table of a component object.
inline const CodecInterface* CodecComponent_Table(ComponentObject* object) {
  return reinterpret_cast<const CodecInterface*>(object->table);
}
inline const TransformerInterface* CodecComponent_TransformerTable(ComponentObject* object) {
  return reinterpret_cast<const TransformerInterface*>(object->table);
}

// ---------------------------------------------------------------------------
// EXIF record
// ---------------------------------------------------------------------------
// ExifInfo joins here with the EXIF reader and writer.
#include "Pixolet/codec/exif_info.h"
