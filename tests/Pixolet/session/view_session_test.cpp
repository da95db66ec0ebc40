// The view session driven through its slot table as a session owner
// drives it: opening a JPEG, the frames presented to the owner (against
// libjpeg's decode of the file), key panning with acceleration, pointer
// dragging, zoom steps, fit modes, quarter turns, and the smooth scroll
// whose reduced strips are repaired 200 ms after the last scroll on the
// stopped and stepped device clock.
#include "Pixolet/session/view_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/codec/jpeg_component.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/imaging/display_canvas.h"
#include "Pixolet/imaging/image_view.h"
#include "Pixolet/imaging/zoom_cache.h"
#include "Pixolet/session/imx_engine.h"
#include "Pixolet/session/imx_session.h"
#include "platform/devctl/clock.h"
#include "platform/window/window.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

// A view slot of the shared table called through its own type.
template <typename Fn, typename Stored>
Fn Slot(Stored stored) {
  // The slot loses its declared type on the way through ImxAnySlotFn and takes on Fn. Nothing
  // checks the match, so an Fn with another signature than the function in the slot would still
  // compile and then be called wrongly.
  return reinterpret_cast<Fn>(reinterpret_cast<ImxAnySlotFn>(stored));
}

constexpr WCHAR kPhoto[] = u"\\view.jpg";
constexpr int32_t kWidth = 176, kHeight = 220;
// Rows are padded to whole 32-bit words: 176 * 24 = 4224 bits, (4224 + 31) / 32 = 132 words, 528
// bytes. That equals 176 * 3, so at this width a row has no padding.
constexpr int32_t kStride = (kWidth * 24 + 31) / 32 * 4;

// A picture with fine detail: a smooth gradient crossed by 2-pixel
// stripes in green, which a reduced copy turns into their average.
jpegfix::Image StripedPicture(int width, int height) {
  jpegfix::Image p = jpegfix::GradientImage(width, height, 3);
  // Columns 0 and 1 get 40, columns 2 and 3 get 220, and so on, so any four neighbouring columns
  // average 130. That is 90 away from either stripe.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p.At(x, y)[1] = (x / 2) % 2 ? 220 : 40;
  return p;
}

// The owner's side of the output: one frame buffer, and every presented
// rectangle with a top-down copy of the frame at that moment.
struct Owner {
  // The canvas draws through a raw pointer into this vector, so the owner has to outlive the
  // session. As a fixture member it does, because TearDown releases the session before members are
  // destroyed.
  std::vector<uint8_t> frame;
  int acquired = 0;
  int presents = 0;
  std::vector<uint8_t> shown;  // top-down B, G, R rows of kWidth pixels

  static int32_t Prepare(uint8_t* buffer, const int32_t* size, PixelFormat, int32_t stride, const Rect*, void*) {
    // Clearing to zero gives the area around a picture a known colour, which the opening test
    // checks above the fitted picture.
    std::memset(buffer, 0, static_cast<size_t>(stride) * size[1]);
    return 0;
  }
  static int32_t Present(uint8_t* buffer, const Rect*, void* user) {
    auto* o = static_cast<Owner*>(user);
    ++o->presents;
    // The old copy is replaced as a whole, so checks read the latest frame and nothing left from
    // an earlier one. Shown row 0 is taken from buffer row 219.
    o->shown.assign(static_cast<size_t>(kWidth) * 3 * kHeight, 0);
    // The frame is bottom-up.
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(o->shown.data() + static_cast<size_t>(y) * kWidth * 3,
                  buffer + static_cast<size_t>(kHeight - 1 - y) * kStride, kWidth * 3);
    return 0;
  }
  static int32_t Acquire(uint8_t** buffer, int32_t* bytes, int32_t*, const Rect*, void* user) {
    auto* o = static_cast<Owner*>(user);
    // The byte count comes in through the pointer and decides the size. A larger request can move
    // the storage, which makes a pointer from an earlier Acquire stale.
    o->frame.assign(static_cast<size_t>(*bytes), 0);
    ++o->acquired;
    *buffer = o->frame.data();
    return 0;
  }
  static int32_t Release(uint8_t*, void*, int32_t) { return 0; }
  // Usable only after a first Present, since the copy is empty until then. The result points at
  // blue, with green and red at [1] and [2].
  const uint8_t* At(int x, int y) const { return shown.data() + (static_cast<size_t>(y) * kWidth + x) * 3; }
};

class ViewSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock stands still before anything is created, so no repair falls due from real time
    // during a slow run. TearDown starts it again for the tests that follow in the same process.
    DevCtl_SetClockRate(0);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentJpegDecoder, kMainTypeDecoder, kSubTypeJpeg, 5,
                              JpegDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
    // Open creates the session by this id, so the registration has to come before it.
    ComponentManager_Register(manager_, kComponentViewSession, 0, 0, 0, ImxViewSession_Create);
    ASSERT_EQ(ImxEngine_Create(manager_), kResultOk);
    ASSERT_EQ(ImxEngine_Configure(manager_, &settings_), kResultOk);
    // Borrowed from the engine, so it may be read only until ImxEngine_Destroy.
    budget_ = ImxEngine_Get(manager_)->budget;
  }
  void TearDown() override {
    // The order matters: the session goes first so that its blocks are back when the budget is
    // checked, the budget is read while the engine still exists, and the manager goes last. Tests
    // that release the session themselves set the pointer to null, which skips this step.
    if (session_) session_->table->Release(session_);
    EXPECT_EQ(budget_->used, 0) << "every session block was given back";
    EXPECT_EQ(ImxEngine_Destroy(manager_), kResultOk);
    EXPECT_EQ(ComponentManager_Destroy(manager_), kResultOk);
    DevCtl_SetClockRate(1);
  }

  // A view session on a width x height striped JPEG, shown in the owner's
  // output.
  void Open(int width = 640, int height = 480) {
    picture_ = StripedPicture(width, height);
    // 4:4:4 keeps colour at full resolution. With subsampled colour the 2-pixel green stripes
    // would already be smeared in the file, and a reduced copy could hardly be told from the
    // original.
    const std::vector<uint8_t> jpeg = jpegfix::Encode(picture_, {jpegfix::Sampling::k444, 95});
    // The reference is the decoded file and not the drawn picture, so the loss of JPEG compression
    // does not count as an error of the view.
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &decoded_));
    Stream* s = Stream_OpenFile(kPhoto, kOpenWrite);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
    // The stream is closed before the session opens the same path, so the session finds the
    // complete file.
    ASSERT_NE(Stream_Close(s), 0);
    ComponentObject* object = nullptr;
    ASSERT_EQ(ComponentManager_CreateComponent(manager_, kComponentViewSession, &object), kResultOk);
    // Stored before the session's own Open is called, so TearDown releases the session even when
    // opening fails.
    session_ = reinterpret_cast<ImxSession*>(object);
    ImxOpenRecord open{};
    open.type = kImxOpenPath;
    open.path = kPhoto;
    ASSERT_EQ(session_->table->Open(session_, &open), kResultOk);
    // The owner's address travels as the user pointer, which Present and Acquire cast back to
    // Owner. A pointer to another type here would corrupt memory without a compile error.
    const OutputDesc desc{kWidth, kHeight, kPixelFormatBgr24, nullptr, Owner::Prepare,
                          Owner::Present, Owner::Acquire, Owner::Release, &owner_};
    ASSERT_EQ(session_->table->SetOutput(session_, &desc), kResultOk);
  }

  ResultCode Input(int32_t event, const POINT* point = nullptr) {
    return Slot<ImxViewHandleInputFn>(session_->table->HandleInput)(session_, event, point);
  }
  // The factor is in thousandths: 1000 shows one picture pixel per display pixel, 500 shows half
  // size.
  ResultCode Zoom(int32_t factor) {
    return Slot<ImxViewZoomFn>(session_->table->Zoom)(session_, factor, nullptr);
  }
  ResultCode Rotate(int32_t type) { return Slot<ImxViewRotateFn>(session_->table->slot40)(session_, type); }
  ImxImageInfo Info() {
    ImxImageInfo info{};
    // EXPECT is used because ASSERT can only return from a void function. The record starts
    // zeroed, so a call that fails without writing leaves zeros to compare.
    EXPECT_EQ(reinterpret_cast<ImxGetInfoFn>(session_->table->GetInfo)(session_, &info), kResultOk);
    return info;
  }
  // Looked up through session_ at each call, so after a hand-over the same helper reaches the new
  // session's view.
  ImageView* View() { return session_->data->document->view; }
  DisplayCanvas* Canvas() { return session_->data->document->canvas; }
  // Moves the device clock on and dispatches what became due.
  void Step(DWORD ms) {
    // Advancing the clock only makes a timer due; its handler runs when the message is dispatched.
    // The queue is therefore emptied after each step.
    DevCtl_StepClock(ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // Mean difference of the shown pixels in [x0, x1) x [y0, y1) from the
  // decoded file at 1:1, the shown pixel (x, y) being picture pixel
  // (left + x, top + y) of the view's source rectangle.
  double MeanError(int x0, int y0, int x1, int y1) {
    // The mapping holds only at zoom 1000, without rotation, and with a picture that covers the
    // canvas. The source rectangle is read at each call, so the comparison follows the picture
    // after a pan or a drag.
    const ImxImageInfo info = Info();
    // n counts colour channels and not pixels, so the full canvas gives 176 * 220 * 3 = 116160
    // samples.
    long sum = 0, n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c, ++n)
          sum += std::abs(owner_.At(x, y)[c] - decoded_.At(info.source.left + x, info.source.top + y)[c]);
    // An empty rectangle yields a huge value, so a check against an upper limit fails instead of
    // passing on no pixels.
    return n ? static_cast<double>(sum) / n : 1e9;
  }

  ImxSettings settings_ = {0x140000, 1};
  ComponentManager* manager_ = nullptr;
  MemBudget* budget_ = nullptr;
  ImxSession* session_ = nullptr;
  Owner owner_;
  jpegfix::Image picture_, decoded_;
};

