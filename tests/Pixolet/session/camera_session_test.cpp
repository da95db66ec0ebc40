// The camera session driven slot by slot: settings, the zoom crop, the
// capture into the target's temporary file, and what a failure leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Pixolet/framework/component_manager.h"
#include "Pixolet/session/imx_session.h"
#include "Pixolet/session/imx_session_data.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using namespace camera_test;

// Drives a camera session through its function table and checks results, shared state and files on
// the device. A capture runs as Begin, then CaptureRowsWrite, then CaptureEnd; the JPEG is written
// to kTemp and takes the place of kTarget when CaptureEnd succeeds. Tests that break a step check
// both names: the old photo must keep its contents, and the temporary file must be gone after the
// failed end or the release. The remaining tests cover settings, the data that sessions share and
// drawing through the output callbacks.
const std::u16string kTarget = u"\\photo.jpg";
const std::u16string kTemp = u"\\photo.jpg.tmp";
// Plain text rather than a JPEG, so a rewrite by any step would show in a comparison.
const std::string kOldPhoto = "the old photo";

class CameraSessionTest : public CameraFixture {
 protected:
  // A whole 64 x 48 capture of one colour; CaptureEnd's result.
  ResultCode Capture(ImxSession* s) {
    // The checks here don't stop the helper, so CaptureEnd runs even after a failed step, and its
    // result is what the caller gets.
    EXPECT_EQ(Begin(s, 64, 48, kPixelFormatBgr24, kTarget), kResultOk);
    const std::vector<uint8_t> rows = SolidBgr(64, 48, 200, 100, 50);
    EXPECT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 48, rows.data()), kResultOk);
    return ImxCamera_Table(s)->CaptureEnd(s);
  }
};

TEST_F(CameraSessionTest, ZoomBelowOneAndModesOfLaterBuildsAreRefused) {
  ImxSession* s = OpenCamera();
  const ImxCameraTable* t = ImxCamera_Table(s);
  // Zoom is in thousandths: 1000 is no zoom and the lowest value accepted.
  EXPECT_EQ(t->ZoomSet(s, 999), kResultBadArgument);
  EXPECT_EQ(t->ZoomSet(s, -2000), kResultBadArgument);
  EXPECT_EQ(t->ZoomSet(s, 1000), kResultOk);
  for (int32_t mode : {0, 5}) {
    EXPECT_EQ(ImxCamera_ModeSetSlot(s)(s, 160, 120, kPixelFormatRgb565, mode, 0), kResultNotSupported);
  }
  int32_t info[16] = {};
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, 160, 120, kPixelFormatRgb565, kCameraModePlain, 0), kResultOk);
  // GetInfo reports by index: 0 and 1 are the preview size, 6 the mode and 7 the zoom.
  ASSERT_EQ(t->shared.GetInfo(s, info), kResultOk);
  EXPECT_EQ(info[0], 160);
  EXPECT_EQ(info[1], 120);
  EXPECT_EQ(info[5], 38);
  EXPECT_EQ(info[6], kCameraModePlain);
  EXPECT_EQ(info[7], 1000);
}

TEST_F(CameraSessionTest, ThumbnailSettingsAreClampedAndTheRoomBounded) {
  ImxSession* s = OpenCamera();
  // The cases share one session and build on each other: the refused last one expects the 65537,
  // 5, 5 left by the one before. The limit is the 65535 of a 16-bit segment length plus the two
  // marker bytes it doesn't count.
  const struct {
    int32_t room, maxW, maxH;
    ResultCode result;
    int32_t wantRoom, wantW, wantH;
  } cases[] = {
      {100, 2, 3, kResultOk, 1024, 4, 4},
      {16384, 240, 180, kResultOk, 16384, 240, 180},
      {65537, 5, 5, kResultOk, 65537, 5, 5},
      {65538, 240, 180, kResultBadArgument, 65537, 5, 5},  // beyond the APP1 length field: unchanged
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImxCamera_Table(s)->ThumbnailSet(s, c.room, 1, c.maxW, c.maxH), c.result);
    const ImxThumbnailSettings& t = s->data->thumbnails;
    EXPECT_EQ(t.exifRoom, c.wantRoom);
    EXPECT_EQ(t.maxWidth, c.wantW);
    EXPECT_EQ(t.maxHeight, c.wantH);
  }
}

