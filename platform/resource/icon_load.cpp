// LoadIconW: an icon resource's image for the screen's standard icon size,
// made into an icon once and shared by every later call.
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icon_create.h"
#include "platform/kernel/kernel.h"
#include "platform/resource/icon_group.h"
#include "platform/resource/resource.h"
#include "platform/resource/resource_dir.h"

namespace pl {

namespace {

// Screens at least this wide show 32-pixel icons, narrower ones 16.
constexpr int kLargeIconScreenWidth = 240;
constexpr int kLargeIconSide = 32;
constexpr int kSmallIconSide = 16;

int StandardIconSide() {
  HDC screen = GetDC(nullptr);
  const int width = screen ? GetDeviceCaps(screen, HORZRES) : 0;
  if (screen) ReleaseDC(nullptr, screen);
  return width >= kLargeIconScreenWidth ? kLargeIconSide : kSmallIconSide;
}

struct SharedIcon {
  HICON icon = nullptr;
  std::vector<uint32_t> argb;  // what it was made from
};

// Icons made so far, by the address of their resource bytes and the image
// chosen. A module loaded later at the same address may hold another
// picture there, so a hit must also match the pixels.
struct IconCache {
  std::mutex lock;
  std::map<std::pair<const BYTE*, int>, SharedIcon> icons;
};

IconCache& Icons() {
  static IconCache* cache = new IconCache;  // never destroyed: icons live as long as the process
  return *cache;
}

}  // namespace

}  // namespace pl

HICON LoadIconW(HINSTANCE module, LPCWSTR name) {
  if (!module) {  // the system's icons: none on this device
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  const WORD id = pl::ResourceDir_Number(name);
  pl::ResourceBytes bytes;
  if (id == 0) {
    if (pl::ResourceDir_Of(module)) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (!pl::Resource_Get(module, pl::kResGroupIcon, id, &bytes)) return nullptr;
  pl::IconImage image;
  int index = 0;
  if (!pl::IconGroup_Pick(bytes.data, bytes.size, pl::StandardIconSide(), &image, &index)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  pl::IconCache& cache = pl::Icons();
  std::lock_guard<std::mutex> g(cache.lock);
  pl::SharedIcon& shared = cache.icons[{bytes.data, index}];
  if (shared.icon && shared.argb == image.argb) return shared.icon;
  // A replaced icon is kept alive: handles to it may still be in use.
  HICON icon = pl::Icon_Create(image.width, image.height, image.argb.data());
  if (!icon) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  shared.icon = icon;
  shared.argb = std::move(image.argb);
  return icon;
}
