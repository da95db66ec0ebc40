// The camera manager's video recording: the recording graph (camera ->
// video encoder -> multiplexer, optionally microphone -> audio encoder ->
// multiplexer, plus the on-screen preview), the encoders' settings and the
// multiplexer's progress; and the clip review, which decodes a recorded
// clip's first picture through a short-lived splitter and decoder graph.
#include <initializer_list>

#include "lumvio/cam_graph.h"
#include "lumvio/dib.h"
#include "lumvio/graph_helpers.h"
#include "lumvio/trace.h"

namespace {

// Assembles a recording graph in the members the preview also uses and runs it, and separately
// reads the codec and first picture of a finished clip. StartRecordVideo drops the preview graph,
// has InitRecordVideo build the new one (multiplexer first, then capture size, video branch, audio
// branch and progress callback), places the window, times the streams and calls Run. These steps
// depend on that order, and a failure in one of them releases the whole graph. The review works on
// a local graph of its own and leaves the shared members alone.
constexpr HRESULT kGraphNotBuilt = E_FAIL;
// InitRecordVideo's answer for a video format it does not know.
constexpr HRESULT kUnknownVideoFormat = 1;
// REFERENCE_TIME counts units of 100 ns, so one second is 10000000 of them; divided by a frame
// rate this gives the frame time.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
// The largest 64-bit signed value, used as a stop time that is not reached in practice, so the
// streams have no scheduled end.
constexpr REFERENCE_TIME kNoStopTime = 0x7FFFFFFFFFFFFFFFLL;

const CLSID* VideoEncoderClass(int videoFormat) {
  if (videoFormat == kVideoFormatMp4) return &CLSID_Mpeg4VideoEncoder;
  if (videoFormat == kVideoFormat3gp) return &CLSID_H263VideoEncoder;
  return nullptr;
}

VIDEOINFOHEADER* VideoInfoOf(AM_MEDIA_TYPE* type) {
  // The block is read as a VIDEOINFOHEADER only when the type names that format and the block is
  // long enough. The returned pointer lies inside the block and is gone once the media type is
  // freed.
  if (!type || !type->pbFormat || !IsEqualGUID(type->formattype, FORMAT_VideoInfo) ||
      type->cbFormat < sizeof(VIDEOINFOHEADER))
    return nullptr;
  return reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
}

WAVEFORMATEX* WaveFormatOf(AM_MEDIA_TYPE* type) {
  if (!type || !type->pbFormat || !IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) ||
      type->cbFormat < sizeof(WAVEFORMATEX))
    return nullptr;
  return reinterpret_cast<WAVEFORMATEX*>(type->pbFormat);
}

// Runs `change` on the current format of each output pin of `filter`
// (through the pin's IAMStreamConfig) and sets the changed format. 0, the
// enumeration's failure, or the first failure of a pin; a `change` that
// answers false refuses the format (E_UNEXPECTED).
template <class Change>
HRESULT ChangeOutputFormats(IBaseFilter* filter, Change change) {
  if (!filter) return kGraphNotBuilt;
  IEnumPins* pins = nullptr;
  HRESULT hr = filter->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  if (!pins) return kGraphNotBuilt;
  // The first failure is kept here while the loop goes on, so later pins still get their format
  // and each pin fetched is released.
  HRESULT result = S_OK;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    IAMStreamConfig* config = nullptr;
    // Input pins, and outputs without IAMStreamConfig, are passed over and count as no failure, so
    // a filter with no configurable output answers S_OK.
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
        SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config))) && config) {
      AM_MEDIA_TYPE* type = nullptr;
      hr = config->GetFormat(&type);
      if (SUCCEEDED(hr)) hr = change(type) ? config->SetFormat(type) : E_UNEXPECTED;
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
      DeleteMediaTypeRecord(type);
      config->Release();
    }
    pin->Release();
  }
  pins->Release();
  return result;
}

}  // namespace

// ---------------------------------------------------------------------------
// Progress.

void RecordProgressCallback(const MUX_PROGRESS* progress, void* user) {
  if (!progress || !user || progress->dwSize < sizeof(MUX_PROGRESS)) return;
  // The cast back from void* is right only for a pointer that was an IRecordProgressSink* when it
  // was registered, as ListenToProgress does; a derived class's address could differ from it.
  static_cast<IRecordProgressSink*>(user)->OnRecordProgress(progress->dwSize, progress->dwBytesWritten,
                                                            progress->dwElapsedMs);
}

