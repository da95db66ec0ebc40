// Pixolet.dll as the camera program uses it: loaded by name, its exports
// bound with GetProcAddressW, a frame saved and read back by independent
// readers (libjpeg-turbo and libexif) as well as by the library's own.
#include <gtest/gtest.h>
#include <libexif/exif-data.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/framework/stream.h"
#include "Pixolet/session/save_file.h"
#include "Pixolet/session/session.h"
#include "examples/test_card.h"
#include "platform/devctl/clock.h"
#include "platform/files/files.h"
#include "platform/modules/modules.h"
#include "platform/registry/registry.h"
#include "tests/Pixolet/session/camera_fixture.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using camera_test::DeviceFileExists;
using camera_test::ReadDeviceFile;
using camera_test::WriteDeviceFile;

// Drives the library through its exports as a client would: a generated frame is saved, then the
// file is read back from the device and inspected. The fixture binds the function pointers and
// sets the clock before each test, and Save takes one handle through init, save and uninit.
// Pictures are compared by their mean error over decoded B, G, R rows, and EXIF data is read with
// libexif as well as the library's own reader. Files and registry values can outlive a test, so
// some tests delete them before or after use.
const std::u16string kPhoto = u"\\My Documents\\My Pictures\\IMG00001.jpg";
const std::u16string kPhotoTemp = kPhoto + u".tmp";
constexpr int kRgb565 = 38;

// Fn has to match the signature of the export, since the casts check nothing. A name that is not
// found is caught by the assertion in SetUp, not here.
template <typename Fn>
Fn Export(HMODULE module, const WCHAR* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddressW(module, name)));
}

class PixoletExportsTest : public ::testing::Test {
 protected:
  // The assertions here are fatal, so a test body runs only when the module is loaded and its five
  // exports are bound; the tests can call the pointers without checking them.
  void SetUp() override {
    module_ = LoadLibraryW(u"Pixolet.dll");
    ASSERT_NE(module_, nullptr);
    init_ = Export<PixoletInitFn>(module_, u"Pixolet_Init");
    save_ = Export<PixoletSaveFileFn>(module_, u"Pixolet_SaveFile");
    resize_ = Export<PixoletResizeFileFn>(module_, u"Pixolet_ResizeFile");
    uninit_ = Export<PixoletUninitFn>(module_, u"Pixolet_Uninit");
    exifInfo_ = Export<PixeletGetExifInfoFn>(module_, u"Pixelet_GetExifInfo");
    ASSERT_TRUE(init_ && save_ && resize_ && uninit_ && exifInfo_);
    SYSTEMTIME t = {};
    t.wYear = 2006, t.wMonth = 8, t.wDay = 3, t.wHour = 9, t.wMinute = 5, t.wSecond = 7;
    // A clock rate of 0 and a fixed local time let the tests compare the EXIF date texts to the
    // second.
    DevCtl_SetClockRate(0);
    DevCtl_SetLocalTime(&t);
  }
  // The function pointers belong to the loaded module and must not be called after this; the next
  // test binds its own.
  void TearDown() override { FreeLibrary(module_); }

  // Init, SaveFile, Uninit in a row, as the save thread runs them.
  BOOL Save(const std::vector<uint8_t>& frame, int width, int height, float zoom, int format = kRgb565) {
    PixHandle* handle = init_();
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a BOOL.
    EXPECT_NE(handle, nullptr);
    const BOOL saved = save_(handle, kPhoto.c_str(), width, height, frame.data(), format, 100, nullptr, zoom);
    // The session must already be gone when the save returns, on success and on failure alike.
    // This has to be read before uninit_, which ends the handle's life.
    EXPECT_EQ(handle->currentSession, nullptr);
    uninit_(handle);
    return saved;
  }

  static std::vector<uint8_t> Photo() {
    const std::string file = ReadDeviceFile(kPhoto);
    return {file.begin(), file.end()};
  }

  HMODULE module_ = nullptr;
  PixoletInitFn init_ = nullptr;
  PixoletSaveFileFn save_ = nullptr;
  PixoletResizeFileFn resize_ = nullptr;
  PixoletUninitFn uninit_ = nullptr;
  PixeletGetExifInfoFn exifInfo_ = nullptr;
};

