// Finding resources by type and number in modules and in the program.
#include <gtest/gtest.h>

#include <vector>

#include "platform/resource/dialog_template.h"
#include "platform/resource/icon_group.h"
#include "platform/window/window.h"
#include "tests/platform/resource/resource_test_support.h"
#include "tests/platform/resource/restest_ids.h"

namespace {

using restest::ResourceModule;

enum class Kind { kText, kMenu, kDialog, kIcon };

// The numbers are those of the resources themselves, except for kText, where they are text numbers
// that LoadStringW turns into a block and a slot.
struct Promise {
  Kind kind;
  std::vector<WORD> ids;
};

// What restest.dll promises, in the way a program lists what it uses.
const Promise kPromised[] = {
    {Kind::kText, {4, 9, 10, 15, 16, 163}},
    {Kind::kMenu, {129, 146}},
    {Kind::kDialog, {130, 147}},
    {Kind::kIcon, {168, 169, 193}},
};

// The result goes to FindResourceW. Texts leave the switch, so RT_STRING is also the answer for a
// value outside the enum.
LPCWSTR TypeOf(Kind kind) {
  switch (kind) {
    case Kind::kMenu:
      return RT_MENU;
    case Kind::kDialog:
      return RT_DIALOG;
    case Kind::kIcon:
      return RT_GROUP_ICON;
    case Kind::kText:
      break;
  }
  return RT_STRING;
}

// Whether `id` is there as a readable resource of `kind`.
bool Readable(HMODULE module, Kind kind, WORD id) {
  switch (kind) {
    // LoadStringW returns the length, so an empty slot counts as missing just like an absent
    // block.
    case Kind::kText: {
      WCHAR text[MAX_PATH];
      return LoadStringW(module, id, text, MAX_PATH) > 0;
    }
    case Kind::kMenu: {
      // A menu that loads but has no items is not readable. LoadMenuW creates a new menu with each
      // call, so it is destroyed here once its items are counted.
      HMENU menu = LoadMenuW(module, MAKEINTRESOURCEW(id));
      const bool ok = menu && GetMenuItemCount(menu) > 0;
      if (menu) DestroyMenu(menu);
      return ok;
    }
    case Kind::kDialog: {
      // A missing resource has null data, and the && then keeps the parser from being called.
      const pl::ResourceBytes b = restest::ResourceOf(module, MAKEINTRESOURCEW(id), RT_DIALOG);
      pl::DialogTemplateInfo dialog;
      return b.data && pl::DialogTemplate_Parse(b.data, b.size, &dialog);
    }
    case Kind::kIcon: {
      const pl::ResourceBytes b = restest::ResourceOf(module, MAKEINTRESOURCEW(id), RT_GROUP_ICON);
      pl::IconImage image;
      int index = 0;
      return b.data && pl::IconGroup_Pick(b.data, b.size, 16, &image, &index);
    }
  }
  return false;
}

// Numbers are separate for each type, so kind and number must match together.
bool Promised(Kind kind, WORD id) {
  for (const Promise& p : kPromised)
    for (WORD i : p.ids)
      if (p.kind == kind && i == id) return true;
  return false;
}

}  // namespace

TEST_F(ResourceModule, EveryPromisedIdIsThereAsItsKindOnly) {
  const Kind kResourceKinds[] = {Kind::kMenu, Kind::kDialog, Kind::kIcon};
  for (const Promise& p : kPromised) {
    for (WORD id : p.ids) {
      SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(p.kind) << " id " << id);
      EXPECT_TRUE(Readable(module_, p.kind, id));
      // Text 163, for example, lies in block 163 / 16 + 1 = 11, so looking for a resource numbered
      // 163 would say nothing about it.
      if (p.kind == Kind::kText) continue;  // texts are found by block, not by their own number
      for (Kind other : kResourceKinds) {
        // This also skips the entry's own kind. Icon 168 is thus looked for as a menu and as a
        // dialog, and must be neither.
        if (Promised(other, id)) continue;
        EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(id), TypeOf(other)), nullptr);
      }
    }
  }
}

TEST_F(ResourceModule, NumbersFindTheSameResourceAsNumberTexts) {
  HRSRC byNumber = FindResourceW(module_, MAKEINTRESOURCEW(130), RT_DIALOG);
  ASSERT_NE(byNumber, nullptr);
  // A name of "#" and digits means the number itself, and "#5" is RT_DIALOG. Equal handles show
  // that both spellings reach the same table entry, not a copy.
  EXPECT_EQ(FindResourceW(module_, u"#130", RT_DIALOG), byNumber);
  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(130), u"#5"), byNumber);

  const DWORD size = SizeofResource(module_, byNumber);
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module_, byNumber)));
  ASSERT_NE(bytes, nullptr);
  // The bytes are read in place as a DLGTEMPLATE, whose first member is a DWORD, so the block must
  // be aligned for it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % sizeof(DWORD), 0u);
  // The template starts with the dialog's style and holds its five controls.
  const auto* dlg = reinterpret_cast<const DLGTEMPLATE*>(bytes);
  // The script gives dialog 130 only WS_POPUP and WS_VISIBLE. DS_SETFONT is added because the
  // dialog names a font.
  EXPECT_EQ(dlg->style, WS_POPUP | WS_VISIBLE | DS_SETFONT);
  EXPECT_EQ(dlg->cdit, 5);
  // The fixed headers alone would be equal to this sum; the title, font, class names and texts
  // must make the resource larger.
  EXPECT_GT(size, sizeof(DLGTEMPLATE) + 5 * sizeof(DLGITEMTEMPLATE));
}

