// Image lists: each image an icon of the list's own, made from the icon
// that was added, scaled to the list's size with its mask kept. The mask is
// recovered by drawing the icon on two backgrounds: a pixel the icon covers
// comes out the same on both.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/gdi/icon_create.h"
#include "platform/kernel/kernel.h"

// Holds icons at one fixed size and draws them by index, with a process-wide table telling which
// handles are live lists. Adding and replacing both go through ImageList_ReplaceIcon, which has
// CopyIcon render the source twice and build an icon the list owns, so the caller's icon is not
// kept. Except for creation, the public calls look the handle up in the table before they touch
// the list. ImageList_Destroy takes the handle out of the table first and then frees the icons and
// the list.
struct PlImageList {
  int cx = 0;
  int cy = 0;
  UINT flags = 0;
  std::vector<HICON> images;  // the list's own copies
};

namespace pl {

namespace {

constexpr int kMaxImageSide = 256;
constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr COLORREF kFirstBackground = RGB(0, 0, 0);
constexpr COLORREF kSecondBackground = RGB(255, 255, 255);

struct ListTable {
  std::mutex lock;
  std::unordered_set<HIMAGELIST> lists;
};

// Never destroyed, so a call made while the process is shutting down still finds a usable lock and
// set.
ListTable& Lists() {
  static auto* table = new ListTable;  // lives as long as the process
  return *table;
}

// Compares the pointer value without following it, so a handle that was already destroyed can be
// tested.
bool Known(HIMAGELIST list) {
  ListTable& t = Lists();
  std::lock_guard<std::mutex> g(t.lock);
  return list && t.lists.count(list) > 0;
}

// Draws `icon` at cx x cy on `background`; 0x00RRGGBB pixels, top row first.
bool Render(HICON icon, int cx, int cy, COLORREF background, std::vector<uint32_t>* out) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = cx;
  info.bmiHeader.biHeight = -cy;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  // Any of the three may have failed; the cleanup at the end tests each handle on its own, so
  // nothing leaks on a partial failure.
  bool ok = dc && bitmap && bits;
  if (ok) {
    HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, cx, cy};
    HBRUSH brush = CreateSolidBrush(background);
    FillRect(dc, &all, brush);
    DeleteObject(brush);
    ok = DrawIconEx(dc, 0, 0, icon, cx, cy, 0, nullptr, DI_NORMAL) != FALSE;
    out->resize(static_cast<size_t>(cx) * static_cast<size_t>(cy));
    // The pixels belong to the DIB section and vanish with it, so they are copied out before the
    // bitmap is deleted.
    std::memcpy(out->data(), bits, out->size() * sizeof(uint32_t));
    // A bitmap still selected into a DC can't be deleted, so the old one goes back first.
    SelectObject(dc, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (dc) DeleteDC(dc);
  return ok;
}

HICON CopyIcon(HICON icon, int cx, int cy) {
  std::vector<uint32_t> onFirst, onSecond;
  if (!Render(icon, cx, cy, kFirstBackground, &onFirst) || !Render(icon, cx, cy, kSecondBackground, &onSecond))
    return nullptr;
  std::vector<uint32_t> argb(onFirst.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    // The top byte of a 32-bit BI_RGB pixel carries no colour, and a difference there must not
    // count as transparency.
    const uint32_t a = onFirst[i] & kRgbMask, b = onSecond[i] & kRgbMask;
    // A red pixel is 0x00FF0000 on both backgrounds and becomes 0xFFFF0000. An uncovered one is
    // 0x000000 on black and 0xFFFFFF on white, so it becomes 0. A partly transparent pixel also
    // differs and ends up fully transparent.
    argb[i] = a == b ? (a | kOpaque) : 0;
  }
  return Icon_Create(cx, cy, argb.data());
}

}  // namespace

}  // namespace pl

using namespace pl;

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int) {
  InitCommonControls();
  if (cx <= 0 || cy <= 0 || cx > kMaxImageSide || cy > kMaxImageSide) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* list = new PlImageList;
  list->cx = cx;
  list->cy = cy;
  list->flags = flags;
  // The initial count only reserves space; the clamp keeps a negative or huge value from turning
  // into an enormous allocation. The list still starts empty and can grow past it.
  list->images.reserve(static_cast<size_t>(std::clamp(initial, 0, kMaxImageSide)));
  ListTable& t = Lists();
  std::lock_guard<std::mutex> g(t.lock);
  t.lists.insert(list);
  return list;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  {
    ListTable& t = Lists();
    std::lock_guard<std::mutex> g(t.lock);
    // Lookup and removal are one step under the lock, so of two calls with the same handle just
    // one goes on to free it.
    if (!list || !t.lists.erase(list)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
  }
  for (HICON icon : list->images) DestroyIcon(icon);
  delete list;
  return TRUE;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  if (!Known(list) || !icon || index < -1 || index >= static_cast<int>(list->images.size())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  // Made before the old image is touched, so a failed copy leaves the list as it was.
  HICON copy = CopyIcon(icon, list->cx, list->cy);
  if (!copy) return -1;
  if (index == -1) {
    list->images.push_back(copy);
    return static_cast<int>(list->images.size()) - 1;
  }
  DestroyIcon(list->images[static_cast<size_t>(index)]);
  list->images[static_cast<size_t>(index)] = copy;
  return index;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) { return ImageList_ReplaceIcon(list, -1, icon); }

int ImageList_GetImageCount(HIMAGELIST list) { return Known(list) ? static_cast<int>(list->images.size()) : 0; }

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
  // On failure the outputs are left alone; RowHeight in the list view relies on this by starting
  // from zeros.
  if (!Known(list) || !cx || !cy) return FALSE;
  *cx = list->cx;
  *cy = list->cy;
  return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC hdc, int x, int y, UINT) {
  if (!Known(list) || index < 0 || index >= static_cast<int>(list->images.size())) return FALSE;
  return DrawIconEx(hdc, x, y, list->images[static_cast<size_t>(index)], list->cx, list->cy, 0, nullptr, DI_NORMAL);
}
