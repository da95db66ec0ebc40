// Photo frames (camera mode 2): loading, the overlay on the preview, and
// captures encoded at the frame's size with the frame blended in.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "Pixolet/framework/file.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/imx_camera_frame.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/Pixolet/session/frame_decoder.h"
#include "tests/Pixolet/session/preview_output.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using namespace camera_test;
using Bgr = std::array<uint8_t, 3>;

constexpr int32_t kW = 160, kH = 120;
const Bgr kWhite = {255, 255, 255};
const Bgr kCamera = {200, 100, 50};
const std::u16string kPng = u"\\frame.png";
const std::u16string kGif = u"\\frame.gif";
const std::u16string kTarget = u"\\photo.jpg";

class CameraFrameTest : public CameraFixture {
 protected:
  // The base class has to run first because it creates manager_. The decoder gets the addresses of
  // png_ and gif_, so a test changes what it delivers by assigning to them later, and reads its
  // counters there.
  void SetUp() override {
    CameraFixture::SetUp();
    ASSERT_EQ(FrameDecoder_Register(manager_, &png_, &gif_), kResultOk);
  }
  // A camera in photo-frame mode with a kW x kH BGR preview drawn into a
  // 160 x 120 output.
  ImxSession* FrameCamera(int32_t width = kW, int32_t height = kH) {
    ImxSession* s = OpenCamera();
    EXPECT_EQ(ImxCamera_ModeSetSlot(s)(s, width, height, kPixelFormatBgr24, kCameraModePhotoFrame, 0), kResultOk);
    desc_ = output_.Desc(width, height);
    EXPECT_EQ(s->table->SetOutput(s, &desc_), kResultOk);
    return s;
  }
  // The picture reaches the decoder through png_; the file is built from the size, depth and
  // colour type alone. In PNG, colour type 6 is RGB with alpha and 2 is RGB without. Assigning
  // png_ also replaces its counters.
  void WritePng(const FramePicture& picture, int32_t depth = 8, int32_t colourType = 6) {
    png_ = picture;
    WriteDeviceFile(kPng, FrameDecoder_PngFile(picture.width, picture.height, depth, colourType));
  }
  void WriteGif(const FramePicture& picture) {
    gif_ = picture;
    WriteDeviceFile(kGif, FrameDecoder_GifFile(picture.width, picture.height));
  }
  // Sends one camera image of a single colour through the preview. The size must be the one last
  // given to ModeSet, since the call passes no dimensions.
  ResultCode ShowCamera(ImxSession* s, int32_t width = kW, int32_t height = kH) {
    const std::vector<uint8_t> frame = SolidBgr(width, height, kCamera[0], kCamera[1], kCamera[2]);
    return ImxCamera_Table(s)->FrameProcess(s, frame.data());
  }
  Bgr At(int32_t x, int32_t y, int32_t width = kW, int32_t height = kH) const {
    const uint8_t* p = output_.Pixel(width, height, x, y);
    return {p[0], p[1], p[2]};
  }
  // The photo of a finished capture, decoded by libjpeg.
  jpegfix::Image Photo() {
    const std::string bytes = ReadDeviceFile(kTarget);
    jpegfix::Image image;
    EXPECT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(bytes.begin(), bytes.end()), &image));
    return image;
  }
  // A file capture of rows in `format` (all in one call).
  ResultCode Capture(ImxSession* s, int32_t width, int32_t height, PixelFormat format,
                     const std::vector<uint8_t>& rows) {
    const ImxCameraTable* t = ImxCamera_Table(s);
    EXPECT_EQ(t->ThumbnailSet(s, 16384, 1, 240, 180), kResultOk);
    const int32_t quality = 95;
    // When the begin fails there is no capture to end, so its result is returned at once.
    ResultCode r = t->CaptureBeginFile(s, width, height, format, 1, kTarget.c_str(), &quality);
    if (r != kResultOk) return r;
    r = t->CaptureRowsWrite(s, height, rows.data());
    // The capture is ended even after a failed write, and the write's error wins over the one from
    // the end.
    const ResultCode end = t->CaptureEnd(s);
    return r != kResultOk ? r : end;
  }

  FramePicture png_, gif_;
  PreviewOutput output_;
  OutputDesc desc_{};
};

