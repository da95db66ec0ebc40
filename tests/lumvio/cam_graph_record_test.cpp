// The camera manager's video recording and clip review on the device's real
// camera, microphone and media filters: clips recorded through CCamGraph on
// a device clock running four times as fast, read back with FFmpeg and
// through the splitter; the multiplexer's progress as the window hears it;
// the first picture of a clip against the scene the camera was shown; and
// the filter-graph helpers.
#include "lumvio/cam_graph.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/dib.h"
#include "lumvio/graph_helpers.h"
#include "platform/devctl/devctl.h"
#include "platform/dshow/graph/device_servers.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/support/jpeg/jpeg_fixtures.h"
#include "tests/support/test_device.h"

namespace {

constexpr char16_t kOwnerClass[] = u"CamGraphRecordOwner";
constexpr RECT kPreviewRect{32, 40, 208, 184};  // 176 x 144
constexpr char16_t kVideos[] = u"\\My Documents\\My Videos";

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Waits (in real time, bounded) for what other threads bring about.
template <class Pred>
bool Eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::u16string VideoPath(const char16_t* name) { return std::u16string(kVideos) + u"\\" + name; }

// What the window hears: every report, in order.
class ProgressRecorder : public IRecordProgressSink {
 public:
  struct Report {
    DWORD first, bytes, elapsedMs;
  };
  void OnRecordProgress(DWORD first, DWORD bytes, DWORD elapsedMs) override {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Reports.push_back({first, bytes, elapsedMs});
  }
  std::vector<Report> Reports() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Reports;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_Lock);
    m_Reports.clear();
  }
  DWORD LastElapsed() {
    std::lock_guard<std::mutex> g(m_Lock);
    return m_Reports.empty() ? 0 : m_Reports.back().elapsedMs;
  }

 private:
  std::mutex m_Lock;
  std::vector<Report> m_Reports;
};

// What FFmpeg reads in a clip (through its host path).
struct ClipInfo {
  bool opened = false;
  AVCodecID video = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int videoPackets = 0;
  AVCodecID audio = AV_CODEC_ID_NONE;
};

ClipInfo ReadClip(const std::u16string& devicePath) {
  ClipInfo info;
  AVFormatContext* format = nullptr;
  const std::string host = lumtest::HostPath(devicePath);
  if (avformat_open_input(&format, host.c_str(), nullptr, nullptr) < 0) return info;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    info.opened = true;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVCodecParameters* par = format->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        info.video = par->codec_id;
        info.width = par->width;
        info.height = par->height;
      } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        info.audio = par->codec_id;
      }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++info.videoPackets;
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  avformat_close_input(&format);
  return info;
}

// Mean difference per channel between a bottom-up 24-bit pixel area and
// B, G, R pixels given top row first.
double MeanDifference(const BYTE* dib, const std::vector<uint8_t>& bgr, int width, int height) {
  const int stride = (width * 3 + 3) / 4 * 4;
  long total = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        total += std::abs(dib[static_cast<size_t>(height - 1 - y) * stride + x * 3 + c] -
                          bgr[(static_cast<size_t>(y) * width + x) * 3 + c]);
  return static_cast<double>(total) / (width * height * 3);
}

// The scene the camera shows now, as B, G, R bytes top row first.
std::vector<uint8_t> CameraScene(int width, int height) {
  std::vector<WORD> frame(static_cast<size_t>(width) * height);
  EXPECT_TRUE(DevCtl_RenderCameraFrame(DevCtl_CameraFrameNumber(), width, height, 1, 0, frame.data(), frame.size()));
  std::vector<uint8_t> bgr;
  for (WORD v : frame) {
    bgr.push_back(static_cast<uint8_t>((v & 0x1F) << 3));
    bgr.push_back(static_cast<uint8_t>(((v >> 5) & 0x3F) << 2));
    bgr.push_back(static_cast<uint8_t>((v >> 11) << 3));
  }
  return bgr;
}

bool AllZero(const BYTE* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i]) return false;
  return true;
}

