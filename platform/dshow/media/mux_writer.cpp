/*
 * Collects compressed samples from a video and an audio pin and writes them through FFmpeg into
 * one MP4 or 3GP file. Pause opens the file, Receive on either pin hands samples to Write, and
 * Stop ends the file through Finish. Write queues samples until StartFile can build the header,
 * then turns each into a packet and reports progress. The pins may deliver on different threads,
 * so the writing state is guarded by m_WriteLock, which is taken after m_Lock or m_ReportLock
 * where they are held together.
 */
#include "platform/dshow/media/mux_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/wstr.h"
#include "platform/com/com.h"

namespace media {

namespace {

// DirectShow times count 100 ns units, so one second is 10,000,000 of them.
constexpr REFERENCE_TIME kUnits = 10000000;
constexpr AVRational kDirectShowTime = {1, static_cast<int>(kUnits)};

// The length test comes first, so a name shorter than the tail never yields a pointer before its
// start. For "clip.3GP" and ".3gp" the last four characters are compared and match.
bool EndsWithNoCase(const std::u16string& text, const char16_t* tail) {
  const size_t n = std::char_traits<char16_t>::length(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

AVCodecID VideoCodecOf(const GUID& subtype) {
  if (IsEqualGUID(subtype, MEDIASUBTYPE_MP4V)) return AV_CODEC_ID_MPEG4;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_H263)) return AV_CODEC_ID_H263;
  if (IsEqualGUID(subtype, MEDIASUBTYPE_H264)) return AV_CODEC_ID_H264;
  return AV_CODEC_ID_NONE;
}

// The codec data after a format block's fixed part.
bool SetExtradata(AVCodecParameters* par, const BYTE* data, size_t size) {
  // No codec data is not an error: extradata stays null and the stream is still added.
  if (size == 0) return true;
  // FFmpeg's parsers may read past the end of the data, so it needs zeroed padding. The block must
  // come from FFmpeg's allocator because the codec parameters free it with the stream.
  par->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!par->extradata) return false;
  std::memcpy(par->extradata, data, size);
  par->extradata_size = static_cast<int>(size);
  return true;
}

}  // namespace

CMuxInputPin::CMuxInputPin(CMuxWriter* filter, CCritSec* lock, LPCWSTR name, bool video)
    : CBaseInputPin(u"Mux input", filter, lock, nullptr, name), m_pMux(filter), m_bVideo(video) {}

HRESULT CMuxInputPin::CheckMediaType(const CMediaType* type) {
  if (m_bVideo) {
    const bool ok = IsEqualGUID(type->majortype, MEDIATYPE_Video) && VideoCodecOf(type->subtype) != AV_CODEC_ID_NONE &&
                    IsEqualGUID(type->formattype, FORMAT_VideoInfo) && type->cbFormat >= sizeof(VIDEOINFOHEADER);
    return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  const bool ok = IsEqualGUID(type->majortype, MEDIATYPE_Audio) && IsEqualGUID(type->subtype, MEDIASUBTYPE_AAC) &&
                  IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) && type->cbFormat >= sizeof(WAVEFORMATEX);
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP CMuxInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // Anything but plain S_OK, including the success code S_FALSE, goes back upstream and the sample
  // is not written.
  if (hr != S_OK) return hr;
  return m_pMux->Write(this, sample);
}

CUnknown* CMuxWriter::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  auto* filter = new (std::nothrow) CMuxWriter(outer);
  if (!filter && phr) *phr = E_OUTOFMEMORY;
  return filter;
}

CMuxWriter::CMuxWriter(LPUNKNOWN outer)
    : CBaseFilter(u"Multiplexer", outer, &m_Lock, CLSID_MediaMuxWriter),
      m_Video(this, &m_Lock, u"Video", true),
      m_Audio(this, &m_Lock, u"Audio", false) {}

CMuxWriter::~CMuxWriter() {
  // Finish expects the write lock to be held by its caller, here as in Pause and Stop.
  std::lock_guard<std::mutex> g(m_WriteLock);
  Finish();
}

