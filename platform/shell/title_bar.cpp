// The title bar and the upkeep of both bars, and full-screen dialogs. The
// bars belong to the window in front: the thread that owns it draws the
// title (its text) straight onto the screen's top rows and raises its menu
// bar, or fills the soft-key rows when it has none.
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_draw.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

constexpr int kTitleMargin = 4;
constexpr int kMaxTitleChars = 256;

bool OwnedByThisThread(HWND hwnd) {
  DWORD pid = 0;
  return hwnd && GetWindowThreadProcessId(hwnd, &pid) == GetCurrentThreadId() && pid == GetCurrentProcessId();
}

void PaintTitle(HDC screen, HWND front) {
  const ShellLayout l = Shell_Layout();
  WCHAR text[kMaxTitleChars] = {};
  GetWindowTextW(front, text, kMaxTitleChars);
  Draw_Fill(screen, l.titleBar, kBarBack);
  RECT r = l.titleBar;
  r.left += kTitleMargin;
  r.right -= kTitleMargin;
  Draw_Text(screen, text, r, DT_LEFT | DT_VCENTER | DT_SINGLELINE, kBarText, Shell_Font(l.textPixels, true));
}

}  // namespace

void Shell_RefreshBars() {
  HWND front = GetForegroundWindow();
  if (!OwnedByThisThread(front)) return;
  HDC screen = GetDC(nullptr);
  if (!screen) return;
  PaintTitle(screen, front);
  HWND bar = MenuBar_Of(front);
  if (bar && IsWindowVisible(bar)) {
    SetWindowPos(bar, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    InvalidateRect(bar, nullptr, TRUE);
  } else {
    Draw_Fill(screen, Shell_Layout().softKeys, kBarBack);
  }
  ReleaseDC(nullptr, screen);
}

}  // namespace pl

using namespace pl;

BOOL SHInitDialog(PSHINITDLGINFO info) {
  if (!info || !IsWindow(info->hDlg)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (info->dwMask & SHIDIM_FLAGS) {
    constexpr DWORD kSizing = SHIDIF_SIZEDLG | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_FULLSCREENNOMENUBAR;
    if (info->dwFlags & kSizing) {
      const ShellLayout l = Shell_Layout();
      RECT r = l.work;
      if (info->dwFlags & SHIDIF_FULLSCREENNOMENUBAR) r.bottom = l.screen.bottom;
      MoveWindow(info->hDlg, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  Shell_RefreshBars();
  return TRUE;
}