// An H.264 clip of `frames` copies of a B, G, R picture (top row first),
// written with FFmpeg's libx264 into an ".mp4" at a host path. False when
// this FFmpeg has no H.264 encoder.
bool WriteH264Clip(const std::string& hostPath, const std::vector<uint8_t>& bgr, int width, int height, int frames) {
  const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
  if (!codec) return false;
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", hostPath.c_str()) < 0) return false;
  AVStream* stream = avformat_new_stream(format, nullptr);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {1, 15};
  ctx->framerate = {15, 1};
  ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  bool ok = avcodec_open2(ctx, codec, nullptr) >= 0 && avcodec_parameters_from_context(stream->codecpar, ctx) >= 0;
  stream->time_base = ctx->time_base;
  ok = ok && avio_open(&format->pb, hostPath.c_str(), AVIO_FLAG_WRITE) >= 0 &&
       avformat_write_header(format, nullptr) >= 0;
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  ok = ok && av_frame_get_buffer(frame, 0) >= 0;
  AVPacket* packet = av_packet_alloc();
  auto drain = [&] {
    while (avcodec_receive_packet(ctx, packet) == 0) {
      av_packet_rescale_ts(packet, ctx->time_base, stream->time_base);
      packet->stream_index = stream->index;
      av_interleaved_write_frame(format, packet);
    }
  };
  for (int i = 0; ok && i < frames; ++i) {
    av_frame_make_writable(frame);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
        const int b = p[0], g = p[1], r = p[2];
        frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
        if (y % 2 == 0 && x % 2 == 0) {
          frame->data[1][y / 2 * frame->linesize[1] + x / 2] =
              static_cast<uint8_t>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128);
          frame->data[2][y / 2 * frame->linesize[2] + x / 2] =
              static_cast<uint8_t>((112 * r - 94 * g - 18 * b + 128) / 256 + 128);
        }
      }
    frame->pts = i;
    ok = avcodec_send_frame(ctx, frame) >= 0;
    drain();
  }
  avcodec_send_frame(ctx, nullptr);
  drain();
  if (ok) ok = av_write_trailer(format) >= 0;
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  if (format->pb) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

class CamGraphRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_SetClockRate(0);
    pl::DeviceServers_Register();
    CreateDirectoryW(u"\\My Documents", nullptr);
    CreateDirectoryW(kVideos, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = kOwnerClass;
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, kOwnerClass, u"Owner", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    cam = new CCamGraph(owner);
    ASSERT_EQ(cam->SetPreviewArea(&kPreviewRect), 0);
    review = AllocDib(176, 144, 24);
    ASSERT_NE(review, nullptr);
  }
  void TearDown() override {
    delete cam;  // before the recorder it may still report to
    FreeDib(review);
    DestroyWindow(owner);
    DevCtl_SetClockRate(1);
  }

  // Records about `deviceMs` of stream time (on a clock four times as fast)
  // and stops; the StartRecordVideo result.
  HRESULT Record(const std::u16string& path, int format, int width, int height, BOOL audio, BOOL mms,
                 DWORD deviceMs) {
    recorder.Clear();
    DevCtl_SetClockRate(4);
    const HRESULT hr = cam->StartRecordVideo(path.c_str(), format, width, height, 15, &recorder, audio, mms);
    if (hr == S_OK) {
      EXPECT_EQ(cam->Status(), CAM_STATUS_RUN);
      EXPECT_TRUE(Eventually([&] { return recorder.LastElapsed() >= deviceMs; }));
      EXPECT_EQ(cam->StopPreview(), 0);
    }
    DevCtl_SetClockRate(0);
    return hr;
  }

  // A clip of the camera shown a still picture: the first frame is that
  // picture whatever the time.
  void ShowCameraPicture() {
    const jpegfix::Image scene = jpegfix::GradientImage(176, 144, 3);
    const std::string picture = testdev::Root() + "/scene.jpg";
    const std::vector<uint8_t> jpeg = jpegfix::Encode(scene);
    testdev::WriteHostFile(picture, std::string(jpeg.begin(), jpeg.end()));
    ASSERT_TRUE(DevCtl_SetCameraPicture(picture.c_str()));
  }

  BYTE* ReviewPixels() const { return reinterpret_cast<BYTE*>(review) + sizeof(BITMAPINFOHEADER); }

  HWND owner = nullptr;
  CCamGraph* cam = nullptr;
  BITMAPINFOHEADER* review = nullptr;
  ProgressRecorder recorder;
};

