// The convert session: its output geometry and settings, conversions
// through its slot table into streams and files (at once and in timed
// steps on the device clock), and Pixolet_ResizeFile end to end through the
// module's export, read back by libjpeg-turbo and libexif.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/exif_writer.h"
#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/framework/wnd_timer.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/image_view_nav.h"
#include "Pixolet/session/convert_session.h"
#include "Pixolet/session/imx_engine.h"
#include "examples/test_card.h"
#include "platform/devctl/clock.h"
#include "platform/modules/modules.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using camera_test::DeviceFileExists;
using camera_test::ReadDeviceFile;
using camera_test::WriteDeviceFile;

// Checks the resizing of JPEG pictures at three levels: the size computation alone, a convert
// session driven through its table, and the exported Pixolet_ResizeFile. The session tests build a
// manager with codecs and an engine, open the source, set mode, kind and box through slot 40, cast
// to this type, and then run Apply or ApplyAsync. Results are decoded again by a separate decoder
// and compared with the source's pixels. A successful conversion with target id 0 releases the
// session, which is why tests then clear session_ before TearDown.
typedef ResultCode (*SetOutputSizeFn)(ImxSession*, int32_t, int32_t, const int32_t*);

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Mean absolute difference of `got` from a box-filtered reduction of
// `source` by an integer factor (an independent reference of a resize).
double MeanErrorOfReduction(const jpegfix::Image& got, const jpegfix::Image& source, int factor) {
  // The source has to hold at least factor times the width and height of the result, as the blocks
  // are read without a bounds check here.
  double sum = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        int total = 0;
        for (int j = 0; j < factor; ++j)
          for (int i = 0; i < factor; ++i) total += source.At(x * factor + i, y * factor + j)[c];
        // Dividing by a double keeps the fraction: four samples adding up to 10 give a reference
        // of 2.5, not 2.
        sum += std::abs(got.At(x, y)[c] - total / double(factor * factor));
      }
    }
  }
  return sum / (3.0 * got.width * got.height);
}

// ---- geometry ---------------------------------------------------------------------

TEST(ConvertComputeSize, FourRulesForABoxAndTheCropTheyKeep) {
  // The box is bw x bh in the given mode. The output size is what remains after the crop; the
  // scaled size is that of the whole picture before it.
  struct Case {
    const char* what;
    int sw, sh, bw, bh, mode;
    int width, height, scaledWidth, scaledHeight;
    double cutX, cutY;  // source pixels cut on each side
  };
  // Cover scales by the larger ratio: 1600 * 320 / 1200 = 426.67, hence 427. Crop scales alike but
  // keeps 320 of these columns, which is a 1200-pixel square of the source, leaving (1600 - 1200)
  // / 2 = 200 cut on each side. The two huge boxes overflow 32 bits when multiplied by a source
  // side, yet must give the sizes a modest box would.
  const Case cases[] = {
      {"fit", 1600, 1200, 320, 320, 1, 320, 240, 320, 240, 0, 0},
      {"cover", 1600, 1200, 320, 320, 2, 427, 320, 427, 320, 0, 0},
      {"stretch", 1600, 1200, 320, 320, 3, 320, 320, 320, 320, 0, 0},
      {"crop a wide source", 1600, 1200, 320, 320, 4, 320, 320, 427, 320, 200, 0},
      {"fit a tall source", 600, 1200, 320, 320, 1, 160, 320, 160, 320, 0, 0},
      {"crop a tall source", 600, 1200, 300, 300, 4, 300, 300, 300, 600, 0, 300},
      {"fit into a wide box", 1600, 1200, 20000, 100, 1, 133, 100, 133, 100, 0, 0},
      {"fit into a box of an unbounded width", 1600, 1200, 2000000000, 100, 1, 133, 100, 133, 100, 0, 0},
      {"fit into a box of an unbounded height", 1600, 1200, 100, 2000000000, 1, 100, 75, 100, 75, 0, 0},
  };
  for (const Case& c : cases) {
    // w and h carry the source size in and the output size out, so they are set afresh for each
    // case.
    int32_t w = c.sw, h = c.sh, scaledW = 0, scaledH = 0;
    Rect keep{};
    Q15 scale = 0;
    ASSERT_EQ(ImxConvert_ComputeSize(&w, &h, &scaledW, &scaledH, &keep, c.bw, c.bh, c.mode, &scale), kResultOk)
        << c.what;
    EXPECT_EQ(w, c.width) << c.what;
    EXPECT_EQ(h, c.height) << c.what;
    EXPECT_EQ(scaledW, c.scaledWidth) << c.what;
    EXPECT_EQ(scaledH, c.scaledHeight) << c.what;
    // The kept rectangle is in source pixels with 15 fraction bits, so 200 pixels stand as 200 *
    // 32768 = 6553600.
    EXPECT_NEAR(keep.left / 32768.0, c.cutX, 0.05) << c.what;
    EXPECT_NEAR(c.sw - keep.right / 32768.0, c.cutX, 0.05) << c.what;
    EXPECT_NEAR(keep.top / 32768.0, c.cutY, 0.05) << c.what;
    EXPECT_NEAR(c.sh - keep.bottom / 32768.0, c.cutY, 0.05) << c.what;
  }
  int32_t w = 0, h = 10, a = 0, b = 0;
  Rect keep{};
  Q15 scale = 0;
  EXPECT_EQ(ImxConvert_ComputeSize(&w, &h, &a, &b, &keep, 10, 10, 1, &scale), kResultBadArgument) << "empty source";
  w = 10;
  EXPECT_EQ(ImxConvert_ComputeSize(&w, &h, &a, &b, &keep, 10, 10, 5, &scale), kResultBadArgument) << "mode 5";
  EXPECT_EQ(ImxConvert_ComputeSize(&w, &h, &a, &b, &keep, 0, 10, 1, &scale), kResultBadArgument) << "empty box";
  // With 15 fraction bits, 70000 pixels would be 2293760000, beyond the 2147483647 of a signed
  // 32-bit number.
  w = 70000;
  EXPECT_EQ(ImxConvert_ComputeSize(&w, &h, &a, &b, &keep, 10, 10, 1, &scale), kResultBadArgument) << "huge source";
}

