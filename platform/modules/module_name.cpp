/*
 * Turns a module or program name into the host file that carries it, and a host file back into the
 * name the system reports. ModuleName_FindFile is the way in: it completes the name to a device
 * path with ModuleName_CePath, lets Path_ToHost map that, then checks and canonicalizes the
 * result. ModuleName_ForHostPath goes the other way. No state is kept between calls.
 */
#include "platform/modules/module_name.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "platform/base/utf.h"
#include "platform/device/device.h"

namespace pl {

namespace {

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool HasSeparator(std::u16string_view s) {
  for (WCHAR c : s)
    if (IsSeparator(c)) return true;
  return false;
}

// The canonical form of an existing host path; empty when it cannot be
// resolved.
std::string Canonical(const std::string& path) {
  // realpath allocates the result itself when given a null buffer, so it is released with free.
  std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

std::u16string_view ModuleName_FileName(std::u16string_view path) {
  size_t cut = path.size();
  while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
  return path.substr(cut);
}

// With ".dll" as default, "Pixolet" becomes "\Windows\Pixolet.dll", "Apps\x." becomes "\Apps\x"
// and "\a.b\c" becomes "\a.b\c.dll": only dots in the last component count.
std::u16string ModuleName_CePath(std::u16string_view name, std::u16string_view defaultExt) {
  std::u16string path;
  if (!HasSeparator(name)) {
    path = u"\\Windows\\";
  } else if (!IsSeparator(name.front())) {
    path = u"\\";  // the device has no current folder: paths start at the root
  }
  path += name;
  const std::u16string_view file = ModuleName_FileName(path);
  if (!file.empty() && file.back() == u'.') {
    path.pop_back();
  } else if (!file.empty() && file.find(u'.') == std::u16string_view::npos) {
    path += defaultExt;
  }
  return path;
}

DWORD ModuleName_FindFile(const WCHAR* name, std::u16string_view defaultExt, std::string* hostPath) {
  if (!name || !*name || !hostPath) return ERROR_INVALID_PARAMETER;
  const std::u16string cePath = ModuleName_CePath(name, defaultExt);
  HostPath hp;
  const DWORD mapped = Path_ToHost(cePath.c_str(), &hp);
  if (mapped != ERROR_SUCCESS) return mapped;
  // The root is refused before the host is asked about it, with the error that any folder gets
  // below.
  if (hp.isRoot) return ERROR_ACCESS_DENIED;
  struct stat st{};
  if (stat(hp.path.c_str(), &st) != 0) return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND;
  if (!S_ISREG(st.st_mode)) return ERROR_ACCESS_DENIED;
  *hostPath = Canonical(hp.path);
  // Canonical can still fail after stat succeeded, for instance when the file is removed in
  // between.
  return hostPath->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

std::u16string ModuleName_ForHostPath(const std::string& hostPath) {
  std::u16string ce = Path_FromHost(hostPath);
  return ce.empty() ? Utf8ToUtf16(hostPath) : ce;
}

}  // namespace pl
