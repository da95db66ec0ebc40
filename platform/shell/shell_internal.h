// The shell's parts that the dialogs, message boxes and controls use: the
// routing of the phone's keys to menu bars, the bars' redrawing, menu bars
// made from menus in memory, and the popup menus.
//
// Internal to the platform library.
#pragma once

#include "platform/base/types.h"
#include "platform/window/window.h"

namespace pl {

// The top-level window that `hwnd` lies in.
HWND Shell_Root(HWND hwnd);
// Whether `hwnd` is `root` or lies inside it.
bool Shell_IsInside(HWND root, HWND hwnd);

// Marks `root` and its descendants for painting where they meet
// `screenRect` (all of them for NULL): what a closed menu, dialog or message
// box covered is drawn again.
void Shell_InvalidateTree(HWND root, const RECT* screenRect);

// Offers a key message for the windows of `root` to the shell: the soft
// keys work root's menu bar, the back key is notified or takes its default
// action (see shell.h). True when the shell took the key: it is then not
// to be delivered. The procedures that receive keys call it (the subclass
// of a window with a menu bar, the dialog and the standard controls), each
// key once; keys that SHSendBackToFocusWindow hands on are never taken.
bool Shell_RouteKey(HWND root, const MSG& msg);

// Redraws the title bar with the foreground window's text and brings the
// foreground window's menu bar to the front, when that window belongs to
// this thread.
void Shell_RefreshBars();

// A menu bar for `parent` with the items of `menu`, which it takes over
// (destroyed with the bar). NULL on failure, and `menu` is destroyed.
HWND MenuBar_CreateFromMenu(HWND parent, HMENU menu);
// The newest living menu bar of `root`; NULL when it has none.
HWND MenuBar_Of(HWND root);
// The SHMBOF_ bits that SHCMBM_OVERRIDEKEY set for `key` on `bar`.
WORD MenuBar_Overrides(HWND bar, UINT key);
// Works soft key `index` (0 or 1) of `bar`: a command item posts its
// WM_COMMAND to the owner, a popup item opens its menu.
void MenuBar_PressSoftKey(HWND bar, int index);

// Runs `popup` as an open menu of `owner` above soft key `softKey` (0 or
// 1) until the user chooses a command or closes it; answers the command id,
// 0 when none was chosen. Every key of the thread goes to the menu meanwhile.
UINT PopupMenu_Track(HWND owner, HMENU popup, int softKey);

// The window procedure that stands before the procedure of a window with a
// menu bar, so that the phone's keys reach the bar (installed once).
void Shell_Subclass(HWND hwnd);

}  // namespace pl
