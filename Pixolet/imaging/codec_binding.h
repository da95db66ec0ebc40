// Codec binding: how the image layer reaches codec components. Decoders
// are found by ComponentType and PRIORITY and wrapped in a CodecSession;
// an existing JPEG is rewritten through the lossless transformer without
// decoding it.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/progress.h"

// Decoder choice word of Codec_OpenDecoder, in and out.
enum : int32_t {
  kDecoderChoiceRows = 1,    // accept a decoder that delivers the picture row by row
  kDecoderChoiceRegion = 2,  // ask for one that decodes regions on demand
};

// Bits of a decoder's property 1 (kCodecPropRowMode) as a capability set.
enum : int32_t {
  kDecoderLevelRows = 3,    // bits 0 and 1: rows
  kDecoderLevelRegion = 4,  // bit 2: regions on demand
};

// Memory the transformer's source decoder may take for its MCU index.
inline constexpr uint32_t kRecodeMemoryLimit = 10240;
// Type of the lossless JPEG transformer.
inline constexpr ComponentType kTransformerTypeJpeg = kMainTypeTransformer | kSubTypeJpeg;

// Opens a decoder of fileType on the stream at its current position: with
// choice bit 1 the first (highest PRIORITY) decoder whose level has bit 2,
// choice becoming 2; else, with bit 0, the first whose level has bit 0 or
// 1, choice becoming 1. Every candidate starts at the entry position and a
// refused one leaves the stream there. A file type without decoders of its
// own searches every decoder. Nothing accepted: the last failure (1 as 3;
// 3 without candidates), *session NULL, choice unchanged. 2 for NULL
// arguments.
ResultCode Codec_OpenDecoder(Stream* stream, FileType fileType, ComponentManager* manager, int32_t* choice,
                             CodecSession** session);
// Width and height (property 2) and bits per pixel (0x1005) of what the
// session will deliver; the non-NULL outputs are written only when both
// succeed, else the first failure. 2 for a NULL session.
ResultCode Codec_GetDecodedInfo(CodecSession* session, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
// The best lossless JPEG transformer's id; 0 when there is none.
uint32_t Codec_FindTransformer(ComponentManager* manager);
// Writes the JPEG of `source` into `destination` through the transformer,
// applying the Orientation transformCode. exact keeps the transformer's
// size check on, so that a transform that would drop partial edge blocks
// is refused (3) before anything is written. A progress answer of 0 stops
// the transformer (6). The source is read from its start and left at the
// position it had on entry in every case. 2 for a NULL stream or when the
// transformer's creator hands out no object.
ResultCode Codec_RecodeJpeg(BlockPool* pool, Stream* source, Stream* destination, int32_t transformCode,
                            int32_t exact, ImageProgress progressFunction, void* progressUser);
