// The parts of SaveFile that do not need a frame: the zoom in thousandths,
// the registry texts of the EXIF record, the date, and Reg_ReadString.
#include "Pixolet/session/save_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "Pixolet/session/jpeg_patch.h"
#include "Pixolet/session/reg_read_string.h"
#include "Pixolet/framework/stream.h"
#include "platform/devctl/clock.h"
#include "platform/registry/registry.h"

namespace {

// Feeds tables of inputs to small save helpers and compares the outputs, refused calls included.
// The registry is shared state: the EXIF test deletes the settings key before each case and
// SetText writes back just the values that case names, while SetValue stores raw bytes under a
// separate key for Reg_ReadString. The date test stops the device clock before it relies on the
// time it set. The last test builds JPEG marker sequences by hand in memory streams and compares
// all their bytes after the patch.
TEST(SaveFileZoom, ThousandthsInSinglePrecisionTruncated) {
  const struct {
    float zoom;
    ResultCode result;
    // 1.3f is slightly below 1.3, so a product in double precision would truncate to 1299;
    // rounding it to float first gives 1300. 3.0e6f would need 3000000000, which does not fit an
    // int32_t. The refused rows expect the -1 that got starts with, so a refusal must leave the
    // output alone.
    int32_t want;
  } cases[] = {
      {1.0f, kResultOk, 1000},
      {2.0f, kResultOk, 2000},
      {1.3f, kResultOk, 1300},
      {0.5f, kResultOk, 500},  // refused later by the session
      {1.0019f, kResultOk, 1001},
      {std::numeric_limits<float>::quiet_NaN(), kResultBadArgument, -1},
      {std::numeric_limits<float>::infinity(), kResultBadArgument, -1},
      {3.0e6f, kResultBadArgument, -1},
  };
  for (const auto& c : cases) {
    int32_t got = -1;
    EXPECT_EQ(SaveFile_ZoomToThousandths(c.zoom, &got), c.result) << c.zoom;
    EXPECT_EQ(got, c.want) << c.zoom;
  }
}

void SetText(const WCHAR* name, const std::u16string& text) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The byte count includes the terminator, so "02" is stored as (2 + 1) * 2 = 6 bytes.
  const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
  ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

struct ExifCase {
  // An empty optional leaves the value out of the registry, which differs from an empty text: a
  // missing model yields the default text, an empty one stays empty. For the make both end as a
  // single blank, as does a text that begins with one.
  std::optional<std::u16string> make, model, version;
  std::string wantMake, wantModel;
  // Four characters without a terminator, hence the memcmp: "02" is padded with zero bytes and
  // "022099" is cut to "0220".
  uint8_t wantVersion[4];
};

TEST(SaveFileExif, RegistryTextsOrTheDefaults) {
  const ExifCase cases[] = {
      {{}, {}, {}, " ", "MorVane Application", {'0', '2', '1', '0'}},
      {u"Phone Co", u"P-1", u"0220", "Phone Co", "P-1", {'0', '2', '2', '0'}},
      {u" leading blank", u"", u"02", " ", "", {'0', '2', 0, 0}},
      {u"", u"M", u"022099", " ", "M", {'0', '2', '2', '0'}},
      {std::u16string(200, u'x'), {}, {}, std::string(129, 'x'), "MorVane Application", {'0', '2', '1', '0'}},
  };
  for (const ExifCase& c : cases) {
    // Values left by the case before would otherwise hide the defaults. The result is not checked
    // because the key may not exist yet.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey);
    if (c.make) SetText(kSaveFileMakeValue, *c.make);
    if (c.model) SetText(kSaveFileModelValue, *c.model);
    if (c.version) SetText(kSaveFileVersionValue, *c.version);
    ExifInfo info;
    char* make = nullptr;
    char* model = nullptr;
    SaveFile_BuildExif(&info, 1280, 1024, &make, &model);
    EXPECT_EQ(info.valid, 1);
    EXPECT_EQ(std::string(info.make), c.wantMake);
    EXPECT_EQ(std::string(info.model), c.wantModel);
    EXPECT_EQ(std::memcmp(info.exifVersion, c.wantVersion, 4), 0);
    EXPECT_EQ(info.pixelXDimension, 1280);
    EXPECT_EQ(info.pixelYDimension, 1024);
    // The texts are given back only after info has been compared.
    SaveFile_FreeExifTexts(make, model);
  }
}

TEST(SaveFileExif, BothDatesComeFromTheDeviceClock) {
  SYSTEMTIME t = {};
  t.wYear = 2006, t.wMonth = 8, t.wDay = 3, t.wHour = 9, t.wMinute = 5, t.wSecond = 7;
  // With the clock running, the seconds could move on between setting the time and building the
  // record.
  DevCtl_SetClockRate(0);
  DevCtl_SetLocalTime(&t);
  ExifInfo info;
  char* make = nullptr;
  char* model = nullptr;
  SaveFile_BuildExif(&info, 64, 48, &make, &model);
  EXPECT_STREQ(info.dateTimeOriginal, "2006:08:03 09:05:07");
  EXPECT_STREQ(info.dateTimeDigitized, "2006:08:03 09:05:07");
  SaveFile_FreeExifTexts(make, model);
}

TEST(SaveFileCallbacks, FillCopyAllocAndFree) {
  SaveFileUser user = {};
  uint8_t* buffer = nullptr;
  int32_t bytes = 16, value = 0;
  const Rect rect = {0, 0, 4, 4};
  ASSERT_EQ(SaveFile_AllocBuffer(&buffer, &bytes, &value, &rect, &user), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(user.length, 16);
  EXPECT_EQ(SaveFile_FillBuffer(buffer, nullptr, kPixelFormatBgr24, 16, &rect, &user), 0);
  uint8_t destination[16] = {};
  user.destination = destination;
  EXPECT_EQ(SaveFile_CopyOut(buffer, &rect, &user), 0);
  for (uint8_t b : destination) EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(SaveFile_FreeBuffer(buffer, nullptr, 0), 0);
  // A negative size is answered as a failed allocation.
  bytes = -1;
  EXPECT_EQ(SaveFile_AllocBuffer(&buffer, &bytes, &value, &rect, &user), kResultNoMemory);
  EXPECT_EQ(SaveFile_CopyOut(destination, &rect, nullptr), 0);  // without a user nothing happens
}

// ---- Reg_ReadString ------------------------------------------------------

constexpr WCHAR kKey[] = u"\\SoftWare\\Test";

// Takes the type and the byte count as they are, so that a caller can store a text without its
// terminator or a value that is no text.
void SetValue(DWORD type, const void* data, DWORD bytes) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExW(key, u"v", 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegReadString, ReadsTextValuesOnlyAndAlwaysTerminates) {
  WCHAR out[kRegStringChars];
  // The filler makes a missing terminator visible: the zero after the text has to come from the
  // call itself.
  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 0) << "no key";
  EXPECT_EQ(out[0], 0);

  const std::u16string text = u"hello";
  SetValue(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * 2));
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 1);
  EXPECT_EQ(std::u16string(out), text);

  SetValue(REG_SZ, text.c_str(), static_cast<DWORD>(text.size() * 2));  // stored without its terminator
  std::fill(std::begin(out), std::end(out), u'#');
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 1);
  EXPECT_EQ(std::u16string(out), text);

  const std::u16string full(kRegStringChars, u'z');  // 520 bytes, no room for a terminator
  SetValue(REG_SZ, full.c_str(), static_cast<DWORD>(full.size() * 2));
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 1);
  EXPECT_EQ(std::u16string(out), std::u16string(kRegStringChars - 1, u'z'));

  // 301 characters take 602 bytes, more than the 520 the output holds. Such a value is refused and
  // leaves an empty text, whereas the one of exactly 520 bytes is cut to 259 characters.
  const std::u16string longer(300, u'y');
  SetValue(REG_SZ, longer.c_str(), static_cast<DWORD>((longer.size() + 1) * 2));
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 0);
  EXPECT_EQ(out[0], 0);

  const DWORD word = 0x00410041;  // "AA" if it were read as text
  SetValue(REG_DWORD, &word, 4);
  EXPECT_EQ(Reg_ReadString(HKEY_LOCAL_MACHINE, kKey, u"v", out), 0);
  EXPECT_EQ(out[0], 0);
}

