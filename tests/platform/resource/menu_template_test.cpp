// Menus made from menu templates: from a module by number, from a template
// in memory, and damaged templates refused.
#include <gtest/gtest.h>

#include "platform/resource/menu_model.h"
#include "tests/platform/resource/resource_test_support.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

using restest::Describe;
using restest::ResourceModule;

// The notation of Describe: an item is text:id followed by its states, a popup holds its items in
// braces, and "-" is a separator.
constexpr char kMenu129[] =
    "Capture:32779, Menu{Resolution{1280 x 1024:32784 checked, 640 x 480:32785, 320 x 240:32786, "
    "160 x 120:32787}, -, Settings:32778 grayed, Exit:32780}";

HMENU Load(const restest::Bytes& b) { return pl::MenuTemplate_Load(b.v.data(), b.v.size()); }

// `levels` popups, one inside the other, each with one command after it.
restest::Bytes Nested(int levels) {
  // The two zero words are the header: version, and offset to the first item. With the bar itself
  // the menu is `levels` + 1 levels deep.
  restest::Bytes b;
  b.Word(0);
  b.Word(0);
  for (int i = 0; i < levels; ++i) {
    // A popup item has no id word; its text follows the flags directly. MF_END makes it the last
    // item of its own level, and its children come next.
    b.Word(MF_POPUP | MF_END);
    b.Sz(u"p");
  }
  // The single command sits in the innermost popup and ends that level.
  b.Word(MF_END);
  b.Word(7);
  b.Sz(u"x");
  return b;
}

}  // namespace

TEST_F(ResourceModule, MenuFromTheModuleHasItsPopupsAndStates) {
  HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(129));
  ASSERT_NE(bar, nullptr) << GetLastError();
  EXPECT_EQ(Describe(bar), kMenu129);
  EXPECT_FALSE(pl::Menu_IsPopup(bar));
  // As a program marks a popup by its first item's id.
  HMENU resolutions = GetSubMenu(GetSubMenu(bar, 1), 0);
  // Guards the positions used next: item 1 of the bar is "Menu", and its item 0 is "Resolution".
  ASSERT_EQ(GetMenuItemID(resolutions, 0), 32784u);
  // Of the positions 0 to 3, number 2 gets the mark, and the check that the template put on 1280 x
  // 1024 goes away.
  ASSERT_TRUE(CheckMenuRadioItem(resolutions, 0, 3, 2, MF_BYPOSITION));
  EXPECT_EQ(Describe(resolutions),
            "1280 x 1024:32784, 640 x 480:32785, 320 x 240:32786 checked radio, 160 x 120:32787");
  // Every load is a menu of its own.
  HMENU again = LoadMenuW(module_, u"#129");
  // "#129" as a string names the same resource as the number. The new menu shows the template's
  // states, untouched by the radio mark set on `bar`.
  EXPECT_NE(again, bar);
  EXPECT_EQ(Describe(again), kMenu129);
  DestroyMenu(bar);
  DestroyMenu(again);
}

TEST_F(ResourceModule, MenuFromATemplateInMemory) {
  HRSRC r = FindResourceW(module_, MAKEINTRESOURCEW(129), RT_MENU);
  ASSERT_NE(r, nullptr);
  HMENU bar = LoadMenuIndirectW(LockResource(LoadResource(module_, r)));
  EXPECT_EQ(Describe(bar), kMenu129);
  DestroyMenu(bar);
  SetLastError(0);
  // The number exists, but under another type, so the error is "not found" and not "invalid data".
  EXPECT_EQ(LoadMenuW(module_, MAKEINTRESOURCEW(130)), nullptr);  // a dialog, not a menu
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

TEST(MenuTemplate, SeparatorsInBothForms) {
  restest::Bytes b;
  b.Word(0);
  b.Word(0);
  // A plain item is a flags word, an id word and a terminated text. Here the flag alone makes the
  // separator.
  b.Word(MF_SEPARATOR);  // flagged
  b.Word(0);
  b.Sz(u"");
  b.Word(0);  // no id and no text
  b.Word(0);
  b.Sz(u"");
  // Marks the last item. Id 0 on its own does not make a separator; the text has to be empty too.
  b.Word(MF_END);
  b.Word(0);
  b.Sz(u"Zero");  // id 0 with a text is an item
  HMENU m = Load(b);
  EXPECT_EQ(Describe(m), "-, -, Zero:0");
  DestroyMenu(m);
}

TEST(MenuTemplate, DamagedTemplatesAreRefused) {
  restest::Bytes headerOnly;
  headerOnly.Word(0);
  headerOnly.Word(0);
  restest::Bytes noEnd = headerOnly;
  // One well-formed item without MF_END: the data runs out while another item is still due.
  noEnd.Word(0);
  noEnd.Word(5);
  noEnd.Sz(u"x");
  restest::Bytes unterminated = headerOnly;
  unterminated.Word(MF_END);
  unterminated.Word(5);
  // Units adds the characters without a terminating zero, so the text runs to the end of the data.
  unterminated.Units(u"xy");
  restest::Bytes extended = noEnd;
  // Low byte of the version word, which is 0 in a plain template.
  extended.v[0] = 1;
  restest::Bytes offsetPastEnd = noEnd;
  // Low byte of the offset word. It now points 200 bytes on, in a template of 12 bytes.
  offsetPastEnd.v[2] = 200;
  restest::Bytes emptyPopup = headerOnly;
  // MF_END closes the level the popup is in, not the popup's own list, which would still have to
  // follow.
  emptyPopup.Word(MF_POPUP | MF_END);
  emptyPopup.Sz(u"p");
  struct Case {
    const char* what;
    restest::Bytes bytes;
  } cases[] = {
      {"no items", headerOnly},
      {"no MF_END", noEnd},
      {"text not terminated", unterminated},
      {"extended template", extended},
      {"items offset past the end", offsetPastEnd},
      {"popup without items", emptyPopup},
      {"nested deeper than allowed", Nested(pl::kMaxMenuLevels)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetLastError(0);
    EXPECT_EQ(Load(c.bytes), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  }
  // The bar counts as a level: `kMaxMenuLevels` popups are one too many, and one fewer fits
  // exactly. This pins the limit from both sides.
  HMENU deepest = Load(Nested(pl::kMaxMenuLevels - 1));
  EXPECT_NE(deepest, nullptr);
  DestroyMenu(deepest);
}

TEST(DamagedTable, MenuCutAfterItsHeaderIsRefused) {
  HMODULE module = LoadLibraryW(restest::kDamagedModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  SetLastError(0);
  // The module itself loads; the damage shows only when the menu is read. The error tells a
  // damaged template from a missing one.
  EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCEW(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  FreeLibrary(module);
}