// ---- sessions on a manager of the test's ----------------------------------------------

class ConvertSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // At rate 0 the device clock stands still, and timers move when Step advances it. TearDown
    // puts the rate back for the tests that follow.
    DevCtl_SetClockRate(0);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    // The codecs as the library's handle registers them.
    ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              JpegDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              JpegEncoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              IjgEncoderComp_Create);
    ComponentManager_Register(manager_, kComponentConvertSession, kMainTypeSession, kSubTypeSession, 0,
                              ImxConvertSession_Create);
    // The engine is attached to the manager and holds the memory budget that sessions are charged
    // to, so it is created and configured before the first session.
    ASSERT_EQ(ImxEngine_Create(manager_), kResultOk);
    ASSERT_EQ(ImxEngine_Configure(manager_, &settings_), kResultOk);
    source_ = jpegfix::Encode(jpegfix::GradientImage(kSourceW, kSourceH, 3));
    // The reference is the decoded JPEG, not the gradient it was made from, so the loss of this
    // first encoding doesn't count against a conversion.
    ASSERT_TRUE(jpegfix::DecodeBgr(source_, &sourcePixels_));
    WriteDeviceFile(kSource, std::string(source_.begin(), source_.end()));
  }
  void TearDown() override {
    // The session goes first, or the budget below would still count its blocks and its reserve.
    // The engine then has to go while the manager that finds it still exists.
    if (session_) session_->table->Release(session_);
    ImxEngine* engine = ImxEngine_Get(manager_);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->budget->used, 0) << "every session block was given back";
    EXPECT_EQ(engine->budget->reserve, 51200) << "the session's reserve was taken off again";
    EXPECT_EQ(ImxEngine_Destroy(manager_), kResultOk);
    EXPECT_EQ(ComponentManager_Destroy(manager_), kResultOk);
    DevCtl_SetClockRate(1);
  }

  ImxSession* Open(const WCHAR* path = kSource) {
    ComponentObject* object = nullptr;
    EXPECT_EQ(ComponentManager_CreateComponent(manager_, kComponentConvertSession, &object), kResultOk);
    session_ = reinterpret_cast<ImxSession*>(object);
    ImxOpenRecord open;
    std::memset(&open, 0, sizeof open);
    open.type = kImxOpenPath;
    open.path = path;
    // Kept for the test to judge, because some opens are meant to fail. session_ is set either
    // way, so TearDown also releases a session that didn't open.
    openResult_ = session_->table->Open(session_, &open);
    return session_;
  }
  ResultCode SetSize(int32_t mode, int32_t kind, int32_t w, int32_t h) {
    const int32_t size[2] = {w, h};
    return reinterpret_cast<SetOutputSizeFn>(session_->table->slot40)(session_, mode, kind, size);
  }
  static void Step(DWORD ms) {
    // Timer ticks arrive as window messages, so the queue is emptied after the clock has moved;
    // without dispatching, an asynchronous job would make no progress.
    DevCtl_StepClock(ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static constexpr WCHAR kSource[] = u"\\source.jpg";
  static constexpr int kSourceW = 240, kSourceH = 160;
  ComponentManager* manager_ = nullptr;
  ImxSettings settings_ = {0x140000, 1};
  ImxSession* session_ = nullptr;
  ResultCode openResult_ = -1;
  std::vector<uint8_t> source_;
  jpegfix::Image sourcePixels_;
};

TEST_F(ConvertSessionTest, OpensThePictureAndKeepsTheOutputSettings) {
  Open();
  ASSERT_EQ(openResult_, kResultOk);
  uint32_t id = 0;
  ASSERT_EQ(session_->table->GetId(session_, &id), kResultOk);
  EXPECT_EQ(id, kComponentConvertSession);
  // 51200 of the engine plus 51200 of the open session. TearDown expects the first amount alone.
  EXPECT_EQ(ImxEngine_Get(manager_)->budget->reserve, 2 * 51200) << "the session adds its reserve";
  // Fit accepts a side of 20000 because the picture's shape keeps the output small: 240 x 160 in
  // 20000 x 100 gives 150 x 100. Cover with the same box would need an output 20000 wide and is
  // refused. Outside fit, 10000 is taken and 10001 is not. An accepted case stands last, as its
  // values are read back below.
  struct Case {
    int32_t mode, kind, w, h;
    ResultCode result;
  };
  const Case cases[] = {
      {1, 1, 20000, 100, kResultOk},          {2, 1, 20000, 100, kResultBadArgument},
      {4, 2, 10000, 10000, kResultOk},        {3, 2, 10001, 10, kResultBadArgument},
      {1, 3, 100, 100, kResultBadArgument},   {0, 1, 100, 100, kResultBadArgument},
      {5, 1, 100, 100, kResultBadArgument},   {1, 1, 0, 100, kResultBadArgument},
      {1, 2, 100, -1, kResultBadArgument},    {3, 2, 64, 48, kResultOk},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SetSize(c.mode, c.kind, c.w, c.h), c.result) << c.mode << " " << c.kind << " " << c.w << "x" << c.h;
  ImxConvertSettings info{};
  // For this kind of session the slot fills an ImxConvertSettings instead of the camera's array of
  // integers.
  ASSERT_EQ(reinterpret_cast<ResultCode (*)(ImxSession*, void*)>(session_->table->GetInfo)(session_, &info),
            kResultOk);
  EXPECT_EQ(info.scaleMode, 3);
  EXPECT_EQ(info.kind, 2);
  EXPECT_EQ(info.boxWidth, 64);
  EXPECT_EQ(info.boxHeight, 48);
  // The slots this kind does not have.
  EXPECT_EQ(session_->table->HandleInput(session_), kResultNotSupported);
  EXPECT_EQ(session_->table->Zoom(session_), kResultNotSupported);
}

TEST_F(ConvertSessionTest, AMissingSourceIsRefusedAtOpen) {
  Open(u"\\missing.jpg");
  EXPECT_EQ(openResult_, kResultFileMissing);
}

TEST_F(ConvertSessionTest, AStreamSourceIsDecodedFromTheStream) {
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(manager_, kComponentConvertSession, &object), kResultOk);
  session_ = reinterpret_cast<ImxSession*>(object);
  // The test owns this stream: it outlives the session and is closed here after Apply has released
  // it.
  Stream* in = Stream_OpenMemory(source_.data(), static_cast<int32_t>(source_.size()));
  ASSERT_NE(in, nullptr);
  ImxOpenRecord open;
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenStream;
  open.stream = in;
  ASSERT_EQ(session_->table->Open(session_, &open), kResultOk);
  ASSERT_EQ(SetSize(kConvertCover, kConvertKindBilinear, 60, 60), kResultOk);
  const int32_t quality = 90;
  ImxSession* survivor = nullptr;
  ASSERT_EQ(session_->table->Apply(session_, kImxTargetPath, const_cast<WCHAR*>(u"\\cover.jpg"), &quality, 0, nullptr,
                                   nullptr, &survivor),
            kResultOk);
  // Target id 0 has released the session, and a pointer left here would make TearDown release it
  // again.
  session_ = nullptr;
  Stream_Close(in);
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(Bytes(ReadDeviceFile(u"\\cover.jpg")), &got));
  EXPECT_EQ(got.width, 90);  // covering 60 x 60 with a 3:2 picture
  EXPECT_EQ(got.height, 60);
  // The smooth picture at 3/8 of its size: sample points land near their
  // source pixels.
  for (int y : {5, 30, 55}) {
    for (int x : {5, 45, 85}) {
      // 90 x 60 is 3/8 of 240 x 160, so x = 45 maps to 45 * 8 / 3 = 120 and y = 30 to 80.
      const uint8_t* want = sourcePixels_.At(x * 8 / 3, y * 8 / 3);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got.At(x, y)[c], want[c], 10) << x << "," << y;
    }
  }
}

