// The classes of the standard controls, of dialogs and of message boxes,
// registered in a process on first need. Not as the library loads: the
// window manager would then meet the device before the program has chosen
// it (DEVICE_ROOT).
#include <array>

#include "platform/controls/control_base.h"
#include "platform/controls/dialog_internal.h"
#include "platform/kernel/kernel.h"

namespace pl {

LRESULT CALLBACK MessageBox_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
extern const WCHAR kMessageBoxClass[];

namespace {

struct ClassDef {
  LPCWSTR name;
  WNDPROC proc;
  int extraBytes;
};

bool Register(const ClassDef& def) {
  WNDCLASSW wc{};
  wc.style = CS_GLOBALCLASS;
  wc.lpfnWndProc = def.proc;
  wc.cbWndExtra = def.extraBytes;
  wc.lpszClassName = def.name;
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool Controls_Register() {
  const std::array<ClassDef, 7> defs{{
      {WC_STATICW, Static_Proc, kControlExtraBytes},
      {WC_EDITW, Edit_Proc, kControlExtraBytes},
      {WC_BUTTONW, Button_Proc, kControlExtraBytes},
      {WC_LISTBOXW, Spinner_Proc, kControlExtraBytes},
      {WC_LISTVIEWW, ListView_Proc, kControlExtraBytes},
      {kDialogClass, Dialog_ClassProc, kDialogExtraBytes},
      {kMessageBoxClass, MessageBox_Proc, 0},
  }};
  bool all = true;
  for (const ClassDef& d : defs) all = Register(d) && all;
  return all;
}

}  // namespace pl

void InitCommonControls() { pl::Controls_Register(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
  if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  return pl::Controls_Register() ? TRUE : FALSE;
}
