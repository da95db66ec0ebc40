// CCamGraph: the program's camera manager. It owns one capture graph at a
// time (capture graph builder, filter graph, the camera's capture filter),
// shows the live preview in a child video window of the main window,
// connects the camera's still pin to the still sink (Quillet) and takes one
// still frame into the program's frame buffer, and sets the camera's zoom
// and colour effect. It also records video clips through the device's media
// filters and reads a clip's first picture back for its review
// (cam_graph_record.cpp). Every call comes from the UI thread.
//
// Results are HRESULT-like ints: negative is failure.
#pragma once

#include "filters/render_filter/still_sink.h"
#include "lumvio/record_progress.h"
#include "lumvio/settings.h"
#include "platform/dshow/capture.h"
#include "platform/dshow/media.h"
#include "platform/platform.h"

enum : int { CAM_STATUS_STOP = 0, CAM_STATUS_RUN = 1, CAM_STATUS_PAUSE = 2 };

// The name of the still sink's file: deleted before each photo graph is
// built; the sink never writes it.
inline constexpr WCHAR kStillSinkFileName[] = u"\\morvanetmp.jpg";
// How long a still frame may take to arrive, in device milliseconds.
inline constexpr DWORD kStillFrameWaitMs = 10000;
// The video window's style: WS_CHILD | WS_CLIPCHILDREN.
inline constexpr LONG kVideoWindowStyle = 0x42000000;

// Recording: video format 1 (kVideoFormatMp4) writes MPEG-4 into ".mp4",
// 2 (kVideoFormat3gp) H.263 into ".3gp".
// The capture streams start 0.1 s (in 100 ns units) after the graph runs.
inline constexpr REFERENCE_TIME kRecordStreamStart = 1000000;
// The audio capture format: 16-bit mono PCM at 8000 samples per second.
inline constexpr DWORD kRecordSampleRate = 8000;
// The clip review's decoders, by the names they are added under.
inline constexpr WCHAR kSplitterName[] = u"Media file Splitter";
inline constexpr WCHAR kMpeg4H263DecoderName[] = u"Morvane MPEG4_H263 decoder";
inline constexpr WCHAR kH264DecoderName[] = u"Morvane H264 decoder";
// The box shown (without owner) when the H.264 decoder cannot be made.
inline constexpr WCHAR kH264DecoderErrorText[] = u"Morvane H264 decoder Error!";
inline constexpr WCHAR kH264DecoderErrorCaption[] = u"Info!";

struct CamSize {
  int width;
  int height;
};

class CCamGraph {
 public:
  // Initialises COM for the thread (multithreaded).
  explicit CCamGraph(HWND owner);
  // Releases the graph, frees both size lists and uninitialises COM.
  ~CCamGraph();
  CCamGraph(const CCamGraph&) = delete;
  CCamGraph& operator=(const CCamGraph&) = delete;

  // Creates what is missing of the base graph: builder, filter graph, and
  // the capture filter bound to the camera and added to the graph. The
  // first failure; an unbound filter (no camera) is none.
  HRESULT InitCamera();
  // Stops and takes the whole graph apart; the size lists stay.
  HRESULT ReleaseGraph();
  // Builds and runs the preview graph, with the still sink for photos. 0
  // when already running; a graph that cannot be built is a negative
  // result, never 1 (which is Run's S_FALSE).
  HRESULT StartPreview(BOOL stillSink);
  // Applies the preview rectangle to the video window; 1 without a graph.
  HRESULT SetPreviewRect();
  // 1 for a NULL rectangle, else 0.
  HRESULT SetPreviewArea(const RECT* rect);
  HRESULT PausePreview();
  // 1 when there is no media control or no video window, else 0.
  HRESULT StopPreview();
  // One still frame into `frameBuffer` behind its 40-byte header, whose
  // size must be the still pin's connected size (16 bits). 0 on success;
  // 1 without a graph or sink, when the frame does not arrive within 10 s
  // of device time, or when the sizes disagree; else the failing HRESULT.
  HRESULT CaptureImage(BITMAPINFOHEADER* frameBuffer);
  // Photo mode: makes (W, H) the still size, restarting a running graph.
  // 1 on success; 0 when the size is not offered or cannot be set (the old
  // size and index stay) or the graph could not be run again. Video mode
  // does nothing and answers 1.
  int SetResolution(BOOL videoMode, int width, int height);
  // Sets the still pin's (or the capture pin's) format to a listed size at
  // `fps` frames per second (no rate change for 1 or less).
  HRESULT SetVideoSize(int width, int height, int fps, BOOL capturePin);
  // Fills that pin's size list once.
  HRESULT InitResolutions(BOOL capturePin);
  // Index of (W, H) in that pin's list (absolute values), or -1.
  int FindResolution(int width, int height, BOOL capturePin) const;
  // Both answer the current zoom after the attempt.
  int StepZoom(BOOL up);
  int SetZoomValue(int value);
  void SetCurColorEffect(int effect);

