// The video encoders: RGB565 or UYVY frames of the camera in, MPEG-4 (for
// ".mp4") or H.263 (for ".3gp") out. The output pin's VIDEOINFOHEADER
// carries the bit rate and frame time to encode with, followed by the
// codec's data once the encoder is open.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "platform/dshow/media/codec_filter.h"

namespace media {

class CVideoEncoder : public CCodecFilter {
 public:
  CVideoEncoder(LPUNKNOWN outer, REFCLSID classId, AVCodecID codec, const GUID& subtype);
  ~CVideoEncoder() override;
  static CUnknown* CreateMpeg4(LPUNKNOWN outer, HRESULT* phr);
  static CUnknown* CreateH263(LPUNKNOWN outer, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT OutputType(CMediaType* type) override;
  HRESULT SetOutputFormat(const AM_MEDIA_TYPE* type) override;
  ULONG OutputBufferSize() override;
  HRESULT StartCodec() override;
  void StopCodec() override;
  HRESULT Process(IMediaSample* sample) override;

 private:
  // The input frame's size and layout.
  bool InputFrame(LONG* width, LONG* height, bool* uyvy, bool* bottomUp) const;
  HRESULT Encode(const BYTE* pixels, REFERENCE_TIME start);
  HRESULT DeliverPackets();

  const AVCodecID m_codecId;
  const GUID m_subtype;
  DWORD m_dwBitRate = 256000;
  REFERENCE_TIME m_AvgTimePerFrame = 10000000 / 15;
  AVCodecContext* m_pCodec = nullptr;
  SwsContext* m_pScaler = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  int64_t m_lastPts = -1;
};

}  // namespace media
