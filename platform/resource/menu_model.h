// The menu records behind HMENU, as the shell reads them to draw menu bars
// and popups.
//
// Internal to the platform library.
#pragma once

#include <string>
#include <vector>

#include "platform/base/types.h"
#include "platform/resource/resource_format.h"

namespace pl {

struct MenuItemView {
  UINT flags = 0;  // MF_POPUP or MF_SEPARATOR, MF_CHECKED, MF_GRAYED, MF_DISABLED, MFT_RADIOCHECK, breaks
  UINT id = 0;     // command id; 0 for popups
  std::u16string text;
  HMENU submenu = nullptr;  // of a popup item; NULL once the popup is destroyed
};

// The items of `menu` in order; false for a handle that is not a menu.
bool Menu_Items(HMENU menu, std::vector<MenuItemView>* items);
// Whether `menu` was made as a popup (CreatePopupMenu, or a popup of a
// loaded menu) rather than as a menu bar.
bool Menu_IsPopup(HMENU menu);

// Makes a menu bar from a standard menu template of `size` bytes; NULL
// with ERROR_INVALID_DATA when the template is damaged or not standard.
HMENU MenuTemplate_Load(const BYTE* data, size_t size);

}  // namespace pl