HRESULT CCamGraph::ListenToProgress(IRecordProgressSink* progress) {
  IMuxProgress* reports = nullptr;
  HRESULT hr = m_pSinkFilter->QueryInterface(IID_IMuxProgress, reinterpret_cast<void**>(&reports));
  if (FAILED(hr)) return hr;
  // A NULL `progress` registers no callback. The pointer is handed over bare, without a reference,
  // which is why DetachProgress has to withdraw it before the graph goes.
  hr = reports->SetProgressCallback(progress ? RecordProgressCallback : nullptr, progress);
  reports->Release();
  return hr;
}

void CCamGraph::DetachProgress() {
  // ReleaseGraph calls this for a photo graph as well as a recording, so having no sink, or one
  // without IMuxProgress, is passed over silently.
  if (!m_pSinkFilter) return;
  IMuxProgress* reports = nullptr;
  if (FAILED(m_pSinkFilter->QueryInterface(IID_IMuxProgress, reinterpret_cast<void**>(&reports))) || !reports)
    return;
  reports->SetProgressCallback(nullptr, nullptr);
  reports->Release();
}

// ---------------------------------------------------------------------------
// Encoder and capture settings.

HRESULT CCamGraph::SetVideoEncoderInfo(int fps, BOOL mms) {
  const DWORD bitRate = static_cast<DWORD>(mms ? m_nMmsVideoBitRate : m_nVideoBitRate);
  // The lambda runs before ChangeOutputFormats returns, so it may capture locals by reference. For
  // 15 frames per second the frame time becomes 10000000 / 15 = 666666 units.
  return ChangeOutputFormats(m_pVideoEncoder, [&](AM_MEDIA_TYPE* type) {
    VIDEOINFOHEADER* info = VideoInfoOf(type);
    if (!info) return false;
    info->dwBitRate = bitRate;
    // No rate keeps the encoder's own frame time instead of dividing by 0.
    if (fps > 0) info->AvgTimePerFrame = kUnitsPerSecond / fps;
    return true;
  });
}

HRESULT CCamGraph::SetAudioEncoderInfo() {
  const DWORD byteRate = static_cast<DWORD>(m_nAudioByteRate);
  return ChangeOutputFormats(m_pAudioEncoder, [&](AM_MEDIA_TYPE* type) {
    WAVEFORMATEX* format = WaveFormatOf(type);
    if (!format) return false;
    format->nAvgBytesPerSec = byteRate;
    return true;
  });
}

HRESULT CCamGraph::InitAudioMt() {
  if (!m_pBuilder || !m_pAudioCapture) return kGraphNotBuilt;
  IAMStreamConfig* config = nullptr;
  HRESULT hr = m_pBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture,
                                         IID_IAMStreamConfig, reinterpret_cast<void**>(&config));
  if (FAILED(hr)) return hr;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 1;
  format.nSamplesPerSec = kRecordSampleRate;
  format.wBitsPerSample = 16;
  // One 16-bit mono sample is 1 * 16 / 8 = 2 bytes, and 8000 of them make 16000 bytes per second.
  // The block size comes first because the next line multiplies by it.
  format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Audio;
  type.subtype = MEDIASUBTYPE_PCM;
  type.bFixedSizeSamples = TRUE;
  type.lSampleSize = format.nBlockAlign;
  type.formattype = FORMAT_WaveFormatEx;
  type.cbFormat = sizeof format;
  // This points at the local `format`, so the record holds only for the SetFormat call and must
  // not go to DeleteMediaTypeRecord, unlike the records GetFormat hands out.
  type.pbFormat = reinterpret_cast<BYTE*>(&format);
  hr = config->SetFormat(&type);
  config->Release();
  return hr;
}

// ---------------------------------------------------------------------------
// The recording graph.