TEST_F(ConvertSessionTest, ConvertsIntoAStreamReportingProgressAndReleasesItself) {
  Open();
  ASSERT_EQ(openResult_, kResultOk);
  ASSERT_EQ(SetSize(kConvertFit, kConvertKindBilinear, 120, 120), kResultOk);
  Stream* out = Stream_OpenMemory(nullptr, 0x1000);
  ASSERT_NE(out, nullptr);
  // A stream has no file name to take a format from, so the target states it.
  ImxStreamTarget target{out, kFileTypeJpeg};
  struct Report {
    int32_t percent, state;
  };
  std::vector<Report> reports;
  auto status = [](int32_t percent, int32_t state, void* user) {
    static_cast<std::vector<Report>*>(user)->push_back({percent, state});
  };
  const int32_t quality = 92;
  // A non-null start value proves that Apply itself stores the null.
  ImxSession* survivor = reinterpret_cast<ImxSession*>(1);
  ASSERT_EQ(session_->table->Apply(session_, kImxTargetStream, &target, &quality, 0, status, &reports, &survivor),
            kResultOk);
  EXPECT_EQ(survivor, nullptr) << "target id 0 releases the session";
  session_ = nullptr;
  // Progress rises to 100 while converting (state 1), then the end (3).
  ASSERT_GE(reports.size(), 3u);
  int last = -1, converting = 0;
  for (const Report& r : reports) {
    if (r.state != kStatusConverting) continue;
    EXPECT_GT(r.percent, last);
    last = r.percent;
    ++converting;
  }
  EXPECT_GE(converting, 2);
  EXPECT_EQ(last, 100);
  EXPECT_EQ(reports.back().percent, 100);
  EXPECT_EQ(reports.back().state, kStatusApplyEnded);

  const int32_t size = Stream_GetSize(out);
  std::vector<uint8_t> jpeg(size);
  Stream_Seek(out, kSeekBegin, 0);
  ASSERT_EQ(Stream_Read(out, jpeg.data(), size), size);
  Stream_Close(out);
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &got));
  // Fitting 240 x 160 into 120 x 120 halves both sides, which is why the comparison uses a factor
  // of 2.
  EXPECT_EQ(got.width, 120);
  EXPECT_EQ(got.height, 80);
  EXPECT_LT(MeanErrorOfReduction(got, sourcePixels_, 2), 3.0);
}

