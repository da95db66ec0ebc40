/*
 * Carries a picture from stored parameters to a finished stream through one begun flag. While the
 * flag is 0 the setters may change the record; JpegEnc_Begin turns the parameters into a running
 * encoder, writes the headers and sets it. Writing rows begins the session on demand, so an
 * explicit JpegEnc_Begin is optional. Header bytes and source tables are kept as pointers only and
 * are read in JpegEnc_Begin, so they must stay alive until then. Encoder codes pass through
 * JpegCodec_MapResult on the way out.
 */
#include "Pixolet/codec/jpeg_enc_session.h"

#include "Pixolet/codec/jpeg_mem.h"
#include "Pixolet/framework/plat_alloc.h"

namespace {

struct FormatLayout {
  PixelFormat format;
  int32_t layout;
};

const FormatLayout kFormatLayouts[] = {
    {kPixelFormatYCbCr440, kChroma440},
    {kPixelFormatYCbCr422, kChroma422},
    {kPixelFormatYCbCr444, kChroma444},
    {kPixelFormatYCbCr420, kChroma420},
};

// Formats missing from the table, among them BGR and grey, get 4:2:0. For grey the value has no
// effect on sampling, since JpegEnc_SetSampling tests the colour type first.
int32_t LayoutOf(PixelFormat format) {
  for (const FormatLayout& entry : kFormatLayouts)
    if (entry.format == format) return entry.layout;
  return kChroma420;
}

int32_t ColorTypeOf(PixelFormat format) { return format == kPixelFormatGrey8 ? kJpegColorGrey : kJpegColorYcc; }

// The range test relies on the four YCbCr formats having consecutive values, with 440 lowest and
// 420 highest.
bool Kept(PixelFormat format) {
  return (format >= kPixelFormatYCbCr440 && format <= kPixelFormatYCbCr420) || format == kPixelFormatBgr24 ||
         format == kPixelFormatGrey8;
}

ResultCode SetWhileOpen(JpegEncSession* session) {
  return !session || session->begun ? kResultBadArgument : kResultOk;
}

}  // namespace

ResultCode JpegEnc_CreateSession(Stream* stream, int32_t width, int32_t height, PixelFormat format,
                                 int32_t xPixelsPerMetre, int32_t yPixelsPerMetre, JpegEncSession** session) {
  if (!session) return kResultBadArgument;
  *session = nullptr;
  // Only a size of 0 is refused here; a negative one is refused by JpegEnc_Begin.
  if (!stream || width == 0 || height == 0) return kResultBadArgument;
  auto* record = static_cast<JpegEncSession*>(Plat_Alloc(nullptr, sizeof(JpegEncSession)));
  if (!record) return kResultNoMemory;
  // The zero fill supplies the defaults that are not assigned below: begun 0, no header bytes, no
  // source tables and a zeroed encoder.
  JpegMem_Fill(record, 0, sizeof(JpegEncSession));
  record->stream = stream;
  record->width = width;
  record->height = height;
  record->format = format;
  record->layout = LayoutOf(format);
  record->quality = kJpegSessionQuality;
  record->xPixelsPerMetre = xPixelsPerMetre;
  record->yPixelsPerMetre = yPixelsPerMetre;
  *session = record;
  return kResultOk;
}

ResultCode JpegEnc_SetAppData(JpegEncSession* session, const uint8_t* bytes, int32_t length) {
  if (const ResultCode result = SetWhileOpen(session)) return result;
  session->header = bytes;
  session->headerLength = length;
  return kResultOk;
}

ResultCode JpegEnc_SetQuality(JpegEncSession* session, int32_t quality) {
  if (const ResultCode result = SetWhileOpen(session)) return result;
  session->quality = quality;
  return kResultOk;
}

ResultCode JpegEnc_SetSourceTables(JpegEncSession* session, const JpegTableGroup* tables) {
  if (const ResultCode result = SetWhileOpen(session)) return result;
  session->sourceTables = tables;
  return kResultOk;
}

ResultCode JpegEnc_NormalizeFormat(JpegEncSession*, PixelFormat* format) {
  if (!format) return kResultBadArgument;
  if (!Kept(*format)) *format = kPixelFormatYCbCr420;
  return kResultOk;
}

// Safe to call repeatedly: once begun, it answers kResultOk before the seek, which would otherwise
// move the stream back over data already written.
ResultCode JpegEnc_Begin(JpegEncSession* session) {
  if (!session || !session->stream || session->width <= 0 || session->height <= 0) return kResultBadArgument;
  if (session->layout == 0 && session->format == 0) return kResultBadArgument;
  if (session->begun) return kResultOk;
  if (Stream_Seek(session->stream, kSeekBegin, 0) != 0) return kResultSeekFailed;
  if (session->layout == kChromaGrey) session->layout = kChroma420;
  const JpegOutputOptions noCache = {};
  int32_t result = JpegEnc_Start(&session->encoder, session->stream, &noCache, kJpegSessionExpectedSize,
                                 session->width, session->height, ColorTypeOf(session->format), session->layout,
                                 session->quality, 0);
  if (result != kJpegOk) return JpegCodec_MapResult(result);
  if (session->sourceTables) {
    // The copy sits between start and header: the encoder must exist to receive the tables, and
    // JpegEnc_WriteHeader must come after them so that the file states the tables the coding uses.
    result = JpegEnc_CopyTables(&session->encoder, session->sourceTables);
    if (result != kJpegOk) return JpegCodec_MapResult(result);
  }
  result = JpegEnc_WriteHeader(&session->encoder, session->header, session->headerLength);
  if (result != kJpegOk) {
    // begun is still 0 on this path, so the started encoder is finished here before the error is
    // returned.
    JpegEnc_Finish(&session->encoder);
    return JpegCodec_MapResult(result);
  }
  session->begun = 1;
  return kResultOk;
}

ResultCode JpegEnc_SessionWriteRows(JpegEncSession* session, const uint8_t* const* planes, int32_t width,
                                    int32_t rows, const int32_t* strides) {
  if (!session || !planes || !strides) return kResultBadArgument;
  // The first write starts the encoder; if that fails, no rows are passed on and the begin error
  // is returned.
  if (!session->begun)
    if (const ResultCode result = JpegEnc_Begin(session)) return result;
  const int32_t result = session->format == kPixelFormatBgr24
                             ? JpegEnc_WriteRows(&session->encoder, planes[0], width, rows, strides[0])
                             : JpegEnc_WritePlanes(&session->encoder, planes, width, rows, strides);
  return JpegCodec_MapResult(result);
}

void JpegEnc_DestroySession(JpegEncSession* session) {
  if (!session) return;
  // The encoder is embedded in the record, so it has to be finished before the memory is freed.
  JpegEnc_Finish(&session->encoder);
  Plat_Free(nullptr, session);
}