TEST_F(CameraSessionTest, ZoomCutsTheCentreOut) {
  const struct {
    int32_t width, height, zoom;
    // At zoom 2000 a width of 1280 gives 640, cut from (1280 - 640) / 2 = 320 to 960. At 1500,
    // 640000 / 1500 = 426.67 becomes 426, where the preview's rounding would give 427.
    Rect crop;
  } cases[] = {
      {1280, 1024, 2000, {320, 256, 960, 768}},
      {640, 480, 1500, {107, 80, 533, 400}},  // 426 x 320, truncated
      {640, 480, 1000, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    ImxSession* s = OpenCamera();
    ASSERT_EQ(ImxCamera_Table(s)->ZoomSet(s, c.zoom), kResultOk);
    ASSERT_EQ(Begin(s, c.width, c.height, kPixelFormatRgb565, kTarget), kResultOk);
    const ImxCaptureRecord* capture = ImxCamera_State(s)->capture;
    EXPECT_EQ(capture->crop.left, c.crop.left);
    EXPECT_EQ(capture->crop.top, c.crop.top);
    EXPECT_EQ(capture->crop.right, c.crop.right);
    EXPECT_EQ(capture->crop.bottom, c.crop.bottom);
    // A scaler exists when there is something to stretch; at 1000 the capture does without one.
    EXPECT_EQ(capture->scaler != nullptr, c.zoom != 1000);
    // No CaptureEnd has run, so the release itself has to delete the temporary file.
    Release(s);
    EXPECT_FALSE(DeviceFileExists(kTemp)) << "an unfinished capture leaves no file";
  }
}

TEST_F(CameraSessionTest, EndReplacesTheTargetWithAFileThatStartsWithThePlaceholder) {
  WriteDeviceFile(kTarget, kOldPhoto);
  ImxSession* s = OpenCamera();
  ASSERT_EQ(Capture(s), kResultOk);
  EXPECT_FALSE(DeviceFileExists(kTemp));
  const std::string file = ReadDeviceFile(kTarget);
  // The start marker takes 2 bytes, the segment marker 2 and the segment 16382, together 16386, so
  // a file above 16388 bytes holds more than the placeholder.
  ASSERT_GT(file.size(), 16388u);
  EXPECT_EQ(file.substr(0, 6), std::string("\xFF\xD8\xFF\xE1\x3F\xFE", 6));  // length 16382
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(file.begin(), file.end()), &decoded));
  EXPECT_EQ(decoded.width, 64);
  EXPECT_EQ(decoded.height, 48);
  EXPECT_NEAR(decoded.At(10, 10)[0], 200, 3);
  EXPECT_NEAR(decoded.At(10, 10)[2], 50, 3);
}

TEST_F(CameraSessionTest, ASingleCallCaptureTakesItsRowsOnce) {
  ImxSession* s = OpenCamera();
  ASSERT_EQ(Begin(s, 64, 48, kPixelFormatBgr24, kTarget), kResultOk);
  const std::vector<uint8_t> rows = SolidBgr(64, 48, 1, 2, 3);
  ASSERT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 48, rows.data()), kResultOk);
  EXPECT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 1, rows.data()), kResultBadArgument);
}

// Whatever goes wrong before the file is complete, the old photo stays and
// the temporary file goes.
TEST_F(CameraSessionTest, AWriteFailureAtTheEndKeepsTheOldPhoto) {
  WriteDeviceFile(kTarget, kOldPhoto);
  // Put in place before the session opens. Begin and the rows still succeed with this encoder; the
  // failure surfaces in CaptureEnd.
  InjectFailingEncoder();
  ImxSession* s = OpenCamera();
  EXPECT_EQ(Capture(s), kResultWriteFailed);
  EXPECT_EQ(ReadDeviceFile(kTarget), kOldPhoto);
  EXPECT_FALSE(DeviceFileExists(kTemp));
  ExifInfo record;
  std::memset(&record, 0, sizeof record);
  record.valid = 1;
  // Refused after the failed capture, so the EXIF step can't reach the photo that still stands
  // under the target's name.
  EXPECT_EQ(s->table->SetExif(s, &record, 1, 120, 90), kResultBadArgument);
  EXPECT_EQ(ReadDeviceFile(kTarget), kOldPhoto) << "no EXIF step rewrites the old photo";
}