// ---- Opening and the presented frame ----------------------------------------------

TEST_F(ViewSessionTest, OpensFitsAndPresentsThePicture) {
  // Taken before the session exists, so the test compares the change and does not depend on the
  // engine's own reserve. The end of the test expects exactly this value again.
  const int32_t reserve = budget_->reserve;
  Open();
  EXPECT_EQ(budget_->reserve, reserve + kViewSessionReserveBytes);
  EXPECT_EQ(budget_->handler, ImxView_OnLowMemory);
  uint32_t id = 0;
  EXPECT_EQ(session_->table->GetId(session_, &id), kResultOk);
  EXPECT_EQ(id, kComponentViewSession);
  EXPECT_EQ(DisplayCanvas_IsZoomCacheEnabled(Canvas()), 1);
  EXPECT_EQ(View()->layoutMode, kViewLayoutCentred);
  EXPECT_GE(owner_.presents, 1);
  // Fitted: 640 x 480 at 176 / 640 shows as 176 x 132, 44 rows from the top.
  const ImxImageInfo info = Info();
  EXPECT_EQ(info.imageWidth, 640);
  EXPECT_EQ(info.imageHeight, 480);
  EXPECT_EQ(info.zoom, 275);
  const Rect visible = View()->visibleRect;
  // The width decides the fit, because 176 / 640 = 0.275 is smaller than 220 / 480 = 0.458. The
  // height becomes 480 * 0.275 = 132, and half of the remaining 88 rows lies above the picture.
  EXPECT_EQ(visible.left, 0);
  EXPECT_EQ(visible.top, 44);
  EXPECT_EQ(visible.bottom, 176);
  // Green averages the stripes at this scale; red and blue follow the
  // gradient (the pixel covers 3.6 x 3.6 picture pixels).
  long sum = 0, n = 0;
  for (int y = 50; y < 170; y += 5)
    for (int x = 4; x < 172; x += 5) {
      // The centre of a shown pixel is scaled back to the picture. For x = 4 that is 4.5 * 640 /
      // 176 = 16.4, column 16; for y = 50 it is 6.5 * 480 / 132 = 23.6, row 23.
      const int px = static_cast<int>((x + 0.5) * 640 / 176), py = static_cast<int>((y - 44 + 0.5) * 480 / 132);
      sum += std::abs(owner_.At(x, y)[2] - decoded_.At(px, py)[2]) + std::abs(owner_.At(x, y)[0] - decoded_.At(px, py)[0]);
      n += 2;
    }
  EXPECT_LT(static_cast<double>(sum) / n, 6.0);
  EXPECT_EQ(owner_.At(88, 20)[1], 0) << "above the picture the owner's prepared background stays";

  // Starts at 7 so that a slot which returns success without writing is noticed.
  int32_t zero = 7;
  EXPECT_EQ(Slot<ImxViewGetZeroFn>(session_->table->GetZero)(session_, &zero), kResultOk);
  EXPECT_EQ(zero, 0);
  int32_t* none = nullptr;
  ImxSession* out = nullptr;
  // The refused call still fills the out parameter, and with this same session. It is one object
  // under two names, so the single Release below is enough.
  EXPECT_EQ(session_->table->Apply(session_, kImxTargetPath, const_cast<WCHAR*>(kPhoto), none, 0, nullptr, nullptr, &out),
            kResultNotSupported);
  EXPECT_EQ(out, session_);
  // Released here and not in TearDown, so that the return of the reserve and the removal of the
  // handler can be checked while the engine still exists.
  session_->table->Release(session_);
  session_ = nullptr;
  EXPECT_EQ(budget_->reserve, reserve);
  EXPECT_EQ(budget_->handler, nullptr);
}

