// The device manager's search over the device's drivers. The only driver
// that can be found is the camera, while it is plugged in; a search takes
// a snapshot of the matches when it starts.
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/base/utf.h"
#include "platform/dshow/camera/camera_driver.h"
#include "platform/dshow/device_manager.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/kernel.h"

namespace pl {

namespace {

// The views don't own their text: the strings behind them must outlive any search that holds a
// copy of the entry.
struct DeviceEntry {
  HANDLE device;
  std::u16string_view legacyName;
  std::u16string_view key;
  std::u16string_view name;
  std::u16string_view bus;
  GUID deviceClass;
};

// An opaque value that is never a kernel handle of the process.
HANDLE CameraDeviceValue() { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xCA100001u)); }

// State behind a search handle: `next` is the index of the match to hand out next, and `lock`
// guards it between threads that share the handle.
struct DeviceSearch : KernelObject {
  std::mutex lock;
  std::vector<DeviceEntry> matches;
  size_t next = 0;
};

std::vector<DeviceEntry> InstalledDevices() {
  std::vector<DeviceEntry> devices;
  if (Camera_ReadSettings().present)
    devices.push_back({CameraDeviceValue(), kCameraLegacyName, kCameraDeviceKey, kCameraDeviceName, u"",
                       DEVCLASS_CAMERA_GUID});
  return devices;
}

// '*' matches any run of characters; the rest without case.
bool PatternMatch(std::u16string_view name, std::u16string_view pattern) {
  // An exhausted pattern matches only an exhausted name, so a pattern without '*' has to cover the
  // whole name.
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    // The skip may reach the full length, so '*' can also take everything left: with "CAM*" and
    // "CAM1:", the rest "1:" matches at skip 2.
    for (size_t skip = 0; skip <= name.size(); ++skip)
      if (PatternMatch(name.substr(skip), pattern.substr(1))) return true;
    return false;
  }
  return !name.empty() && FoldCase(name[0]) == FoldCase(pattern[0]) && PatternMatch(name.substr(1), pattern.substr(1));
}

// The search type decides how `param` is read: as a zero-terminated string for the name searches,
// as a GUID for the class search.
bool Matches(const DeviceEntry& d, DeviceSearchType type, LPCVOID param) {
  switch (type) {
    case DeviceSearchByLegacyName:
      return PatternMatch(d.legacyName, static_cast<const WCHAR*>(param));
    case DeviceSearchByDeviceName:
      return PatternMatch(d.name, static_cast<const WCHAR*>(param));
    case DeviceSearchByBusName:
      // Without the test for an empty bus, the pattern "*" would match a device that has none.
      return !d.bus.empty() && PatternMatch(d.bus, static_cast<const WCHAR*>(param));
    case DeviceSearchByGuid:
      return IsEqualGUID(d.deviceClass, *static_cast<const GUID*>(param));
    default:
      return false;  // no device of this one has a parent bus
  }
}

void CopyText(std::u16string_view text, WCHAR* out, size_t chars) {
  // One place is kept for the terminator, so `chars` must be at least 1; with 4, "Camera" is cut
  // to "Cam".
  const size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
  for (size_t i = 0; i < n; ++i) out[i] = text[i];
  out[n] = 0;
}

void Fill(const DeviceEntry& d, PDEVMGR_DEVICE_INFORMATION info) {
  info->hDevice = d.device;
  info->hParentDevice = nullptr;
  CopyText(d.legacyName, info->szLegacyName, DEVMGR_LEGACY_NAME_CHARS);
  CopyText(d.key, info->szDeviceKey, MAX_PATH);
  CopyText(d.name, info->szDeviceName, MAX_PATH);
  CopyText(d.bus, info->szBusName, MAX_PATH);
}

// The caller has to fill in dwSize before either search function will write to the record.
bool ValidRecord(PDEVMGR_DEVICE_INFORMATION info) { return info && info->dwSize == sizeof(*info); }

}  // namespace

}  // namespace pl

HANDLE FindFirstDevice(DeviceSearchType searchType, LPCVOID searchParam, PDEVMGR_DEVICE_INFORMATION info) {
  if (!searchParam || !pl::ValidRecord(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto search = std::make_shared<pl::DeviceSearch>();
  for (const pl::DeviceEntry& d : pl::InstalledDevices())
    if (pl::Matches(d, searchType, searchParam)) search->matches.push_back(d);
  if (search->matches.empty()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return INVALID_HANDLE_VALUE;
  }
  pl::Fill(search->matches[0], info);
  // Match 0 has just been returned, so FindNextDevice goes on from 1. No lock is needed, as the
  // search has no handle yet.
  search->next = 1;
  return pl::Handle_Insert(std::move(search));
}

BOOL FindNextDevice(HANDLE search, PDEVMGR_DEVICE_INFORMATION info) {
  const auto s = pl::Handle_Get<pl::DeviceSearch>(search);
  if (!s) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!pl::ValidRecord(info)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Held over both the range check and the increment, so two threads on one handle can't receive
  // the same match. At the end `next` stays put, and further calls fail the same way.
  std::lock_guard<std::mutex> g(s->lock);
  if (s->next >= s->matches.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  pl::Fill(s->matches[s->next++], info);
  return TRUE;
}
