// Photos taken with the real lumvio.exe, saved through the imaging library
// on the device: the saved JPEG decodes to what the camera saw, two quick
// shots are kept apart, the row order survives the whole road, and a save
// that cannot write its file is told and does not hold up the next shot.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "lumvio/resource_ids.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using mwtest::Program;

class StoppedClock {
 public:
  StoppedClock() {
    DevCtl_SetClockRate(0);
    DevCtl_StepClock(10000);
  }
  ~StoppedClock() {
    DevCtl_SetClockRate(1);
    DevCtl_SetCameraPicture(nullptr);
  }
};

// Returns once the camera has dispatched everything queued for it before:
// the first answer comes when its thread looks at its queue, the second
// after it has handled what that look returned.
void Sync(HWND camera) {
  SendMessageW(camera, WM_NULL, 0, 0);
  SendMessageW(camera, WM_NULL, 0, 0);
}

void Press(HWND camera, UINT vk) {
  ASSERT_TRUE(DevCtl_KeyDown(vk));
  ASSERT_TRUE(DevCtl_KeyUp(vk));
  Sync(camera);
}

// Waits until the camera has named its `n`th photo of this run: the shot
// was taken and its key handled up to its save.
void WaitForShots(DWORD n) {
  EXPECT_TRUE(mwtest::Eventually([&] { return lumtest::GetDword(u"image file index") == n; }));
}

// A JPEG file of the image at a host path of the test's device.
std::string WritePicture(const jpegfix::Image& image, const char* name) {
  jpegfix::EncodeOptions options;
  options.sampling = jpegfix::Sampling::k444;
  options.quality = 98;
  const std::vector<uint8_t> jpeg = jpegfix::Encode(image, options);
  EXPECT_FALSE(jpeg.empty());
  const std::string path = testdev::Root() + "/" + name;
  testdev::WriteHostFile(path, std::string(jpeg.begin(), jpeg.end()));
  return path;
}

// The photos in the device's pictures folder, oldest name first.
std::vector<std::string> Photos() {
  std::vector<std::string> photos;
  const std::string folder = lumtest::HostPath(u"\\My Documents\\My Pictures");
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".jpg") photos.push_back(entry.path().string());
  std::sort(photos.begin(), photos.end());
  return photos;
}

bool Decode(const std::string& path, jpegfix::Image* image) {
  const std::string bytes = testdev::ReadHostFile(path);
  return jpegfix::DecodeBgr(std::vector<uint8_t>(bytes.begin(), bytes.end()), image);
}

// The mean difference of the bytes of two images of the same shape.
double MeanDifference(const jpegfix::Image& a, const jpegfix::Image& b) {
  if (a.width != b.width || a.height != b.height || a.channels != b.channels || a.pixels.empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

}  // namespace

namespace {

using mwtest::Bgr;
using mwtest::Near;
using mwtest::ScreenCentreShows;

constexpr Bgr kSecondColour{200, 40, 88};
constexpr Bgr kCorners[2][2] = {{{0, 0, 255}, {0, 255, 0}}, {{255, 0, 0}, {255, 255, 255}}};

struct Centroid {
  double x = 0, y = 0;
  int count = 0;
};

// Where the screen shows pixels close to colour `c`.
Centroid ScreenCentroid(const Bgr& c) {
  UINT width = 0, height = 0;
  DevCtl_GetScreenSize(&width, &height);
  std::vector<WORD> screen(static_cast<size_t>(width) * height);
  DevCtl_ReadScreen(screen.data(), screen.size());
  Centroid out;
  for (UINT y = 0; y < height; ++y)
    for (UINT x = 0; x < width; ++x) {
      const WORD v = screen[static_cast<size_t>(y) * width + x];
      const uint8_t bgr[3] = {static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x3F) << 2),
                              static_cast<uint8_t>((v >> 11) << 3)};
      if (!Near(bgr, c, 40)) continue;
      out.x += x;
      out.y += y;
      ++out.count;
    }
  if (out.count) {
    out.x /= out.count;
    out.y /= out.count;
  }
  return out;
}

}  // namespace

