// The menu records: building menus, item states by command and by
// position, radio groups, ownership of popups, and what is refused.
#include <gtest/gtest.h>

#include <vector>

#include "platform/resource/menu_model.h"
#include "tests/platform/resource/resource_test_support.h"

namespace {

using restest::Describe;

// The answer for "no such item", which is -1 seen as an unsigned number.
constexpr DWORD kNoItem = 0xFFFFFFFFu;

// A bar "Go:1, Menu{Colour{Red:10, Green:11, Blue:12}, -, Quit:20}".
struct SampleMenu {
  // The three menus are created by these initialisers, before the constructor body links them
  // together.
  HMENU bar = CreateMenu();
  HMENU popup = CreatePopupMenu();
  HMENU colours = CreatePopupMenu();
  SampleMenu() {
    AppendMenuW(colours, MF_STRING, 10, u"Red");
    AppendMenuW(colours, MF_STRING, 11, u"Green");
    AppendMenuW(colours, MF_STRING, 12, u"Blue");
    AppendMenuW(popup, MF_POPUP, reinterpret_cast<UINT_PTR>(colours), u"Colour");
    AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup, MF_STRING, 20, u"Quit");
    AppendMenuW(bar, MF_STRING, 1, u"Go");
    AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), u"Menu");
  }
  // Destroying the bar takes both popups along, so they are not destroyed here. A test that
  // destroys `bar` itself must put another menu in its place.
  ~SampleMenu() { DestroyMenu(bar); }
};

}  // namespace

TEST(Menu, ItemsKeepTheirOrderIdsAndPopups) {
  SampleMenu m;
  EXPECT_EQ(Describe(m.bar), "Go:1, Menu{Colour{Red:10, Green:11, Blue:12}, -, Quit:20}");
  EXPECT_EQ(GetMenuItemCount(m.bar), 2);
  EXPECT_EQ(GetMenuItemID(m.bar, 0), 1u);
  EXPECT_EQ(GetMenuItemID(m.bar, 1), kNoItem);  // a popup has no command
  // The bar has positions 0 and 1 only; 2 and -1 are just outside at either end.
  EXPECT_EQ(GetMenuItemID(m.bar, 2), kNoItem);
  EXPECT_EQ(GetMenuItemID(m.bar, -1), kNoItem);
  EXPECT_EQ(GetSubMenu(m.bar, 1), m.popup);
  EXPECT_EQ(GetSubMenu(GetSubMenu(m.bar, 1), 0), m.colours);
  EXPECT_EQ(GetSubMenu(m.bar, 0), nullptr);
  EXPECT_FALSE(pl::Menu_IsPopup(m.bar));
  EXPECT_TRUE(pl::Menu_IsPopup(m.colours));
}