TEST_F(ViewSessionTest, MapsPointsBothWays) {
  Open();
  // At 1:1 the mapping is a plain subtraction of the source origin, so the round trip must give
  // back exactly 320, 240. With a source left edge of 232, for example, column 320 is shown at 88.
  ASSERT_EQ(Zoom(1000), kResultOk);
  const ImxImageInfo info = Info();
  POINT p{320, 240};  // the picture's centre
  auto toDisplay = Slot<ImxViewPointFn>(session_->table->ImageToDisplay);
  auto toImage = Slot<ImxViewPointFn>(session_->table->DisplayToImage);
  ASSERT_EQ(toDisplay(session_, &p), kResultOk);
  EXPECT_EQ(p.x, 320 - info.source.left);
  EXPECT_EQ(p.y, 240 - info.source.top);
  ASSERT_EQ(toImage(session_, &p), kResultOk);
  EXPECT_EQ(p.x, 320);
  EXPECT_EQ(p.y, 240);
  EXPECT_EQ(toImage(session_, nullptr), kResultBadArgument);
}

// ---- Keys ----------------------------------------------------------------------------------

TEST_F(ViewSessionTest, KeysPanWithAcceleration) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  // The rows depend on each other and must stay in this order. A fast press in the direction of
  // the press before adds 2 to the step, a change of direction starts again at 1, and a plain pan
  // moves 1. After a plain pan right, a fast right therefore moves 3.
  struct Press {
    int32_t event;
    int32_t dx, dy;  // expected movement of the source rectangle
    int32_t keyStep;
  } presses[] = {
      {kViewEventFastUp, 0, -3, 3},  {kViewEventFastUp, 0, -5, 5},   {kViewEventFastUp, 0, -7, 7},
      {kViewEventFastUp, 0, -9, 9},  {kViewEventFastUp, 0, -11, 11}, {kViewEventFastLeft, -1, 0, 1},
      {kViewEventFastLeft, -3, 0, 3}, {kViewEventPanRight, 1, 0, 1},  {kViewEventFastRight, 3, 0, 3},
      {kViewEventPanDownAlias, 0, 1, 1}, {kViewEventPanDown, 0, 1, 1}, {kViewEventFastDown, 0, 3, 3},
  };
  // The five upward presses add up to 35 rows, so the source rectangle needs at least that much
  // picture above it. Nearer to the edge a pan would be cut short and the expected movement would
  // not hold.
  for (const Press& p : presses) {
    const ImxImageInfo before = Info();
    ASSERT_EQ(Input(p.event), kResultOk) << p.event;
    const ImxImageInfo after = Info();
    EXPECT_EQ(after.source.left - before.source.left, p.dx) << p.event;
    EXPECT_EQ(after.source.top - before.source.top, p.dy) << p.event;
    EXPECT_EQ(session_->data->viewInput.keyStep, p.keyStep) << p.event;
  }
  EXPECT_EQ(Input(kViewEventIgnored), kResultOk);
  // An unknown event code is refused, unlike kViewEventIgnored, which is accepted and does
  // nothing.
  EXPECT_EQ(Input(10), kResultNotSupported);
  EXPECT_EQ(Input(kViewEventPointerDown), kResultBadArgument) << "a pointer event needs its point";
}

