/*
 * Builds a path in two stages: the folder is settled first, then a fixed or a counted name is
 * appended to it. Registry settings pick the branch at each stage, and a chosen fixed folder or
 * name that proves unusable ends in failure, without falling back to the standard one. Names are
 * composed in a local buffer and copied out once they fit. The counter in the registry is the only
 * state carried from one call to the next.
 */
#include "lumvio/capture_file_name.h"

#include "Pixolet/framework/plat_string.h"
#include "lumvio/file_helpers.h"
#include "lumvio/settings.h"
#include "lumvio/storage.h"
#include "platform/files/files.h"

namespace {

constexpr DWORD kCounterModulus = 100000;  // five digits: 99999 is followed by 00000
// Indexed by the file kind, so the kind must be range-checked before it gets here.
constexpr LPCWSTR kExtensions[kMaxFileKind + 1] = {u".jpg", u".mp4", u".3gp"};

struct Folders {
  WCHAR documents[MAX_PATH];  // created before `folder`; empty for a fixed folder
  WCHAR folder[MAX_PATH];     // ends with a separator
};

// The fixed folder of the registry with a separator at its end.
bool FixedFolder(Folders* f) {
  WCHAR stored[kIniTextChars];
  if (!GetIniValueStr(u"photo video path", stored) || !stored[0]) return false;
  const size_t length = Plat_WcsLen(stored);
  // The index is valid because an empty string was turned away above.
  const WCHAR last = stored[length - 1];
  const bool separated = last == u'\\' || last == u'/';
  f->documents[0] = 0;
  return Plat_SWPrintf(f->folder, MAX_PATH, separated ? u"%s" : u"%s\\", stored) >= 0;
}

// The photo or video folder of the device or of the card, with the
// documents folder that holds it.
bool StandardFolder(int kind, Folders* f) {
  DWORD storage = kStorageDevice;
  GetIniValueDW(kind == kFileKindPhoto ? u"photo storage" : u"video storage", &storage);
  // The card is looked for only when the setting asks for it; if none is found, the device folders
  // are used.
  const bool card = storage == kStorageCard && FindStorageCard();
  LPCWSTR documents = card ? CardDocumentsFolder() : kDeviceDocumentsFolder;
  LPCWSTR folder = kind == kFileKindPhoto ? (card ? CardPicturesFolder() : kDevicePicturesFolder)
                                          : (card ? CardVideosFolder(kind) : kDeviceVideosFolder);
  return Plat_SWPrintf(f->documents, MAX_PATH, u"%s", documents) >= 0 &&
         Plat_SWPrintf(f->folder, MAX_PATH, u"%s", folder) >= 0;
}

bool PrepareFolder(int kind, Folders* f) {
  DWORD useFixed = 0;
  // Returns before the creation step, so a fixed folder is not created here.
  if (GetIniValueDW(u"use photo video path", &useFixed) && useFixed) return FixedFolder(f);
  if (!StandardFolder(kind, f)) return false;
  // The parent goes first, since the second folder lies inside it.
  return CreateFolder(f->documents) && CreateFolder(f->folder);
}

// Writes the finished path when it stays below the caller's limit.
BOOL Deliver(LPCWSTR made, int written, LPWSTR path, int limit) {
  // The written count leaves out the terminator, so a limit of 20 admits at most 19 characters.
  if (written < 0 || written >= limit) return FALSE;
  Plat_WcsCpy(path, made);
  return TRUE;
}

BOOL FixedName(const Folders& f, LPWSTR path, int limit) {
  WCHAR name[kIniTextChars];
  if (!GetIniValueStr(u"photo video file name", name) || !name[0] || HasInvalidFileNameChar(name)) return FALSE;
  WCHAR made[MAX_PATH];
  return Deliver(made, Plat_SWPrintf(made, MAX_PATH, u"%s%s", f.folder, name), path, limit);
}

LPCWSTR CounterName(int kind) { return kind == kFileKindPhoto ? u"image file index" : u"video file index"; }

// Any entry of that name, file or folder, takes the name.
bool NameTaken(LPCWSTR path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

BOOL CountedName(const Folders& f, LPCWSTR prefix, int kind, LPWSTR path, int limit) {
  DWORD counter = 0;
  GetIniValueDW(CounterName(kind), &counter);
  // Advanced before use: a stored 41 gives 00042, and 99999 wraps to 00000.
  counter = (counter + 1) % kCounterModulus;
  LPCWSTR extension = kExtensions[kind];
  WCHAR made[MAX_PATH];
  int written = Plat_SWPrintf(made, MAX_PATH, u"%s%s%.5u%s", f.folder, prefix, counter, extension);
  if (written < 0 || written >= limit) return FALSE;
  // The counter stays put while the suffix grows: if 00042 is taken, 00042(1) is tried, then
  // 00042(2). The loop ends at a free name or when the path no longer fits.
  for (unsigned suffix = 1; NameTaken(made); ++suffix) {
    written = Plat_SWPrintf(made, MAX_PATH, u"%s%s%.5u(%u)%s", f.folder, prefix, counter, suffix, extension);
    if (written < 0 || written >= limit) return FALSE;
  }
  // Stored only once a fitting name is found, so a failed call does not use up a number.
  SetIniValueDW(CounterName(kind), counter);
  return Deliver(made, written, path, limit);
}

}  // namespace

BOOL MakeCaptureFileName(LPCWSTR prefix, int kind, LPWSTR path, int limit) {
  if (!prefix || !path || limit <= 0) return FALSE;
  if (kind < kFileKindPhoto || kind > kMaxFileKind) return FALSE;
  // The prefix is checked even when a fixed name will replace it.
  if (HasInvalidFileNameChar(prefix)) return FALSE;
  Folders folders{};
  if (!PrepareFolder(kind, &folders)) return FALSE;
  DWORD useFixedName = 0;
  if (GetIniValueDW(u"use photo video file name", &useFixedName) && useFixedName)
    return FixedName(folders, path, limit);
  return CountedName(folders, prefix, kind, path, limit);
}
