// The door between pictures in memory and encoded files: creating Images
// (one colour, or from a caller's pixels), reading their rows, decoding a
// Stream into an Image through a decoder component (a DeferredImage when
// the decoder decodes regions on demand, else a TiledImage decoded at
// once) and encoding an Image into a Stream through an encoder component.
// Decoders and encoders are found through the ComponentManager of the
// images' BlockPool (BlockPool_SetRegistry, block_pool.h).
//
// Images hold grey bytes (format 20) at 8 bits and B, G, R bytes (35) at
// 24 bits; rows that leave this module are top-down.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec_session.h"
#include "Pixolet/codec/file_type_sniff.h"
#include "Pixolet/imaging/block_pool.h"
#include "Pixolet/imaging/imaging.h"
#include "Pixolet/imaging/progress.h"
#include "Pixolet/imaging/tiled_image.h"

// Quality and exactness of Image_Save.
inline constexpr int32_t kImageSaveQuality = 94;
// Tile side of decoded pictures when the caller gives none.
inline constexpr int32_t kImageDecodeTileSize = 128;

// ---- Creation and access ---------------------------------------------------

// A TiledImage with blocks, every tile filled with the colour word.
// *image stays NULL on any failure (the creation's, or the fill's).
ResultCode Image_CreateFilled(BlockPool* pool, int32_t width, int32_t height, int32_t bitsPerPixel, int32_t resolution,
                              ColorWord colour, int32_t tileSize, Image* image);
// Size and depth of either kind (a DeferredImage's current size); each out
// may be NULL. 2 for NULL.
ResultCode Image_GetSize(Image image, int32_t* width, int32_t* height, int32_t* bitsPerPixel);
// A one-tile TiledImage (side max(width, height)) copied from a caller's
// buffer of formats 20, 34, 35, 36 or 38 (else 3); stride is the byte
// distance of the buffer's rows, topDown 0 puts its first row at the
// bottom. 2 for NULL arguments, a side outside 1 ... 65535 or a stride
// smaller than one row. A failure after the image was made leaves it in
// *image for the caller to destroy.
ResultCode Image_CreateFromPixels(BlockPool* pool, const uint8_t* pixels, int32_t width, int32_t height,
                                  PixelFormat pixelFormat, int32_t stride, int32_t topDown, Image* image);
// count pixels of 34, 36, 37, 38 or 39 into B, G, R bytes; answers the
// source after the last pixel read (unchanged for another format).
const uint8_t* Image_RowToBgr24(const uint8_t* source, uint8_t* destination, PixelFormat pixelFormat, int32_t count);
// Rows top-down from row *y into rowBuffers (one buffer, or three planes):
// a TiledImage in its own format; an untouched DeferredImage straight from
// its decoder in pixelFormat (*y and *rowsRead as the decoder reports);
// any other DeferredImage rendered in its own format (20, or 34/35 for 24
// bits, else 3), *y and *rowsRead unchanged. 2 for NULL arguments or a
// first row outside the picture.
ResultCode Image_ReadRows(Image image, uint8_t* const* rowBuffers, PixelFormat pixelFormat, int32_t count, int32_t* y,
                          int32_t* rowsRead);
// *rowsRead = min(count, height - *y) rows into a buffer of the image's
// BlockPool_Stride; 2 for NULL arguments or *y outside the picture.
ResultCode TiledImage_ReadRows(TiledImage* image, uint8_t* buffer, int32_t count, const int32_t* y, int32_t* rowsRead);
// The row strides of each plane of a format for width pixels; strides are
// left alone for other formats. Answers width.
int32_t PixelFormat_PlaneStrides(int32_t width, int32_t* strides, PixelFormat pixelFormat);

// ---- Decoding --------------------------------------------------------------

// FileType_Sniff, then Image_Decode at 24 bits.
ResultCode Image_Load(BlockPool* pool, Stream* stream, int32_t* width, int32_t* height, int32_t tileSize,
                      ImageProgress progressFn, void* progressUser, Image* image);
// *width x *height: the size asked for on entry (not positive: any), the
// image's on success. A region decoder gives a DeferredImage that keeps
// the stream (it must stay open while the image lives); otherwise every
// row is decoded into a new TiledImage. *image is NULL on any failure.
ResultCode Image_Decode(BlockPool* pool, Stream* stream, FileType fileType, int32_t* width, int32_t* height,
                        int32_t tileSize, int32_t bitsPerPixel, ImageProgress progressFn, void* progressUser,
                        Image* image);
// Fills every tile of a fresh TiledImage from an open decoder session.
// header is the decoder's BITMAPINFOHEADER (its bit count and compression
// matter for BMP bit fields). 6 when the working arrays cannot be had.
ResultCode TiledImage_Decode(TiledImage* image, CodecSession* session, FileType fileType,
                             const BITMAPINFOHEADER* header, ImageProgress progressFn, void* progressUser);

// ---- Encoding --------------------------------------------------------------

// Rewinds the stream (0x1005), then Image_SaveToStream at quality 94, exact.
ResultCode Image_Save(Image image, Stream* stream, FileType fileType, ImageProgress progressFn, void* progressUser);
// Encodes with the best encoder of the file type. JPEG tries
// Image_SaveJpeg first; a DeferredImage is materialised (progress
// 0 ... 50). 2 for NULL; 3 for depths other than 8 and 24.
ResultCode Image_SaveToStream(Image image, Stream* stream, FileType fileType, int32_t quality, int32_t exact,
                              ImageProgress progressFn, void* progressUser);
// JPEG of either kind; an uncropped, unscaled DeferredImage is first
// recoded losslessly from its source. 2 for NULL.
ResultCode Image_SaveJpeg(Image image, Stream* stream, int32_t quality, int32_t exact, ImageProgress progressFn,
                          void* progressUser);
// info = {file type, width, height, bits} of the JPEG thumbnail in the
// stream's EXIF: 0 with info untouched for a stream that is not JPEG; 3
// without a thumbnail.
ResultCode Exif_GetThumbnailSize(Stream* stream, BlockPool* pool, int32_t* info);
