// The shared slots that work on a document's view and canvas, driven
// through the slot tables of the three session kinds as a session owner
// drives them: blank pictures, redraw, canvas state and mode, locating a
// point, image info, loading, EXIF, and pause, cancel and resume of a
// running asynchronous apply on the stopped and stepped device clock.
// Pictures are libjpeg-turbo fixtures and are read back by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/codec_component.h"
#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/encode_job.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/convert_session.h"
#include "Pixolet/session/imx_camera.h"
#include "Pixolet/session/imx_document_load.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/imx_session_data.h"
#include "Pixolet/session/view_session.h"
#include "platform/devctl/clock.h"
#include "platform/window/window.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// Drives sessions through their function tables and checks both the results and the state behind
// them. SlotsTest builds a component manager and an engine for each test, opens sessions on a JPEG
// it has written, and releases at the end those still in open_. Owner stands in for the window: it
// lends the frame and keeps what was presented, which tests compare with the decoded JPEG.
// Asynchronous work moves only when Step advances the stopped clock and dispatches messages. A
// session that an apply released must be taken off open_ with Forget.
constexpr int32_t kOutW = 176, kOutH = 220;
// Rows are padded to four bytes: (176 * 24 + 31) / 32 * 4 = 528, which here equals 176 * 3, so no
// padding arises.
constexpr int32_t kOutStride = (kOutW * 24 + 31) / 32 * 4;

// The tables hold some entries under a general function type. A function pointer may be called
// only through its real type, so Fn has to match what the session kind at hand put there: slot40
// takes a size in a convert session and a rotation in a view session.
template <typename Fn, typename Stored>
Fn Slot(Stored stored) {
  return reinterpret_cast<Fn>(reinterpret_cast<ImxAnySlotFn>(stored));
}

// The owner of an output: lends one frame and keeps a top-down copy of
// every presented frame.
struct Owner {
  // Stays allocated after Release, so that tests can look at or wipe the frame between calls.
  std::vector<uint8_t> frame;
  // Rows from the top, 3 bytes a pixel without padding. Empty until the first present, so At may
  // be used only after one.
  std::vector<uint8_t> shown;
  int acquired = 0;
  int presents = 0;

  static int32_t Prepare(uint8_t* buffer, const int32_t* size, PixelFormat, int32_t stride, const Rect*, void*) {
    std::memset(buffer, 0, static_cast<size_t>(stride) * size[1]);
    return 0;
  }
  // The frame's rows run from the bottom up: row 0 of the copy comes from buffer row 219.
  static int32_t Present(uint8_t* buffer, const Rect*, void* user) {
    auto* o = static_cast<Owner*>(user);
    ++o->presents;
    o->shown.assign(static_cast<size_t>(kOutW) * 3 * kOutH, 0);
    for (int y = 0; y < kOutH; ++y)
      std::memcpy(o->shown.data() + static_cast<size_t>(y) * kOutW * 3,
                  buffer + static_cast<size_t>(kOutH - 1 - y) * kOutStride, kOutW * 3);
    return 0;
  }
  static int32_t Acquire(uint8_t** buffer, int32_t* bytes, int32_t*, const Rect*, void* user) {
    auto* o = static_cast<Owner*>(user);
    // Sizing the vector anew may move it, which ends the life of a pointer lent earlier.
    o->frame.assign(static_cast<size_t>(*bytes), 0);
    ++o->acquired;
    *buffer = o->frame.data();
    return 0;
  }
  static int32_t Release(uint8_t*, void*, int32_t) { return 0; }
  const uint8_t* At(int x, int y) const { return shown.data() + (static_cast<size_t>(y) * kOutW + x) * 3; }
};

// The end of an asynchronous apply, as its owner sees it.
struct Completion {
  // Results add up in the order reported; a paused and resumed apply leaves two entries.
  std::vector<ResultCode> results;
  static void Record(ResultCode result, void* user) { static_cast<Completion*>(user)->results.push_back(result); }
};

// Returns an empty vector for a missing file and for a short read alike, so a decode of the result
// fails in both cases.
std::vector<uint8_t> ReadAll(const WCHAR* path) {
  Stream* s = Stream_OpenFile(path, kOpenRead);
  if (!s) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(Stream_GetSize(s)));
  const int32_t n = Stream_Read(s, bytes.data(), static_cast<int32_t>(bytes.size()));
  Stream_Close(s);
  if (n != static_cast<int32_t>(bytes.size())) bytes.clear();
  return bytes;
}

