// The settings store: defaults, the clamps of stored values, the values
// written back, the single-value readers and the reserved-space and
// reserved-memory checks.
#include "lumvio/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>

#include "lumvio/mms_size_limit.h"
#include "lumvio/registry_helpers.h"
#include "platform/base/utf.h"
#include "platform/devctl/devctl.h"
#include "tests/lumvio/lumvio_test_util.h"

using lumtest::GetDword;
using lumtest::GetText;
using lumtest::SetDword;
using lumtest::SetText;

namespace {

// Every load in these tests goes through here. The record is filled with 0xA5 bytes first, so a
// field the loader forgets shows up as a wild number and not as a lucky zero. The check is an
// EXPECT because a function that returns a value cannot use ASSERT.
CameraSettings Load() {
  CameraSettings s;
  std::memset(&s, 0xA5, sizeof s);  // every field must be written
  // These two fields are not part of what is loaded, so they get known values that
  // MissingKeyGivesTheDefaultRecord can check for afterwards.
  s.frameRate = 15;
  s.mmsSizeLimit = 7;
  EXPECT_TRUE(ReadFromIni(&s));
  return s;
}

}  // namespace

TEST(LumvioSettingsLoad, MissingKeyGivesTheDefaultRecord) {
  const CameraSettings s = Load();
  EXPECT_EQ(s.captureMode, kCaptureModePhoto);
  EXPECT_EQ(s.colorEffect, 0);
  EXPECT_EQ(s.audioOn, 1);
  EXPECT_FALSE(s.cardPresent);
  EXPECT_EQ(s.photoResolution, 6);  // 1280 x 1024
  EXPECT_EQ(s.photoFormat, 0);
  EXPECT_EQ(s.photoQuality, 1);  // 90
  EXPECT_EQ(s.photoStorage, kStorageDevice);
  EXPECT_EQ(std::u16string(s.photoPrefix), u"Image_");
  EXPECT_EQ(s.videoResolution, 2);  // 176 x 144
  EXPECT_EQ(s.videoFormat, kVideoFormatMp4);
  EXPECT_EQ(s.videoStorage, kStorageDevice);
  EXPECT_EQ(s.mmsVideoResolution, 2);
  EXPECT_EQ(std::u16string(s.videoPrefix), u"Video_");
  EXPECT_EQ(s.zoom, 1);
  // Fields that are not loaded stay as they were.
  EXPECT_EQ(s.frameRate, 15);
  EXPECT_EQ(s.mmsSizeLimit, 7u);
  // Loading writes nothing.
  EXPECT_FALSE(GetDword(u"camera capture mode"));
}

// Both directions must report failure for a missing record and not touch it.
TEST(LumvioSettingsLoad, NullRecordIsRefused) {
  EXPECT_FALSE(ReadFromIni(nullptr));
  EXPECT_FALSE(WriteToIni(nullptr));
}

