// Popup menus of the soft keys: a stack of open levels, each a window above
// the soft-key rows, run by a loop of their own that takes every key of the
// thread. The windows are never activated, so the owner stays the window in
// front while its menu is open.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/resource/menu_model.h"
#include "platform/resource/resource.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

constexpr WCHAR kPopupClass[] = u"SoftKeyMenu";
constexpr int kFrame = 1;
constexpr int kSeparatorDivisor = 3;  // a separator is this much lower than an item
constexpr int kMaxNumberedItems = 9;
constexpr int kScreenMargin = 2;

// One open menu. Each is held by unique_ptr in Tracker's stack, so its address stays put when the
// stack grows; the window keeps that address in GWL_USERDATA for painting. A highlight of -1 means
// no row is lit.
struct Level {
  HMENU menu = nullptr;
  HWND wnd = nullptr;
  int highlight = -1;
  std::vector<MenuItemView> items;
};

bool Selectable(const MenuItemView& item) { return !(item.flags & MF_SEPARATOR); }
bool Usable(const MenuItemView& item) { return !(item.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// Painting, measuring and placing all take heights from here, so they agree. With a rowHeight of
// 20 an item takes 20 pixels and a separator 20 / 3 = 6.
int RowHeight(const MenuItemView& item) {
  const int row = Shell_Layout().rowHeight;
  return (item.flags & MF_SEPARATOR) ? row / kSeparatorDivisor : row;
}

// The item's rectangle in the level's client coordinates.
RECT RowRect(const Level& level, size_t index, int width) {
  int y = kFrame;
  for (size_t i = 0; i < index; ++i) y += RowHeight(level.items[i]);
  return RECT{kFrame, y, width - kFrame, y + RowHeight(level.items[index])};
}

// The number shown before item `index` (1-9), 0 for none.
int NumberOf(const Level& level, size_t index) {
  int n = 0;
  for (size_t i = 0; i <= index; ++i)
    if (Selectable(level.items[i])) ++n;
  return Selectable(level.items[index]) && n <= kMaxNumberedItems ? n : 0;
}

void PaintMark(HDC hdc, const RECT& column, const MenuItemView& item, COLORREF ink) {
  if (!(item.flags & MF_CHECKED)) return;
  const int side = (column.bottom - column.top) / 3;
  const int cx = (column.left + column.right) / 2, cy = (column.top + column.bottom) / 2;
  // The far edges are the near edges plus side, not the centre plus half, so an odd side keeps its
  // full size: side 7 runs from cx - 3 to cx + 4. A radio mark is filled, a plain check only
  // outlined.
  const RECT mark{cx - side / 2, cy - side / 2, cx - side / 2 + side, cy - side / 2 + side};
  if (item.flags & MFT_RADIOCHECK)
    Draw_Fill(hdc, mark, ink);
  else
    Draw_Frame(hdc, mark, ink, std::max(1, side / 4));
}

void PaintRow(HDC hdc, const Level& level, size_t i, int width) {
  const ShellLayout l = Shell_Layout();
  const MenuItemView& item = level.items[i];
  const RECT row = RowRect(level, i, width);
  if (item.flags & MF_SEPARATOR) {
    const int mid = (row.top + row.bottom) / 2;
    Draw_Fill(hdc, RECT{row.left + 2, mid, row.right - 2, mid + 1}, kFrameColor);
    return;
  }
  const bool lit = static_cast<int>(i) == level.highlight;
  if (lit) Draw_Fill(hdc, row, kHighlightBack);
  const COLORREF ink = lit ? kHighlightText : Usable(item) ? kInkText : kGrayText;
  HFONT font = Shell_Font(l.textPixels, false);
  const int column = l.rowHeight;
  const UINT line = DT_VCENTER | DT_SINGLELINE;
  if (const int n = NumberOf(level, i)) {
    const WCHAR digit[2] = {static_cast<WCHAR>(u'0' + n), 0};
    Draw_Text(hdc, digit, RECT{row.left, row.top, row.left + column, row.bottom}, DT_CENTER | line, ink, font);
  }
  PaintMark(hdc, RECT{row.left + column, row.top, row.left + column + column / 2, row.bottom}, item, ink);
  // The row splits into one rowHeight for the number, half for the mark, then the text, with half
  // left free at the right. Together that is the 2 * rowHeight LevelSize adds to the widest label;
  // change both together.
  RECT text{row.left + column + column / 2, row.top, row.right - column / 2, row.bottom};
  Draw_Text(hdc, Menu_Label(item.text), text, DT_LEFT | line, ink, font);
  if (item.flags & MF_POPUP) Draw_Text(hdc, u">", text, DT_RIGHT | line, ink, font);
}

void PaintLevel(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC hdc = BeginPaint(hwnd, &ps);
  // Zero before Open has stored the level and again once CloseTop starts to destroy the window;
  // such a paint draws nothing, but BeginPaint and EndPaint still validate the window.
  const auto* level = reinterpret_cast<const Level*>(GetWindowLongW(hwnd, GWL_USERDATA));
  if (hdc && level) {
    RECT client;
    GetClientRect(hwnd, &client);
    Draw_Fill(hdc, client, kPaperBack);
    Draw_Frame(hdc, client, kFrameColor, kFrame);
    for (size_t i = 0; i < level->items.size(); ++i) PaintRow(hdc, *level, i, client.right);
  }
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PaintLevel(hwnd);
    return 0;
  }
  if (message == WM_ERASEBKGND) return TRUE;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterPopupClass() {
  // The static initializer registers the class once, on the first call; later calls get the same
  // answer, even a failure.
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PopupProc;
    wc.lpszClassName = kPopupClass;
    return RegisterClassW(&wc) != 0;
  }();
  return registered;
}

// Measures before the window exists, hence the screen DC, with the font PaintRow uses. The height
// is the rows plus the frame at top and bottom: with a rowHeight of 20, item, separator, item give
// 2 + 20 + 6 + 20 = 48.
SIZE LevelSize(const Level& level) {
  const ShellLayout l = Shell_Layout();
  HDC screen = GetDC(nullptr);
  HGDIOBJ old = SelectObject(screen, Shell_Font(l.textPixels, false));
  int textWidth = 0, height = 2 * kFrame;
  for (const MenuItemView& item : level.items) {
    const std::u16string label = Menu_Label(item.text);
    SIZE s{0, 0};
    if (!label.empty()) GetTextExtentPoint32W(screen, label.data(), static_cast<int>(label.size()), &s);
    textWidth = std::max<int>(textWidth, s.cx);
    height += RowHeight(item);
  }
  if (old) SelectObject(screen, old);
  ReleaseDC(nullptr, screen);
  const int screenWidth = l.screen.right - l.screen.left;
  // At least half the screen, at most the screen less a margin on each side. On a 240 pixel screen
  // with rows of 20, a 60 pixel label needs 60 + 40 + 2 = 102 and gets 120.
  const int width = std::clamp(textWidth + 2 * l.rowHeight + 2 * kFrame, screenWidth / 2, screenWidth - 2 * kScreenMargin);
  return SIZE{width, std::min<LONG>(height, l.work.bottom - l.work.top)};
}

// Where a level opens: the first above its soft key, each nested one a
// row to the right of and half a row above the level it opens from.
POINT LevelOrigin(const std::vector<std::unique_ptr<Level>>& stack, SIZE size, int softKey) {
  const ShellLayout l = Shell_Layout();
  POINT p{softKey == 0 ? l.screen.left : l.screen.right - size.cx, l.softKeys.top - size.cy};
  if (!stack.empty()) {
    RECT parent;
    GetWindowRect(stack.back()->wnd, &parent);
    // With rows of 20, a parent at left 0 and bottom 300 puts the new level's left at 20 and its
    // bottom at 290, before the clamps pull it back on screen.
    p = POINT{parent.left + l.rowHeight, parent.bottom - l.rowHeight / 2 - size.cy};
  }
  p.x = std::clamp<LONG>(p.x, l.screen.left, l.screen.right - size.cx);
  p.y = std::clamp<LONG>(p.y, l.work.top, l.softKeys.top - size.cy);
  return p;
}

// Grayed items can be highlighted but not activated; a menu of separators alone leaves -1, which
// Activate ignores.
void FirstSelectable(Level* level) {
  level->highlight = -1;
  for (size_t i = 0; i < level->items.size(); ++i)
    if (Selectable(level->items[i])) {
      level->highlight = static_cast<int>(i);
      return;
    }
}

// One run of a menu, from opening to choice. Run feeds keys to Key, which moves the highlight,
// pushes a level through Activate and Open, or pops one through CloseTop. The run ends when the
// stack is empty or m_done is set; the destructor closes whatever is still open.
class Tracker {
 public:
  Tracker(HWND owner, int softKey) : m_owner(owner), m_softKey(softKey), m_front(GetForegroundWindow()) {}
  ~Tracker() {
    while (!m_stack.empty()) CloseTop();
  }
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  // Returns the chosen command, or 0 when the menu is dismissed, cannot open, or the owner goes
  // away or loses the front. Those last two are tested before each message is fetched.
  UINT Run(HMENU popup) {
    if (!Open(popup, 0)) return 0;
    while (!m_stack.empty() && !m_done) {
      if (!IsWindow(m_owner) || GetForegroundWindow() != m_front) break;
      MSG msg;
      if (!GetMessageW(&msg, nullptr, 0, 0)) {
        // GetMessageW has already taken the quit message off the queue, so it is posted again with
        // its exit code.
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
        break;
      }
      if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST) {
        // Keys belong to the menu, never to the windows behind. The back
        // key acts on its release, so that no half of it reaches the owner.
        const UINT vk = static_cast<UINT>(msg.wParam);
        if (msg.message == WM_KEYDOWN && vk != VK_TBACK) Key(vk);
        if (msg.message == WM_KEYUP && vk == VK_TBACK) CloseTop();
        continue;
      }
      DispatchMessageW(&msg);
    }
    return m_chosen;
  }

 private:
  bool Open(HMENU menu, int position) {
    if (!RegisterPopupClass()) return false;
    // Sent before Menu_Items reads the menu, so that changes the owner makes in reply, such as
    // graying an item, show in this level.
    SendMessageW(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(position, FALSE));
    auto level = std::make_unique<Level>();
    level->menu = menu;
    if (!Menu_Items(menu, &level->items) || level->items.empty()) return false;
    FirstSelectable(level.get());
    const SIZE size = LevelSize(*level);
    const POINT at = LevelOrigin(m_stack, size, m_softKey);
    level->wnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPopupClass, u"", WS_POPUP,
                                 at.x, at.y, size.cx, size.cy, Shell_Root(m_owner), nullptr, nullptr, nullptr);
    if (!level->wnd) return false;
    SetWindowLongW(level->wnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(level.get()));
    ShowWindow(level->wnd, SW_SHOWNA);
    m_stack.push_back(std::move(level));
    return true;
  }

  // Needs a non-empty stack. The rectangle is read while the window still exists, and the window's
  // pointer is cleared before pop_back frees the level.
  void CloseTop() {
    HWND wnd = m_stack.back()->wnd;
    RECT covered;
    GetWindowRect(wnd, &covered);
    SetWindowLongW(wnd, GWL_USERDATA, 0);
    DestroyWindow(wnd);
    m_stack.pop_back();
    // What the level covered is drawn again by the windows under it.
    Shell_InvalidateTree(Shell_Root(m_owner), &covered);
    for (const auto& level : m_stack) InvalidateRect(level->wnd, nullptr, FALSE);
  }

  void Move(int step) {
    Level& level = *m_stack.back();
    const int count = static_cast<int>(level.items.size());
    for (int i = 1; i <= count; ++i) {
      // Wraps both ways, since % keeps the sign in C++: from row 0 of 4 going up, (-1 % 4 + 4) % 4
      // = 3. The last try is the starting row itself, so a sole selectable item keeps the
      // highlight.
      const int next = ((level.highlight + step * i) % count + count) % count;
      if (Selectable(level.items[static_cast<size_t>(next)])) {
        level.highlight = next;
        break;
      }
    }
    InvalidateRect(level.wnd, nullptr, FALSE);
  }

  // With commandsToo false, as for the right key, only a submenu opens and a command is left
  // alone.
  void Activate(bool commandsToo) {
    Level& level = *m_stack.back();
    if (level.highlight < 0) return;
    const MenuItemView item = level.items[static_cast<size_t>(level.highlight)];
    if (!Usable(item)) return;
    if (item.flags & MF_POPUP) {
      if (item.submenu) Open(item.submenu, level.highlight);
    } else if (commandsToo) {
      m_chosen = item.id;
      m_done = true;
    }
  }

  // A number with no item does nothing. A grayed item takes the highlight, but Activate then
  // refuses it.
  void ChooseNumber(int n) {
    Level& level = *m_stack.back();
    for (size_t i = 0; i < level.items.size(); ++i)
      if (NumberOf(level, i) == n) {
        level.highlight = static_cast<int>(i);
        InvalidateRect(level.wnd, nullptr, FALSE);
        Activate(true);
        return;
      }
  }

  void Key(UINT vk) {
    const UINT ownKey = m_softKey == 0 ? VK_TSOFT1 : VK_TSOFT2;
    if (vk == VK_UP) Move(-1);
    else if (vk == VK_DOWN) Move(1);
    else if (vk == VK_RETURN) Activate(true);
    else if (vk == VK_RIGHT) Activate(false);
    else if (vk >= '1' && vk <= '9') ChooseNumber(static_cast<int>(vk - '0'));
    else if (vk == VK_LEFT) CloseTop();
    else if (vk == ownKey) m_done = true;
  }

  HWND m_owner;
  int m_softKey;
  // The window in front when the run began. The levels never activate, so a different one means
  // the user has gone elsewhere.
  HWND m_front;
  std::vector<std::unique_ptr<Level>> m_stack;
  UINT m_chosen = 0;
  bool m_done = false;
};

}  // namespace

UINT PopupMenu_Track(HWND owner, HMENU popup, int softKey) {
  Tracker tracker(owner, softKey);
  return tracker.Run(popup);
}

}  // namespace pl