void WriteAll(const WCHAR* path, const std::vector<uint8_t>& bytes) {
  Stream* s = Stream_OpenFile(path, kOpenWrite);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Stream_Write(s, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  // A file counts as written only if the close succeeds as well; Stream_Close answers non-zero
  // then.
  ASSERT_NE(Stream_Close(s), 0);
}

bool Exists(const WCHAR* path) {
  Stream* s = Stream_OpenFile(path, kOpenRead);
  if (!s) return false;
  Stream_Close(s);
  return true;
}

// A JPEG with an APP1 "Exif" segment right after SOI whose IFD0 holds only
// Make = make (little-endian TIFF).
std::vector<uint8_t> WithExifMake(const std::vector<uint8_t>& jpeg, const std::string& make) {
  // Byte order "II", the number 42, the offset 8 of IFD0, and the IFD's entry count of 1.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0};
  // The text's count includes its terminator. It lies behind the header (8), the entry count (2),
  // the one entry (12) and the next-IFD offset (4), thus at 26. TIFF keeps values of up to four
  // bytes inside the entry itself, so make needs at least four characters for this layout.
  const uint32_t count = static_cast<uint32_t>(make.size() + 1), valueAt = 8 + 2 + 12 + 4;
  // Tag 0x010F (Make) of type 2 (ASCII), then count and offset, low byte first.
  const uint8_t entry[12] = {0x0F, 0x01, 2, 0,
                             uint8_t(count), uint8_t(count >> 8), 0, 0,
                             uint8_t(valueAt), uint8_t(valueAt >> 8), 0, 0};
  tiff.insert(tiff.end(), entry, entry + 12);
  // A next-IFD offset of 0 ends the chain.
  tiff.insert(tiff.end(), {0, 0, 0, 0});
  tiff.insert(tiff.end(), make.begin(), make.end());
  tiff.push_back(0);
  // The segment length counts its own two bytes and "Exif\0\0" but not the marker. "Slot Test
  // Make" gives a TIFF part of 26 + 15 = 41 bytes and a length of 49. Unlike the TIFF fields it is
  // stored high byte first.
  const size_t length = 2 + 6 + tiff.size();
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0});
  out.insert(out.end(), tiff.begin(), tiff.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Each test gets its own manager, engine and picture file. The engine needs the manager and the
// sessions need both, so TearDown goes the other way round.
class SlotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_SetClockRate(0);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              JpegDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentJpegEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              JpegEncoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, kBuiltInCodecPriority,
                              IjgEncoderComp_Create);
    ComponentManager_Register(manager_, kComponentCameraSession, 0, 0, 0, ImxCameraSession_Create);
    ComponentManager_Register(manager_, kComponentViewSession, 0, 0, 0, ImxViewSession_Create);
    ComponentManager_Register(manager_, kComponentConvertSession, 0, 0, 0, ImxConvertSession_Create);
    ASSERT_EQ(ImxEngine_Create(manager_), kResultOk);
    ASSERT_EQ(ImxEngine_Configure(manager_, &settings_), kResultOk);
    // The engine's memory budget, kept to check at the end that the sessions returned all they
    // took.
    budget_ = ImxEngine_Get(manager_)->budget;
    picture_ = jpegfix::GradientImage(kPictureW, kPictureH, 3);
    jpeg_ = jpegfix::Encode(picture_, {jpegfix::Sampling::k444, 95});
    // Tests compare against the decoded JPEG and not against picture_, so the loss of this first
    // encoding does not count as a difference.
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg_, &decoded_));
    WriteAll(kPicture, jpeg_);
  }
  void TearDown() override {
    // Releases what is still listed. A session that was already released must have been removed
    // before, or it would be released twice.
    for (ImxSession* s : open_) s->table->Release(s);
    // Has to come before the engine is destroyed, since the budget was obtained from it.
    EXPECT_EQ(budget_->used, 0) << "every session block was given back";
    EXPECT_EQ(ImxEngine_Destroy(manager_), kResultOk);
    EXPECT_EQ(ComponentManager_Destroy(manager_), kResultOk);
    // The clock belongs to the process, so it is set running again for the tests that follow.
    DevCtl_SetClockRate(1);
  }

  // A session of kind id opened with record; kept for TearDown when the
  // open succeeded.
  ResultCode Open(uint32_t id, const ImxOpenRecord& record, ImxSession** out) {
    ComponentObject* object = nullptr;
    EXPECT_EQ(ComponentManager_CreateComponent(manager_, id, &object), kResultOk);
    // The component made for a session id is the session itself, seen through its general type.
    auto* session = reinterpret_cast<ImxSession*>(object);
    const ResultCode r = session->table->Open(session, &record);
    if (r != kResultOk) {
      // A session that did not open is released here and never enters open_; the caller gets null.
      session->table->Release(session);
      session = nullptr;
    } else {
      open_.push_back(session);
    }
    if (out) *out = session;
    return r;
  }
  // A failed open is recorded as a failure but does not end the test, hence the null checks at the
  // callers.
  ImxSession* OpenPath(uint32_t id, const WCHAR* path = kPicture) {
    ImxOpenRecord record{};
    record.type = kImxOpenPath;
    record.path = path;
    ImxSession* session = nullptr;
    EXPECT_EQ(Open(id, record, &session), kResultOk);
    return session;
  }
  static ImxOpenRecord Blank(int32_t width, int32_t height, ColorWord colour) {
    ImxOpenRecord record{};
    record.type = kImxOpenBlank;
    record.blank.width = width;
    record.blank.height = height;
    record.blank.colour = colour;
    return record;
  }
  // Forgets a session that released itself.
  void Forget(ImxSession* s) { std::erase(open_, s); }
  // Shows the session's document in the owner's output.
  void Show(ImxSession* s) {
    // owner_ goes in as the user pointer, which Present and Acquire cast back to Owner.
    const OutputDesc desc{kOutW, kOutH, kPixelFormatBgr24, nullptr, Owner::Prepare,
                          Owner::Present, Owner::Acquire, Owner::Release, &owner_};
    ASSERT_EQ(s->table->SetOutput(s, &desc), kResultOk);
  }
  static ImxImageInfo Info(ImxSession* s) {
    ImxImageInfo info{};
    EXPECT_EQ(s->table->GetImageInfo(s, &info), kResultOk);
    return info;
  }
  // Only for convert sessions, because slot40 has another signature in a view session.
  static ResultCode SetSize(ImxSession* s, int32_t mode, int32_t w, int32_t h) {
    const int32_t size[2] = {w, h};
    return Slot<ResultCode (*)(ImxSession*, int32_t, int32_t, const int32_t*)>(s->table->slot40)(
        s, mode, kConvertKindBilinear, size);
  }
  // Moving the clock alone does nothing visible: the work happens in the window procedures, so the
  // messages that became due must be dispatched too. The loop runs until the queue is empty.
  static void Step(DWORD ms) {
    DevCtl_StepClock(ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  static constexpr WCHAR kPicture[] = u"\\picture.jpg";
  static constexpr int kPictureW = 240, kPictureH = 160;
  ImxSettings settings_ = {0x140000, 1};
  ComponentManager* manager_ = nullptr;
  MemBudget* budget_ = nullptr;
  // The sessions TearDown still has to release.
  std::vector<ImxSession*> open_;
  Owner owner_;
  jpegfix::Image picture_, decoded_;
  std::vector<uint8_t> jpeg_;
};

// ---- Blank pictures -------------------------------------------------------------------

TEST(FillColorRows, EachRowFormatGetsTheColourWordsBytes) {
  // 0x00BBGGRR = 0x00102030: blue 0x10, green 0x20, red 0x30; grey
  // (0x20 x 150 + 0x30 x 76 + 0x10 x 29) / 255 = 8912 / 255 = 34.
  const ColorWord colour = 0x00102030;
  struct Case {
    PixelFormat format;
    int32_t width, stride;
    std::vector<uint8_t> row;  // the first stride bytes of every row after the fill
  };
  const Case cases[] = {
      {kPixelFormatBgr24, 3, 12, {0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0x10, 0x20, 0x30, 0xAA, 0xAA, 0xAA}},
      {kPixelFormatGrey8, 5, 8, {34, 34, 34, 34, 34, 0xAA, 0xAA, 0xAA}},
      {kPixelFormatRgb565, 2, 4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The 0xAA filling tells written bytes from untouched ones. Three 24-bit pixels fill 9 of 12
    // bytes and the last 3 must stay 0xAA; the zeros expected for RGB565 can only come from the
    // fill.
    std::vector<uint8_t> pixels(static_cast<size_t>(c.stride) * 2, 0xAA);
    EncodeBandPlanes planes{};
    planes.planeCount = 1;
    planes.planes[0] = PixelBuffer{0, 0, pixels.data(), c.width, 2, c.format, c.stride};
    ColorWord word = colour;
    ASSERT_EQ(ImxSession_FillColorRows(nullptr, &planes, kEncodeRowsPacked, 0, nullptr, &word), kResultOk);
    for (int y = 0; y < 2; ++y)
      EXPECT_EQ(std::vector<uint8_t>(pixels.begin() + y * c.stride, pixels.begin() + (y + 1) * c.stride), c.row)
          << "format " << c.format << " row " << y;
  }
  EXPECT_EQ(ImxSession_FillColorRows(nullptr, nullptr, 0, 0, nullptr, nullptr), kResultBadArgument);
}

TEST_F(SlotsTest, ABlankConvertSessionHoldsAPictureOfTheColour) {
  ImxSession* s = nullptr;
  ASSERT_EQ(Open(kComponentConvertSession, Blank(40, 24, 0x00336699), &s), kResultOk);
  const ImxImageInfo info = Info(s);
  EXPECT_EQ(info.imageWidth, 40);
  EXPECT_EQ(info.imageHeight, 24);
  // The blank picture is held as an encoded image, like one that was loaded, and not as bare
  // pixels.
  EXPECT_EQ(s->data->document->view->sourceKind, kViewSourceEncoded);
  // The picture goes out through the apply unchanged in size.
  ASSERT_EQ(SetSize(s, kConvertStretch, 40, 24), kResultOk);
  const int32_t quality = 95;
  ImxSession* survivor = s;
  ASSERT_EQ(s->table->Apply(s, kImxTargetPath, const_cast<WCHAR*>(u"\\blank.jpg"), &quality, 0, nullptr, nullptr,
                            &survivor),
            kResultOk);
  // With target id 0 no session follows, and the apply has released s itself.
  Forget(s);
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(ReadAll(u"\\blank.jpg"), &got));
  ASSERT_EQ(got.width, 40);
  ASSERT_EQ(got.height, 24);
  // The first and last rows and columns are included, so an edge left unfilled would show. The
  // tolerance of 3 covers the JPEG loss.
  for (int y : {0, 11, 23})
    for (int x : {0, 20, 39}) {
      EXPECT_NEAR(got.At(x, y)[0], 0x33, 3) << x << "," << y;  // blue
      EXPECT_NEAR(got.At(x, y)[1], 0x66, 3) << x << "," << y;  // green
      EXPECT_NEAR(got.At(x, y)[2], 0x99, 3) << x << "," << y;  // red
    }
}

TEST_F(SlotsTest, BlankOpensThatAreRefused) {
  struct Case {
    const char* what;
    uint32_t id;
    int32_t width, height;
    // 65536 is refused because a JPEG frame header stores each side in 16 bits, at most 65535.
    ResultCode result;
  };
  const Case cases[] = {
      {"a view session", kComponentViewSession, 40, 24, kResultBadArgument},
      {"a camera session", kComponentCameraSession, 40, 24, kResultBadArgument},
      {"no width", kComponentConvertSession, 0, 24, kResultBadArgument},
      {"a negative height", kComponentConvertSession, 40, -1, kResultBadArgument},
      {"a side beyond what JPEG holds", kComponentConvertSession, 65536, 1, kResultBadArgument},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.id, Blank(c.width, c.height, 0), nullptr), c.result) << c.what;
    // The data hangs on the manager, so a refused open that left some behind would get in the way
    // of the next open.
    EXPECT_EQ(ImxSessionData_Get(manager_), nullptr) << c.what << ": no data left behind";
  }
  // A document that sessions share is not replaced by a blank one.
  ImxSession* photo = OpenPath(kComponentConvertSession);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(Open(kComponentConvertSession, Blank(8, 8, 0), nullptr), kResultDuplicate);
  // The refused open has not kept a reference, and the first session still shows its own picture.
  EXPECT_EQ(photo->data->references, 1);
  EXPECT_EQ(Info(photo).imageWidth, kPictureW);
}