TEST_F(ViewSessionTest, APanAtTheEdgeOrOfAFittedPictureMovesNothing) {
  Open();
  const ImxImageInfo fitted = Info();
  // An unmoved source rectangle would not reveal a needless repaint, so the number of presents is
  // compared as well.
  const int presents = owner_.presents;
  EXPECT_EQ(Input(kViewEventPanRight), kResultOk);
  EXPECT_EQ(Info().source.left, fitted.source.left);
  EXPECT_EQ(owner_.presents, presents) << "a picture narrower than the canvas does not scroll sideways";
}

// ---- Smooth scroll and its repair --------------------------------------------------------------

TEST_F(ViewSessionTest, ScrollStripsAreRepairedAfterThePause) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  // The fitted paint asked for a 1/4 level; the first build point made it.
  ASSERT_NE(Canvas()->cache, nullptr);
  // The smeared strip below needs a reduced level to be drawn from. Without this check, a missing
  // level would show up only as a puzzling error value.
  ASSERT_GE(Canvas()->cache->count, 1u);
  ASSERT_LT(MeanError(0, 0, kWidth, kHeight), 4.0) << "1:1 at full quality";

  // Each pan uncovers one column at the right edge, so after five of them columns 171 to 175 are
  // newly drawn and the rest are moved pixels.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(Input(kViewEventPanRight), kResultOk);  // 5 pixels, one by one
  EXPECT_EQ(DisplayCanvas_SetCacheMode(Canvas(), kZoomModeScrolling), kZoomModeScrolling);
  // The new column strip came from the reduced level: its stripes are
  // smeared; the moved pixels are still exact.
  EXPECT_GT(MeanError(kWidth - 5, 0, kWidth, kHeight), 20.0);
  // The 171 columns on the left were shifted and not drawn again, so they keep full quality.
  EXPECT_LT(MeanError(0, 0, kWidth - 5, kHeight), 4.0);

  Step(kViewScrollRepairMs - 1);
  // A 1/4 level merges four columns, a full stripe period, into 130. Green is then off by about 90
  // in one channel of three, a mean of about 30, well above the limit of 20.
  EXPECT_GT(MeanError(kWidth - 5, 0, kWidth, kHeight), 20.0) << "not yet: the pause is 200 ms";
  Step(1);
  EXPECT_LT(MeanError(0, 0, kWidth, kHeight), 4.0) << "repaired";
  // A repair has to end the scrolling state too, not only fix the pixels.
  EXPECT_EQ(Canvas()->cache->mode, kZoomModeNormal);
  EXPECT_EQ(Canvas()->cache->scrollPending, 0);
}

TEST_F(ViewSessionTest, EveryScrollRestartsThePause) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  ASSERT_EQ(Input(kViewEventPanDown), kResultOk);
  Step(150);
  ASSERT_EQ(Input(kViewEventPanRight), kResultOk);
  // Now 300 ms have passed since the first scroll. Had the second scroll not restarted the pause,
  // the repair would have run at 200 ms.
  Step(150);
  EXPECT_EQ(Canvas()->cache->scrollPending, 1) << "150 ms after the last scroll";
  // This completes 200 ms after the second scroll, 350 ms after the first.
  Step(50);
  EXPECT_EQ(Canvas()->cache->scrollPending, 0);
  EXPECT_LT(MeanError(0, 0, kWidth, kHeight), 4.0);
}

