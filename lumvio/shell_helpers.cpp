#include "lumvio/shell_helpers.h"

#include "Pixolet/framework/plat_string.h"
#include "lumvio/app.h"
#include "lumvio/file_helpers.h"
#include "lumvio/registry_helpers.h"
#include "lumvio/resource_ids.h"
#include "lumvio/settings.h"
#include "lumvio/storage.h"
#include "platform/kernel/kernel.h"
#include "platform/resource/resource.h"
#include "platform/shell/shell.h"
#include "platform/window/window.h"

namespace {

constexpr WCHAR kHomeKey[] = u"\\ControlPanel\\Home";
constexpr WCHAR kBackgroundValue[] = u"BgImage";
constexpr WCHAR kOpenVerb[] = u"open";

// Asks the shell to open `file` with `parameters`. The process handle the
// shell hands back is not needed: it is closed at once, so that every
// launch does not leave a handle behind.
BOOL ShellOpen(LPCWSTR file, LPCWSTR parameters) {
  SHELLEXECUTEINFO info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = kOpenVerb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = SW_SHOW;
  const BOOL started = ShellExecuteEx(&info);
  if (started && info.hProcess) CloseHandle(info.hProcess);
  return started;
}

// The folder the viewer shows, with its base documents folder: the card's
// when that storage is chosen and a card is found, else the device's.
void ViewerFolders(BOOL videos, LPCWSTR* base, LPCWSTR* folder) {
  DWORD storage = kStorageDevice;
  if (!GetIniValueDW(videos ? u"video storage" : u"photo storage", &storage)) storage = kStorageDevice;
  *base = kDeviceDocumentsFolder;
  *folder = videos ? kDeviceVideosFolder : kDevicePicturesFolder;
  if (storage == kStorageCard && FindStorageCard()) {
    *base = CardDocumentsFolder();
    *folder = videos ? CardVideosFolder(kFileKindMp4) : CardPicturesFolder();
  }
}

// True when `format` holds exactly one conversion and that is a plain %s
// (%% aside), so it can be given the one text argument safely. A resource
// text is data: any other conversion would read an argument that was
// never passed.
bool IsSingleStringFormat(LPCWSTR format) {
  int strings = 0;
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') continue;
    ++p;
    if (*p == u'%') continue;
    if (*p != u's') return false;
    ++strings;
  }
  return strings == 1;
}

}  // namespace

BOOL SetHomeBackground(LPCWSTR path) {
  if (!FileExists(path)) return FALSE;
  // A background that was not written is not reported as set.
  if (!RegWriteString(HKEY_CURRENT_USER, kHomeKey, kBackgroundValue, path)) return FALSE;
  PostMessageW(HWND_BROADCAST, WM_WININICHANGE, 0, 0);
  return TRUE;
}

BOOL OpenPictureViewer(BOOL videos) {
  LPCWSTR base = nullptr;
  LPCWSTR folder = nullptr;
  ViewerFolders(videos, &base, &folder);
  CreateFolder(base);
  CreateFolder(folder);
  WCHAR parameters[MAX_PATH + sizeof kPictureViewerFolderSwitch / sizeof(WCHAR)];
  if (Plat_SWPrintf(parameters, sizeof parameters / sizeof parameters[0], u"%s%s", kPictureViewerFolderSwitch,
                    folder) < 0)
    return FALSE;
  return ShellOpen(kPictureViewerPath, parameters);
}

BOOL OpenWithShell(LPCWSTR path) {
  if (!path || !FileExists(path)) return FALSE;
  ShellOpen(path, nullptr);
  return TRUE;
}

void PlayWaveFile(LPCWSTR name) {
  if (!name) return;
  WCHAR path[MAX_PATH];
  if (!GetModuleFolder(path)) return;
  if (Plat_WcsLen(path) + Plat_WcsLen(name) >= MAX_PATH) return;
  Plat_WcsCat(path, name);
  PlaySoundW(path, nullptr, SND_FILENAME | SND_ASYNC);
}

void ShowAbout(HINSTANCE resources, HWND owner) {
  if (!resources) return;
  WCHAR format[MAX_PATH] = {};
  if (LoadStringW(resources, kTextAboutFormat, format, MAX_PATH) <= 0) format[0] = 0;
  WCHAR text[MAX_PATH + sizeof kProgramVersionText / sizeof(WCHAR)];
  if (!IsSingleStringFormat(format) || Plat_SWPrintf(text, sizeof text / sizeof text[0], format, kProgramVersionText) < 0)
    Plat_WcsCpy(text, format);
  ShowMessageBoxText(resources, owner, text, kTextCaptionAbout, MB_OK);
}
