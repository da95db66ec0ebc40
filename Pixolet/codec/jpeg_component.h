// The library's own baseline JPEG codec behind the CodecComponent
// interface: the decoder 0x81001102, which decodes an MCU-aligned region at
// scale 1, 1/2, 1/4 or 1/8 into planar YCbCr in one ReadRows call, and the
// encoder 0x81002102, which writes rows or planes through a JpegEncSession,
// and the lossless transformer 0x81001801, which crops, mirrors, rotates
// and transposes a JPEG in the DCT domain and decodes or encodes regions as
// rows, planes or coefficient blocks. All three are registered with
// SUB_TYPE 2 and PRIORITY 3.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/jpeg_decoder.h"

// ---- decoder 0x81001102 ------------------------------------------------------
// The creator (ComponentCreateFn): 2 for NULL arguments, 4 without memory.
ResultCode JpegDecoderComp_Create(ComponentManager* manager, ComponentObject** object);
// Slot 0: argument is the input Stream (8 or 24 bits per pixel). On failure
// the stream is put back where it was.
ResultCode JpegDecoderComp_Open(ComponentObject* self, void* stream);
ResultCode JpegDecoderComp_Release(ComponentObject* self);
ResultCode JpegDecoderComp_GetComponentId(ComponentObject* self, uint32_t* id);
ResultCode JpegDecoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
// Slot 5: source rectangle 0x1006, output size 0x1007 (only the region
// divided by 1, 2, 4 or 8), progress 0x1002. 5 before Open.
ResultCode JpegDecoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size);
// Slot 6: the whole output rectangle at once into planes Y, Cb, Cr (one
// plane for grey); *firstRow = the requested top, *count = the output
// height, whatever count was asked for.
ResultCode JpegDecoderComp_ReadRows(ComponentObject* self, uint8_t* const* planes, const int32_t* strides,
                                    int32_t* firstRow, int32_t* count);
// Each edge divided by scale: left and top rounded down, right and bottom up.
Rect JpegDecoderComp_ScaleRect(const Rect& aligned, int32_t scale);
// The engines' progress relay: user is the component's CodecProgress; 11
// (stop) when its function answers non-zero; 0 without a record.
int32_t JpegDecoderComp_OnProgress(int32_t done, int32_t total, void* user);

// ---- encoder 0x81002102 ------------------------------------------------------
ResultCode JpegEncoderComp_Create(ComponentManager* manager, ComponentObject** object);
// Slot 0: argument is an EncoderOpenParams; opened once.
ResultCode JpegEncoderComp_Open(ComponentObject* self, void* params);
// Slot 1: finishes the file when there is a session, frees the object; 0.
ResultCode JpegEncoderComp_Release(ComponentObject* self);
ResultCode JpegEncoderComp_GetComponentId(ComponentObject* self, uint32_t* id);
ResultCode JpegEncoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
// Slot 5: 0x2001 source tables, 0x2002 input format (also before Open: 83-86,
// 35 and 20 stay, others become 86 in the caller's word), 0x2101 quality,
// 0x2102 header bytes; the others need an open session (5 before Open).
ResultCode JpegEncoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size);
ResultCode JpegEncoderComp_WriteRows(ComponentObject* self, const uint8_t* const* planes, const int32_t* strides,
                                     int32_t* count);

// ---- transformer 0x81001801 --------------------------------------------------
// Kinds of a RegionBuffer.
enum : int32_t {
  kRegionRows = 1,    // interleaved 24-bit B,G,R rows (8-bit for grey): stride, data
  kRegionPlanes = 2,  // planar YCbCr at the picture's sampling: planeStrides, planes
  kRegionBlocks = 3,  // quantised DCT coefficients, MCU rows of whole MCUs: stride, data
};

// The argument of the transformer's region slots, laid out as the
// transformer's QueryLayout describes it. Every stride is in bytes; a
// coefficient buffer's stride is a whole number of MCUs (blocks per MCU x
// 128 bytes each).
struct RegionBuffer {
  int32_t kind;
  int32_t width, height;  // pixels
  int32_t stride;         // kinds 1 and 3
  void* data;             // kinds 1 and 3
  int32_t planeStrides[3];  // kind 2
  uint8_t* planes[3];       // kind 2
};

// Words of QueryLayout's values array: [0] the kind asked for; kinds 1
// and 3 fill [1] width, [2] height, [3] stride; kind 2 fills per plane i
// [1 + i] width, [5 + i] height, [9 + i] stride.
inline constexpr int32_t kRegionLayoutWords = 12;

// Quality of the region encoder (EncodeRegion, TransformBlocks).
inline constexpr int32_t kTransformRegionQuality = 80;

ResultCode JpegTransformComp_Create(ComponentManager* manager, ComponentObject** object);
// Slot 0: argument is a TransformOpenParams; opens the source decoder with
// the memory limit as its index budget. Opened once (1 the second time).
ResultCode JpegTransformComp_Open(ComponentObject* self, void* params);
// Slot 1: finishes the region encoder when it was started, closes the
// decoder, frees the object; the result of finishing (0 unless the
// output could not be written).
ResultCode JpegTransformComp_Release(ComponentObject* self);
ResultCode JpegTransformComp_GetComponentId(ComponentObject* self, uint32_t* id);
// Slot 4: 0x1002 source format, 0x1003 scaled size, 0x1005 progress,
// 0x1006 MCU size, 0x1007 size check off, 0x1008 and 0x1009 answer 1;
// 0x1001 and 0x1004 are set-only (3); other ids or a wrong size 2.
ResultCode JpegTransformComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
// Slot 5: 0x1001 header bytes (kept by reference), 0x1002 output format
// (corrected in the caller's word), 0x1003 target size of the region
// encoder, 0x1004 decoder scale (the accepted pair written back), 0x1005
// progress, 0x1007 size check off.
ResultCode JpegTransformComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size);
// Slot 6: the whole picture transformed by an Orientation code (outside
// 1-7: a copy) into the output stream. With the size check on, a code that
// would trim partial edge MCUs answers 3 and writes nothing. 5 before Open
// or once the region encoder has been started.
ResultCode JpegTransformComp_TransformImage(ComponentObject* self, int32_t orientation);
// Slot 7: coefficient buffers (kind 3) only, else 3; the destination gets
// the transformed region and its width, height and stride.
ResultCode JpegTransformComp_TransformBlocks(ComponentObject* self, RegionBuffer* source, RegionBuffer* destination,
                                             int32_t orientation);
// Slot 8: lossless crop to the rectangle (in the decoder's scaled pixels,
// aligned to the block grid); an empty aligned rectangle writes nothing.
ResultCode JpegTransformComp_CopyRegion(ComponentObject* self, const Rect* rect);
ResultCode JpegTransformComp_QueryLayout(ComponentObject* self, const Rect* rect, int32_t* values);
ResultCode JpegTransformComp_DecodeRegion(ComponentObject* self, const Rect* rect, RegionBuffer* buffer);
// Slot 11: `rows` rows (or MCU rows' worth of blocks) of the buffer to the
// region encoder, which is started on the first call.
ResultCode JpegTransformComp_EncodeRegion(ComponentObject* self, RegionBuffer* buffer, int32_t rows);
// The engines' progress relay, as JpegDecoderComp_OnProgress.
int32_t JpegTransformComp_OnProgress(int32_t done, int32_t total, void* user);
