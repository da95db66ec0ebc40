// The dialog manager's record of a modal dialog and its key handling.
//
// Internal to the platform library.
#pragma once

#include <vector>

#include "platform/controls/controls.h"

namespace pl {

inline constexpr WCHAR kDialogClass[] = u"Dialog";
// The dialog's record follows the documented DWLP_ words.
inline constexpr int kDialogStateOffset = DLGWINDOWEXTRA;
inline constexpr int kDialogExtraBytes = DLGWINDOWEXTRA + static_cast<int>(sizeof(void*));

// Lives in the frame of the call that runs the dialog; the window points
// to it until the run ends.
struct DialogState {
  bool ended = false;
  INT_PTR result = 0;
  HWND savedFocus = nullptr;
  std::vector<HWND> controls;  // in the template's order
};

DialogState* Dialog_StateOf(HWND dialog);
// The keys a dialog handles itself (focus moves, Enter); true when taken.
bool Dialog_HandleKey(HWND dialog, const MSG& msg);

}  // namespace pl
