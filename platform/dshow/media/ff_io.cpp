/*
 * Lets libavformat read and write files through the platform's file handles. DeviceIo wraps a
 * handle in an AVIOContext whose callbacks receive the object as their opaque pointer, so it must
 * not move while the context exists. ClipReader puts a demuxer on top and picks the video stream.
 * The demuxer must be closed before the I/O beneath it.
 */
#include "platform/dshow/media/ff_io.h"

#include "platform/files/files.h"
#include "platform/kernel/kernel.h"
#include "platform/dshow/media.h"

namespace media {

namespace {

constexpr int kBufferBytes = 32768;

}  // namespace

bool DeviceIo::OpenRead(const WCHAR* path) {
  m_hFile = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  return m_hFile != INVALID_HANDLE_VALUE && Open(false);
}

bool DeviceIo::OpenWrite(const WCHAR* path) {
  m_hFile = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  return m_hFile != INVALID_HANDLE_VALUE && Open(true);
}

bool DeviceIo::Open(bool write) {
  // Must come from av_malloc, since libavformat may free or replace the buffer. The context takes
  // it over on success, and it is freed here only if no context was made.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (!buffer) return false;
  m_pContext = avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, this, write ? nullptr : ReadPacket,
                                  write ? WritePacket : nullptr, Seek);
  if (!m_pContext) av_free(buffer);
  return m_pContext != nullptr;
}

void DeviceIo::Close() {
  if (m_pContext) {
    // Must run while the handle is open: buffered output still goes through WritePacket.
    avio_flush(m_pContext);
    // Frees the context's present buffer, which may no longer be the one allocated in Open.
    // Freeing the context does not free it.
    av_freep(&m_pContext->buffer);
    avio_context_free(&m_pContext);
  }
  if (m_hFile && m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
  m_hFile = nullptr;
}

int DeviceIo::ReadPacket(void* opaque, uint8_t* buffer, int size) {
  auto* io = static_cast<DeviceIo*>(opaque);
  DWORD read = 0;
  if (!ReadFile(io->m_hFile, buffer, static_cast<DWORD>(size), &read, nullptr)) return AVERROR(EIO);
  // A successful read of zero bytes means the end of the file, which libavformat expects as an
  // error code and not as 0. Short reads are passed on as they are.
  if (read == 0) return AVERROR_EOF;
  io->m_position += read;
  return static_cast<int>(read);
}

int DeviceIo::WritePacket(void* opaque, uint8_t* buffer, int size) {
  auto* io = static_cast<DeviceIo*>(opaque);
  DWORD written = 0;
  if (!WriteFile(io->m_hFile, buffer, static_cast<DWORD>(size), &written, nullptr) ||
      written != static_cast<DWORD>(size))
    return AVERROR(EIO);
  io->m_position += written;
  // Keeps the furthest point written, since muxers go back to patch headers. After 100 bytes, a
  // seek to 10 and a write of 4, the position is 14 and this stays 100.
  if (io->m_position > io->m_written) io->m_written = io->m_position;
  return size;
}

int64_t DeviceIo::Seek(void* opaque, int64_t offset, int whence) {
  auto* io = static_cast<DeviceIo*>(opaque);
  // A size query must leave the file pointer where it is.
  if (whence & AVSEEK_SIZE) {
    const DWORD size = GetFileSize(io->m_hFile, nullptr);
    return size == INVALID_FILE_SIZE ? -1 : static_cast<int64_t>(size);
  }
  // The force flag is only a hint. Left in, it would defeat the comparisons below.
  whence &= ~AVSEEK_FORCE;
  DWORD method = FILE_BEGIN;
  if (whence == SEEK_CUR) method = FILE_CURRENT;
  if (whence == SEEK_END) method = FILE_END;
  // The move is passed as a signed 32-bit distance, so an offset such as 3000000000 is refused
  // instead of being cut short.
  if (offset < INT32_MIN || offset > INT32_MAX) return -1;
  const DWORD position = SetFilePointer(io->m_hFile, static_cast<LONG>(offset), nullptr, method);
  if (position == INVALID_SET_FILE_POINTER) return -1;
  // Takes the resulting absolute position, which is right for moves from the current point and
  // from the end too.
  io->m_position = position;
  return position;
}

ClipReader::~ClipReader() {
  // Runs before the members are destroyed, so the I/O context is still there while the demuxer
  // closes.
  if (m_pFormat) avformat_close_input(&m_pFormat);
}

bool ClipReader::Open(const WCHAR* path) {
  if (!path || !m_io.OpenRead(path)) return false;
  m_pFormat = avformat_alloc_context();
  if (!m_pFormat) return false;
  m_pFormat->pb = m_io.Context();
  // Tells libavformat that the I/O context belongs to the caller, so closing the demuxer leaves it
  // alone.
  m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Clips are MP4 or 3GP files: only that demuxer reads them, whatever
  // else the bytes might look like.
  const AVInputFormat* clips = av_find_input_format("mp4");
  if (!clips || avformat_open_input(&m_pFormat, nullptr, clips, nullptr) < 0) {
    m_pFormat = nullptr;  // freed by the failed open
    return false;
  }
  // Reads ahead to fill in parameters the header lacks. The packets read are kept and handed out
  // again, so later reading still begins with the first one.
  if (avformat_find_stream_info(m_pFormat, nullptr) < 0) return false;
  m_video = av_find_best_stream(m_pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  return m_video >= 0;
}

const AVCodecParameters* ClipReader::VideoParameters() const {
  return m_video >= 0 ? m_pFormat->streams[m_video]->codecpar : nullptr;
}

DWORD CodecCode(AVCodecID codec, uint32_t tag) {
  switch (codec) {
    case AV_CODEC_ID_MPEG4:
      return MEDIA_CODEC_MPEG4;
    case AV_CODEC_ID_H263:
      return MEDIA_CODEC_H263;
    case AV_CODEC_ID_H264:
      return MEDIA_CODEC_H264;
    default:
      // The container's tag, read as four characters.
      return ((tag & 0xFF) << 24) | ((tag & 0xFF00) << 8) | ((tag >> 8) & 0xFF00) | (tag >> 24);
  }
}

}  // namespace media