TEST_F(ViewSessionTest, ReleasingTheSessionStopsAnArmedRepair) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  ASSERT_EQ(Input(kViewEventPanRight), kResultOk);
  session_->table->Release(session_);
  session_ = nullptr;
  // The clock passes the moment the repair was due. A timer left armed would now call into the
  // released session, so the test passes by getting through this step.
  Step(kViewScrollRepairMs * 2);  // nothing left to fire into
}

// ---- Pointer -------------------------------------------------------------------------------------

TEST_F(ViewSessionTest, DraggingMovesThePictureWithThePointer) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  const ImxImageInfo start = Info();
  // Outside the visible rectangle a press starts no drag.
  const POINT outside{kWidth + 5, 10};
  const POINT a{100, 100}, b{90, 96}, c{80, 90};
  // x = 181 lies right of the 176-pixel canvas. The press still reports success, so the idle state
  // after the next move is what shows that no drag began.
  ASSERT_EQ(Input(kViewEventPointerDown, &outside), kResultOk);
  ASSERT_EQ(Input(kViewEventPointerMove, &a), kResultOk);
  EXPECT_EQ(Info().source.left, start.source.left);
  EXPECT_EQ(session_->data->viewInput.pointerState, kImxPointerIdle);

  ASSERT_EQ(Input(kViewEventPointerDownAlias, &a), kResultOk);
  EXPECT_EQ(session_->data->viewInput.pointerState, kImxPointerDragging);
  // From a to b the pointer moves by -10, -4, and the source rectangle moves the opposite way, by
  // +10, +4.
  ASSERT_EQ(Input(kViewEventPointerMove, &b), kResultOk);
  EXPECT_EQ(Info().source.left, start.source.left + 10) << "the picture follows the pointer";
  EXPECT_EQ(Info().source.top, start.source.top + 4);
  // The release carries a position of its own and still moves the picture there before the drag
  // ends: from a to c it is -20, -10, so the source ends at +20, +10.
  ASSERT_EQ(Input(kViewEventPointerUpAlias, &c), kResultOk);
  EXPECT_EQ(Info().source.left, start.source.left + 20);
  EXPECT_EQ(Info().source.top, start.source.top + 10);
  EXPECT_EQ(session_->data->viewInput.pointerState, kImxPointerIdle);
  // Released: everything is repaired at once.
  EXPECT_EQ(Canvas()->cache->scrollPending, 0);
  // The clock has not been stepped in this test, so the repair cannot have come from the timer.
  EXPECT_LT(MeanError(0, 0, kWidth, kHeight), 4.0);
  ASSERT_EQ(Input(kViewEventPointerMove, &a), kResultOk);
  EXPECT_EQ(Info().source.left, start.source.left + 20) << "no drag after the release";
}

// ---- Zoom, fit and rotation ------------------------------------------------------------------------

