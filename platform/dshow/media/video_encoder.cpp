/*
 * Turns raw RGB565 or UYVY frames into MPEG-4 or H.263 packets with FFmpeg. StartCodec opens the
 * encoder from the connected input type and the rate settings left by SetOutputFormat; Process
 * then checks each sample, Encode converts it to YUV 4:2:0 and sends it, and DeliverPackets passes
 * on what comes out. Times are counted in whole frames at a fixed rate inside the encoder and in
 * 100 ns units outside it.
 */
#include "platform/dshow/media/video_encoder.h"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace media {

namespace {

constexpr REFERENCE_TIME kUnits = 10000000;  // 100 ns units per second

// In a subtype GUID made from a FOURCC, the first field is the code itself.
DWORD FourCc(const GUID& subtype) { return subtype.Data1; }

// The picture sizes of baseline H.263 from sub-QCIF to 4CIF; FFmpeg's H.263 encoder refuses sizes
// outside the standard ones.
bool IsH263Size(LONG w, LONG h) {
  return (w == 128 && h == 96) || (w == 176 && h == 144) || (w == 352 && h == 288) || (w == 704 && h == 576);
}

// Null for another format, a short block or a missing one. The result points into the type's own
// block, so it is valid only as long as that block is.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE* type) {
  if (!IsEqualGUID(type->formattype, FORMAT_VideoInfo) || type->cbFormat < sizeof(VIDEOINFOHEADER) || !type->pbFormat)
    return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
}

}  // namespace

CVideoEncoder::CVideoEncoder(LPUNKNOWN outer, REFCLSID classId, AVCodecID codec, const GUID& subtype)
    : CCodecFilter(u"Video encoder", outer, classId), m_codecId(codec), m_subtype(subtype) {}

CVideoEncoder::~CVideoEncoder() { StopCodec(); }

