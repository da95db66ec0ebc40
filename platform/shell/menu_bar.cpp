// Menu bars: a window in the soft-key rows at the bottom of the screen,
// owned by the window whose commands it carries, which draws the labels of
// its menu's first two items. Its records live in one table of the process
// (menu bars of several threads may exist at once).
#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/controls/controls.h"
#include "platform/kernel/kernel.h"
#include "platform/resource/menu_model.h"
#include "platform/resource/resource.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

constexpr WCHAR kBarClass[] = u"SoftKeyBar";
constexpr int kSoftKeyCount = 2;
constexpr int kLabelMargin = 4;

struct BarRecord {
  HWND owner = nullptr;
  HMENU menu = nullptr;  // NULL for an empty bar
  std::unordered_map<UINT, WORD> overrides;  // key -> SHMBOF_ bits
  uint64_t serial = 0;                       // newer bars have larger ones
};

struct BarTable {
  std::mutex lock;
  std::unordered_map<HWND, BarRecord> bars;
  uint64_t nextSerial = 1;
};

BarTable& Bars() {
  static auto* table = new BarTable;  // lives as long as the process
  return *table;
}

bool BarRecordOf(HWND bar, BarRecord* out) {
  BarTable& t = Bars();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.bars.find(bar);
  if (it == t.bars.end()) return false;
  *out = it->second;
  return true;
}

void DrawSoftKey(HDC hdc, const RECT& client, int index, const MenuItemView& item) {
  const ShellLayout l = Shell_Layout();
  RECT r = client;
  r.left += kLabelMargin;
  r.right -= kLabelMargin;
  const UINT align = index == 0 ? DT_LEFT : DT_RIGHT;
  const bool grayed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
  Draw_Text(hdc, Menu_Label(item.text), r, align | DT_VCENTER | DT_SINGLELINE, grayed ? kBarGrayText : kBarText,
            Shell_Font(l.textPixels, true));
}

void PaintBar(HWND bar) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(bar, &ps);
  BarRecord rec;
  // Only the bar of the window in front is drawn; the others lie under it.
  if (hdc && BarRecordOf(bar, &rec) && Shell_Root(rec.owner) == GetForegroundWindow()) {
    RECT client;
    GetClientRect(bar, &client);
    Draw_Fill(hdc, client, kBarBack);
    std::vector<MenuItemView> items;
    if (rec.menu && Menu_Items(rec.menu, &items))
      for (int i = 0; i < kSoftKeyCount && i < static_cast<int>(items.size()); ++i)
        DrawSoftKey(hdc, client, i, items[static_cast<size_t>(i)]);
  }
  EndPaint(bar, &ps);
}

LRESULT OverrideKey(HWND bar, WPARAM key, LPARAM lParam) {
  BarTable& t = Bars();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.bars.find(bar);
  if (it == t.bars.end()) return FALSE;
  const WORD mask = LOWORD(lParam);
  const WORD value = HIWORD(lParam);
  WORD& bits = it->second.overrides[static_cast<UINT>(key)];
  bits = static_cast<WORD>((bits & ~mask) | (value & mask));
  return TRUE;
}

void ForgetBar(HWND bar) {
  HMENU menu = nullptr;
  {
    BarTable& t = Bars();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.bars.find(bar);
    if (it == t.bars.end()) return;
    menu = it->second.menu;
    t.bars.erase(it);
  }
  if (menu) DestroyMenu(menu);
}

LRESULT CALLBACK BarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: PaintBar(hwnd); return 0;
    case WM_ERASEBKGND: return TRUE;  // the paint fills the whole bar
    case SHCMBM_OVERRIDEKEY: return OverrideKey(hwnd, wParam, lParam);
    case SHCMBM_GETMENU: {
      BarRecord rec;
      return BarRecordOf(hwnd, &rec) ? reinterpret_cast<LRESULT>(rec.menu) : 0;
    }
    case WM_DESTROY: ForgetBar(hwnd); return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