STDMETHODIMP CMuxWriter::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(iid, IID_IFileSinkFilter)) return GetInterface(static_cast<IFileSinkFilter*>(this), object);
  if (IsEqualIID(iid, IID_IMuxProgress)) return GetInterface(static_cast<IMuxProgress*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(iid, object);
}

CBasePin* CMuxWriter::GetPin(int n) {
  if (n == 0) return &m_Video;
  if (n == 1) return &m_Audio;
  return nullptr;
}

STDMETHODIMP CMuxWriter::SetFileName(LPCOLESTR fileName, const AM_MEDIA_TYPE*) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_Lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  // Only the name is kept here; Pause opens the file. Since a change needs the stopped state, the
  // name stays fixed while StartFile reads its extension.
  m_FileName = fileName;
  return S_OK;
}

STDMETHODIMP CMuxWriter::GetCurFile(LPOLESTR* fileName, AM_MEDIA_TYPE* type) {
  if (!fileName) return E_POINTER;
  CAutoLock lock(&m_Lock);
  *fileName = nullptr;
  if (type) std::memset(type, 0, sizeof *type);
  if (m_FileName.empty()) return E_FAIL;
  // Room for the terminator is included: "a.mp4" takes (5 + 1) * 2 = 12 bytes. The caller owns the
  // block and frees it with CoTaskMemFree.
  const size_t bytes = (m_FileName.size() + 1) * sizeof(WCHAR);
  *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (!*fileName) return E_OUTOFMEMORY;
  std::memcpy(*fileName, m_FileName.c_str(), bytes);
  return S_OK;
}

STDMETHODIMP CMuxWriter::SetProgressCallback(MUX_PROGRESS_CALLBACK callback, void* user) {
  // Callback and user pointer change together under the lock, so Report never pairs a new callback
  // with an old pointer.
  std::lock_guard<std::mutex> g(m_WriteLock);
  m_pCallback = callback;
  m_pUser = user;
  return S_OK;
}

