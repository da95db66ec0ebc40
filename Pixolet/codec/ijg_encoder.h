// IjgEncoderComp: the libjpeg-backed JPEG encoder component 0x81002002
// (encoder, SUB_TYPE 2, PRIORITY 3), the encoder the camera session picks
// for photos. Its slots drive a LibjpegEncoder (libjpeg_enc.h).
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"

// The creator (ComponentCreateFn): 2 for NULL arguments, 4 without memory.
ResultCode IjgEncoderComp_Create(ComponentManager* manager, ComponentObject** object);

// Slot 0: argument is an EncoderOpenParams. Rows are 8 or 24 bits (the
// sample bits of the params' format; others 3).
ResultCode IjgEncoderComp_Open(ComponentObject* self, void* params);
// Slot 1: finishes the file (also after fewer rows than the height) and
// frees the object; the finishing result, 0 when never opened.
ResultCode IjgEncoderComp_Release(ComponentObject* self);
ResultCode IjgEncoderComp_GetComponentId(ComponentObject* self, uint32_t* id);
// Slot 4: row mode (2) and the image size; the set-only ids answer 3.
ResultCode IjgEncoderComp_GetProperty(ComponentObject* self, uint32_t id, void* buffer, int32_t size);
// Slot 5: input format 0x2002 (also before Open: 20 and 35 stay, others
// become 35 in the caller's word), quality 0x2101, header bytes 0x2102
// (kept by reference until the first rows). 5 before Open for the others.
ResultCode IjgEncoderComp_SetProperty(ComponentObject* self, uint32_t id, void* data, int32_t size);
// Slot 6: *count rows from planes[0] at the four-byte-aligned stride of
// the width (strides is not read); *count becomes the rows taken.
ResultCode IjgEncoderComp_WriteRows(ComponentObject* self, const uint8_t* const* planes, const int32_t* strides,
                                    int32_t* count);
