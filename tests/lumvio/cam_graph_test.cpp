// The camera manager on a real graph of the device: the camera's capture
// filter, the video renderer drawing into a child of a test window on the
// headless screen, and the still sink taking frames into a frame buffer.
// The device clock is stopped, so the scene stands still unless a test
// steps it; no test waits for real seconds.
#include "lumvio/cam_graph.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "lumvio/capture_sizes.h"
#include "lumvio/dib.h"
#include "lumvio/property_bag.h"
#include "platform/devctl/devctl.h"
#include "platform/dshow/graph/device_servers.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

constexpr char16_t kOwnerClass[] = u"CamGraphTestOwner";
constexpr RECT kPreviewRect{20, 40, 196, 184};  // 176 x 144
// Real time a frame may take to travel through the graph; only a broken
// graph comes near it.
constexpr auto kDeliveryBound = std::chrono::seconds(10);

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

template <class Pred>
bool Eventually(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + kDeliveryBound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The screen pixels inside a rectangle, rows top first.
std::vector<WORD> ScreenArea(const RECT& r) {
  UINT width = 0, height = 0;
  DevCtl_GetScreenSize(&width, &height);
  std::vector<WORD> screen(static_cast<size_t>(width) * height);
  DevCtl_ReadScreen(screen.data(), screen.size());
  std::vector<WORD> area;
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) area.push_back(screen[static_cast<size_t>(y) * width + x]);
  return area;
}

// The scene as the camera shows it now, rows top first.
std::vector<WORD> Scene(int width, int height, int zoom = 1, int effect = 0) {
  std::vector<WORD> pixels(static_cast<size_t>(width) * height);
  EXPECT_TRUE(DevCtl_RenderCameraFrame(DevCtl_CameraFrameNumber(), width, height, zoom, effect, pixels.data(),
                                       pixels.size()));
  return pixels;
}

// The frame buffer's pixels behind its header.
std::vector<WORD> BufferPixels(const BITMAPINFOHEADER* buffer, int width, int height) {
  const WORD* rows = reinterpret_cast<const WORD*>(reinterpret_cast<const BYTE*>(buffer) + kStillSinkHeaderBytes);
  return std::vector<WORD>(rows, rows + static_cast<size_t>(width) * height);
}

// Child windows of `parent`: the preview adds one video window.
int ChildWindows(HWND parent) {
  int count = 0;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++count;
  return count;
}

class CamGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DevCtl_SetClockRate(0);
    pl::DeviceServers_Register();
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = kOwnerClass;
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, kOwnerClass, u"Owner", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    frameBuffer = AllocDib(kLargestPhotoWidth, kLargestPhotoHeight, 16);
    ASSERT_NE(frameBuffer, nullptr);
    cam = new CCamGraph(owner);
  }
  void TearDown() override {
    delete cam;
    FreeDib(frameBuffer);
    DestroyWindow(owner);
    DevCtl_SetClockRate(1);
  }

  void StartPhotoPreview(int width = 176, int height = 144) {
    ASSERT_EQ(cam->SetResolution(FALSE, width, height), 1);
    ASSERT_EQ(cam->SetPreviewArea(&kPreviewRect), 0);
    ASSERT_GE(cam->StartPreview(TRUE), 0);
    ASSERT_EQ(cam->Status(), CAM_STATUS_RUN);
  }

  // A capture into the frame buffer, sized as the program sizes it.
  HRESULT Capture(int width, int height) {
    InitDibHeader(frameBuffer, width, height, 16);
    return cam->CaptureImage(frameBuffer);
  }

  HWND owner = nullptr;
  BITMAPINFOHEADER* frameBuffer = nullptr;
  CCamGraph* cam = nullptr;
};

}  // namespace

TEST_F(CamGraphTest, StartPreviewTwiceBuildsOnce) {
  StartPhotoPreview();
  EXPECT_EQ(ChildWindows(owner), 1);
  EXPECT_EQ(cam->StartPreview(TRUE), 0);
  EXPECT_EQ(cam->StartPreview(FALSE), 0);
  EXPECT_EQ(ChildWindows(owner), 1);
  EXPECT_EQ(cam->StopPreview(), 0);
  EXPECT_EQ(cam->Status(), CAM_STATUS_STOP);
  EXPECT_EQ(ChildWindows(owner), 0);
}

