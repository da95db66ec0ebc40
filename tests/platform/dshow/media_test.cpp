// The device's media filters: clips recorded from the camera and the
// microphone through an encoder and the multiplexer, read back with FFmpeg
// and through the splitter and decoders.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/dshow/media.h"
#include "platform/files/files.h"
#include "tests/platform/dshow/camera_test_support.h"
#include "tests/support/jpeg/jpeg_fixtures.h"
#include "tests/support/test_device.h"

namespace {

using dstest::Held;

// Records short clips with a capture graph and checks them in two ways: FFmpeg reads the host
// file, and the device's own splitter and decoder open the same clip by its device path. Record
// does the shared work: it connects camera, encoder and multiplexer, adds a microphone branch on
// request, runs the graph for a span of device time and stops it. HostOf links the two views of a
// file, and ReadClip condenses what FFmpeg finds. Progress reports collect in a locked list that
// the test reads once recording has ended.
constexpr REFERENCE_TIME kStreamStart = 1000000;  // 0.1 s after Run

// The host file of a device path below the device's root.
std::string HostOf(const char16_t* devicePath) {
  // The leading backslash becomes the separator after the root, so "\scene.jpg" turns into the
  // root followed by "/scene.jpg". A path without it would run into the root's last name.
  std::string path = pl::Utf16ToUtf8(devicePath);
  for (char& ch : path)
    if (ch == '\\') ch = '/';
  return testdev::Root() + path;
}

// Filled by OnProgress and read by the test, both under the lock, so it does not matter which
// thread the multiplexer reports from. It must outlive the recording, because the multiplexer
// holds a plain pointer to it.
struct Progress {
  std::mutex lock;
  std::vector<MUX_PROGRESS> reports;
};

void OnProgress(const MUX_PROGRESS* progress, void* user) {
  auto* p = static_cast<Progress*>(user);
  std::lock_guard<std::mutex> g(p->lock);
  // The report is copied, so nothing here depends on how long the caller's structure stays valid.
  p->reports.push_back(*progress);
}

// What FFmpeg reads in a clip (through the host path).
struct ClipInfo {
  // Stays false when the file cannot be opened or its streams cannot be analysed; the other fields
  // then keep their defaults.
  bool opened = false;
  AVCodecID video = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  int videoPackets = 0;
  AVCodecID audio = AV_CODEC_ID_NONE;
  int sampleRate = 0, channels = 0;
  // Stays 0 when the audio stream states no duration.
  double audioSeconds = 0;
};

// Takes codec, size and sound format from the stream headers, then reads the whole file once to
// count video packets. With several streams of one kind, the last one's parameters win.
ClipInfo ReadClip(const std::string& hostPath) {
  ClipInfo info;
  AVFormatContext* format = nullptr;
  // On failure avformat_open_input frees the context and leaves the pointer null, so returning
  // here leaks nothing.
  if (avformat_open_input(&format, hostPath.c_str(), nullptr, nullptr) < 0) return info;
  if (avformat_find_stream_info(format, nullptr) >= 0) {
    info.opened = true;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const AVStream* s = format->streams[i];
      if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
        info.video = s->codecpar->codec_id;
        info.width = s->codecpar->width;
        info.height = s->codecpar->height;
      } else if (s->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        info.audio = s->codecpar->codec_id;
        info.sampleRate = s->codecpar->sample_rate;
        info.channels = s->codecpar->ch_layout.nb_channels;
        // Duration counts ticks of the stream's time base: 16000 ticks of 1/8000 s make 2.0 s. An
        // unknown duration is a negative marker, which the test for more than 0 keeps out.
        if (s->duration > 0) info.audioSeconds = s->duration * av_q2d(s->time_base);
      }
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
      if (format->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++info.videoPackets;
      // Each packet read holds a reference to its data, which must be dropped before the next read
      // or it leaks.
      av_packet_unref(packet);
    }
    av_packet_free(&packet);
  }
  // Also reached when the stream analysis failed, so an opened file is closed on both paths.
  avformat_close_input(&format);
  return info;
}