TEST_F(ViewSessionTest, ZoomStepsFitModesAndQuarterTurns) {
  Open();
  ASSERT_EQ(Zoom(1000), kResultOk);
  EXPECT_EQ(Input(kViewEventZoomIn), kResultOk);
  EXPECT_EQ(Info().zoom, 2000);
  // 2000 is the last step upwards. The failed step leaves the zoom alone, which is why two steps
  // out lead to 1000 and then 500.
  EXPECT_EQ(Input(kViewEventZoomIn), kResultNoZoomStep);
  EXPECT_EQ(Input(kViewEventZoomOut), kResultOk);
  EXPECT_EQ(Input(kViewEventZoomOut), kResultOk);
  EXPECT_EQ(Info().zoom, 500);
  EXPECT_EQ(Zoom(0), kResultBadArgument);

  auto fit = Slot<ImxViewSetFitModeFn>(session_->table->SetFitMode);
  ASSERT_EQ(fit(session_, kViewFitFit, nullptr), kResultOk);
  EXPECT_EQ(Info().zoom, 275);
  // Counted after the first fit, so the repeated request must not add a present.
  int presents = owner_.presents;
  ASSERT_EQ(fit(session_, kViewFitFit, nullptr), kResultOk);
  EXPECT_EQ(owner_.presents, presents) << "the mode it has already";

  ASSERT_EQ(Rotate(kViewRotate90), kResultOk);
  EXPECT_EQ(View()->rotation, 90);
  EXPECT_EQ(session_->data->document->rotation, 90);
  // The view and the document hold degrees, while the info record counts quarter turns, so 90
  // appears here as 1.
  EXPECT_EQ(Info().rotation, 1);
  // Fitted again: 480 x 640 now, limited by the height, 220 / 640.
  EXPECT_GE(Info().zoom, 343);
  // 220 / 640 is 343.75 thousandths, so the range accepts rounding either way.
  EXPECT_LE(Info().zoom, 344);
  EXPECT_GT(owner_.presents, presents);
  presents = owner_.presents;
  // A rotation type names the final angle and is not added to the current one. Turning to 90 twice
  // stays at 90, and the 270 that follows gives 270, not 360.
  EXPECT_EQ(Rotate(kViewRotate90), kResultOk);
  EXPECT_EQ(owner_.presents, presents) << "turned so already";
  ASSERT_EQ(Rotate(kViewRotate270), kResultOk);
  EXPECT_EQ(View()->rotation, 270);
  // A type without a name of its own turns the picture upright.
  ASSERT_EQ(Rotate(7), kResultOk);
  EXPECT_EQ(View()->rotation, 0);
  EXPECT_EQ(session_->data->document->rotation, 0);
}

// ---- Loading, hand-over and memory pressure ------------------------------------------------------

TEST_F(ViewSessionTest, LoadsAnotherPictureAndDropsTheOldLevels) {
  Open();
  // A level must exist first, or the empty cache after the load would prove nothing.
  ASSERT_GE(Canvas()->cache->count, 1u);
  const jpegfix::Image other = jpegfix::GradientImage(200, 150, 3);
  const std::vector<uint8_t> jpeg = jpegfix::Encode(other, {jpegfix::Sampling::k444, 95});
  constexpr WCHAR kOther[] = u"\\other.jpg";
  Stream* s = Stream_OpenFile(kOther, kOpenWrite);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(Stream_Write(s, jpeg.data(), static_cast<int32_t>(jpeg.size())), static_cast<int32_t>(jpeg.size()));
  ASSERT_NE(Stream_Close(s), 0);
  const int presents = owner_.presents;
  ASSERT_EQ(session_->table->Load(session_, 1, const_cast<WCHAR*>(kOther)), kResultOk);
  EXPECT_EQ(Info().imageWidth, 200);
  EXPECT_EQ(Info().imageHeight, 150);
  EXPECT_GT(owner_.presents, presents) << "painted and presented";
  // A level that survived would let pixels of the old picture be painted as the new one.
  EXPECT_EQ(Canvas()->cache->count, 0u) << "levels of the old picture are gone";
  // Fitted again: 200 x 150 at 0.88 shows as 176 x 132, 44 rows down.
  EXPECT_EQ(Info().zoom, 880);
  // The width decides again: 176 / 200 = 0.88 against 220 / 150 = 1.47. The height is 150 * 0.88 =
  // 132, which leaves 44 rows above.
  EXPECT_EQ(View()->visibleRect.top, 44);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &decoded));
  long sum = 0, n = 0;
  for (int y = 46; y < 174; y += 3)
    for (int x = 2; x < 174; x += 3, ++n) {
      // x = 2 maps to 2.5 / 0.88 = 2.8, column 2. Sampling starts two pixels inside the picture,
      // clear of its blended border.
      const int px = static_cast<int>((x + 0.5) / 0.88), py = static_cast<int>((y - 44 + 0.5) / 0.88);
      sum += std::abs(owner_.At(x, y)[2] - decoded.At(px, py)[2]);
    }
  EXPECT_LT(static_cast<double>(sum) / n, 4.0);

  // The first argument selects the kind of source: 1 takes a path, 3 is refused by this session.
  EXPECT_EQ(session_->table->Load(session_, 3, nullptr), kResultNotSupported);
  EXPECT_EQ(session_->table->Load(session_, 1, nullptr), kResultOk);
  EXPECT_EQ(View()->image, nullptr) << "a NULL path drops the picture";
}

