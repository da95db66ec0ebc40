// LineScaler: resizes a picture that arrives as a stream of source rows,
// pushed in bands of any size, into destination rows that go to a
// caller's band buffer; a band function is called whenever the buffer is
// full and after the last row. Mode 1 is bilinear (each needed source row
// is scaled horizontally once, one row is kept across pushes), any other
// mode nearest. Pixels of 8, 24 or 32 bits, every byte scaled on its own.
// The camera's digital zoom and the convert session's preview use it.
#pragma once

#include <cstdint>

#include "Pixolet/imaging/stretch.h"

// Called with the band buffer and the rows it holds; a non-zero answer
// stops the push with that value.
typedef int32_t (*LineScalerBandFn)(uint8_t* bandBuffer, int32_t rowsInBand, void* user);

struct LineScaler {
  uint32_t sourceWidth;
  uint32_t sourceHeight;
  uint32_t sourceStride;
  uint32_t destinationWidth;
  uint32_t destinationHeight;
  uint32_t destinationStride;
  uint32_t bitsPerPixel;  // 8, 24 or 32
  uint8_t* bandBuffer;    // the caller's
  uint32_t bandRows;      // destination rows the band buffer holds
  LineScalerBandFn bandFunction;
  void* bandUser;
  int32_t mode;  // kStretchSmooth bilinear, else nearest
  // One owned allocation: x index and weight (destination width each), y
  // index and weight (destination height each), and in mode 1 the saved
  // row (source stride) and the scaled rows A and B (destination stride).
  uint8_t* tables;
  uint16_t* xIndex;
  uint16_t* xWeight;
  uint16_t* yIndex;
  uint16_t* yWeight;
  uint8_t* savedRow;
  uint8_t* rowA;
  uint8_t* rowB;
  uint32_t rowsIn;   // source rows received so far
  uint32_t rowsOut;  // destination rows made so far
  StretchRowContext rowContext;  // over the x tables, box averaging not allowed
  double xStep;
  double yStep;
  int32_t savedRowIndex;  // source row in savedRow; -1 for none
  int32_t rowOfA;         // source row scaled into A; -2 for none
  int32_t rowOfB;         // source row scaled into B; -1 for none
};

// 2 unless scaler is given and every size, stride, the buffer and bandRows
// are non-zero, bandRows >= destinationHeight or a band function is given,
// sides are at most 65535 and strides hold a row of their width; 3 for a
// depth other than 8, 24 or 32; 4 when memory fails (*scaler NULL).
ResultCode LineScaler_Create(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t sourceStride,
                             uint32_t destinationWidth, uint32_t destinationHeight, uint32_t destinationStride,
                             uint32_t bitsPerPixel, uint8_t* bandBuffer, uint32_t bandRows,
                             LineScalerBandFn bandFunction, void* bandUser, int32_t mode, LineScaler** scaler);
// Takes the next count source rows (top to bottom, sourceStride apart) and
// makes every destination row they complete. 2 for NULL arguments, count 0
// or more rows than the source height has (nothing changes); 0 without
// work once all source rows have arrived or all destination rows are made;
// else 0, or the first non-zero answer of the band function.
ResultCode LineScaler_PushRows(LineScaler* scaler, const uint8_t* rows, uint32_t count);
// Frees the tables and the record. 2 for NULL.
ResultCode LineScaler_Destroy(LineScaler* scaler);