// ---- Canvas slots -----------------------------------------------------------------------

TEST_F(SlotsTest, RedrawDrawsTheFrameInModeOneAndPutsTheModeBack) {
  ImxSession* s = OpenPath(kComponentViewSession);
  ASSERT_NE(s, nullptr);
  Show(s);
  DisplayCanvas* canvas = s->data->document->canvas;
  ASSERT_EQ(s->table->SetCanvasMode(s, 0), kResultOk);
  // The frame lost its picture (as after a render that did not finish).
  std::fill(owner_.frame.begin(), owner_.frame.end(), 0);
  canvas->frameValid = 0;
  // Counts taken after the mode change, so that only what Redraw itself does is measured.
  const int acquired = owner_.acquired, presents = owner_.presents;
  ASSERT_EQ(s->table->Redraw(s, 0), kResultOk);
  EXPECT_EQ(owner_.acquired, acquired) << "drawn into the frame the owner lent";
  EXPECT_GT(owner_.presents, presents) << "presented although the owner's mode is 0";
  EXPECT_EQ(canvas->frameValid, 1);
  EXPECT_EQ(canvas->presentMode, 0);
  EXPECT_EQ(s->data->document->canvasMode, 0);
  // The window's centre shows the centre of the view's source rectangle.
  const ImxImageInfo info = Info(s);
  // The centre of the source rectangle must land in the centre of the window, whatever the scale.
  // The tolerance of 8 allows for scaling and for the decoder's rounding.
  const uint8_t* want = decoded_.At((info.source.left + info.source.right) / 2, (info.source.top + info.source.bottom) / 2);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(owner_.At(kOutW / 2, kOutH / 2)[c], want[c], 8) << c;
  // A document without a redraw hook cannot be redrawn.
  s->data->redraw = nullptr;
  EXPECT_EQ(s->table->Redraw(s, 0), kResultBadArgument);
}

