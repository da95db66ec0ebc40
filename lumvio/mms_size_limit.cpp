/*
 * Finds the default centre's name in the registry, builds that centre's own key from it, reads the
 * send size there and caps it with the program's own setting. Nothing is cached, so each call
 * reads the values afresh.
 */
#include "lumvio/mms_size_limit.h"

#include "Pixolet/framework/plat_string.h"
#include "Pixolet/session/reg_read_string.h"
#include "lumvio/registry_helpers.h"
#include "lumvio/settings.h"

namespace {

constexpr WCHAR kCentreListKey[] = u"\\Software\\Morvane\\MorVane MMS UA\\Config\\mm1";
constexpr WCHAR kCentreKeyFormat[] = u"\\Software\\Morvane\\MorVane MMS UA\\Config\\mm1\\MMSCSetting\\%s\\";
constexpr DWORD kDefaultWapType = 1;  // WAP 2
constexpr DWORD kDefaultCentreBytes = 307200;
constexpr DWORD kDefaultMmsVideoBytes = 102400;

// The largest message the current MMS centre accepts; 0 without one.
DWORD CentreSizeLimit() {
  WCHAR centre[kRegStringChars];
  // An empty name counts as no centre, like a failed read.
  if (!Reg_ReadString(HKEY_LOCAL_MACHINE, kCentreListKey, u"DefaultSetting", centre) || !centre[0]) return 0;
  WCHAR key[2 * kRegStringChars];
  if (Plat_SWPrintf(key, sizeof key / sizeof key[0], kCentreKeyFormat, centre) < 0) return 0;
  DWORD wapType = kDefaultWapType;
  if (!RegReadDword(HKEY_LOCAL_MACHINE, key, u"WAPType", &wapType)) wapType = kDefaultWapType;
  DWORD bytes = kDefaultCentreBytes;
  // Any non-zero type, the default included, selects the WAP2 value.
  if (!RegReadDword(HKEY_LOCAL_MACHINE, key, wapType ? u"WAP2SendDefaultSize" : u"WAP1SendDefaultSize", &bytes))
    bytes = kDefaultCentreBytes;
  return bytes;
}

}  // namespace

BOOL GetMmsSizeLimit(DWORD* limit) {
  if (!limit) return TRUE;
  const DWORD centre = CentreSizeLimit();
  DWORD own = kDefaultMmsVideoBytes;
  // With a centre named but neither size stored, 102400 wins over 307200; a centre result of 0
  // makes the limit 0 whatever is set here.
  if (!GetIniValueDW(u"mms video size", &own)) own = kDefaultMmsVideoBytes;
  *limit = centre < own ? centre : own;
  return TRUE;
}