// One stored number and what it must load as. The member pointer lets a single test body serve
// each of the int fields in the table.
struct ClampCase {
  const char16_t* name;
  DWORD stored;
  int CameraSettings::*field;
  int loaded;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ClampCase. It makes a failing case read as "photo resolution = 7".
void PrintTo(const ClampCase& c, std::ostream* os) { *os << pl::Utf16ToUtf8(c.name) << " = " << c.stored; }

class LumvioSettingsClamp : public ::testing::TestWithParam<ClampCase> {};

TEST_P(LumvioSettingsClamp, StoredValueLoadsAs) {
  const ClampCase& c = GetParam();
  SetDword(c.name, c.stored);
  EXPECT_EQ(Load().*c.field, c.loaded);
}

// Most fields are tried with a value past their range, which falls back to the default, and with
// one inside it, which is kept. 0x80000000 is negative as an int, so an upper limit alone would
// let it through. Audio follows the low byte: 256 is 0x100 and loads as 0, while 0x101 loads as 1.
// The storage rows fall back because no card is present.
INSTANTIATE_TEST_SUITE_P(
    Values, LumvioSettingsClamp,
    ::testing::Values(ClampCase{u"photo resolution", 7, &CameraSettings::photoResolution, 6},
                      ClampCase{u"photo resolution", 3, &CameraSettings::photoResolution, 3},
                      ClampCase{u"photo resolution", 0xFFFFFFFF, &CameraSettings::photoResolution, 6},
                      ClampCase{u"photo quality", 4, &CameraSettings::photoQuality, 1},
                      ClampCase{u"photo quality", 3, &CameraSettings::photoQuality, 3},
                      ClampCase{u"video resolution", 7, &CameraSettings::videoResolution, 2},
                      ClampCase{u"video resolution", 0, &CameraSettings::videoResolution, 0},
                      ClampCase{u"mms video resolution", 9, &CameraSettings::mmsVideoResolution, 2},
                      ClampCase{u"mms video resolution", 6, &CameraSettings::mmsVideoResolution, 6},
                      ClampCase{u"camera capture mode", 4, &CameraSettings::captureMode, kCaptureModePhoto},
                      ClampCase{u"camera capture mode", 0x80000000, &CameraSettings::captureMode, kCaptureModePhoto},
                      ClampCase{u"camera capture mode", 3, &CameraSettings::captureMode, 3},
                      ClampCase{u"video audio on", 256, &CameraSettings::audioOn, 0},
                      ClampCase{u"video audio on", 0x101, &CameraSettings::audioOn, 1},
                      ClampCase{u"photo storage", 1, &CameraSettings::photoStorage, kStorageDevice},
                      ClampCase{u"video storage", 1, &CameraSettings::videoStorage, kStorageDevice}),
    [](const ::testing::TestParamInfo<ClampCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a case name, and names must be
      // unique. The value's name and number give both: "photo resolution" with 7 becomes
      // photo_resolution_7.
      std::string name = pl::Utf16ToUtf8(info.param.name) + "_" + std::to_string(info.param.stored);
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// The registry values stay at 1 throughout. Only the card's presence changes between the two
// loads, so the fallback to the device is decided at load time and not by rewriting the setting.
TEST(LumvioSettingsLoad, StoragesCountOnlyWithACard) {
  SetDword(u"photo storage", 1);
  SetDword(u"video storage", 1);
  ASSERT_TRUE(DevCtl_SetCardPresent(TRUE));
  const CameraSettings withCard = Load();
  EXPECT_TRUE(withCard.cardPresent);
  EXPECT_EQ(withCard.photoStorage, kStorageCard);
  EXPECT_EQ(withCard.videoStorage, kStorageCard);
  ASSERT_TRUE(DevCtl_SetCardPresent(FALSE));
  const CameraSettings without = Load();
  EXPECT_FALSE(without.cardPresent);
  EXPECT_EQ(without.photoStorage, kStorageDevice);
}

// A prefix that is too long is shortened, keeping one character of the field for the terminator.
// One that holds a colon cannot be part of a file name, so the default replaces it as a whole.
TEST(LumvioSettingsLoad, PrefixIsCutToItsFieldAndUnusablePrefixesFallBack) {
  SetText(u"photo prefix", std::u16string(200, u'p'));
  SetText(u"video prefix", u"bad:name");
  const CameraSettings s = Load();
  EXPECT_EQ(std::u16string(s.photoPrefix), std::u16string(kPrefixChars - 1, u'p'));
  EXPECT_EQ(std::u16string(s.videoPrefix), u"Video_");
}

TEST(LumvioSettingsLoad, WrongTypesAreNotRead) {
  // The size is in bytes: the digit and its terminator, two bytes each.
  lumtest::SetValue(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"photo quality", REG_SZ, u"3", 4);
  const BYTE twoBytes[2] = {3, 0};
  lumtest::SetValue(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"photo resolution", REG_BINARY, twoBytes, 2);
  // This value has the size of a DWORD and 4 would be a valid resolution, so only its registry
  // type can cause the refusal.
  const DWORD four = 4;
  lumtest::SetValue(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"video resolution", REG_BINARY, &four, 4);
  const CameraSettings s = Load();
  EXPECT_EQ(s.photoQuality, 1);
  EXPECT_EQ(s.photoResolution, 6);
  EXPECT_EQ(s.videoResolution, 2);
  // A refused read must leave the caller's variable alone, which the 99 shows. The defaulting
  // reader hands back its own default, 17, for the same value.
  DWORD out = 99;
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"video resolution", &out));
  EXPECT_EQ(out, 99u);
  EXPECT_EQ(RegReadDwordDefault(lumtest::kAppKey, u"video resolution", 17, HKEY_LOCAL_MACHINE), 17u);
}

TEST(LumvioSettingsStore, WritesTheTwelveValuesAndNothingElse) {
  // Zeroing the record matters for the prefixes below: basic_string::copy adds no terminator, so
  // the zeros already in the field end the text.
  CameraSettings s{};
  s.captureMode = 1;
  s.colorEffect = 3;
  s.audioOn = 0;
  s.cardPresent = TRUE;
  s.photoResolution = 5;
  // Writing applies no clamp: the 9 is expected in the registry exactly as it stands here.
  s.photoFormat = 9;
  s.photoQuality = 2;
  s.photoStorage = 1;
  std::u16string(u"Pic").copy(s.photoPrefix, 3);
  s.videoResolution = 0;
  s.videoFormat = 2;
  s.videoStorage = 1;
  // The frame rate, like the colour effect, card flag, zoom and MMS limit, is set to something
  // other than zero but has no value of its own in the registry. The count at the end would notice
  // if one were written.
  s.frameRate = 15;
  s.mmsVideoResolution = 4;
  std::u16string(u"Clip").copy(s.videoPrefix, 4);
  s.zoom = 3;
  s.mmsSizeLimit = 1000;
  ASSERT_TRUE(WriteToIni(&s));

  const struct {
    const char16_t* name;
    DWORD value;
  } dwords[] = {{u"camera capture mode", 1},  {u"photo resolution", 5}, {u"photo format", 9},
                {u"photo quality", 2},        {u"photo storage", 1},    {u"video resolution", 0},
                {u"mms video resolution", 4}, {u"video format", 2},     {u"video storage", 1},
                {u"video audio on", 0}};
  for (const auto& d : dwords) EXPECT_EQ(GetDword(d.name), d.value) << pl::Utf16ToUtf8(d.name);
  EXPECT_EQ(GetText(u"photo prefix"), u"Pic");
  EXPECT_EQ(GetText(u"video prefix"), u"Clip");

  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, lumtest::kAppKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD values = 0;
  // The eighth argument receives the number of values in the key; the other figures are not
  // wanted.
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  // Ten numbers from the table and two prefixes. A new stored setting has to be added to the table
  // and to this count.
  EXPECT_EQ(values, 12u);
}

// The record starts from loaded defaults, and the changes stay inside the accepted ranges, so the
// clamps must hand them back unchanged. Quality 0 and audio 0 differ from their defaults of 1, so
// a load that ignored the registry would fail here.
TEST(LumvioSettingsStore, WrittenRecordLoadsBack) {
  CameraSettings s = Load();
  s.captureMode = 2;
  s.photoQuality = 0;
  s.videoFormat = 2;
  s.audioOn = 0;
  std::u16string(u"Holiday").copy(s.photoPrefix, 7);
  // The field held "Image_" with its terminator at index 6. The seven characters of "Holiday"
  // overwrite that terminator, so a new one is needed at index 7.
  s.photoPrefix[7] = 0;
  ASSERT_TRUE(WriteToIni(&s));
  const CameraSettings back = Load();
  EXPECT_EQ(back.captureMode, 2);
  EXPECT_EQ(back.photoQuality, 0);
  EXPECT_EQ(back.videoFormat, 2);
  EXPECT_EQ(back.audioOn, 0);
  EXPECT_EQ(std::u16string(back.photoPrefix), u"Holiday");
}

TEST(LumvioSettingsValues, TextsAreTerminatedInsideTheirBuffer) {
  // A value of exactly the buffer's size, stored without a terminator.
  const std::u16string full(kIniTextChars, u'x');
  // The byte count covers the characters alone, so the stored value really has no terminator.
  lumtest::SetValue(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"camera title", REG_SZ, full.data(),
                    static_cast<DWORD>(full.size() * sizeof(char16_t)));
  // The extra element is a guard: the reader may use kIniTextChars characters, and the '#' after
  // them must survive.
  WCHAR out[kIniTextChars + 1];
  std::fill(std::begin(out), std::end(out), u'#');
  // Either the text is cut to the buffer or it is not read at all.
  const BOOL read = GetIniValueStr(u"camera title", out);
  // Both outcomes are accepted, but each must leave a terminated string: one character short of
  // the buffer after a read, empty after a refusal.
  EXPECT_EQ(std::u16string(out), read ? std::u16string(kIniTextChars - 1, u'x') : std::u16string());
  EXPECT_EQ(out[kIniTextChars], u'#');  // nothing past the buffer

  // A short text without a terminator.
  lumtest::SetValue(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"camera title", REG_SZ, u"ab", 4);
  // Refilling with '#' removes the zeros of the first read. If the reader did not add a terminator
  // itself, the text would continue as "ab###".
  std::fill(std::begin(out), std::end(out), u'#');
  ASSERT_TRUE(GetIniValueStr(u"camera title", out));
  EXPECT_EQ(std::u16string(out), u"ab");
}

TEST(LumvioSettingsValues, ShorthandsRefuseNullNamesAndMissingValues) {
  DWORD value = 5;
  WCHAR text[kIniTextChars] = u"left";
  EXPECT_FALSE(GetIniValueDW(nullptr, &value));
  EXPECT_FALSE(SetIniValueDW(nullptr, 1));
  EXPECT_FALSE(GetIniValueStr(nullptr, text));
  EXPECT_FALSE(SetIniValueStr(u"x", nullptr));
  EXPECT_FALSE(GetIniValueDW(u"missing", &value));
  EXPECT_FALSE(GetIniValueStr(u"missing", text));
  // A failed text read empties the buffer, so the earlier "left" must be gone. This differs from
  // RegReadDword, which keeps the caller's value on failure.
  EXPECT_EQ(text[0], 0);
  // With nothing stored both getters report 0; the same calls are repeated below once the values
  // exist.
  EXPECT_EQ(GetColorFormat(), 0u);
  EXPECT_EQ(GetNotificationVolume(), 0u);
  SetDword(u"color format", 1);
  SetDword(u"InitVol", 4, HKEY_CURRENT_USER, u"ControlPanel\\SoundCategories\\Notification");
  EXPECT_EQ(GetColorFormat(), 1u);
  EXPECT_EQ(GetNotificationVolume(), 4u);
}

TEST(LumvioSettingsValues, RegistryHelpersRoundTrip) {
  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, u"\\ControlPanel\\Home", u"BgImage", u"\\a.jpg"));
  BYTE buffer[64] = {};
  // The size goes in as the room in the buffer and comes back as the bytes stored, which is why it
  // is set again before the next query.
  DWORD size = sizeof buffer;
  ASSERT_TRUE(RegQueryValue(u"\\ControlPanel\\Home", u"BgImage", buffer, &size, HKEY_CURRENT_USER));
  EXPECT_EQ(size, 14u);  // six characters and the terminator
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer)), u"\\a.jpg");
  // Four bytes cannot hold the 14 of the text, so the query must fail and not deliver a part of
  // it.
  size = 4;
  EXPECT_FALSE(RegQueryValue(u"\\ControlPanel\\Home", u"BgImage", buffer, &size, HKEY_CURRENT_USER));
  DWORD out = 0;
  EXPECT_FALSE(RegReadDword(HKEY_LOCAL_MACHINE, u"\\No\\Such\\Key", u"x", &out));
  EXPECT_EQ(RegReadDwordDefault(u"\\SoftWare\\Morvane\\Camera", u"ReservedSpace", 3072, HKEY_LOCAL_MACHINE), 3072u);
  EXPECT_TRUE(RegWriteDword(HKEY_LOCAL_MACHINE, lumtest::kAppKey, u"ReservedSpace", 10));
  // The value was written through kAppKey and is read through the spelled-out path, so both must
  // reach the same key. The default of 3072 no longer applies once a value exists.
  EXPECT_EQ(RegReadDwordDefault(u"\\SoftWare\\Morvane\\Camera", u"ReservedSpace", 3072, HKEY_LOCAL_MACHINE), 10u);
}

