// The soft keys and their popup menus, driven by key presses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/platform/shell/shell_test_util.h"
#include "tests/platform/shell/shelltest_ids.h"

namespace shtest {
namespace {

// GetMenuItemID has no id to give for an item that opens a popup. The Menu popup starts with Size,
// so this value stands for it in the lists of opened popups.
constexpr UINT kPopupItem = static_cast<UINT>(-1);  // GetMenuItemID of a popup item

struct MenuCase {
  const char* name;
  std::vector<UINT> keys;
  UINT command;                // 0: none
  std::vector<UINT> popups;    // first item id of each popup opened, in order
};

// A popup opens with its first item selected. In the second case the downs go from Size to
// Settings and then over the separator to Exit, so a grayed item can be selected though not
// chosen. Up from Size wraps round to Exit, which the left and back cases use to show that just
// the inner popup was closed.
const MenuCase kMenuCases[] = {
    {"command key posts its command", {VK_TSOFT1}, kCmdCapture, {}},
    {"down skips the separator", {VK_TSOFT2, VK_DOWN, VK_DOWN, VK_RETURN}, kCmdExit, {kPopupItem}},
    {"enter opens a nested popup", {VK_TSOFT2, VK_RETURN, VK_DOWN, VK_RETURN}, kCmdMedium, {kPopupItem, kCmdLarge}},
    {"right opens and left closes", {VK_TSOFT2, VK_RIGHT, VK_LEFT, VK_UP, VK_RETURN}, kCmdExit, {kPopupItem, kCmdLarge}},
    {"back closes one level", {VK_TSOFT2, VK_RETURN, VK_TBACK, VK_UP, VK_RETURN}, kCmdExit, {kPopupItem, kCmdLarge}},
    {"grayed item is not chosen", {VK_TSOFT2, VK_DOWN, VK_RETURN, VK_TBACK}, 0, {kPopupItem}},
    {"digit chooses by number", {VK_TSOFT2, '3'}, kCmdExit, {kPopupItem}},
    {"digit opens a popup", {VK_TSOFT2, '1', '3'}, kCmdSmall, {kPopupItem, kCmdLarge}},
    {"own soft key closes the menu", {VK_TSOFT2, VK_RETURN, VK_TSOFT2, VK_TSOFT1}, kCmdCapture, {kPopupItem, kCmdLarge}},
    {"other soft key does nothing", {VK_TSOFT2, VK_TSOFT1, VK_TBACK}, 0, {kPopupItem}},
};

// GoogleTest finds this by argument lookup and prints the case's name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }

class SoftKeyMenuTest : public testing::TestWithParam<MenuCase> {};

TEST_P(SoftKeyMenuTest, KeysChooseTheCommandAndNeverReachTheWindow) {
  const MenuCase& c = GetParam();
  HWND main = MakeMainWindow();
  ASSERT_NE(MakeBar(main, kMenuMain), nullptr);
  Pump();
  ClearSeen();
  // Press takes an initializer_list, which cannot be made from the vector of a case, so the keys
  // are sent one by one.
  for (UINT vk : c.keys) DevCtl_PressKey(vk);
  Pump();

  std::vector<UINT> commands, popups;
  for (const Seen& s : SeenBy(main, {WM_COMMAND})) commands.push_back(LOWORD(s.wParam));
  // The wParam is the handle of the popup about to open. It is asked for its first item here,
  // while the window and its bar still exist.
  for (const Seen& s : SeenBy(main, {WM_INITMENUPOPUP}))
    popups.push_back(GetMenuItemID(reinterpret_cast<HMENU>(s.wParam), 0));
  // The whole list is compared, so a command sent twice fails as well as a wrong one.
  EXPECT_EQ(commands, c.command ? std::vector<UINT>{c.command} : std::vector<UINT>{});
  EXPECT_EQ(popups, c.popups);
  EXPECT_TRUE(SeenBy(main, {WM_KEYDOWN}).empty()) << "a key went to the window behind the menu";
  EXPECT_EQ(GetForegroundWindow(), main) << "the menu took the foreground";
  DestroyWindow(main);
}

INSTANTIATE_TEST_SUITE_P(Keys, SoftKeyMenuTest, testing::ValuesIn(kMenuCases), [](const auto& info) {
  std::string name = info.param.name;
  // Test names may hold only letters, digits and underscores: "down skips the separator" becomes
  // "down_skips_the_separator".
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(SoftKeyTest, MarksSetInInitMenuPopupAreKeptAndTheMenuStaysTheBars) {
  HMENU seen = nullptr;
  HWND main = MakeMainWindow(u"Main", [&](HWND, UINT m, WPARAM w, LPARAM, LRESULT*) {
    // The message comes twice, for Menu and then for Size; the first item's id tells them apart.
    // The mark goes to position 1, Medium, out of positions 0 to 2.
    if (m == WM_INITMENUPOPUP && GetMenuItemID(reinterpret_cast<HMENU>(w), 0) == kCmdLarge) {
      seen = reinterpret_cast<HMENU>(w);
      CheckMenuRadioItem(seen, 0, 2, 1, MF_BYPOSITION);
    }
    return false;
  });
  HWND bar = MakeBar(main, kMenuMain);
  ASSERT_NE(bar, nullptr);
  // Two back presses are needed, one for each open level.
  Press({VK_TSOFT2, VK_RETURN, VK_TBACK, VK_TBACK});
  Pump();
  ASSERT_NE(seen, nullptr);
  // CheckMenuItem returns the state from before the call, so MF_CHECKED proves that the handler's
  // mark outlived the closing of the popup.
  EXPECT_EQ(CheckMenuItem(seen, kCmdMedium, MF_BYCOMMAND | MF_CHECKED), static_cast<DWORD>(MF_CHECKED));
  HMENU menu = reinterpret_cast<HMENU>(SendMessageW(bar, SHCMBM_GETMENU, 0, 0));
  // Position 1 of the bar's menu is Menu, and position 0 in that is Size. The same handle means
  // that the popup shown was the bar's own and not a copy.
  EXPECT_EQ(GetSubMenu(GetSubMenu(menu, 1), 0), seen);
  DestroyWindow(main);
  EXPECT_FALSE(IsWindow(bar)) << "the bar outlived its owner";
}

TEST(SoftKeyTest, EmptyBarTakesTheSoftKeysWithoutCommands) {
  HWND main = MakeMainWindow();
  ASSERT_NE(MakeBar(main, 0, SHCMBF_EMPTYBAR), nullptr);
  Pump();
  ClearSeen();
  Press({VK_TSOFT1, VK_TSOFT2});
  Pump();
  // The bar has no items to act on, yet it still keeps the keys from the window.
  EXPECT_TRUE(SeenBy(main, {WM_COMMAND, WM_KEYDOWN, WM_INITMENUPOPUP}).empty());
  DestroyWindow(main);
}

TEST(SoftKeyTest, NewestBarOfAWindowWorksItsKeys) {
  HWND main = MakeMainWindow();
  HWND first = MakeBar(main, kMenuMain);
  ASSERT_NE(MakeBar(main, kMenuDialog), nullptr);
  // The older bar goes after the newer one exists, so its end must not take the soft keys from the
  // newer. The second key then gives Cancel at once, where the first bar would have opened a
  // popup.
  DestroyWindow(first);
  ClearSeen();
  Press({VK_TSOFT2});
  Pump();
  const auto commands = SeenBy(main, {WM_COMMAND});
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(LOWORD(commands[0].wParam), kCmdCancel);
  DestroyWindow(main);
}

struct BadBar {
  const char* name;
  DWORD cbSize;
  // A flag stands in for the handle, because the table is built before the main window.
  bool parent;
  DWORD flags;
  UINT menu;
  DWORD error;
};

TEST(SoftKeyTest, RefusedMenuBarsSayWhy) {
  const BadBar cases[] = {
      {"record size", sizeof(SHMENUBARINFO) - 1, true, SHCMBF_HMENU, kMenuMain, ERROR_INVALID_PARAMETER},
      {"no parent", sizeof(SHMENUBARINFO), false, SHCMBF_HMENU, kMenuMain, ERROR_INVALID_PARAMETER},
      {"missing menu", sizeof(SHMENUBARINFO), true, SHCMBF_HMENU, 999, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"three soft keys", sizeof(SHMENUBARINFO), true, SHCMBF_HMENU, kMenuTooWide, ERROR_INVALID_PARAMETER},
      {"toolbar resource", sizeof(SHMENUBARINFO), true, 0, kMenuMain, ERROR_NOT_SUPPORTED},
  };
  HWND main = MakeMainWindow();
  for (const BadBar& c : cases) {
    SHMENUBARINFO info{};
    info.cbSize = c.cbSize;
    info.hwndParent = c.parent ? main : nullptr;
    info.dwFlags = c.flags;
    info.nToolBarId = c.menu;
    // Clears the error of the case before, which could otherwise let a refusal that sets none
    // pass.
    SetLastError(0);
    EXPECT_FALSE(SHCreateMenuBar(&info)) << c.name;
    EXPECT_EQ(GetLastError(), c.error) << c.name;
    EXPECT_EQ(info.hwndMB, nullptr) << c.name;
  }
  EXPECT_FALSE(SHCreateMenuBar(nullptr));
  DestroyWindow(main);
}

}  // namespace
}  // namespace shtest
