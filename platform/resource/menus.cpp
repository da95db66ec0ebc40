// The menu records: one table of the process's menus, each a list of
// items; a popup item owns its submenu. Handles are never reused, so a
// destroyed menu's handle stays invalid.
#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/kernel/kernel.h"
#include "platform/resource/menu_model.h"
#include "platform/resource/resource.h"

namespace pl {

namespace {

// Keeps the process's menus in one locked table and answers the menu calls from it. A call on an
// existing menu takes the lock once, turns the handle into its record through Lookup, and then
// works on plain pointers. Helpers that receive the table or a record expect the lock to be held
// already; taking it again would deadlock, as the mutex is not recursive. AppendMenuW grows the
// tree by linking a popup's record into an item, and DestroyMenu removes a whole branch. Lookup
// and Locate set the last error, so their callers only return a failure value.
constexpr UINT kCheckFlags = MF_CHECKED | MFT_RADIOCHECK;
constexpr UINT kEnableFlags = MF_GRAYED | MF_DISABLED;
// The bits of AppendMenuW's flags that are stored. MF_BYPOSITION and MF_HILITE, for example, are
// dropped.
constexpr UINT kKeptFlags = MF_CHECKED | MF_GRAYED | MF_DISABLED | MFT_RADIOCHECK | MF_POPUP | MF_SEPARATOR |
                            MF_MENUBARBREAK | MF_MENUBREAK | MF_DEFAULT | MF_RIGHTJUSTIFY;
// Items that show pictures instead of text are not supported.
constexpr UINT kPictureItems = MF_BITMAP | MF_OWNERDRAW;
constexpr UINT kNoItem = 0xFFFFFFFFu;
constexpr uintptr_t kFirstHandle = 0x4D000;
constexpr uintptr_t kHandleStep = 4;

struct MenuRecord;

// MF_POPUP in `flags` marks a popup item, not `sub`: the flag stays when the popup is destroyed
// and `sub` goes back to null. A popup item's `id` stays 0.
struct Item {
  UINT flags = 0;
  UINT id = 0;
  std::u16string text;
  MenuRecord* sub = nullptr;  // owned through the table
};

struct MenuRecord {
  HMENU handle = nullptr;
  bool popup = false;
  // Null for a menu that stands alone. AppendMenuW sets it once and nothing clears it, because a
  // popup leaves its parent only by being destroyed.
  MenuRecord* parent = nullptr;
  std::vector<Item> items;
};

struct MenuTable {
  std::mutex lock;
  // Records point at each other with raw pointers. Each is allocated on its own, so its address
  // holds while the map grows.
  std::unordered_map<uintptr_t, std::unique_ptr<MenuRecord>> menus;
  uintptr_t next = kFirstHandle;
};

MenuTable& Menus() {
  static MenuTable* table = new MenuTable;  // never destroyed: menus may be used while the process ends
  return *table;
}

MenuRecord* Lookup(MenuTable& t, HMENU h) {
  auto it = t.menus.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.menus.end()) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return nullptr;
  }
  return it->second.get();
}

HMENU NewMenu(bool popup) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> g(t.lock);
  auto m = std::make_unique<MenuRecord>();
  m->handle = reinterpret_cast<HMENU>(t.next);
  m->popup = popup;
  t.next += kHandleStep;
  // Read before the record moves into the table, since `m` is empty afterwards.
  HMENU h = m->handle;
  t.menus.emplace(reinterpret_cast<uintptr_t>(h), std::move(m));
  return h;
}

int Level(const MenuRecord* m) {
  int n = 1;
  for (const MenuRecord* p = m->parent; p; p = p->parent) ++n;
  return n;
}

// Counts the menu itself, so one without popups has height 1. The recursion ends because CanAdopt
// admits no loops.
int Height(const MenuRecord* m) {
  int below = 0;
  for (const Item& item : m->items)
    if (item.sub) below = std::max(below, Height(item.sub));
  return below + 1;
}