// JPEG is lossy, so each channel may be off by up to the tolerance, inclusive.
bool Near(const uint8_t* p, Bgr want, int tolerance = 12) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(p[i] - want[i]) > tolerance) return false;
  return true;
}

// A frame smaller than the preview keeps its size and is centred: (160 - 100) / 2 = 30 columns and
// (120 - 60) / 2 = 30 rows of margin. The margins are white, not camera, although the frame has no
// pixels there.
TEST_F(CameraFrameTest, ASmallerFrameIsCentredOverTheCameraWithWhiteMargins) {
  // 100 x 60: opaque (10, 20, 30) on the left half, clear on the right,
  // and a column at half strength.
  FramePicture frame = SolidPng(100, 60, 10, 20, 30, 255);
  for (int32_t y = 0; y < 60; ++y) {
    // The fourth byte of a pixel is its alpha. Frame columns 50 to 99 become preview columns 80 to
    // 129, where the camera must show through.
    for (int32_t x = 50; x < 100; ++x) frame.pixels[(y * 100 + x) * 4 + 3] = 0;
    // Frame column 25 lands on preview column 30 + 25 = 55, which the blending case reads.
    frame.pixels[(y * 100 + 25) * 4 + 3] = 128;
  }
  WritePng(frame);
  ImxSession* s = FrameCamera();
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, kPng.c_str()), kResultOk);
  ASSERT_EQ(ShowCamera(s), kResultOk);
  // Margins: 30 rows above and below, 30 columns each side.
  const struct {
    // The points sit on both sides of each edge: x 29 is margin and 30 is frame, x 79 is the last
    // opaque column and 80 the first clear one, x 129 is the last frame column and 130 is margin
    // again.
    int32_t x, y;
    Bgr want;
  } cases[] = {
      {80, 0, kWhite},   {80, 29, kWhite},  {80, 90, kWhite},   {80, 119, kWhite},
      {0, 60, kWhite},   {29, 60, kWhite},  {130, 60, kWhite},  {159, 60, kWhite},
      {30, 30, {10, 20, 30}}, {79, 89, {10, 20, 30}},
      {80, 30, kCamera}, {129, 89, kCamera},
      // d + ((s - d) x 128) >> 8: 200 - 95, 100 - 40, 50 - 10.
      {55, 60, {105, 60, 40}},
  };
  for (const auto& c : cases) EXPECT_EQ(At(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(CameraFrameTest, LargerFramesAreShrunkToThePreviewOrLeftOutWhenTheyKeepTheirSize) {
  WritePng(SolidPng(320, 240, 1, 2, 3, 255));  // shrunk by its decoder to 160 x 120
  FramePicture gif = SolidGif(200, 150, 1);    // a GIF keeps its size: too large
  // Palette entries take four bytes, so this is the blue of entry 1. With 9 against the camera's
  // 200, a GIF drawn by mistake would be noticed.
  gif.palette[4] = 9;
  WriteGif(gif);
  ImxSession* s = FrameCamera();
  const ImxCameraTable* t = ImxCamera_Table(s);
  ASSERT_EQ(t->FrameFileSet(s, kPng.c_str()), kResultOk);
  ASSERT_EQ(ShowCamera(s), kResultOk);
  // 320 x 240 has the preview's shape, so the shrunk frame reaches both corners without margins.
  EXPECT_EQ(At(0, 0), (Bgr{1, 2, 3}));
  EXPECT_EQ(At(159, 119), (Bgr{1, 2, 3}));
  ASSERT_EQ(t->FrameFileSet(s, kGif.c_str()), kResultOk);
  ASSERT_EQ(ShowCamera(s), kResultOk);
  // Camera colour in the corner shows two things: the oversized GIF is left out without white
  // margins, and the PNG set before it is no longer drawn.
  EXPECT_EQ(At(0, 0), kCamera);
  EXPECT_EQ(At(80, 60), kCamera);
}

// An 80 x 60 frame covers columns 40 to 119 and rows 30 to 89, so the points checked are its first
// pixel, its last pixel and the margin just left of it.
TEST_F(CameraFrameTest, AGifWithoutTransparencyIsDrawnOpaque) {
  FramePicture gif = SolidGif(80, 60, 3);
  gif.palette[12] = 7;  // entry 3: B, G, R = 7, 8, 9
  gif.palette[13] = 8;
  gif.palette[14] = 9;
  WriteGif(gif);
  ImxSession* s = FrameCamera();
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, kGif.c_str()), kResultOk);
  ASSERT_EQ(ShowCamera(s), kResultOk);
  EXPECT_EQ(At(40, 30), (Bgr{7, 8, 9}));
  EXPECT_EQ(At(119, 89), (Bgr{7, 8, 9}));
  EXPECT_EQ(At(39, 30), kWhite);
}

