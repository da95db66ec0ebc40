// FFmpeg's containers over files of the device: an AVIOContext that reads
// or writes through the device's file API, so that clips obey the device's
// paths, share modes and read-only folders like every other file.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include <string>

#include "platform/base/types.h"

namespace media {

// A file of the device opened for FFmpeg. Closing frees the context and
// closes the handle.
class DeviceIo {
 public:
  DeviceIo() = default;
  ~DeviceIo() { Close(); }
  DeviceIo(const DeviceIo&) = delete;
  DeviceIo& operator=(const DeviceIo&) = delete;

  // For reading an existing file, or for writing a new one (replacing
  // what is there).
  bool OpenRead(const WCHAR* path);
  bool OpenWrite(const WCHAR* path);
  void Close();
  AVIOContext* Context() const { return m_pContext; }
  // Bytes written so far (the end of the written data).
  int64_t Written() const { return m_written; }

 private:
  bool Open(bool write);
  static int ReadPacket(void* opaque, uint8_t* buffer, int size);
  static int WritePacket(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  HANDLE m_hFile = nullptr;
  AVIOContext* m_pContext = nullptr;
  int64_t m_position = 0;
  int64_t m_written = 0;
};

// The MP4/3GP demuxer over a device file, with its best video stream.
class ClipReader {
 public:
  ~ClipReader();
  bool Open(const WCHAR* path);
  AVFormatContext* Format() const { return m_pFormat; }
  int VideoStream() const { return m_video; }
  const AVCodecParameters* VideoParameters() const;

 private:
  DeviceIo m_io;
  AVFormatContext* m_pFormat = nullptr;
  int m_video = -1;
};

// The code a splitter reports for an FFmpeg codec.
DWORD CodecCode(AVCodecID codec, uint32_t tag);

}  // namespace media