TEST_F(ConvertSessionTest, AnAsynchronousConversionRunsInTimedStepsAndCompletes) {
  Open();
  ASSERT_EQ(openResult_, kResultOk);
  ASSERT_EQ(SetSize(kConvertStretch, kConvertKindNearest, 60, 160), kResultOk);
  // Has to live until the job ends, as the completion is called from a later Step and writes
  // through this pointer.
  struct Done {
    int calls = 0;
    ResultCode result = -1;
  } done;
  auto completion = [](ResultCode result, void* user) {
    auto* d = static_cast<Done*>(user);
    ++d->calls;
    d->result = result;
  };
  const int32_t quality = 85;
  ImxSessionData* data = session_->data;
  ASSERT_EQ(session_->table->ApplyAsync(session_, kImxTargetPath, const_cast<WCHAR*>(u"\\out.jpg"), &quality, 0,
                                        completion, &done),
            kResultOk);
  ASSERT_NE(data->applyJob, nullptr);
  EXPECT_EQ(data->applyJob->runMode, kEncodeRunTimed);
  EXPECT_EQ(data->busy, 1);
  // While the job runs the settings are locked, so the geometry it started with can't change under
  // it.
  EXPECT_EQ(SetSize(kConvertFit, kConvertKindNearest, 10, 10), kResultSessionBusy);
  // Output goes to the temporary name first; the real name appears once the file is complete.
  EXPECT_TRUE(DeviceFileExists(u"\\out.jpg.tmp"));
  EXPECT_FALSE(DeviceFileExists(u"\\out.jpg"));
  // 160 rows at 96 a tick: two ticks 50 ms apart.
  for (int i = 0; i < 10 && done.calls == 0; ++i) Step(50);
  // The loop gives up after 10 steps, so a job that hangs fails here instead of blocking. Of the
  // 160 rows, the first tick takes 96 and the second the other 64.
  ASSERT_EQ(done.calls, 1);
  EXPECT_EQ(done.result, kResultOk);
  session_ = nullptr;  // handed over to target id 0: released
  EXPECT_FALSE(DeviceFileExists(u"\\out.jpg.tmp"));
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(Bytes(ReadDeviceFile(u"\\out.jpg")), &got));
  EXPECT_EQ(got.width, 60);
  EXPECT_EQ(got.height, 160);
}