class MediaTest : public camtest::CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    // At this rate 2000 ms of device time take about half a second of the host's.
    DevCtl_SetClockRate(4);  // the clip's seconds pass four times as fast
  }

  // Sets the camera's capture pin to width x height RGB565.
  void SetCaptureSize(IBaseFilter* camera, LONG width, LONG height) {
    Held<IPin> pin;
    CameraPin(camera, u"Capture", &pin);
    Held<IAMStreamConfig> config;
    ASSERT_EQ(pin->QueryInterface(IID_IAMStreamConfig, config.OutVoid()), S_OK);
    int count = 0, size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    // Walks the pin's capabilities until one has the right subtype and size, and applies that very
    // media type, so the pin is only given a format it offered itself.
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* type = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
      const auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
      // The height is compared without its sign, because a DIB header uses a negative height for
      // top-down rows.
      const bool match = IsEqualGUID(type->subtype, MEDIASUBTYPE_RGB565) && info->bmiHeader.biWidth == width &&
                         std::abs(info->bmiHeader.biHeight) == height;
      // The result is kept and checked only after the type is freed, since a failing ASSERT
      // returns at once and would leak it.
      HRESULT hr = match ? config->SetFormat(type) : S_FALSE;
      DeleteMediaType(type);
      if (match) {
        ASSERT_EQ(hr, S_OK);
        return;
      }
    }
    FAIL() << "no capture size " << width << "x" << height;
  }

  // Records `deviceMs` of video (and sound when asked) into `path`.
  void Record(const char16_t* path, REFCLSID encoderClass, bool sound, DWORD deviceMs, Progress* progress) {
    Held<IGraphBuilder> graph;
    Held<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(camtest::Create(CLSID_FilterGraph, IID_IGraphBuilder, &graph), S_OK);
    ASSERT_EQ(camtest::Create(CLSID_CaptureGraphBuilder, IID_ICaptureGraphBuilder2, &builder), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph.get()), S_OK);
    Held<IBaseFilter> camera;
    MakeBoundCamera(&camera);
    ASSERT_EQ(graph->AddFilter(camera.get(), u"Camera"), S_OK);
    // The size is chosen before RenderStream, because connecting the pin settles the media type
    // that the encoder receives.
    SetCaptureSize(camera.get(), 176, 144);

    Held<IBaseFilter> mux;
    // The builder creates the multiplexer, puts it into the graph and hands it back, so there is
    // no AddFilter call for it.
    ASSERT_EQ(builder->SetOutputFileName(&CLSID_MediaMuxWriter, path, mux.Out(), nullptr), S_OK);
    Held<IBaseFilter> encoder;
    ASSERT_EQ(camtest::Create(encoderClass, IID_IBaseFilter, &encoder), S_OK);
    ASSERT_EQ(graph->AddFilter(encoder.get(), u"Video encoder"), S_OK);
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), encoder.get(), mux.get()),
              S_OK);
    ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), nullptr, nullptr, 0, 0),
              S_OK);
    // Declared outside the block because the microphone is needed again when its stream's start
    // time is set.
    Held<IBaseFilter> microphone, audioEncoder;
    if (sound) {
      ASSERT_EQ(camtest::Create(CLSID_AudioRecord, IID_IBaseFilter, &microphone), S_OK);
      Held<IPersistPropertyBag> persist;
      ASSERT_EQ(microphone->QueryInterface(IID_IPersistPropertyBag, persist.OutVoid()), S_OK);
      // The microphone is loaded without a property bag, before it joins the graph.
      ASSERT_EQ(persist->Load(nullptr, nullptr), S_OK);
      ASSERT_EQ(graph->AddFilter(microphone.get(), u"Microphone"), S_OK);
      ASSERT_EQ(camtest::Create(CLSID_MediaAudioEncoder, IID_IBaseFilter, &audioEncoder), S_OK);
      ASSERT_EQ(graph->AddFilter(audioEncoder.get(), u"Audio encoder"), S_OK);
      ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.get(), audioEncoder.get(),
                                      mux.get()),
                S_OK);
    }
    if (progress) {
      Held<IMuxProgress> reports;
      // Only this interface reference ends with the block; the callback stays registered in the
      // multiplexer, which `mux` still holds.
      ASSERT_EQ(mux->QueryInterface(IID_IMuxProgress, reports.OutVoid()), S_OK);
      ASSERT_EQ(reports->SetProgressCallback(OnProgress, progress), S_OK);
    }
    // Both streams get the same start, so sound and picture begin together. The stop time is never
    // reached, which leaves the end of the recording to Stop.
    REFERENCE_TIME start = kStreamStart, stop = INT64_MAX;
    ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, camera.get(), &start, &stop, 0, 0),
              S_OK);
    if (sound) {
      ASSERT_EQ(builder->ControlStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, microphone.get(), &start, &stop, 0, 0),
                S_OK);
    }
    Held<IMediaControl> control;
    ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.OutVoid()), S_OK);
    // Taken before Run so that the start-up counts as well. The unsigned difference survives a
    // wrap of the counter: from 0xFFFFFF00 to 0x100 gives 0x200, or 512 ms.
    const DWORD begin = GetTickCount();
    // Run may answer S_FALSE while the change of state is still under way, so any success code is
    // accepted.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ASSERT_TRUE(camtest::Eventually([&] { return GetTickCount() - begin >= deviceMs; }));
    ASSERT_EQ(control->Stop(), S_OK);
  }
};

