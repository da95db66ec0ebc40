/*
 * Loads and stores the camera's settings record as registry values, and compares free storage and
 * memory with reserved amounts. ReadFromIni fills a record through small readers that put a
 * default in place of a missing value, and for index values also of one out of range; WriteToIni
 * sends the same values back from a table, then the two prefixes. Both rest on the single-value
 * shorthands, which refuse NULL pointers before they touch the registry. The card is looked up
 * before the storage values, which depend on it.
 */
#include "lumvio/settings.h"

#include "Pixolet/framework/plat_string.h"
#include "Pixolet/session/reg_read_string.h"
#include "lumvio/capture_sizes.h"
#include "lumvio/file_helpers.h"
#include "lumvio/registry_helpers.h"
#include "lumvio/storage.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

// Reg_ReadString is given a pointer and no length, so the two sizes have to agree; the build stops
// here when one is changed alone.
static_assert(kIniTextChars == kRegStringChars, "texts of the key are read into buffers of the reader's size");

namespace {

// The reserved figures are read through this spelling of the same key
// (registry names are not case-sensitive).
constexpr WCHAR kReservedKey[] = u"\\SoftWare\\Morvane\\Camera";
constexpr DWORD kDefaultReservedKb = 3072;
constexpr ULONGLONG kBytesPerKb = 1024;

constexpr WCHAR kSoundKey[] = u"ControlPanel\\SoundCategories\\Notification";

constexpr WCHAR kDefaultPhotoPrefix[] = u"Image_";
constexpr WCHAR kDefaultVideoPrefix[] = u"Video_";

constexpr int kDefaultPhotoResolution = kMaxResolutionIndex;  // 1280 x 1024
constexpr int kDefaultPhotoQuality = 1;                       // 90
constexpr int kDefaultVideoResolution = 2;                    // 176 x 144
constexpr DWORD kAudioMask = 0xFF;                            // only the low byte of "video audio on" counts

// An index value: `missing` when it cannot be read, `tooLarge` when it is
// above `max` (values are unsigned, so no index below 0 is ever read).
int ReadIndex(LPCWSTR name, DWORD max, int missing, int tooLarge) {
  DWORD value = 0;
  if (!GetIniValueDW(name, &value)) return missing;
  // The comparison comes before the cast: a stored 0xFFFFFFFF is above `max` and gives `tooLarge`,
  // where a cast first would make it -1.
  return value > max ? tooLarge : static_cast<int>(value);
}

// No range check here: any stored number reaches the record, so users of these fields must cope
// with values they do not know.
int ReadNumber(LPCWSTR name, int missing) {
  DWORD value = 0;
  return GetIniValueDW(name, &value) ? static_cast<int>(value) : missing;
}

// A storage value counts only while a card is present.
int ReadStorage(LPCWSTR name, BOOL cardPresent) {
  // Without a card the registry is not even asked. A stored card choice then loads as the device,
  // but stays in the key until the next WriteToIni.
  return cardPresent ? ReadNumber(name, kStorageDevice) : kStorageDevice;
}

// The stored prefix cut to the record's 31 characters; the default when
// none is stored or the stored one could not start a file name.
void ReadPrefix(LPCWSTR name, LPCWSTR fallback, WCHAR (&prefix)[kPrefixChars]) {
  WCHAR stored[kIniTextChars];
  const BOOL usable = GetIniValueStr(name, stored) && !HasInvalidFileNameChar(stored);
  // The check is given the whole stored text, before the cut. A usable prefix of 40 characters
  // keeps its first 31, and the terminator is then set by hand at index 31.
  Plat_WcsNCpy(prefix, usable ? stored : fallback, kPrefixChars - 1);
  prefix[kPrefixChars - 1] = 0;
}

// The DWORD values of the record in the order they are written.
struct DwordField {
  LPCWSTR name;
  int CameraSettings::*field;
};
// The names must match those in ReadFromIni letter for letter, apart from case; otherwise a value
// is saved that no load finds again.
constexpr DwordField kWrittenDwords[] = {
    {u"camera capture mode", &CameraSettings::captureMode},
    {u"photo resolution", &CameraSettings::photoResolution},
    {u"photo format", &CameraSettings::photoFormat},
    {u"photo quality", &CameraSettings::photoQuality},
    {u"photo storage", &CameraSettings::photoStorage},
    {u"video resolution", &CameraSettings::videoResolution},
    {u"mms video resolution", &CameraSettings::mmsVideoResolution},
    {u"video format", &CameraSettings::videoFormat},
    {u"video storage", &CameraSettings::videoStorage},
    {u"video audio on", &CameraSettings::audioOn},
};

}  // namespace

BOOL GetIniValueDW(LPCWSTR name, DWORD* out) {
  if (!name || !out) return FALSE;
  return RegReadDword(HKEY_LOCAL_MACHINE, kAppKey, name, out);
}