// Both video formats, with and without sound, at both capture sizes, also
// straight out of a running photo preview; the splitter names the codec.
TEST_F(CamGraphRecordTest, RecordsClipsOfBothFormats) {
  const struct {
    const char16_t* name;
    int format;
    int width, height;
    BOOL audio;
    BOOL fromPhotoPreview;
    AVCodecID video;
    DWORD code;
  } cases[] = {
      {u"VID00001.mp4", kVideoFormatMp4, 176, 144, TRUE, TRUE, AV_CODEC_ID_MPEG4, MEDIA_CODEC_MPEG4},
      {u"VID00002.3gp", kVideoFormat3gp, 128, 96, FALSE, FALSE, AV_CODEC_ID_H263, MEDIA_CODEC_H263},
      {u"VID00003.3gp", kVideoFormat3gp, 176, 144, TRUE, FALSE, AV_CODEC_ID_H263, MEDIA_CODEC_H263},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + 12));
    if (c.fromPhotoPreview) {
      ASSERT_EQ(cam->SetResolution(FALSE, 176, 144), 1);
      ASSERT_GE(cam->StartPreview(TRUE), 0);
      ASSERT_EQ(cam->Status(), CAM_STATUS_RUN);
    }
    const std::u16string path = VideoPath(c.name);
    ASSERT_EQ(Record(path, c.format, c.width, c.height, c.audio, FALSE, 2000), S_OK);
    EXPECT_EQ(cam->Status(), CAM_STATUS_STOP);
    const ClipInfo clip = ReadClip(path);
    ASSERT_TRUE(clip.opened);
    EXPECT_EQ(clip.video, c.video);
    EXPECT_EQ(clip.width, c.width);
    EXPECT_EQ(clip.height, c.height);
    // 15 frames a second from 0.1 s on.
    EXPECT_GE(clip.videoPackets, 20);
    EXPECT_EQ(clip.audio, c.audio ? AV_CODEC_ID_AAC : AV_CODEC_ID_NONE);
    DWORD code = 0;
    ASSERT_TRUE(cam->GetVideoCodec(path.c_str(), &code));
    EXPECT_EQ(code, c.code);
  }
}

// The window hears the multiplexer's figures: the record's size first,
// then bytes and milliseconds that only grow and match the file.
TEST_F(CamGraphRecordTest, ProgressReachesTheWindowWithTheFilesFigures) {
  const std::u16string path = VideoPath(u"VID00010.mp4");
  ASSERT_EQ(Record(path, kVideoFormatMp4, 176, 144, TRUE, FALSE, 1500), S_OK);
  const std::vector<ProgressRecorder::Report> reports = recorder.Reports();
  ASSERT_GE(reports.size(), 10u);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].first, sizeof(MUX_PROGRESS));
    if (i == 0) continue;
    EXPECT_GE(reports[i].bytes, reports[i - 1].bytes);
    EXPECT_GE(reports[i].elapsedMs, reports[i - 1].elapsedMs);
  }
  const ProgressRecorder::Report& last = reports.back();
  EXPECT_GE(last.elapsedMs, 1500u);
  EXPECT_LT(last.elapsedMs, 3000u);
  const size_t fileBytes = testdev::ReadHostFile(lumtest::HostPath(path)).size();
  EXPECT_GT(last.bytes, 1000u);
  EXPECT_LE(last.bytes, fileBytes);
  // After the stop the multiplexer is gone: no report comes any more.
  DevCtl_SetClockRate(4);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  DevCtl_SetClockRate(0);
  EXPECT_EQ(recorder.Reports().size(), reports.size());
}

// The callback passes on only complete records to a listener that is there,
// with the bytes and milliseconds in their places.
TEST(RecordProgressCallbackTest, PassesCompleteRecordsOnly) {
  ProgressRecorder listener;
  const MUX_PROGRESS full{sizeof(MUX_PROGRESS), 2, 3000, 45678};
  const MUX_PROGRESS shortRecord{8, 2, 3000, 45678};
  RecordProgressCallback(nullptr, &listener);
  RecordProgressCallback(&full, nullptr);
  RecordProgressCallback(&shortRecord, &listener);
  EXPECT_TRUE(listener.Reports().empty());
  RecordProgressCallback(&full, &listener);
  const std::vector<ProgressRecorder::Report> reports = listener.Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, sizeof(MUX_PROGRESS));
  EXPECT_EQ(reports[0].bytes, 45678u);
  EXPECT_EQ(reports[0].elapsedMs, 3000u);
}