TEST_F(CamGraphTest, PreviewFramesReachTheWindowScaledToIt) {
  const RECT wide{0, 60, 240, 240};  // 240 x 180: the 176 x 144 frames are stretched
  ASSERT_EQ(cam->SetPreviewArea(&wide), 0);
  ASSERT_GE(cam->StartPreview(FALSE), 0);
  const std::vector<WORD> black(static_cast<size_t>(240) * 180, 0);
  ASSERT_TRUE(Eventually([&] { return ScreenArea(wide) != black; }));
  // The test card's first bar (white) spans the window's top left; the
  // bottom right is the gradient's, far from white.
  const std::vector<WORD> first = ScreenArea(wide);
  EXPECT_EQ(first[0], 0xFFFF);
  EXPECT_NE(first.back(), 0xFFFF);
  // Half a second later the object has moved and the counter changed.
  DevCtl_StepClock(500);
  EXPECT_TRUE(Eventually([&] { return ScreenArea(wide) != first; }));
  ASSERT_EQ(cam->StopPreview(), 0);
}

TEST_F(CamGraphTest, StillCaptureLandsTopRowFirstForEveryOfferedSize) {
  StartPhotoPreview();
  for (int i = 0; i < kResolutionCount; ++i) {
    const int w = kCaptureWidth[i], h = kCaptureHeight[i];
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    ASSERT_GE(cam->StartPreview(TRUE), 0);
    ASSERT_EQ(cam->SetResolution(FALSE, w, h), 1);
    EXPECT_EQ(cam->StillSizeIndex(), i);
    ASSERT_EQ(Capture(w, h), 0);
    EXPECT_EQ(cam->Status(), CAM_STATUS_PAUSE);  // the preview freezes on the shot
    EXPECT_TRUE(BufferPixels(frameBuffer, w, h) == Scene(w, h));
  }
}

TEST_F(CamGraphTest, UnofferedSizeFailsAndKeepsTheOldOne) {
  StartPhotoPreview(320, 240);
  const int index = cam->StillSizeIndex();
  for (const CamSize size : {CamSize{200, 100}, CamSize{176, 143}, CamSize{0, 0}}) {
    EXPECT_EQ(cam->SetResolution(FALSE, size.width, size.height), 0);
    EXPECT_EQ(cam->StillSizeIndex(), index);
    EXPECT_EQ(cam->Status(), CAM_STATUS_RUN);
  }
  EXPECT_EQ(cam->SetResolution(TRUE, 200, 100), 1);  // video mode: not the still pin's business
  ASSERT_EQ(Capture(320, 240), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 320, 240) == Scene(320, 240));
}

TEST_F(CamGraphTest, CaptureRefusesABufferOfAnotherSize) {
  StartPhotoPreview(320, 240);
  EXPECT_EQ(Capture(640, 480), 1);
  InitDibHeader(frameBuffer, 320, 240, 24);
  EXPECT_EQ(cam->CaptureImage(frameBuffer), 1);
  EXPECT_EQ(cam->Status(), CAM_STATUS_RUN);
}

TEST_F(CamGraphTest, CaptureWithoutAGraphOrSinkAnswersOne) {
  EXPECT_EQ(Capture(176, 144), 1);
  ASSERT_EQ(cam->SetPreviewArea(&kPreviewRect), 0);
  ASSERT_GE(cam->StartPreview(FALSE), 0);  // a video preview has no still sink
  EXPECT_EQ(Capture(176, 144), 1);
}

TEST_F(CamGraphTest, PausedPhotoPreviewResumesWithoutRebuilding) {
  StartPhotoPreview();
  ASSERT_EQ(Capture(176, 144), 0);
  ASSERT_EQ(cam->Status(), CAM_STATUS_PAUSE);
  EXPECT_FALSE(IsWindowVisible(GetWindow(owner, GW_CHILD)));
  EXPECT_GE(cam->StartPreview(TRUE), 0);
  EXPECT_EQ(cam->Status(), CAM_STATUS_RUN);
  EXPECT_EQ(ChildWindows(owner), 1);
  EXPECT_TRUE(IsWindowVisible(GetWindow(owner, GW_CHILD)));
  DevCtl_StepClock(1000);
  ASSERT_EQ(Capture(176, 144), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144));
}

