// The camera's live preview through slot 46: conversion, digital zoom,
// the colour effect and the delivery centred in the output.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Pixolet/session/imx_camera_effects.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/Pixolet/session/preview_output.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using namespace camera_test;

// Feeds camera frames to an open camera session and checks what reaches the output. Preview opens
// a session, sets the preview's size, format and mode and then connects output_, all before
// Process hands over a frame. The delivered picture lands in output_, where the tests read it with
// At or straight from the buffer, next to the counts of acquires, presents and releases. Frames
// are painted in known colours, so the expected pixels can be worked out by hand.
constexpr int32_t kW = 160, kH = 120;

class CameraPreviewTest : public CameraFixture {
 protected:
  // A camera with a kW x kH preview in `format` and `mode`, drawing into
  // output_ (176 x 144 unless given).
  ImxSession* Preview(PixelFormat format, int32_t mode = kCameraModePlain, int32_t value = 0,
                      int32_t outWidth = 176, int32_t outHeight = 144) {
    ImxSession* s = OpenCamera();
    EXPECT_EQ(ImxCamera_ModeSetSlot(s)(s, kW, kH, format, mode, value), kResultOk);
    desc_ = output_.Desc(outWidth, outHeight);
    EXPECT_EQ(s->table->SetOutput(s, &desc_), kResultOk);
    // SetOutput can draw by itself, so the counters go back to zero here and later count what the
    // frames cause.
    output_.acquires = output_.presents = output_.releases = 0;
    return s;
  }
  ResultCode Process(ImxSession* s, const std::vector<uint8_t>& frame) {
    return ImxCamera_Table(s)->FrameProcess(s, frame.data());
  }
  // Reads a delivered pixel as B, G, R with y = 0 at the top of the picture, although the buffer
  // holds the bottom row first.
  std::array<uint8_t, 3> At(int32_t x, int32_t y) const {
    const uint8_t* p = output_.Pixel(kW, kH, x, y);
    return {p[0], p[1], p[2]};
  }

  PreviewOutput output_;
  OutputDesc desc_{};
};

void Paint(std::vector<uint8_t>& rows, int32_t width, const Rect& r, uint8_t b, uint8_t g, uint8_t red) {
  // Rows are padded to four bytes: 160 pixels give (3840 + 31) / 32 * 4 = 480 bytes. The
  // rectangle's right and bottom edges are exclusive and nothing is clipped, so it has to lie
  // inside the rows.
  const size_t stride = static_cast<size_t>((width * 24 + 31) / 32 * 4);
  for (int32_t y = r.top; y < r.bottom; ++y) {
    for (int32_t x = r.left; x < r.right; ++x) {
      uint8_t* p = &rows[y * stride + 3 * x];
      p[0] = b;
      p[1] = g;
      p[2] = red;
    }
  }
}

TEST_F(CameraPreviewTest, AFrameIsDeliveredCentredWithTheLastRowFirst) {
  ImxSession* s = Preview(kPixelFormatBgr24);
  std::vector<uint8_t> frame = SolidBgr(kW, kH, 10, 20, 30);
  Paint(frame, kW, {0, 0, kW, 1}, 1, 2, 3);  // the top row
  ASSERT_EQ(Process(s, frame), kResultOk);
  EXPECT_EQ(output_.rect.left, 8);
  EXPECT_EQ(output_.rect.top, 12);
  EXPECT_EQ(output_.rect.right, 168);
  EXPECT_EQ(output_.rect.bottom, 132);
  EXPECT_EQ(output_.presents, 1);
  EXPECT_EQ(output_.releases, 1);
  // The top row of the picture is the buffer's last row.
  const size_t stride = kW * 3;
  // Offset 119 * 480 holds the blue 1 of the painted row, while offset 0 holds the 10 of the
  // bottom row.
  EXPECT_EQ(output_.buffer[(kH - 1) * stride], 1);
  EXPECT_EQ(output_.buffer[0], 10);
}