// The current format of a filter's first output pin, as its
// IAMStreamConfig tells it; NULL without one.
AM_MEDIA_TYPE* OutputFormat(IBaseFilter* filter) {
  IEnumPins* pins = nullptr;
  if (!filter || FAILED(filter->EnumPins(&pins))) return nullptr;
  IPin* pin = nullptr;
  IPin* candidate = nullptr;
  while (!pin && pins->Next(1, &candidate, nullptr) == S_OK) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    candidate->QueryDirection(&direction);
    if (direction == PINDIR_OUTPUT)
      pin = candidate;
    else
      candidate->Release();
  }
  pins->Release();
  if (!pin) return nullptr;
  IAMStreamConfig* config = nullptr;
  AM_MEDIA_TYPE* type = nullptr;
  if (SUCCEEDED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)))) {
    config->GetFormat(&type);
    config->Release();
  }
  pin->Release();
  return type;
}

// The built graph carries the recording's settings: the video bit rate
// (the MMS one for MMS clips) and frame time on the video encoder, the
// byte rate on the audio encoder and 8000 Hz mono PCM at the microphone.
TEST_F(CamGraphRecordTest, TheGraphCarriesTheRecordingSettings) {
  const struct {
    BOOL mms;
    int fps;
    DWORD bitRate;
  } cases[] = {{FALSE, 15, 256000}, {TRUE, 15, 64000}, {FALSE, 10, 256000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mms " << c.mms << " fps " << c.fps);
    ASSERT_EQ(cam->InitRecordVideo(VideoPath(u"VID00020.mp4").c_str(), kVideoFormatMp4, 176, 144, c.fps, &recorder,
                                   TRUE, c.mms),
              S_OK);
    AM_MEDIA_TYPE* video = OutputFormat(cam->VideoEncoder());
    ASSERT_NE(video, nullptr);
    ASSERT_GE(video->cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(video->pbFormat);
    EXPECT_EQ(info->dwBitRate, c.bitRate);
    EXPECT_EQ(info->AvgTimePerFrame, 10000000 / c.fps);
    EXPECT_EQ(info->bmiHeader.biWidth, 176);
    DeleteMediaTypeRecord(video);

    AM_MEDIA_TYPE* audio = OutputFormat(cam->AudioEncoder());
    ASSERT_NE(audio, nullptr);
    ASSERT_GE(audio->cbFormat, sizeof(WAVEFORMATEX));
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(audio->pbFormat)->nAvgBytesPerSec, 1525u);
    DeleteMediaTypeRecord(audio);

    AM_MEDIA_TYPE* pcm = OutputFormat(cam->AudioCapture());
    ASSERT_NE(pcm, nullptr);
    ASSERT_GE(pcm->cbFormat, sizeof(WAVEFORMATEX));
    const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(pcm->pbFormat);
    EXPECT_EQ(wave->nSamplesPerSec, 8000u);
    EXPECT_EQ(wave->nChannels, 1u);
    EXPECT_EQ(wave->wBitsPerSample, 16u);
    DeleteMediaTypeRecord(pcm);
    EXPECT_EQ(cam->ReleaseGraph(), S_OK);
    EXPECT_EQ(cam->VideoEncoder(), nullptr);
  }
  // Without sound there is no audio branch.
  ASSERT_EQ(cam->InitRecordVideo(VideoPath(u"VID00021.3gp").c_str(), kVideoFormat3gp, 128, 96, 15, &recorder, FALSE,
                                 FALSE),
            S_OK);
  EXPECT_NE(cam->VideoEncoder(), nullptr);
  EXPECT_EQ(cam->AudioCapture(), nullptr);
  EXPECT_EQ(cam->AudioEncoder(), nullptr);
}

// What cannot be recorded fails, leaves no graph and writes no clip.
TEST_F(CamGraphRecordTest, RecordingThatCannotStartFailsAndLeavesNothing) {
  const struct {
    const char* what;
    const char16_t* path;
    int format;
    int width, height;
    HRESULT expected;  // 0: any failure
  } cases[] = {
      {"no path", nullptr, kVideoFormatMp4, 176, 144, 1},
      {"unknown format", u"\\My Documents\\My Videos\\VID00030.mp4", 3, 176, 144, 1},
      {"size the camera does not offer", u"\\My Documents\\My Videos\\VID00031.mp4", kVideoFormatMp4, 320, 240, 0},
      {"read-only folder", u"\\Windows\\VID00032.mp4", kVideoFormatMp4, 176, 144, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const HRESULT hr = cam->StartRecordVideo(c.path, c.format, c.width, c.height, 15, &recorder, TRUE, FALSE);
    if (c.expected) {
      EXPECT_EQ(hr, c.expected);
    } else {
      EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    }
    EXPECT_EQ(cam->Status(), CAM_STATUS_STOP);
    if (c.path) {
      EXPECT_EQ(GetFileAttributesW(c.path), INVALID_FILE_ATTRIBUTES);
    }
    // Nothing is left to stop: there is no media control any more.
    EXPECT_EQ(cam->StopPreview(), 1);
  }
  // The manager still records after all of them.
  ASSERT_EQ(Record(VideoPath(u"VID00033.mp4"), kVideoFormatMp4, 176, 144, FALSE, FALSE, 500), S_OK);
  EXPECT_TRUE(ReadClip(VideoPath(u"VID00033.mp4")).opened);
}

// The first picture of a clip is the scene the camera was shown, at the
// clip's size and scaled down.
TEST_F(CamGraphRecordTest, ThumbnailIsTheFirstPictureOfTheClip) {
  ShowCameraPicture();
  const struct {
    const char16_t* name;
    int format;
  } clips[] = {{u"VID00040.mp4", kVideoFormatMp4}, {u"VID00041.3gp", kVideoFormat3gp}};
  for (const auto& clip : clips) {
    SCOPED_TRACE(clip.format);
    const std::u16string path = VideoPath(clip.name);
    ASSERT_EQ(Record(path, clip.format, 176, 144, FALSE, FALSE, 700), S_OK);
    for (const auto& size : {std::pair{176, 144}, std::pair{88, 72}}) {
      const auto [w, h] = size;
      ASSERT_TRUE(cam->GetVideoThumbnail(review, path.c_str(), w, h));
      EXPECT_EQ(review->biWidth, w);
      EXPECT_EQ(review->biHeight, h);
      EXPECT_EQ(review->biBitCount, 24);
      EXPECT_LT(MeanDifference(ReviewPixels(), CameraScene(w, h), w, h), 12.0) << w << "x" << h;
    }
  }
}

// A file that is no clip has no codec and gives a black picture; so do a
// missing file and an empty path.
TEST_F(CamGraphRecordTest, NoClipGivesNoCodecAndABlackPicture) {
  lumtest::Touch(VideoPath(u"empty.mp4"));
  testdev::WriteHostFile(lumtest::HostPath(VideoPath(u"text.mp4")), std::string(4096, 'x'));
  const jpegfix::Image image = jpegfix::GradientImage(64, 48, 3);
  const std::vector<uint8_t> jpeg = jpegfix::Encode(image);
  testdev::WriteHostFile(lumtest::HostPath(VideoPath(u"picture.jpg")), std::string(jpeg.begin(), jpeg.end()));
  const std::u16string paths[] = {VideoPath(u"empty.mp4"), VideoPath(u"text.mp4"), VideoPath(u"picture.jpg"),
                                  VideoPath(u"missing.mp4"), u""};
  for (const std::u16string& path : paths) {
    SCOPED_TRACE(std::string(path.begin(), path.end()));
    DWORD code = 0x55AA55AA;
    EXPECT_FALSE(cam->GetVideoCodec(path.c_str(), &code));
    EXPECT_EQ(code, 0x55AA55AAu);
    std::memset(ReviewPixels(), 0x77, 176 * 3 * 144);
    EXPECT_FALSE(cam->GetVideoThumbnail(review, path.c_str(), 176, 144));
    EXPECT_EQ(review->biBitCount, 24);
    EXPECT_TRUE(AllZero(ReviewPixels(), 176 * 3 * 144));
  }
  EXPECT_FALSE(cam->GetVideoThumbnail(review, nullptr, 176, 144));
  EXPECT_FALSE(cam->GetVideoThumbnail(nullptr, VideoPath(u"text.mp4").c_str(), 176, 144));
  EXPECT_FALSE(cam->GetVideoThumbnail(review, VideoPath(u"text.mp4").c_str(), 0, 144));
}

// An H.264 clip goes to the H.264 decoder; without that decoder the user is
// told and the picture stays black.
TEST_F(CamGraphRecordTest, H264ClipsNeedTheirDecoder) {
  const jpegfix::Image scene = jpegfix::GradientImage(176, 144, 3);
  const std::u16string path = VideoPath(u"VID00050.mp4");
  ASSERT_TRUE(WriteH264Clip(lumtest::HostPath(path), scene.pixels, 176, 144, 5));
  DWORD code = 0;
  ASSERT_TRUE(cam->GetVideoCodec(path.c_str(), &code));
  EXPECT_EQ(code, MEDIA_CODEC_H264);
  ASSERT_TRUE(cam->GetVideoThumbnail(review, path.c_str(), 176, 144));
  EXPECT_LT(MeanDifference(ReviewPixels(), scene.pixels, 176, 144), 12.0);

  // The decoder's class is no longer registered.
  WCHAR guid[GUID_STRING_CHARS];
  StringFromGUID2(CLSID_H264Decoder, guid, GUID_STRING_CHARS);
  const std::u16string key = std::u16string(u"CLSID\\") + guid;
  ASSERT_EQ(RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()), ERROR_SUCCESS);
  DevCtl_ClearShellJournal();
  ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
  EXPECT_FALSE(cam->GetVideoThumbnail(review, path.c_str(), 176, 144));
  EXPECT_TRUE(AllZero(ReviewPixels(), 176 * 3 * 144));
  ASSERT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_MESSAGE_BOX), 1u);
  for (UINT i = 0; i < DevCtl_ShellJournalCount(); ++i) {
    DEVCTL_SHELL_ENTRY entry{};
    ASSERT_TRUE(DevCtl_ShellJournalEntry(i, &entry));
    if (entry.kind != DEVCTL_SHELL_MESSAGE_BOX) continue;
    EXPECT_EQ(std::u16string(entry.text), kH264DecoderErrorCaption);
    EXPECT_EQ(std::u16string(entry.text2), kH264DecoderErrorText);
    EXPECT_EQ(entry.value, MB_OK);
  }
  // MPEG-4 clips do not need it.
  const std::u16string mp4 = VideoPath(u"VID00051.mp4");
  ASSERT_EQ(Record(mp4, kVideoFormatMp4, 176, 144, FALSE, FALSE, 500), S_OK);
  EXPECT_TRUE(cam->GetVideoThumbnail(review, mp4.c_str(), 176, 144));
  EXPECT_EQ(DevCtl_ShellJournalCountOf(DEVCTL_SHELL_MESSAGE_BOX), 1u);
}

