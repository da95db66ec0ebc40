/*
 * Turns a clip file into a DirectShow video type and, later, into one BGR picture. Loading probes
 * the container and records the path and stream type, and only then does the splitter's pin
 * appear. Connecting the decoder compares subtypes, but no compressed data crosses the connection.
 * A grab asks the connected pin for the clip's path, opens the file again and decodes it directly
 * with libavcodec. A clip must therefore be loaded and the pins connected before a grab can
 * succeed.
 */
#include "platform/dshow/media/clip_filters.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <new>
#include <vector>

#include "platform/com/com.h"
#include "platform/dshow/media/ff_io.h"

namespace media {

namespace {

// Bounds both sides of a grab, so w * h stays at or below 16,777,216 and neither that product nor
// the row arithmetic overflows 32 bits.
constexpr DWORD kMaxSide = 4096;

GUID SubtypeOf(AVCodecID codec, uint32_t tag) {
  if (codec == AV_CODEC_ID_MPEG4) return MEDIASUBTYPE_MP4V;
  if (codec == AV_CODEC_ID_H263) return MEDIASUBTYPE_H263;
  if (codec == AV_CODEC_ID_H264) return MEDIASUBTYPE_H264;
  // Only Data1 differs within this family, so a stream tagged 0x31637668 gets that value in Data1
  // and the PCM GUID's remaining fields.
  GUID other = MEDIASUBTYPE_PCM;  // the FOURCC family of GUIDs
  other.Data1 = tag;
  return other;
}

// The clip's first picture as decoded; NULL when there is none.
AVFrame* DecodeFirstFrame(const WCHAR* path) {
  // The reader lives until return, keeping the parameters it lends valid. Open succeeds only when
  // a video stream was found, so they are not null here.
  ClipReader reader;
  if (!reader.Open(path)) return nullptr;
  const AVCodecParameters* par = reader.VideoParameters();
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  bool got = false;
  if (ctx && frame && packet && avcodec_parameters_to_context(ctx, par) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0) {
    bool draining = false;
    // A decoder may hold pictures back for reordering, so one packet need not give one picture.
    // Packets are fed until a picture comes out. At the end of the file a null packet flushes the
    // decoder, and what it still holds is tried.
    while (!got) {
      if (!draining) {
        const int r = av_read_frame(reader.Format(), packet);
        if (r < 0) {
          draining = true;
          avcodec_send_packet(ctx, nullptr);
        } else {
          // Packets of other streams are dropped. The receive below then reports EAGAIN and the
          // loop reads on.
          if (packet->stream_index == reader.VideoStream()) avcodec_send_packet(ctx, packet);
          av_packet_unref(packet);
        }
      }
      const int r = avcodec_receive_frame(ctx, frame);
      if (r == 0) got = true;
      else if (r != AVERROR(EAGAIN) || draining) break;
    }
  }
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  // av_frame_free also sets the pointer to null, which makes the return value null on failure. On
  // success the caller owns the frame. Its data is reference counted and outlives the codec
  // context.
  if (!got) av_frame_free(&frame);
  return frame;
}

}  // namespace

// ---------------------------------------------------------------------------
// Splitter.

CSplitterPin::CSplitterPin(CSplitter* filter, CCritSec* lock)
    : CBaseOutputPin(u"Splitter video", filter, lock, nullptr, u"Video"), m_pSplitter(filter) {}

STDMETHODIMP CSplitterPin::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IClipSource)) return GetInterface(static_cast<IClipSource*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(iid, object);
}

// Only the major type and subtype are compared. A proposal with other dimensions or another format
// block still passes.
HRESULT CSplitterPin::CheckMediaType(const CMediaType* type) {
  return IsEqualGUID(type->majortype, MEDIATYPE_Video) && IsEqualGUID(type->subtype, m_pSplitter->StreamType().subtype)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSplitterPin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = m_pSplitter->StreamType();
  return S_OK;
}

// Raises too small requests to a minimum: an all-zero request becomes one buffer of 65536 bytes
// with alignment 1. Larger requests pass unchanged.
HRESULT CSplitterPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want = *request;
  if (want.cBuffers < 1) want.cBuffers = 1;
  if (want.cbBuffer < 65536) want.cbBuffer = 65536;
  if (want.cbAlign < 1) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES got{};
  return allocator->SetProperties(&want, &got);
}