TEST_F(MediaTest, RecordsClipsWithVideoAndSound) {
  const struct {
    const char16_t* path;
    const CLSID* encoder;
    AVCodecID video;
  } cases[] = {
      {u"\\My Documents\\My Videos\\VID00001.mp4", &CLSID_Mpeg4VideoEncoder, AV_CODEC_ID_MPEG4},
      {u"\\My Documents\\My Videos\\VID00002.3gp", &CLSID_H263VideoEncoder, AV_CODEC_ID_H263},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(pl::Utf16ToUtf8(c.path));
    // A new list for each clip, so the reports of one recording are not compared with those of
    // another.
    Progress progress;
    Record(c.path, *c.encoder, true, 2000, &progress);
    const std::string host = HostOf(c.path);
    const ClipInfo clip = ReadClip(host);
    ASSERT_TRUE(clip.opened);
    EXPECT_EQ(clip.video, c.video);
    EXPECT_EQ(clip.width, 176);
    EXPECT_EQ(clip.height, 144);
    // 15 frames a second from 0.1 s on, give or take the last few.
    EXPECT_GE(clip.videoPackets, 20);
    // Of the 2 s run about 1.9 s are recorded, and 1.9 times 15 is about 28 frames; the limits
    // leave room on both sides.
    EXPECT_LE(clip.videoPackets, 31);
    EXPECT_EQ(clip.audio, AV_CODEC_ID_AAC);
    EXPECT_EQ(clip.sampleRate, 8000);
    EXPECT_EQ(clip.channels, 1);
    EXPECT_GT(clip.audioSeconds, 1.2);

    // The reports grow with the file and never claim more than it holds.
    std::lock_guard<std::mutex> g(progress.lock);
    // Has to hold before back() is used below, which is undefined on an empty vector.
    ASSERT_FALSE(progress.reports.empty());
    for (size_t i = 1; i < progress.reports.size(); ++i) {
      // Equal neighbours are allowed, as a report need not follow new data.
      EXPECT_GE(progress.reports[i].dwBytesWritten, progress.reports[i - 1].dwBytesWritten);
      EXPECT_GE(progress.reports[i].dwElapsedMs, progress.reports[i - 1].dwElapsedMs);
    }
    const MUX_PROGRESS& last = progress.reports.back();
    // One video and one audio stream.
    EXPECT_EQ(last.dwStreams, 2u);
    EXPECT_GE(last.dwElapsedMs, 1500u);
    EXPECT_LE(last.dwElapsedMs, 2100u);
    EXPECT_GT(last.dwBytesWritten, 1000u);
    // The finished file may be larger than the last report, but not smaller.
    EXPECT_LE(last.dwBytesWritten, testdev::ReadHostFile(host).size());
  }
}