TEST_F(CamGraphTest, ZoomStaysInTheCameraRange) {
  StartPhotoPreview();
  struct Step {
    enum { kSet, kUp, kDown } op;
    int value;
    int expected;
  };
  const Step steps[] = {
      {Step::kSet, 0, 1},  {Step::kSet, 5, 1}, {Step::kDown, 0, 1}, {Step::kSet, 3, 3}, {Step::kUp, 0, 4},
      {Step::kUp, 0, 4},   {Step::kSet, -2, 4}, {Step::kDown, 0, 3}, {Step::kSet, 2, 2},
  };
  for (const Step& s : steps) {
    const int got = s.op == Step::kSet ? cam->SetZoomValue(s.value) : cam->StepZoom(s.op == Step::kUp);
    EXPECT_EQ(got, s.expected);
  }
  ASSERT_EQ(Capture(176, 144), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144, 2, 0));
}

TEST_F(CamGraphTest, EffectsChangeTheFrameAndOutOfRangeIsRefused) {
  StartPhotoPreview();
  for (int effect = 0; effect <= 4; ++effect) {
    SCOPED_TRACE(effect);
    cam->SetCurColorEffect(effect);
    ASSERT_GE(cam->StartPreview(TRUE), 0);
    ASSERT_EQ(Capture(176, 144), 0);
    EXPECT_TRUE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144, 1, effect));
  }
  cam->SetCurColorEffect(7);  // the camera refuses it: effect 4 stays
  ASSERT_GE(cam->StartPreview(TRUE), 0);
  ASSERT_EQ(Capture(176, 144), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144, 1, 4));
  EXPECT_FALSE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144, 1, 0));
}

// A still frame that never comes: the wait ends after 10 s of device time,
// stepped here in 500 ms steps from another thread; the buffer is never
// written, also not by a frame that comes after the wait.
TEST_F(CamGraphTest, WithheldStillTimesOutOnTheDeviceClock) {
  StartPhotoPreview();
  DevCtl_WithholdStill(TRUE);
  BYTE* pixels = reinterpret_cast<BYTE*>(frameBuffer) + kStillSinkHeaderBytes;
  InitDibHeader(frameBuffer, 176, 144, 16);
  std::fill(pixels, pixels + 176 * 144 * 2, BYTE{0xEE});
  std::atomic<bool> done{false};
  const DWORD start = GetTickCount();
  std::thread clock([&] {
    while (!done) {
      DevCtl_StepClock(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const HRESULT hr = cam->CaptureImage(frameBuffer);
  const DWORD waited = GetTickCount() - start;
  done = true;
  clock.join();
  EXPECT_EQ(hr, 1);
  EXPECT_GE(waited, kStillFrameWaitMs);
  EXPECT_LT(waited, kStillFrameWaitMs + 2000);
  EXPECT_EQ(cam->Status(), CAM_STATUS_RUN);  // a failed shot does not freeze the preview
  // Later shots work again once the camera sends its frames.
  DevCtl_WithholdStill(FALSE);
  ASSERT_EQ(Capture(176, 144), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 176, 144) == Scene(176, 144));
}

TEST_F(CamGraphTest, DelayedStillArrivesWithinTheWait) {
  StartPhotoPreview();
  DevCtl_SetStillDelay(3000);
  DevCtl_SetClockRate(100);  // 3 s of device time in about 30 ms
  const DWORD start = GetTickCount();
  ASSERT_EQ(Capture(176, 144), 0);
  EXPECT_GE(GetTickCount() - start, 3000u);
  DevCtl_SetClockRate(0);
}

TEST_F(CamGraphTest, NoCameraLeavesTheFilterUnboundAndTheFailureReported) {
  DevCtl_SetCameraPresent(FALSE);
  WCHAR name[MAX_PATH] = u"unchanged";
  EXPECT_EQ(GetCameraDeviceName(name), 1);
  EXPECT_EQ(GetCameraDeviceName(nullptr), E_POINTER);
  EXPECT_EQ(cam->InitCamera(), S_OK);  // the filter is added, unbound
  EXPECT_EQ(cam->SetResolution(FALSE, 176, 144), 0);
  const HRESULT hr = cam->StartPreview(TRUE);
  EXPECT_LT(hr, 0);
  EXPECT_EQ(cam->Status(), CAM_STATUS_STOP);
  EXPECT_EQ(ChildWindows(owner), 0);

  IBaseFilter* filter = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_VideoCapture, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&filter)),
            S_OK);
  EXPECT_EQ(BindCaptureDevice(filter), 1);
  EXPECT_EQ(BindCaptureDevice(nullptr), 1);
  DevCtl_SetCameraPresent(TRUE);
  EXPECT_EQ(BindCaptureDevice(filter), 0);
  filter->Release();
  EXPECT_EQ(GetCameraDeviceName(name), 0);
  EXPECT_EQ(std::u16string(name), u"CAM1:");
}