// An owner of the session's output: lends frames, fills backgrounds.
struct PreviewOwner {
  // Holds the pixels of the frame on loan; its address must stay valid until OwnerRelease.
  std::vector<uint8_t> frame;
  int releases = 0;
};
// Fills all rows with 0x55, a mark by which the tests tell untouched background from picture.
// size[1] is the number of rows.
int32_t OwnerPrepare(uint8_t* buffer, const int32_t* size, PixelFormat, int32_t stride, const Rect*, void*) {
  std::memset(buffer, 0x55, static_cast<size_t>(stride) * size[1]);
  return 0;
}
int32_t OwnerPresent(uint8_t*, const Rect*, void*) { return 0; }
int32_t OwnerAcquire(uint8_t** buffer, int32_t* bytes, int32_t*, const Rect*, void* user) {
  auto* o = static_cast<PreviewOwner*>(user);
  // The session states how many bytes it needs, so the frame is sized to that rather than to the
  // output.
  o->frame.assign(*bytes, 0);
  *buffer = o->frame.data();
  return 0;
}
int32_t OwnerRelease(uint8_t*, void* user, int32_t) {
  ++static_cast<PreviewOwner*>(user)->releases;
  return 0;
}

// Adds what a view session would leave behind: an output with callbacks, a rendered canvas and a
// source with EXIF. Tests call ShowFitted before they set a size and apply. It reports through
// assertions, and a failed one ends the helper but not the test that called it.
class ConvertPreviewTest : public ConvertSessionTest {
 protected:
  // The document shown fitted in a 64 x 48 output, its picture kept in the
  // canvas's back buffer as a view session leaves it.
  void ShowFitted() {
    // The source carries an EXIF segment (with a placeholder thumbnail)
    // right after its SOI.
    ExifInfo info;
    std::memset(&info, 0, sizeof info);
    info.valid = 1;
    info.model = const_cast<char*>("Preview Test");
    uint8_t* segment = nullptr;
    int32_t length = 0;
    ASSERT_EQ(Exif_BuildSegment(&info, 1, &segment, &length), kResultOk);
    ASSERT_GT(length, 4);
    ASSERT_EQ(segment[0], 0xFF);
    ASSERT_EQ(segment[1], 0xE1);
    // The first two bytes are the start marker, which has to stay in front; the rest of the JPEG
    // follows the segment unchanged.
    std::vector<uint8_t> withExif(source_.begin(), source_.begin() + 2);
    withExif.insert(withExif.end(), segment, segment + length);
    withExif.insert(withExif.end(), source_.begin() + 2, source_.end());
    Plat_Free(nullptr, segment);
    WriteDeviceFile(kSource, std::string(withExif.begin(), withExif.end()));
    Open();
    ASSERT_EQ(openResult_, kResultOk);
    const OutputDesc desc{kOut, kOutH, kPixelFormatBgr24, nullptr, OwnerPrepare, OwnerPresent, OwnerAcquire,
                          OwnerRelease, &owner_};
    ASSERT_EQ(session_->table->SetOutput(session_, &desc), kResultOk);
    ImxDocument* document = session_->data->document;
    // Attaching joins canvas, view and output; the window and the fit then settle where the
    // picture goes, and the render that follows stores it in the back buffer.
    ASSERT_EQ(DisplayCanvas_Attach(document->canvas, document->view, &document->output), kResultOk);
    const Rect window{0, 0, kOut, kOutH};
    ASSERT_EQ(ImageView_SetWindow(document->view, &window, 1), kResultOk);
    ASSERT_EQ(ImageView_SetFitMode(document->view, kOut / 2, kOutH / 2, kViewFitFit), kResultOk);
    ASSERT_EQ(DisplayCanvas_RenderFrame(document->canvas, kCanvasFrame | kCanvasBack, 0), kResultOk);
    ASSERT_NE(document->canvas->backCopy, nullptr);
  }
  static constexpr int kOut = 64, kOutH = 48;
  // A member, not a local: the session holds a pointer to it until TearDown releases the session.
  PreviewOwner owner_;
};