HRESULT CCamGraph::AddVideoBranch(int videoFormat, int fps, BOOL mms) {
  const CLSID* encoder = VideoEncoderClass(videoFormat);
  if (!encoder) return kUnknownVideoFormat;
  HRESULT hr = AddFilterByClsid(m_pGraph, *encoder, u"Video Encoder", &m_pVideoEncoder);
  if (FAILED(hr)) return hr;
  // The multiplexer must already be in the graph, as this connects camera, encoder and multiplexer
  // in one go. The encoder's bit rate and frame time are set after that connection.
  hr = m_pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pCaptureFilter, m_pVideoEncoder,
                                m_pSinkFilter);
  if (FAILED(hr)) return hr;
  hr = m_pBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, m_pCaptureFilter, nullptr, nullptr);
  if (FAILED(hr)) return hr;
  hr = SetVideoEncoderInfo(fps, mms);
  if (FAILED(hr)) return hr;
  // No times are given yet; StartRecordVideo sets them through ControlCaptureStreams just before
  // it runs the graph.
  hr = m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pCaptureFilter, nullptr, nullptr, 0, 0);
  if (FAILED(hr)) return hr;
  m_dwStatus = CAM_STATUS_STOP;
  return S_OK;
}

HRESULT CCamGraph::AddAudioCapture() {
  IBaseFilter* microphone = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_AudioRecord, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&microphone));
  if (FAILED(hr)) return hr;
  IPersistPropertyBag* persist = nullptr;
  hr = microphone->QueryInterface(IID_IPersistPropertyBag, reinterpret_cast<void**>(&persist));
  if (SUCCEEDED(hr)) {
    hr = persist->Load(nullptr, nullptr);  // the one microphone needs no bag
    persist->Release();
  }
  if (SUCCEEDED(hr)) hr = m_pGraph->AddFilter(microphone, u"Audio Capture");
  if (FAILED(hr)) {
    microphone->Release();
    return hr;
  }
  // The member is set before InitAudioMt, which reads it. From here on ReleaseGraph frees the
  // microphone; up to this point the local reference had to be released on failure.
  m_pAudioCapture = microphone;
  return InitAudioMt();
}

HRESULT CCamGraph::AddAudioBranch() {
  HRESULT hr = S_OK;
  if (!m_pAudioCapture) {
    hr = AddAudioCapture();
    if (FAILED(hr)) return hr;
  }
  if (m_pAudioEncoder) return S_OK;
  hr = AddFilterByClsid(m_pGraph, CLSID_MediaAudioEncoder, u"Audio Encoder", &m_pAudioEncoder);
  if (FAILED(hr)) return hr;
  // The sound goes into the same m_pSinkFilter as the video, so one file holds both.
  // AddAudioCapture has set the PCM format before this connection is made.
  hr = m_pBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture, m_pAudioEncoder,
                                m_pSinkFilter);
  if (FAILED(hr)) return hr;
  hr = SetAudioEncoderInfo();
  if (FAILED(hr)) return hr;
  return m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture, nullptr, nullptr, 0, 0);
}

HRESULT CCamGraph::InitRecordVideo(LPCWSTR path, int videoFormat, int width, int height, int fps,
                                   IRecordProgressSink* progress, BOOL audioOn, BOOL mms) {
  Trace(u"CCamGraph::InitRecordVideo start");
  // A BOOL may hold any non-zero value. Reduced to 0 or 1, an audioOn of 5 compares equal to a
  // stored 1 and causes no needless release.
  const int audio = audioOn ? 1 : 0;
  if (videoFormat != m_nVideoFormat || audio != m_nAudioOn) {
    ReleaseGraph();
    m_nVideoFormat = videoFormat;
    m_nAudioOn = audio;
  }
  // A graph that already has a sink (a photo preview's still sink or an
  // earlier clip's multiplexer) cannot take the new file: start afresh.
  if (m_pSinkFilter) ReleaseGraph();
  auto fail = [this](HRESULT hr) {
    Trace(u"CCamGraph::InitRecordVideo failed");
    ReleaseGraph();
    return hr;
  };
  if (!path) return fail(E_POINTER);
  HRESULT hr = InitCamera();
  if (FAILED(hr)) return fail(hr);
  // SetVideoSize needs the capture pin's list to find width x height. A pin without capabilities
  // answers 1, which is turned into a failure because 1 stands for an unknown video format here.
  hr = InitResolutions(TRUE);
  if (hr != S_OK) return fail(FAILED(hr) ? hr : kGraphNotBuilt);
  // The multiplexer comes first because both branches are rendered into m_pSinkFilter. The capture
  // size follows, still ahead of the rendering that connects the capture pin.
  hr = m_pBuilder->SetOutputFileName(&CLSID_MediaMuxWriter, path, &m_pSinkFilter, &m_pFileSink);
  if (FAILED(hr)) return fail(hr);
  hr = SetVideoSize(width, height, fps, TRUE);
  if (FAILED(hr)) return fail(hr);
  if (!m_pVideoEncoder) {
    hr = AddVideoBranch(videoFormat, fps, mms);
    // Tested against S_OK and not with FAILED, because kUnknownVideoFormat is 1 and FAILED would
    // let it pass.
    if (hr != S_OK) return fail(hr);
  }
  if (audio) {
    hr = AddAudioBranch();
    if (FAILED(hr)) return fail(hr);
  }
  hr = ListenToProgress(progress);
  if (FAILED(hr)) return fail(hr);
  SafeRelease(m_pMediaEvent);
  SafeRelease(m_pMediaControl);
  hr = m_pGraph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&m_pMediaEvent));
  if (SUCCEEDED(hr)) hr = m_pGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&m_pMediaControl));
  if (FAILED(hr)) return fail(hr);
  Trace(u"CCamGraph::InitRecordVideo end");
  return S_OK;
}