TEST_F(CameraPreviewTest, NothingIsDeliveredToANarrowerOutputAndAFailingAcquireIsReturned) {
  // One pixel narrower than the preview, which is no error: the frame is accepted, but no buffer
  // is borrowed.
  ImxSession* s = Preview(kPixelFormatBgr24, kCameraModePlain, 0, 159, 144);
  const std::vector<uint8_t> frame = SolidBgr(kW, kH, 10, 20, 30);
  EXPECT_EQ(Process(s, frame), kResultOk);
  EXPECT_EQ(output_.acquires, 0);

  ImxSession* t = Preview(kPixelFormatBgr24);
  output_.acquireResult = 7;
  // The callback's own code comes back unchanged, and as no buffer was lent there is none to
  // release.
  EXPECT_EQ(Process(t, frame), 7);
  EXPECT_EQ(output_.releases, 0);
}

TEST_F(CameraPreviewTest, ZoomStretchesTheRoundedCentreOverThePreview) {
  // Hand-computed windows: cw = (160000 + z / 2) / z, ch likewise, centred.
  const struct {
    int32_t zoom;
    // Zoom 1500 gives a width of 160750 / 1500 = 107 and a height of 120750 / 1500 = 80, so left
    // is (160 - 107) / 2 = 26 and right is 26 + 107 = 133.
    Rect window;
  } cases[] = {
      {2000, {40, 30, 120, 90}},   // 80 x 60
      {1500, {26, 20, 133, 100}},  // 107 x 80
      {3000, {53, 40, 106, 80}},   // 53 x 40
  };
  for (const auto& c : cases) {
    ImxSession* s = Preview(kPixelFormatBgr24);
    ASSERT_EQ(ImxCamera_Table(s)->ZoomSet(s, c.zoom), kResultOk);
    std::vector<uint8_t> frame = SolidBgr(kW, kH, 0, 0, 255);  // red outside
    Paint(frame, kW, c.window, 255, 0, 0);                      // blue inside
    // Painted last, over the blue. Green and blue both have a red channel of 0, so even a slight
    // blend with the surroundings shows up in the count below.
    Paint(frame, kW, {c.window.left, c.window.top, c.window.left + 1, c.window.top + 1}, 0, 255, 0);
    ASSERT_EQ(Process(s, frame), kResultOk) << c.zoom;
    // The window's first pixel lands on the preview's first pixel; no red
    // from outside the window reaches the preview.
    EXPECT_EQ(At(0, 0), (std::array<uint8_t, 3>{0, 255, 0})) << c.zoom;
    EXPECT_EQ(At(kW - 1, kH - 1), (std::array<uint8_t, 3>{255, 0, 0})) << c.zoom;
    int32_t reddish = 0;
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t x = 0; x < kW; ++x) reddish += At(x, y)[2] != 0;
    EXPECT_EQ(reddish, 0) << c.zoom;
    Release(s);
  }
}