// The second shot comes while the first 1280 x 1024 photo is being saved,
// with another picture before the camera: it waits for that save before it
// touches the frame buffer, so each file holds its own picture (within the
// error of RGB565 and JPEG). The second picture is a small one, so that
// the camera takes it up at once and the second shot is asked for well
// within the first save.
TEST(LumvioPhoto, TwoQuickShotsAreSavedApart) {
  const jpegfix::Image first = jpegfix::GradientImage(1280, 1024, 3);
  const uint8_t colour[3] = {kSecondColour.b, kSecondColour.g, kSecondColour.r};
  const jpegfix::Image second = jpegfix::SolidImage(8, 8, 3, colour);
  const std::string firstPath = WritePicture(first, "first.jpg");
  const std::string secondPath = WritePicture(second, "second.jpg");
  ASSERT_TRUE(DevCtl_SetCameraPicture(firstPath.c_str()));
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  Press(camera, VK_RETURN);
  WaitForShots(1);  // the first shot is taken and its save starts
  ASSERT_TRUE(DevCtl_SetCameraPicture(secondPath.c_str()));
  DevCtl_StepClock(1000);
  // Back to the preview: the back key reaches the camera as a notification
  // it posts to itself, so the second shot waits until the preview shows
  // the second picture.
  ASSERT_TRUE(DevCtl_KeyDown(VK_TBACK));
  ASSERT_TRUE(DevCtl_KeyUp(VK_TBACK));
  ASSERT_TRUE(mwtest::Eventually([&] {
    DevCtl_StepClock(100);
    return ScreenCentreShows(kSecondColour);
  }));
  Press(camera, VK_RETURN);
  DevCtl_StepClock(1000);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));  // waits for the second save
  ASSERT_EQ(program.WaitExit(), 0);
  EXPECT_TRUE(mwtest::MessageTexts().empty());

  const std::vector<std::string> photos = Photos();
  ASSERT_EQ(photos.size(), 2u) << "photos named: " << lumtest::GetDword(u"image file index").value_or(0);
  jpegfix::Image saved[2];
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Decode(photos[i], &saved[i])) << photos[i];
    ASSERT_EQ(saved[i].width, 1280);
    ASSERT_EQ(saved[i].height, 1024);
  }
  EXPECT_LT(MeanDifference(saved[0], first), 6.0);
  jpegfix::Image solid(1280, 1024, 3);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1280; ++x) std::copy(colour, colour + 3, solid.At(x, y));
  EXPECT_LT(MeanDifference(saved[1], solid), 6.0);
}

// A 2 x 2 picture before the camera: the photo and the review picture on
// the screen both keep its top row on top and its left column on the left.
TEST(LumvioPhoto, TwoByTwoPictureKeepsItsRowOrder) {
  jpegfix::Image tiny(2, 2, 3);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) {
      uint8_t* p = tiny.At(x, y);
      p[0] = static_cast<uint8_t>(kCorners[y][x].b);
      p[1] = static_cast<uint8_t>(kCorners[y][x].g);
      p[2] = static_cast<uint8_t>(kCorners[y][x].r);
    }
  const std::string path = WritePicture(tiny, "tiny.jpg");
  ASSERT_TRUE(DevCtl_SetCameraPicture(path.c_str()));
  lumtest::SetDword(u"photo resolution", 1);  // 160 x 120
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  Press(camera, VK_RETURN);
  // The review picture is painted once the camera's queue is idle.
  Centroid corner[2][2];
  ASSERT_TRUE(mwtest::Eventually([&] {
    Sync(camera);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) corner[y][x] = ScreenCentroid(kCorners[y][x]);
    return corner[0][0].count > 1000 && corner[1][0].count > 1000 && corner[0][1].count > 1000;
  }));
  EXPECT_LT(corner[0][0].y, corner[1][0].y);  // red above blue
  EXPECT_LT(corner[0][1].y, corner[1][1].y);  // green above white
  EXPECT_LT(corner[0][0].x, corner[0][1].x);  // red left of green
  DevCtl_StepClock(1000);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  ASSERT_EQ(program.WaitExit(), 0);

  const std::vector<std::string> photos = Photos();
  ASSERT_EQ(photos.size(), 1u);
  jpegfix::Image saved;
  ASSERT_TRUE(Decode(photos[0], &saved));
  ASSERT_EQ(saved.width, 160);
  ASSERT_EQ(saved.height, 120);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_TRUE(Near(saved.At(40 + 80 * x, 30 + 60 * y), kCorners[y][x], 48)) << "corner " << x << "," << y;
}