bool RegisterBarClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = BarProc;
    wc.lpszClassName = kBarClass;
    return RegisterClassW(&wc) != 0;
  }();
  return registered;
}

HWND CreateBar(HWND parent, HMENU menu) {
  if (!RegisterBarClass()) return nullptr;
  const ShellLayout l = Shell_Layout();
  const RECT& r = l.softKeys;
  // Never activated: keys reach it through its owner (Shell_RouteKey).
  HWND bar = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kBarClass, u"", WS_POPUP, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, Shell_Root(parent), nullptr, nullptr, nullptr);
  if (!bar) return nullptr;
  {
    BarTable& t = Bars();
    std::lock_guard<std::mutex> g(t.lock);
    t.bars[bar] = BarRecord{Shell_Root(parent), menu, {}, t.nextSerial++};
  }
  Shell_Subclass(Shell_Root(parent));
  ShowWindow(bar, SW_SHOWNA);
  Shell_RefreshBars();
  return bar;
}

// Checks that a menu can serve as a soft-key bar: at most two items.
bool FitsBar(HMENU menu) {
  std::vector<MenuItemView> items;
  return Menu_Items(menu, &items) && items.size() <= kSoftKeyCount;
}

}  // namespace

HWND MenuBar_CreateFromMenu(HWND parent, HMENU menu) {
  if (!IsWindow(parent) || (menu && !FitsBar(menu))) {
    if (menu) DestroyMenu(menu);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HWND bar = CreateBar(parent, menu);
  if (!bar && menu) DestroyMenu(menu);
  return bar;
}

HWND MenuBar_Of(HWND root) {
  BarTable& t = Bars();
  std::lock_guard<std::mutex> g(t.lock);
  HWND best = nullptr;
  uint64_t bestSerial = 0;
  for (const auto& [bar, rec] : t.bars)
    if (rec.owner == root && rec.serial > bestSerial) best = bar, bestSerial = rec.serial;
  return best;
}

// Answers the SHMBOF_ bits set for `key` on `bar`.
WORD MenuBar_Overrides(HWND bar, UINT key) {
  BarRecord rec;
  if (!BarRecordOf(bar, &rec)) return 0;
  auto it = rec.overrides.find(key);
  return it == rec.overrides.end() ? 0 : it->second;
}

// Works soft key `index` of `bar`: a command goes to the owner, a popup
// opens.
void MenuBar_PressSoftKey(HWND bar, int index) {
  BarRecord rec;
  std::vector<MenuItemView> items;
  if (!BarRecordOf(bar, &rec) || !rec.menu || !Menu_Items(rec.menu, &items)) return;
  if (index < 0 || index >= static_cast<int>(items.size())) return;
  const MenuItemView& item = items[static_cast<size_t>(index)];
  if (item.flags & (MF_GRAYED | MF_DISABLED | MF_SEPARATOR)) return;
  UINT command = item.id;
  if (item.flags & MF_POPUP) {
    if (!item.submenu) return;
    command = PopupMenu_Track(rec.owner, item.submenu, index);
  }
  if (command) PostMessageW(rec.owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

}  // namespace pl

using namespace pl;

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
  if (!info || info->cbSize != sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  info->hwndMB = nullptr;
  InitCommonControls();  // the controls of the parent route their keys to the bar
  HMENU menu = nullptr;
  if (info->dwFlags & SHCMBF_HMENU) {
    menu = LoadMenuW(info->shidi, MAKEINTRESOURCEW(info->nToolBarId));
    if (!menu) return FALSE;
  } else if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
    SetLastError(ERROR_NOT_SUPPORTED);  // toolbar resources: the phone's programs use menus
    return FALSE;
  }
  HWND bar = MenuBar_CreateFromMenu(info->hwndParent, menu);
  if (!bar) return FALSE;
  if (info->dwFlags & SHCMBF_HIDDEN) ShowWindow(bar, SW_HIDE);
  info->hwndMB = bar;
  return TRUE;
}