CUnknown* CVideoEncoder::CreateMpeg4(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CVideoEncoder(outer, CLSID_Mpeg4VideoEncoder, AV_CODEC_ID_MPEG4, MEDIASUBTYPE_MP4V);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CUnknown* CVideoEncoder::CreateH263(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CVideoEncoder(outer, CLSID_H263VideoEncoder, AV_CODEC_ID_H263, MEDIASUBTYPE_H263);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

HRESULT CVideoEncoder::CheckInputType(const CMediaType* type) {
  const VIDEOINFOHEADER* info = VideoInfo(type);
  if (!IsEqualGUID(type->majortype, MEDIATYPE_Video) || !info) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB565) && !IsEqualGUID(type->subtype, MEDIASUBTYPE_UYVY))
    return VFW_E_TYPE_NOT_ACCEPTED;
  const LONG w = info->bmiHeader.biWidth;
  const LONG h = std::labs(info->bmiHeader.biHeight);
  // YUV 4:2:0 halves the colour planes both ways, so both sides must be even. The 4096 limit also
  // keeps the size sums in LONG: 4096 * 4096 * 2 + 65536 is 33,619,968.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || (w & 1) || (h & 1)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (m_codecId == AV_CODEC_ID_H263 && !IsH263Size(w, h)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// On false the outputs are left untouched, which OutputBufferSize relies on for its defaults. RGB
// rows run bottom-up when the height is positive; UYVY is taken as top-down whatever the sign.
bool CVideoEncoder::InputFrame(LONG* width, LONG* height, bool* uyvy, bool* bottomUp) const {
  if (!InputConnected()) return false;
  const VIDEOINFOHEADER* info = VideoInfo(&InputType());
  if (!info) return false;
  *width = info->bmiHeader.biWidth;
  *height = std::labs(info->bmiHeader.biHeight);
  *uyvy = IsEqualGUID(InputType().subtype, MEDIASUBTYPE_UYVY);
  *bottomUp = !*uyvy && info->bmiHeader.biHeight > 0;
  return true;
}

HRESULT CVideoEncoder::OutputType(CMediaType* type) {
  LONG w = 0, h = 0;
  bool uyvy = false, bottomUp = false;
  if (!InputFrame(&w, &h, &uyvy, &bottomUp)) return VFW_E_NOT_CONNECTED;
  // Before StartCodec there is no codec data and the format is the bare header. Once the encoder
  // is open its data follows the header, where CMuxWriter::AddStream picks it up.
  const int extra = m_pCodec && m_pCodec->extradata ? m_pCodec->extradata_size : 0;
  std::vector<BYTE> format(sizeof(VIDEOINFOHEADER) + static_cast<size_t>(extra));
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(format.data());
  info->rcSource = {0, 0, w, h};
  info->rcTarget = info->rcSource;
  info->dwBitRate = m_dwBitRate;
  info->AvgTimePerFrame = m_AvgTimePerFrame;
  info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->bmiHeader.biWidth = w;
  info->bmiHeader.biHeight = h;
  info->bmiHeader.biPlanes = 1;
  info->bmiHeader.biBitCount = 24;
  info->bmiHeader.biCompression = FourCc(m_subtype);
  info->bmiHeader.biSizeImage = OutputBufferSize();
  if (extra) std::memcpy(format.data() + sizeof(VIDEOINFOHEADER), m_pCodec->extradata, static_cast<size_t>(extra));
  type->SetType(&MEDIATYPE_Video);
  type->SetSubtype(&m_subtype);
  type->SetFormatType(&FORMAT_VideoInfo);
  type->bFixedSizeSamples = FALSE;
  type->bTemporalCompression = TRUE;
  type->SetSampleSize(0);
  return type->SetFormat(format.data(), static_cast<ULONG>(format.size())) ? S_OK : E_OUTOFMEMORY;
}

HRESULT CVideoEncoder::SetOutputFormat(const AM_MEDIA_TYPE* type) {
  const VIDEOINFOHEADER* info = VideoInfo(type);
  if (!info || !IsEqualGUID(type->subtype, m_subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // kUnits / 60 is 166,666, so a frame time of 100,000 (100 fps) is refused and 333,333 (30 fps)
  // passes. Zero means keep the present value.
  if (info->AvgTimePerFrame < 0 || (info->AvgTimePerFrame > 0 && info->AvgTimePerFrame < kUnits / 60))
    return E_INVALIDARG;
  // An encoder already open keeps its settings; new values count from the next StartCodec.
  if (info->dwBitRate) m_dwBitRate = info->dwBitRate;
  if (info->AvgTimePerFrame) m_AvgTimePerFrame = info->AvgTimePerFrame;
  return S_OK;
}

ULONG CVideoEncoder::OutputBufferSize() {
  LONG w = 176, h = 144;
  bool uyvy = false, bottomUp = false;
  InputFrame(&w, &h, &uyvy, &bottomUp);
  // Two bytes per pixel plus 64 KiB: 176 x 144 gives 50,688 + 65,536 = 116,224. That size is also
  // used when no input is connected.
  return static_cast<ULONG>(w * h * 2 + 65536);
}

// Each failure leaves no codec behind, so Process then answers VFW_E_WRONG_STATE.
HRESULT CVideoEncoder::StartCodec() {
  StopCodec();
  LONG w = 0, h = 0;
  bool uyvy = false, bottomUp = false;
  if (!InputFrame(&w, &h, &uyvy, &bottomUp)) return VFW_E_NOT_CONNECTED;
  const AVCodec* codec = avcodec_find_encoder(m_codecId);
  if (!codec) return E_FAIL;
  m_pCodec = avcodec_alloc_context3(codec);
  if (!m_pCodec) return E_OUTOFMEMORY;
  // Rounds to whole frames per second: 666,666 gives 15 and 333,333 gives 30. A frame time of
  // 30,000,000 would round to 0 and is raised to 1, since fps is a divisor later.
  const int fps = std::max(1, static_cast<int>(std::lround(static_cast<double>(kUnits) / m_AvgTimePerFrame)));
  m_pCodec->width = w;
  m_pCodec->height = h;
  m_pCodec->pix_fmt = AV_PIX_FMT_YUV420P;
  m_pCodec->time_base = {1, fps};
  m_pCodec->framerate = {fps, 1};
  m_pCodec->bit_rate = m_dwBitRate;
  // One second of frames at most between key frames.
  m_pCodec->gop_size = fps;
  // Without B-frames packets leave in display order, as the multiplexer needs.
  m_pCodec->max_b_frames = 0;
  // MP4 keeps the stream's headers apart from its frames; 3GP's H.263
  // has none.
  if (m_codecId == AV_CODEC_ID_MPEG4) m_pCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(m_pCodec, codec, nullptr) < 0) {
    StopCodec();
    return E_FAIL;
  }
  // Width and height stay the same; only the pixel format changes.
  m_pScaler = sws_getContext(w, h, uyvy ? AV_PIX_FMT_UYVY422 : AV_PIX_FMT_RGB565LE, w, h, AV_PIX_FMT_YUV420P,
                             SWS_BILINEAR, nullptr, nullptr, nullptr);
  m_pFrame = av_frame_alloc();
  m_pPacket = av_packet_alloc();
  if (!m_pScaler || !m_pFrame || !m_pPacket) {
    StopCodec();
    return E_OUTOFMEMORY;
  }
  m_pFrame->format = AV_PIX_FMT_YUV420P;
  m_pFrame->width = w;
  m_pFrame->height = h;
  // The buffer's size comes from the format, width and height, so they must be set first.
  if (av_frame_get_buffer(m_pFrame, 0) < 0) {
    StopCodec();
    return E_OUTOFMEMORY;
  }
  // Below every valid frame number, so a first frame at 0 is not taken for a repeat.
  m_lastPts = -1;
  return S_OK;
}

// Works on a partly built encoder and may be called repeatedly: FFmpeg's free calls accept null
// and clear the pointers.
void CVideoEncoder::StopCodec() {
  if (m_pScaler) sws_freeContext(m_pScaler);
  m_pScaler = nullptr;
  av_frame_free(&m_pFrame);
  av_packet_free(&m_pPacket);
  avcodec_free_context(&m_pCodec);
}

HRESULT CVideoEncoder::Process(IMediaSample* sample) {
  if (!m_pCodec) return VFW_E_WRONG_STATE;
  LONG w = 0, h = 0;
  bool uyvy = false, bottomUp = false;
  InputFrame(&w, &h, &uyvy, &bottomUp);
  // Rows are 16 bits per pixel, rounded up to 4 bytes: 176 pixels take 352 bytes. At 144 rows a
  // sample must then hold 50,688 bytes.
  const LONG rowBytes = ((w * 16 + 31) / 32) * 4;
  BYTE* pixels = nullptr;
  if (FAILED(sample->GetPointer(&pixels)) || sample->GetActualDataLength() < rowBytes * h) return E_INVALIDARG;
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(sample->GetTime(&start, &stop))) return S_OK;  // a frame without a time cannot be placed
  return Encode(pixels, start);
}

HRESULT CVideoEncoder::Encode(const BYTE* pixels, REFERENCE_TIME start) {
  LONG w = 0, h = 0;
  bool uyvy = false, bottomUp = false;
  InputFrame(&w, &h, &uyvy, &bottomUp);
  const int fps = m_pCodec->time_base.den;
  // Rounds to the nearest frame number. At 15 fps a start of 700,000 gives 15,500,000 / 10,000,000
  // = 1; one of 900,000 also gives 1 and is dropped below.
  const int64_t pts = (start * fps + kUnits / 2) / kUnits;
  if (pts <= m_lastPts) return S_OK;  // two frames in one frame time: the first one stays
  const int rowBytes = static_cast<int>(((w * 16 + 31) / 32) * 4);
  // Bottom-up rows are read from the last one backwards.
  const uint8_t* source[1] = {bottomUp ? pixels + static_cast<ptrdiff_t>(rowBytes) * (h - 1) : pixels};
  // With 352-byte rows and height 144, a bottom-up source starts 50,336 bytes in and steps back
  // 352 bytes per row.
  const int strides[1] = {bottomUp ? -rowBytes : rowBytes};
  // The encoder may still hold the last picture's buffer; this gives the frame its own copy before
  // it is overwritten.
  if (av_frame_make_writable(m_pFrame) < 0) return E_OUTOFMEMORY;
  sws_scale(m_pScaler, source, strides, 0, static_cast<int>(h), m_pFrame->data, m_pFrame->linesize);
  m_pFrame->pts = pts;
  m_lastPts = pts;
  if (avcodec_send_frame(m_pCodec, m_pFrame) < 0) return E_FAIL;
  return DeliverPackets();
}

HRESULT CVideoEncoder::DeliverPackets() {
  const int fps = m_pCodec->time_base.den;
  for (;;) {
    const int r = avcodec_receive_packet(m_pCodec, m_pPacket);
    // EAGAIN means the encoder wants another frame, so a call that delivers nothing is still a
    // success.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return S_OK;
    if (r < 0) return E_FAIL;
    // Back to 100 ns units: frame 3 at 15 fps starts at 2,000,000. This is the frame's rounded
    // place, not the sample's original time.
    const REFERENCE_TIME start = m_pPacket->pts * kUnits / fps;
    const HRESULT hr = DeliverBytes(m_pPacket->data, m_pPacket->size, start, start + kUnits / fps,
                                    (m_pPacket->flags & AV_PKT_FLAG_KEY) != 0);
    // Released only after delivery, which reads the packet's data, and before the result is
    // checked, so a failure frees it too.
    av_packet_unref(m_pPacket);
    if (FAILED(hr)) return hr;
  }
}

}  // namespace media
