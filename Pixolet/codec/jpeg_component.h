// The library's own baseline JPEG codec behind the CodecComponent
// interface: the decoder 0x81001102, which decodes an MCU-aligned region at
// scale 1, 1/2, 1/4 or 1/8 into planar YCbCr in one ReadRows call, and the
// encoder 0x81002102, which writes rows or planes through a JpegEncSession.
// Both are registered with SUB_TYPE 2 and PRIORITY 3.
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
