// The phone's shell: the soft-key menu bar at the bottom of the screen and
// the title bar at its top, full-screen dialogs, the back key, the idle
// timers, power requirements, sounds and the launching of programs.
//
// A menu bar belongs to its parent window (the owner of its commands). Its
// first two top-level items are the two soft keys: a command item posts
// WM_COMMAND (its id in the low word of wParam) to the parent when its key
// goes down; a popup item opens its popup instead, after WM_INITMENUPOPUP
// to the parent. An open popup takes every key of its thread: Up/Down move
// the highlight, Enter or Right opens a nested popup or chooses a command,
// the digits 1-9 choose an item by its number, Left or the back key close
// one level, the soft key that opened it closes all of them.
//
// The back key (VK_TBACK) of a window with a menu bar, and of any dialog,
// has a default action: in an edit box that holds text it deletes a
// character; in a dialog it sends WM_COMMAND IDCANCEL (on release); elsewhere
// it sends the program to the background (its window is minimised). The
// shell sees the keys that reach the window with the bar itself, a dialog,
// or one of the standard controls; a key delivered to a child window of
// another class passes the shell by. SHCMBM_OVERRIDEKEY changes that:
// with SHMBOF_NOTIFY the parent gets WM_HOTKEY on the key's press and
// release (wParam VK_TBACK, lParam MAKELPARAM(modifiers, VK_TBACK), the
// modifiers MOD_KEYUP on release), with SHMBOF_NODEFAULT the default
// action is left out.
//
// The title bar shows the text of the foreground window when it belongs to
// this process; both bars are drawn by the windows of the process whose
// window is in the foreground.
#pragma once

#include "platform/base/types.h"
#include "platform/window/window.h"

// Menu bars.
typedef struct tagSHMENUBARINFO {
  DWORD cbSize;  // sizeof(SHMENUBARINFO)
  HWND hwndParent;
  DWORD dwFlags;    // SHCMBF_*
  UINT nToolBarId;  // the menu resource with SHCMBF_HMENU
  HINSTANCE shidi;  // the module that holds it
  int nBmpId;
  int cBmpImages;
  HWND hwndMB;  // out: the menu bar
  COLORREF clrBk;
} SHMENUBARINFO, *PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR 0x0001u
#define SHCMBF_HIDDEN 0x0002u
#define SHCMBF_HIDESIPBUTTON 0x0004u
#define SHCMBF_COLORBK 0x0008u
#define SHCMBF_HMENU 0x0010u

// Messages to a menu bar.
#define SHCMBM_SETSUBMENU (WM_USER + 400)
#define SHCMBM_GETSUBMENU (WM_USER + 401)
#define SHCMBM_GETMENU (WM_USER + 402)
// wParam the key, lParam MAKELPARAM(mask, value) of SHMBOF_ bits; TRUE.
#define SHCMBM_OVERRIDEKEY (WM_USER + 403)

#define SHMBOF_NODEFAULT 0x00000001u
#define SHMBOF_NOTIFY 0x00000002u

// WM_HOTKEY modifiers (low word of lParam).
#define MOD_ALT 0x0001u
#define MOD_CONTROL 0x0002u
#define MOD_SHIFT 0x0004u
#define MOD_WIN 0x0008u
#define MOD_KEYUP 0x1000u

// Makes the menu bar: from the menu resource nToolBarId of module shidi
// with SHCMBF_HMENU, or without soft keys with SHCMBF_EMPTYBAR. The menu is
// the bar's own and is destroyed with it. FALSE with ERROR_INVALID_PARAMETER
// for a bad record or parent or a menu of more than two top-level items,
// ERROR_NOT_SUPPORTED for toolbar resources (neither flag), or the error of
// LoadMenuW.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);

// Full-screen dialogs.
typedef struct tagSHINITDLGINFO {
  DWORD dwMask;  // SHIDIM_FLAGS
  HWND hDlg;
  DWORD dwFlags;  // SHIDIF_*
} SHINITDLGINFO, *PSHINITDLGINFO;

#define SHIDIM_FLAGS 0x0001u
#define SHIDIF_DONEBUTTON 0x0001u
#define SHIDIF_SIZEDLG 0x0002u
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004u
#define SHIDIF_SIPDOWN 0x0008u
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010u
#define SHIDIF_EMPTYMENU 0x0020u
#define SHIDIF_WANTSCROLLBAR 0x0040u