TEST_F(SlotsTest, CanvasModeReadinessAndDocumentParameters) {
  ImxSession* s = OpenPath(kComponentViewSession);
  ASSERT_NE(s, nullptr);
  Show(s);
  ImxDocument* document = s->data->document;
  DisplayCanvas* canvas = document->canvas;
  // A change to another non-zero mode draws the frame anew and presents it
  // in the mode it leaves (mode 0 presents nothing).
  struct Case {
    intptr_t mode;
    bool presents;
  };
  // The order matters, since each step starts from the mode the one before left. 0 to 2 presents
  // nothing because the mode left is 0, 2 to 2 is no change, 2 to 1 presents in mode 2, and 1 to 1
  // again does nothing.
  const Case cases[] = {{0, false}, {2, false}, {2, false}, {1, true}, {1, false}};
  for (const Case& c : cases) {
    const int presents = owner_.presents;
    ASSERT_EQ(s->table->SetCanvasMode(s, c.mode), kResultOk);
    EXPECT_EQ(document->canvasMode, c.mode);
    EXPECT_EQ(canvas->presentMode, c.mode);
    EXPECT_EQ(owner_.presents > presents, c.presents) << "mode " << c.mode;
  }
  int32_t ready = -1;
  ASSERT_EQ(s->table->IsCanvasReady(s, &ready), kResultOk);
  EXPECT_EQ(ready, 0) << "no front copy yet";
  // Readiness depends on the front copy; drawing the frame together with it turns the answer from
  // 0 to 1.
  ASSERT_EQ(DisplayCanvas_RenderFrame(canvas, kCanvasFrame | kCanvasFront, 0), kResultOk);
  ASSERT_EQ(s->table->IsCanvasReady(s, &ready), kResultOk);
  EXPECT_EQ(ready, 1);
  EXPECT_EQ(s->table->IsCanvasReady(s, nullptr), kResultBadArgument);
  const int32_t params[3] = {7, -8, 9};
  ASSERT_EQ(s->table->SetDocParams(s, params), kResultOk);
  for (int i = 0; i < 3; ++i) {
    // The values must reach both the document's output and the canvas's own copy of it, or the two
    // would drift apart.
    EXPECT_EQ(document->output.docParams[i], params[i]);
    EXPECT_EQ(canvas->output.docParams[i], params[i]);
  }
  EXPECT_EQ(s->table->SetDocParams(s, nullptr), kResultBadArgument);
}

