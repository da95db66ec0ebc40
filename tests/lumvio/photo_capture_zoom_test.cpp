// The photo road's rules that need no imaging library: the zoom the
// library is given, the JPEG qualities, a shot without room, and a save
// that fails (this test program lies outside the device, so the imaging
// library beside the program is not found and every save fails).
#include <string>

#include "lumvio/capture_sizes.h"
#include "lumvio/file_helpers.h"
#include "lumvio/photo_capture.h"
#include "tests/lumvio/lumvio_test_util.h"
#include "tests/lumvio/main_wnd_fixture.h"

namespace {

using mwtest::MainWndTest;

int CountOf(const char16_t* text) {
  int n = 0;
  for (const auto& t : mwtest::MessageTexts()) n += t == text ? 1 : 0;
  return n;
}

}  // namespace

// Above 1280 x 1024 zoomed pixels the library gets the camera's zoom step
// as its factor (3 and 4 as 2.7 and 3.5), below it no zoom at all.
TEST(SaveZoom, FollowsThePixelCountOfTheZoomedPhoto) {
  const struct {
    int width, height, zoom;
    float factor;
  } cases[] = {
      {1280, 1024, 1, 1.0f}, {1280, 1024, 2, 2.0f}, {1280, 1024, 3, 2.7f}, {1280, 1024, 4, 3.5f},
      {640, 480, 2, 1.0f},   {640, 480, 3, 2.7f},   {640, 480, 4, 3.5f},   {320, 240, 4, 1.0f},
      {320, 240, 2, 1.0f},   {160, 120, 4, 1.0f},   {128, 96, 3, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " zoom " + std::to_string(c.zoom));
    EXPECT_EQ(SaveZoomFactor(SaveZoomFor(c.zoom, c.width, c.height)), c.factor);
  }
}

TEST(SaveQuality, FollowsTheQualityIndex) {
  const int expected[] = {100, 100, 90, 80, 70, 70};  // for indexes -1 to 4
  for (int index = -1; index <= 4; ++index) EXPECT_EQ(JpegQualityOf(index), expected[index + 1]) << index;
  EXPECT_EQ(SavePixelFormat(0), 38);
  EXPECT_EQ(SavePixelFormat(1), 66);
}

// The window keeps the save zoom of each shot: the resolution chosen by
// its command, the zoom stepped with the Up key.
TEST_F(MainWndTest, CaptureChoosesTheSaveZoomByResolutionAndZoom) {
  const struct {
    UINT resolutionCommand;
    int zoom;
    int saveZoom;
  } cases[] = {
      {kCmdPhoto1280, 2, 2}, {kCmdPhoto1280, 4, 4}, {kCmdPhoto640, 2, 1}, {kCmdPhoto640, 3, 3}, {kCmdPhoto320, 4, 1},
  };
  int shots = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.resolutionCommand << " zoom " << c.zoom);
    Step(1000);
    Command(c.resolutionCommand);
    for (int i = 0; i < 4; ++i) Hold(VK_DOWN, 0);
    for (int i = 1; i < c.zoom; ++i) Hold(VK_UP, 0);
    ASSERT_EQ(wnd->Settings()->zoom, c.zoom);
    TakePhoto();
    ++shots;
    EXPECT_EQ(wnd->SaveZoom(), c.saveZoom);
    // The failed save's box, and the next shot does not wait for it in vain.
    ASSERT_TRUE(mwtest::Eventually([&] { return CountOf(mwtest::kTextCaptureFailed) == shots; }));
    EXPECT_EQ(wnd->ViewState(), kViewPhotoPreview);
  }
}

// Without the imaging library the shot is taken but not saved: text 58,
// back to the preview, and the next shot goes the same way instead of
// hanging on the save-done event. No file is left behind.
TEST_F(MainWndTest, FailedSaveShowsTheFailureAndTheNextShotGoesOn) {
  for (int shot = 1; shot <= 3; ++shot) {
    SCOPED_TRACE(shot);
    TakePhoto();
    ASSERT_TRUE(mwtest::Eventually([&] { return CountOf(mwtest::kTextCaptureFailed) == shot; }));
    EXPECT_EQ(wnd->ViewState(), kViewPhotoPreview);
    EXPECT_FALSE(wnd->IsReviewShown());
    EXPECT_FALSE(FileExists(wnd->FileName()));
  }
  // A command waits for the save, which has ended: it runs at once.
  Step(1000);
  Command(kCmdEffect1);
  EXPECT_EQ(wnd->Settings()->colorEffect, 1);
}

// No room for another photo: text 33, nothing captured, no counter moved.
class NoRoomTest : public MainWndTest {
 protected:
  void BeforeStart() override {
    lumtest::SetDword(u"ReservedSpace", 1);  // the start-up needs 1 KB
    DevCtl_SetFreeSpace(nullptr, 64 * 1024, 1ull << 30);
  }
  void TearDown() override {
    MainWndTest::TearDown();
    DevCtl_ClearFreeSpace(nullptr);
  }
};

TEST_F(NoRoomTest, NoRoomTakesNothingAndKeepsTheCounter) {
  const auto counter = lumtest::GetDword(u"image file index");
  TakePhoto();
  EXPECT_EQ(mwtest::MessageTexts(), std::vector<std::u16string>{mwtest::kTextNoRoom});
  EXPECT_EQ(wnd->ViewState(), kViewPhotoPreview);
  EXPECT_EQ(wnd->FileName(), std::u16string());
  EXPECT_EQ(lumtest::GetDword(u"image file index"), counter);
  EXPECT_EQ(wnd->CameraManager()->Status(), CAM_STATUS_RUN);
}