TEST_F(CameraSessionTest, MissingRowsKeepTheOldPhoto) {
  WriteDeviceFile(kTarget, kOldPhoto);
  ImxSession* s = OpenCamera();
  ASSERT_EQ(Begin(s, 64, 48, kPixelFormatBgr24, kTarget, 0), kResultOk);
  const std::vector<uint8_t> rows = SolidBgr(64, 48, 1, 2, 3);
  // 47 of the 48 rows are accepted without complaint; the missing one is noticed by CaptureEnd.
  ASSERT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 47, rows.data()), kResultOk);
  EXPECT_NE(ImxCamera_Table(s)->CaptureEnd(s), kResultOk);
  EXPECT_EQ(ReadDeviceFile(kTarget), kOldPhoto);
  EXPECT_FALSE(DeviceFileExists(kTemp));
}

TEST_F(CameraSessionTest, AFormatNoConverterKnowsFailsAtTheFirstRow) {
  WriteDeviceFile(kTarget, kOldPhoto);
  ImxSession* s = OpenCamera();
  ASSERT_EQ(Begin(s, 64, 48, 66, kTarget), kResultOk);
  const std::vector<uint8_t> rows(64 * 48 * 4, 0);
  EXPECT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 48, rows.data()), kResultNotSupported);
  // A refused row leaves the capture open with its file; the release is what deletes it.
  EXPECT_TRUE(DeviceFileExists(kTemp));
  Release(s);
  EXPECT_FALSE(DeviceFileExists(kTemp));
  EXPECT_EQ(ReadDeviceFile(kTarget), kOldPhoto);
}

TEST_F(CameraSessionTest, APathWithoutRoomForItsTemporaryNameIsRefused) {
  ImxSession* s = OpenCamera();
  std::u16string path = u"\\";
  // 251 characters plus the four of ".tmp" and the terminating zero make 256; the longer path
  // below needs 257.
  path += std::u16string(250, u'a');  // 251 characters: fits
  EXPECT_EQ(Begin(s, 64, 48, kPixelFormatBgr24, path), kResultOk);
  path += u"b";  // 252
  EXPECT_EQ(Begin(s, 64, 48, kPixelFormatBgr24, path), kResultBadArgument);
}

TEST_F(CameraSessionTest, UyvyRowsAreEncodedAsTheirColours) {
  ImxSession* s = OpenCamera();
  ASSERT_EQ(Begin(s, 64, 48, kPixelFormatCbYCrY, kTarget), kResultOk);
  // Cb 90, Y 81, Cr 240: a red of B, G, R = 14, 14, 238.
  std::vector<uint8_t> rows(128 * 48);
  for (size_t i = 0; i < rows.size(); i += 4) {
    // The bytes are Cb, Y, Cr, Y for two pixels, which makes 128 bytes a row. Red is 81 + 1.402 *
    // (240 - 128) = 238 and blue 81 + 1.772 * (90 - 128) = 14, rounded.
    rows[i] = 90, rows[i + 1] = 81, rows[i + 2] = 240, rows[i + 3] = 81;
  }
  ASSERT_EQ(ImxCamera_Table(s)->CaptureRowsWrite(s, 48, rows.data()), kResultOk);
  ASSERT_EQ(ImxCamera_Table(s)->CaptureEnd(s), kResultOk);
  const std::string file = ReadDeviceFile(kTarget);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(file.begin(), file.end()), &decoded));
  EXPECT_NEAR(decoded.At(30, 20)[0], 14, 6);
  EXPECT_NEAR(decoded.At(30, 20)[1], 14, 6);
  EXPECT_NEAR(decoded.At(30, 20)[2], 238, 6);
}

TEST_F(CameraSessionTest, SessionsOfOneKindShareTheDataAndOtherKindsAreRefused) {
  ImxSession* a = OpenCamera();
  ImxSession* b = OpenCamera();
  EXPECT_EQ(a->data, b->data);
  // The count is the number of open sessions on the data, which goes away with the last of them.
  EXPECT_EQ(a->data->references, 2);
  Release(a);
  EXPECT_EQ(ImxSessionData_Get(manager_), b->data);
  EXPECT_EQ(b->data->references, 1);
  // A session of another kind may join only when the data is handed to it.
  ComponentObject* object = nullptr;
  ASSERT_EQ(ComponentManager_CreateComponent(manager_, kComponentCameraSession, &object), kResultOk);
  // The component object and the session share an address, so the cast reaches the session's
  // fields. Changing componentId before Open makes it pass for another kind.
  auto* other = reinterpret_cast<ImxSession*>(object);
  other->componentId = kComponentViewSession;
  ImxOpenRecord open;
  std::memset(&open, 0, sizeof open);
  open.type = kImxOpenPath;
  // The path is null, yet the answer is busy: the kind is checked before the source. A refused
  // Open takes no reference.
  EXPECT_EQ(other->table->Open(other, &open), kResultSessionBusy);
  EXPECT_EQ(b->data->references, 1);
  EXPECT_EQ(other->table->Release(other), kResultBadArgument);  // never opened
}

