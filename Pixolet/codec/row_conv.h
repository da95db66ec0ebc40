// The row functions of the RowConverter: RowConv_* convert a whole row,
// RowOverlay_* draw the non-empty pixels of a row onto a 24-bit row. All
// take (source, destination, pixelCount, converter); the converter selects
// them by conversion code (row_converter.cpp).
#pragma once

#include <cstdint>

#include "Pixolet/codec/row_converter.h"

// Working-table value of a palette entry whose luminance test is not known.
inline constexpr uint8_t kLuminanceUnknown = 2;

#define PIXOLET_ROW_FUNCTION(name) \
  void name(const uint8_t* source, uint8_t* destination, int32_t pixelCount, RowConverter* converter)

// Palette sources (row_conv_index.cpp).
PIXOLET_ROW_FUNCTION(RowConv_1To4);
PIXOLET_ROW_FUNCTION(RowConv_1To8);
PIXOLET_ROW_FUNCTION(RowConv_1To12);
PIXOLET_ROW_FUNCTION(RowConv_1To16);
PIXOLET_ROW_FUNCTION(RowConv_1To24);
PIXOLET_ROW_FUNCTION(RowConv_2To24);
PIXOLET_ROW_FUNCTION(RowConv_4To1);
PIXOLET_ROW_FUNCTION(RowConv_4To8);
PIXOLET_ROW_FUNCTION(RowConv_4To12);
PIXOLET_ROW_FUNCTION(RowConv_4To16);
PIXOLET_ROW_FUNCTION(RowConv_4To24);
PIXOLET_ROW_FUNCTION(RowConv_8To1);
PIXOLET_ROW_FUNCTION(RowConv_8To4);
PIXOLET_ROW_FUNCTION(RowConv_8To12);
PIXOLET_ROW_FUNCTION(RowConv_8To16);
PIXOLET_ROW_FUNCTION(RowConv_8To24);
// Grey sources (row_conv_index.cpp).
PIXOLET_ROW_FUNCTION(RowConv_Grey1To24);
PIXOLET_ROW_FUNCTION(RowConv_Grey2To24);
PIXOLET_ROW_FUNCTION(RowConv_Grey4To24);
PIXOLET_ROW_FUNCTION(RowConv_Grey8To24);
PIXOLET_ROW_FUNCTION(RowConv_Grey16To24);
// High-colour and true-colour sources (row_conv_rgb.cpp).
PIXOLET_ROW_FUNCTION(RowConv_12To1);
PIXOLET_ROW_FUNCTION(RowConv_12To4);
PIXOLET_ROW_FUNCTION(RowConv_12To8);
PIXOLET_ROW_FUNCTION(RowConv_12To16);
PIXOLET_ROW_FUNCTION(RowConv_12To24);
PIXOLET_ROW_FUNCTION(RowConv_16To1);
PIXOLET_ROW_FUNCTION(RowConv_16To4);
PIXOLET_ROW_FUNCTION(RowConv_16To8);
PIXOLET_ROW_FUNCTION(RowConv_16To12);
PIXOLET_ROW_FUNCTION(RowConv_16To24);
PIXOLET_ROW_FUNCTION(RowConv_24To1);
PIXOLET_ROW_FUNCTION(RowConv_24To4);
PIXOLET_ROW_FUNCTION(RowConv_24To8);
PIXOLET_ROW_FUNCTION(RowConv_24To12);
PIXOLET_ROW_FUNCTION(RowConv_24To16);
PIXOLET_ROW_FUNCTION(RowConv_32To24);
// Overlays onto 24-bit rows.
PIXOLET_ROW_FUNCTION(RowOverlay_1To24);
PIXOLET_ROW_FUNCTION(RowOverlay_2To24);
PIXOLET_ROW_FUNCTION(RowOverlay_4To24);
PIXOLET_ROW_FUNCTION(RowOverlay_8To24);
PIXOLET_ROW_FUNCTION(RowOverlay_16To24);
PIXOLET_ROW_FUNCTION(RowOverlay_32To24);
PIXOLET_ROW_FUNCTION(RowOverlay_Grey1To24);
PIXOLET_ROW_FUNCTION(RowOverlay_Grey2To24);
PIXOLET_ROW_FUNCTION(RowOverlay_Grey4To24);
PIXOLET_ROW_FUNCTION(RowOverlay_Grey8To24);
PIXOLET_ROW_FUNCTION(RowOverlay_Grey16To24);

#undef PIXOLET_ROW_FUNCTION