// Mean absolute difference of a decoded photo from expected B, G, R rows.
double MeanError(const jpegfix::Image& photo, const std::vector<uint8_t>& bgr, int width, int height) {
  // The expected rows are addressed by their padded stride, while the photo is read through its
  // own accessor. A height below the full one limits the comparison to the top rows, and the photo
  // must be at least as large as the area asked for.
  const int64_t stride = test_card::Stride(width, 24);
  double sum = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) sum += std::abs(photo.At(x, y)[c] - bgr[y * stride + 3 * x + c]);
    }
  }
  return sum / (3.0 * width * height);
}

// The entry still belongs to the ExifData, so it is not released here. An absent tag gives
// "<missing>", which a failed comparison shows as different from an empty text. The value is
// libexif's readable form, not the raw bytes.
std::string ExifText(ExifData* data, ExifIfd ifd, ExifTag tag) {
  ExifEntry* entry = exif_content_get_entry(data->ifd[ifd], tag);
  if (!entry) return "<missing>";
  char text[256] = {};
  exif_entry_get_value(entry, text, sizeof text);
  return text;
}

TEST_F(PixoletExportsTest, APhotoWithExifAndThumbnailThatIndependentReadersAgreeOn) {
  // Without the settings key the save falls back on its built-in texts, which are the ones checked
  // below; values left by another test would replace them.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey);
  CreateDirectoryW(u"\\My Documents\\My Pictures", nullptr);
  const int w = 1280, h = 1024;
  const std::vector<uint8_t> frame = test_card::MakeRgb565(w, h);
  ASSERT_EQ(Save(frame, w, h, 1.0f), 1);
  // The name with .tmp added must not remain once the save has returned.
  EXPECT_FALSE(DeviceFileExists(kPhotoTemp));
  const std::vector<uint8_t> photo = Photo();
  ASSERT_GT(photo.size(), 4u);
  // A JPEG start marker followed directly by APP1, the segment that carries EXIF.
  EXPECT_EQ(std::string(photo.begin(), photo.begin() + 4), std::string("\xFF\xD8\xFF\xE1", 4));

  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeBgr(photo, &decoded));
  ASSERT_EQ(decoded.width, w);
  ASSERT_EQ(decoded.height, h);
  // Bars and gradients (the top two thirds) come back within JPEG error;
  // the fine detail below loses its colour to the chroma subsampling.
  const std::vector<uint8_t> expected = test_card::ToBgr24(frame, w, h);
  // The top two thirds are 1024 * 2 / 3 = 682 rows.
  EXPECT_LT(MeanError(decoded, expected, w, h * 2 / 3), 2.0);
  EXPECT_LT(MeanError(decoded, expected, w, h), 8.0);

  Stream* s = Stream_OpenFile(kPhoto.c_str(), kOpenRead);
  ExifInfo* ours = nullptr;
  ASSERT_EQ(Exif_ReadFromJpeg(s, &ours, 1), kResultOk);
  // The stream is closed before the fields are read, so the EXIF record must not depend on it;
  // Exif_Free releases the record separately.
  Stream_Close(s);
  EXPECT_STREQ(ours->make, " ");
  EXPECT_STREQ(ours->model, "MorVane Application");
  // The version is four characters read by length, not up to a terminator.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ours->exifVersion), 4), "0210");
  EXPECT_STREQ(ours->dateTimeOriginal, "2006:08:03 09:05:07");
  EXPECT_STREQ(ours->dateTimeDigitized, "2006:08:03 09:05:07");
  EXPECT_EQ(ours->pixelXDimension, w);
  EXPECT_EQ(ours->pixelYDimension, h);
  Exif_Free(ours);

  ExifData* ref = exif_data_new_from_data(photo.data(), static_cast<unsigned int>(photo.size()));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ExifText(ref, EXIF_IFD_0, EXIF_TAG_MODEL), "MorVane Application");
  EXPECT_EQ(ExifText(ref, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL), "2006:08:03 09:05:07");
  EXPECT_EQ(ExifText(ref, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION), "1280");
  EXPECT_EQ(ExifText(ref, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION), "1024");
  ASSERT_NE(ref->data, nullptr) << "no thumbnail";
  jpegfix::Image thumb;
  // The thumbnail bytes belong to ref and are copied into a vector for decoding, so ref must stay
  // alive until then.
  ASSERT_TRUE(jpegfix::DecodeBgr(std::vector<uint8_t>(ref->data, ref->data + ref->size), &thumb));
  // The thumbnail keeps the 5:4 shape of the frame: 180 * 1280 / 1024 = 225.
  EXPECT_EQ(thumb.width, 225);
  EXPECT_EQ(thumb.height, 180);
  exif_data_unref(ref);

  uint16_t x = 0, y = 0;
  EXPECT_EQ(exifInfo_(kPhoto.c_str(), &x, &y), 1);
  EXPECT_EQ(x, w);
  EXPECT_EQ(y, h);
}