// Whether `sub` may become a popup of `menu`: free, not `menu` or one of
// its parents (a loop), and not nesting too deep.
bool CanAdopt(const MenuRecord* menu, const MenuRecord* sub) {
  if (sub->parent) return false;
  // `sub` has no parent at this point, so the walk can meet it only as the root of `menu`'s own
  // tree.
  for (const MenuRecord* p = menu; p; p = p->parent)
    if (p == sub) return false;
  // With the limit of 16, a menu at level 15 takes a popup of height 1 (15 + 1 = 16) but refuses
  // one that has a popup of its own (15 + 2 = 17).
  return Level(menu) + Height(sub) <= kMaxMenuLevels;
}

// Children go first, while `m` and its item list still exist; the erase frees `m`. The parent's
// item is not touched, so DestroyMenu must unlink the top of the branch beforehand.
void DestroyTree(MenuTable& t, MenuRecord* m) {
  for (Item& item : m->items)
    if (item.sub) DestroyTree(t, item.sub);
  t.menus.erase(reinterpret_cast<uintptr_t>(m->handle));
}

// Holds an index, good only under the lock that was held when it was found.
struct Place {
  MenuRecord* menu = nullptr;
  size_t pos = 0;
};

// Depth first, in item order: the first command item with `id`.
bool FindCommand(MenuRecord* m, UINT id, Place* out) {
  for (size_t i = 0; i < m->items.size(); ++i) {
    const Item& item = m->items[i];
    // A popup item is searched but never matched itself, so its id of 0 cannot be taken for
    // command 0. One whose popup was destroyed is skipped.
    if (item.flags & MF_POPUP) {
      if (item.sub && FindCommand(item.sub, id, out)) return true;
    } else if (item.id == id) {
      *out = Place{m, i};
      return true;
    }
  }
  return false;
}

// The item named by position or by command; false with the last error set.
bool Locate(MenuTable& t, HMENU h, UINT item, UINT flags, Place* out) {
  MenuRecord* m = Lookup(t, h);
  if (!m) return false;
  // A position counts only in the menu `h` names, while a command id may be found in a submenu, so
  // `out->menu` can differ from that menu.
  if (flags & MF_BYPOSITION) {
    if (item < m->items.size()) {
      *out = Place{m, item};
      return true;
    }
  } else if (FindCommand(m, item, out)) {
    return true;
  }
  SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

// The positions of a radio group and of its checked item, all in one menu.
struct RadioGroup {
  MenuRecord* menu = nullptr;
  size_t first = 0;
  size_t last = 0;
  size_t check = 0;
};

// Searches this one menu without entering submenus. `to` is inclusive, and the size test lets
// callers pass a bound past the end.
bool FindByCommandIn(const MenuRecord* m, UINT id, size_t from, size_t to, size_t* pos) {
  for (size_t i = from; i <= to && i < m->items.size(); ++i) {
    if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == id) {
      *pos = i;
      return true;
    }
  }
  return false;
}

bool FindRadioGroup(MenuTable& t, HMENU h, UINT first, UINT last, UINT check, UINT flags, RadioGroup* g) {
  if (flags & MF_BYPOSITION) {
    g->menu = Lookup(t, h);
    if (!g->menu) return false;
    g->first = first;
    g->last = last;
    g->check = check;
    // `check` is not compared with the range here; CheckMenuRadioItem does that before it changes
    // anything.
    if (first <= last && last < g->menu->items.size()) return true;
  } else {
    Place start;
    if (!Locate(t, h, first, flags, &start)) return false;
    // The first id decides which menu holds the group, possibly a submenu; the other two ids must
    // be in that same menu.
    g->menu = start.menu;
    size_t end = 0;
    if (FindByCommandIn(g->menu, last, 0, g->menu->items.size(), &end)) {
      // Ids may be given in either order: items found at positions 4 and 2 make the range 2..4.
      // Positions given in reverse are refused above.
      g->first = std::min(start.pos, end);
      g->last = std::max(start.pos, end);
      if (FindByCommandIn(g->menu, check, g->first, g->last, &g->check)) return true;
    }
  }
  SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
  return false;
}

}  // namespace

bool Menu_Items(HMENU menu, std::vector<MenuItemView>* items) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> g(t.lock);
  const MenuRecord* m = Lookup(t, menu);
  if (!m) return false;
  // Cleared only after the handle is known to be good, so a failed call leaves the caller's list
  // as it was.
  items->clear();
  for (const Item& item : m->items)
    items->push_back(MenuItemView{item.flags, item.id, item.text, item.sub ? item.sub->handle : nullptr});
  return true;
}