  // Recording. StartRecordVideo stops the preview, builds the recording
  // graph into `path` (video format 1 or 2, width x height of the capture
  // pin's sizes at `fps` frames per second, sound when `audioOn`, the MMS
  // bit rate when `mms`), shows the preview and runs it: 0 on success, 1
  // for a NULL path, else the failure (nothing is left of the graph).
  // `progress` hears the multiplexer's reports until the graph is
  // released; it must outlive the recording.
  HRESULT StartRecordVideo(LPCWSTR path, int videoFormat, int width, int height, int fps,
                           IRecordProgressSink* progress, BOOL audioOn, BOOL mms);
  // Builds the recording graph (not run yet). 0, 1 for a video format
  // other than 1 or 2, else the failing HRESULT; every failure releases
  // the whole graph.
  HRESULT InitRecordVideo(LPCWSTR path, int videoFormat, int width, int height, int fps,
                          IRecordProgressSink* progress, BOOL audioOn, BOOL mms);
  // Bit rate (the MMS one when `mms`) and frame time of `fps` on the video
  // encoder's outputs; the bytes per second on the audio encoder's. 0, or
  // the first failure of the pins' enumeration or formats.
  HRESULT SetVideoEncoderInfo(int fps, BOOL mms);
  HRESULT SetAudioEncoderInfo();
  // Sets the audio capture pin to the recording's PCM format.
  HRESULT InitAudioMt();

  // Clip review. The code of the clip's video codec (MEDIA_CODEC_*): TRUE
  // when the splitter could tell it.
  BOOL GetVideoCodec(LPCWSTR path, DWORD* code);
  // Writes a 24-bit DIB header of width x height into `review` (whose
  // block must hold DibBlockBytes(width, height, 24)) and the clip's first
  // picture, scaled to that size, behind it. TRUE when the picture is
  // there; otherwise the picture stays black. A clip of H.264 whose
  // decoder cannot be made shows a message box first.
  BOOL GetVideoThumbnail(BITMAPINFOHEADER* review, LPCWSTR path, int width, int height);

  void SetColorFormat(int format) { m_nColorFormat = format; }
  int Status() const { return m_dwStatus; }
  int StillSizeIndex() const { return m_nStillSizeIndex; }
  int StillSizeCount() const { return m_nStillSizeCount; }
  const CamSize* StillSizes() const { return m_pStillSizes; }
  int CaptureSizeCount() const { return m_nCaptureSizeCount; }
  const CamSize* CaptureSizes() const { return m_pCaptureSizes; }
  int CurrentZoom() const { return m_nCurZoom; }
  // The recording graph's filters (no reference added); NULL outside one.
  IBaseFilter* VideoEncoder() const { return m_pVideoEncoder; }
  IBaseFilter* AudioEncoder() const { return m_pAudioEncoder; }
  IBaseFilter* AudioCapture() const { return m_pAudioCapture; }

 private:
  HRESULT BuildPhotoBranch();
  HRESULT BuildPreviewBranch();
  HRESULT RunGraph();
  IAMCameraControl* CameraControl();
  // The still pin's connected size agrees with the frame buffer's header.
  bool StillSizeFits(const BITMAPINFOHEADER* frameBuffer);
  HRESULT TriggerStill();
  void SetVideoWindowVisible(BOOL visible);
  // Recording graph steps; each answers 0 or the failure.
  HRESULT AddVideoBranch(int videoFormat, int fps, BOOL mms);
  HRESULT AddAudioBranch();
  HRESULT AddAudioCapture();
  HRESULT ListenToProgress(IRecordProgressSink* progress);
  HRESULT ControlCaptureStreams(BOOL audioOn, REFERENCE_TIME* start, REFERENCE_TIME* stop);
  // No more progress reports from the multiplexer (before it is released).
  void DetachProgress();

  int m_dwStatus = CAM_STATUS_STOP;
  HWND m_hOwner;
  RECT m_rcPreview{};
  int m_nCurZoom = 1;
  ICaptureGraphBuilder2* m_pBuilder = nullptr;
  IGraphBuilder* m_pGraph = nullptr;
  IBaseFilter* m_pCaptureFilter = nullptr;
  IMediaControl* m_pMediaControl = nullptr;
  IVideoWindow* m_pVideoWindow = nullptr;
  IBaseFilter* m_pSinkFilter = nullptr;
  IFileSinkFilter* m_pFileSink = nullptr;
  IMediaEvent* m_pMediaEvent = nullptr;
  int m_nStillSizeIndex = 0;
  CamSize* m_pStillSizes = nullptr;
  int m_nStillSizeCount = 0;
  // Recording: made and set up by the video recording road.
  IBaseFilter* m_pAudioCapture = nullptr;
  IBaseFilter* m_pVideoEncoder = nullptr;
  IBaseFilter* m_pAudioEncoder = nullptr;
  int m_nVideoBitRate = 256000;
  int m_nMmsVideoBitRate = 64000;
  int m_nAudioByteRate = 1525;
  int m_nVideoFormat = 1;
  int m_nAudioOn = 1;
  CamSize* m_pCaptureSizes = nullptr;
  int m_nCaptureSizeCount = 0;
  int m_nColorFormat = 0;
  bool m_bComInitialised = false;
};

// The camera device's legacy name ("CAM1:") into a 260-character buffer:
// 0, 1 when no camera device is found, E_POINTER for a NULL buffer.
HRESULT GetCameraDeviceName(WCHAR* name);
// Binds the capture filter to the camera device through
// IPersistPropertyBag "VCapName". 0 on success; 1 for a NULL filter, no
// camera device, or a name that cannot be put in a BSTR; else the failure
// of the filter.
HRESULT BindCaptureDevice(IBaseFilter* filter);

// The multiplexer's progress callback; `user` is the recording's
// IRecordProgressSink. Hands the record's first word, the bytes written and
// the elapsed milliseconds to it when both pointers are there and the
// record is complete.
void RecordProgressCallback(const MUX_PROGRESS* progress, void* user);
