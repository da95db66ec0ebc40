// CodecSession: one decoder or encoder component read or written in the
// PixelFormat its user wants. The session picks the component by file type
// and PRIORITY (or takes a given id), keeps a line buffer in the
// component's format, and converts each batch of rows through a
// PixelConverter. Components that deliver or take the whole region in one
// call (row mode 4) are handled in one step, the others row by row; from
// the second frame of a multi-frame picture on, rows are drawn as an
// overlay. A session belongs to one thread.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/file_type.h"
#include "Pixolet/codec/pixel_converter.h"

// Session property ids on top of the component's CodecPropertyIds.
enum : uint32_t {
  kSessionPropFormat = 3,       // 4 bytes: the session's PixelFormat
  kSessionPropOverlayMode = 4,  // 1 byte: the row converter's mode byte
};

// A line buffer beyond this many bytes is freed after each read.
inline constexpr int32_t kSessionLineBufferKeepBytes = 32768;
// Palettes hold 256 entries of 4 bytes, whatever count the component says.
inline constexpr int32_t kSessionPaletteEntries = 256;

// Allocated with the allocator of manager property 0x80000001, zero-filled.
struct CodecSession {
  ComponentManager* manager;
  ComponentObject* component;
  int32_t decoder;  // 1 decoder, 0 encoder
  PixelFormat sessionFormat;    // what the user reads or writes
  PixelFormat componentFormat;  // what the component delivers or takes
  ConverterOptions options;     // zero
  PixelFormatDesc sessionDesc;
  PixelFormatDesc componentDesc;
  PixelConverter* converter;  // NULL while the two formats are equal
  void* allocator;
  // Line buffer in the component's format: planes[i] at i x rows x stride.
  uint8_t* lineBuffer;
  uint8_t* planes[3];
  int32_t strides[3];
  int32_t lineCapacity;  // bytes
  int32_t componentPlanes;
  int32_t sessionPlanes;
  int32_t regionWidth;
  int32_t regionHeight;
  int32_t wholeRegion;  // the component answered row mode 4
  int32_t layoutValid;
  uint8_t* palette;  // kSessionPaletteEntries entries; NULL without one
  int32_t paletteCount;  // entries in use, 1 ... 256
  uint8_t* transparencyPalette;  // the second palette (transparency record), 256 entries
  int32_t transparentIndex;
  int32_t transparent;  // the transparency record's flag word
  uint16_t transparencyValues[2];  // bytes 4 and 6 of the transparency record
  uint8_t overlayMode;
  uint32_t masks[3];  // red, green, blue
  int32_t multiFrame;
  int32_t frameCounter;
  int32_t converterPrepared;  // masks and palette handed to the current converter
  int32_t encodedRows;  // rows taken by an encoder so far (row of the next write)
};

// componentId 0: the decoders of the stream's file type (from its first
// bytes, at the current position) are tried best first until one opens.
// Another id: only that one. 3 for a file type without codec components;
// 2 when there was no candidate; else the last Open's result.
ResultCode CodecSession_OpenDecoder(ComponentManager* manager, Stream* stream, uint32_t componentId,
                                    CodecSession** session);
// componentId 0: the best encoder of fileType (3 when there is none). The
// params' format word receives the format the component accepted.
ResultCode CodecSession_OpenEncoder(ComponentManager* manager, EncoderOpenParams* params, FileType fileType,
                                    uint32_t componentId, CodecSession** session);
// 2 for a NULL session or buffer or a size of 3 or less. 3 is the session
// format; palette (0x1302) and transparency (0x1305) answers also refresh
// the session's palettes; 0x1202 on a decoder session sets the masks; the
// rest is the component's answer.
ResultCode CodecSession_GetProperty(CodecSession* session, uint32_t id, void* buffer, int32_t size);
// 3 (decoders only): the session format, with a converter from the
// component format when they differ (3 when none can be made); 4 (size 1):
// the overlay mode; the rest goes to the component. 2 for a NULL session
// or a size of 0 or less; 5 without a component. A failed format change
// leaves the session as it was. Components may write a corrected value
// back into data (0x1007, 0x2002).
ResultCode CodecSession_SetProperty(CodecSession* session, uint32_t id, void* data, int32_t size);
// As the component's ReadRows slot, in the session format: *count rows
// wanted, *firstRow and *count of the rows delivered.
ResultCode CodecSession_ReadRows(CodecSession* session, uint8_t* const* planes, const int32_t* strides,
                                 int32_t* firstRow, int32_t* count);
// As the component's WriteRows slot, in the session format.
ResultCode CodecSession_WriteRows(CodecSession* session, const uint8_t* const* planes, const int32_t* strides,
                                  int32_t* count);
// Lays out the line buffer for `rows` rows of the component's format (a
// whole-region component: for its whole region); 4 without memory.
ResultCode CodecSession_LayoutLines(CodecSession* session, int32_t rows);
// Releases the component, the converter, the line buffer, both palettes
// and the record. An encoder session answers the component's Release (it
// finishes the file, so a failed last write shows); a decoder session 0
// (its component may not have been read to the end). 2 for NULL.
ResultCode CodecSession_Destroy(CodecSession* session);
