// Resample kernels: with them a deferred image turns decoded rows into
// output rows of another size and pixel format. A coordinate table maps
// every output column (or row) to a source position with an 8-bit
// fraction; horizontal kernels scale one 24- or 8-bit row bilinearly;
// vertical kernels blend two scaled rows and store them in an output
// format; picking kernels copy nearest pixels through an offset table.
// The caller chooses positions, owns tables and buffers and drives rows.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// A coordinate entry: source index << 8 | fraction (0..255).
typedef uint32_t ResampleEntry;
inline constexpr int32_t kResampleFractionBits = 8;

// Parameter of the horizontal kernels. The walk may run either way through
// the source row: `neighbourStep` is the signed byte distance from a pixel
// to the next one of the walk (+-3 or +-1), and offsets are signed too.
struct ResampleRowContext {
  int32_t outputCount;  // pixels
  int32_t sourceWidth;  // pixels
  int32_t neighbourStep;
  const ResampleEntry* entries;
  const int32_t* offsets;  // byte offset of each entry's source pixel
};

// For each of count entries, position then advances by step (both in
// source pixels): a position not above 0 gives entry 0; one whose integer
// part is below sourceLimit gives trunc(position x 256); any other the last
// source pixel, (sourceLimit - 1) << 8. With offsets, offsets[i] = index x
// unit. 2 for NULL entries, a negative count or sourceLimit outside
// 1..2^24.
ResultCode Resample_BuildTable(double position, double step, int32_t count, int32_t sourceLimit, int32_t unit,
                               ResampleEntry* entries, int32_t* offsets);
// Output pixel i: a = the source pixel at offsets[i], b its neighbour when
// entry i's index is below sourceWidth - 1, else a; each byte is
// a + (((b - a) x fraction) >> 8). Output pixels are packed (3 or 1 bytes).
// 2 for NULL arguments.
ResultCode Resample_RowBilinear24(uint8_t* output, const uint8_t* sourceRow, const ResampleRowContext* context);
ResultCode Resample_RowBilinear8(uint8_t* output, const uint8_t* sourceRow, const ResampleRowContext* context);
// Blends count pixels of two scaled rows (B, G, R or grey): each byte
// u + (((l - u) x weight) >> 8), weight 0..256, stored in `format` (20,
// 34-39, 4101). 3 for another format (nothing written); 2 for NULL rows.
ResultCode Resample_BlendRows24(uint8_t* output, const uint8_t* upperRow, const uint8_t* lowerRow, int32_t count,
                                int32_t weight, PixelFormat format);
ResultCode Resample_BlendRows8(uint8_t* output, const uint8_t* upperRow, const uint8_t* lowerRow, int32_t count,
                               int32_t weight, PixelFormat format);
// Output pixel i is the source pixel at sourceRow + offsets[i], stored in
// `format`. 3 for an unknown format; 2 for NULL arguments.
ResultCode Resample_PickRow24(uint8_t* output, const uint8_t* sourceRow, int32_t count, const int32_t* offsets,
                              PixelFormat format);
ResultCode Resample_PickRow8(uint8_t* output, const uint8_t* sourceRow, int32_t count, const int32_t* offsets,
                             PixelFormat format);
// Bytes one pixel takes in an output format of the kernels; 0 for a format
// they do not write.
int32_t Resample_FormatBytes(PixelFormat format);