// With SHIDIF_SIZEDLG or SHIDIF_SIZEDLGFULLSCREEN the dialog takes the
// whole work area (between the bars), with SHIDIF_FULLSCREENNOMENUBAR also
// the soft-key bar's rows. The phone has no input panel and no Done button
// of its own: those flags change nothing.
BOOL SHInitDialog(PSHINITDLGINFO info);

// Hands a back key that arrived as WM_HOTKEY to the focus window of this
// thread as WM_KEYDOWN (press) or WM_KEYUP (release, MOD_KEYUP), so that an
// edit box deletes a character. Other messages and keys are ignored.
void SHSendBackToFocusWindow(UINT message, WPARAM wParam, LPARAM lParam);

// Idle timers: each call is a sign of use that keeps the device awake.
void SHIdleTimerReset();
void SystemIdleTimerReset();

// Power requirements: a device kept at least in a power state while the
// handle is held.
typedef enum _CEDEVICE_POWER_STATE {
  PwrDeviceUnspecified = -1,
  D0 = 0,
  D1,
  D2,
  D3,
  D4,
  PwrDeviceMaximum
} CEDEVICE_POWER_STATE;
#define POWER_NAME 0x00000001u
#define POWER_FORCE 0x00001000u

// `device` is the device's name (with POWER_NAME, the only form the phone
// takes, e.g. u"BKL1:"). NULL with ERROR_INVALID_PARAMETER for a missing
// name or a state outside D0-D4.
HANDLE SetPowerRequirement(PVOID device, CEDEVICE_POWER_STATE state, ULONG deviceFlags, PVOID systemState,
                           ULONG stateFlags);
// ERROR_SUCCESS, or ERROR_INVALID_HANDLE.
DWORD ReleasePowerRequirement(HANDLE requirement);

// Sounds.
#define SND_SYNC 0x0000u
#define SND_ASYNC 0x0001u
#define SND_NODEFAULT 0x0002u
#define SND_MEMORY 0x0004u
#define SND_LOOP 0x0008u
#define SND_NOSTOP 0x0010u
#define SND_NOWAIT 0x2000u
#define SND_ALIAS 0x00010000u
#define SND_FILENAME 0x00020000u
#define SND_RESOURCE 0x00040004u

// Plays a wave file (SND_FILENAME, a device path). FALSE when the file is
// missing or not a RIFF wave file, and for the forms this phone does not
// play (aliases, resources, memory). A NULL sound stops the playing one.
BOOL PlaySoundW(LPCWSTR sound, HMODULE module, DWORD flags);

// Starting programs.
typedef struct _SHELLEXECUTEINFO {
  DWORD cbSize;  // sizeof(SHELLEXECUTEINFO)
  ULONG fMask;   // SEE_MASK_*
  HWND hwnd;
  LPCWSTR lpVerb;  // NULL or u"open"
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: > 32 on success, else an SE_ERR_ code
  LPVOID lpIDList;
  LPCWSTR lpClass;
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out with SEE_MASK_NOCLOSEPROCESS
} SHELLEXECUTEINFO, *LPSHELLEXECUTEINFO;

#define SEE_MASK_CLASSNAME 0x00000001u
#define SEE_MASK_CLASSKEY 0x00000003u
#define SEE_MASK_IDLIST 0x00000004u
#define SEE_MASK_NOCLOSEPROCESS 0x00000040u
#define SEE_MASK_FLAG_DDEWAIT 0x00000100u
#define SEE_MASK_FLAG_NO_UI 0x00000400u

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#define ERROR_NO_ASSOCIATION 1155L

// Opens lpFile with the verb "open" (or none): a program (".exe") is
// started with lpParameters as its command line; a file of another type
// has no program that opens it on this phone (ERROR_NO_ASSOCIATION). FALSE
// with ERROR_FILE_NOT_FOUND for a file that does not exist,
// ERROR_INVALID_PARAMETER for a bad record, ERROR_NOT_SUPPORTED for other
// verbs and for class or item-list forms.
BOOL ShellExecuteEx(LPSHELLEXECUTEINFO info);