TEST_F(CameraFrameTest, LoadFailuresAreReturnedAndLeaveThePlainPreview) {
  WritePng(SolidPng(40, 30, 1, 2, 3, 255), 8, 2);  // RGB without alpha: 24 bits
  ImxSession* s = FrameCamera();
  const ImxCameraTable* t = ImxCamera_Table(s);
  // 1 + 255 + 4 = 260 characters, expected to be refused as an argument rather than reported as a
  // file that cannot be opened.
  const std::u16string tooLong = u"\\" + std::u16string(255, u'a') + u".png";
  const struct {
    const char16_t* path;
    ResultCode result;
  } cases[] = {
      {u"\\missing.png", kResultOpenFailed},
      {kPng.c_str(), kResultNotSupported},
      {nullptr, kResultBadArgument},
      {tooLong.c_str(), kResultBadArgument},
  };
  // The cases share one session, so a failed load must not disturb the next. After each one the
  // preview is pure camera, with no white margins, and the session still reports photo-frame mode.
  for (const auto& c : cases) {
    EXPECT_EQ(t->FrameFileSet(s, c.path), c.result);
    ASSERT_EQ(ShowCamera(s), kResultOk);
    EXPECT_EQ(At(0, 0), kCamera);
    int32_t info[16] = {};
    ASSERT_EQ(s->table->GetInfo(s, info), kResultOk);
    EXPECT_EQ(info[6], kCameraModePhotoFrame);
  }
  EXPECT_EQ(t->FrameStreamSet(s, nullptr, kFileTypePng), kResultBadArgument);
  // Outside mode 2 there is no frame to set.
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kW, kH, kPixelFormatBgr24, kCameraModePlain, 0), kResultOk);
  // In mode 2 this same file gives kResultNotSupported; the different answer shows that the mode
  // is checked before the file's format matters.
  EXPECT_EQ(t->FrameFileSet(s, kPng.c_str()), kResultBadArgument);
}

