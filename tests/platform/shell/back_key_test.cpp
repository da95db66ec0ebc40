// The back key: its default action, and WM_HOTKEY on press and release
// once a menu bar overrides it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/shell/shell_test_util.h"
#include "tests/platform/shell/shelltest_ids.h"

namespace shtest {
namespace {

bool Minimised(HWND hwnd) { return (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_MINIMIZE) != 0; }

struct OverrideCase {
  const char* name;
  WORD bits;
  bool notified;
  bool minimised;  // the default action: the program goes to the background
};

TEST(BackKeyTest, OverrideDecidesBetweenNotificationAndDefaultAction) {
  const OverrideCase cases[] = {
      {"no override", 0, false, true},
      {"notify instead of the default", SHMBOF_NOTIFY | SHMBOF_NODEFAULT, true, false},
      {"notify and the default", SHMBOF_NOTIFY, true, true},
      {"no default, no notice", SHMBOF_NODEFAULT, false, false},
  };
  for (const OverrideCase& c : cases) {
    HWND main = MakeMainWindow();
    HWND bar = MakeBar(main, kMenuMain);
    ASSERT_NE(bar, nullptr);
    // The first case sends no message at all, so it covers a bar that was never overridden, not
    // one overridden with zero bits.
    if (c.bits) OverrideBack(bar, c.bits);
    Pump();
    ClearSeen();
    Press({VK_TBACK});
    Pump();
    std::vector<LPARAM> hotkeys;
    for (const Seen& s : SeenBy(main, {WM_HOTKEY})) hotkeys.push_back(s.lParam);
    // WM_HOTKEY carries the modifiers in the low word of lParam and the key in the high word; the
    // release differs from the press only by MOD_KEYUP. Comparing whole lists also checks the
    // order and that nothing is sent twice.
    const std::vector<LPARAM> both = {MAKELPARAM(0, VK_TBACK), MAKELPARAM(MOD_KEYUP, VK_TBACK)};
    EXPECT_EQ(hotkeys, c.notified ? both : std::vector<LPARAM>{}) << c.name;
    EXPECT_EQ(Minimised(main), c.minimised) << c.name;
    // In all four cases the key itself stays away from the window, even when nobody is notified
    // and no default action follows.
    EXPECT_TRUE(SeenBy(main, {WM_KEYDOWN, WM_KEYUP}).empty()) << c.name;
    DestroyWindow(main);
  }
}

TEST(BackKeyTest, OverrideCanBeTakenBack) {
  HWND main = MakeMainWindow();
  HWND bar = MakeBar(main, kMenuMain);
  OverrideBack(bar, SHMBOF_NOTIFY | SHMBOF_NODEFAULT);
  // The low word is the mask of bits to change and the high word their new values, so this clears
  // both. OverrideBack passes the same bits in both words and can therefore only set them.
  SendMessageW(bar, SHCMBM_OVERRIDEKEY, VK_TBACK, MAKELPARAM(SHMBOF_NOTIFY | SHMBOF_NODEFAULT, 0));
  Press({VK_TBACK});
  Pump();
  EXPECT_TRUE(SeenBy(main, {WM_HOTKEY}).empty());
  EXPECT_TRUE(Minimised(main));
  DestroyWindow(main);
}

TEST(BackKeyTest, SendBackToFocusWindowLetsAnEditBoxDeleteOnce) {
  InitCommonControls();
  HWND edit = nullptr;
  HWND main = MakeMainWindow(u"Main", [&](HWND, UINT m, WPARAM w, LPARAM l, LRESULT*) {
    // The press and the release are both forwarded, yet the text must lose just one character,
    // "abc" to "ab".
    if (m == WM_HOTKEY) SHSendBackToFocusWindow(m, w, l);
    return false;
  });
  edit = CreateWindowExW(0, WC_EDITW, u"abc", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main, nullptr, nullptr, nullptr);
  ASSERT_NE(edit, nullptr);
  OverrideBack(MakeBar(main, kMenuMain), SHMBOF_NOTIFY | SHMBOF_NODEFAULT);
  SetFocus(edit);
  Press({VK_TBACK});
  Pump();
  WCHAR text[8] = {};
  GetWindowTextW(edit, text, 8);
  EXPECT_EQ(std::u16string(text), u"ab");
  EXPECT_EQ(SeenBy(main, {WM_HOTKEY}).size(), 2u);
  EXPECT_FALSE(Minimised(main));
  DestroyWindow(main);
}

TEST(BackKeyTest, EditBoxWithTextDeletesByDefaultAndAnEmptyOneGoesBack) {
  InitCommonControls();
  HWND main = MakeMainWindow();
  HWND edit =
      CreateWindowExW(0, WC_EDITW, u"ab", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, main, nullptr, nullptr, nullptr);
  MakeBar(main, kMenuMain);
  SetFocus(edit);
  // No override is set here. Two presses empty the box, "ab" to "a" to "", and are used up by it;
  // the third finds no text and gets the default action, which minimises the main window.
  Press({VK_TBACK, VK_TBACK});
  Pump();
  EXPECT_EQ(GetWindowTextLengthW(edit), 0);
  EXPECT_FALSE(Minimised(main));
  Press({VK_TBACK});
  Pump();
  EXPECT_TRUE(Minimised(main));
  DestroyWindow(main);
}

}  // namespace
}  // namespace shtest
