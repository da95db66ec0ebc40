// CBaseWnd: the program's own window framework, the base of the main
// window and of the dialogs. It owns its window handle and its soft-key
// menu bar, registers window classes, creates top-level windows, and
// routes every message of its windows through one shared procedure to the
// per-class handler WindowProc.
#pragma once

#include "platform/platform.h"

class CBaseWnd {
 public:
  CBaseWnd();
  // Destroys the menu bar, then the window if it still exists.
  virtual ~CBaseWnd();

  // Registers the class (unless a window of it exists), creates the window
  // with this object as its creation parameter, then runs OnCreate. FALSE
  // when the window could not be created or OnCreate failed.
  virtual BOOL Create(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                      HINSTANCE instance, HWND parent, HMENU menu);
  // The same with an extended style and the system colour 16 as the
  // class's background.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                        int height, HINSTANCE instance, HWND parent, HMENU menu);
  // Runs the RT_DIALOG template `dialogId` of `resourceModule` as a modal
  // dialog owned by `parent`, with this object as the dialog's object.
  // TRUE once the dialog has run (its outcome stays in the derived
  // object); FALSE without a module or parent, or when it could not run.
  virtual BOOL DoModal(UINT dialogId, HWND parent, HINSTANCE resourceModule);
  // Replaces the soft-key menu bar with one from menu `menuId` of
  // `resourceModule` (an empty bar for 0). With `overrideBack` the back key
  // reaches the window as WM_HOTKEY on press and release instead of its
  // default action. The creation's result.
  virtual BOOL CreateMenuBar(UINT menuId, HINSTANCE resourceModule, BOOL overrideBack);
  // ShowWindow; FALSE when the window is gone.
  virtual BOOL Show(int showCommand);
  // The class's message handler: TRUE when it handled the message, with
  // the answer in *result. The base paints on WM_PAINT and handles
  // nothing else.
  virtual BOOL WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  // Registers the class unless a window of that class name exists already.
  virtual BOOL RegisterWndClass(const WNDCLASSW* wndClass);
  // Runs once the window exists; TRUE.
  virtual BOOL OnCreate();
  // PostMessageW / SendMessageW to the own window; FALSE when it is gone.
  virtual BOOL PostMsg(UINT message, WPARAM wParam, LPARAM lParam);
  virtual BOOL SendMsg(UINT message, WPARAM wParam, LPARAM lParam);
  // BeginPaint, OnDraw, EndPaint; 0, or -1 when the window is gone.
  virtual int OnPaint();
  // Draws the window's content; the base draws nothing.
  virtual BOOL OnDraw(HDC dc, PAINTSTRUCT* paint);
  // The back key; FALSE (nothing done) in the base.
  virtual BOOL OnBackKey();

  // The procedure of every window of this framework.
  static LRESULT CALLBACK StaticWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  // Brings the window to the front, invalidates it with erasing and updates
  // it and its menu bar.
  void Redraw();
  BOOL IsWindowAlive() const;
  LRESULT DefaultProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  HWND GetHwnd() const { return m_hWnd; }
  HINSTANCE GetResourceModule() const { return m_hResModule; }
  void SetResourceModule(HINSTANCE module) { m_hResModule = module; }

 protected:
  HINSTANCE m_hResModule;  // supplies menus, dialogs, texts and icons; set by the creator
  HWND m_hWnd;             // this object's window; NULL until created
  HWND m_hMenuBar;         // the soft-key menu bar; NULL until created

 private:
  BOOL CreateWith(const WNDCLASSW& wndClass, DWORD exStyle, LPCWSTR title, DWORD style, int x, int y, int width,
                  int height, HWND parent, HMENU menu);
  // WM_HOTKEY with the back key: an edit box with the focus gets it to
  // delete a character; otherwise, on release, OnBackKey, and a dialog
  // whose OnBackKey did nothing is cancelled.
  void HandleBackKey(WPARAM wParam, LPARAM lParam);
  // WM_INITDIALOG: attaches the object, makes the dialog full-screen and
  // runs OnCreate; a dialog whose initialisation fails is closed.
  static void InitDialog(HWND dialog, CBaseWnd* wnd);
  static CBaseWnd* FromWindow(HWND hwnd);
  static void Attach(CBaseWnd* wnd, HWND hwnd);
};

// A window handle with its lowest bit set: SetForegroundWindow then also
// brings the window's owned windows to the front.
HWND ForegroundHandle(HWND hwnd);