BOOL SetIniValueDW(LPCWSTR name, DWORD value) {
  if (!name) return FALSE;
  return RegWriteDword(HKEY_LOCAL_MACHINE, kAppKey, name, value);
}

BOOL GetIniValueStr(LPCWSTR name, LPWSTR out) {
  if (!name || !out) return FALSE;
  return Reg_ReadString(HKEY_LOCAL_MACHINE, kAppKey, name, out) ? TRUE : FALSE;
}

BOOL SetIniValueStr(LPCWSTR name, LPCWSTR text) {
  if (!name || !text) return FALSE;
  return RegWriteString(HKEY_LOCAL_MACHINE, kAppKey, name, text);
}

DWORD GetColorFormat() {
  DWORD value = 0;
  return GetIniValueDW(u"color format", &value) ? value : 0;
}

DWORD GetNotificationVolume() {
  DWORD value = 0;
  return RegReadDword(HKEY_CURRENT_USER, kSoundKey, u"InitVol", &value) ? value : 0;
}

BOOL ReadFromIni(CameraSettings* s) {
  if (!s) return FALSE;
  s->captureMode = ReadIndex(u"camera capture mode", kMaxCaptureMode, kCaptureModePhoto, kCaptureModePhoto);
  // Must precede both ReadStorage calls, which take the flag. The search also renews the card
  // folder paths kept in storage.cpp.
  s->cardPresent = FindStorageCard();
  s->photoResolution =
      ReadIndex(u"photo resolution", kMaxResolutionIndex, kDefaultPhotoResolution, kDefaultPhotoResolution);
  s->photoFormat = ReadNumber(u"photo format", 0);
  s->photoQuality = ReadIndex(u"photo quality", kMaxQualityIndex, kDefaultPhotoQuality, kDefaultPhotoQuality);
  s->photoStorage = ReadStorage(u"photo storage", s->cardPresent);
  s->videoResolution =
      ReadIndex(u"video resolution", kMaxResolutionIndex, kDefaultVideoResolution, kDefaultVideoResolution);
  s->mmsVideoResolution =
      ReadIndex(u"mms video resolution", kMaxResolutionIndex, kDefaultVideoResolution, kDefaultVideoResolution);
  // Colour effect and zoom are not stored, so each load resets them.
  s->colorEffect = 0;
  s->zoom = 1;
  s->videoFormat = ReadNumber(u"video format", kVideoFormatMp4);
  s->videoStorage = ReadStorage(u"video storage", s->cardPresent);
  DWORD audio = 0;
  // A stored 0x100 has a low byte of 0 and turns sound off, 0x101 gives 1, and a missing value
  // means sound on.
  s->audioOn = GetIniValueDW(u"video audio on", &audio) ? static_cast<int>(audio & kAudioMask) : 1;
  ReadPrefix(u"photo prefix", kDefaultPhotoPrefix, s->photoPrefix);
  ReadPrefix(u"video prefix", kDefaultVideoPrefix, s->videoPrefix);
  return TRUE;
}

BOOL WriteToIni(const CameraSettings* s) {
  if (!s) return FALSE;
  BOOL all = TRUE;
  // A failed write does not end the loop: the remaining values are still tried, so FALSE can mean
  // a partly written record.
  for (const DwordField& f : kWrittenDwords)
    if (!SetIniValueDW(f.name, static_cast<DWORD>(s->*f.field))) all = FALSE;
  if (!SetIniValueStr(u"photo prefix", s->photoPrefix)) all = FALSE;
  if (!SetIniValueStr(u"video prefix", s->videoPrefix)) all = FALSE;
  return all;
}

BOOL CheckReservedSpace() {
  ULARGE_INTEGER totalFree{};
  if (!GetDiskFreeSpaceExW(u"\\", nullptr, nullptr, &totalFree)) return FALSE;
  const DWORD reservedKb = RegReadDwordDefault(kReservedKey, u"ReservedSpace", kDefaultReservedKb, HKEY_LOCAL_MACHINE);
  // The division rounds down and the comparison is strict: with the default of 3072, 3146751 bytes
  // count as 3072 KB and fail, while 3146752 bytes count as 3073 KB and pass.
  return totalFree.QuadPart / kBytesPerKb > reservedKb ? TRUE : FALSE;
}

BOOL CheckReservedMemory() {
  MEMORYSTATUS status{};
  status.dwLength = sizeof status;
  GlobalMemoryStatus(&status);
  if (status.dwAvailPhys == 0) return FALSE;
  const DWORD reservedKb = RegReadDwordDefault(kReservedKey, u"ReservedMemory", kDefaultReservedKb, HKEY_LOCAL_MACHINE);
  return status.dwAvailPhys / kBytesPerKb > reservedKb ? TRUE : FALSE;
}
