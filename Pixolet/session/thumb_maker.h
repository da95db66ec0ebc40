// ThumbMaker: the capture's thumbnail, made on the fly while the rows pass
// by - a nearest-pixel pick through a column and a row table - and encoded
// as a JPEG into a memory stream. It never keeps the picture.
#pragma once

#include <cstdint>

#include "Pixolet/session/session.h"

// Thumbnail resolution: 1935 dots per inch, as pixels per metre.
inline constexpr int32_t kThumbPelsPerMeter = 76200;
inline constexpr int32_t kThumbStreamBytes = 4096;

// From the budget.
struct ThumbMaker {
  MemBudget* budget;
  int32_t sourceWidth;
  int32_t sourceHeight;
  int32_t thumbWidth;
  int32_t thumbHeight;
  PixelFormat format;  // of the rows pushed: 24-bit B, G, R
  uint8_t* tables;     // one block: columns, rows, one thumbnail row
  int32_t* columns;    // source column of each thumbnail column
  int32_t* rows;       // source row of each thumbnail row
  uint8_t* row;
  Stream* stream;
  ComponentObject* encoder;
  int32_t complete;
  int32_t sourceRowsSeen;
  int32_t nextRow;
};

// 2 for a size below 1 or NULL arguments; 3 for a format other than 35; 4
// without memory; else the stream's (0x1008) or the encoder's failure. On
// failure nothing is made and *out is NULL.
ResultCode ThumbMaker_Create(ComponentManager* manager, MemBudget* budget, int32_t sourceWidth, int32_t sourceHeight,
                             int32_t thumbWidth, int32_t thumbHeight, PixelFormat format, ThumbMaker** out);
// Takes the next count source rows, stride bytes apart; every one that the
// row table names gives one thumbnail row to the encoder. 0 once complete;
// 2 for NULL arguments; the encoder's failure.
ResultCode ThumbMaker_PushRows(ThumbMaker* maker, const uint8_t* rows, int32_t count, int32_t stride);
// Releases the encoder (ending the thumbnail JPEG); a complete maker whose
// encoder finished hands its memory stream out when `out` is given, else
// the stream is closed and *out is NULL. Frees the maker; NULL does nothing.
void ThumbMaker_Finish(ThumbMaker* maker, Stream** out);