// Creates the settings key if needed and stores one text. The size is in bytes and includes the
// terminator, so "P-1" takes (3 + 1) * 2 = 8. A failed assertion leaves only this helper; the
// calling test goes on.
void SetText(const WCHAR* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * 2));
  RegCloseKey(key);
}

TEST_F(PixoletExportsTest, RegistryTextsReplaceAnOlderPhoto) {
  SetText(kSaveFileMakeValue, u"Phone Co");
  SetText(kSaveFileModelValue, u"P-1");
  SetText(kSaveFileVersionValue, u"0220");
  // The target already exists and is not a JPEG, so the EXIF checks below can pass only if the
  // save has replaced its contents.
  WriteDeviceFile(u"\\shot.jpg", "an older photo");
  const std::vector<uint8_t> frame = test_card::MakeRgb565(320, 240);
  PixHandle* handle = init_();
  ASSERT_EQ(save_(handle, u"\\shot.jpg", 320, 240, frame.data(), kRgb565, 90, nullptr, 1.0f), 1);
  uninit_(handle);
  const std::string file = ReadDeviceFile(u"\\shot.jpg");
  ExifData* ref = exif_data_new_from_data(reinterpret_cast<const unsigned char*>(file.data()),
                                          static_cast<unsigned int>(file.size()));
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ExifText(ref, EXIF_IFD_0, EXIF_TAG_MAKE), "Phone Co");
  EXPECT_EQ(ExifText(ref, EXIF_IFD_0, EXIF_TAG_MODEL), "P-1");
  // libexif turns the stored version 0220 into this text.
  EXPECT_EQ(ExifText(ref, EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION), "Exif Version 2.2");
  exif_data_unref(ref);
  // Removes the texts again so that later saves do not pick them up.
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey);
}

// A smooth frame: red rises to the right, green downwards.
std::vector<uint8_t> Ramp565(int w, int h) {
  std::vector<uint8_t> rows(static_cast<size_t>(test_card::Stride(w, 16) * h));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Red runs from 0 to 31 and green from 0 to 63, with blue fixed at 16; column 160 of 320
      // gets red 160 * 31 / 319 = 15. Width and height must be at least 2, or the division is by
      // zero.
      const uint16_t word = static_cast<uint16_t>((x * 31 / (w - 1)) << 11 | (y * 63 / (h - 1)) << 5 | 16);
      rows[y * test_card::Stride(w, 16) + 2 * x] = static_cast<uint8_t>(word);
      rows[y * test_card::Stride(w, 16) + 2 * x + 1] = static_cast<uint8_t>(word >> 8);
    }
  }
  return rows;
}

// What a zoom of z shows: the centre 1/z of the frame scaled back up.
std::vector<uint8_t> ZoomedReference(const std::vector<uint8_t>& frame, int w, int h, double z) {
  const std::vector<uint8_t> bgr = test_card::ToBgr24(frame, w, h);
  std::vector<uint8_t> out(bgr.size());
  const int64_t stride = test_card::Stride(w, 24);
  // At zoom 2 a 320 x 256 frame starts at left 80 and top 64, and the last pixel (319, 255) comes
  // from (239, 191). Zoom 1 gives the frame unchanged. Below 1 the start turns negative, for
  // example -160 at 0.5, and would read outside the frame, so refused zooms must not get here.
  const double left = (w - w / z) / 2, top = (h - h / z) / 2;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int sx = static_cast<int>(left + x / z), sy = static_cast<int>(top + y / z);
      std::memcpy(&out[y * stride + 3 * x], &bgr[sy * stride + 3 * sx], 3);
    }
  }
  return out;
}