// Free bytes and a reserve in KB. As 0 stands for a missing value, a stored reserve of 0 cannot be
// expressed in this table.
struct ReserveCase {
  ULONGLONG freeBytes;
  DWORD reservedKb;  // 0: value missing (3072)
  bool passes;
};

void PrintTo(const ReserveCase& c, std::ostream* os) { *os << c.freeBytes << " free, " << c.reservedKb << " KB kept"; }

class LumvioReservedSpace : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(LumvioReservedSpace, FreeKbMustExceedTheReserve) {
  const ReserveCase& c = GetParam();
  if (c.reservedKb) SetDword(u"ReservedSpace", c.reservedKb);
  // The third figure is kept 2^40 above the free bytes, so it stays the larger one in every row,
  // even with 2^45 bytes free.
  ASSERT_TRUE(DevCtl_SetFreeSpace(nullptr, c.freeBytes, c.freeBytes + (1ull << 40)));
  // An EXPECT lets the test go on after a mismatch, so the free-space override below is still
  // cleared for the next test.
  EXPECT_EQ(CheckReservedSpace(), c.passes ? TRUE : FALSE);
  DevCtl_ClearFreeSpace(nullptr);
}

// The comparison is strict and in whole KB. 3073 * 1024 - 1 bytes count as 3072 KB, which does not
// exceed 3072; one byte more gives 3073 and passes. 2^45 bytes are 2^35 KB, above the largest
// DWORD reserve, but cut to 32 bits they would become 0 and fail.
INSTANTIATE_TEST_SUITE_P(Figures, LumvioReservedSpace,
                         ::testing::Values(ReserveCase{3072ull * 1024, 0, false}, ReserveCase{3073ull * 1024, 0, true},
                                           ReserveCase{3073ull * 1024 - 1, 0, false}, ReserveCase{0, 0, false},
                                           ReserveCase{100ull * 1024, 99, true}, ReserveCase{100ull * 1024, 100, false},
                                           // Far beyond 32 bits, against the largest reserve.
                                           ReserveCase{(1ull << 45), 0xFFFFFFFF, true}),
                         [](const ::testing::TestParamInfo<ReserveCase>& info) {
                           return "free" + std::to_string(info.param.freeBytes) + "_reserve" +
                                  std::to_string(info.param.reservedKb);
                         });

