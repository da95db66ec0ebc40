// The phone's keys on their way to a window with a menu bar: the soft keys
// work the bar, the back key is notified to the bar's owner or takes its
// default action. A window gets a menu bar's key routing through a
// procedure that stands before its own (a subclass), which also keeps the
// bars up to date when the window is activated or retitled.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/base/wstr.h"
#include "platform/controls/controls.h"
#include "platform/shell/shell.h"
#include "platform/shell/shell_internal.h"

namespace pl {

namespace {

constexpr LPARAM kRepeatBit = 1 << 30;
constexpr int kClassNameChars = 32;

// Set while SHSendBackToFocusWindow hands a key on, which is then not
// routed again.
thread_local bool t_sendingBack = false;
// Whether the back key's press went to an edit box, so that its release
// follows it there.
thread_local bool t_backInEdit = false;

struct SubclassTable {
  std::mutex lock;
  std::unordered_map<HWND, WNDPROC> procs;  // window -> its own procedure
};

SubclassTable& Subclasses() {
  static auto* table = new SubclassTable;  // lives as long as the process
  return *table;
}

bool HasClass(HWND hwnd, LPCWSTR name) {
  WCHAR cls[kClassNameChars] = {};
  return hwnd && GetClassNameW(hwnd, cls, kClassNameChars) > 0 && _wcsicmp(cls, name) == 0;
}

bool EditWithText(HWND hwnd) { return HasClass(hwnd, u"EDIT") && GetWindowTextLengthW(hwnd) > 0; }

void DefaultBackAction(HWND root) {
  if (HasClass(root, u"Dialog"))
    PostMessageW(root, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
  else
    ShowWindow(root, SW_MINIMIZE);  // the program goes to the background
}

bool RouteBack(HWND root, HWND bar, const MSG& msg) {
  const bool up = msg.message == WM_KEYUP;
  if (!up && (msg.lParam & kRepeatBit)) return true;  // one notification per press
  const WORD bits = bar ? MenuBar_Overrides(bar, VK_TBACK) : 0;
  if (bits & SHMBOF_NOTIFY) {
    const WORD modifiers = up ? static_cast<WORD>(MOD_KEYUP) : 0;
    PostMessageW(root, WM_HOTKEY, VK_TBACK, MAKELPARAM(modifiers, VK_TBACK));
  }
  if (bits & SHMBOF_NODEFAULT) return true;
  const HWND focus = GetFocus();
  if (!up) t_backInEdit = Shell_IsInside(root, focus) && EditWithText(focus);
  if (t_backInEdit) {
    if (up) t_backInEdit = false;
    return false;  // the edit box deletes a character
  }
  if (up) DefaultBackAction(root);
  return true;
}

LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC own = nullptr;
  {
    SubclassTable& t = Subclasses();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.procs.find(hwnd);
    if (it != t.procs.end()) own = it->second;
  }
  if (!own) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_KEYDOWN || message == WM_KEYUP) {
    const MSG msg{hwnd, message, wParam, lParam, 0, {0, 0}};
    if (Shell_RouteKey(Shell_Root(hwnd), msg)) return 0;
  }
  const LRESULT result = CallWindowProcW(own, hwnd, message, wParam, lParam);
  if ((message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) || message == WM_SETTEXT) Shell_RefreshBars();
  if (message == WM_NCDESTROY) {
    SubclassTable& t = Subclasses();
    std::lock_guard<std::mutex> g(t.lock);
    t.procs.erase(hwnd);
  }
  return result;
}

}  // namespace

HWND Shell_Root(HWND hwnd) {
  while (hwnd && (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_CHILD)) {
    HWND parent = GetParent(hwnd);
    if (!parent) break;
    hwnd = parent;
  }
  return hwnd;
}

bool Shell_IsInside(HWND root, HWND hwnd) {
  for (; hwnd; hwnd = (static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)) & WS_CHILD) ? GetParent(hwnd) : nullptr)
    if (hwnd == root) return true;
  return false;
}

void Shell_InvalidateTree(HWND root, const RECT* screenRect) {
  if (!root) return;
  RECT window;
  GetWindowRect(root, &window);
  RECT part = window;
  if (screenRect) {
    part = RECT{std::max(window.left, screenRect->left), std::max(window.top, screenRect->top),
                std::min(window.right, screenRect->right), std::min(window.bottom, screenRect->bottom)};
    if (part.left >= part.right || part.top >= part.bottom) return;
  }
  POINT origin{0, 0};
  ClientToScreen(root, &origin);
  const RECT client{part.left - origin.x, part.top - origin.y, part.right - origin.x, part.bottom - origin.y};
  InvalidateRect(root, &client, TRUE);
  for (HWND child = GetWindow(root, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    Shell_InvalidateTree(child, &part);
}

bool Shell_RouteKey(HWND root, const MSG& msg) {
  if (t_sendingBack || (msg.message != WM_KEYDOWN && msg.message != WM_KEYUP)) return false;
  HWND bar = MenuBar_Of(root);
  if (bar && !IsWindowVisible(bar)) bar = nullptr;
  const UINT vk = static_cast<UINT>(msg.wParam);
  if (vk == VK_TSOFT1 || vk == VK_TSOFT2) {
    if (!bar) return false;
    if (msg.message == WM_KEYDOWN && !(msg.lParam & kRepeatBit)) MenuBar_PressSoftKey(bar, vk == VK_TSOFT1 ? 0 : 1);
    return true;
  }
  // A dialog has the back key's default action also without a menu bar.
  if (vk == VK_TBACK && (bar || HasClass(root, u"Dialog"))) return RouteBack(root, bar, msg);
  return false;
}

void Shell_Subclass(HWND hwnd) {
  // Dialogs and message boxes route the keys in their own procedures.
  if (HasClass(hwnd, u"Dialog") || HasClass(hwnd, u"MessageBox")) return;
  SubclassTable& t = Subclasses();
  {
    std::lock_guard<std::mutex> g(t.lock);
    if (t.procs.count(hwnd)) return;
  }
  const auto own = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC));
  if (!own || own == SubclassProc) return;
  {
    std::lock_guard<std::mutex> g(t.lock);
    t.procs[hwnd] = own;
  }
  SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
}

}  // namespace pl

using namespace pl;

void SHSendBackToFocusWindow(UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_HOTKEY || HIWORD(lParam) != VK_TBACK) return;
  HWND focus = GetFocus();
  if (!focus) return;
  const bool up = (LOWORD(lParam) & MOD_KEYUP) != 0;
  const LPARAM bits = up ? static_cast<LPARAM>(0xC0000001u) : 1;
  t_sendingBack = true;
  SendMessageW(focus, up ? WM_KEYUP : WM_KEYDOWN, VK_TBACK, bits);
  t_sendingBack = false;
}
