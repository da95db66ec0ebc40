/*
 * Supplies the buffer callbacks of a photo's output, builds its EXIF record and converts its zoom.
 * The acquire callback stores the buffer length in the user record, and the fill and copy
 * callbacks work from that length, so it has to run before them; without a user record these three
 * do nothing and answer 0. The EXIF texts come from the registry or from defaults, and the caller
 * frees the allocated ones once the record is no longer read.
 */
#include "Pixolet/session/save_file.h"

#include <cstdio>
#include <cstring>

#include "Pixolet/framework/plat_alloc.h"
#include "Pixolet/session/reg_read_string.h"
#include "platform/base/wstr.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"

namespace {

// The text in the system ANSI code page in a new zero-filled block; NULL
// without memory.
char* ToAnsiBlock(const WCHAR* text) {
  auto* block = static_cast<char*>(Plat_Alloc(nullptr, kSaveFileTextBytes));
  if (!block) return nullptr;
  std::memset(block, 0, kSaveFileTextBytes);
  const int32_t chars = static_cast<int32_t>(wcslen(text));
  const int32_t kept = chars < kSaveFileTextBytes - 1 ? chars : kSaveFileTextBytes - 1;
  // Both limits leave one byte over: given an explicit length, the call adds no terminator, so the
  // zero fill supplies it. A length of 0 is skipped because the call treats it as an error.
  if (kept > 0) WideCharToMultiByte(CP_ACP, 0, text, kept, block, kSaveFileTextBytes - 1, nullptr, nullptr);
  return block;
}

// NULL stands alike for a missing value, an unusable text and no memory; the caller then takes its
// default.
char* ReadText(const WCHAR* name, bool (*usable)(const WCHAR*)) {
  WCHAR text[kRegStringChars];
  if (!Reg_ReadString(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey, name, text) || !usable(text)) return nullptr;
  return ToAnsiBlock(text);
}

// An empty Make, or one starting with a space, gives way to the default, while an empty Model is
// kept.
bool MakeUsable(const WCHAR* text) { return text[0] != 0 && text[0] != u' '; }
bool AnyText(const WCHAR*) { return true; }

void ReadVersion(uint8_t (&version)[kExifVersionBytes]) {
  WCHAR text[kRegStringChars];
  if (!Reg_ReadString(HKEY_LOCAL_MACHINE, kSaveFileSettingsKey, kSaveFileVersionValue, text)) {
    std::memcpy(version, kSaveFileDefaultVersion, kExifVersionBytes);
    return;
  }
  // A shorter text leaves zeros behind it.
  char bytes[kExifVersionBytes + 1] = {};
  const int32_t chars = static_cast<int32_t>(wcslen(text));
  const int32_t kept = chars < kExifVersionBytes ? chars : kExifVersionBytes;
  // A value that exists but is empty gives all zeros; the default serves only a failed read.
  if (kept > 0) WideCharToMultiByte(CP_ACP, 0, text, kept, bytes, kExifVersionBytes, nullptr, nullptr);
  std::memcpy(version, bytes, kExifVersionBytes);
}

}  // namespace

int32_t SaveFile_FillBuffer(uint8_t* buffer, const int32_t*, PixelFormat, int32_t, const Rect*, void* user) {
  const auto* target = static_cast<const SaveFileUser*>(user);
  // The length is signed but memset takes an unsigned size, so a negative one must be stopped
  // here.
  if (target && buffer && target->length > 0) std::memset(buffer, 0xFF, target->length);
  return 0;
}

int32_t SaveFile_CopyOut(uint8_t* buffer, const Rect*, void* user) {
  const auto* target = static_cast<const SaveFileUser*>(user);
  if (target && target->destination && buffer && target->length > 0) {
    std::memcpy(target->destination, buffer, target->length);
  }
  return 0;
}

int32_t SaveFile_AllocBuffer(uint8_t** buffer, int32_t* bytes, int32_t*, const Rect*, void* user) {
  auto* target = static_cast<SaveFileUser*>(user);
  if (!target) return 0;
  if (!buffer || !bytes) return kResultBadArgument;
  target->length = *bytes;
  *buffer = static_cast<uint8_t*>(Plat_Alloc(nullptr, *bytes));
  return *buffer ? 0 : kResultNoMemory;
}

int32_t SaveFile_FreeBuffer(uint8_t* buffer, void*, int32_t) {
  Plat_Free(nullptr, buffer);
  return 0;
}

void SaveFile_FormatDate(const SYSTEMTIME& t, char (&text)[kExifDateBytes]) {
  // The remainders cap the digits of each field, as a 16-bit year could have five, so the text is
  // 19 characters and a terminator.
  std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", t.wYear % 10000u, t.wMonth % 100u, t.wDay % 100u,
                t.wHour % 100u, t.wMinute % 100u, t.wSecond % 100u);
}

void SaveFile_BuildExif(ExifInfo* info, int32_t width, int32_t height, char** ownedMake, char** ownedModel) {
  std::memset(info, 0, sizeof(*info));
  info->valid = 1;
  *ownedMake = ReadText(kSaveFileMakeValue, MakeUsable);
  *ownedModel = ReadText(kSaveFileModelValue, AnyText);
  // The writer only reads the texts; the defaults are never freed.
  info->make = *ownedMake ? *ownedMake : const_cast<char*>(kSaveFileDefaultMake);
  info->model = *ownedModel ? *ownedModel : const_cast<char*>(kSaveFileDefaultModel);
  SYSTEMTIME now;
  GetLocalTime(&now);
  SaveFile_FormatDate(now, info->dateTimeOriginal);
  SaveFile_FormatDate(now, info->dateTimeDigitized);
  ReadVersion(info->exifVersion);
  info->pixelXDimension = static_cast<uint16_t>(width);
  info->pixelYDimension = static_cast<uint16_t>(height);
}

void SaveFile_FreeExifTexts(char* ownedMake, char* ownedModel) {
  Plat_Free(nullptr, ownedMake);
  Plat_Free(nullptr, ownedModel);
}

ResultCode SaveFile_ZoomToThousandths(float zoom, int32_t* thousandths) {
  if (!thousandths) return kResultBadArgument;
  // A zoom of 1.5 gives 1500. The upper bound is exclusive because 2147483648 is one more than an
  // int32_t holds.
  const float product = zoom * 1000.0f;
  // Comparisons with NaN are false, so NaN is refused here too.
  if (!(product > -2147483648.0f && product < 2147483648.0f)) return kResultBadArgument;
  *thousandths = static_cast<int32_t>(product);
  return kResultOk;
}
