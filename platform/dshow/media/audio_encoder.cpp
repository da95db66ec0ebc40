/*
 * Turns 16-bit PCM samples into AAC packets with libavcodec. Process converts the input to floats
 * and queues them in m_Pending, EncodeFrame cuts off one codec frame at a time, and DeliverPackets
 * sends on whatever the encoder has ready. StartCodec has to succeed before Process is called, and
 * StopCodec returns the filter to the state before it. Time is taken from the input once and then
 * counted in samples, so output times follow from the amount of audio encoded.
 */
#include "platform/dshow/media/audio_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace media {

namespace {

constexpr REFERENCE_TIME kUnits = 10000000;

// The result points into the type's own format block, so it is valid only as long as that block
// is. Null covers another format type, a short block and a missing one.
const WAVEFORMATEX* WaveFormat(const AM_MEDIA_TYPE* type) {
  if (!IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) || type->cbFormat < sizeof(WAVEFORMATEX) ||
      !type->pbFormat)
    return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
}

}  // namespace

CAudioEncoder::CAudioEncoder(LPUNKNOWN outer) : CCodecFilter(u"Audio encoder", outer, CLSID_MediaAudioEncoder) {}

CAudioEncoder::~CAudioEncoder() { StopCodec(); }

CUnknown* CAudioEncoder::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CAudioEncoder(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

HRESULT CAudioEncoder::CheckInputType(const CMediaType* type) {
  const WAVEFORMATEX* f = WaveFormat(type);
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Audio) || !IsEqualGUID(type->subtype, MEDIASUBTYPE_PCM) || !f)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const bool ok = f->wFormatTag == WAVE_FORMAT_PCM && f->wBitsPerSample == 16 &&
                  (f->nChannels == 1 || f->nChannels == 2) && f->nSamplesPerSec >= 8000 &&
                  f->nSamplesPerSec <= 48000;
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

const WAVEFORMATEX* CAudioEncoder::InputFormat() const {
  return InputConnected() ? WaveFormat(&InputType()) : nullptr;
}

HRESULT CAudioEncoder::OutputType(CMediaType* type) {
  const WAVEFORMATEX* in = InputFormat();
  if (!in) return VFW_E_NOT_CONNECTED;
  // Before StartCodec there is no codec data and the block is a bare 18-byte WAVEFORMATEX. Two
  // bytes of extradata would make it 20 bytes with cbSize 2, which is how a reader finds them.
  const int extra = m_pCodec && m_pCodec->extradata ? m_pCodec->extradata_size : 0;
  std::vector<BYTE> format(sizeof(WAVEFORMATEX) + static_cast<size_t>(extra));
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_AAC;
  f.nChannels = in->nChannels;
  f.nSamplesPerSec = in->nSamplesPerSec;
  f.nAvgBytesPerSec = m_dwAvgBytesPerSec;
  f.nBlockAlign = 1;
  f.cbSize = static_cast<WORD>(extra);
  std::memcpy(format.data(), &f, sizeof f);
  if (extra) std::memcpy(format.data() + sizeof f, m_pCodec->extradata, static_cast<size_t>(extra));
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_AAC);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->bFixedSizeSamples = FALSE;
  type->SetSampleSize(0);
  return type->SetFormat(format.data(), static_cast<ULONG>(format.size())) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CAudioEncoder::SetOutputFormat(const AM_MEDIA_TYPE* type) {
  const WAVEFORMATEX* f = WaveFormat(type);
  if (!f || !IsEqualGUID(type->subtype, MEDIASUBTYPE_AAC)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Between 8 and 64 kbit/s.
  if (f->nAvgBytesPerSec < 1000 || f->nAvgBytesPerSec > 8000) return E_INVALIDARG;
  // Only the byte rate is taken over; channels and sample rate follow the input. It reaches the
  // encoder at the next StartCodec, where the default of 1525 becomes 12200 bit/s.
  m_dwAvgBytesPerSec = f->nAvgBytesPerSec;
  return S_OK;
}

HRESULT CAudioEncoder::StartCodec() {
  StopCodec();
  const WAVEFORMATEX* in = InputFormat();
  if (!in) return VFW_E_NOT_CONNECTED;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!codec) return E_FAIL;
  m_pCodec = avcodec_alloc_context3(codec);
  if (!m_pCodec) return E_OUTOFMEMORY;
  // Planar float is why Process scales the samples and EncodeFrame splits the channels.
  m_pCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  m_pCodec->sample_rate = static_cast<int>(in->nSamplesPerSec);
  av_channel_layout_default(&m_pCodec->ch_layout, in->nChannels);
  m_pCodec->bit_rate = static_cast<int64_t>(m_dwAvgBytesPerSec) * 8;
  m_pCodec->time_base = {1, m_pCodec->sample_rate};
  // Makes the encoder put its configuration into extradata, where OutputType picks it up. It must
  // be set before avcodec_open2.
  m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
    StopCodec();
    return E_FAIL;
  }
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pFrame || !m_pPacket) {
    StopCodec();
    return E_OUTOFMEMORY;
  }
  m_pFrame->format = m_pCodec->sample_fmt;
  // frame_size is filled in by avcodec_open2, so the frame can be laid out only after the encoder
  // is open.
  m_pFrame->nb_samples = m_pCodec->frame_size;
  m_pFrame->sample_rate = m_pCodec->sample_rate;
  av_channel_layout_copy(&m_pFrame->ch_layout, &m_pCodec->ch_layout);
  if (av_frame_get_buffer(m_pFrame, 0) < 0) {
    StopCodec();
    return E_OUTOFMEMORY;
  }
  m_Pending.clear();
  m_nextPts = -1;
  return S_OK;
}