TEST_F(CameraFrameTest, ACallersStreamIsKeptAndTheFrameFollowsThePreviewSize) {
  // The frame is loaded from the stream below, but this call is still needed to give the decoder
  // its picture.
  WritePng(SolidPng(320, 240, 1, 2, 3, 255));
  const std::string bytes = FrameDecoder_PngFile(320, 240, 8, 6);
  Stream* stream = Stream_OpenMemory(nullptr, 0);
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(Stream_Write(stream, bytes.data(), static_cast<int32_t>(bytes.size())), static_cast<int32_t>(bytes.size()));
  ImxSession* s = FrameCamera();
  ASSERT_EQ(ImxCamera_Table(s)->FrameStreamSet(s, stream, kFileTypePng), kResultOk);
  // A smaller preview decodes the frame again at its size.
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, 80, 60, kPixelFormatBgr24, kCameraModePhotoFrame, 0), kResultOk);
  // The output was described for a 160 x 120 image, so it has to be set again for the new size
  // before anything is shown.
  desc_ = output_.Desc(80, 60);
  ASSERT_EQ(s->table->SetOutput(s, &desc_), kResultOk);
  ASSERT_EQ(ShowCamera(s, 80, 60), kResultOk);
  EXPECT_EQ(At(0, 0, 80, 60), (Bgr{1, 2, 3}));
  EXPECT_EQ(At(79, 59, 80, 60), (Bgr{1, 2, 3}));
  // One decode for the 160 x 120 preview and one for 80 x 60.
  EXPECT_EQ(png_.opened, 2);
  // Released before the stream is read, so that a session closing a stream it does not own would
  // be caught.
  Release(s);
  // The caller's stream stays open and whole.
  char head[8] = {};
  ASSERT_EQ(Stream_Seek(stream, kSeekBegin, 0), 0);
  ASSERT_EQ(Stream_Read(stream, head, 8), 8);
  EXPECT_EQ(std::string(head, 8), bytes.substr(0, 8));
  Stream_Close(stream);
}

// The scale is the smaller of 1280 / 640 = 2.0 and 1024 / 480 = 2.13. The crop is then 480 x 2 =
// 960 rows high and starts at (1024 - 960) / 2 = 32. The frame is clear except for an opaque green
// block of 64 x 64 in its top left corner.
TEST_F(CameraFrameTest, ACaptureIsEncodedAtThePngFramesSizeFromTheScaledCrop) {
  // 1280 x 1024 with a 640 x 480 frame: s = 2.0, adjusted zoom 500, crop
  // {0, 32, 1280, 992} scaled to 640 x 480. Rows outside the crop are red.
  FramePicture frame = SolidPng(640, 480, 0, 0, 0, 0);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint8_t* p = &frame.pixels[(y * 640 + x) * 4];
      p[1] = 255;
      p[3] = 255;
    }
  WritePng(frame);
  ImxSession* s = FrameCamera();
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, kPng.c_str()), kResultOk);
  std::vector<uint8_t> rows = SolidBgr(1280, 1024, 0, 0, 255);
  // 3840 bytes divide by 4, so these rows have no padding and the blue rows can be copied over as
  // one block.
  const size_t stride = 1280 * 3;
  const std::vector<uint8_t> blue = SolidBgr(1280, 960, 255, 0, 0);
  std::copy(blue.begin(), blue.end(), rows.begin() + 32 * stride);
  ASSERT_EQ(Capture(s, 1280, 1024, kPixelFormatBgr24, rows), kResultOk);
  jpegfix::Image photo = Photo();
  ASSERT_EQ(photo.width, 640);
  ASSERT_EQ(photo.height, 480);
  EXPECT_TRUE(Near(photo.At(10, 10), {0, 255, 0}));
  const struct {
    // The first four points lie on the photo's edges, where a crop placed too high or too low
    // would let red in. The last is just right of the green block and shows that clear frame
    // pixels leave the photo alone.
    int x, y;
  } blueAt[] = {{320, 0}, {320, 479}, {0, 240}, {639, 240}, {100, 10}};
  for (const auto& b : blueAt) EXPECT_TRUE(Near(photo.At(b.x, b.y), {255, 0, 0})) << b.x << "," << b.y;
}