TEST_F(SlotsTest, ACameraDocumentHasNoCanvasToAskAbout) {
  ImxSession* s = OpenPath(kComponentCameraSession, u"\\shot.jpg");
  ASSERT_NE(s, nullptr);
  int32_t ready = -1;
  // Without a canvas this question still succeeds and answers 0, while the slots below that need a
  // picture refuse.
  EXPECT_EQ(s->table->IsCanvasReady(s, &ready), kResultOk);
  EXPECT_EQ(ready, 0);
  EXPECT_EQ(s->table->SetCanvasMode(s, 3), kResultOk);
  // The mode is kept on the document even though there is no canvas to pass it to.
  EXPECT_EQ(s->data->document->canvasMode, 3);
  ImxImageInfo info{};
  EXPECT_EQ(s->table->GetImageInfo(s, &info), kResultBadArgument);
  const POINT p{0, 0};
  EXPECT_EQ(s->table->LocatePoint(s, &p, 0), kResultBadArgument);
  // A non-null filler that is never followed; it shows that the refused call sets the pointer to
  // null.
  ExifInfo* exif = reinterpret_cast<ExifInfo*>(1);
  EXPECT_EQ(s->table->GetExif(s, &exif), kResultBadArgument);
  EXPECT_EQ(exif, nullptr);
}

// ---- Locating a point ---------------------------------------------------------------------

TEST_F(SlotsTest, LocatingAPointScrollsItToTheWindowsEdge) {
  // 640 x 480 at actual size in a 176 x 220 window: 464 x 260 pixels to pan.
  const std::vector<uint8_t> large = jpegfix::Encode(jpegfix::GradientImage(640, 480, 3));
  WriteAll(u"\\large.jpg", large);
  ImxSession* s = OpenPath(kComponentViewSession, u"\\large.jpg");
  ASSERT_NE(s, nullptr);
  Show(s);
  // Zoom is in thousandths, so 1000 shows one image pixel per window pixel.
  ASSERT_EQ(Slot<ImxViewZoomFn>(s->table->Zoom)(s, 1000, nullptr), kResultOk);
  ASSERT_EQ(Info(s).zoom, 1000);
  struct Case {
    POINT point;
    // 1 reads the point in image pixels, 0 in output pixels scaled to the pan range: x = 88 of 176
    // gives 88 * 464 / 176 = 232, and y = 110 of 220 gives 110 * 260 / 220 = 130.
    int32_t useImageSize;
    int32_t left, top;  // of the source rectangle afterwards
  };
  // The cases build on each other. A coordinate of -1 keeps that side, so {-1, 200} still has the
  // left edge 100 of the case before it.
  const Case cases[] = {
      {{0, 0}, 1, 0, 0},
      {{100, 50}, 1, 100, 50},
      {{-1, 200}, 1, 100, 200},      // x stays
      {{464, 260}, 1, 464, 260},     // the far edges
      {{0, -1}, 0, 0, 260},          // y stays
      {{88, 110}, 0, 232, 130},      // the output's centre: half the pan
      {{176, 220}, 0, 464, 260},     // the output's far corner
  };
  for (const Case& c : cases) {
    ASSERT_EQ(s->table->LocatePoint(s, &c.point, c.useImageSize), kResultOk) << c.point.x << "," << c.point.y;
    const ImxImageInfo info = Info(s);
    EXPECT_EQ(info.source.left, c.left) << c.point.x << "," << c.point.y;
    EXPECT_EQ(info.source.top, c.top) << c.point.x << "," << c.point.y;
    // Locating moves the rectangle and must not change its size.
    EXPECT_EQ(info.source.right - info.source.left, kOutW);
  }
  // One pixel past the image's width or height is refused. So is -2: of the negative values tried
  // here only -1 has a meaning.
  const POINT outside[] = {{641, 0}, {0, 481}, {-2, 0}};
  for (const POINT& p : outside) EXPECT_EQ(s->table->LocatePoint(s, &p, 1), kResultBadArgument);
  const POINT beyondOutput{177, 0};
  EXPECT_EQ(s->table->LocatePoint(s, &beyondOutput, 0), kResultBadArgument);
  EXPECT_EQ(s->table->LocatePoint(s, nullptr, 1), kResultBadArgument);
}

TEST_F(SlotsTest, TheLocateHooksAnswerIsTheSlots) {
  // The convert session's hook does not scroll.
  ImxSession* s = OpenPath(kComponentConvertSession);
  ASSERT_NE(s, nullptr);
  const POINT p{10, 10};
  // The point is valid and the session idle, so this answer comes from the hook and is passed on
  // unchanged.
  EXPECT_EQ(s->table->LocatePoint(s, &p, 1), kResultNotSupported);
}

// ---- Image info and loading ---------------------------------------------------------------

TEST_F(SlotsTest, ImageInfoTellsTheRotationAsACode) {
  ImxSession* s = OpenPath(kComponentViewSession);
  ASSERT_NE(s, nullptr);
  Show(s);
  struct Case {
    int32_t type;
    uint8_t code;
    int32_t width, height;
  };
  // The type sets the rotation outright and does not add to the last one: after 90 degrees, asking
  // for 180 gives code 2, where adding would give 3. Quarter turns swap the reported sides, and 0
  // restores them.
  const Case cases[] = {{kViewRotate90, 1, kPictureH, kPictureW},
                        {kViewRotate180, 2, kPictureW, kPictureH},
                        {kViewRotate270, 3, kPictureH, kPictureW},
                        {0, 0, kPictureW, kPictureH}};
  for (const Case& c : cases) {
    ASSERT_EQ(Slot<ImxViewRotateFn>(s->table->slot40)(s, c.type), kResultOk);
    const ImxImageInfo info = Info(s);
    EXPECT_EQ(info.rotation, c.code) << c.type;
    EXPECT_EQ(info.imageWidth, c.width) << c.type;
    EXPECT_EQ(info.imageHeight, c.height) << c.type;
    EXPECT_EQ(info.fitMode, s->data->document->view->fitMode);
  }
  EXPECT_EQ(s->table->GetImageInfo(s, nullptr), kResultBadArgument);
}

