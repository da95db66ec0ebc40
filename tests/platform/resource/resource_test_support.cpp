/*
 * Loads the test module around each test and turns what the resource calls return into values that
 * can be compared. Describe walks a menu through Menu_Items and calls itself for popups, while
 * ResourceOf runs the find, load, lock and size calls in one step.
 */
#include "tests/platform/resource/resource_test_support.h"

#include <vector>

#include "platform/base/utf.h"
#include "platform/resource/menu_model.h"
#include "tests/platform/resource/restest_ids.h"

namespace restest {

namespace {

std::string Marks(UINT flags) {
  std::string s;
  if (flags & MF_CHECKED) s += " checked";
  if (flags & MFT_RADIOCHECK) s += " radio";
  if (flags & MF_GRAYED) s += " grayed";
  if (flags & MF_DISABLED) s += " disabled";
  return s;
}

}  // namespace

std::string Describe(HMENU menu) {
  std::vector<pl::MenuItemView> items;
  if (!pl::Menu_Items(menu, &items)) return "<no menu>";
  std::string out;
  for (const pl::MenuItemView& item : items) {
    if (!out.empty()) out += ", ";
    if (item.flags & MF_SEPARATOR) {
      // Separators are written without text or number, but still get their marks below.
      out += "-";
    } else if (item.flags & MF_POPUP) {
      out += pl::Utf16ToUtf8(item.text) + "{" + (item.submenu ? Describe(item.submenu) : "") + "}";
    } else {
      out += pl::Utf16ToUtf8(item.text) + ":" + std::to_string(item.id);
    }
    out += Marks(item.flags);
  }
  return out;
}

pl::ResourceBytes ResourceOf(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC r = FindResourceW(module, name, type);
  if (!r) return {};
  return pl::ResourceBytes{static_cast<const BYTE*>(LockResource(LoadResource(module, r))), SizeofResource(module, r)};
}

void ResourceModule::SetUp() {
  module_ = LoadLibraryW(kModule);
  // A fatal failure in SetUp makes gtest skip the test body, so tests can use module_ unchecked.
  ASSERT_NE(module_, nullptr) << GetLastError();
}

void ResourceModule::TearDown() {
  // A test that frees the module itself sets module_ to null.
  if (module_) FreeLibrary(module_);
}

}  // namespace restest