TEST_F(PixoletExportsTest, ZoomShowsTheCentreScaledUpAndBelowOneSavesNothing) {
  const int w = 320, h = 256;
  const std::vector<uint8_t> frame = Ramp565(w, h);
  const struct {
    float zoom;
    // NaN has a case of its own because it compares false with everything: a plain test for zoom <
    // 1 would let it through.
    BOOL saved;
  } cases[] = {{1.0f, 1}, {2.0f, 1}, {0.5f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const auto& c : cases) {
    // A photo from the previous case would otherwise hide a save that wrote nothing, and would
    // make the refused cases fail.
    DeleteFileW(kPhoto.c_str());
    CreateDirectoryW(u"\\My Documents\\My Pictures", nullptr);
    EXPECT_EQ(Save(frame, w, h, c.zoom), c.saved) << c.zoom;
    EXPECT_FALSE(DeviceFileExists(kPhotoTemp));
    if (!c.saved) {
      EXPECT_FALSE(DeviceFileExists(kPhoto)) << c.zoom;
      continue;
    }
    jpegfix::Image decoded;
    ASSERT_TRUE(jpegfix::DecodeBgr(Photo(), &decoded));
    ASSERT_EQ(decoded.width, w);
    EXPECT_LT(MeanError(decoded, ZoomedReference(frame, w, h, c.zoom), w, h), 3.0) << c.zoom;
    // The photo is also compared with the other zoom and must differ clearly, which shows that the
    // limit of 3 above can tell the two zooms apart.
    const double other = c.zoom == 1.0f ? 2.0 : 1.0;
    EXPECT_GT(MeanError(decoded, ZoomedReference(frame, w, h, other), w, h), 10.0) << c.zoom;
  }
}

TEST_F(PixoletExportsTest, GetExifInfoLeavesItsOutputsAloneWithoutExif) {
  WriteDeviceFile(u"\\plain.jpg", [] {
    const std::vector<uint8_t> jpeg = jpegfix::Encode(jpegfix::GradientImage(32, 32, 3));
    return std::string(jpeg.begin(), jpeg.end());
  }());
  // Distinct starting values reveal a write to either output, even one of zero.
  uint16_t x = 7, y = 9;
  EXPECT_EQ(exifInfo_(u"\\plain.jpg", &x, &y), 0);
  EXPECT_EQ(exifInfo_(u"\\missing.jpg", &x, &y), 0);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  // Null outputs are passed with a file that has no EXIF, and a null path must fail as well.
  EXPECT_EQ(exifInfo_(u"\\plain.jpg", nullptr, nullptr), 0);
  EXPECT_EQ(exifInfo_(nullptr, &x, &y), 0);
}

TEST_F(PixoletExportsTest, HandlesAreMadeAndFreedWholeAndRefuseBadCalls) {
  // Repeated init and uninit must work with no save in between, and uninit must accept null.
  for (int i = 0; i < 3; ++i) uninit_(init_());
  uninit_(nullptr);
  const std::vector<uint8_t> frame(64 * 64 * 2);
  EXPECT_EQ(save_(nullptr, u"\\x.jpg", 64, 64, frame.data(), kRgb565, 90, nullptr, 1.0f), 0);
  PixHandle* handle = init_();
  EXPECT_EQ(handle->settings.memoryLimitKiB, 0x140000);
  EXPECT_EQ(save_(handle, nullptr, 64, 64, frame.data(), kRgb565, 90, nullptr, 1.0f), 0);
  // A source that does not exist, a path too long and no path fail
  // cleanly, and no session is left behind.
  EXPECT_EQ(resize_(handle, u"\\a.jpg", u"\\b.jpg", 32, 32, 90), 0);
  EXPECT_EQ(handle->currentSession, nullptr);
  // 260 characters and the terminator make 261, one more than MAX_PATH holds. The temporary string
  // lives until the call is over, so its pointer stays valid.
  EXPECT_EQ(resize_(handle, std::u16string(260, u'a').c_str(), u"\\b.jpg", 32, 32, 90), 0);
  EXPECT_EQ(resize_(handle, nullptr, u"\\b.jpg", 32, 32, 90), 0);
  uninit_(handle);
}

}  // namespace