TEST_F(SlotsTest, LoadingReplacesTheConvertSessionsPicture) {
  ImxSession* s = OpenPath(kComponentConvertSession);
  ASSERT_NE(s, nullptr);
  const jpegfix::Image other = jpegfix::GradientImage(100, 50, 3);
  const std::vector<uint8_t> otherJpeg = jpegfix::Encode(other, {jpegfix::Sampling::k444, 95});
  WriteAll(u"\\other.jpg", otherJpeg);
  ASSERT_EQ(s->table->Load(s, kImxLoadPath, const_cast<WCHAR*>(u"\\other.jpg")), kResultOk);
  EXPECT_EQ(Info(s).imageWidth, 100);
  EXPECT_EQ(Info(s).imageHeight, 50);
  // A stream of the caller's.
  const std::vector<uint8_t> small = jpegfix::Encode(jpegfix::GradientImage(32, 48, 3));
  // The stream reads straight from small, so the vector has to outlive it.
  Stream* in = Stream_OpenMemory(const_cast<uint8_t*>(small.data()), static_cast<int32_t>(small.size()));
  ASSERT_NE(in, nullptr);
  ImxStreamLoad record{in, 0};
  ASSERT_EQ(s->table->Load(s, kImxLoadStream, &record), kResultOk);
  EXPECT_EQ(Info(s).imageWidth, 32);
  EXPECT_EQ(Info(s).imageHeight, 48);
  // What a load refuses.
  struct Case {
    const char* what;
    int32_t type;
    void* argument;
    ResultCode result;
  };
  ImxStreamLoad empty{nullptr, 0};
  const Case cases[] = {
      {"a missing file", kImxLoadPath, const_cast<WCHAR*>(u"\\missing.jpg"), kResultFileMissing},
      {"no record", kImxLoadStream, nullptr, kResultBadArgument},
      {"no stream", kImxLoadStream, &empty, kResultBadArgument},
      {"another type", 3, nullptr, kResultNotSupported},
  };
  for (const Case& c : cases) EXPECT_EQ(s->table->Load(s, c.type, c.argument), c.result) << c.what;
  // No path drops the picture and the file's stream.
  ASSERT_EQ(s->table->Load(s, kImxLoadPath, const_cast<WCHAR*>(u"\\other.jpg")), kResultOk);
  // Makes sure there is a stream to lose, otherwise the null check after the drop would prove
  // nothing.
  ASSERT_NE(s->data->document->view->stream, nullptr);
  ASSERT_EQ(s->table->Load(s, kImxLoadPath, nullptr), kResultOk);
  EXPECT_EQ(ImageView_HasImage(s->data->document->view), 0);
  EXPECT_EQ(s->data->document->view->stream, nullptr);
  // A load leaves the caller's stream open. It is closed here once the view no longer uses the
  // picture that came from it.
  Stream_Close(in);
}

TEST_F(SlotsTest, ALoadedPictureIsTurnedAsTheOneBefore) {
  ImxSession* s = OpenPath(kComponentViewSession);
  ASSERT_NE(s, nullptr);
  Show(s);
  ASSERT_EQ(Slot<ImxViewRotateFn>(s->table->slot40)(s, kViewRotate90), kResultOk);
  // 100 x 50 turned by 90 degrees must be reported as 50 x 100 below, without another call to the
  // rotate slot.
  WriteAll(u"\\other.jpg", jpegfix::Encode(jpegfix::GradientImage(100, 50, 3)));
  const int presents = owner_.presents;
  ASSERT_EQ(s->table->Load(s, kImxLoadPath, const_cast<WCHAR*>(u"\\other.jpg")), kResultOk);
  const ImxImageInfo info = Info(s);
  EXPECT_EQ(info.rotation, 1);
  EXPECT_EQ(info.imageWidth, 50);
  EXPECT_EQ(info.imageHeight, 100);
  EXPECT_GT(owner_.presents, presents) << "the new picture was shown";
  EXPECT_EQ(s->data->document->view->hold, 0) << "updates are no longer held";
}

// ---- EXIF ----------------------------------------------------------------------------------

TEST_F(SlotsTest, TheExifComesFromTheSourceWhereverItsStreamStands) {
  WriteAll(u"\\exif.jpg", WithExifMake(jpeg_, "Slot Test Make"));
  ImxSession* s = OpenPath(kComponentConvertSession, u"\\exif.jpg");
  ASSERT_NE(s, nullptr);
  ImageView* view = s->data->document->view;
  ASSERT_NE(view->stream, nullptr);
  // An odd position, neither the start nor the end, shows that the reader seeks by itself and
  // afterwards restores the place.
  ASSERT_EQ(Stream_Seek(view->stream, kSeekBegin, 123), 0);
  ExifInfo* exif = nullptr;
  ASSERT_EQ(s->table->GetExif(s, &exif), kResultOk);
  ASSERT_NE(exif, nullptr);
  EXPECT_STREQ(exif->make, "Slot Test Make");
  Exif_Free(exif);
  EXPECT_EQ(Stream_Tell(view->stream), 123) << "the stream is back where it stood";
  // A view that let its stream go reads the file again.
  ImageView_CloseStream(view);
  // From here the EXIF can only come from opening the file again.
  ASSERT_EQ(view->stream, nullptr);
  exif = nullptr;
  ASSERT_EQ(s->table->GetExif(s, &exif), kResultOk);
  ASSERT_NE(exif, nullptr);
  EXPECT_STREQ(exif->make, "Slot Test Make");
  Exif_Free(exif);
  // A picture without EXIF.
  ASSERT_EQ(s->table->Load(s, kImxLoadPath, const_cast<WCHAR*>(kPicture)), kResultOk);
  ASSERT_NE(view->stream, nullptr);
  ASSERT_EQ(Stream_Seek(view->stream, kSeekBegin, 40), 0);
  EXPECT_EQ(s->table->GetExif(s, &exif), kExifNone);
  // Before this call exif still held the address freed above, so null shows that the slot cleared
  // it.
  EXPECT_EQ(exif, nullptr);
  EXPECT_EQ(Stream_Tell(view->stream), 40);
  EXPECT_EQ(s->table->GetExif(s, nullptr), kResultBadArgument);
}