// ---- Jpeg_PatchHeight ----------------------------------------------------

struct PatchCase {
  std::string bytes;
  ResultCode result;
  // Offset of the height's high byte. In the first case SOI and APP0 take 2 + 6 = 8 bytes, and
  // marker, length and precision of the frame header take 5 more, giving 13.
  size_t heightAt;  // 0: nothing written
};

TEST(JpegPatchHeight, OverwritesTheFrameHeightOrStopsSafely) {
  // The lengths are explicit because these sequences contain zero bytes, at which a std::string
  // built from a plain literal would end.
  const std::string soi("\xFF\xD8", 2);
  const std::string app0("\xFF\xE0\x00\x04\x00\x00", 6);
  const std::string sof("\xFF\xC0\x00\x0B\x08\x00\x10\x00\x20\x01\x11", 11);
  const PatchCase cases[] = {
      {soi + app0 + sof, kResultOk, 8 + 5},
      {soi + std::string("\xFF\xC2\x00\x0B\x08\x00\x10\x00\x20\x01\x11", 11), kResultOk, 2 + 5},
      {soi + std::string("\xFF\xDA\x00\x02", 4) + sof, kResultOk, 0},  // SOS first
      {soi + std::string("\xFF\xE0\x00\x01", 4) + sof, kResultFailed, 0},  // length below 2
      {soi + std::string("\xFF\xE0\x00\x40\x00", 5), kResultFailed, 0},   // ends inside a segment
      {soi, kResultFailed, 0},
      {std::string("\x89PNG", 4), kResultNotSupported, 0},
  };
  for (const PatchCase& c : cases) {
    Stream* s = Stream_OpenMemory(nullptr, 0);
    Stream_Write(s, c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(Jpeg_PatchHeight(s, 0x1234), c.result);
    std::string after(c.bytes.size(), '\0');
    Stream_Seek(s, kSeekBegin, 0);
    Stream_Read(s, after.data(), static_cast<int32_t>(after.size()));
    Stream_Close(s);
    std::string want = c.bytes;
    // The height is stored high byte first. Comparing the whole stream also catches a write to a
    // wrong place, such as the width right behind it.
    if (c.heightAt) want.replace(c.heightAt, 2, "\x12\x34");
    EXPECT_EQ(after, want);
  }
}

}  // namespace
