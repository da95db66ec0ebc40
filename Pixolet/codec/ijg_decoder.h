// IjgDecoderComp: the libjpeg-backed JPEG decoder component 0x81001002
// (decoder, SUB_TYPE 2, PRIORITY 3). Its slots drive a LibjpegDecoder
// (libjpeg_dec.h): rows of 8-bit grey (format 20) or B,G,R (35), any
// number per call, fitted into an output box when one is set.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// The creator (ComponentCreateFn): 2 for NULL arguments, 4 without memory.
ResultCode IjgDecoderComp_Create(ComponentManager* manager, ComponentObject** object);

// Slot 0: argument is the input Stream, read from its current position. A
// failure (the probe's, or 1 from libjpeg) puts the stream back.
ResultCode IjgDecoderComp_Open(ComponentObject* self, void* stream);
// Slot 1: 0 when every row was read (or the decoder was never opened), 1
// otherwise; the object is freed in every case.
ResultCode IjgDecoderComp_Release(ComponentObject* self);
ResultCode IjgDecoderComp_GetComponentId(ComponentObject* self, uint32_t* id);
ResultCode IjgDecoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
// 0x1007 {width, height}: the box the output must fit (enlarged only with
// 0x1502 set); the size chosen is written back.
ResultCode IjgDecoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size);
// Slot 6: up to *count rows into planes[0] at the four-byte-aligned
// stride of the output width (strides is not read).
ResultCode IjgDecoderComp_ReadRows(ComponentObject* self, uint8_t* const* planes, const int32_t* strides,
                                   int32_t* firstRow, int32_t* count);
