#include "lumvio/storage.h"

#include <limits>

#include "Pixolet/framework/plat_string.h"
#include "lumvio/capture_sizes.h"
#include "platform/files/files.h"
#include "platform/kernel/kernel.h"

namespace {

WCHAR g_cardDocuments[MAX_PATH];
WCHAR g_cardPictures[MAX_PATH];
WCHAR g_cardVideos[MAX_PATH];  // the same folder serves both video kinds

// Kilobytes per photo by resolution index and quality index; 0 where the
// size of a photo is not known, so none can be counted.
constexpr ULONGLONG kPhotoKb[kResolutionCount][kQualityCount] = {
    {0, 0, 0, 0}, {33, 23, 20, 20},  {0, 0, 0, 0},          {74, 35, 27, 25},
    {0, 0, 0, 0}, {235, 70, 53, 45}, {1000, 245, 147, 122},
};
constexpr ULONGLONG kBytesPerKb = 1024;

// Bytes per second of video by resolution index and file kind (kind 0, a
// photo, has none).
constexpr ULONGLONG kVideoBytesPerSecond[kResolutionCount][kMaxFileKind + 1] = {
    {0, 9500, 9500}, {0, 0, 0}, {0, 10800, 10600}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
};

void ClearCardFolders() {
  g_cardDocuments[0] = 0;
  g_cardPictures[0] = 0;
  g_cardVideos[0] = 0;
}

bool FormatCardFolder(WCHAR (&out)[MAX_PATH], LPCWSTR format, LPCWSTR card) {
  return Plat_SWPrintf(out, MAX_PATH, format, card) >= 0;
}

// The parent folder of a path, keeping its separator at the end (for
// \a\b\ that is \a\); false when that would be the root, above the folder
// a volume is mounted on.
bool CutToParent(WCHAR* path) {
  size_t length = Plat_WcsLen(path);
  while (length > 0 && (path[length - 1] == u'\\' || path[length - 1] == u'/')) --length;
  while (length > 0 && path[length - 1] != u'\\' && path[length - 1] != u'/') --length;
  if (length <= 1) return false;
  path[length] = 0;
  return true;
}

// Free bytes of the volume that holds `folder`. Free space belongs to the
// volume, so a folder that does not exist yet (a card's picture folder
// before its first photo) is asked about through its nearest existing
// parent, up to the folder in the root that holds it.
bool QueryFreeBytes(LPCWSTR folder, ULONGLONG* bytes) {
  if (!folder || !folder[0]) return false;
  WCHAR path[MAX_PATH];
  if (Plat_SWPrintf(path, MAX_PATH, u"%s", folder) < 0) return false;
  for (;;) {
    ULARGE_INTEGER available{};
    if (GetDiskFreeSpaceExW(path, &available, nullptr, nullptr)) {
      *bytes = available.QuadPart;
      return true;
    }
    if (GetLastError() != ERROR_PATH_NOT_FOUND && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    if (!CutToParent(path)) return false;
  }
}

DWORD Saturate(ULONGLONG value) {
  constexpr ULONGLONG kMax = std::numeric_limits<DWORD>::max();
  return static_cast<DWORD>(value > kMax ? kMax : value);
}

// The bytes above the reserve on the volume of the photo or video folder;
// false without a card when one is asked for.
bool UsableBytes(BOOL onCard, LPCWSTR cardFolder(), LPCWSTR deviceFolder, ULONGLONG* usable) {
  LPCWSTR folder = deviceFolder;
  if (onCard) {
    if (!FindStorageCard()) return false;
    folder = cardFolder();
  }
  ULONGLONG free = 0;
  if (!QueryFreeBytes(folder, &free) || free <= kVolumeReserveBytes) return false;
  *usable = free - kVolumeReserveBytes;
  return true;
}

LPCWSTR CardVideosOfKind1() { return CardVideosFolder(kFileKindMp4); }

ULONGLONG BytesPerSecond(int resolution, int kind) {
  if (resolution < 0 || resolution > kMaxResolutionIndex || kind < 0 || kind > kMaxFileKind) return 0;
  return kVideoBytesPerSecond[resolution][kind];
}

}  // namespace

BOOL FindStorageCard() {
  ClearCardFolders();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFlashCard(&found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  found.cFileName[MAX_PATH - 1] = 0;
  if (!found.cFileName[0]) return FALSE;
  const bool fits = FormatCardFolder(g_cardDocuments, u"\\%s\\My Documents\\", found.cFileName) &&
                    FormatCardFolder(g_cardPictures, u"\\%s\\My Documents\\My Pictures\\", found.cFileName) &&
                    FormatCardFolder(g_cardVideos, u"\\%s\\My Documents\\My Videos\\", found.cFileName);
  if (!fits) {
    ClearCardFolders();
    return FALSE;
  }
  return TRUE;
}

LPCWSTR CardDocumentsFolder() { return g_cardDocuments; }
LPCWSTR CardPicturesFolder() { return g_cardPictures; }
LPCWSTR CardVideosFolder(int /*kind*/) { return g_cardVideos; }

DWORD GetFreeSpace(LPCWSTR folder) {
  ULONGLONG bytes = 0;
  return QueryFreeBytes(folder, &bytes) ? Saturate(bytes) : 0;
}

DWORD GetCaptureFreeSpace(BOOL onCard) {
  if (onCard && FindStorageCard()) return GetFreeSpace(CardDocumentsFolder());
  return GetFreeSpace(kDeviceDocumentsFolder);
}

DWORD GetLeftPhotoCount(BOOL onCard, int resolution, int quality) {
  if (resolution < 0 || resolution > kMaxResolutionIndex || quality < 0 || quality > kMaxQualityIndex) return 0;
  const ULONGLONG kb = kPhotoKb[resolution][quality];
  ULONGLONG usable = 0;
  if (kb == 0 || !UsableBytes(onCard, CardPicturesFolder, kDeviceDocumentsFolder, &usable)) return 0;
  // The divisions in this order: bytes per KB of photo first, then 1024.
  return Saturate(usable / kb / kBytesPerKb);
}

DWORD GetLeftVideoTime(BOOL onCard, int resolution, int kind) {
  const ULONGLONG perSecond = BytesPerSecond(resolution, kind);
  ULONGLONG usable = 0;
  if (perSecond == 0 || !UsableBytes(onCard, CardVideosOfKind1, kDeviceVideoSpaceFolder, &usable)) return 0;
  return Saturate(usable / perSecond);
}

DWORD GetLeftVideoTimeLimited(BOOL onCard, int resolution, int kind, DWORD byteLimit) {
  const ULONGLONG perSecond = BytesPerSecond(resolution, kind);
  ULONGLONG usable = 0;
  if (byteLimit == 0 || perSecond == 0 || !UsableBytes(onCard, CardVideosOfKind1, kDeviceVideoSpaceFolder, &usable))
    return 0;
  const ULONGLONG bytes = usable < byteLimit ? usable : byteLimit;
  return Saturate(bytes / perSecond);
}
