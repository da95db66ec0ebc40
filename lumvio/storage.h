// Where photos and clips are stored and how much room is left: the storage
// card's folders, free space, and the photos and seconds of video left.
#pragma once

#include "platform/base/types.h"

// Folders of the device.
inline constexpr WCHAR kDeviceDocumentsFolder[] = u"\\My Documents\\";
inline constexpr WCHAR kDevicePicturesFolder[] = u"\\My Documents\\My Pictures\\";
inline constexpr WCHAR kDeviceVideosFolder[] = u"\\My Documents\\My Videos\\";
// The folder whose volume the video counts ask about.
inline constexpr WCHAR kDeviceVideoSpaceFolder[] = u"\\My Documents";

// File kinds of the capture files.
enum : int { kFileKindPhoto = 0, kFileKindMp4 = 1, kFileKind3gp = 2, kMaxFileKind = kFileKind3gp };

// Room kept free on every volume for the counts below, in bytes.
inline constexpr DWORD kVolumeReserveBytes = 102400;

// Looks up the first storage card and fills the card folders from its
// folder name; TRUE when one was found. The folders are empty afterwards
// when none was found (or its folder name is too long for them).
BOOL FindStorageCard();
// The card folders of the last FindStorageCard: "\<card>\My Documents\",
// "...\My Pictures\" and "...\My Videos\" (the videos folder of either
// video kind). Empty when no card was found.
LPCWSTR CardDocumentsFolder();
LPCWSTR CardPicturesFolder();
LPCWSTR CardVideosFolder(int kind);

// Free bytes available to the caller on the volume that holds `folder`
// (also when the folder itself does not exist yet), saturated at
// 0xFFFFFFFF; 0 when the volume cannot be asked.
DWORD GetFreeSpace(LPCWSTR folder);
// Free bytes for captures: the card's when `onCard` is set and a card is
// found, else the device's.
DWORD GetCaptureFreeSpace(BOOL onCard);
// Photos left at a resolution and quality index; 0 for indexes out of
// range, for sizes without a known photo size, without a card when
// `onCard` is set, or when no more than the reserve is free.
DWORD GetLeftPhotoCount(BOOL onCard, int resolution, int quality);
// Seconds of video left at a video resolution index and file kind; 0 as
// above.
DWORD GetLeftVideoTime(BOOL onCard, int resolution, int kind);
// Seconds left when the clip may not exceed `byteLimit` bytes; 0 for a
// zero limit and as above.
DWORD GetLeftVideoTimeLimited(BOOL onCard, int resolution, int kind, DWORD byteLimit);
