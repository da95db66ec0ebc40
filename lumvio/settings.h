// The program's settings: the record CameraSettings with its load and store
// rules, the shorthands for single values of the program's key, and the
// checks of reserved memory and storage.
//
// All configuration is in the registry, under HKEY_LOCAL_MACHINE
// "\SoftWare\MorVane\Camera". Numbers are REG_DWORD, texts REG_SZ; a value
// that cannot be read takes its default, so a missing key gives a complete
// default record.
#pragma once

#include "platform/registry/registry.h"

inline constexpr WCHAR kAppKey[] = u"\\SoftWare\\MorVane\\Camera";
// Texts of the program's key are read into buffers of this many WCHARs.
inline constexpr int kIniTextChars = MAX_PATH;
// A file-name prefix holds 31 characters and its terminator.
inline constexpr int kPrefixChars = 32;

// Capture modes (first field of the record).
enum : int {
  kCaptureModePhoto = 0,
  kCaptureModeVideo = 1,
  kCaptureModeMmsVideo = 2,
  kCaptureModeHandOffVideo = 3,  // a clip requested by another program
  kMaxCaptureMode = kCaptureModeHandOffVideo,
};

// Storage values.
enum : int { kStorageDevice = 0, kStorageCard = 1 };

// Video formats.
enum : int { kVideoFormatMp4 = 1, kVideoFormat3gp = 2 };

struct CameraSettings {
  int captureMode;      // kCaptureMode*
  int colorEffect;      // 0-4
  int audioOn;          // record sound with video
  BOOL cardPresent;     // a storage card was found
  int photoResolution;  // 0-6
  int photoFormat;      // stored and restored only
  int photoQuality;     // 0-3 (100, 90, 80, 70)
  int photoStorage;     // kStorage*
  WCHAR photoPrefix[kPrefixChars];
  int videoResolution;     // 0-6
  int videoFormat;         // kVideoFormat*
  int videoStorage;        // kStorage*
  int frameRate;           // frames per second for recording
  int mmsVideoResolution;  // 0-6
  WCHAR videoPrefix[kPrefixChars];
  int zoom;            // current camera zoom
  DWORD mmsSizeLimit;  // bytes
};

// Shorthands on the program's key. A NULL name does nothing and answers
// FALSE or 0.
BOOL GetIniValueDW(LPCWSTR name, DWORD* out);
BOOL SetIniValueDW(LPCWSTR name, DWORD value);
// `out` holds kIniTextChars WCHARs and is always terminated inside them;
// it is empty when nothing was read.
BOOL GetIniValueStr(LPCWSTR name, LPWSTR out);
// FALSE for a NULL text.
BOOL SetIniValueStr(LPCWSTR name, LPCWSTR text);

// "color format", or 0.
DWORD GetColorFormat();
// The notification volume of the sound settings, or 0.
DWORD GetNotificationVolume();

// Fills every field but the frame rate and the MMS size limit. FALSE only
// for a NULL record.
BOOL ReadFromIni(CameraSettings* settings);
// Writes the capture mode, resolutions, format, quality, storages, sound
// and the two prefixes (never colour effect, zoom, frame rate, card flag
// or MMS size limit). TRUE when every value was written.
BOOL WriteToIni(const CameraSettings* settings);

// TRUE when the device's main volume has more free KB than
// "ReservedSpace" (default 3072); FALSE when the free space is unknown.
BOOL CheckReservedSpace();
// TRUE when more KB of physical memory are available than
// "ReservedMemory" (default 3072); FALSE when none is reported.
BOOL CheckReservedMemory();