// The error tells how far the search came: the module, its table, the type, then the name.
// "#65666" is 65536 + 130, so a parser that kept only 16 bits would wrongly find dialog 130.
// "#13O" ends in the letter O, not a zero.
TEST_F(ResourceModule, LookUpFailuresSayWhy) {
  HMODULE noTable = GetModuleHandleW(u"platform.dll");
  ASSERT_NE(noTable, nullptr);
  HMODULE notLoaded = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x1230));
  struct Case {
    const char* what;
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {"no such dialog", module_, MAKEINTRESOURCEW(131), RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"no bitmaps at all", module_, MAKEINTRESOURCEW(130), RT_BITMAP, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"names are not carried", module_, u"SETTINGS", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"number text too large", module_, u"#65666", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"number text with letters", module_, u"#13O", RT_DIALOG, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"type by name", module_, MAKEINTRESOURCEW(130), u"DIALOG", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"module without resources", noTable, MAKEINTRESOURCEW(130), RT_DIALOG, ERROR_RESOURCE_DATA_NOT_FOUND},
      {"module not loaded", notLoaded, MAKEINTRESOURCEW(130), RT_DIALOG, ERROR_INVALID_HANDLE},
      {"no name", module_, nullptr, RT_DIALOG, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the code first keeps the error of the case before from passing for this one.
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(c.error));
  }
}

TEST_F(ResourceModule, ResourceHandleOnlyWorksWithItsOwnModule) {
  HRSRC dialog = FindResourceW(module_, MAKEINTRESOURCEW(130), RT_DIALOG);
  ASSERT_NE(dialog, nullptr);
  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, dialog), nullptr);  // the program's table does not hold it
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(SizeofResource(nullptr, dialog), 0u);
  // An address inside the module's table that is not an entry of it.
  HRSRC inside = reinterpret_cast<HRSRC>(reinterpret_cast<BYTE*>(dialog) + 2);
  // Two bytes on is still within the table, so a range check alone would accept it; the handle
  // must be the start of an entry.
  EXPECT_EQ(LoadResource(module_, inside), nullptr);
  EXPECT_EQ(SizeofResource(module_, inside), 0u);
}

TEST_F(ResourceModule, FreedModuleAnswersNothing) {
  HMODULE freed = module_;
  ASSERT_TRUE(FreeLibrary(module_));
  // TearDown frees module_ unless it is null, so this prevents a second FreeLibrary. The old
  // handle lives on in `freed` for the lookup.
  module_ = nullptr;
  SetLastError(0);
  EXPECT_EQ(FindResourceW(freed, MAKEINTRESOURCEW(130), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// The program's own resources are found with NULL and with its handle,
// and apart from those of the module: the probe by which a program
// chooses its resource module.
TEST_F(ResourceModule, ProgramHasItsOwnResources) {
  WCHAR text[MAX_PATH];
  for (HMODULE program : {static_cast<HMODULE>(nullptr), GetModuleHandleW(nullptr)}) {
    ASSERT_EQ(LoadStringW(program, 4, text, MAX_PATH), 14);
    EXPECT_EQ(std::u16string(text), u"Resource tests");
    // Texts 4 and 9 both belong to block 1, so the block is found here and it is the empty slot
    // that gives 0.
    EXPECT_EQ(LoadStringW(program, 9, text, MAX_PATH), 0);
    HMENU menu = LoadMenuW(program, MAKEINTRESOURCEW(200));
    EXPECT_EQ(restest::Describe(menu), "Only:1");
    DestroyMenu(menu);
  }
  ASSERT_EQ(LoadStringW(module_, 4, text, MAX_PATH), 6);
  EXPECT_EQ(std::u16string(text), u"Camera");
  // The same number gives 5 here and 0 in the program, which is the difference the probe relies
  // on.
  EXPECT_EQ(LoadStringW(module_, 9, text, MAX_PATH), 5);
}

TEST(DamagedTable, IsRefusedBeforeItIsRead) {
  HMODULE module = LoadLibraryW(restest::kDamagedModule);
  ASSERT_NE(module, nullptr) << GetLastError();
  auto use = reinterpret_cast<restest::UseDamageFn>(
      reinterpret_cast<void (*)()>(GetProcAddressW(module, u"RestestDamaged_Use")));
  ASSERT_NE(use, nullptr);
  const restest::Damage kDamages[] = {
      restest::kNoTable,        restest::kBadMagic,       restest::kNewerVersion,
      restest::kTooManyEntries, restest::kEntriesMissing, restest::kDataMissing,
      restest::kEntryPastData,  restest::kEntrySizeWraps, restest::kEntryMisaligned,
  };
  // Each call of `use` builds the table anew before damaging it, so damages do not add up from one
  // round to the next.
  for (restest::Damage damage : kDamages) {
    SCOPED_TRACE(testing::Message() << "damage " << damage);
    use(damage);
    SetLastError(0);
    // The entry damages hit the last entry, the menu, yet the intact string block must be refused
    // too: the table is judged as a whole. With kEntrySizeWraps, offset 12 plus size 0xFFFFFFFB
    // wraps to 7, which a plain 32-bit sum would accept as within the 16 bytes of data.
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    EXPECT_EQ(LoadMenuW(module, MAKEINTRESOURCEW(1)), nullptr);
  }
  // The same lookup must succeed again, which shows that the damage caused the refusals and that
  // an earlier refusal is not remembered.
  use(restest::kIntact);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  FreeLibrary(module);
}