TEST_F(CameraSessionTest, SharedSlotsOfTheCamera) {
  ImxSession* s = OpenCamera();
  ImxSession* out = nullptr;
  EXPECT_EQ(s->table->Apply(s, kImxTargetPath, const_cast<WCHAR*>(u"\\x.jpg"), nullptr, 0, nullptr, nullptr, &out),
            kResultNotSupported);
  // A failed Apply hands the same session back and leaves busy at 0.
  EXPECT_EQ(out, s);
  EXPECT_EQ(s->data->busy, 0);
  EXPECT_EQ(s->table->Pause(s), kResultSessionBusy);
  int32_t flag = 7;
  EXPECT_EQ(s->table->Cancel(s, &flag), kResultSessionBusy);
  OutputDesc narrow = {31, 100, kPixelFormatBgr24, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  EXPECT_EQ(s->table->SetOutput(s, &narrow), kResultBadArgument);
  const uint32_t background[5] = {0x00123456, 2, 3, 4, 5};
  ASSERT_EQ(s->table->SetBackground(s, background), kResultOk);
  // The top byte is set to 0xFF, turning 0x00123456 into an opaque colour.
  EXPECT_EQ(s->data->document->background.colour, 0xFF123456u);
  EXPECT_EQ(s->table->IsCanvasReady(s, &flag), kResultOk);
  EXPECT_EQ(flag, 0);
  uint32_t major = 0, minor = 0, build = 9;
  WCHAR text[32];
  ASSERT_EQ(s->table->GetVersion(s, &major, &minor, &build, text, 32), kResultOk);
  EXPECT_EQ(std::u16string(text), u"1.5 0.Aug  3 2006");
  // Target id 0 releases the session and leaves no data behind.
  int32_t released = 0;
  // The next call releases the session, so no pointer to it may stay in the list.
  open_.clear();
  EXPECT_EQ(ImxSession_MakeTarget(s, 0, &out, &released), kResultOk);
  EXPECT_EQ(released, 1);
  EXPECT_EQ(ImxSessionData_Get(manager_), nullptr);
}

TEST_F(CameraSessionTest, SetOutputDrawsThePreviewCentredThroughTheCallbacks) {
  // The callbacks capture nothing, as they must convert to plain function pointers; they reach
  // this record through the user pointer.
  struct Seen {
    Rect rect = {};
    int presents = 0, releases = 0;
    std::vector<uint8_t> buffer;
  } seen;
  OutputDesc desc = {176, 144, kPixelFormatBgr24, nullptr, nullptr, nullptr, nullptr, nullptr, &seen};
  desc.acquire = [](uint8_t** buffer, int32_t* bytes, int32_t*, const Rect* rect, void* user) -> int32_t {
    auto* s = static_cast<Seen*>(user);
    s->rect = *rect;
    s->buffer.assign(static_cast<size_t>(*bytes), 0);
    *buffer = s->buffer.data();
    return 0;
  };
  desc.present = [](uint8_t*, const Rect*, void* user) -> int32_t {
    ++static_cast<Seen*>(user)->presents;
    return 0;
  };
  desc.release = [](uint8_t*, void* user, int32_t) -> int32_t {
    ++static_cast<Seen*>(user)->releases;
    return 0;
  };
  ImxSession* s = OpenCamera();
  // The mode comes first, because without it there is no preview buffer for SetOutput to draw.
  ASSERT_EQ(ImxCamera_ModeSetSlot(s)(s, 160, 120, kPixelFormatBgr24, kCameraModePlain, 0), kResultOk);
  ASSERT_EQ(s->table->SetOutput(s, &desc), kResultOk);
  EXPECT_EQ(seen.rect.left, 8);
  EXPECT_EQ(seen.rect.top, 12);
  EXPECT_EQ(seen.rect.right, 168);
  EXPECT_EQ(seen.rect.bottom, 132);
  // The buffer is asked for at the preview's size, 57600 bytes, not at that of the 176 x 144
  // output.
  EXPECT_EQ(seen.buffer.size(), 160u * 3 * 120);
  EXPECT_EQ(seen.presents, 1);
  EXPECT_EQ(seen.releases, 1);
}

}  // namespace