TEST_F(ConvertPreviewTest, ThePreviewShowsTheOutputsShapeAndGivesTheThumbnail) {
  ShowFitted();
  DisplayCanvas* canvas = session_->data->document->canvas;
  // A square output: its 48 x 48 preview stands centred in the 64 x 48
  // back buffer over the owner's background.
  ASSERT_EQ(SetSize(kConvertStretch, kConvertKindBilinear, 120, 120), kResultOk);
  Stream* out = Stream_OpenMemory(nullptr, 0x1000);
  ImxStreamTarget target{out, kFileTypeJpeg};
  const int32_t quality = 90;
  ImxSession* survivor = nullptr;
  // A target id other than 0 hands over to a new session of that kind, which comes back in
  // survivor and is left for TearDown to release.
  ASSERT_EQ(session_->table->Apply(session_, kImxTargetStream, &target, &quality, kComponentConvertSession, nullptr,
                                   nullptr, &survivor),
            kResultOk);
  session_ = survivor;  // handed over to a new convert session
  ASSERT_NE(session_, nullptr);
  // Looked up again through the new session, since pointers reached through the old one may no
  // longer hold.
  canvas = session_->data->document->canvas;
  ASSERT_NE(canvas->backCopy, nullptr);
  const int stride = (kOut * 24 + 31) / 32 * 4;
  // The back buffer stores the bottom row first, so y = 0 is found at row 47. A row has 64 * 3 =
  // 192 bytes and needs no padding.
  auto at = [&](int x, int y) { return canvas->backCopy + static_cast<size_t>(kOutH - 1 - y) * stride + x * 3; };
  for (int y : {0, 20, kOutH - 1}) {
    // The picture covers columns 8 to 55, as (64 - 48) / 2 = 8; columns 7 and 56 are the nearest
    // ones that must keep the background.
    EXPECT_EQ(at(0, y)[0], 0x55);
    EXPECT_EQ(at(7, y)[1], 0x55);
    EXPECT_EQ(at(56, y)[2], 0x55);
    EXPECT_EQ(at(kOut - 1, y)[0], 0x55);
  }
  // Inside: the whole picture squeezed to 48 x 48.
  for (int j : {4, 24, 44}) {
    for (int i : {4, 24, 44}) {
      const uint8_t* got = at(8 + i, j);
      // 48 preview pixels span the 240 source columns and the 160 rows, so i = 4 maps to column 20
      // and j = 4 to row 13.
      const uint8_t* want = sourcePixels_.At(i * kSourceW / 48, j * kSourceH / 48);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 12) << i << "," << j << " " << c;
    }
  }
  // The EXIF thumbnail of the output was made from that preview.
  const int32_t size = Stream_GetSize(out);
  std::vector<uint8_t> jpeg(size);
  Stream_Seek(out, kSeekBegin, 0);
  ASSERT_EQ(Stream_Read(out, jpeg.data(), size), size);
  Stream_Close(out);
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &got));
  EXPECT_EQ(got.width, 120);
  EXPECT_EQ(got.height, 120);
  ExifData* ref = exif_data_new_from_data(jpeg.data(), static_cast<unsigned int>(jpeg.size()));
  ASSERT_NE(ref, nullptr);
  ExifEntry* model = exif_content_get_entry(ref->ifd[EXIF_IFD_0], EXIF_TAG_MODEL);
  ASSERT_NE(model, nullptr);
  char text[64] = {};
  exif_entry_get_value(model, text, sizeof text);
  EXPECT_STREQ(text, "Preview Test");
  ASSERT_NE(ref->data, nullptr);
  jpegfix::Image thumb;
  ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(ref->data, ref->data + ref->size), &thumb));
  // Square like the output. A thumbnail made straight from the 3:2 source would have unequal
  // sides.
  EXPECT_EQ(thumb.width, 48);
  EXPECT_EQ(thumb.height, 48);
  exif_data_unref(ref);
}

