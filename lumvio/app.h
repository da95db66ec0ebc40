// The life of the program: its entry point, the single-instance rule, the
// module that supplies every text, dialog, menu and icon, and the creation
// of the one main window; with the program-folder lookup.
#pragma once

#include "platform/platform.h"

class CMainWnd;

// The single-instance mutex, the main window's class (by which a second
// instance finds the first) and the resource library of programs whose
// own module holds no texts.
inline constexpr WCHAR kInstanceMutexName[] = u"MORVANE_CAMERA_APPLICATION_MUTEX";
inline constexpr WCHAR kMainWindowClass[] = u"MORVANE_CAMERA";
inline constexpr WCHAR kResourceLibraryName[] = u"MorCameraRes.dll";
inline constexpr WCHAR kVerbMessageName[] = u"SH_VERB_CAMERA";

// The instance handle WinMain was given.
HINSTANCE ProgramModule();
// The module that supplies texts, dialogs, menus and icons: the program
// module when it holds text 9, else the resource library.
HINSTANCE ResourceModule();
// The id of the registered message "SH_VERB_CAMERA", which another program
// sends to bring the camera to the front; registered before WinMain runs.
UINT VerbMessage();
void SetVerbMessage(UINT id);

// The folder of the running program with a trailing backslash, into a
// buffer of MAX_PATH WCHARs. FALSE for a NULL buffer or a program name
// that is shorter than 4 characters, too long, or not a device path.
BOOL GetModuleFolder(LPWSTR buffer);

// A message box with text `textId` and caption `captionId` of
// `resourceModule` (an id of 0 leaves that string empty); the box's answer,
// or 0 without a resource module.
int ShowMessageBox(HINSTANCE resourceModule, HWND owner, UINT textId, UINT captionId, UINT type);
// The same with a ready text.
int ShowMessageBoxText(HINSTANCE resourceModule, HWND owner, LPCWSTR text, UINT captionId, UINT type);

// Creates, shows and answers the main window, or NULL. *libraryLoaded is
// set to 1 when this call loaded the resource library.
CMainWnd* CreateMainWindow(HINSTANCE instance, int showCommand, int* libraryLoaded);

// The program: one instance, its window and its message loop. Always 0.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand);