// The splitter names the codec; the decoder for it hands out the clip's
// first picture, which is what the camera saw.
TEST_F(MediaTest, SplitterAndDecoderGiveTheFirstPicture) {
  const jpegfix::Image scene = jpegfix::GradientImage(176, 144, 3);
  const std::string picture = testdev::Root() + "/scene.jpg";
  const std::vector<uint8_t> jpeg = jpegfix::Encode(scene);
  testdev::WriteHostFile(picture, std::string(jpeg.begin(), jpeg.end()));
  // Set before Record, so that the clip's first frame already shows this scene.
  ASSERT_TRUE(DevCtl_SetCameraPicture(picture.c_str()));
  const char16_t* clip = u"\\My Documents\\My Videos\\VID00003.mp4";
  Record(clip, CLSID_Mpeg4VideoEncoder, false, 1000, nullptr);

  Held<IBaseFilter> splitter;
  ASSERT_EQ(camtest::Create(CLSID_MediaFileSplitter, IID_IBaseFilter, &splitter), S_OK);
  Held<IMediaCodecQuery> query;
  ASSERT_EQ(splitter->QueryInterface(IID_IMediaCodecQuery, query.OutVoid()), S_OK);
  DWORD code = 0;
  ASSERT_EQ(query->GetVideoCodec(clip, &code), S_OK);
  EXPECT_EQ(code, MEDIA_CODEC_MPEG4);
  DWORD other = 0;
  // The picture was written to the device's root above, so the refusal is about its content and
  // not about a missing file.
  EXPECT_EQ(query->GetVideoCodec(u"\\scene.jpg", &other), E_FAIL);  // a picture is no clip

  Held<IGraphBuilder> graph;
  ASSERT_EQ(camtest::Create(CLSID_FilterGraph, IID_IGraphBuilder, &graph), S_OK);
  ASSERT_EQ(graph->AddFilter(splitter.get(), u"Media file Splitter"), S_OK);
  Held<IFileSourceFilter> source;
  ASSERT_EQ(splitter->QueryInterface(IID_IFileSourceFilter, source.OutVoid()), S_OK);
  // Load comes before FindPin, because a splitter without a file has no pins, as the last test
  // shows.
  ASSERT_EQ(source->Load(clip, nullptr), S_OK);
  Held<IPin> out;
  ASSERT_EQ(splitter->FindPin(u"Video", out.Out()), S_OK);

  // The H.264 decoder takes no MPEG-4 stream.
  Held<IBaseFilter> wrong;
  ASSERT_EQ(camtest::Create(CLSID_H264Decoder, IID_IBaseFilter, &wrong), S_OK);
  ASSERT_EQ(graph->AddFilter(wrong.get(), u"H264"), S_OK);
  Held<IPin> wrongIn;
  ASSERT_EQ(wrong->FindPin(u"In", wrongIn.Out()), S_OK);
  // The refused attempt must also leave the splitter's pin free, since the same pin is connected
  // to the right decoder next.
  EXPECT_NE(graph->ConnectDirect(out.get(), wrongIn.get(), nullptr), S_OK);

  Held<IBaseFilter> decoder;
  ASSERT_EQ(camtest::Create(CLSID_Mpeg4H263Decoder, IID_IBaseFilter, &decoder), S_OK);
  ASSERT_EQ(graph->AddFilter(decoder.get(), u"Decoder"), S_OK);
  Held<IPin> in;
  ASSERT_EQ(decoder->FindPin(u"In", in.Out()), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
  Held<IFrameGrab> grab;
  ASSERT_EQ(decoder->QueryInterface(IID_IFrameGrab, grab.OutVoid()), S_OK);
  DWORD clipW = 0, clipH = 0;
  ASSERT_EQ(grab->GetFrameSize(&clipW, &clipH), S_OK);
  EXPECT_EQ(clipW, 176u);
  EXPECT_EQ(clipH, 144u);

  // The count is 176 * 144 = 25344 pixels. `result` starts at 7 so that the 0 expected later must
  // have been written by the call.
  DWORD w = 176, h = 144, count = w * h, result = 7;
  // A row takes 176 * 3 = 528 bytes, already a multiple of 4, so the DIB rows need no padding and
  // can be indexed without a stride.
  std::vector<BYTE> dib(176 * 3 * 144);
  // The codec named by the caller has to agree with the clip; the same call succeeds with the code
  // the splitter reported.
  EXPECT_EQ(grab->GrabFirstFrame(&count, dib.data(), &w, &h, &result, MEDIA_CODEC_H264), E_INVALIDARG);
  ASSERT_EQ(grab->GrabFirstFrame(&count, dib.data(), &w, &h, &result, code), S_OK);
  EXPECT_EQ(result, 0u);
  // Bottom-up B, G, R rows against the scene the camera was shown.
  std::vector<WORD> frame(176 * 144);
  ASSERT_TRUE(DevCtl_RenderCameraFrame(0, 176, 144, 1, 0, frame.data(), frame.size()));
  long total = 0;
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 176; ++x) {
      const WORD v = frame[static_cast<size_t>(y) * 176 + x];
      // The DIB starts with the bottom row, so scene row 0 is found in DIB row 143, at byte 143 *
      // 528 = 75504.
      const BYTE* p = &dib[(static_cast<size_t>(143 - y) * 176 + x) * 3];
      // Shifts the 5, 6 and 5 bit channels up to 8 bits, so a white pixel 0xFFFF is compared as
      // 248, 252, 248.
      total += std::abs(p[0] - ((v & 0x1F) << 3)) + std::abs(p[1] - (((v >> 5) & 0x3F) << 2)) +
               std::abs(p[2] - ((v >> 11) << 3));
    }
  // Averages over 76032 channel values. JPEG and MPEG-4 are both lossy, so the pictures are only
  // required to be close.
  EXPECT_LT(total / (176 * 144 * 3), 12) << "mean difference per channel";
}