TEST_F(ConvertPreviewTest, AGifTargetRendersNoPreview) {
  ShowFitted();
  ASSERT_EQ(SetSize(kConvertFit, kConvertKindBilinear, 100, 100), kResultOk);
  const int32_t quality = 90;
  ImxSession* survivor = nullptr;
  // GIF has no encoder, so the apply fails. The old canvas contents are dropped even so, and the
  // lent frame is returned exactly once.
  EXPECT_NE(session_->table->Apply(session_, kImxTargetPath, const_cast<WCHAR*>(u"\\out.gif"), &quality, 0, nullptr,
                                   nullptr, &survivor),
            kResultOk);
  EXPECT_EQ(survivor, session_) << "a failed apply keeps the session";
  DisplayCanvas* canvas = session_->data->document->canvas;
  EXPECT_EQ(canvas->backCopy, nullptr);
  EXPECT_EQ(canvas->frame, nullptr);
  EXPECT_EQ(owner_.releases, 1) << "the frame went back to the owner";
  EXPECT_FALSE(DeviceFileExists(u"\\out.gif"));
  EXPECT_FALSE(DeviceFileExists(u"\\out.gif.tmp"));
}

// ---- Pixolet_ResizeFile through the module -----------------------------------------

template <typename Fn>
Fn Export(HMODULE module, const WCHAR* name) {
  // The address arrives as a generic pointer type and is called through its real one. An unknown
  // name gives null, which SetUp checks for all four functions.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

// Works through the module's exported functions, loading it for each test. SetUp saves a 320 x 240
// photo with one handle and keeps its bytes and decoded pixels. Resize then opens a handle of its
// own for each conversion, so the handle that wrote the photo is closed before the photo is read.
class ResizeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryW(u"Pixolet.dll");
    ASSERT_NE(module_, nullptr);
    init_ = Export<PixoletInitFn>(module_, u"Pixolet_Init");
    save_ = Export<PixoletSaveFileFn>(module_, u"Pixolet_SaveFile");
    resize_ = Export<PixoletResizeFileFn>(module_, u"Pixolet_ResizeFile");
    uninit_ = Export<PixoletUninitFn>(module_, u"Pixolet_Uninit");
    ASSERT_TRUE(init_ && save_ && resize_ && uninit_);
    // A photo with EXIF and a thumbnail, as the camera saves it.
    frame_ = test_card::MakeRgb565(kW, kH);
    PixHandle* handle = init_();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(save_(handle, kPhoto, kW, kH, frame_.data(), 38, 95, nullptr, 1.0f), 1);
    uninit_(handle);
    photo_ = Bytes(ReadDeviceFile(kPhoto));
    ASSERT_TRUE(jpegfix::DecodeBgr(photo_, &photoPixels_));
  }
  void TearDown() override { FreeLibrary(module_); }

  BOOL Resize(const WCHAR* target, int width, int height) {
    PixHandle* handle = init_();
    EXPECT_NE(handle, nullptr);
    const BOOL done = resize_(handle, kPhoto, target, width, height, 90);
    // Success or failure, the conversion's session must be gone by now, before the handle is shut
    // down.
    EXPECT_EQ(handle->currentSession, nullptr);
    uninit_(handle);
    return done;
  }

  static constexpr WCHAR kPhoto[] = u"\\photo.jpg";
  static constexpr int kW = 320, kH = 240;
  HMODULE module_ = nullptr;
  PixoletInitFn init_ = nullptr;
  PixoletSaveFileFn save_ = nullptr;
  PixoletResizeFileFn resize_ = nullptr;
  PixoletUninitFn uninit_ = nullptr;
  std::vector<uint8_t> frame_, photo_;
  jpegfix::Image photoPixels_;
};

