// What the standard controls share: their state record behind the window's
// extra bytes, their font, notifications to the parent and the focus look.
//
// Internal to the platform library.
#pragma once

#include <string>

#include "platform/controls/controls.h"

namespace pl {

// Every control keeps one record, made at WM_CREATE and freed at
// WM_NCDESTROY; the window's first extra bytes point to it.
struct ControlState {
  virtual ~ControlState() = default;
  HFONT font = nullptr;  // WM_SETFONT; NULL: the shell's text font
};

inline constexpr int kControlExtraBytes = static_cast<int>(sizeof(LONG_PTR));

ControlState* Control_StateOf(HWND hwnd);
template <class T>
T* Control_Get(HWND hwnd) {
  return dynamic_cast<T*>(Control_StateOf(hwnd));
}
// Installs the record at WM_CREATE / frees it at WM_NCDESTROY, and answers
// the messages every control answers the same way (WM_SETFONT,
// WM_GETFONT, WM_ERASEBKGND). True when `message` was handled here.
bool Control_Common(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, ControlState* (*make)(), LRESULT* result);

HFONT Control_Font(HWND hwnd);
// WM_COMMAND to the parent: the control's id and `code`, the control.
void Control_Notify(HWND hwnd, WORD code);
// WM_NOTIFY to the parent with `header` filled in for this control.
LRESULT Control_NotifyHeader(HWND hwnd, UINT code, NMHDR* header);
bool Control_HasFocus(HWND hwnd);
// The control's border: the focus colour while it has the focus, a thin
// frame with WS_BORDER; answers the client area inside it.
RECT Control_PaintBorder(HWND hwnd, HDC hdc);
std::u16string Control_Text(HWND hwnd);

// The procedures of the control classes (registered by Controls_Register).
LRESULT CALLBACK Static_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Edit_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Button_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Spinner_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ListView_Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK Dialog_ClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers the control classes, the dialog class and the message box's
// class in this process; true once they exist.
bool Controls_Register();

}  // namespace pl