HRESULT CCamGraph::ControlCaptureStreams(BOOL audioOn, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  HRESULT hr = m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, m_pCaptureFilter, start, stop, 0, 0);
  // Both streams get the same times, so sound and picture start together. Without sound no
  // microphone filter was added, and the second call is left out.
  if (FAILED(hr) || !audioOn) return hr;
  return m_pBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, m_pAudioCapture, start, stop, 0, 0);
}

HRESULT CCamGraph::StartRecordVideo(LPCWSTR path, int videoFormat, int width, int height, int fps,
                                    IRecordProgressSink* progress, BOOL audioOn, BOOL mms) {
  Trace(u"CCamGraph::StartRecordVideo start");
  if (!path) return 1;
  StopPreview();
  HRESULT hr = InitRecordVideo(path, videoFormat, width, height, fps, progress, audioOn, mms);
  if (hr != S_OK) return hr;
  // From here on a failure leaves no half-built graph behind either.
  hr = SetPreviewRect();
  if (FAILED(hr)) {
    ReleaseGraph();
    return hr;
  }
  SetVideoWindowVisible(TRUE);
  REFERENCE_TIME start = kRecordStreamStart, stop = kNoStopTime;
  hr = ControlCaptureStreams(audioOn, &start, &stop);
  if (FAILED(hr)) {
    ReleaseGraph();
    return hr;
  }
  // A graph that does not run records nothing: that is a failure too, not
  // a recording that only claims to go on.
  const HRESULT run = m_pMediaControl->Run();
  // Run may answer S_FALSE while the graph is still getting ready; that is no failure, and the
  // caller gets S_OK.
  if (FAILED(run)) {
    Trace(u"CCamGraph::StartRecordVideo run failed");
    ReleaseGraph();
    return run;
  }
  // While the status is RUN, StartPreview returns 0 at once and leaves the recording graph alone.
  m_dwStatus = CAM_STATUS_RUN;
  Trace(u"CCamGraph::StartRecordVideo end");
  return S_OK;
}

// ---------------------------------------------------------------------------
// Clip review.

BOOL CCamGraph::GetVideoCodec(LPCWSTR path, DWORD* code) {
  if (!path || !code) return FALSE;
  // This splitter is made for the one question and joins no graph. `code` is written only when the
  // answer is TRUE.
  IBaseFilter* splitter = nullptr;
  if (FAILED(CoCreateInstance(CLSID_MediaFileSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&splitter))))
    return FALSE;
  IMediaCodecQuery* query = nullptr;
  HRESULT hr = splitter->QueryInterface(IID_IMediaCodecQuery, reinterpret_cast<void**>(&query));
  DWORD found = 0;
  if (SUCCEEDED(hr)) hr = query->GetVideoCodec(path, &found);
  SafeRelease(query);
  splitter->Release();
  if (FAILED(hr)) return FALSE;
  *code = found;
  return TRUE;
}

