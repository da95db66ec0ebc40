// Resource ids of the shell and controls tests' own resources.
#pragma once

#include "platform/base/types.h"

namespace shtest {

// Menus.
constexpr UINT kMenuMain = 200;     // Capture | Menu: Size (Large, Medium, Small), Settings (grayed), -, Exit
constexpr UINT kMenuDialog = 210;   // Done | Cancel
constexpr UINT kMenuTooWide = 220;  // three top-level items
constexpr UINT kCmdCapture = 101;
constexpr UINT kCmdSettings = 102;
constexpr UINT kCmdExit = 103;
constexpr UINT kCmdLarge = 201;
constexpr UINT kCmdMedium = 202;
constexpr UINT kCmdSmall = 203;
constexpr UINT kCmdDone = 32775;
constexpr UINT kCmdCancel = 32776;

// Dialogs.
constexpr UINT kDialogForm = 300;  // a spinner, a label, an edit box, a check box and an icon
constexpr UINT kDialogList = 310;  // a list view
constexpr WORD kCtlMode = 1015;
constexpr WORD kCtlLabel = 1018;
constexpr WORD kCtlPrefix = 1024;
constexpr WORD kCtlSound = 1030;
constexpr WORD kCtlIcon = 1031;
constexpr WORD kCtlDevices = 1043;

// Icons.
constexpr UINT kIconDot = 400;
constexpr UINT kIconSquare = 401;
constexpr DWORD kDotColour = 0xFFD02020;  // 0xAARRGGBB
constexpr DWORD kSquareColour = 0xFF2040D0;

}  // namespace shtest
