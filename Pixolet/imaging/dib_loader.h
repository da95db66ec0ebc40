// The DIB loader: decodes a picture file through a decoder component into
// a newly allocated top-down bitmap of a requested format, fitted into a
// requested box. With the built-in components only JPEG files decode
// (through the libjpeg-backed decoder); BMP, GIF, PNG and WBMP need plug-in
// decoders.
//
// Pixels written by the transparency and alpha paths carry an alpha byte
// after the colour bytes (255 opaque, 0 transparent): a 24-bit format then
// takes 4 bytes a pixel, a 16-bit one 3 (the word, then alpha).
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/framework/stream.h"

// Progress of a load; an answer of 0 cancels it.
typedef int32_t (*DibProgressFn)(int32_t percent, void* user, int32_t previousPercent);

// What the loading paths share.
struct DibLoad {
  ComponentObject* decoder;
  void* allocator;  // of the output bitmap: the manager's component allocator
  uint32_t fileType;
  int32_t width;   // of the picture as decoded
  int32_t height;
  int32_t frames;  // decoded in turn over the same output, at least 1
  PixelFormat destinationFormat;
  DibProgressFn progress;
  void* user;
  int32_t lastPercent;
};

// A decoder for the file type (1 BMP, 2 JPEG, 4 GIF, 8 PNG, 32 WBMP), opened
// on the stream: the first of the type's decoders by priority, or the
// second when the first is the library's own JPEG decoder. 1 when none can
// be created or opened (nothing is handed out); 2 for NULL arguments.
ResultCode Dib_OpenDecoder(ComponentManager* manager, Stream* stream, ComponentObject** decoder, uint32_t fileType);
// Sets the box as the decoder's output size (for JPEG after setting
// allow-enlargement to allowEnlarge) and writes the size chosen back.
ResultCode Dib_FitDecoderOutput(ComponentObject* decoder, int32_t* width, int32_t* height, int32_t allowEnlarge,
                                uint32_t fileType);
// The decoder's palette count and its 256 entries (1024 bytes).
ResultCode Dib_GetDecoderPalette(ComponentObject* decoder, uint8_t* palette, int32_t* count);
// Decodes the stream into a new top-down bitmap of destinationFormat (20 or
// 34-39) whose rows are DIB-padded; width and height are the box on entry
// and the picture's size on return. The bitmap comes from the allocator of
// manager property 0x80000001 and belongs to the caller. 0x1008 without a
// stream; 1 without a decoder; the decoder's failures; 3 for a format or
// depth pair that cannot be loaded; 4 when memory fails; 6 when progress
// cancels. On failure *pixels is NULL.
ResultCode Dib_LoadFromStream(ComponentManager* manager, Stream* stream, uint32_t fileType, int32_t* width,
                              int32_t* height, PixelFormat destinationFormat, int32_t* hasAlpha, uint8_t** pixels,
                              DibProgressFn progress, void* user);
// Indexed rows with a transparent index: 32 bits a pixel for 24-bit
// formats (colour bytes, alpha), 24 for 16-bit ones (word, alpha).
ResultCode Dib_LoadTransparentIndexed(DibLoad* load, const uint8_t* palette, int32_t transparentIndex,
                                      uint8_t** pixels);
// 32-bit B, G, R, A rows. keepAlpha (PNG): the alpha byte follows the
// colour; otherwise (BMP) the format's own bytes, rows placed bottom-up.
ResultCode Dib_LoadWithAlpha(DibLoad* load, int32_t keepAlpha, uint8_t** pixels);