// ---------------------------------------------------------------------------
// Graph helpers.

class GraphHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    pl::DeviceServers_Register();
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
  }
  void TearDown() override {
    SafeRelease(graph);
    CoUninitialize();
  }
  IGraphBuilder* graph = nullptr;
};

TEST_F(GraphHelpersTest, AddFilterByClsidAddsUnderTheNameOrFails) {
  IBaseFilter* filter = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(AddFilterByClsid(nullptr, CLSID_MediaFileSplitter, u"x", &filter), E_POINTER);
  EXPECT_EQ(AddFilterByClsid(graph, CLSID_MediaFileSplitter, u"x", nullptr), E_POINTER);
  const CLSID unknown{0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_TRUE(FAILED(AddFilterByClsid(graph, unknown, u"x", &filter)));
  EXPECT_EQ(filter, nullptr);

  ASSERT_EQ(AddFilterByClsid(graph, CLSID_MediaFileSplitter, kSplitterName, &filter), S_OK);
  ASSERT_NE(filter, nullptr);
  IBaseFilter* found = nullptr;
  ASSERT_EQ(graph->FindFilterByName(kSplitterName, &found), S_OK);
  EXPECT_EQ(found, filter);
  found->Release();
  EXPECT_EQ(graph->RemoveFilter(filter), S_OK);
  filter->Release();
}

// Only free pins of the asked direction are found; connected filters have
// none left, and a second connection finds nothing to join.
TEST_F(GraphHelpersTest, PinsAndConnectionsUseTheFirstFreePins) {
  IBaseFilter* encoder = nullptr;
  IBaseFilter* mux = nullptr;
  ASSERT_EQ(AddFilterByClsid(graph, CLSID_Mpeg4VideoEncoder, u"Encoder", &encoder), S_OK);
  ASSERT_EQ(AddFilterByClsid(graph, CLSID_MediaMuxWriter, u"Mux", &mux), S_OK);
  IPin* pin = reinterpret_cast<IPin*>(0x1);
  EXPECT_EQ(FindPinByDirection(nullptr, PINDIR_OUTPUT, &pin), E_POINTER);
  EXPECT_EQ(FindPinByDirection(encoder, PINDIR_OUTPUT, nullptr), E_POINTER);
  for (PIN_DIRECTION direction : {PINDIR_INPUT, PINDIR_OUTPUT}) {
    ASSERT_EQ(FindPinByDirection(encoder, direction, &pin), S_OK);
    PIN_DIRECTION its = direction == PINDIR_INPUT ? PINDIR_OUTPUT : PINDIR_INPUT;
    EXPECT_EQ(pin->QueryDirection(&its), S_OK);
    EXPECT_EQ(its, direction);
    pin->Release();
  }
  // The multiplexer has inputs only.
  EXPECT_EQ(FindPinByDirection(mux, PINDIR_OUTPUT, &pin), E_FAIL);
  EXPECT_EQ(pin, nullptr);

  EXPECT_EQ(ConnectFilters(nullptr, encoder, mux), E_POINTER);
  EXPECT_EQ(ConnectFilters(graph, nullptr, mux), E_POINTER);
  EXPECT_EQ(ConnectFilters(graph, encoder, nullptr), E_POINTER);
  EXPECT_EQ(ConnectFilters(graph, mux, encoder), E_FAIL);  // no output on the multiplexer

  for (IBaseFilter* filter : {encoder, mux}) {
    graph->RemoveFilter(filter);
    filter->Release();
  }
}

TEST_F(CamGraphRecordTest, ConnectFiltersJoinsSplitterAndDecoder) {
  ShowCameraPicture();
  const std::u16string path = VideoPath(u"VID00060.mp4");
  ASSERT_EQ(Record(path, kVideoFormatMp4, 176, 144, FALSE, FALSE, 500), S_OK);
  IGraphBuilder* graph = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             reinterpret_cast<void**>(&graph)),
            S_OK);
  IBaseFilter* splitter = nullptr;
  IBaseFilter* decoder = nullptr;
  ASSERT_EQ(AddFilterByClsid(graph, CLSID_MediaFileSplitter, kSplitterName, &splitter), S_OK);
  ASSERT_EQ(AddFilterByClsid(graph, CLSID_Mpeg4H263Decoder, kMpeg4H263DecoderName, &decoder), S_OK);
  // Nothing loaded: the splitter has no pin yet.
  EXPECT_EQ(ConnectFilters(graph, splitter, decoder), E_FAIL);
  IFileSourceFilter* source = nullptr;
  ASSERT_EQ(splitter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&source)), S_OK);
  ASSERT_EQ(source->Load(path.c_str(), nullptr), S_OK);
  source->Release();
  EXPECT_EQ(ConnectFilters(graph, splitter, decoder), S_OK);
  IPin* pin = nullptr;
  EXPECT_EQ(FindPinByDirection(decoder, PINDIR_INPUT, &pin), E_FAIL);  // now taken
  EXPECT_EQ(ConnectFilters(graph, splitter, decoder), E_FAIL);
  for (IBaseFilter* filter : {decoder, splitter}) {
    graph->RemoveFilter(filter);
    filter->Release();
  }
  graph->Release();
}

}  // namespace