// Lends a pointer into the splitter's own string. The caller must not free it and must copy it
// while it still holds a reference. The text does not change after a successful load, since a
// second load is refused.
STDMETHODIMP CSplitterPin::GetClipPath(const WCHAR** path) {
  if (!path) return E_POINTER;
  *path = m_pSplitter->Path().c_str();
  return S_OK;
}

CUnknown* CSplitter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CSplitter(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CSplitter::CSplitter(LPUNKNOWN outer)
    : CBaseFilter(u"Media file splitter", outer, &m_Lock, CLSID_MediaFileSplitter), m_Pin(this, &m_Lock) {}

STDMETHODIMP CSplitter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IFileSourceFilter)) return GetInterface(static_cast<IFileSourceFilter*>(this), object);
  if (IsEqualIID(iid, IID_IMediaCodecQuery)) return GetInterface(static_cast<IMediaCodecQuery*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// Probes the file with a local reader, so the file is not kept open between the load and a grab.
// The media type hint is ignored, and the type is built from the container's parameters.
STDMETHODIMP CSplitter::Load(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (m_bLoaded) return E_UNEXPECTED;  // one clip per splitter
  ClipReader reader;
  if (!reader.Open(fileName)) return VFW_E_INVALID_FILE_FORMAT;
  const AVCodecParameters* par = reader.VideoParameters();
  if (par->width <= 0 || par->height <= 0) return VFW_E_INVALID_FILE_FORMAT;
  VIDEOINFOHEADER info{};
  info.rcSource = {0, 0, par->width, par->height};
  info.rcTarget = info.rcSource;
  info.dwBitRate = static_cast<DWORD>(par->bit_rate);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = par->width;
  info.bmiHeader.biHeight = par->height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  const GUID subtype = SubtypeOf(par->codec_id, par->codec_tag);
  // Keeps the header consistent with the subtype: H.264 video carries the subtype's code here even
  // when the container tags it otherwise.
  info.bmiHeader.biCompression = subtype.Data1;
  m_StreamType.SetType(&MEDIATYPE_Video);
  m_StreamType.SetSubtype(&subtype);
  m_StreamType.SetFormatType(&FORMAT_VideoInfo);
  m_StreamType.bTemporalCompression = TRUE;
  if (!m_StreamType.SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info)) return E_OUTOFMEMORY;
  m_Path = fileName;
  // Set last, because the pin count and GetPin depend on it. A load that fails earlier exposes no
  // pin and may be tried again.
  m_bLoaded = true;
  // The pin count has gone from 0 to 1, so enumerators created before the load must learn that
  // they are out of date.
  IncrementPinVersion();
  return S_OK;
}

STDMETHODIMP CSplitter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_Lock);
  *fileName = nullptr;
  if (!m_bLoaded) return E_FAIL;
  // Includes the terminator: a path of 10 characters needs 22 bytes. The caller releases the copy
  // with CoTaskMemFree.
  const size_t bytes = (m_Path.size() + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, m_Path.c_str(), bytes);
  if (type) CopyMediaType(type, &m_StreamType);
  return S_OK;
}

// Works on any path, loaded or not. It uses no member state and therefore takes no lock.
STDMETHODIMP CSplitter::GetVideoCodec(LPCWSTR path, DWORD* code) {
  if (!path || !code) return E_POINTER;
  ClipReader reader;
  if (!reader.Open(path)) return E_FAIL;
  const AVCodecParameters* par = reader.VideoParameters();
  *code = CodecCode(par->codec_id, par->codec_tag);
  return S_OK;
}

// ---------------------------------------------------------------------------
// Decoders.

CDecoderInputPin::CDecoderInputPin(CVideoDecoder* filter, CCritSec* lock)
    : CBaseInputPin(u"Decoder input", filter, lock, nullptr, u"In"), m_pDecoder(filter) {}

