#include "platform/device/device.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/base/utf.h"

namespace pl {

namespace fs = std::filesystem;

namespace {

std::string MakeRoot() {
  const char* env = std::getenv("DEVICE_ROOT");
  fs::path root = (env && *env) ? fs::path(env) : fs::path("./device");
  std::error_code ec;
  fs::create_directories(root, ec);
  // A device that was never used gets the folders every phone comes with.
  if (!fs::exists(root / std::string(kPrivateDirName), ec) && !fs::exists(root / "My Documents", ec)) {
    fs::create_directories(root / "My Documents" / "My Pictures", ec);
    fs::create_directories(root / "My Documents" / "My Videos", ec);
  }
  fs::path abs = fs::weakly_canonical(fs::absolute(root), ec);
  std::string s = abs.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string MakeWindowsDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Device_Root), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(info.dli_fname), ec);
    return p.parent_path().string();
  }
  return fs::current_path().string();
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool IsValidNameChar(WCHAR c) { return !Path_IsForbiddenNameChar(c) && c != u'*' && c != u'?'; }

// The entry of `dir` whose name equals `name` without case, or `name` itself.
std::string MatchEntry(const std::string& dir, const std::string& name) {
  struct stat st{};
  if (lstat((dir + "/" + name).c_str(), &st) == 0) return name;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  const std::u16string want = Utf8ToUtf16(name);
  std::string found = name;
  while (dirent* e = readdir(d)) {
    if (EqualsNoCase(Utf8ToUtf16(e->d_name), want)) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

std::vector<std::u16string_view> Path_Parts(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  size_t pos = 0;
  while (pos < path.size()) {
    while (pos < path.size() && IsSeparator(path[pos])) ++pos;
    size_t end = pos;
    while (end < path.size() && !IsSeparator(path[end])) ++end;
    const std::u16string_view part = path.substr(pos, end - pos);
    if (!part.empty() && part != u".") parts.push_back(part);
    pos = end;
  }
  return parts;
}

bool Path_IsForbiddenNameChar(WCHAR c) {
  return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|';
}

bool Path_IsInternalName(std::u16string_view name) {
  static const std::u16string kInternal[] = {Utf8ToUtf16(kPrivateDirName), u"registry.db", u"registry.db-wal",
                                             u"registry.db-shm", u"registry.db-journal"};
  for (const std::u16string& n : kInternal)
    if (EqualsNoCase(name, n)) return true;
  return false;
}

const std::string& Device_Root() {
  static const std::string root = MakeRoot();
  return root;
}

const std::string& Device_PrivateDir() {
  static const std::string dir = [] {
    std::string d = Device_Root() + "/" + std::string(kPrivateDirName);
    std::error_code ec;
    fs::create_directories(d, ec);
    return d;
  }();
  return dir;
}

const std::string& Device_WindowsDir() {
  static const std::string dir = MakeWindowsDir();
  return dir;
}

DWORD Path_ToHost(const WCHAR* cePath, HostPath* out) {
  if (!cePath || !out) return ERROR_INVALID_PARAMETER;
  const std::u16string_view path(cePath);
  if (path.empty()) return ERROR_PATH_NOT_FOUND;
  if (path.size() >= MAX_PATH) return ERROR_FILENAME_EXCED_RANGE;

  const std::vector<std::u16string_view> parts = Path_Parts(path);

  *out = HostPath{};
  std::string host = Device_Root();
  size_t first = 0;
  if (!parts.empty() && EqualsNoCase(parts[0], u"Windows")) {
    host = Device_WindowsDir();
    out->readOnly = true;
    first = 1;
  }
  bool existing = true;  // every component so far names something that exists
  for (size_t i = first; i < parts.size(); ++i) {
    const std::u16string_view part = parts[i];
    if (part == u"..") return ERROR_ACCESS_DENIED;
    for (WCHAR c : part)
      if (!IsValidNameChar(c)) return ERROR_INVALID_NAME;
    std::string name = Utf16ToUtf8(part);
    if (!out->readOnly && i == 0 && Path_IsInternalName(part)) return ERROR_ACCESS_DENIED;
    if (existing) name = MatchEntry(host, name);
    host += "/" + name;
    if (existing) {
      struct stat st{};
      if (lstat(host.c_str(), &st) != 0) {
        existing = false;
      } else if (S_ISLNK(st.st_mode)) {
        return ERROR_ACCESS_DENIED;
      }
    }
  }
  out->isRoot = (parts.size() == first) && !out->readOnly;
  out->path = host;
  return ERROR_SUCCESS;
}

std::u16string Path_FromHost(std::string_view hostPath) {
  std::error_code ec;
  std::string abs = fs::weakly_canonical(fs::absolute(fs::path(hostPath)), ec).string();
  auto under = [&](const std::string& base, std::u16string prefix) -> std::u16string {
    if (abs == base) return prefix.empty() ? u"\\" : prefix;
    if (abs.size() > base.size() && abs.compare(0, base.size(), base) == 0 && abs[base.size()] == '/') {
      std::u16string rest = Utf8ToUtf16(std::string_view(abs).substr(base.size()));
      for (auto& c : rest)
        if (c == u'/') c = u'\\';
      return prefix + rest;
    }
    return {};
  };
  std::u16string r = under(Device_WindowsDir(), u"\\Windows");
  if (!r.empty()) return r;
  return under(Device_Root(), u"");
}

}  // namespace pl
