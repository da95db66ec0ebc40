// The audio encoder: 16-bit PCM in, AAC out. The output pin's WAVEFORMATEX
// carries the byte rate to encode at (nAvgBytesPerSec), followed by the
// codec's data once the encoder is open.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <vector>

#include "platform/dshow/media/codec_filter.h"

namespace media {

class CAudioEncoder : public CCodecFilter {
 public:
  explicit CAudioEncoder(LPUNKNOWN outer);
  ~CAudioEncoder() override;
  static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  HRESULT CheckInputType(const CMediaType* type) override;
  HRESULT OutputType(CMediaType* type) override;
  HRESULT SetOutputFormat(const AM_MEDIA_TYPE* type) override;
  ULONG OutputBufferSize() override { return 16384; }
  HRESULT StartCodec() override;
  void StopCodec() override;
  HRESULT Process(IMediaSample* sample) override;

 private:
  const WAVEFORMATEX* InputFormat() const;
  HRESULT EncodeFrame();
  HRESULT DeliverPackets();

  DWORD m_dwAvgBytesPerSec = 1525;
  AVCodecContext* m_pCodec = nullptr;
  AVFrame* m_pFrame = nullptr;
  AVPacket* m_pPacket = nullptr;
  std::vector<float> m_Pending;  // samples waiting for a whole frame, channels interleaved
  int64_t m_nextPts = -1;        // in samples; -1 until the first sample has come
};

}  // namespace media
