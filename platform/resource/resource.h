// Resources of modules (texts, dialog templates, menus, icons) and the menu
// records that menu bars are made from.
//
// A module carries its resources in itself: it is compiled with a table
// made by platform/resource/resource_script.h, which the loader finds through
// the module's handle. Resources are named by number (MAKEINTRESOURCEW(id),
// or the text "#id"); the format has no named resources and no languages.
// A NULL module means the program of this process, except for LoadIconW,
// where NULL names the system's icons, which this device does not have.
//
// What each kind holds (the bytes LockResource answers):
// - RT_STRING: the documented string block: block n holds texts
//   16 (n - 1) .. 16 (n - 1) + 15, each a WORD length and that many UTF-16
//   units, not terminated; length 0 is a missing text.
// - RT_MENU: the documented standard menu template (MENUITEMTEMPLATEHEADER,
//   then MENUITEMTEMPLATE items; a popup item has no id and is followed by
//   its items; MF_END marks the last item of each level).
// - RT_DIALOG: the documented standard dialog template (DLGTEMPLATE, menu,
//   class and title arrays, the font when DS_SETFONT is set, then each
//   control as a DWORD-aligned DLGITEMTEMPLATE with class, title and
//   creation-data arrays). The six predefined control classes are written
//   as their ordinals (0x0080 button ... 0x0085 combo box).
// - RT_GROUP_ICON: this device's own icon layout: WORD 0, WORD image count,
//   then for each image WORD width, WORD height and width x height DWORD
//   pixels 0xAARRGGBB, top row first, little-endian. Alpha 0 is the mask.
//
// Every resource starts on a DWORD boundary and stays valid while its
// module is loaded.
#pragma once

#include "platform/base/types.h"

PL_DECLARE_HANDLE(HRSRC);
typedef HANDLE HGLOBAL;

#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)

// Resource types.
#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_FONTDIR MAKEINTRESOURCEW(7)
#define RT_FONT MAKEINTRESOURCEW(8)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_MESSAGETABLE MAKEINTRESOURCEW(11)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

// Errors of this area.
#define ERROR_INVALID_MENU_HANDLE 1401L
#define ERROR_MENU_ITEM_NOT_FOUND 1456L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// Menu item flags (AppendMenuW, the menu template, the state answers).
#define MF_BYCOMMAND 0x0000u
#define MF_BYPOSITION 0x0400u
#define MF_STRING 0x0000u
#define MF_BITMAP 0x0004u
#define MF_OWNERDRAW 0x0100u
#define MF_POPUP 0x0010u
#define MF_SEPARATOR 0x0800u
#define MF_ENABLED 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_UNCHECKED 0x0000u
#define MF_CHECKED 0x0008u
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define MF_HILITE 0x0080u
#define MF_END 0x0080u
#define MF_DEFAULT 0x1000u
#define MF_RIGHTJUSTIFY 0x4000u
#define MF_HELP 0x4000u
#define MFT_RADIOCHECK 0x0200u

// Dialog template style: the template holds a point size and a face name.
#define DS_SETFONT 0x40u

#pragma pack(push, 2)
typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  WORD cdit;
  short x;
  short y;
  short cx;
  short cy;
} DLGTEMPLATE, *LPDLGTEMPLATEW;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;

typedef struct {
  DWORD style;
  DWORD dwExtendedStyle;
  short x;
  short y;
  short cx;
  short cy;
  WORD id;
} DLGITEMTEMPLATE, *LPDLGITEMTEMPLATEW;
typedef const DLGITEMTEMPLATE* LPCDLGITEMTEMPLATEW;

typedef struct {
  WORD versionNumber;
  WORD offset;
} MENUITEMTEMPLATEHEADER, *PMENUITEMTEMPLATEHEADER;

typedef struct {
  WORD mtOption;
  WORD mtID;
  WCHAR mtString[1];
} MENUITEMTEMPLATE, *PMENUITEMTEMPLATE;
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18);
static_assert(sizeof(DLGITEMTEMPLATE) == 18);
static_assert(sizeof(MENUITEMTEMPLATEHEADER) == 4);

typedef VOID MENUTEMPLATEW;
typedef PVOID LPMENUTEMPLATEW;

// Finding and reading resources. FindResourceW takes the name first, then
// the type. Errors: ERROR_INVALID_HANDLE (a module that is not loaded),
// ERROR_RESOURCE_DATA_NOT_FOUND (the module carries no resources, or its
// table is damaged), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND, ERROR_INVALID_PARAMETER.
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
// The resource's bytes as a handle that LockResource turns into the
// pointer; `resource` must come from FindResourceW on the same module.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
// Size in bytes; 0 with the last error set for a foreign or bad handle.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// Copies text `id` into `buffer` of `bufferMax` UTF-16 units, truncated to
// bufferMax - 1 (never between the two halves of a surrogate pair) and
// terminated, and answers the units copied. With bufferMax 0, `buffer`
// receives a read-only pointer to the text itself (not terminated) and the
// answer is its length. A missing text answers 0 and leaves the buffer as
// it was; so does a damaged string block (ERROR_INVALID_DATA).
int LoadStringW(HINSTANCE module, UINT id, LPWSTR buffer, int bufferMax);

// The icon `name` of the module, at the image closest to the screen's
// standard icon size (32 pixels on a screen at least 240 wide, 16 below).
// The icon is shared: every call for the same image answers the same
// handle, which lives as long as the process; it is not destroyed.
HICON LoadIconW(HINSTANCE module, LPCWSTR name);

// Menus. A menu belongs to the process that made it; a popup appended to a
// menu (MF_POPUP, the popup's handle as the item id) becomes part of it and
// is destroyed with it. MF_BYCOMMAND looks through the submenus too, depth
// first. Errors: ERROR_INVALID_MENU_HANDLE, ERROR_MENU_ITEM_NOT_FOUND,
// ERROR_INVALID_PARAMETER (MF_BITMAP and MF_OWNERDRAW items, a popup that
// already belongs to a menu or contains the menu, menus nested deeper than
// 16 levels).
HMENU LoadMenuW(HINSTANCE module, LPCWSTR name);
// Makes a menu bar from a standard menu template; the template must be
// complete (it has no size to check against).
HMENU LoadMenuIndirectW(const MENUTEMPLATEW* menuTemplate);
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idNewItem, LPCWSTR newItem);
// NULL when the item is not a popup or its popup was destroyed.
HMENU GetSubMenu(HMENU menu, int pos);
// The item's command id; (UINT)-1 for a popup item or a position out of range.
UINT GetMenuItemID(HMENU menu, int pos);
// -1 for a handle that is not a menu.
int GetMenuItemCount(HMENU menu);
// Answer the item's previous state (MF_CHECKED or MF_UNCHECKED; MF_ENABLED,
// MF_GRAYED or MF_DISABLED), or (DWORD)-1 when there is no such item.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable);
// Checks `check` as a radio item and unchecks the other items of
// first..last (positions, or command ids of items of one menu); FALSE and
// nothing changed when the items are missing or `check` is outside the range.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// Destroys the menu and its popups. A popup destroyed on its own leaves
// its item in the parent without a submenu.
BOOL DestroyMenu(HMENU menu);