TEST_F(CameraFrameTest, AGifFrameOfTheCaptureSizePaintsItsOpaqueIndexesUnscaled) {
  // 64 x 48 RGB565 rows under a 64 x 48 GIF: index 1 (green) in the top
  // half, the transparent index 0 below.
  FramePicture gif = SolidGif(64, 48, 0);
  gif.transparentIndex = 0;
  // Green of entry 1, which starts at byte 4.
  gif.palette[5] = 255;
  for (int32_t i = 0; i < 64 * 24; ++i) gif.pixels[i] = 1;
  WriteGif(gif);
  // FrameCamera is not used because it fixes the format at 24 bits; the capture here runs without
  // a preview output.
  ImxSession* s = OpenCamera();
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kW, kH, kPixelFormatRgb565, kCameraModePhotoFrame, 0), kResultOk);
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, kGif.c_str()), kResultOk);
  std::vector<uint8_t> rows(64 * 2 * 48);
  // RGB565 is stored low byte first, so 0x1F in the even byte sets the five blue bits: 31 x 8 =
  // 248.
  for (size_t i = 0; i < rows.size(); i += 2) rows[i] = 0x1F;  // 0x001F: B = 248
  // Setting the frame may already have read rows for the preview, so the capture's reads are
  // counted from here.
  const int32_t previewRows = gif_.rowsRead;
  ASSERT_EQ(Capture(s, 64, 48, kPixelFormatRgb565, rows), kResultOk);
  jpegfix::Image photo = Photo();
  ASSERT_EQ(photo.width, 64);
  ASSERT_EQ(photo.height, 48);
  EXPECT_TRUE(Near(photo.At(32, 4), {0, 255, 0}));
  EXPECT_TRUE(Near(photo.At(32, 44), {248, 0, 0}));
  EXPECT_EQ(gif_.rowsRead - previewRows, 48) << "one frame row per photo row";
}

TEST_F(CameraFrameTest, FramesThatOnlySizeTheCaptureKeepEveryRow) {
  // A ".swf" frame sizes the photo to the preview's shape, s = min(320 /
  // 160, 256 / 120) = 2: 320 x 240 from the rows 8 ... 247; none is lost,
  // whatever the camera's format.
  WriteDeviceFile(u"\\frame.swf", "FWS");
  ImxSession* s = OpenCamera();
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kW, kH, kPixelFormatRgb565, kCameraModePhotoFrame, 0), kResultOk);
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, u"\\frame.swf"), kResultOk);
  std::vector<uint8_t> rows(320 * 2 * 256, 0);
  // The high byte of each pixel holds red. Rows 0 to 7 and 248 to 255 stay black, so a crop that
  // is off by some rows would darken the first or last photo row checked below.
  for (size_t i = 8 * 640; i < 248 * 640; i += 2) rows[i + 1] = 0xF8;  // 0xF800: R = 248
  ASSERT_EQ(Capture(s, 320, 256, kPixelFormatRgb565, rows), kResultOk);
  jpegfix::Image photo = Photo();
  ASSERT_EQ(photo.width, 320);
  ASSERT_EQ(photo.height, 240);
  EXPECT_TRUE(Near(photo.At(160, 0), {0, 0, 248}));
  EXPECT_TRUE(Near(photo.At(160, 239), {0, 0, 248}));
}

// Two ways to have no frame at capture time: none was ever set, or its file was deleted after it
// had been set. The second shows that a capture opens the frame file again instead of relying on
// what was loaded for the preview.
TEST_F(CameraFrameTest, CapturesWithoutAUsableFrameFail) {
  ImxSession* s = OpenCamera();
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, kW, kH, kPixelFormatBgr24, kCameraModePhotoFrame, 0), kResultOk);
  const std::vector<uint8_t> rows = SolidBgr(64, 48, 1, 2, 3);
  EXPECT_EQ(Capture(s, 64, 48, kPixelFormatBgr24, rows), kResultNotSupported) << "no frame set";
  WritePng(SolidPng(64, 48, 1, 2, 3, 255));
  ASSERT_EQ(ImxCamera_Table(s)->FrameFileSet(s, kPng.c_str()), kResultOk);
  // Makes sure the file was really there, so the failure below comes from the deletion.
  ASSERT_EQ(ReadDeviceFile(kPng).empty(), false);
  ASSERT_TRUE(File_Delete(kPng.c_str()));
  EXPECT_EQ(Capture(s, 64, 48, kPixelFormatBgr24, rows), kResultOpenFailed) << "the frame file went away";
  // Neither of the failed captures may leave a photo behind.
  EXPECT_FALSE(DeviceFileExists(kTarget));
}

}  // namespace