// The format type and size checks are what allow GetFrameSize to read the connection's format
// block as a VIDEOINFOHEADER.
HRESULT CDecoderInputPin::CheckMediaType(const CMediaType* type) {
  return IsEqualGUID(type->majortype, MEDIATYPE_Video) && m_pDecoder->Accepts(type->subtype) &&
                 IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

CUnknown* CVideoDecoder::CreateMpeg4H263(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CVideoDecoder(outer, CLSID_Mpeg4H263Decoder, false);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CUnknown* CVideoDecoder::CreateH264(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CVideoDecoder(outer, CLSID_H264Decoder, true);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CVideoDecoder::CVideoDecoder(LPUNKNOWN outer, REFCLSID classId, bool h264)
    : CBaseFilter(u"Video decoder", outer, &m_Lock, classId), m_Input(this, &m_Lock), m_bH264(h264) {}

STDMETHODIMP CVideoDecoder::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IFrameGrab)) return GetInterface(static_cast<IFrameGrab*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

// The codec family is fixed at construction, so a connection's acceptance cannot change during the
// filter's life.
bool CVideoDecoder::Accepts(const GUID& subtype) const {
  if (m_bH264) return IsEqualGUID(subtype, MEDIASUBTYPE_H264) != 0;
  return IsEqualGUID(subtype, MEDIASUBTYPE_MP4V) || IsEqualGUID(subtype, MEDIASUBTYPE_H263);
}

// Reports the size the container declared, taken from the connection's type without decoding. A
// negative DIB height marks top-down rows, hence the absolute value.
STDMETHODIMP CVideoDecoder::GetFrameSize(DWORD* width, DWORD* height) {
  if (!width || !height) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (!m_Input.IsConnected()) return VFW_E_NOT_CONNECTED;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(m_Input.CurrentMediaType().pbFormat);
  *width = static_cast<DWORD>(info->bmiHeader.biWidth);
  *height = static_cast<DWORD>(std::abs(info->bmiHeader.biHeight));
  return S_OK;
}

// The caller chooses the size and the picture is scaled to it, without keeping its proportions.
// The pixel buffer must hold the padded rows, stride times height bytes, which can exceed three
// bytes per pixel. The result stays 1 on every failure after the pointer check and becomes 0 only
// once the picture is written.
STDMETHODIMP CVideoDecoder::GrabFirstFrame(DWORD* pixelCount, BYTE* pixels, DWORD* width, DWORD* height,
                                           DWORD* result, DWORD code) {
  if (!pixelCount || !pixels || !width || !height || !result) return E_POINTER;
  *result = 1;
  const DWORD w = *width, h = *height;
  if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide || *pixelCount != w * h) return E_INVALIDARG;
  // The caller's codec code must belong to this decoder's family. It is checked only here and does
  // not select the decoder, which follows from the file itself.
  const bool known = m_bH264 ? code == MEDIA_CODEC_H264 : (code == MEDIA_CODEC_MPEG4 || code == MEDIA_CODEC_H263);
  if (!known) return E_INVALIDARG;
  std::u16string path;
  {
    // The lock covers just the lookup of the path. Decoding runs after it is released, so a slow
    // file does not hold up state changes. A peer that does not offer IClipSource counts as not
    // connected.
    CAutoLock lock(&m_Lock);
    IClipSource* source = nullptr;
    IPin* peer = m_Input.GetConnected();
    if (!peer || FAILED(peer->QueryInterface(IID_IClipSource, reinterpret_cast<void**>(&source)))) return VFW_E_NOT_CONNECTED;
    const WCHAR* text = nullptr;
    source->GetClipPath(&text);
    // Copied before the Release below, since the text belongs to the splitter.
    if (text) path = text;
    source->Release();
  }
  AVFrame* frame = DecodeFirstFrame(path.c_str());
  if (!frame) return E_FAIL;
  // The source size and pixel format come from the decoded frame, not from the container, whose
  // values may differ.
  SwsContext* scaler = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                      static_cast<int>(w), static_cast<int>(h), AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                      nullptr, nullptr, nullptr);
  if (!scaler) {
    av_frame_free(&frame);
    return E_FAIL;
  }
  // A bottom-up DIB: the picture's last row is the first in memory.
  const int stride = static_cast<int>(((w * 24 + 31) / 32) * 4);
  // Starts at the last row and steps backwards. For 5 by 3 pixels the stride is 16 (15 bytes
  // padded to a multiple of 4), so the picture's rows land at offsets 32, 16 and 0.
  uint8_t* planes[1] = {pixels + static_cast<ptrdiff_t>(stride) * (h - 1)};
  const int strides[1] = {-stride};
  sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
  sws_freeContext(scaler);
  av_frame_free(&frame);
  *result = 0;
  return S_OK;
}

}  // namespace media