TEST_F(CameraPreviewTest, CameraFormatsAreConvertedAndUyvyIsNeverZoomed) {
  // RGB565 words expand as B = w << 3, G = (w >> 3) & 0xFC, R = (w >> 8) & 0xF8.
  {
    ImxSession* s = Preview(kPixelFormatRgb565);
    ASSERT_EQ(ImxCamera_Table(s)->ZoomSet(s, 2000), kResultOk);
    std::vector<uint8_t> frame(kW * 2 * kH);
    // The low byte comes first. The word 0x07E0 gives G = 0xFC = 252, while B and R come out as 0.
    for (size_t i = 0; i < frame.size(); i += 2) {
      frame[i] = 0xE0;  // 0x07E0: green
      frame[i + 1] = 0x07;
    }
    ASSERT_EQ(Process(s, frame), kResultOk);
    EXPECT_EQ(At(5, 5), (std::array<uint8_t, 3>{0, 252, 0}));
    EXPECT_EQ(At(kW - 1, kH - 1), (std::array<uint8_t, 3>{0, 252, 0}));
    Release(s);
  }
  {
    ImxSession* s = Preview(kPixelFormatCbYCrY);
    // ZoomSet accepts the value for this format too; it is the frame that puts it back to 1000.
    ASSERT_EQ(ImxCamera_Table(s)->ZoomSet(s, 2000), kResultOk);
    // U = V = 128 adds nothing: every pixel is its Y. Y rises along the row.
    std::vector<uint8_t> frame(kW * 2 * kH);
    for (int32_t y = 0; y < kH; ++y)
      for (int32_t g = 0; g < kW / 2; ++g) {
        uint8_t* p = &frame[(y * kW / 2 + g) * 4];
        p[0] = 128;
        p[1] = static_cast<uint8_t>(g);
        p[2] = 128;
        p[3] = static_cast<uint8_t>(g + 100);
      }
    ASSERT_EQ(Process(s, frame), kResultOk);
    // Had the zoom applied, the first pixel would come from column 40, where g is 20, and read 20
    // instead of 0. The last pixel is 79 + 100 = 179.
    EXPECT_EQ(At(0, 0), (std::array<uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(At(1, 7), (std::array<uint8_t, 3>{100, 100, 100}));
    EXPECT_EQ(At(kW - 1, kH - 1), (std::array<uint8_t, 3>{179, 179, 179}));
    int32_t info[16] = {};
    ASSERT_EQ(s->table->GetInfo(s, info), kResultOk);
    EXPECT_EQ(info[7], 1000) << "packed 4:2:2 frames reset the zoom";
    Release(s);
  }
}

TEST_F(CameraPreviewTest, TheEffectOfModeThreeIsAppliedToThePreview) {
  const struct {
    int32_t type;
    // In B, G, R order. Pure red has a luma of 0.299 * 255 = 76, and its negative is 255 - 0, 255
    // - 0, 255 - 255.
    std::array<uint8_t, 3> out;
  } cases[] = {
      {kColorEffectGrey, {76, 76, 76}},
      {kColorEffectNegative, {255, 255, 0}},
      {kColorEffectSepia, {0, 41, 53}},  // of B, G, R = 0, 0, 32: L 16
  };
  for (const auto& c : cases) {
    ImxSession* s = Preview(kPixelFormatBgr24, kCameraModeEffect, c.type);
    const std::vector<uint8_t> frame =
        c.type == kColorEffectSepia ? SolidBgr(kW, kH, 0, 0, 32) : SolidBgr(kW, kH, 0, 0, 255);
    ASSERT_EQ(Process(s, frame), kResultOk);
    EXPECT_EQ(At(80, 60), c.out) << c.type;
    Release(s);
  }
}

TEST_F(CameraPreviewTest, TheEffectAlsoChangesEveryCapturedRowButNotTheCallersFrame) {
  // Zoom 1000 takes the rows without a scaler and 2000 with one, so the effect is checked on both
  // routes.
  for (int32_t zoom : {1000, 2000}) {
    ImxSession* s = Preview(kPixelFormatBgr24, kCameraModeEffect, kColorEffectNegative);
    const ImxCameraTable* t = ImxCamera_Table(s);
    ASSERT_EQ(t->ZoomSet(s, zoom), kResultOk);
    const std::u16string target = u"\\effect.jpg";
    ASSERT_EQ(t->CaptureBeginFile(s, 64, 48, kPixelFormatBgr24, 1, target.c_str(), nullptr), kResultOk);
    const std::vector<uint8_t> rows = SolidBgr(64, 48, 200, 100, 50);
    const std::vector<uint8_t> copy = rows;
    ASSERT_EQ(t->CaptureRowsWrite(s, 48, rows.data()), kResultOk);
    ASSERT_EQ(t->CaptureEnd(s), kResultOk);
    EXPECT_EQ(rows, copy) << "the caller's rows are read only";
    const std::string bytes = ReadDeviceFile(target);
    jpegfix::Image photo;
    ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(bytes.begin(), bytes.end()), &photo));
    ASSERT_EQ(photo.width, 64);
    // The expected colour is 55, 155, 205; the margin of 6 allows for JPEG loss.
    for (int32_t i = 0; i < 3; ++i) EXPECT_NEAR(photo.At(32, 24)[i], 255 - copy[i], 6) << zoom;
    Release(s);
  }
}

TEST_F(CameraPreviewTest, FramesWithoutWhatTheyNeedAreRefused) {
  ImxSession* bare = OpenCamera();
  const std::vector<uint8_t> frame = SolidBgr(kW, kH, 1, 2, 3);
  EXPECT_EQ(Process(bare, frame), kResultBadArgument) << "no ModeSet, no preview buffer";
  ImxSession* s = Preview(kPixelFormatBgr24);
  EXPECT_EQ(ImxCamera_Table(s)->FrameProcess(s, nullptr), kResultBadArgument);
  // ModeSet and SetOutput take the unknown format; the refusal comes with the first frame.
  ImxSession* odd = Preview(66);
  EXPECT_EQ(Process(odd, frame), kResultNotSupported) << "no converter knows format 66";
  EXPECT_EQ(output_.acquires, 0);
}

}  // namespace
