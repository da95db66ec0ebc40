#include "lumvio/messaging.h"

#include "Pixolet/framework/plat_string.h"
#include "lumvio/app.h"
#include "lumvio/file_helpers.h"
#include "lumvio/resource_ids.h"
#include "platform/messaging/messaging.h"
#include "platform/registry/registry.h"

namespace {

// One text value of the user agent's key. False when the key cannot be
// opened; true otherwise, with `out` replaced only by a REG_SZ value that
// fits kMmsNameChars WCHARs with its terminator.
bool ReadUiText(LPCWSTR name, LPWSTR out) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMmsUiKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  WCHAR text[kMmsNameChars + 1] = {};
  DWORD type = 0;
  DWORD bytes = kMmsNameChars * sizeof(WCHAR);
  const LONG read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(text), &bytes);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ || !out) return true;
  // A value stored without its terminator ends where its bytes end; one
  // that fills the buffer without a terminator does not fit.
  const DWORD chars = bytes / sizeof(WCHAR);
  if (chars == kMmsNameChars && text[kMmsNameChars - 1] != 0) return true;
  text[chars] = 0;
  Plat_WcsCpy(out, text);
  return true;
}

// The compose form with one attachment, the account named by its name.
BOOL Compose(LPCWSTR path, LPCWSTR account, LPCWSTR messageClass) {
  MAILCOMPOSEMSGINFO info{};
  info.cbSize = sizeof info;
  info.dwFlags = MCF_ACCOUNT_IS_NAME;
  info.pszAttachments = path;
  info.cAttachments = 1;
  info.pszAccount = account;
  info.pszMsgClass = messageClass;
  return MailComposeMessage(&info) == S_OK ? TRUE : FALSE;
}

}  // namespace

BOOL GetMmsAccountName(LPWSTR out) { return ReadUiText(u"MMSAccountName", out) ? TRUE : FALSE; }

BOOL GetMmsClassName(LPWSTR out) { return ReadUiText(u"MMSClassName", out) ? TRUE : FALSE; }

BOOL ComposeEmail(LPCWSTR path) {
  if (!path) return FALSE;
  return Compose(path, kEmailAccount, nullptr);
}

BOOL ComposeMms(LPCWSTR path) {
  if (!path || !FileExists(path)) return FALSE;
  WCHAR account[kMmsNameChars] = {};
  WCHAR messageClass[kMmsNameChars] = {};
  if (!GetMmsAccountName(account) || !GetMmsClassName(messageClass)) return FALSE;
  return Compose(path, account, messageClass);
}

BOOL SendFileByMms(HINSTANCE resources, HWND owner, LPCWSTR path, BOOL videoMode, DWORD sizeLimit) {
  UINT text = 0;
  UINT type = 0;
  DWORD size = 0;
  if (!FileExists(path)) {
    text = kTextFileMissing;
    type = MB_ICONWARNING;
  } else if (!GetFileInfo(path, &size, nullptr)) {
    text = kTextSizeUnknown;
    type = MB_ICONERROR;
  } else if (videoMode && size > sizeLimit) {
    text = kTextClipTooLarge;
    type = MB_ICONINFORMATION;
  } else if (ComposeMms(path)) {
    return TRUE;
  } else {
    text = kTextMmsFailed;
    type = MB_ICONERROR;
  }
  ShowMessageBox(resources, owner, text, kTextCaptionMms, type);
  return FALSE;
}