TEST_F(ResizeFileTest, ResizesAPhotoIntoAnotherFileCarryingItsExifOver) {
  ASSERT_EQ(Resize(u"\\small.jpg", 160, 160), 1);
  EXPECT_FALSE(DeviceFileExists(u"\\small.jpg.tmp"));
  const std::vector<uint8_t> small = Bytes(ReadDeviceFile(u"\\small.jpg"));
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(small, &got));
  EXPECT_EQ(got.width, 160);
  EXPECT_EQ(got.height, 120);
  // The test card's bars and gradients (its top two thirds) come back as a
  // 2:1 reduction within JPEG error.
  jpegfix::Image top(160, 80, 3);
  for (int y = 0; y < 80; ++y) std::memcpy(top.At(0, y), got.At(0, y), 160 * 3);
  EXPECT_LT(MeanErrorOfReduction(top, photoPixels_, 2), 6.0);
  EXPECT_EQ(ReadDeviceFile(u"\\photo.jpg"), std::string(photo_.begin(), photo_.end())) << "the source is untouched";

  // The source's EXIF goes over, with a thumbnail of its own.
  Stream* s = Stream_OpenFile(u"\\small.jpg", kOpenRead);
  ASSERT_NE(s, nullptr);
  ExifInfo* ours = nullptr;
  // Read with the library's own reader first and with libexif after it, so a mistake shared by
  // writer and reader would still show.
  ASSERT_EQ(Exif_ReadFromJpeg(s, &ours, 1), kResultOk);
  Stream_Close(s);
  EXPECT_STREQ(ours->model, "MorVane Application");
  Exif_Free(ours);
  ExifData* ref = exif_data_new_from_data(small.data(), static_cast<unsigned int>(small.size()));
  ASSERT_NE(ref, nullptr);
  ExifEntry* model = exif_content_get_entry(ref->ifd[EXIF_IFD_0], EXIF_TAG_MODEL);
  ASSERT_NE(model, nullptr);
  char text[64] = {};
  exif_entry_get_value(model, text, sizeof text);
  EXPECT_STREQ(text, "MorVane Application");
  ASSERT_NE(ref->data, nullptr);
  ASSERT_GT(ref->size, 4u);
  jpegfix::Image thumb;
  EXPECT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(ref->data, ref->data + ref->size), &thumb));
  EXPECT_GT(thumb.width, 0);
  exif_data_unref(ref);
}

TEST_F(ResizeFileTest, AFailedConversionLeavesNoPartialTarget) {
  struct Case {
    const char* what;
    const WCHAR* target;
    bool existedBefore;
  };
  const Case cases[] = {
      {"an output kind without encoder keeps the old file", u"\\keep.gif", true},
      {"a read-only folder", u"\\Windows\\out.jpg", false},
      {"a missing folder", u"\\nowhere\\out.jpg", false},
  };
  for (const Case& c : cases) {
    std::u16string target = c.target, temp = target + u".tmp";
    if (c.existedBefore) WriteDeviceFile(target, "old contents");
    EXPECT_EQ(Resize(c.target, 100, 100), 0) << c.what;
    // Existence has to be the same as before: an old file stays, and no new one appears.
    EXPECT_EQ(DeviceFileExists(target), c.existedBefore) << c.what;
    if (c.existedBefore) {
      EXPECT_EQ(ReadDeviceFile(target), "old contents") << c.what;
    }
    EXPECT_FALSE(DeviceFileExists(temp)) << c.what;
  }
  // The handle's module is still good for a conversion that works.
  EXPECT_EQ(Resize(u"\\after.jpg", 64, 64), 1);
  EXPECT_TRUE(DeviceFileExists(u"\\after.jpg"));
}

}  // namespace