// The same strict rule applies to memory: 2048 bytes are 2 KB, which exceeds a reserve of 1 but
// not one of 2.
TEST(LumvioReservedMemory, AvailableKbMustExceedTheReserve) {
  const struct {
    DWORD available;
    DWORD reservedKb;  // 0: value missing (3072)
    bool passes;
  } cases[] = {{3072 * 1024, 0, false}, {3073 * 1024, 0, true}, {0, 0, false}, {2048, 1, true}, {2048, 2, false}};
  for (const auto& c : cases) {
    // Without this, a reserve stored by one row would still be there for a later row that needs
    // the value missing.
    lumtest::ClearAppKey();
    if (c.reservedKb) SetDword(u"ReservedMemory", c.reservedKb);
    DevCtl_SetMemoryStatus(64u << 20, c.available);
    EXPECT_EQ(CheckReservedMemory(), c.passes ? TRUE : FALSE) << c.available << " " << c.reservedKb;
  }
  DevCtl_ClearMemoryStatus();
}

TEST(LumvioMmsSizeLimit, SmallerOfTheCentreAndTheProgram) {
  constexpr char16_t kCentres[] = u"\\Software\\Morvane\\MorVane MMS UA\\Config\\mm1";
  constexpr char16_t kCentre[] = u"\\Software\\Morvane\\MorVane MMS UA\\Config\\mm1\\MMSCSetting\\Home\\";
  // Starting at 1 shows that the 0 below was written by the call, which succeeds even when no
  // centre is configured.
  DWORD limit = 1;
  ASSERT_TRUE(GetMmsSizeLimit(&limit));
  EXPECT_EQ(limit, 0u);  // no MMS centre
  // The value names the centre in use; its settings lie in the subkey of that name, which kCentre
  // spells out.
  SetText(u"DefaultSetting", u"Home", HKEY_LOCAL_MACHINE, kCentres);
  ASSERT_TRUE(GetMmsSizeLimit(&limit));
  EXPECT_EQ(limit, 102400u);  // the centre's default 307200 against the program's default
  // WAPType 0 selects the WAP1 size and 1 the WAP2 size; the smaller of that and the program's own
  // size wins. With type 1 and 512000 the result is 409600, and with an own size of 100 it is 100.
  // A missing own size counts as 102400, below the centre's 204800.
  const struct {
    DWORD wapType;
    DWORD own;  // 0: "mms video size" missing
    DWORD limit;
  } cases[] = {{0, 0, 102400}, {0, 512000, 204800}, {1, 512000, 409600}, {1, 100, 100}};
  for (const auto& c : cases) {
    // This drops the "mms video size" of the previous row. The centre's values lie under another
    // key and are simply written again.
    lumtest::ClearAppKey();
    SetDword(u"WAPType", c.wapType, HKEY_LOCAL_MACHINE, kCentre);
    SetDword(u"WAP1SendDefaultSize", 204800, HKEY_LOCAL_MACHINE, kCentre);
    SetDword(u"WAP2SendDefaultSize", 409600, HKEY_LOCAL_MACHINE, kCentre);
    if (c.own) SetDword(u"mms video size", c.own);
    ASSERT_TRUE(GetMmsSizeLimit(&limit));
    EXPECT_EQ(limit, c.limit) << c.wapType << " " << c.own;
  }
}