TEST_F(MediaTest, AClipStoppedBeforeItsFirstFrameIsEmpty) {
  const char16_t* clip = u"\\My Documents\\My Videos\\VID00004.mp4";
  // Replaces the rate from SetUp. The span passed to Record must then be 0, since a standing clock
  // would never reach a longer one.
  DevCtl_SetClockRate(0);  // no frame ever comes
  Record(clip, CLSID_Mpeg4VideoEncoder, true, 0, nullptr);
  const std::string host = HostOf(clip);
  // An empty read does not prove by itself that the file exists, which is why a search for its
  // name follows.
  EXPECT_TRUE(testdev::ReadHostFile(host).empty());
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileW(clip, &found);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);  // the file is there, with nothing in it
  FindClose(find);
  EXPECT_EQ(found.nFileSizeLow, 0u);
}

TEST_F(MediaTest, TheSplitterRefusesWhatIsNoClip) {
  // The name ends like a clip's but the 4096 bytes are no container, so the splitter has to judge
  // by content.
  testdev::WriteHostFile(testdev::Root() + "/not a clip.mp4", std::string(4096, 'x'));
  Held<IBaseFilter> splitter;
  ASSERT_EQ(camtest::Create(CLSID_MediaFileSplitter, IID_IBaseFilter, &splitter), S_OK);
  Held<IFileSourceFilter> source;
  ASSERT_EQ(splitter->QueryInterface(IID_IFileSourceFilter, source.OutVoid()), S_OK);
  EXPECT_EQ(source->Load(u"\\not a clip.mp4", nullptr), VFW_E_INVALID_FILE_FORMAT);
  // A missing file gives the same error as one of the wrong format.
  EXPECT_EQ(source->Load(u"\\missing.mp4", nullptr), VFW_E_INVALID_FILE_FORMAT);
  Held<IEnumPins> pins;
  ASSERT_EQ(splitter->EnumPins(pins.Out()), S_OK);
  IPin* pin = nullptr;
  EXPECT_EQ(pins->Next(1, &pin, nullptr), S_FALSE);  // nothing loaded, no pin
}

}  // namespace