bool Menu_IsPopup(HMENU menu) {
  MenuTable& t = Menus();
  std::lock_guard<std::mutex> g(t.lock);
  const MenuRecord* m = Lookup(t, menu);
  // False also for an unknown handle; Lookup has then set the last error.
  return m && m->popup;
}

}  // namespace pl

HMENU CreateMenu() { return pl::NewMenu(false); }

HMENU CreatePopupMenu() { return pl::NewMenu(true); }

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  pl::MenuRecord* m = pl::Lookup(t, menu);
  if (!m) return FALSE;
  if (flags & pl::kPictureItems) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  pl::Item item;
  item.flags = flags & pl::kKeptFlags;
  if (flags & MF_POPUP) {
    // With MF_POPUP the id parameter carries the popup's handle.
    pl::MenuRecord* sub = pl::Lookup(t, reinterpret_cast<HMENU>(idNewItem));
    if (!sub) return FALSE;
    if (!pl::CanAdopt(m, sub)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // A popup wins over a separator; with the bit left in, the text would be dropped below.
    item.flags &= ~MF_SEPARATOR;
    item.sub = sub;
    sub->parent = m;
  } else {
    item.id = static_cast<UINT>(idNewItem);
  }
  if (!(item.flags & MF_SEPARATOR) && newItem) item.text = newItem;
  m->items.push_back(std::move(item));
  return TRUE;
}

HMENU GetSubMenu(HMENU menu, int pos) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  const pl::MenuRecord* m = pl::Lookup(t, menu);
  // A position out of range returns null without setting the last error, unlike an unknown handle.
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  const pl::Item& item = m->items[static_cast<size_t>(pos)];
  return item.sub ? item.sub->handle : nullptr;
}

UINT GetMenuItemID(HMENU menu, int pos) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  const pl::MenuRecord* m = pl::Lookup(t, menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return pl::kNoItem;
  const pl::Item& item = m->items[static_cast<size_t>(pos)];
  return (item.flags & MF_POPUP) ? pl::kNoItem : item.id;
}

int GetMenuItemCount(HMENU menu) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  const pl::MenuRecord* m = pl::Lookup(t, menu);
  // An empty menu gives 0, which keeps it distinct from the -1 of a bad handle.
  return m ? static_cast<int>(m->items.size()) : -1;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  pl::Place at;
  if (!pl::Locate(t, menu, item, check, &at)) return pl::kNoItem;
  UINT& flags = at.menu->items[at.pos].flags;
  const DWORD before = flags & MF_CHECKED;
  // `check` carries both the lookup mode and the new state. MFT_RADIOCHECK is left alone, so a
  // radio item keeps its mark style when it is unchecked here.
  flags = (check & MF_CHECKED) ? (flags | MF_CHECKED) : (flags & ~MF_CHECKED);
  return before;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  pl::Place at;
  if (!pl::Locate(t, menu, item, enable, &at)) return -1;
  UINT& flags = at.menu->items[at.pos].flags;
  const UINT before = flags & pl::kEnableFlags;
  // Both bits are replaced together. A grayed item (1) set to MF_DISABLED (2) ends with 2 alone,
  // and the call returns 1.
  flags = (flags & ~pl::kEnableFlags) | (enable & pl::kEnableFlags);
  return static_cast<BOOL>(before);
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  pl::RadioGroup group;
  if (!pl::FindRadioGroup(t, menu, first, last, check, flags, &group)) return FALSE;
  // Tested before the loop so that a refused call changes no item.
  if (group.check < group.first || group.check > group.last) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (size_t i = group.first; i <= group.last; ++i) {
    UINT& f = group.menu->items[i].flags;
    f = (i == group.check) ? (f | pl::kCheckFlags) : (f & ~pl::kCheckFlags);
  }
  return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
  pl::MenuTable& t = pl::Menus();
  std::lock_guard<std::mutex> g(t.lock);
  pl::MenuRecord* m = pl::Lookup(t, menu);
  if (!m) return FALSE;
  if (m->parent) {
    // Clears the parent's pointer before the record is freed; otherwise the item would point at
    // freed memory.
    for (pl::Item& item : m->parent->items)
      if (item.sub == m) item.sub = nullptr;
  }
  pl::DestroyTree(t, m);
  return TRUE;
}