TEST(Menu, CheckAndEnableAnswerThePreviousState) {
  SampleMenu m;
  // By command the search goes into the popups.
  EXPECT_EQ(CheckMenuItem(m.bar, 11, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
  // The first call answered unchecked and this one checked: the answer is the state before the
  // call, not the one being set.
  EXPECT_EQ(CheckMenuItem(m.bar, 11, MF_BYCOMMAND | MF_CHECKED), MF_CHECKED);
  EXPECT_EQ(CheckMenuItem(m.colours, 2, MF_BYPOSITION | MF_CHECKED), MF_UNCHECKED);
  // Position 1 is Green, which was checked by its command 11 above. Both ways of addressing reach
  // the same item.
  EXPECT_EQ(CheckMenuItem(m.colours, 1, MF_BYPOSITION | MF_UNCHECKED), MF_CHECKED);
  EXPECT_EQ(EnableMenuItem(m.bar, 20, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  // Separators count as positions, so Quit is number 2 after Colour and the separator. Grayed and
  // disabled are kept as different states.
  EXPECT_EQ(EnableMenuItem(m.popup, 2, MF_BYPOSITION | MF_DISABLED), static_cast<BOOL>(MF_GRAYED));
  EXPECT_EQ(EnableMenuItem(m.bar, 1, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
  EXPECT_EQ(EnableMenuItem(m.bar, 1, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
  // What is left after all the calls: Green and Go are back to normal, Blue is checked, and Quit
  // is disabled but no longer grayed.
  EXPECT_EQ(Describe(m.bar), "Go:1, Menu{Colour{Red:10, Green:11, Blue:12 checked}, -, Quit:20 disabled}");

  SetLastError(0);
  // The search by command covers the bar and its popups, and no item has the id 99.
  EXPECT_EQ(CheckMenuItem(m.bar, 99, MF_BYCOMMAND | MF_CHECKED), kNoItem);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MENU_ITEM_NOT_FOUND));
  EXPECT_EQ(EnableMenuItem(m.bar, 2, MF_BYPOSITION | MF_GRAYED), -1);
}

TEST(Menu, RadioItemIsTheOnlyMarkOfItsGroup) {
  SampleMenu m;
  // MF_BYCOMMAND is 0, so leaving it out means by command. This plain check on Red has to give way
  // to the radio mark.
  CheckMenuItem(m.colours, 10, MF_CHECKED);
  ASSERT_TRUE(CheckMenuRadioItem(m.colours, 0, 2, 1, MF_BYPOSITION));
  EXPECT_EQ(Describe(m.colours), "Red:10, Green:11 checked radio, Blue:12");
  // By command, from the bar: the group is found in its popup.
  ASSERT_TRUE(CheckMenuRadioItem(m.bar, 10, 12, 12, MF_BYCOMMAND));
  EXPECT_EQ(Describe(m.colours), "Red:10, Green:11, Blue:12 checked radio");
  // A smaller group of Green and Blue only: the mark moves from Blue to Green, and Red lies
  // outside the range.
  ASSERT_TRUE(CheckMenuRadioItem(m.bar, 11, 12, 11, MF_BYCOMMAND));
  EXPECT_EQ(Describe(m.colours), "Red:10, Green:11 checked radio, Blue:12");

  // Colours has the positions 0 to 2, so 3 is past its end. The ids 10 and 20 both exist, but in
  // different popups, and a group must lie within one menu.
  struct Case {
    const char* what;
    HMENU menu;
    UINT first, last, check, flags;
  } refused[] = {
      {"check outside the range", m.colours, 0, 1, 2, MF_BYPOSITION},
      {"range past the end", m.colours, 1, 3, 1, MF_BYPOSITION},
      {"range reversed", m.colours, 2, 0, 1, MF_BYPOSITION},
      {"check outside by command", m.bar, 10, 11, 12, MF_BYCOMMAND},
      {"ids of two menus", m.bar, 10, 20, 10, MF_BYCOMMAND},
      {"unknown id", m.bar, 10, 12, 99, MF_BYCOMMAND},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(CheckMenuRadioItem(c.menu, c.first, c.last, c.check, c.flags));
    // A refused call must change nothing, so the mark set before the loop has to be there after
    // each case.
    EXPECT_EQ(Describe(m.colours), "Red:10, Green:11 checked radio, Blue:12");
  }
}

TEST(Menu, DestroyTakesThePopupsAlong) {
  SampleMenu m;
  // A popup destroyed on its own leaves its item without a submenu.
  ASSERT_TRUE(DestroyMenu(m.colours));
  // -1 shows that the handle is dead; an empty menu would answer 0.
  EXPECT_EQ(GetMenuItemCount(m.colours), -1);
  // The item stays at position 0 with its text, and the positions of the separator and Quit do not
  // shift.
  EXPECT_EQ(GetSubMenu(m.popup, 0), nullptr);
  EXPECT_EQ(Describe(m.popup), "Colour{}, -, Quit:20");
  ASSERT_TRUE(DestroyMenu(m.bar));
  // `popup` was never destroyed directly; it went with the bar that owned it.
  EXPECT_EQ(GetMenuItemCount(m.popup), -1);
  SetLastError(0);
  EXPECT_FALSE(DestroyMenu(m.bar));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_MENU_HANDLE));
  m.bar = CreateMenu();  // for the destructor
}

TEST(Menu, AppendRefusesLoopsSharedPopupsAndPictures) {
  SampleMenu m;
  HMENU other = CreateMenu();
  HMENU deep = CreatePopupMenu();
  // Follows the innermost popup, where the next one is attached.
  HMENU leaf = deep;
  // With `deep` as level 1, each round adds one level, so the chain stops one short of the limit.
  for (int level = 2; level < pl::kMaxMenuLevels; ++level) {  // `deep` spans 15 levels
    HMENU below = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(leaf, MF_POPUP, reinterpret_cast<UINT_PTR>(below), u"down"));
    leaf = below;
  }
  // Colours is already on the third level of its menu, so 15 more levels would exceed the limit.
  // The loop cases matter because destroying or searching a menu descends through its popups.
  struct Case {
    const char* what;
    HMENU menu;
    UINT flags;
    UINT_PTR item;
    DWORD error;
  } refused[] = {
      {"popup of another menu", other, MF_POPUP, reinterpret_cast<UINT_PTR>(m.colours), ERROR_INVALID_PARAMETER},
      {"menu into itself", other, MF_POPUP, reinterpret_cast<UINT_PTR>(other), ERROR_INVALID_PARAMETER},
      {"parent into its popup", m.colours, MF_POPUP, reinterpret_cast<UINT_PTR>(m.bar), ERROR_INVALID_PARAMETER},
      {"nested too deep", m.colours, MF_POPUP, reinterpret_cast<UINT_PTR>(deep), ERROR_INVALID_PARAMETER},
      {"popup that is no menu", other, MF_POPUP, 0x1234, ERROR_INVALID_MENU_HANDLE},
      {"bitmap item", other, MF_BITMAP, 5, ERROR_INVALID_PARAMETER},
      {"owner-drawn item", other, MF_OWNERDRAW, 5, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    // A refusal also leaves the ownership as it was: `m.colours` still belongs to the sample menu,
    // and `deep` is still free to be appended below.
    EXPECT_FALSE(AppendMenuW(c.menu, c.flags, c.item, u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
  // None of the refused calls may leave a partly added item behind.
  EXPECT_EQ(Describe(other), "");
  // One level less fits: bar, then `deep`'s 15 levels.
  EXPECT_TRUE(AppendMenuW(other, MF_POPUP, reinterpret_cast<UINT_PTR>(deep), u"deep"));
  // `other` owns `deep` since the append, so one call frees the whole chain. The dead `leaf` at
  // its far end proves that the deletion goes all the way down.
  DestroyMenu(other);
  EXPECT_EQ(GetMenuItemCount(leaf), -1);
}
