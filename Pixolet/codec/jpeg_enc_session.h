// JpegEncSession: the front end of the library's own JPEG encoder, held by
// the own encoder component. It keeps the parameters (quality, header
// bytes, a decoder's tables to reuse) until the first rows arrive, then
// starts the encoder on the output Stream and passes every batch of rows
// on. Results are ResultCodes.
#pragma once

#include <cstdint>

#include "Pixolet/codec/codec.h"
#include "Pixolet/codec/jpeg_enc_handle.h"

inline constexpr int32_t kJpegSessionQuality = 85;
// Sizes only the optional output cache, which a session leaves off.
inline constexpr int32_t kJpegSessionExpectedSize = 100;

struct JpegEncSession {
  JpegEncoder encoder;
  Stream* stream;  // borrowed
  int32_t width, height;
  int32_t layout;  // ChromaLayout
  PixelFormat format;
  int32_t quality;
  int32_t xPixelsPerMetre, yPixelsPerMetre;  // kept; the JFIF segment states 1 x 1 without units
  const uint8_t* header;  // borrowed header bytes written after SOI in place of JFIF
  int32_t headerLength;
  int32_t begun;
  const JpegTableGroup* sourceTables;  // borrowed, or NULL
};

// 0 with *session; 2 for a NULL stream or out, or a width or height of 0;
// 4 without memory. Nothing is allocated before the arguments pass.
ResultCode JpegEnc_CreateSession(Stream* stream, int32_t width, int32_t height, PixelFormat format,
                                 int32_t xPixelsPerMetre, int32_t yPixelsPerMetre, JpegEncSession** session);
// 0, or 2 once the session has begun (or for a NULL session).
ResultCode JpegEnc_SetAppData(JpegEncSession* session, const uint8_t* bytes, int32_t length);
ResultCode JpegEnc_SetQuality(JpegEncSession* session, int32_t quality);
ResultCode JpegEnc_SetSourceTables(JpegEncSession* session, const JpegTableGroup* tables);
// Keeps 83-86, 35 and 20; any other format becomes 86. 2 for NULL.
ResultCode JpegEnc_NormalizeFormat(JpegEncSession* session, PixelFormat* format);
ResultCode JpegEnc_Begin(JpegEncSession* session);
// Format 35 passes planes[0] and strides[0] as rows; every other format
// passes one plane per component.
ResultCode JpegEnc_SessionWriteRows(JpegEncSession* session, const uint8_t* const* planes, int32_t width,
                                    int32_t rows, const int32_t* strides);
// Finishes the picture (EOI, size patch) and frees the session. A session
// that never began writes nothing.
void JpegEnc_DestroySession(JpegEncSession* session);