TEST_F(ViewSessionTest, HandOverToAnotherViewSessionKeepsTheTurn) {
  Open();
  ASSERT_EQ(Rotate(kViewRotate90), kResultOk);
  ImxSession* next = nullptr;
  // The hand-over's redraw gets the output width as its argument.
  ASSERT_EQ(session_->table->ConvertTo(session_, kComponentViewSession, &next), kResultOk);
  ASSERT_NE(next, nullptr);
  // The old session is not released here. TearDown releases only the new one, and its budget check
  // then shows that the conversion left nothing of the old one behind.
  session_ = next;
  EXPECT_EQ(View()->rotation, 90) << "turned back for the hand-over, and again by the new session";
  EXPECT_EQ(session_->data->document->rotation, 90);
  EXPECT_EQ(session_->data->viewInput.pointerState, kImxPointerIdle);
  EXPECT_EQ(budget_->handler, ImxView_OnLowMemory);
  EXPECT_EQ(budget_->owner, session_) << "the handler works for the new session";
}

TEST_F(ViewSessionTest, LowMemoryReloadsHeldBytesOrDropsCopies) {
  Open();
  // inMemory and held set up the view, level is passed to the handler, and the last two say what
  // must be left: whether the back copy survives, and whether the file's bytes were given up by a
  // reload.
  struct Case {
    const char* what;
    bool inMemory, held;
    int32_t level;
    bool backKept, reloaded;
  } cases[] = {
      {"bytes held: reloaded from the path", true, false, 0, true, true},
      {"bytes held but the view is busy: copies go", true, true, 0, false, false},
      {"a back copy survives level 3", false, false, 3, true, false},
      {"an ordinary allocation frees the copies", false, false, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Loaded afresh for each case, because the handler may have replaced the bytes in memory by
    // the file in the case before.
    ASSERT_EQ(ImageView_LoadFile(View(), kPhoto, c.inMemory ? 1 : 0), kResultOk);
    ASSERT_EQ(ImageView_IsFileInMemory(View()), c.inMemory ? 1 : 0);
    ASSERT_EQ(DisplayCanvas_KeepFrame(Canvas()), kResultOk);
    ASSERT_NE(Canvas()->backCopy, nullptr);
    ImageView_SetHold(View(), c.held ? 1 : 0);
    ImxView_OnLowMemory(c.level, session_);
    EXPECT_EQ(Canvas()->backCopy != nullptr, c.backKept);
    // The bytes are absent afterwards if they were given up or were never loaded. In the held case
    // both are false, so they must still be in memory.
    EXPECT_EQ(ImageView_IsFileInMemory(View()) == 0, c.reloaded || !c.inMemory);
    // The hold and the back copy are undone so that they do not leak into the next case.
    ImageView_SetHold(View(), 0);
    DisplayCanvas_DropBuffers(Canvas(), kCanvasBack);
  }
}

TEST_F(ViewSessionTest, SlotsThatChangeTheViewWaitForAnApply) {
  Open();
  // Set by hand to stand for an apply in progress. The arguments below are otherwise valid, so the
  // busy state is the only reason to refuse, even for the two slots that merely map a point.
  session_->data->busy = 1;
  POINT p{10, 10};
  EXPECT_EQ(Input(kViewEventPanUp), kResultSessionBusy);
  EXPECT_EQ(Zoom(1000), kResultSessionBusy);
  EXPECT_EQ(Rotate(kViewRotate90), kResultSessionBusy);
  EXPECT_EQ(Slot<ImxViewSetFitModeFn>(session_->table->SetFitMode)(session_, kViewFitFill, nullptr),
            kResultSessionBusy);
  EXPECT_EQ(Slot<ImxViewPointFn>(session_->table->ImageToDisplay)(session_, &p), kResultSessionBusy);
  EXPECT_EQ(Slot<ImxViewPointFn>(session_->table->DisplayToImage)(session_, &p), kResultSessionBusy);
  // Cleared so that TearDown releases an idle session.
  session_->data->busy = 0;
}

}  // namespace