// Photos aimed at the read-only "\Windows\" folder: the library cannot
// write them. Each shot shows text 58 and returns to the preview, the next
// shot is taken instead of waiting for ever, and nothing is left there.
TEST(LumvioPhoto, SaveThatCannotWriteIsToldAndTheNextShotGoesOn) {
  lumtest::SetDword(u"use photo video path", 1);
  lumtest::SetText(u"photo video path", u"\\Windows\\");
  lumtest::SetDword(u"photo resolution", 3);  // 320 x 240
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  for (int shot = 1; shot <= 2; ++shot) {
    SCOPED_TRACE(shot);
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));
    Press(camera, VK_RETURN);
    ASSERT_TRUE(mwtest::Eventually([&] {
      return mwtest::MessageTexts() == std::vector<std::u16string>(shot, mwtest::kTextCaptureFailed);
    }));
    DevCtl_StepClock(1000);
  }
  Sync(camera);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  EXPECT_EQ(program.WaitExit(), 0);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(testdev::WindowsDir(), ec))
    EXPECT_EQ(entry.path().filename().string().rfind("Image_", 0), std::string::npos) << entry.path();
}

// A requester asked for a picture: the first photo ends the program, and
// the requester gets the full path of the finished file, or an empty name
// when the file could not be written.
TEST(LumvioPhoto, PictureHandOffDeliversTheFinishedFileOrNothing) {
  const struct {
    const char* what;
    bool writable;
  } cases[] = {{"saved", true}, {"not saved", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lumtest::ClearAppKey();
    DevCtl_ClearShellJournal();
    HANDLE requester = CreateEventW(nullptr, TRUE, FALSE, u"OEMCAMERACAPTURE_EVENT_NAME");
    ASSERT_NE(requester, nullptr);
    lumtest::SetDword(u"mms type", 1);
    lumtest::SetDword(u"photo resolution", 5);  // 640 x 480
    if (!c.writable) {
      lumtest::SetDword(u"use photo video path", 1);
      lumtest::SetText(u"photo video path", u"\\Windows\\");
      ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(IDOK));  // the failure is still told
    }
    StoppedClock clock;
    Program program("lumvio.exe");
    HWND camera = mwtest::WaitForCamera();
    ASSERT_NE(camera, nullptr);
    Press(camera, VK_RETURN);
    EXPECT_EQ(program.WaitExit(), 0);
    EXPECT_EQ(WaitForSingleObject(requester, 0), WAIT_OBJECT_0);
    EXPECT_EQ(lumtest::GetDword(u"mms type"), 0u);
    const auto name = lumtest::GetText(u"mms file name");
    ASSERT_TRUE(name.has_value());
    if (c.writable) {
      ASSERT_EQ(Photos().size(), 1u);
      EXPECT_EQ(lumtest::HostPath(*name), Photos()[0]);
      jpegfix::Image saved;
      EXPECT_TRUE(Decode(Photos()[0], &saved));  // complete when handed back
      EXPECT_EQ(saved.width, 640);
    } else {
      EXPECT_EQ(*name, u"");
    }
    CloseHandle(requester);
  }
}

// The delete command asks first; only "yes" deletes, and the camera goes
// back to the preview. A file that is gone is told.
TEST(LumvioPhoto, DeleteCommandAsksAndDeletesTheShot) {
  StoppedClock clock;
  Program program("lumvio.exe");
  HWND camera = mwtest::WaitForCamera();
  ASSERT_NE(camera, nullptr);
  Press(camera, VK_RETURN);
  WaitForShots(1);
  const struct {
    int answer;
    bool remains;
    const char16_t* text;
  } steps[] = {
      {IDNO, true, u"Delete Image_00001.jpg?"},
      {IDYES, false, u"Delete Image_00001.jpg?"},
      {IDOK, false, u"The file cannot be found."},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.answer);
    DevCtl_ClearShellJournal();
    DevCtl_StepClock(1000);
    ASSERT_TRUE(DevCtl_QueueMessageBoxAnswer(s.answer));
    SendMessageW(camera, WM_COMMAND, kCmdDelete, 0);  // waits for the save first
    EXPECT_EQ(mwtest::MessageTexts(), std::vector<std::u16string>{s.text});
    EXPECT_EQ(Photos().size(), s.remains ? 1u : 0u);
  }
  DevCtl_StepClock(1000);
  ASSERT_TRUE(PostMessageW(camera, WM_COMMAND, kCmdExit, 0));
  EXPECT_EQ(program.WaitExit(), 0);
}