// Samples short of a whole frame at the end are dropped: a tenth of a
// second at most.
void CAudioEncoder::StopCodec() {
  // These functions accept null and reset the pointers to null, so this works after a partly
  // failed StartCodec and when called twice. A null m_pCodec then makes Process answer
  // VFW_E_WRONG_STATE.
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  avcodec_free_context(&m_pCodec);
  m_Pending.clear();
}

HRESULT CAudioEncoder::Process(IMediaSample* sample) {
  if (!m_pCodec) return VFW_E_WRONG_STATE;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return E_POINTER;
  const LONG bytes = sample->GetActualDataLength();
  // The first sample with a time sets the origin, and samples before it are dropped. At 8000 Hz a
  // start of 5000000 (half a second) becomes sample 4000. Times on later samples are not read.
  if (m_nextPts < 0) {
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) return S_OK;
    m_nextPts = start * m_pCodec->sample_rate / kUnits;
  }
  const auto* pcm = reinterpret_cast<const int16_t*>(data);
  // Dividing by 32768 maps the 16-bit range to -1.0 up to just below 1.0. An odd last byte is
  // ignored.
  for (LONG i = 0; i < bytes / 2; ++i) m_Pending.push_back(pcm[i] / 32768.0f);
  const int channels = m_pCodec->ch_layout.nb_channels;
  const size_t frameValues = static_cast<size_t>(m_pCodec->frame_size) * channels;
  // One input sample may fill no frame or several; the remainder waits in m_Pending for the next
  // call.
  while (m_Pending.size() >= frameValues) {
    const HRESULT hr = EncodeFrame();
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT CAudioEncoder::EncodeFrame() {
  const int channels = m_pCodec->ch_layout.nb_channels;
  const int n = m_pCodec->frame_size;
  // The encoder may still hold a reference to the buffer sent last time; this gives the frame its
  // own buffer in that case, so the audio in use is not overwritten.
  if (av_frame_make_writable(m_pFrame) < 0) return E_OUTOFMEMORY;
  for (int c = 0; c < channels; ++c) {
    auto* plane = reinterpret_cast<float*>(m_pFrame->data[c]);
    // Separates the interleaved values: in stereo, sample 3 of channel 1 comes from index 3 * 2 +
    // 1 = 7.
    for (int i = 0; i < n; ++i) plane[i] = m_Pending[static_cast<size_t>(i) * channels + c];
  }
  m_Pending.erase(m_Pending.begin(), m_Pending.begin() + static_cast<ptrdiff_t>(n) * channels);
  m_pFrame->pts = m_nextPts;
  m_nextPts += n;
  if (avcodec_send_frame(m_pCodec, m_pFrame) < 0) return E_FAIL;
  return DeliverPackets();
}

HRESULT CAudioEncoder::DeliverPackets() {
  const int rate = m_pCodec->sample_rate;
  for (;;) {
    const int r = avcodec_receive_packet(m_pCodec, m_pPacket);
    // EAGAIN only means that the encoder wants more input, so a frame that yields no packet yet is
    // not an error.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
    if (r < 0) return E_FAIL;
    // From samples to 100 ns units: 1024 samples at 16000 Hz last 640000 units, or 64 ms.
    const REFERENCE_TIME start = m_pPacket->pts * kUnits / rate;
    const REFERENCE_TIME stop = (m_pPacket->pts + m_pPacket->duration) * kUnits / rate;
    const HRESULT hr = DeliverBytes(m_pPacket->data, m_pPacket->size, start, stop, true);
    // Released before hr is tested, so a failed delivery does not keep the packet's data.
    av_packet_unref(m_pPacket);
    if (FAILED(hr)) return hr;
  }
}

}  // namespace media