namespace {

// The decoder for a codec code, and the name it is added under; NULL for
// a codec no decoder of the device takes.
const CLSID* DecoderFor(DWORD code, LPCWSTR* name) {
  if (code == MEDIA_CODEC_MPEG4 || code == MEDIA_CODEC_H263) {
    *name = kMpeg4H263DecoderName;
    return &CLSID_Mpeg4H263Decoder;
  }
  if (code == MEDIA_CODEC_H264) {
    *name = kH264DecoderName;
    return &CLSID_H264Decoder;
  }
  return nullptr;
}

// The splitter and decoder graph of one first-picture grab; everything is
// removed and released when it ends.
class ClipGrabGraph {
 public:
  ~ClipGrabGraph() {
    // This also serves a graph built only in part: RemoveFilter is skipped for members that are
    // still NULL, and the filters leave before the graph is released.
    for (IBaseFilter** filter : {&m_pDecoder, &m_pSplitter}) {
      if (*filter && m_pGraph) m_pGraph->RemoveFilter(*filter);
      SafeRelease(*filter);
    }
    SafeRelease(m_pGraph);
  }

  HRESULT Open(LPCWSTR path) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&m_pGraph));
    if (FAILED(hr)) return hr;
    hr = AddFilterByClsid(m_pGraph, CLSID_MediaFileSplitter, kSplitterName, &m_pSplitter);
    if (FAILED(hr)) return hr;
    IFileSourceFilter* source = nullptr;
    hr = m_pSplitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source));
    if (FAILED(hr)) return hr;
    hr = source->Load(path, nullptr);
    source->Release();
    return hr;
  }

  HRESULT AddDecoder(REFCLSID classId, LPCWSTR name) {
    return AddFilterByClsid(m_pGraph, classId, name, &m_pDecoder);
  }

  // The first picture as width x height 24-bit rows at `pixels`.
  HRESULT Grab(DWORD code, BYTE* pixels, int width, int height) {
    // Open and AddDecoder must both have succeeded before this, since splitter and decoder are
    // used here without a check.
    HRESULT hr = ConnectFilters(m_pGraph, m_pSplitter, m_pDecoder);
    if (FAILED(hr)) return hr;
    IFrameGrab* grab = nullptr;
    hr = m_pDecoder->QueryInterface(IID_IFrameGrab, reinterpret_cast<void**>(&grab));
    if (FAILED(hr)) return hr;
    DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
    // This counts pixels, not bytes: 176 x 144 gives 25344, while the 24-bit rows take 76032
    // bytes. The call takes addresses, but what it may write to the count, `w` or `h` is not read
    // back.
    DWORD pixelCount = w * h, result = 0;
    hr = grab->GrabFirstFrame(&pixelCount, pixels, &w, &h, &result, code);
    grab->Release();
    if (hr == S_OK && result != 0) hr = E_FAIL;
    return hr;
  }

 private:
  IGraphBuilder* m_pGraph = nullptr;
  IBaseFilter* m_pSplitter = nullptr;
  IBaseFilter* m_pDecoder = nullptr;
};

}  // namespace

BOOL CCamGraph::GetVideoThumbnail(BITMAPINFOHEADER* review, LPCWSTR path, int width, int height) {
  Trace(u"CCamGraph::GetVideoThumbnail start");
  // The header first, so that every failure below leaves a black picture.
  if (!InitDibHeader(review, width, height, 24)) return FALSE;
  DWORD code = 0;
  if (!path || !path[0] || !GetVideoCodec(path, &code)) return FALSE;
  LPCWSTR decoderName = nullptr;
  const CLSID* decoder = DecoderFor(code, &decoderName);
  if (!decoder) return FALSE;
  ClipGrabGraph graph;
  if (FAILED(graph.Open(path))) return FALSE;
  if (FAILED(graph.AddDecoder(*decoder, decoderName))) {
    if (code == MEDIA_CODEC_H264) MessageBoxW(nullptr, kH264DecoderErrorText, kH264DecoderErrorCaption, MB_OK);
    return FALSE;
  }
  // A 24-bit DIB has no colour table, so the pixels begin right behind the 40-byte header.
  BYTE* pixels = reinterpret_cast<BYTE*>(review) + sizeof(BITMAPINFOHEADER);
  const HRESULT hr = graph.Grab(code, pixels, width, height);
  Trace(u"CCamGraph::GetVideoThumbnail end");
  // Stricter than SUCCEEDED: a positive code other than S_OK also counts as no picture.
  return hr == S_OK;
}