// ---- Pause, cancel and resume of a running apply ------------------------------------------

TEST_F(SlotsTest, NothingToPauseCancelOrResumeWhileIdle) {
  for (uint32_t id : {kComponentViewSession, kComponentConvertSession, kComponentCameraSession}) {
    ImxSession* s = OpenPath(id, id == kComponentCameraSession ? u"\\shot.jpg" : kPicture);
    ASSERT_NE(s, nullptr) << std::hex << id;
    int32_t out = 0;
    // While nothing runs, the three slots answer with the same code that other slots give during
    // an apply.
    EXPECT_EQ(s->table->Pause(s), kResultSessionBusy) << std::hex << id;
    EXPECT_EQ(s->table->Cancel(s, &out), kResultSessionBusy) << std::hex << id;
    EXPECT_EQ(s->table->Resume(s), kResultSessionBusy) << std::hex << id;
    // Released inside the loop because sessions share the document; the next kind would otherwise
    // meet the one still open.
    s->table->Release(s);
    Forget(s);
  }
  // A session that never opened has no data to ask.
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(manager_, kComponentViewSession, &object), kResultOk);
  auto* unopened = reinterpret_cast<ImxSession*>(object);
  // Without data the answer is a bad argument and not the busy code of an opened idle session.
  EXPECT_EQ(unopened->table->Pause(unopened), kResultBadArgument);
  // Made without Open and so not in open_, which leaves its release to the test.
  unopened->table->Release(unopened);
}

// Adds an apply that runs in ticks: Start leaves it under way, and RunUntilReported moves the
// clock until its owner has heard from it.
class AsyncApplyTest : public SlotsTest {
 protected:
  void Start() {
    session_ = OpenPath(kComponentConvertSession);
    ASSERT_NE(session_, nullptr);
    // The size equals the picture's own, so output pixels can be compared with decoded_ one to
    // one.
    ASSERT_EQ(SetSize(session_, kConvertStretch, kPictureW, kPictureH), kResultOk);
    const int32_t quality = 90;
    ASSERT_EQ(session_->table->ApplyAsync(session_, kImxTargetPath, const_cast<WCHAR*>(kOut), &quality, 0,
                                          Completion::Record, &done_),
              kResultOk);
    ASSERT_EQ(session_->data->busy, 1);
  }
  // Steps the clock until the completion reports or 20 ticks passed.
  void RunUntilReported(size_t reports) {
    // reports is the total in done_, not the number of new ones: a test either asks for one more
    // or clears the list first. The limit of 20 ticks makes a stuck apply fail in the caller's
    // check instead of looping forever.
    for (int i = 0; i < 20 && done_.results.size() < reports; ++i) Step(kImxConvertTickMs);
  }

  static constexpr WCHAR kOut[] = u"\\out.jpg";
  ImxSession* session_ = nullptr;
  Completion done_;
};

