/*
 * Connects libjpeg's buffered input and output to a Stream. The two Set functions install managers
 * whose callbacks libjpeg then runs by itself: output collects in a buffer that is written when
 * full and once more at termination, and input is read a buffer at a time. Both sides share their
 * position with libjpeg through the next-byte pointer and the byte count in the base record, which
 * must always be changed together. Errors leave through ERREXIT, which does not return, so the
 * callbacks have no failure results.
 */
#include "Pixolet/codec/ijg_stream.h"

#include <jerror.h>

#include "Pixolet/framework/plat_string.h"

namespace {

// The libjpeg fields come first so that cinfo->dest / cinfo->src can be
// cast back to the manager.
struct StreamDestination {
  jpeg_destination_mgr base;
  Stream* stream;
  JOCTET* buffer;
};

struct StreamSource {
  jpeg_source_mgr base;
  Stream* stream;
  JOCTET* buffer;
  boolean startOfFile;  // nothing has been read yet
};

// The marker bytes of the fake EOI handed out once the stream has ended.
constexpr JOCTET kFakeEoi[2] = {0xFF, JPEG_EOI};

StreamDestination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<StreamDestination*>(cinfo->dest); }
StreamSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<StreamSource*>(cinfo->src); }

// A count of 0 is normal here, when termination finds an empty buffer. A short write counts as a
// failure, because the missing bytes would leave a hole in the file.
void WriteAll(j_compress_ptr cinfo, const JOCTET* bytes, int32_t count) {
  if (count <= 0) return;
  if (Stream_Write(DestinationOf(cinfo)->stream, bytes, count) != count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = DestinationOf(cinfo);
  // Runs when compression starts. The image pool is emptied when the image is finished or aborted,
  // so each image needs a new buffer, while the manager itself stays in the permanent pool.
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kIjgStreamBufferBytes));
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = kIjgStreamBufferBytes;
}

// libjpeg calls this only with the whole buffer full, whatever
// next_output_byte says.
boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  StreamDestination* dest = DestinationOf(cinfo);
  WriteAll(cinfo, dest->buffer, kIjgStreamBufferBytes);
  dest->base.next_output_byte = dest->buffer;
  dest->base.free_in_buffer = kIjgStreamBufferBytes;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  StreamDestination* dest = DestinationOf(cinfo);
  // The used part is the buffer size less what is free: with 3996 bytes free, 100 are written.
  WriteAll(cinfo, dest->buffer, kIjgStreamBufferBytes - static_cast<int32_t>(dest->base.free_in_buffer));
  // A flush that fails, or a stream that lost its position, means the file
  // on disk is not what was written.
  if (Stream_Flush(dest->stream) == 0) ERREXIT(cinfo, JERR_FILE_WRITE);
  if (Stream_Tell(dest->stream) == -1) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitSource(j_decompress_ptr cinfo) { SourceOf(cinfo)->startOfFile = TRUE; }

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  StreamSource* src = SourceOf(cinfo);
  int32_t got = Stream_Read(src->stream, src->buffer, kIjgStreamBufferBytes);
  // An empty stream is an error, but one that ends later gets a warning and a made-up end marker,
  // so the decoder stops in an orderly way. Each further call supplies the same two bytes again.
  if (got <= 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    Plat_MemCpy(src->buffer, kFakeEoi, sizeof(kFakeEoi));
    got = static_cast<int32_t>(sizeof(kFakeEoi));
  }
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = static_cast<size_t>(got);
  src->startOfFile = FALSE;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* base = cinfo->src;
  size_t left = static_cast<size_t>(count);
  // Skips across as many buffers as needed. With 1000 bytes buffered and 1500 to skip, 500 remain
  // after the first round; a refill of 4096 then leaves 3596 unread. Past the end of the stream
  // each refill still gives two bytes, so the loop ends.
  while (left > base->bytes_in_buffer) {
    left -= base->bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  base->next_input_byte += left;
  base->bytes_in_buffer -= left;
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void IjgStream_SetDestination(j_compress_ptr cinfo, Stream* stream) {
  StreamDestination* dest = static_cast<StreamDestination*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
  dest->base.init_destination = InitDestination;
  dest->base.empty_output_buffer = EmptyOutputBuffer;
  dest->base.term_destination = TermDestination;
  dest->base.next_output_byte = nullptr;
  dest->base.free_in_buffer = 0;
  dest->stream = stream;
  dest->buffer = nullptr;
  cinfo->dest = &dest->base;
}

void IjgStream_WriteRaw(j_compress_ptr cinfo, const uint8_t* bytes, int32_t length) {
  jpeg_destination_mgr* base = cinfo->dest;
  while (length > 0) {
    if (base->free_in_buffer == 0) (*base->empty_output_buffer)(cinfo);
    // Takes what fits: with only the two SOI bytes in the buffer, 10000 bytes go in as pieces of
    // 4094, 4096 and 1810.
    size_t piece = base->free_in_buffer < static_cast<size_t>(length) ? base->free_in_buffer
                                                                      : static_cast<size_t>(length);
    Plat_MemCpy(base->next_output_byte, bytes, piece);
    base->next_output_byte += piece;
    base->free_in_buffer -= piece;
    bytes += piece;
    length -= static_cast<int32_t>(piece);
  }
}

void IjgStream_SetSource(j_decompress_ptr cinfo, Stream* stream) {
  j_common_ptr common = reinterpret_cast<j_common_ptr>(cinfo);
  StreamSource* src =
      static_cast<StreamSource*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(StreamSource)));
  src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(common, JPOOL_PERMANENT, kIjgStreamBufferBytes));
  src->stream = stream;
  src->startOfFile = TRUE;
  src->base.init_source = InitSource;
  src->base.fill_input_buffer = FillInputBuffer;
  src->base.skip_input_data = SkipInputData;
  src->base.resync_to_restart = jpeg_resync_to_restart;
  src->base.term_source = TermSource;
  // A count of 0 makes libjpeg call FillInputBuffer before it reads its first byte, so the NULL
  // pointer is never followed.
  src->base.bytes_in_buffer = 0;
  src->base.next_input_byte = nullptr;
  cinfo->src = &src->base;
}