// Leaving the stopped state creates the file (empty until samples come).
STDMETHODIMP CMuxWriter::Pause() {
  CAutoLock lock(&m_Lock);
  // Only the step out of the stopped state opens the file. Pausing a running graph keeps the file
  // and all that was written.
  if (IsStopped()) {
    if (m_FileName.empty()) return E_FAIL;
    std::lock_guard<std::mutex> g(m_WriteLock);
    Finish();
    if (!m_Io.OpenWrite(m_FileName.c_str())) return E_FAIL;
    m_bOpen = true;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP CMuxWriter::Stop() {
  CAutoLock lock(&m_Lock);
  // The base class stops before the write lock is taken. A sample that still arrives after Finish
  // finds m_bOpen false and is refused with S_FALSE.
  const HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::mutex> g(m_WriteLock);
  Finish();
  return hr;
}

// Ends the file and resets all per-file state; the caller holds m_WriteLock. It may run with
// nothing open or twice in a row, as when the destructor follows Stop.
void CMuxWriter::Finish() {
  if (m_pFormat) {
    // A trailer is valid only after a written header. It goes out through m_Io, so this must come
    // before m_Io.Close().
    if (m_bStarted && !m_bFailed) av_write_trailer(m_pFormat);
    avformat_free_context(m_pFormat);
    m_pFormat = nullptr;
  }
  m_Io.Close();
  m_bOpen = m_bStarted = m_bFailed = m_bSeenVideo = m_bSeenAudio = false;
  m_Pending.clear();
  m_VideoStream = m_AudioStream = -1;
  // The lowest value lets the first packet of each stream keep its own time, even time 0.
  m_LastDts[0] = m_LastDts[1] = INT64_MIN;
  m_Elapsed = 0;
}

int CMuxWriter::StreamOf(CMuxInputPin* pin) const { return pin->IsVideo() ? m_VideoStream : m_AudioStream; }

HRESULT CMuxWriter::Write(CMuxInputPin* pin, IMediaSample* sample) {
  bool started = false;
  {
    std::lock_guard<std::mutex> g(m_WriteLock);
    if (!m_bOpen || m_bFailed) return S_FALSE;
    BYTE* data = nullptr;
    REFERENCE_TIME start = 0, stop = 0;
    // A sample without data or time cannot be placed in the file. It is dropped with S_OK so that
    // the stream goes on.
    if (FAILED(sample->GetPointer(&data)) || FAILED(sample->GetTime(&start, &stop))) return S_OK;
    const LONG length = sample->GetActualDataLength();
    (pin->IsVideo() ? m_bSeenVideo : m_bSeenAudio) = true;
    // The bytes are copied because the sample's buffer may be reused once this call returns, while
    // the entry may wait in the queue. Stream 0 is video and 1 is audio, which also index
    // m_LastDts.
    m_Pending.push_back({pin->IsVideo() ? 0 : 1, std::vector<uint8_t>(data, data + length), start,
                         sample->IsSyncPoint() == S_OK});
    // The header needs the codec data of every stream: samples wait until
    // each connected input has sent one.
    const bool ready = (!m_Video.IsConnected() || m_bSeenVideo) && (!m_Audio.IsConnected() || m_bSeenAudio);
    if (!m_bStarted && ready && !StartFile()) m_bFailed = true;
    if (m_bStarted) {
      // Sends the queued samples in order of arrival, this one last. After the first failure the
      // rest are skipped and dropped.
      for (const Pending& p : m_Pending)
        if (!m_bFailed && FAILED(WritePacket(p))) m_bFailed = true;
      m_Pending.clear();
      if (m_bFailed) return E_FAIL;
      started = true;
    }
  }
  // Called after the block has released m_WriteLock, because Report locks that same non-recursive
  // mutex.
  if (started) Report();
  return S_OK;
}

// The streams' threads report one at a time, each with the figures as they
// are when its turn comes, so the listener sees them only grow. The
// callback runs outside the write lock: it may take its time or stop the
// graph.
void CMuxWriter::Report() {
  std::lock_guard<std::mutex> turn(m_ReportLock);
  MUX_PROGRESS progress{};
  MUX_PROGRESS_CALLBACK callback = nullptr;
  void* user = nullptr;
  {
    std::lock_guard<std::mutex> g(m_WriteLock);
    // The filter may have stopped between Write and this turn; then there is no file to report on.
    if (!m_pFormat || !m_bStarted) return;
    // Dividing 100 ns units by 10,000 gives milliseconds: 25,000,000 becomes 2500.
    progress = {sizeof(MUX_PROGRESS), static_cast<DWORD>(m_pFormat->nb_streams),
                static_cast<DWORD>(m_Elapsed / 10000), static_cast<DWORD>(m_Io.Written())};
    callback = m_pCallback;
    user = m_pUser;
  }
  if (callback) callback(&progress, user);
}

// Builds the container in the order FFmpeg needs: output context, streams, header. On failure a
// half-built context stays in m_pFormat, and Finish frees it without a trailer.
bool CMuxWriter::StartFile() {
  const char* container = EndsWithNoCase(m_FileName, u".3gp") ? "3gp" : "mp4";
  if (avformat_alloc_output_context2(&m_pFormat, nullptr, container, nullptr) < 0 || !m_pFormat) return false;
  m_pFormat->pb = m_Io.Context();
  // Marks the I/O context as the caller's own, so FFmpeg leaves closing it to m_Io.
  m_pFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
  if (m_Video.IsConnected() && !AddStream(&m_Video)) return false;
  if (m_Audio.IsConnected() && !AddStream(&m_Audio)) return false;
  if (avformat_write_header(m_pFormat, nullptr) < 0) return false;
  m_bStarted = true;
  return true;
}

// The stream's parameters from the type the upstream pin has now (its
// codec data is known once the upstream filter has opened its codec).
bool CMuxWriter::AddStream(CMuxInputPin* pin) {
  AM_MEDIA_TYPE type{};
  // On success the type owns a format block, which FreeMediaType releases below on both the good
  // and the bad path.
  if (!pin->GetConnected() || FAILED(pin->GetConnected()->ConnectionMediaType(&type))) return false;
  AVStream* stream = avformat_new_stream(m_pFormat, nullptr);
  bool ok = stream != nullptr;
  if (ok && pin->IsVideo() && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = VideoCodecOf(type.subtype);
    par->width = info->bmiHeader.biWidth;
    // A negative height only marks top-down rows: -144 is stored as 144.
    par->height = std::abs(info->bmiHeader.biHeight);
    par->bit_rate = info->dwBitRate;
    // A wish only: writing the header may change the time base, so WritePacket reads it from the
    // stream again.
    stream->time_base = {1, 90000};
    // A frame time of 666,666 gives about 15.00002, which av_d2q reduces to 15/1.
    if (info->AvgTimePerFrame > 0) stream->avg_frame_rate = av_d2q(1e7 / info->AvgTimePerFrame, 1000);
    ok = SetExtradata(par, type.pbFormat + sizeof(VIDEOINFOHEADER), type.cbFormat - sizeof(VIDEOINFOHEADER));
    m_VideoStream = stream->index;
  } else if (ok && !pin->IsVideo() && type.cbFormat >= sizeof(WAVEFORMATEX)) {
    WAVEFORMATEX f{};
    std::memcpy(&f, type.pbFormat, sizeof f);
    // Trusts cbSize no further than the block reaches: a claim of 5 with 2 bytes present copies 2.
    const size_t extra = std::min<size_t>(f.cbSize, type.cbFormat - sizeof(WAVEFORMATEX));
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->codec_id = AV_CODEC_ID_AAC;
    par->sample_rate = static_cast<int>(f.nSamplesPerSec);
    av_channel_layout_default(&par->ch_layout, f.nChannels);
    par->bit_rate = static_cast<int64_t>(f.nAvgBytesPerSec) * 8;
    // An AAC frame normally holds 1024 samples per channel; with the time base below, one tick is
    // one sample.
    par->frame_size = 1024;
    stream->time_base = {1, par->sample_rate};
    ok = SetExtradata(par, type.pbFormat + sizeof(WAVEFORMATEX), extra);
    m_AudioStream = stream->index;
  } else {
    ok = false;
  }
  FreeMediaType(type);
  return ok;
}

HRESULT CMuxWriter::WritePacket(const Pending& p) {
  const int index = p.stream == 0 ? m_VideoStream : m_AudioStream;
  if (index < 0) return S_OK;
  AVStream* stream = m_pFormat->streams[index];
  AVPacket* packet = av_packet_alloc();
  if (!packet || av_new_packet(packet, static_cast<int>(p.data.size())) < 0) {
    av_packet_free(&packet);
    return E_OUTOFMEMORY;
  }
  std::memcpy(packet->data, p.data.data(), p.data.size());
  // A start before zero becomes 0. At a time base of 1/90000, a start of 5,000,000 (half a second)
  // becomes 45000.
  int64_t ts = av_rescale_q(p.start < 0 ? 0 : p.start, kDirectShowTime, stream->time_base);
  // Times only go forward within a stream.
  if (ts <= m_LastDts[p.stream]) ts = m_LastDts[p.stream] + 1;
  // If two packets both land on 45000, the second is written at 45001, because the muxer refuses
  // times that do not rise.
  m_LastDts[p.stream] = ts;
  // One value serves for both times, so packets must arrive in display order. CVideoEncoder
  // ensures this by using no B-frames.
  packet->pts = packet->dts = ts;
  packet->stream_index = index;
  if (p.key) packet->flags |= AV_PKT_FLAG_KEY;
  // FFmpeg takes over the packet's data and may hold it back to interleave the streams; only the
  // empty packet is left to free.
  const int r = av_interleaved_write_frame(m_pFormat, packet);
  av_packet_free(&packet);
  // The furthest start of either stream counts, so a lagging stream does not turn the progress
  // back.
  if (p.start > m_Elapsed) m_Elapsed = p.start;
  if (r < 0) return E_FAIL;
  // Pushes the context's buffered bytes out to the file, so the size that Report reads keeps up.
  avio_flush(m_pFormat->pb);
  return S_OK;
}

}  // namespace media