// Four quadrants of known colours, as a JPEG file the camera is shown.
std::string QuadrantPicture() {
  jpegfix::Image image(64, 48, 3);
  const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};  // red, green, blue, white
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) std::memcpy(image.At(x, y), bgr[(y >= 24) * 2 + (x >= 32)], 3);
  jpegfix::EncodeOptions options;
  options.quality = 100;
  options.sampling = jpegfix::Sampling::k444;
  const std::vector<uint8_t> jpeg = jpegfix::Encode(image, options);
  const std::string path = testing::TempDir() + "/quadrants.jpg";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(jpeg.data(), 1, jpeg.size(), f);
  std::fclose(f);
  return path;
}

// Channels of an RGB565 pixel widened to 8 bits.
std::array<int, 3> Channels(WORD p) { return {(p >> 11) * 255 / 31, ((p >> 5) & 63) * 255 / 63, (p & 31) * 255 / 31}; }

TEST_F(CamGraphTest, PictureFileIsWhatTheCameraSees) {
  const std::string picture = QuadrantPicture();
  ASSERT_TRUE(DevCtl_SetCameraPicture(picture.c_str()));
  StartPhotoPreview(320, 240);
  ASSERT_EQ(Capture(320, 240), 0);
  const std::vector<WORD> shot = BufferPixels(frameBuffer, 320, 240);
  EXPECT_TRUE(shot == Scene(320, 240));
  // The quadrants' centres, top row first in the buffer.
  const struct {
    int x, y;
    std::array<int, 3> rgb;
  } probes[] = {{80, 60, {255, 0, 0}}, {240, 60, {0, 255, 0}}, {80, 180, {0, 0, 255}}, {240, 180, {255, 255, 255}}};
  for (const auto& p : probes) {
    const std::array<int, 3> got = Channels(shot[static_cast<size_t>(p.y) * 320 + p.x]);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], p.rgb[c], 12) << p.x << "," << p.y << " channel " << c;
  }
  ASSERT_TRUE(DevCtl_SetCameraPicture(nullptr));
  ASSERT_GE(cam->StartPreview(TRUE), 0);
  ASSERT_EQ(Capture(320, 240), 0);
  EXPECT_FALSE(BufferPixels(frameBuffer, 320, 240) == shot);  // the scene again
  // Not a JPEG: refused, the scene stays.
  const std::string bogus = testing::TempDir() + "/not_a_picture.jpg";
  FILE* f = std::fopen(bogus.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("no picture here", f);
  std::fclose(f);
  EXPECT_FALSE(DevCtl_SetCameraPicture(bogus.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_FORMAT));
  EXPECT_FALSE(DevCtl_SetCameraPicture("/nonexistent/picture.jpg"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  ASSERT_GE(cam->StartPreview(TRUE), 0);
  ASSERT_EQ(Capture(320, 240), 0);
  EXPECT_TRUE(BufferPixels(frameBuffer, 320, 240) == Scene(320, 240));
}

TEST(CamPropertyBag, ReadsTheNewestEntryOfExactlyThatName) {
  CPropertyBag bag;
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 1;
  ASSERT_EQ(bag.Write(u"VCapName", &value), S_OK);
  value.lVal = 2;
  ASSERT_EQ(bag.Write(u"VCapName", &value), S_OK);

  VARIANT out;
  VariantInit(&out);
  out.vt = VT_I2;
  out.iVal = 77;
  EXPECT_EQ(bag.Read(u"Missing", &out, nullptr), S_OK);
  EXPECT_EQ(bag.Read(u"vcapname", &out, nullptr), S_OK);  // names compare with case
  EXPECT_EQ(out.vt, VT_I2);
  EXPECT_EQ(out.iVal, 77);
  EXPECT_EQ(bag.Read(u"VCapName", &out, nullptr), S_OK);
  EXPECT_EQ(out.vt, VT_I4);
  EXPECT_EQ(out.lVal, 2);

  IUnknown* unknown = nullptr;
  EXPECT_EQ(bag.QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown, static_cast<IUnknown*>(&bag));
  EXPECT_EQ(bag.Release(), 1u);
  EXPECT_EQ(bag.QueryInterface(IID_IPersist, reinterpret_cast<void**>(&unknown)), E_NOINTERFACE);
  EXPECT_EQ(bag.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}