TEST_F(AsyncApplyTest, ThePausedApplyWaitsAndResumesToTheEnd) {
  Start();
  // While it runs the document cannot be changed.
  const POINT p{0, 0};
  const int32_t params[3] = {1, 2, 3};
  int32_t ready = 0;
  // Every slot here would read or change what the encoder is working from, so all of them are
  // refused while the apply runs.
  EXPECT_EQ(session_->table->IsCanvasReady(session_, &ready), kResultSessionBusy);
  EXPECT_EQ(session_->table->LocatePoint(session_, &p, 1), kResultSessionBusy);
  EXPECT_EQ(session_->table->SetCanvasMode(session_, 1), kResultSessionBusy);
  EXPECT_EQ(session_->table->SetDocParams(session_, params), kResultSessionBusy);
  EXPECT_EQ(session_->table->Load(session_, kImxLoadPath, const_cast<WCHAR*>(kPicture)), kResultSessionBusy);

  ASSERT_EQ(session_->table->Pause(session_), kResultOk);
  // Pause only asks for the stop; the paused result is reported on the way through the following
  // ticks.
  RunUntilReported(1);
  ASSERT_EQ(done_.results, std::vector<ResultCode>{kResultPaused});
  EXPECT_EQ(session_->data->busy, 1) << "a paused apply still runs";
  EXPECT_EQ(session_->data->applyJob->state, kEncodeStatePaused);
  const int32_t rowsAtPause = session_->data->applyJob->rowsDone;
  // The stop came in the middle of the picture, which the resume below depends on to mean
  // anything.
  EXPECT_LT(rowsAtPause, kPictureH);
  for (int i = 0; i < 5; ++i) Step(kImxConvertTickMs);
  EXPECT_EQ(session_->data->applyJob->rowsDone, rowsAtPause) << "nothing is encoded while paused";
  // The target name stays free until the apply has finished.
  EXPECT_FALSE(Exists(kOut));

  ASSERT_EQ(session_->table->Resume(session_), kResultOk);
  // Two in total, since the paused report is still in the list.
  RunUntilReported(2);
  ASSERT_EQ(done_.results.size(), 2u);
  EXPECT_EQ(done_.results[1], kResultOk);
  Forget(session_);  // target id 0: the apply released the session
  EXPECT_FALSE(Exists(u"\\out.jpg.tmp"));
  jpegfix::Image got;
  ASSERT_TRUE(jpegfix::DecodeBgr(ReadAll(kOut), &got));
  EXPECT_EQ(got.width, kPictureW);
  EXPECT_EQ(got.height, kPictureH);
  double sum = 0;
  for (int y = 0; y < got.height; y += 7)
    for (int x = 0; x < got.width; x += 7)
      for (int c = 0; c < 3; ++c) sum += std::abs(got.At(x, y)[c] - decoded_.At(x, y)[c]);
  // Mean difference over every seventh row and column: 160 / 7 + 1 = 23 rows and 240 / 7 + 1 = 35
  // columns with 3 channels, 2415 values. Rows lost across the pause would push it well above the
  // coding loss.
  EXPECT_LT(sum / (3.0 * (got.height / 7 + 1) * (got.width / 7 + 1)), 4.0) << "the whole picture was encoded";
}

TEST_F(AsyncApplyTest, ACancelledApplyLeavesNoOutputAndAnIdleSession) {
  struct Case {
    const char* what;
    bool pauseFirst;
  };
  const Case cases[] = {{"cancelled while running", false}, {"cancelled while paused", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // done_ is shared by both cases, and an old result would end the waiting at once.
    done_.results.clear();
    Start();
    if (c.pauseFirst) {
      ASSERT_EQ(session_->table->Pause(session_), kResultOk);
      RunUntilReported(1);
      ASSERT_EQ(done_.results, std::vector<ResultCode>{kResultPaused});
      // Drops the paused report, so that the next wait is for the cancellation.
      done_.results.clear();
    }
    int32_t out = 0;
    ASSERT_EQ(session_->table->Cancel(session_, &out), kResultOk);
    RunUntilReported(1);
    ASSERT_EQ(done_.results, std::vector<ResultCode>{kResultCancelled});
    EXPECT_EQ(session_->data->busy, 0);
    EXPECT_EQ(session_->data->applyJob, nullptr);
    EXPECT_FALSE(Exists(kOut));
    // Neither the target nor its temporary file may remain.
    EXPECT_FALSE(Exists(u"\\out.jpg.tmp"));
    // Idle again: nothing to act on, and the session is still usable.
    EXPECT_EQ(session_->table->Resume(session_), kResultSessionBusy);
    EXPECT_EQ(Info(session_).imageWidth, kPictureW);
    // Unlike a finished apply with target id 0, a cancelled one leaves the session to its owner.
    // It has to go before the next Start opens another.
    session_->table->Release(session_);
    Forget(session_);
  }
}

TEST_F(SlotsTest, AnApplyRunsWithoutTheZoomCacheAndTurnsItBackOn) {
  ImxSession* s = OpenPath(kComponentConvertSession);
  ASSERT_NE(s, nullptr);
  DisplayCanvas* canvas = s->data->document->canvas;
  ASSERT_EQ(DisplayCanvas_EnableZoomCache(canvas, 1), kResultOk);
  ASSERT_EQ(SetSize(s, kConvertFit, 60, 60), kResultOk);
  struct Seen {
    DisplayCanvas* canvas;
    std::vector<int32_t> enabled;  // while converting
  } seen{canvas, {}};
  // Captures nothing, so it can be passed as a plain function pointer; it reaches seen through
  // user. Only the converting state is recorded, when the cache has to be off.
  auto status = [](int32_t, int32_t state, void* user) {
    auto* s = static_cast<Seen*>(user);
    if (state == kStatusConverting) s->enabled.push_back(DisplayCanvas_IsZoomCacheEnabled(s->canvas));
  };
  Stream* out = Stream_OpenMemory(nullptr, 0x1000);
  ASSERT_NE(out, nullptr);
  ImxStreamTarget target{out, kFileTypeJpeg};
  ImxSession* survivor = nullptr;
  // Handed over to a new convert session, which keeps the document.
  ASSERT_EQ(s->table->Apply(s, kImxTargetStream, &target, nullptr, kComponentConvertSession, status, &seen, &survivor),
            kResultOk);
  // s is gone after the handover. The survivor takes its place in open_, so TearDown releases it.
  Forget(s);
  ASSERT_NE(survivor, nullptr);
  open_.push_back(survivor);
  // With no converting status at all, the loop below would pass without checking anything.
  ASSERT_FALSE(seen.enabled.empty());
  for (int32_t on : seen.enabled) EXPECT_EQ(on, 0);
  EXPECT_EQ(DisplayCanvas_IsZoomCacheEnabled(survivor->data->document->canvas), 1);
  // The same canvas object shows that the document itself was handed on and not built anew.
  EXPECT_EQ(survivor->data->document->canvas, canvas);
  Stream_Close(out);
}

}  // namespace
